// Method dispatch: the name table, Raw fallbacks, derived events and their independent copies.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

#include "pb_writer.hpp"
#include "webcast/events.hpp"

using namespace gantrove::webcast;
using pbw::W;

namespace {

template <class E>
std::size_t index_of() {
  return LiveClientEvent(E{}).index();
}

EventList dispatch(std::string_view method, const W& payload = W()) {
  return dispatch_webcast_message(method, payload.span());
}

const std::size_t kRaw = index_of<event::Raw>();

// The number a message event was declared with (0 for the other variants).
template <class E>
inline constexpr int kNumberOf = 0;
template <class M, int N>
inline constexpr int kNumberOf<event::MessageEvent<M, N>> = N;

}  // namespace

TEST(Dispatch, VariantOrderIsFixed) {
  EXPECT_EQ(index_of<event::Connected>(), 0u);
  EXPECT_EQ(index_of<event::Chat>(), 3u);
  EXPECT_EQ(index_of<event::Follow>(), 10u);
  EXPECT_EQ(index_of<event::LiveEnded>(), 13u);
  EXPECT_EQ(index_of<event::SubscriptionNotify>(), 69u);
  EXPECT_EQ(index_of<event::Toast>(), 70u);
  EXPECT_EQ(kRaw, 71u);
  // Every message event sits at the place its number gives (numbers 4 to 71 count from 1).
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto check = []<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
      using E = std::variant_alternative_t<Index, LiveClientEventVariant>;
      if constexpr (kNumberOf<E> != 0) EXPECT_EQ(kNumberOf<E>, static_cast<int>(Index) + 1) << Index;
      else EXPECT_TRUE(Index < 3 || Index == 71) << Index;
    };
    (check(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<kLiveClientEventVariants>{});
}

