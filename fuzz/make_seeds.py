#!/usr/bin/env python3
"""Writes seed inputs for webcast_dispatch_fuzz: one byte selecting the method, then a payload.

Usage: make_seeds.py FIXTURE_DIR CORPUS_DIR. Seeds already present are left alone."""
import os
import sys

# The dispatcher's method names in the order of its table: a name's index is its method byte in the
# fuzz target. Every message type's name is its method name ("RoomVerifyMessage" is a second name).
METHOD_TABLE = """
RoomVerifyMessage WebcastChatMessage WebcastGiftMessage WebcastLikeMessage WebcastRoomMessage
WebcastPollMessage WebcastLinkMessage WebcastGuideMessage WebcastToastMessage WebcastMemberMessage
WebcastSocialMessage WebcastLinkMicMethod WebcastLinkMicBattle WebcastLinkMicArmies WebcastSystemMessage
WebcastBottomMessage WebcastNoticeMessage WebcastNotifyMessage WebcastControlMessage WebcastCaptionMessage
WebcastRoomPinMessage WebcastBarrageMessage WebcastSpeakerMessage WebcastImDeleteMessage
WebcastEnvelopeMessage WebcastRankTextMessage WebcastLiveIntroMessage WebcastLinkLayerMessage
WebcastEmoteChatMessage WebcastSubNotifyMessage WebcastMsgDetectMessage WebcastBoostCardMessage
WebcastLinkStateMessage WebcastGoalUpdateMessage WebcastRankUpdateMessage WebcastHourlyRankMessage
WebcastRoomVerifyMessage WebcastGiftPromptMessage WebcastPerceptionMessage WebcastSubCapsuleMessage
WebcastRoomUserSeqMessage WebcastQuestionNewMessage WebcastBindingGiftMessage WebcastSubPinEventMessage
WebcastInRoomBannerMessage WebcastAccessRecallMessage WebcastGiftBroadcastMessage
WebcastLiveGameIntroMessage WebcastAccessControlMessage WebcastGameRankNotifyMessage
WebcastGiftPanelUpdateMessage WebcastLinkMicFanTicketMethod WebcastOecLiveShoppingMessage
WebcastViewerPicksUpdateMessage WebcastLinkmicBattleTaskMessage WebcastPartnershipPunishMessage
WebcastUnauthorizedMemberMessage WebcastLinkMicLayoutStateMessage WebcastLinkMicBattlePunishFinish
WebcastSubscriptionNotifyMessage WebcastAlertBoxAuditResultMessage WebcastMarqueeAnnouncementMessage
WebcastGiftDynamicRestrictionMessage WebcastPartnershipDropsUpdateMessage
WebcastPartnershipGameOfflineMessage
""".split()
METHODS = {name: index for index, name in enumerate(METHOD_TABLE)}

fixtures, corpus = sys.argv[1], sys.argv[2]
os.makedirs(corpus, exist_ok=True)
for name in sorted(os.listdir(fixtures)):
    if not name.endswith(".pb") or name.split(".")[0] not in METHODS:
        continue
    target = os.path.join(corpus, "seed-" + name)
    if os.path.exists(target):
        continue
    with open(os.path.join(fixtures, name), "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(bytes([METHODS[name.split(".")[0]]]) + data)
