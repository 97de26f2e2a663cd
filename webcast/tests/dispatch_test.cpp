// Method dispatch: the name table, Raw fallbacks, derived events and their independent copies.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <variant>

#include "pb_writer.hpp"
#include "webcast/events.hpp"

using namespace gantrove::webcast;
using pbw::W;

namespace {

// Puts a default E into the event variant and reads its position, so E must be
// default-constructible; that position is what the tests compare.
template <class E>
std::size_t index_of() {
  return LiveClientEvent(E{}).index();
}

// Runs the dispatcher over the bytes built by W; the default W gives an empty payload.
EventList dispatch(std::string_view method, const W& payload = W()) {
  return dispatch_webcast_message(method, payload.span());
}

const std::size_t kRaw = index_of<event::Raw>();

// The number a message event was declared with (0 for the other variants).
template <class E>
inline constexpr int kNumberOf = 0;
// Picks N out of a MessageEvent<M, N>; every other alternative keeps the primary template's 0.
template <class M, int N>
inline constexpr int kNumberOf<event::MessageEvent<M, N>> = N;

}  // namespace

// Pins the positions of chosen alternatives, with Raw last at 71, so inserting or reordering an
// alternative fails here.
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
      // A message event numbered N must sit at index N - 1; an alternative without a number may
      // sit only at indices 0 to 2 or at Raw's 71.
      if constexpr (kNumberOf<E> != 0) EXPECT_EQ(kNumberOf<E>, static_cast<int>(Index) + 1) << Index;
      else EXPECT_TRUE(Index < 3 || Index == 71) << Index;
    };
    (check(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<kLiveClientEventVariants>{});
}

