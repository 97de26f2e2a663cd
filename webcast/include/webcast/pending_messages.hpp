/*
 * Gives each message type that has no decoder yet a concrete, field-less definition, so that
 * MessageEvent can be instantiated over it and the event variant can name it. Being empty, each
 * type is default-constructible, copyable and equality-comparable with no code of its own, which
 * is all that emplacing, copying and comparing events needs. The header includes nothing and
 * depends on no other webcast header, so its include order does not matter.
 */
#pragma once
// Message types whose field tables are not part of the schema yet. Each is an empty record so that
// LiveClientEvent already has all its variants; their method names dispatch to Raw until the type
// moves into webcast/schema/webcast.proto and gains a decoder.

namespace gantrove::webcast {

// The defaulted operator== has no members to compare and so returns true for any two values; two
// events of one pending type compare equal whatever payloads they came from.
struct WebcastLiveIntroMessage {
  bool operator==(const WebcastLiveIntroMessage&) const = default;
};
// Each of these types must stay default-constructible: decode_event_as creates its event with
// emplace_back(std::in_place_type<E>) before any byte is read.
struct WebcastRoomMessage {
  bool operator==(const WebcastRoomMessage&) const = default;
};
struct WebcastCaptionMessage {
  bool operator==(const WebcastCaptionMessage&) const = default;
};
struct WebcastGoalUpdateMessage {
  bool operator==(const WebcastGoalUpdateMessage&) const = default;
};
struct WebcastImDeleteMessage {
  bool operator==(const WebcastImDeleteMessage&) const = default;
};
struct WebcastRankUpdateMessage {
  bool operator==(const WebcastRankUpdateMessage&) const = default;
};
struct WebcastPollMessage {
  bool operator==(const WebcastPollMessage&) const = default;
};
struct WebcastEnvelopeMessage {
  bool operator==(const WebcastEnvelopeMessage&) const = default;
};
struct WebcastRoomPinMessage {
  bool operator==(const WebcastRoomPinMessage&) const = default;
};
struct WebcastUnauthorizedMemberMessage {
  bool operator==(const WebcastUnauthorizedMemberMessage&) const = default;
};
// Named without the Message suffix, like WebcastLinkMicBattle, WebcastLinkMicArmies,
// WebcastLinkMicFanTicketMethod and WebcastLinkMicBattlePunishFinish; the event aliases use these
// exact names, so renaming one means changing its alias too.
struct WebcastLinkMicMethod {
  bool operator==(const WebcastLinkMicMethod&) const = default;
};
struct WebcastLinkMicBattle {
  bool operator==(const WebcastLinkMicBattle&) const = default;
};
struct WebcastLinkMicArmies {
  bool operator==(const WebcastLinkMicArmies&) const = default;
};
struct WebcastLinkMessage {
  bool operator==(const WebcastLinkMessage&) const = default;
};
struct WebcastLinkLayerMessage {
  bool operator==(const WebcastLinkLayerMessage&) const = default;
};
struct WebcastLinkMicLayoutStateMessage {
  bool operator==(const WebcastLinkMicLayoutStateMessage&) const = default;
};
struct WebcastGiftPanelUpdateMessage {
  bool operator==(const WebcastGiftPanelUpdateMessage&) const = default;
};
struct WebcastInRoomBannerMessage {
  bool operator==(const WebcastInRoomBannerMessage&) const = default;
};
struct WebcastGuideMessage {
  bool operator==(const WebcastGuideMessage&) const = default;
};
struct WebcastEmoteChatMessage {
  bool operator==(const WebcastEmoteChatMessage&) const = default;
};
struct WebcastQuestionNewMessage {
  bool operator==(const WebcastQuestionNewMessage&) const = default;
};
struct WebcastSubNotifyMessage {
  bool operator==(const WebcastSubNotifyMessage&) const = default;
};
struct WebcastBarrageMessage {
  bool operator==(const WebcastBarrageMessage&) const = default;
};
struct WebcastHourlyRankMessage {
  bool operator==(const WebcastHourlyRankMessage&) const = default;
};
struct WebcastMsgDetectMessage {
  bool operator==(const WebcastMsgDetectMessage&) const = default;
};
struct WebcastLinkMicFanTicketMethod {
  bool operator==(const WebcastLinkMicFanTicketMethod&) const = default;
};
struct WebcastRoomVerifyMessage {
  bool operator==(const WebcastRoomVerifyMessage&) const = default;
};
struct WebcastOecLiveShoppingMessage {
  bool operator==(const WebcastOecLiveShoppingMessage&) const = default;
};
struct WebcastGiftBroadcastMessage {
  bool operator==(const WebcastGiftBroadcastMessage&) const = default;
};
struct WebcastRankTextMessage {
  bool operator==(const WebcastRankTextMessage&) const = default;
};
struct WebcastGiftDynamicRestrictionMessage {
  bool operator==(const WebcastGiftDynamicRestrictionMessage&) const = default;
};
struct WebcastViewerPicksUpdateMessage {
  bool operator==(const WebcastViewerPicksUpdateMessage&) const = default;
};
struct WebcastSystemMessage {
  bool operator==(const WebcastSystemMessage&) const = default;
};
struct WebcastLiveGameIntroMessage {
  bool operator==(const WebcastLiveGameIntroMessage&) const = default;
};
struct WebcastAccessControlMessage {
  bool operator==(const WebcastAccessControlMessage&) const = default;
};
struct WebcastAccessRecallMessage {
  bool operator==(const WebcastAccessRecallMessage&) const = default;
};
struct WebcastAlertBoxAuditResultMessage {
  bool operator==(const WebcastAlertBoxAuditResultMessage&) const = default;
};
struct WebcastBindingGiftMessage {
  bool operator==(const WebcastBindingGiftMessage&) const = default;
};
struct WebcastBoostCardMessage {
  bool operator==(const WebcastBoostCardMessage&) const = default;
};
struct WebcastBottomMessage {
  bool operator==(const WebcastBottomMessage&) const = default;
};
struct WebcastGameRankNotifyMessage {
  bool operator==(const WebcastGameRankNotifyMessage&) const = default;
};
struct WebcastGiftPromptMessage {
  bool operator==(const WebcastGiftPromptMessage&) const = default;
};
struct WebcastLinkStateMessage {
  bool operator==(const WebcastLinkStateMessage&) const = default;
};
struct WebcastLinkMicBattlePunishFinish {
  bool operator==(const WebcastLinkMicBattlePunishFinish&) const = default;
};
// The lower-case "mic" matches the event::LinkmicBattleTask alias exactly; names are matched by
// the compiler, so the casing must stay as written.
struct WebcastLinkmicBattleTaskMessage {
  bool operator==(const WebcastLinkmicBattleTaskMessage&) const = default;
};
struct WebcastMarqueeAnnouncementMessage {
  bool operator==(const WebcastMarqueeAnnouncementMessage&) const = default;
};
struct WebcastNoticeMessage {
  bool operator==(const WebcastNoticeMessage&) const = default;
};
struct WebcastNotifyMessage {
  bool operator==(const WebcastNotifyMessage&) const = default;
};
struct WebcastPartnershipDropsUpdateMessage {
  bool operator==(const WebcastPartnershipDropsUpdateMessage&) const = default;
};
struct WebcastPartnershipGameOfflineMessage {
  bool operator==(const WebcastPartnershipGameOfflineMessage&) const = default;
};
struct WebcastPartnershipPunishMessage {
  bool operator==(const WebcastPartnershipPunishMessage&) const = default;
};
struct WebcastPerceptionMessage {
  bool operator==(const WebcastPerceptionMessage&) const = default;
};
struct WebcastSpeakerMessage {
  bool operator==(const WebcastSpeakerMessage&) const = default;
};
struct WebcastSubCapsuleMessage {
  bool operator==(const WebcastSubCapsuleMessage&) const = default;
};
struct WebcastSubPinEventMessage {
  bool operator==(const WebcastSubPinEventMessage&) const = default;
};
// Adding fields changes what the defaulted comparison checks and, for decode_event_as to accept
// the type, needs a merge_body(record, Reader&, end, budget) overload in this namespace, where
// argument-dependent lookup finds it.
struct WebcastToastMessage {
  bool operator==(const WebcastToastMessage&) const = default;
};

}  // namespace gantrove::webcast
