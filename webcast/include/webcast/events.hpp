/*
 * Defines the closed set of events the client hands on and the code that turns one pushed message
 * into them. The connection states carry plain fields, while each message event wraps one decoded
 * record; the number argument lets one record type stand behind several alternatives, such as
 * Social, Follow and Share. decode_event_as<E> builds the primary event in a fresh list, decodes
 * the payload straight into it, and appends a derived event for member, social and control
 * messages whose action calls for one. Any decode fault replaces the whole list with a single Raw
 * event, so a caller always gets at least one event.
 */
#pragma once
// LiveClientEvent, the one type the TikTok LIVE client hands to the LIVE session, and the method
// dispatch that turns one pushed WebcastMessage (method name + payload) into one or two events.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webcast/messages.hpp"

namespace gantrove::webcast {

namespace event {

// First alternative of the variant, so a default-constructed LiveClientEvent holds a Connected
// with an empty room_id.
struct Connected {
  std::string room_id;
  bool operator==(const Connected&) const = default;
};

// All three counts start at zero; the defaulted equality compares them member by member, so two
// Reconnecting events differ as soon as any one count differs.
struct Reconnecting {
  std::uint64_t delay_secs = 0;
  std::uint32_t attempt = 0;
  std::uint32_t max_attempts = 0;
  bool operator==(const Reconnecting&) const = default;
};

// Carries nothing, so any two Disconnected values compare equal.
struct Disconnected {
  bool operator==(const Disconnected&) const = default;
};

// An event carrying one decoded message; the number keeps variants of the same message apart.
template <class Message, int Number>
struct MessageEvent {
  // Filled in place by decode_event_as; a derived event gets its own copy, so the primary and the
  // derived event never share this record.
  Message message;
  bool operator==(const MessageEvent&) const = default;
};

using Chat = MessageEvent<WebcastChatMessage, 4>;
using Gift = MessageEvent<WebcastGiftMessage, 5>;
using Like = MessageEvent<WebcastLikeMessage, 6>;
using Member = MessageEvent<WebcastMemberMessage, 7>;
using Social = MessageEvent<WebcastSocialMessage, 8>;
using RoomUserSeq = MessageEvent<WebcastRoomUserSeqMessage, 9>;
using Control = MessageEvent<WebcastControlMessage, 10>;
using Follow = MessageEvent<WebcastSocialMessage, 11>;
using Share = MessageEvent<WebcastSocialMessage, 12>;
using Join = MessageEvent<WebcastMemberMessage, 13>;
using LiveEnded = MessageEvent<WebcastControlMessage, 14>;
using LiveIntro = MessageEvent<WebcastLiveIntroMessage, 15>;
using Room = MessageEvent<WebcastRoomMessage, 16>;
using Caption = MessageEvent<WebcastCaptionMessage, 17>;
using GoalUpdate = MessageEvent<WebcastGoalUpdateMessage, 18>;
using ImDelete = MessageEvent<WebcastImDeleteMessage, 19>;
using RankUpdate = MessageEvent<WebcastRankUpdateMessage, 20>;
using Poll = MessageEvent<WebcastPollMessage, 21>;
using Envelope = MessageEvent<WebcastEnvelopeMessage, 22>;
using RoomPin = MessageEvent<WebcastRoomPinMessage, 23>;
using UnauthorizedMember = MessageEvent<WebcastUnauthorizedMemberMessage, 24>;
using LinkMicMethod = MessageEvent<WebcastLinkMicMethod, 25>;
using LinkMicBattle = MessageEvent<WebcastLinkMicBattle, 26>;
using LinkMicArmies = MessageEvent<WebcastLinkMicArmies, 27>;
using Link = MessageEvent<WebcastLinkMessage, 28>;
using LinkLayer = MessageEvent<WebcastLinkLayerMessage, 29>;
using LinkMicLayoutState = MessageEvent<WebcastLinkMicLayoutStateMessage, 30>;
using GiftPanelUpdate = MessageEvent<WebcastGiftPanelUpdateMessage, 31>;
using InRoomBanner = MessageEvent<WebcastInRoomBannerMessage, 32>;
using Guide = MessageEvent<WebcastGuideMessage, 33>;
using EmoteChat = MessageEvent<WebcastEmoteChatMessage, 34>;
using QuestionNew = MessageEvent<WebcastQuestionNewMessage, 35>;
using SubNotify = MessageEvent<WebcastSubNotifyMessage, 36>;
using Barrage = MessageEvent<WebcastBarrageMessage, 37>;
using HourlyRank = MessageEvent<WebcastHourlyRankMessage, 38>;
using MsgDetect = MessageEvent<WebcastMsgDetectMessage, 39>;
using LinkMicFanTicketMethod = MessageEvent<WebcastLinkMicFanTicketMethod, 40>;
using RoomVerify = MessageEvent<WebcastRoomVerifyMessage, 41>;
using OecLiveShopping = MessageEvent<WebcastOecLiveShoppingMessage, 42>;
using GiftBroadcast = MessageEvent<WebcastGiftBroadcastMessage, 43>;
using RankText = MessageEvent<WebcastRankTextMessage, 44>;
using GiftDynamicRestriction = MessageEvent<WebcastGiftDynamicRestrictionMessage, 45>;
using ViewerPicksUpdate = MessageEvent<WebcastViewerPicksUpdateMessage, 46>;
using System = MessageEvent<WebcastSystemMessage, 47>;
using LiveGameIntro = MessageEvent<WebcastLiveGameIntroMessage, 48>;
using AccessControl = MessageEvent<WebcastAccessControlMessage, 49>;
using AccessRecall = MessageEvent<WebcastAccessRecallMessage, 50>;
using AlertBoxAuditResult = MessageEvent<WebcastAlertBoxAuditResultMessage, 51>;
using BindingGift = MessageEvent<WebcastBindingGiftMessage, 52>;
using BoostCard = MessageEvent<WebcastBoostCardMessage, 53>;
using Bottom = MessageEvent<WebcastBottomMessage, 54>;
using GameRankNotify = MessageEvent<WebcastGameRankNotifyMessage, 55>;
using GiftPrompt = MessageEvent<WebcastGiftPromptMessage, 56>;
using LinkState = MessageEvent<WebcastLinkStateMessage, 57>;
using LinkMicBattlePunishFinish = MessageEvent<WebcastLinkMicBattlePunishFinish, 58>;
using LinkmicBattleTask = MessageEvent<WebcastLinkmicBattleTaskMessage, 59>;
using MarqueeAnnouncement = MessageEvent<WebcastMarqueeAnnouncementMessage, 60>;
using Notice = MessageEvent<WebcastNoticeMessage, 61>;
using Notify = MessageEvent<WebcastNotifyMessage, 62>;
using PartnershipDropsUpdate = MessageEvent<WebcastPartnershipDropsUpdateMessage, 63>;
using PartnershipGameOffline = MessageEvent<WebcastPartnershipGameOfflineMessage, 64>;
using PartnershipPunish = MessageEvent<WebcastPartnershipPunishMessage, 65>;
using Perception = MessageEvent<WebcastPerceptionMessage, 66>;
using Speaker = MessageEvent<WebcastSpeakerMessage, 67>;
using SubCapsule = MessageEvent<WebcastSubCapsuleMessage, 68>;
using SubPinEvent = MessageEvent<WebcastSubPinEventMessage, 69>;
using SubscriptionNotify = MessageEvent<WebcastSubscriptionNotifyMessage, 70>;
using Toast = MessageEvent<WebcastToastMessage, 71>;

// A message whose method has no decoder or whose payload failed to decode: copies of both.
struct Raw {
  // An owned copy of the caller's view, so the event stays valid after the pushed buffer is gone.
  std::string method;
  // The whole payload byte for byte, including any bytes read before a decode fault.
  Bytes payload;
  bool operator==(const Raw&) const = default;
};

}  // namespace event

using LiveClientEventVariant = std::variant<
    event::Connected,
    event::Reconnecting,
    event::Disconnected,
    event::Chat,
    event::Gift,
    event::Like,
    event::Member,
    event::Social,
    event::RoomUserSeq,
    event::Control,
    event::Follow,
    event::Share,
    event::Join,
    event::LiveEnded,
    event::LiveIntro,
    event::Room,
    event::Caption,
    event::GoalUpdate,
    event::ImDelete,
    event::RankUpdate,
    event::Poll,
    event::Envelope,
    event::RoomPin,
    event::UnauthorizedMember,
    event::LinkMicMethod,
    event::LinkMicBattle,
    event::LinkMicArmies,
    event::Link,
    event::LinkLayer,
    event::LinkMicLayoutState,
    event::GiftPanelUpdate,
    event::InRoomBanner,
    event::Guide,
    event::EmoteChat,
    event::QuestionNew,
    event::SubNotify,
    event::Barrage,
    event::HourlyRank,
    event::MsgDetect,
    event::LinkMicFanTicketMethod,
    event::RoomVerify,
    event::OecLiveShopping,
    event::GiftBroadcast,
    event::RankText,
    event::GiftDynamicRestriction,
    event::ViewerPicksUpdate,
    event::System,
    event::LiveGameIntro,
    event::AccessControl,
    event::AccessRecall,
    event::AlertBoxAuditResult,
    event::BindingGift,
    event::BoostCard,
    event::Bottom,
    event::GameRankNotify,
    event::GiftPrompt,
    event::LinkState,
    event::LinkMicBattlePunishFinish,
    event::LinkmicBattleTask,
    event::MarqueeAnnouncement,
    event::Notice,
    event::Notify,
    event::PartnershipDropsUpdate,
    event::PartnershipGameOffline,
    event::PartnershipPunish,
    event::Perception,
    event::Speaker,
    event::SubCapsule,
    event::SubPinEvent,
    event::SubscriptionNotify,
    event::Toast,
    event::Raw>;

// Inherits the variant's constructors and assignment, so any alternative converts into a
// LiveClientEvent directly, as the push_back calls below rely on.
struct LiveClientEvent : LiveClientEventVariant {
  using LiveClientEventVariant::LiveClientEventVariant;
  using LiveClientEventVariant::operator=;
  // Returns this object as the plain variant, for code written against LiveClientEventVariant
  // rather than the derived type.
  const LiveClientEventVariant& variant() const noexcept { return *this; }
  LiveClientEventVariant& variant() noexcept { return *this; }
};

// Three connection states, 68 message events (numbers 4 to 71) and Raw give 72; adding or dropping
// an alternative stops the build until this count is updated.
inline constexpr std::size_t kLiveClientEventVariants = std::variant_size_v<LiveClientEventVariant>;
static_assert(kLiveClientEventVariants == 72);

// Recognises the method name (exact bytes) among the 65 method names and decodes the payload into the
// matching event, followed by the derived Join, Follow, Share or LiveEnded event where one applies.
// An unknown name or any decoding fault gives one Raw event holding copies of the name and the whole
// payload. Never fails, keeps nothing of its inputs.
EventList dispatch_webcast_message(std::string_view method, std::span<const std::uint8_t> payload);

// The message type names that the dispatcher recognises, in the order of its table.
std::span<const std::string_view> webcast_method_names() noexcept;

namespace detail {

// Copies both the name and the payload into owned storage, so the event keeps nothing of the
// caller's buffers.
inline LiveClientEvent raw_event(std::string_view method, std::span<const std::uint8_t> payload) {
  return LiveClientEvent(event::Raw{std::string(method), Bytes(payload.begin(), payload.end())});
}

// The three event types whose decoding can be followed by a derived event; it only sets the
// capacity reserved below.
template <class E>
inline constexpr bool kHasDerived = std::is_same_v<E, event::Member> || std::is_same_v<E, event::Social> ||
                                    std::is_same_v<E, event::Control>;

// Decodes straight into the event's message; only a derived event costs a copy of it.
template <class E>
EventList decode_event_as(std::span<const std::uint8_t> payload, std::string_view method) {
  // Starts empty on each call; nothing carries over between calls.
  EventList out;
  // Makes room for the derived event up front, so pushing it does not reallocate the list.
  out.reserve(kHasDerived<E> ? 2 : 1);
  // std::get<E> cannot fail here because the element was just emplaced as E; the message is
  // value-initialised before any byte is read.
  auto& message = std::get<E>(out.emplace_back(std::in_place_type<E>)).message;
  // The reader spans the whole payload, and reader.end is passed as the body's end, so the
  // top-level record must use every byte.
  wire::Reader reader(payload.data(), payload.size());
  // Reads at the top-level budget of 100, the same depth limit decode_message uses for a whole
  // payload.
  if (!merge_body(message, reader, reader.end, kTopLevelBudget)) {
    // Drops the partly filled message; the reader's fault, with its context, is discarded and only
    // the Raw copy remains.
    out.clear();
    out.push_back(raw_event(method, payload));
    return out;
  }
  // if constexpr keeps each branch out of the instantiations for other types, which may have no
  // action field at all.
  if constexpr (std::is_same_v<E, event::Member>) {
    // Only action 1 adds a Join; any other action leaves the Member event alone.
    if (message.action == 1) out.push_back(LiveClientEvent(event::Join{message}));
  } else if constexpr (std::is_same_v<E, event::Social>) {
    // Converting to unsigned makes a negative action wrap to a very large value, so the range test
    // below rejects it.
    const auto action = static_cast<std::uint64_t>(message.action);
    // One unsigned comparison covers 1 to 5: action 0 wraps to 2^64-1 and fails, action 3 gives 2,
    // which passes and yields a Share, and action 6 gives 5, which fails.
    if (action - 1 < 5) {
      if (action == 1)
        out.push_back(LiveClientEvent(event::Follow{message}));
      else
        out.push_back(LiveClientEvent(event::Share{message}));
    }
  } else if constexpr (std::is_same_v<E, event::Control>) {
    // Only action 3 adds a LiveEnded after the Control event; the Control event is still delivered
    // first.
    if (message.action == 3) out.push_back(LiveClientEvent(event::LiveEnded{message}));
  }
  // One event, or two with the primary first and the derived one second.
  return out;
}

}  // namespace detail
}  // namespace gantrove::webcast