// Sends an empty payload under every known name and checks the variant each decodes to.
TEST(Dispatch, EveryMethodNameWithAnEmptyPayload) {
  struct Row {
    std::string_view name;
    std::size_t variant;
  };
  // The rows follow kMethods' order exactly, which the name-order check below relies on.
  const Row rows[] = {
      {"RoomVerifyMessage", index_of<event::RoomVerify>()},
      {"WebcastChatMessage", index_of<event::Chat>()},
      {"WebcastGiftMessage", index_of<event::Gift>()},
      {"WebcastLikeMessage", index_of<event::Like>()},
      {"WebcastRoomMessage", index_of<event::Room>()},
      {"WebcastPollMessage", index_of<event::Poll>()},
      {"WebcastLinkMessage", index_of<event::Link>()},
      {"WebcastGuideMessage", index_of<event::Guide>()},
      {"WebcastToastMessage", index_of<event::Toast>()},
      {"WebcastMemberMessage", index_of<event::Member>()},
      {"WebcastSocialMessage", index_of<event::Social>()},
      {"WebcastLinkMicMethod", index_of<event::LinkMicMethod>()},
      {"WebcastLinkMicBattle", index_of<event::LinkMicBattle>()},
      {"WebcastLinkMicArmies", index_of<event::LinkMicArmies>()},
      {"WebcastSystemMessage", index_of<event::System>()},
      {"WebcastBottomMessage", index_of<event::Bottom>()},
      {"WebcastNoticeMessage", index_of<event::Notice>()},
      {"WebcastNotifyMessage", index_of<event::Notify>()},
      {"WebcastControlMessage", index_of<event::Control>()},
      {"WebcastCaptionMessage", index_of<event::Caption>()},
      {"WebcastRoomPinMessage", index_of<event::RoomPin>()},
      {"WebcastBarrageMessage", index_of<event::Barrage>()},
      {"WebcastSpeakerMessage", index_of<event::Speaker>()},
      {"WebcastImDeleteMessage", index_of<event::ImDelete>()},
      {"WebcastEnvelopeMessage", index_of<event::Envelope>()},
      {"WebcastRankTextMessage", index_of<event::RankText>()},
      {"WebcastLiveIntroMessage", index_of<event::LiveIntro>()},
      {"WebcastLinkLayerMessage", index_of<event::LinkLayer>()},
      {"WebcastEmoteChatMessage", index_of<event::EmoteChat>()},
      {"WebcastSubNotifyMessage", index_of<event::SubNotify>()},
      {"WebcastMsgDetectMessage", index_of<event::MsgDetect>()},
      {"WebcastBoostCardMessage", index_of<event::BoostCard>()},
      {"WebcastLinkStateMessage", index_of<event::LinkState>()},
      {"WebcastGoalUpdateMessage", index_of<event::GoalUpdate>()},
      {"WebcastRankUpdateMessage", index_of<event::RankUpdate>()},
      {"WebcastHourlyRankMessage", index_of<event::HourlyRank>()},
      {"WebcastRoomVerifyMessage", index_of<event::RoomVerify>()},
      {"WebcastGiftPromptMessage", index_of<event::GiftPrompt>()},
      {"WebcastPerceptionMessage", index_of<event::Perception>()},
      {"WebcastSubCapsuleMessage", index_of<event::SubCapsule>()},
      {"WebcastRoomUserSeqMessage", index_of<event::RoomUserSeq>()},
      {"WebcastQuestionNewMessage", index_of<event::QuestionNew>()},
      {"WebcastBindingGiftMessage", index_of<event::BindingGift>()},
      {"WebcastSubPinEventMessage", index_of<event::SubPinEvent>()},
      {"WebcastInRoomBannerMessage", index_of<event::InRoomBanner>()},
      {"WebcastAccessRecallMessage", index_of<event::AccessRecall>()},
      {"WebcastGiftBroadcastMessage", index_of<event::GiftBroadcast>()},
      {"WebcastLiveGameIntroMessage", index_of<event::LiveGameIntro>()},
      {"WebcastAccessControlMessage", index_of<event::AccessControl>()},
      {"WebcastGameRankNotifyMessage", index_of<event::GameRankNotify>()},
      {"WebcastGiftPanelUpdateMessage", index_of<event::GiftPanelUpdate>()},
      {"WebcastLinkMicFanTicketMethod", index_of<event::LinkMicFanTicketMethod>()},
      {"WebcastOecLiveShoppingMessage", index_of<event::OecLiveShopping>()},
      {"WebcastViewerPicksUpdateMessage", index_of<event::ViewerPicksUpdate>()},
      {"WebcastLinkmicBattleTaskMessage", index_of<event::LinkmicBattleTask>()},
      {"WebcastPartnershipPunishMessage", index_of<event::PartnershipPunish>()},
      {"WebcastUnauthorizedMemberMessage", index_of<event::UnauthorizedMember>()},
      {"WebcastLinkMicLayoutStateMessage", index_of<event::LinkMicLayoutState>()},
      {"WebcastLinkMicBattlePunishFinish", index_of<event::LinkMicBattlePunishFinish>()},
      {"WebcastSubscriptionNotifyMessage", index_of<event::SubscriptionNotify>()},
      {"WebcastAlertBoxAuditResultMessage", index_of<event::AlertBoxAuditResult>()},
      {"WebcastMarqueeAnnouncementMessage", index_of<event::MarqueeAnnouncement>()},
      {"WebcastGiftDynamicRestrictionMessage", index_of<event::GiftDynamicRestriction>()},
      {"WebcastPartnershipDropsUpdateMessage", index_of<event::PartnershipDropsUpdate>()},
      {"WebcastPartnershipGameOfflineMessage", index_of<event::PartnershipGameOffline>()},
  };
  ASSERT_EQ(std::size(rows), 65u);
  ASSERT_EQ(webcast_method_names().size(), 65u);
  // webcast_method_names must list the names in table order, not merely contain them.
  for (std::size_t i = 0; i < 65; ++i) EXPECT_EQ(webcast_method_names()[i], rows[i].name);
  std::set<std::size_t> variants;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    const EventList events = dispatch(row.name);
    ASSERT_EQ(events.size(), 1u);  // action 0: no derived event
    EXPECT_EQ(events[0].index(), row.variant);
    variants.insert(events[0].index());
    // The empty payload is the default message: every field zero, empty or absent.
    std::visit(
        [](const auto& e) {
          // Only message events have a message member; the requires check turns any other
          // alternative, such as Raw from a failed decode, into a failure.
          if constexpr (requires { e.message; }) EXPECT_EQ(e.message, decltype(e.message){});
          else ADD_FAILURE() << "not a message event";
        },
        events[0].variant());
  }
  EXPECT_EQ(variants.size(), 64u);  // both room-verify names give one variant
}