TEST(Dispatch, EveryMethodNameWithAnEmptyPayload) {
  struct Row {
    std::string_view name;
    std::size_t variant;
    bool decoded;  // false: the type has no decoder yet and stays Raw
  };
  const Row rows[] = {
      {"RoomVerifyMessage", index_of<event::RoomVerify>(), false},
      {"WebcastChatMessage", index_of<event::Chat>(), true},
      {"WebcastGiftMessage", index_of<event::Gift>(), true},
      {"WebcastLikeMessage", index_of<event::Like>(), true},
      {"WebcastRoomMessage", index_of<event::Room>(), false},
      {"WebcastPollMessage", index_of<event::Poll>(), false},
      {"WebcastLinkMessage", index_of<event::Link>(), false},
      {"WebcastGuideMessage", index_of<event::Guide>(), false},
      {"WebcastToastMessage", index_of<event::Toast>(), false},
      {"WebcastMemberMessage", index_of<event::Member>(), true},
      {"WebcastSocialMessage", index_of<event::Social>(), true},
      {"WebcastLinkMicMethod", index_of<event::LinkMicMethod>(), false},
      {"WebcastLinkMicBattle", index_of<event::LinkMicBattle>(), false},
      {"WebcastLinkMicArmies", index_of<event::LinkMicArmies>(), false},
      {"WebcastSystemMessage", index_of<event::System>(), false},
      {"WebcastBottomMessage", index_of<event::Bottom>(), false},
      {"WebcastNoticeMessage", index_of<event::Notice>(), false},
      {"WebcastNotifyMessage", index_of<event::Notify>(), false},
      {"WebcastControlMessage", index_of<event::Control>(), true},
      {"WebcastCaptionMessage", index_of<event::Caption>(), false},
      {"WebcastRoomPinMessage", index_of<event::RoomPin>(), false},
      {"WebcastBarrageMessage", index_of<event::Barrage>(), false},
      {"WebcastSpeakerMessage", index_of<event::Speaker>(), false},
      {"WebcastImDeleteMessage", index_of<event::ImDelete>(), false},
      {"WebcastEnvelopeMessage", index_of<event::Envelope>(), false},
      {"WebcastRankTextMessage", index_of<event::RankText>(), false},
      {"WebcastLiveIntroMessage", index_of<event::LiveIntro>(), false},
      {"WebcastLinkLayerMessage", index_of<event::LinkLayer>(), false},
      {"WebcastEmoteChatMessage", index_of<event::EmoteChat>(), false},
      {"WebcastSubNotifyMessage", index_of<event::SubNotify>(), false},
      {"WebcastMsgDetectMessage", index_of<event::MsgDetect>(), false},
      {"WebcastBoostCardMessage", index_of<event::BoostCard>(), false},
      {"WebcastLinkStateMessage", index_of<event::LinkState>(), false},
      {"WebcastGoalUpdateMessage", index_of<event::GoalUpdate>(), false},
      {"WebcastRankUpdateMessage", index_of<event::RankUpdate>(), false},
      {"WebcastHourlyRankMessage", index_of<event::HourlyRank>(), false},
      {"WebcastRoomVerifyMessage", index_of<event::RoomVerify>(), false},
      {"WebcastGiftPromptMessage", index_of<event::GiftPrompt>(), false},
      {"WebcastPerceptionMessage", index_of<event::Perception>(), false},
      {"WebcastSubCapsuleMessage", index_of<event::SubCapsule>(), false},
      {"WebcastRoomUserSeqMessage", index_of<event::RoomUserSeq>(), true},
      {"WebcastQuestionNewMessage", index_of<event::QuestionNew>(), false},
      {"WebcastBindingGiftMessage", index_of<event::BindingGift>(), false},
      {"WebcastSubPinEventMessage", index_of<event::SubPinEvent>(), false},
      {"WebcastInRoomBannerMessage", index_of<event::InRoomBanner>(), false},
      {"WebcastAccessRecallMessage", index_of<event::AccessRecall>(), false},
      {"WebcastGiftBroadcastMessage", index_of<event::GiftBroadcast>(), false},
      {"WebcastLiveGameIntroMessage", index_of<event::LiveGameIntro>(), false},
      {"WebcastAccessControlMessage", index_of<event::AccessControl>(), false},
      {"WebcastGameRankNotifyMessage", index_of<event::GameRankNotify>(), false},
      {"WebcastGiftPanelUpdateMessage", index_of<event::GiftPanelUpdate>(), false},
      {"WebcastLinkMicFanTicketMethod", index_of<event::LinkMicFanTicketMethod>(), false},
      {"WebcastOecLiveShoppingMessage", index_of<event::OecLiveShopping>(), false},
      {"WebcastViewerPicksUpdateMessage", index_of<event::ViewerPicksUpdate>(), false},
      {"WebcastLinkmicBattleTaskMessage", index_of<event::LinkmicBattleTask>(), false},
      {"WebcastPartnershipPunishMessage", index_of<event::PartnershipPunish>(), false},
      {"WebcastUnauthorizedMemberMessage", index_of<event::UnauthorizedMember>(), false},
      {"WebcastLinkMicLayoutStateMessage", index_of<event::LinkMicLayoutState>(), false},
      {"WebcastLinkMicBattlePunishFinish", index_of<event::LinkMicBattlePunishFinish>(), false},
      {"WebcastSubscriptionNotifyMessage", index_of<event::SubscriptionNotify>(), true},
      {"WebcastAlertBoxAuditResultMessage", index_of<event::AlertBoxAuditResult>(), false},
      {"WebcastMarqueeAnnouncementMessage", index_of<event::MarqueeAnnouncement>(), false},
      {"WebcastGiftDynamicRestrictionMessage", index_of<event::GiftDynamicRestriction>(), false},
      {"WebcastPartnershipDropsUpdateMessage", index_of<event::PartnershipDropsUpdate>(), false},
      {"WebcastPartnershipGameOfflineMessage", index_of<event::PartnershipGameOffline>(), false},
  };
  ASSERT_EQ(std::size(rows), 65u);
  ASSERT_EQ(webcast_method_names().size(), 65u);
  for (std::size_t i = 0; i < 65; ++i) EXPECT_EQ(webcast_method_names()[i], rows[i].name);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    const EventList events = dispatch(row.name);
    ASSERT_EQ(events.size(), 1u);  // action 0: no derived event
    if (row.decoded) {
      EXPECT_EQ(events[0].index(), row.variant);
    } else {
      ASSERT_EQ(events[0].index(), kRaw);
      EXPECT_EQ(std::get<event::Raw>(events[0]).method, row.name);
    }
  }
  // The empty payload is the default message.
  EXPECT_EQ(std::get<event::Chat>(dispatch("WebcastChatMessage")[0]).message, WebcastChatMessage{});
  EXPECT_EQ(std::get<event::RoomUserSeq>(dispatch("WebcastRoomUserSeqMessage")[0]).message.viewer_count, 0);
}

