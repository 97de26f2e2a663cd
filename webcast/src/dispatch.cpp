#include <array>
#include <cstring>

#include "webcast/events.hpp"

namespace gantrove::webcast {
namespace {

using Decoder = EventList (*)(std::span<const std::uint8_t>, std::string_view);

struct Method {
  std::string_view name;
  Decoder decode;  // nullptr: no decoder yet, the message stays Raw
};

// Ordered by name length; both room-verify names lead to one decoder.
constexpr std::array<Method, 65> kMethods{{
    {"RoomVerifyMessage", nullptr},
    {"WebcastChatMessage", &WebcastChatMessage::decode_event},
    {"WebcastGiftMessage", &WebcastGiftMessage::decode_event},
    {"WebcastLikeMessage", &WebcastLikeMessage::decode_event},
    {"WebcastRoomMessage", nullptr},
    {"WebcastPollMessage", nullptr},
    {"WebcastLinkMessage", nullptr},
    {"WebcastGuideMessage", nullptr},
    {"WebcastToastMessage", nullptr},
    {"WebcastMemberMessage", &WebcastMemberMessage::decode_event},
    {"WebcastSocialMessage", &WebcastSocialMessage::decode_event},
    {"WebcastLinkMicMethod", nullptr},
    {"WebcastLinkMicBattle", nullptr},
    {"WebcastLinkMicArmies", nullptr},
    {"WebcastSystemMessage", nullptr},
    {"WebcastBottomMessage", nullptr},
    {"WebcastNoticeMessage", nullptr},
    {"WebcastNotifyMessage", nullptr},
    {"WebcastControlMessage", &WebcastControlMessage::decode_event},
    {"WebcastCaptionMessage", nullptr},
    {"WebcastRoomPinMessage", nullptr},
    {"WebcastBarrageMessage", nullptr},
    {"WebcastSpeakerMessage", nullptr},
    {"WebcastImDeleteMessage", nullptr},
    {"WebcastEnvelopeMessage", nullptr},
    {"WebcastRankTextMessage", nullptr},
    {"WebcastLiveIntroMessage", nullptr},
    {"WebcastLinkLayerMessage", nullptr},
    {"WebcastEmoteChatMessage", nullptr},
    {"WebcastSubNotifyMessage", nullptr},
    {"WebcastMsgDetectMessage", nullptr},
    {"WebcastBoostCardMessage", nullptr},
    {"WebcastLinkStateMessage", nullptr},
    {"WebcastGoalUpdateMessage", nullptr},
    {"WebcastRankUpdateMessage", nullptr},
    {"WebcastHourlyRankMessage", nullptr},
    {"WebcastRoomVerifyMessage", nullptr},
    {"WebcastGiftPromptMessage", nullptr},
    {"WebcastPerceptionMessage", nullptr},
    {"WebcastSubCapsuleMessage", nullptr},
    {"WebcastRoomUserSeqMessage", &WebcastRoomUserSeqMessage::decode_event},
    {"WebcastQuestionNewMessage", nullptr},
    {"WebcastBindingGiftMessage", nullptr},
    {"WebcastSubPinEventMessage", nullptr},
    {"WebcastInRoomBannerMessage", nullptr},
    {"WebcastAccessRecallMessage", nullptr},
    {"WebcastGiftBroadcastMessage", nullptr},
    {"WebcastLiveGameIntroMessage", nullptr},
    {"WebcastAccessControlMessage", nullptr},
    {"WebcastGameRankNotifyMessage", nullptr},
    {"WebcastGiftPanelUpdateMessage", nullptr},
    {"WebcastLinkMicFanTicketMethod", nullptr},
    {"WebcastOecLiveShoppingMessage", nullptr},
    {"WebcastViewerPicksUpdateMessage", nullptr},
    {"WebcastLinkmicBattleTaskMessage", nullptr},
    {"WebcastPartnershipPunishMessage", nullptr},
    {"WebcastUnauthorizedMemberMessage", nullptr},
    {"WebcastLinkMicLayoutStateMessage", nullptr},
    {"WebcastLinkMicBattlePunishFinish", nullptr},
    {"WebcastSubscriptionNotifyMessage", &WebcastSubscriptionNotifyMessage::decode_event},
    {"WebcastAlertBoxAuditResultMessage", nullptr},
    {"WebcastMarqueeAnnouncementMessage", nullptr},
    {"WebcastGiftDynamicRestrictionMessage", nullptr},
    {"WebcastPartnershipDropsUpdateMessage", nullptr},
    {"WebcastPartnershipGameOfflineMessage", nullptr},
}};

constexpr std::array<std::string_view, 65> method_names() {
  std::array<std::string_view, 65> names{};
  for (std::size_t i = 0; i < kMethods.size(); ++i) names[i] = kMethods[i].name;
  return names;
}
constexpr auto kMethodNames = method_names();

// Index range of the names of each length (17 to 36 bytes), so a lookup compares few names.
struct LengthIndex {
  std::array<std::uint8_t, 38> first{};
  std::array<std::uint8_t, 38> last{};
};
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
  if (name.size() >= kByLength.last.size()) return nullptr;
  for (std::size_t i = kByLength.first[name.size()]; i < kByLength.last[name.size()]; ++i)
    if (std::memcmp(kMethods[i].name.data(), name.data(), name.size()) == 0) return &kMethods[i];
  return nullptr;
}

}  // namespace

EventList dispatch_webcast_message(std::string_view method, std::span<const std::uint8_t> payload) {
  const Method* entry = find_method(method);
  if (entry == nullptr || entry->decode == nullptr) {
    EventList out;
    out.reserve(1);
    out.push_back(detail::raw_event(method, payload));
    return out;
  }
  return entry->decode(payload, method);
}

std::span<const std::string_view> webcast_method_names() noexcept { return kMethodNames; }

}  // namespace gantrove::webcast