// A name that differs from every table entry in any way must give Raw carrying the name and
// payload unchanged.
TEST(Dispatch, NearMissNamesAndUndecodablePayloadsAreRaw) {
  const W payload = W().s(3, "hello");
  // Covers case, surrounding spaces, a missing prefix, a shortened or one-letter-changed name,
  // names that extend or share a prefix with real ones, the empty name (no row has length 0) and a
  // 19-byte name ending in an embedded NUL, which no 19-byte row matches.
  for (std::string_view name : std::initializer_list<std::string_view>{"webcastchatmessage", "WebcastChatMessage ", " WebcastChatMessage", "ChatMessage",
                                "WebcastChatMessag", "WebcastChatMessagf", "WebcastLinkMicMethodMessage",
                                "WebcastLinkMicBattleTask", "", std::string_view("WebcastChatMessage\0", 19)}) {
    const EventList events = dispatch(name, payload);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].index(), kRaw) << name;
    EXPECT_EQ(std::get<event::Raw>(events[0]).method, name);
    EXPECT_EQ(std::get<event::Raw>(events[0]).payload, payload.b);
  }
  // The default W yields an empty payload, which Raw keeps as an empty Bytes.
  EXPECT_EQ(std::get<event::Raw>(dispatch("Unknown")[0]).payload, Bytes{});

  // Both room-verify names keep the name as received.
  for (std::string_view name : {"RoomVerifyMessage", "WebcastRoomVerifyMessage"})
    EXPECT_EQ(std::get<event::Raw>(dispatch(name, W().bytes({0xff}))[0]).method, name);

  // A chat cut in the middle of its last field: Raw with every byte, not a partial chat.
  W cut = W().s(3, "first").m(2, W().s(38, "user")).key(3, 2).varint(10).bytes({'a', 'b'});
  // Field 3 declares a length of 10 but only two bytes follow, so decoding fails and the whole
  // payload comes back as Raw although the earlier fields were readable.
  EventList events = dispatch("WebcastChatMessage", cut);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].index(), kRaw);
  EXPECT_EQ(std::get<event::Raw>(events[0]).payload, cut.b);

  // A fault deep inside a record, and a member message that would have derived a join.
  W deep = W().u(10, 1).m(2, W().m(24, W().m(1, W().m(4, W().s(2, "\xff")))));
  // The nested string is not UTF-8; that fault wins over action 1, so no Join is derived and only
  // the Raw event appears.
  events = dispatch("WebcastMemberMessage", deep);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].index(), kRaw);

  // An unknown field number decodes as if absent.
  events = dispatch("WebcastChatMessage", W().s(3, "hi").u(8, 1).s(500, "x"));
  // Fields 8 and 500 are skipped, and the known comment field still decodes.
  ASSERT_EQ(events[0].index(), index_of<event::Chat>());
  EXPECT_EQ(std::get<event::Chat>(events[0]).message.comment, "hi");
}

TEST(Dispatch, MessagesInsideBytesAreNotDispatchedAndNoOtherTypeDerives) {
  // Both room-verify names give equal events.
  const W verify = W().u(2, 1).s(3, "check").u(5, 2);
  const EventList short_name = dispatch("RoomVerifyMessage", verify);
  const EventList long_name = dispatch("WebcastRoomVerifyMessage", verify);
  ASSERT_EQ(short_name.size(), 1u);
  ASSERT_EQ(long_name.size(), 1u);
  // Both spellings reach the same decoder, so the events compare equal whichever name was sent.
  EXPECT_TRUE(short_name[0] == long_name[0]);
  EXPECT_EQ(std::get<event::RoomVerify>(short_name[0]).message.content, "check");

  // A gift inside a binding-gift message and a chat inside a pinned message stay bytes.
  const W gift = W().u(2, 5655).u(9, 1).m(7, W().s(38, "giver"));
  EventList events = dispatch("WebcastBindingGiftMessage", W().m(1, gift));
  ASSERT_EQ(events.size(), 1u);
  // The nested gift stays as its exact encoded bytes; it is neither decoded nor dispatched as a
  // gift.
  EXPECT_EQ(std::get<event::BindingGift>(events[0]).message.gift_message_blob, gift.b);
  events = dispatch("WebcastRoomPinMessage", W().m(2, W().s(3, "pinned")).s(30, "WebcastChatMessage"));
  ASSERT_EQ(events.size(), 1u);
  // Field 30 naming another method is plain data: the pinned message gives one RoomPin and no
  // chat.
  EXPECT_EQ(events[0].index(), index_of<event::RoomPin>());

  // An action field of another type derives nothing; a fault in a later type is Raw with every byte.
  EXPECT_EQ(dispatch("WebcastRoomVerifyMessage", W().u(2, 1)).size(), 1u);
  EXPECT_EQ(dispatch("WebcastLinkMicBattle", W().u(4, 3)).size(), 1u);
  // The lone 0x00 inside field 14 is a key with field number 0, a fault even though field 2
  // decoded.
  const W bad = W().u(2, 1).m(14, W().bytes({0x00}));
  events = dispatch("WebcastLinkMicBattle", bad);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].index(), kRaw);
  EXPECT_EQ(std::get<event::Raw>(events[0]).payload, bad.b);
}