TEST(Dispatch, NearMissNamesAndUndecodablePayloadsAreRaw) {
  const W payload = W().s(3, "hello");
  for (std::string_view name : std::initializer_list<std::string_view>{"webcastchatmessage", "WebcastChatMessage ", " WebcastChatMessage", "ChatMessage",
                                "WebcastChatMessag", "WebcastChatMessagf", "WebcastLinkMicMethodMessage",
                                "WebcastLinkMicBattleTask", "", std::string_view("WebcastChatMessage\0", 19)}) {
    const EventList events = dispatch(name, payload);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].index(), kRaw) << name;
    EXPECT_EQ(std::get<event::Raw>(events[0]).method, name);
    EXPECT_EQ(std::get<event::Raw>(events[0]).payload, payload.b);
  }
  EXPECT_EQ(std::get<event::Raw>(dispatch("Unknown")[0]).payload, Bytes{});

  // Both room-verify names keep the name as received.
  for (std::string_view name : {"RoomVerifyMessage", "WebcastRoomVerifyMessage"})
    EXPECT_EQ(std::get<event::Raw>(dispatch(name, W().bytes({0xff}))[0]).method, name);

  // A chat cut in the middle of its last field: Raw with every byte, not a partial chat.
  W cut = W().s(3, "first").m(2, W().s(38, "user")).key(3, 2).varint(10).bytes({'a', 'b'});
  EventList events = dispatch("WebcastChatMessage", cut);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].index(), kRaw);
  EXPECT_EQ(std::get<event::Raw>(events[0]).payload, cut.b);

  // A fault deep inside a record, and a member message that would have derived a join.
  W deep = W().u(10, 1).m(2, W().m(24, W().m(1, W().m(4, W().s(2, "\xff")))));
  events = dispatch("WebcastMemberMessage", deep);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].index(), kRaw);

  // An unknown field number decodes as if absent.
  events = dispatch("WebcastChatMessage", W().s(3, "hi").u(8, 1).s(500, "x"));
  ASSERT_EQ(events[0].index(), index_of<event::Chat>());
  EXPECT_EQ(std::get<event::Chat>(events[0]).message.comment, "hi");
}

