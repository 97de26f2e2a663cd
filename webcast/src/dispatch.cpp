/*
 * Maps a webcast method name to the decoder for its message type and runs it, or returns a single
 * Raw event for names it does not know. The compile-time table kMethods feeds two derived
 * constexpr tables: the name list handed out by webcast_method_names in table order, and a
 * per-length index range so a lookup compares only names of the same byte length.
 * dispatch_webcast_message calls find_method, then either the matched decoder or
 * detail::raw_event.
 */
#include <array>
#include <cstring>

#include "webcast/events.hpp"

namespace gantrove::webcast {
namespace {

using Decoder = EventList (*)(std::span<const std::uint8_t>, std::string_view);

// One table row: the exact, case-sensitive method name and the decoder it selects; several rows
// may share one decoder.
struct Method {
  std::string_view name;
  Decoder decode;
};

// Ordered by name length; both room-verify names lead to one decoder.
constexpr std::array<Method, 65> kMethods{{
    {"RoomVerifyMessage", &WebcastRoomVerifyMessage::decode_event},
    {"WebcastChatMessage", &WebcastChatMessage::decode_event},
    {"WebcastGiftMessage", &WebcastGiftMessage::decode_event},
    {"WebcastLikeMessage", &WebcastLikeMessage::decode_event},
    {"WebcastRoomMessage", &WebcastRoomMessage::decode_event},
    {"WebcastPollMessage", &WebcastPollMessage::decode_event},
    {"WebcastLinkMessage", &WebcastLinkMessage::decode_event},
    {"WebcastGuideMessage", &WebcastGuideMessage::decode_event},
    {"WebcastToastMessage", &WebcastToastMessage::decode_event},
    {"WebcastMemberMessage", &WebcastMemberMessage::decode_event},
    {"WebcastSocialMessage", &WebcastSocialMessage::decode_event},
    {"WebcastLinkMicMethod", &WebcastLinkMicMethod::decode_event},
    {"WebcastLinkMicBattle", &WebcastLinkMicBattle::decode_event},
    {"WebcastLinkMicArmies", &WebcastLinkMicArmies::decode_event},
    {"WebcastSystemMessage", &WebcastSystemMessage::decode_event},
    {"WebcastBottomMessage", &WebcastBottomMessage::decode_event},
    {"WebcastNoticeMessage", &WebcastNoticeMessage::decode_event},
    {"WebcastNotifyMessage", &WebcastNotifyMessage::decode_event},
    {"WebcastControlMessage", &WebcastControlMessage::decode_event},
    {"WebcastCaptionMessage", &WebcastCaptionMessage::decode_event},
    {"WebcastRoomPinMessage", &WebcastRoomPinMessage::decode_event},
    {"WebcastBarrageMessage", &WebcastBarrageMessage::decode_event},
    {"WebcastSpeakerMessage", &WebcastSpeakerMessage::decode_event},
    {"WebcastImDeleteMessage", &WebcastImDeleteMessage::decode_event},
    {"WebcastEnvelopeMessage", &WebcastEnvelopeMessage::decode_event},
    {"WebcastRankTextMessage", &WebcastRankTextMessage::decode_event},
    {"WebcastLiveIntroMessage", &WebcastLiveIntroMessage::decode_event},
    {"WebcastLinkLayerMessage", &WebcastLinkLayerMessage::decode_event},
    {"WebcastEmoteChatMessage", &WebcastEmoteChatMessage::decode_event},
    {"WebcastSubNotifyMessage", &WebcastSubNotifyMessage::decode_event},
    {"WebcastMsgDetectMessage", &WebcastMsgDetectMessage::decode_event},
    {"WebcastBoostCardMessage", &WebcastBoostCardMessage::decode_event},
    {"WebcastLinkStateMessage", &WebcastLinkStateMessage::decode_event},
    {"WebcastGoalUpdateMessage", &WebcastGoalUpdateMessage::decode_event},
    {"WebcastRankUpdateMessage", &WebcastRankUpdateMessage::decode_event},
    {"WebcastHourlyRankMessage", &WebcastHourlyRankMessage::decode_event},
    {"WebcastRoomVerifyMessage", &WebcastRoomVerifyMessage::decode_event},
    {"WebcastGiftPromptMessage", &WebcastGiftPromptMessage::decode_event},
    {"WebcastPerceptionMessage", &WebcastPerceptionMessage::decode_event},
    {"WebcastSubCapsuleMessage", &WebcastSubCapsuleMessage::decode_event},
    {"WebcastRoomUserSeqMessage", &WebcastRoomUserSeqMessage::decode_event},
    {"WebcastQuestionNewMessage", &WebcastQuestionNewMessage::decode_event},
    {"WebcastBindingGiftMessage", &WebcastBindingGiftMessage::decode_event},
    {"WebcastSubPinEventMessage", &WebcastSubPinEventMessage::decode_event},
    {"WebcastInRoomBannerMessage", &WebcastInRoomBannerMessage::decode_event},
    {"WebcastAccessRecallMessage", &WebcastAccessRecallMessage::decode_event},
    {"WebcastGiftBroadcastMessage", &WebcastGiftBroadcastMessage::decode_event},
    {"WebcastLiveGameIntroMessage", &WebcastLiveGameIntroMessage::decode_event},
    {"WebcastAccessControlMessage", &WebcastAccessControlMessage::decode_event},
    {"WebcastGameRankNotifyMessage", &WebcastGameRankNotifyMessage::decode_event},
    {"WebcastGiftPanelUpdateMessage", &WebcastGiftPanelUpdateMessage::decode_event},
    {"WebcastLinkMicFanTicketMethod", &WebcastLinkMicFanTicketMethod::decode_event},
    {"WebcastOecLiveShoppingMessage", &WebcastOecLiveShoppingMessage::decode_event},
    {"WebcastViewerPicksUpdateMessage", &WebcastViewerPicksUpdateMessage::decode_event},
    {"WebcastLinkmicBattleTaskMessage", &WebcastLinkmicBattleTaskMessage::decode_event},
    {"WebcastPartnershipPunishMessage", &WebcastPartnershipPunishMessage::decode_event},
    {"WebcastUnauthorizedMemberMessage", &WebcastUnauthorizedMemberMessage::decode_event},
    {"WebcastLinkMicLayoutStateMessage", &WebcastLinkMicLayoutStateMessage::decode_event},
    {"WebcastLinkMicBattlePunishFinish", &WebcastLinkMicBattlePunishFinish::decode_event},
    {"WebcastSubscriptionNotifyMessage", &WebcastSubscriptionNotifyMessage::decode_event},
    {"WebcastAlertBoxAuditResultMessage", &WebcastAlertBoxAuditResultMessage::decode_event},
    {"WebcastMarqueeAnnouncementMessage", &WebcastMarqueeAnnouncementMessage::decode_event},
    {"WebcastGiftDynamicRestrictionMessage", &WebcastGiftDynamicRestrictionMessage::decode_event},
    {"WebcastPartnershipDropsUpdateMessage", &WebcastPartnershipDropsUpdateMessage::decode_event},
    {"WebcastPartnershipGameOfflineMessage", &WebcastPartnershipGameOfflineMessage::decode_event},
}};

// Copies the names out of kMethods at compile time in table order, so webcast_method_names can
// return a span without building anything at run time; the 65 must match the table's size.
constexpr std::array<std::string_view, 65> method_names() {
  std::array<std::string_view, 65> names{};
  for (std::size_t i = 0; i < kMethods.size(); ++i) names[i] = kMethods[i].name;
  return names;
}
constexpr auto kMethodNames = method_names();

// Index range of the names of each length (17 to 36 bytes), so a lookup compares few names.
struct LengthIndex {
  // first[n] is the index of the first row whose name is n bytes long and last[n] is one past the
  // last; both stay 0 for lengths with no name, which gives an empty range. The uint8_t indices
  // limit the table to 255 rows.
  std::array<std::uint8_t, 38> first{};
  std::array<std::uint8_t, 38> last{};
};
// One pass over the table: last[n] == 0 marks a length not seen yet, so the first row of that
// length sets first[n], and every row moves last[n] to i + 1. Rows of one length must be adjacent,
// or the range would cover rows of other lengths. Example: the single 17-byte name gives first[17]
// = 0, last[17] = 1; the six 18-byte names at rows 1 to 6 give first[18] = 1, last[18] = 7.
constexpr LengthIndex make_length_index() {
  LengthIndex index{};
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    const std::size_t n = kMethods[i].name.size();
    if (index.last[n] == 0) index.first[n] = static_cast<std::uint8_t>(i);
    index.last[n] = static_cast<std::uint8_t>(i + 1);
  }
  return index;
}
constexpr LengthIndex kByLength = make_length_index();

const Method* find_method(std::string_view name) {
  // Names of 38 bytes or more cannot index the arrays, so they match nothing.
  if (name.size() >= kByLength.last.size()) return nullptr;
  // Only rows of the same length are tried, so memcmp over name.size() bytes is an exact
  // byte-for-byte match; the empty name, or one with an embedded NUL, finds no equal row.
  for (std::size_t i = kByLength.first[name.size()]; i < kByLength.last[name.size()]; ++i)
    if (std::memcmp(kMethods[i].name.data(), name.data(), name.size()) == 0) return &kMethods[i];
  return nullptr;
}

}  // namespace

// For an unknown name the payload is not parsed: it goes into the Raw event with the name exactly
// as given. A known name's decoder receives both the payload and the name as received, so the two
// room-verify rows keep whichever spelling arrived.
EventList dispatch_webcast_message(std::string_view method, std::span<const std::uint8_t> payload) {
  const Method* entry = find_method(method);
  if (entry == nullptr) {
    EventList out;
    out.reserve(1);
    out.push_back(detail::raw_event(method, payload));
    return out;
  }
  return entry->decode(payload, method);
}

// The span views the static kMethodNames array, so it stays valid for the whole program and lists
// the names in table order.
std::span<const std::string_view> webcast_method_names() noexcept { return kMethodNames; }

}  // namespace gantrove::webcast