// Each row sets one action field and a common message, then expects the typed event and, for some
// actions, a second derived event.
TEST(Dispatch, DerivedEvents) {
  struct Row {
    std::string_view method;
    std::uint64_t field;
    std::uint64_t action;  // as sent on the wire
    std::size_t first;
    std::size_t second;  // kRaw: no derived event
  };
  // All 64 bits set, the varint a negative value such as -1 is written as.
  const std::uint64_t minus_one = ~0ull;
  // A member action of 2^32 + 1 still derives Join, so only its low 32 bits count there, while the
  // same value on a social message derives nothing because that action is compared in 64 bits;
  // social actions 2 to 5 all map to Share.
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
    // Field 1 carries a common message with field 2 set to 77, so the message comparison below
    // covers a non-empty nested message.
    const W payload = W().u(row.field, row.action).m(1, W().u(2, 77));
    const EventList events = dispatch(row.method, payload);
    // One event when nothing derives, otherwise exactly two with the typed event first.
    ASSERT_EQ(events.size(), row.second == kRaw ? 1u : 2u);
    EXPECT_EQ(events[0].index(), row.first);
    if (row.second != kRaw) {
      EXPECT_EQ(events[1].index(), row.second);
      // Both events carry the complete message.
      std::visit(
          [&](const auto& a, const auto& b) {
            // Both alternatives must expose comparable messages; the derived event carries the
            // whole message, not a subset.
            if constexpr (requires { a.message == b.message; }) EXPECT_EQ(a.message, b.message);
            else ADD_FAILURE() << "events without a common message";
          },
          events[0].variant(), events[1].variant());
    }
  }
}

// Builds a member message whose user nests owned pointers, keyed maps, vectors and optional parts
// several levels deep, then checks that editing the Join's copy leaves the Member's untouched.
TEST(Dispatch, DerivedEventHoldsAnIndependentDeepCopy) {
  W user = W().s(38, "viewer").s(3, "Nick").m(9, W().s(1, "https://a/1.png"))
               .m(24, W().m(1, W().u(2, 3).m(4, W().m(1, W().s(1, "k").m(2, W().s(1, "u"))))).m(2, W().s(1, "p")))
               .m(45, W().s(38, "fan")).m(64, W().m(20, W().m(2, W().s(1, "b"))));
  // The user appears twice, as field 2 and deep inside field 1's display text, so both copies of
  // it get checked.
  EventList events = dispatch("WebcastMemberMessage",
                              W().u(10, 1).m(2, user).m(1, W().m(8, W().m(4, W().m(21, W().m(1, user))))));
  ASSERT_EQ(events.size(), 2u);
  auto& member = std::get<event::Member>(events[0]).message;
  auto& join = std::get<event::Join>(events[1]).message;
  ASSERT_EQ(member, join);
  const WebcastMemberMessage before = member;

  // Distinct user objects show that the derived event copied the pointee instead of sharing it.
  EXPECT_NE(member.user.get(), join.user.get());
  join.user->nickname = "changed";
  join.user->avatar_thumb->url_list[0] = "changed";
  join.user->fans_club->data->badge->icons["k"].url_list.push_back("changed");
  join.user->fans_club->prefer_data.clear();
  join.user->top_fans[0].unique_id = "changed";
  join.user->badge_list[0].image_badge->image.reset();
  join.common->display_text->pieces[0].user_value->user->unique_id = "changed";
  join.action = 2;
  // Every edit went to the Join alone, including its action field and a reset nested image.
  EXPECT_EQ(member, before);
  EXPECT_EQ(member.user->nickname, "Nick");

  // Dropping the original leaves the copy whole.
  LiveClientEvent copy = events[1];
  // Clearing the list destroys the originals; the copied Join must not depend on them.
  events.clear();
  EXPECT_EQ(std::get<event::Join>(copy).message.user->unique_id, "viewer");
}