TEST(Dispatch, DerivedEvents) {
  struct Row {
    std::string_view method;
    std::uint64_t field;
    std::uint64_t action;  // as sent on the wire
    std::size_t first;
    std::size_t second;  // kRaw: no derived event
  };
  const std::uint64_t minus_one = ~0ull;
  const Row rows[] = {
      {"WebcastMemberMessage", 10, 1, index_of<event::Member>(), index_of<event::Join>()},
      {"WebcastMemberMessage", 10, 2, index_of<event::Member>(), kRaw},
      {"WebcastMemberMessage", 10, (1ull << 32) + 1, index_of<event::Member>(), index_of<event::Join>()},
      {"WebcastMemberMessage", 10, minus_one, index_of<event::Member>(), kRaw},
      {"WebcastSocialMessage", 4, 1, index_of<event::Social>(), index_of<event::Follow>()},
      {"WebcastSocialMessage", 4, 2, index_of<event::Social>(), index_of<event::Share>()},
      {"WebcastSocialMessage", 4, 3, index_of<event::Social>(), index_of<event::Share>()},
      {"WebcastSocialMessage", 4, 4, index_of<event::Social>(), index_of<event::Share>()},
      {"WebcastSocialMessage", 4, 5, index_of<event::Social>(), index_of<event::Share>()},
      {"WebcastSocialMessage", 4, 0, index_of<event::Social>(), kRaw},
      {"WebcastSocialMessage", 4, 6, index_of<event::Social>(), kRaw},
      {"WebcastSocialMessage", 4, minus_one, index_of<event::Social>(), kRaw},
      {"WebcastSocialMessage", 4, (1ull << 32) + 1, index_of<event::Social>(), kRaw},  // 64-bit action
      {"WebcastControlMessage", 2, 3, index_of<event::Control>(), index_of<event::LiveEnded>()},
      {"WebcastControlMessage", 2, 1, index_of<event::Control>(), kRaw},
      {"WebcastControlMessage", 2, 2, index_of<event::Control>(), kRaw},
      {"WebcastChatMessage", 11, 1, index_of<event::Chat>(), kRaw},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " action " + std::to_string(row.action));
    const W payload = W().u(row.field, row.action).m(1, W().u(2, 77));
    const EventList events = dispatch(row.method, payload);
    ASSERT_EQ(events.size(), row.second == kRaw ? 1u : 2u);
    EXPECT_EQ(events[0].index(), row.first);
    if (row.second != kRaw) {
      EXPECT_EQ(events[1].index(), row.second);
      // Both events carry the complete message.
      std::visit(
          [&](const auto& a, const auto& b) {
            if constexpr (requires { a.message == b.message; }) EXPECT_EQ(a.message, b.message);
            else ADD_FAILURE() << "events without a common message";
          },
          events[0].variant(), events[1].variant());
    }
  }
}

TEST(Dispatch, DerivedEventHoldsAnIndependentDeepCopy) {
  W user = W().s(38, "viewer").s(3, "Nick").m(9, W().s(1, "https://a/1.png"))
               .m(24, W().m(1, W().u(2, 3).m(4, W().m(1, W().s(1, "k").m(2, W().s(1, "u"))))).m(2, W().s(1, "p")))
               .m(45, W().s(38, "fan")).m(64, W().m(20, W().m(2, W().s(1, "b"))));
  EventList events = dispatch("WebcastMemberMessage",
                              W().u(10, 1).m(2, user).m(1, W().m(8, W().m(4, W().m(21, W().m(1, user))))));
  ASSERT_EQ(events.size(), 2u);
  auto& member = std::get<event::Member>(events[0]).message;
  auto& join = std::get<event::Join>(events[1]).message;
  ASSERT_EQ(member, join);
  const WebcastMemberMessage before = member;

  EXPECT_NE(member.user.get(), join.user.get());
  join.user->nickname = "changed";
  join.user->avatar_thumb->url_list[0] = "changed";
  join.user->fans_club->data->badge->icons["k"].url_list.push_back("changed");
  join.user->fans_club->prefer_data.clear();
  join.user->top_fans[0].unique_id = "changed";
  join.user->badge_list[0].image_badge->image.reset();
  join.common->display_text->pieces[0].user_value->user->unique_id = "changed";
  join.action = 2;
  EXPECT_EQ(member, before);
  EXPECT_EQ(member.user->nickname, "Nick");

  // Dropping the original leaves the copy whole.
  LiveClientEvent copy = events[1];
  events.clear();
  EXPECT_EQ(std::get<event::Join>(copy).message.user->unique_id, "viewer");
}
