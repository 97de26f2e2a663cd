// Field tables of the records and messages: the cases where a table's numbers, types, gaps, merges
// or contexts matter.
#include <gtest/gtest.h>

#include <string>

#include "pb_writer.hpp"
#include "webcast/messages.hpp"

using namespace gantrove::webcast;
using pbw::W;

namespace {

// Decodes a payload that is expected to succeed: on failure it records a non-fatal failure with
// the fault text and hands back a default-built T, so later checks in the same case still run.
template <class T>
T decoded(const W& w) {
  auto result = decode_message<T>(w.span());
  // The ternary calls fault() only when decoding failed, so a successful result never has its
  // fault read; the text goes to the failure message only.
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.fault().text());
  // Moving out of the rvalue result hands over its value rather than copying it; the default T on
  // failure keeps the return type uniform.
  return result.ok() ? std::move(result).value() : T{};
}

// Decodes a payload that is expected to fail and returns its fault text, or "ok" when it decodes,
// so a wrong success shows up as a readable mismatch instead of a crash.
template <class T>
std::string fault_text(const W& w) {
  auto result = decode_message<T>(w.span());
  return result ? "ok" : result.fault().text();
}

// Every fault text starts with this fixed prefix; expected paths below are written without it and
// passed through here before comparing.
std::string fault(std::string rest) { return "failed to decode Protobuf message: " + rest; }

}  // namespace

// UserIdentity's field table: unknown tags are skipped, scalars and strings keep their last value,
// nested records merge, and repeated fields append.
TEST(UserRecord, FieldsGapsAndMerges) {
  // Only unknown tags (inside the ranges and beyond): every field at its default.
  auto blank = decoded<UserIdentity>(W().u(2, 1).s(100, "x").u(1050, 1).s(1011, "y").u(1092, 1).u(68, 1));
  // Tags 2, 68, 100, 1011, 1050 and 1092 fall in the table's gaps or past its end; whole-record
  // equality proves none of them set anything.
  EXPECT_EQ(blank, UserIdentity{});

  // Each line pairs a field with a second occurrence or a second encoding, so every expectation
  // below checks one merge rule.
  auto user = decoded<UserIdentity>(W()
      .s(38, "first").s(38, "second")
      .m(22, W().u(3, 1).u(2, 5)).m(22, W().u(1, 7))
      .packed(60, {1, 2, 3}).u(60, 4)
      .u(1024, 1).u(1090, 1)
      .m(32, W().u(2, 1)).m(32, W().u(1, 1))
      .m(63, W().u(5, 42))
      .m(24, W().m(1, W().u(2, (1ull << 32) + 7)))
      .m(64, W().u(1, 1)).m(64, W().u(1, 2))
      .m(9, W().s(1, "https://a").s(1, "https://b"))
      .m(1047, W().s(1, "shop").u(2, 3))
      .u(1091, 1));
  // Two occurrences of string field 38: the later one replaces the earlier.
  EXPECT_EQ(user.unique_id, "second");
  ASSERT_TRUE(user.follow_info);
  // The three follow_info values come from two separate field-22 records, one with tags 3 and 2
  // and one with tag 1, so nested records merge field by field.
  EXPECT_EQ(user.follow_info->follow_status, 1);
  EXPECT_EQ(user.follow_info->follower_count, 5);
  EXPECT_EQ(user.follow_info->following_count, 7);
  // Field 60 arrives once packed (1, 2, 3) and once unpacked (4); both forms feed the same list in
  // arrival order.
  EXPECT_EQ(user.commerce_webcast_config_ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(user.follow_status, 1);  // the top-level tag, distinct from follow_info's
  EXPECT_TRUE(user.is_subscribe);
  ASSERT_TRUE(user.user_attr);
  // Field 32 appears twice with different tags set; both flags survive because the second record
  // merges into the first.
  EXPECT_TRUE(user.user_attr->is_admin);
  EXPECT_TRUE(user.user_attr->is_muted);
  ASSERT_TRUE(user.subscribe_info);
  EXPECT_FALSE(user.subscribe_info->is_subscribe);
  EXPECT_EQ(user.subscribe_info->subscriber_count, 42);
  // Level was written as 2^32 + 7; expecting 7 shows the value is cut to its low 32 bits.
  EXPECT_EQ(user.fans_club->data->level, 7);
  // Unlike field 22, repeated field 64 adds one element per occurrence instead of merging.
  ASSERT_EQ(user.badge_list.size(), 2u);
  EXPECT_EQ(user.badge_list[1].display_type, 2);
  EXPECT_EQ(user.avatar_thumb->url_list.front(), "https://a");
  EXPECT_EQ(user.ecommerce_entrance->type, 3);
  EXPECT_TRUE(user.is_anchor_marked);
  // A nested record that never appears stays unset rather than default-built.
  EXPECT_FALSE(user.pay_grade);

  // Occurrences of repeated field 26 are split by fields 19 and 24, yet all three are collected in
  // order.
  auto pay = decoded<PayGrade>(W().m(26, W().u(3, 1)).m(26, W().u(3, 2)).u(19, 5).s(24, "x").m(26, W().u(3, 3)));
  ASSERT_EQ(pay.grade_icon_list.size(), 3u);
  EXPECT_EQ(pay.grade_icon_list[2].level, 3);
}

// Each case nests a bad value at some depth; the expected path lists the failing field first and
// each enclosing field after it, outward to the top record.
TEST(UserRecord, FaultsCarryTheirPath) {
  struct Case {
    const char* name;
    W payload;
    std::string expected;
  } cases[] = {
      {"nickname as varint", W().u(3, 1), "UserIdentity.nickname: invalid wire type: Varint (expected LengthDelimited)"},
      {"verified as text", W().s(12, "x"), "UserIdentity.verified: invalid wire type: LengthDelimited (expected Varint)"},
      {"nickname not UTF-8", W().s(3, "\xc3"), "UserIdentity.nickname: invalid string value: data is not UTF-8 encoded"},
      {"fan-club badge title",
       W().m(24, W().m(1, W().m(4, W().s(2, "\xff")))),
       "UserBadge.title: FansClubData.badge: FansClubMember.data: UserIdentity.fans_club: invalid string value: data is not UTF-8 encoded"},
      {"badge icon key", W().m(24, W().m(1, W().m(4, W().m(1, W().s(1, "\xff"))))),
       "UserBadge.icons: FansClubData.badge: FansClubMember.data: UserIdentity.fans_club: invalid string value: data is not UTF-8 encoded"},
      {"shop entrance type as text", W().m(1047, W().s(2, "1")),
       "EcommerceEntrance.type: UserIdentity.ecommerce_entrance: invalid wire type: LengthDelimited (expected Varint)"},
      {"font colour of a combined badge", W().m(64, W().m(23, W().m(6, W().u(3, 1)))),
       "FontStyle.font_color: CombineBadge.font_style: BadgeStruct.combine_badge: UserIdentity.badge_list: invalid wire type: Varint (expected LengthDelimited)"},
      {"privilege level is text", W().m(64, W().m(12, W().u(5, 1))),
       "PrivilegeLogExtra.level: BadgeStruct.log_extra: UserIdentity.badge_list: invalid wire type: Varint (expected LengthDelimited)"},
      {"top fan nickname", W().m(45, W().s(3, "\xff")),
       "UserIdentity.nickname: UserIdentity.top_fans: invalid string value: data is not UTF-8 encoded"},
  };
  // The case name is streamed only on a mismatch, to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(fault_text<UserIdentity>(c.payload), fault(c.expected)) << c.name;
}

// BadgeStruct holds each badge form in its own field; tags 8 and 13 are skipped.
TEST(Badges, FormsAreSeparateFieldsAndGapsAreSkipped) {
  // Field 1 gets 2^32 + 3 and field 6 gets 2^40, to show which fields are 32-bit and which 64-bit.
  auto badge = decoded<BadgeStruct>(W()
      .u(1, (1ull << 32) + 3).u(6, 1ull << 40)
      .m(20, W().m(2, W().s(1, "img")))
      .m(23, W().s(4, "combo").u(5, 1).m(11, W().s(2, "#fff")).m(12, W().s(3, "#000")))
      .u(13, 1).s(8, "skip")
      .m(21, W().s(4, "p1").s(4, "p2").s(4, "p3").s(4, "p4")));
  EXPECT_EQ(badge.display_type, 3);
  // 2^40 survives intact, so greyed_by_client is wider than display_type, which kept only 3.
  EXPECT_EQ(badge.greyed_by_client, 1ll << 40);
  ASSERT_TRUE(badge.image_badge);
  EXPECT_EQ(badge.image_badge->image->url_list, (std::vector<std::string>{"img"}));
  ASSERT_TRUE(badge.combine_badge);
  EXPECT_EQ(badge.combine_badge->str_value, "combo");
  EXPECT_EQ(badge.combine_badge->background->background_color_code, "#fff");
  EXPECT_EQ(badge.combine_badge->background_dark_mode->border_color_code, "#000");
  // Four field-4 strings inside field 21 each become their own piece.
  EXPECT_EQ(badge.text_badge->pieces.size(), 4u);
  EXPECT_FALSE(badge.string_badge);
}

// CommonMessageData and Text: two field-8 records merge, field 19 is skipped in every wire type,
// and a short declared length is caught.
TEST(HeaderAndText, MergesAndFaults) {
  auto common = decoded<CommonMessageData>(W()
      .m(8, W().s(1, "k1").m(3, W().s(1, "red").u(4, 700)).m(4, W().s(11, "a")))
      .m(8, W().s(1, "k2").m(3, W().u(2, 1)).m(4, W().s(11, "b").m(21, W().m(1, W().s(38, "u")))))
      .s(17, "t1").s(17, "t2").s(17, "t3")
      .u(19, 1).fixed64(19).s(19, "x").fixed32(19).key(19, 3).key(19, 4)
      .u(5, (1ull << 32) + 5));
  ASSERT_TRUE(common.display_text);
  const Text& text = *common.display_text;
  // The key comes from the second field-8 record, while pieces from both records are kept.
  EXPECT_EQ(text.key, "k2");
  ASSERT_EQ(text.pieces.size(), 2u);
  EXPECT_EQ(text.pieces[0].string_value, "a");
  EXPECT_EQ(text.pieces[1].string_value, "b");  // a piece may carry several values
  EXPECT_EQ(text.pieces[1].user_value->user->unique_id, "u");
  EXPECT_EQ(text.default_format->color, "red");
  // Weight 700 comes from the first default_format record and bold from the second; the merge
  // keeps both.
  EXPECT_EQ(text.default_format->weight, 700);
  EXPECT_TRUE(text.default_format->bold);
  EXPECT_EQ(common.filter_msg_tags, (std::vector<std::string>{"t1", "t2", "t3"}));
  // 2^32 + 5 comes back as 5, so monitor is a 32-bit field.
  EXPECT_EQ(common.monitor, 5);

  EXPECT_EQ(fault_text<CommonMessageData>(W().s(2, "x")),
            fault("CommonMessageData.msg_id: invalid wire type: LengthDelimited (expected Varint)"));
  EXPECT_EQ(fault_text<CommonMessageData>(W().s(1, "\xff")),
            fault("CommonMessageData.method: invalid string value: data is not UTF-8 encoded"));
  // default_format declares length 1 but its body is three bytes (tag, length, 'c'); after that
  // one tag byte the length of the inner string is missing, so decoding stops at the record's
  // boundary.
  EXPECT_EQ(fault_text<CommonMessageData>(W().m(8, W().m_len(3, 1, W().s(1, "c")))),
            fault("Text.default_format: CommonMessageData.display_text: delimited length exceeded"));
}

// Tags 5 to 8 of the control message are skipped, including a string on 5 that leaves tips empty.
TEST(RelayedMessages, TablesGapsAndMerges) {
  auto control = decoded<WebcastControlMessage>(W()
      .u(2, 3).s(5, "not a field").u(6, 1).u(7, 2).u(8, 3)
      .m(4, W().u(2, 1).s(8, "a")).m(4, W().u(2, 2)).u(9, 4));
  EXPECT_EQ(control.action, 3);
  EXPECT_EQ(control.tips, "");
  ASSERT_TRUE(control.extra);
  // reason_no is 2 from the second extra record, while source "a" survives from the first.
  EXPECT_EQ(control.extra->reason_no, 2);
  EXPECT_EQ(control.extra->source, "a");
  EXPECT_EQ(control.float_style, 4);

  // Field 2 gets nine 0xff bytes and a final 0x01: the ten-byte varint for 2^64 - 1, which a
  // signed 64-bit count reads as -1.
  W minus_one;
  minus_one.key(2, 0);
  for (int i = 0; i < 9; ++i) minus_one.bytes({0xff});
  minus_one.bytes({0x01});
  EXPECT_EQ(decoded<WebcastLikeMessage>(minus_one).like_count, -1);

  // The member's effect_config fills type, icon, text_key and badge from tags 1, 2, 4 and 8; tag 3
  // and the top-level tags 10, 13, 16 and 25 are skipped.
  auto member = decoded<WebcastMemberMessage>(W()
      .m(15, W().u(1, 2).m(2, W().s(2, "icon")).u(3, 9).m(4, W().s(1, "key")).m(8, W().s(2, "badge")))
      .m(4, W().s(38, "op")).s(13, "x").u(16, 1).u(25, 1).u(10, 1));
  ASSERT_TRUE(member.effect_config);
  EXPECT_EQ(member.effect_config->type, 2);
  EXPECT_EQ(member.effect_config->icon->uri, "icon");
  EXPECT_EQ(member.effect_config->text_key->key, "key");
  EXPECT_EQ(member.effect_config->badge->uri, "badge");
  EXPECT_EQ(member.operator_->unique_id, "op");
  // The C++ member is operator_, but the fault path names the field "operator".
  EXPECT_EQ(fault_text<WebcastMemberMessage>(W().u(4, 1)),
            fault("WebcastMemberMessage.operator: invalid wire type: Varint (expected LengthDelimited)"));

  // comment_tag mixes a packed pair with an unpacked 3, and string tag 8 is skipped.
  auto chat = decoded<WebcastChatMessage>(W().packed(20, {1, 2}).u(20, 3).s(8, "gap")
      .m(19, W().s(1, "v1").u(2, 5)).m(18, W().u(6, 1)));
  EXPECT_EQ(chat.comment_tag, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(chat.comment_quality_scores.at(0).score, 5);
  EXPECT_TRUE(chat.user_identity->is_anchor);
  // Only field 18 was sent, so the separate user field stays unset.
  EXPECT_FALSE(chat.user);

  EXPECT_EQ(decoded<WebcastRoomUserSeqMessage>(W()).viewer_count, 0);
  // An empty field-5 record still adds one seat.
  auto seq = decoded<WebcastRoomUserSeqMessage>(W().u(3, 1234).m(2, W().m(2, W().s(38, "top")).u(3, 1)).m(5, W()));
  EXPECT_EQ(seq.viewer_count, 1234);
  EXPECT_EQ(seq.ranks_list.at(0).user->unique_id, "top");
  EXPECT_EQ(seq.seats_list.size(), 1u);

  // action keeps 2^40, so it is a 64-bit field.
  auto social = decoded<WebcastSocialMessage>(W().u(4, 1ull << 40).m(2, W().s(3, "nick")));
  EXPECT_EQ(social.action, 1ll << 40);
  auto sub = decoded<WebcastSubscriptionNotifyMessage>(W().m(2, W().s(38, "subscriber")).u(3, 2));
  EXPECT_EQ(sub.user->unique_id, "subscriber");
}

// WebcastGiftMessage: gift_details arrives in three records that merge, sponsorship_info in three
// that append, and tags 49 and 100 are skipped.
TEST(GiftMessage, FieldsMergesAndFaults) {
  auto gift = decoded<WebcastGiftMessage>(W()
      .u(2, 0xffffffffull).u(5, 10).u(9, 1)
      .m(15, W().u(11, 1).s(16, "Rose").u(5, 5655))
      .m(15, W().s(16, "Rosa"))
      .m(39, W().u(1, 1).u(7, 9)).m(39, W().u(1, 2)).m(39, W().u(1, 3).u(21, 1))
      .m(14, W().u(1, 4).packed(1, {5, 6}).u(3, 7))
      .m(15, W().m(54, W().u(1, 3)).m(48, W().s(5, "c1").s(5, "c2").s(4, "gap")))
      .u(49, 1).s(100, "unknown")
      .m(48, W().u(3, 1).u(5, 2)));
  // 0xffffffff in a signed 32-bit field reads as -1.
  EXPECT_EQ(gift.gift_id, -1);
  EXPECT_EQ(gift.repeat_count, 10);
  EXPECT_EQ(gift.repeat_end, 1);
  ASSERT_TRUE(gift.gift_details);
  // "Rosa" from the second gift_details record replaces "Rose", while gift_type and id stay from
  // the first.
  EXPECT_EQ(gift.gift_details->gift_name, "Rosa");
  EXPECT_EQ(gift.gift_details->gift_type, 1);
  EXPECT_EQ(gift.gift_details->id, 5655);
  EXPECT_EQ(gift.gift_details->gift_box_info->capacity, 3);
  // bg_colors gathers tag 5 twice; string tag 4 in the same banner is skipped.
  EXPECT_EQ(gift.gift_details->gift_panel_banner->bg_colors, (std::vector<std::string>{"c1", "c2"}));
  ASSERT_EQ(gift.sponsorship_info.size(), 3u);
  EXPECT_EQ(gift.sponsorship_info[0].gift_id, 1);
  EXPECT_TRUE(gift.sponsorship_info[2].become_all_sponsored);
  // queue_sizes takes an unpacked 4 and then a packed 5, 6 under the same tag.
  EXPECT_EQ(gift.priority->queue_sizes, (std::vector<std::int64_t>{4, 5, 6}));
  EXPECT_EQ(gift.priority->priority, 7);
  // Top-level field 48 sets tags 3 and 5; neither is uniq_id, which stays 0.
  EXPECT_EQ(gift.interactive_gift_info->uniq_id, 0);
  EXPECT_EQ(gift.interactive_gift_info->to_user_team_id, 2);

  // Only field 2 is sent, with 2^32 + 7, so the id keeps its low 32 bits and every nested record
  // stays unset.
  auto only_id = decoded<WebcastGiftMessage>(W().u(2, (1ull << 32) + 7));
  EXPECT_EQ(only_id.gift_id, 7);
  EXPECT_FALSE(only_id.gift_details);
  EXPECT_FALSE(only_id.user);

  EXPECT_EQ(fault_text<WebcastGiftMessage>(W().s(9, "1")),
            fault("WebcastGiftMessage.repeat_end: invalid wire type: LengthDelimited (expected Varint)"));
  // The gift name is a multibyte sequence cut short, caught inside a record reached through field
  // 15.
  EXPECT_EQ(fault_text<WebcastGiftMessage>(W().m(15, W().s(16, "\xf0\x9f"))),
            fault("GiftDetails.gift_name: WebcastGiftMessage.gift_details: invalid string value: data is not UTF-8 encoded"));
  // The bad byte sits five records deep; the path names each level from the piece out to
  // text_effect.
  EXPECT_EQ(fault_text<WebcastGiftMessage>(W().m(10, W().m(2, W().m(1, W().m(4, W().s(11, "\xff")))))),
            fault("TextPiece.string_value: Text.pieces: TextEffectDetail.text: TextEffect.landscape_detail: "
                  "WebcastGiftMessage.text_effect: invalid string value: data is not UTF-8 encoded"));
}

// Repeated 64-bit lists, opaque bytes fields, and tables with skipped tags.
TEST(OtherMessages, ListsGapsAndOpaqueBytes) {
  auto deleted = decoded<WebcastImDeleteMessage>(W().packed(2, {7, 1ull << 63, 9}).u(2, 10).u(3, 5).packed(3, {6}));
  // 2^63 as a varint lands in a signed 64-bit list as INT64_MIN; the unpacked 10 follows the
  // packed values.
  EXPECT_EQ(deleted.delete_msg_ids_list, (std::vector<std::int64_t>{7, INT64_MIN, 9, 10}));
  EXPECT_EQ(deleted.delete_user_ids_list, (std::vector<std::int64_t>{5, 6}));

  const W chat = W().s(3, "hi");
  // Field 2 is bytes, so a nested-looking record and the non-UTF-8 0xff are both kept verbatim,
  // one entry each.
  auto banner = decoded<WebcastInRoomBannerMessage>(W().m(2, chat).s(2, "\xff").u(3, 2).u(4, 1));
  ASSERT_EQ(banner.raw_data_entries.size(), 2u);
  EXPECT_EQ(banner.raw_data_entries[0], chat.b);
  EXPECT_EQ(banner.raw_data_entries[1], (Bytes{0xff}));
  EXPECT_EQ(banner.position, 2);

  // Tags 3, 4 and 6 are skipped; guide_type, duration_ms and scene come from 2, 5 and 7.
  auto guide = decoded<WebcastGuideMessage>(W().u(3, 1).s(4, "x").u(6, 2).u(2, 4).u(5, 1500).s(7, "scene"));
  EXPECT_EQ(guide.guide_type, 4);
  EXPECT_EQ(guide.duration_ms, 1500);
  EXPECT_EQ(guide.scene, "scene");
  // Field 5 holds 2, and any nonzero varint counts as true.
  EXPECT_TRUE(decoded<WebcastRoomVerifyMessage>(W().u(5, 2)).close_room);

  // Field 2 is read as raw bytes and field 8 is skipped.
  auto goal = decoded<WebcastGoalUpdateMessage>(W().s(8, "gap").s(2, "\x0a\x01").m(5, W().s(2, "a")).u(13, 1).u(16, 3));
  EXPECT_EQ(goal.indicator_blob, (Bytes{0x0a, 0x01}));
  EXPECT_EQ(goal.contributor_avatar->uri, "a");
  EXPECT_TRUE(goal.pin);
  EXPECT_EQ(goal.update_source, 3);
  // Tags 4, 5 and 9 are skipped; version is tag 3 and the blob is tag 12.
  auto panel = decoded<WebcastGiftPanelUpdateMessage>(W().u(4, 1).s(5, "x").u(9, 1).u(3, 2).s(12, "v"));
  EXPECT_EQ(panel.panel_ts_or_version, 2);
  EXPECT_EQ(panel.vault_blob, (Bytes{'v'}));
  auto audit = decoded<WebcastAlertBoxAuditResultMessage>(W().u(2, 8).s(3, "x").u(4, 1).u(5, 2));
  EXPECT_EQ(audit.user_id, 8);
  EXPECT_EQ(audit.scene, 2);
  // The second badge record is empty yet still counts as an element.
  auto intro = decoded<WebcastLiveIntroMessage>(W().m(7, W().u(1, 1)).m(7, W()).m(5, W().s(38, "host")));
  EXPECT_EQ(intro.badges.size(), 2u);
  EXPECT_EQ(intro.user->unique_id, "host");
  // An empty field-4 record inside enter_text yields one default piece.
  auto unauthorized = decoded<WebcastUnauthorizedMemberMessage>(W().m(3, W().s(1, "k")).m(5, W().m(4, W())));
  EXPECT_EQ(unauthorized.nick_name_prefix->key, "k");
  EXPECT_EQ(unauthorized.enter_text->pieces.size(), 1u);
}

TEST(RoomAndAudienceMessages, FieldsMergesAndOpaqueBytes) {
  // A pinned message stays the bytes it came as; the fields 3 to 29 are not part of the type.
  const W pinned_chat = W().s(3, "pinned").m(2, W().s(38, "viewer"));
  // Tags 3 and 29 are skipped; the pinned chat on field 2 is kept as its exact bytes.
  auto pin = decoded<WebcastRoomPinMessage>(W().m(2, pinned_chat).u(3, 1).s(29, "x").s(30, "chat").u(31, 99));
  EXPECT_EQ(pin.pinned_message, pinned_chat.b);
  EXPECT_EQ(pin.original_msg_type, "chat");
  EXPECT_EQ(pin.timestamp, 99);

  // question_id from the first details record and the text and asker from the second end up in one
  // merged record.
  auto question = decoded<WebcastQuestionNewMessage>(W().m(2, W().u(1, 11)).m(2, W().s(2, "why?").m(5, W().s(38, "asker"))));
  ASSERT_TRUE(question.details);
  EXPECT_EQ(question.details->question_id, 11);
  EXPECT_EQ(question.details->question_text, "why?");
  EXPECT_EQ(question.details->user->unique_id, "asker");

  // Field 9 is an empty record, yet send_user_avatar becomes present.
  auto envelope = decoded<WebcastEnvelopeMessage>(W().m(2, W().u(7, (1ull << 32) + 3).s(8, "123").s(11, "456").m(9, W())).u(3, 1));
  EXPECT_EQ(envelope.envelope_info->unpack_at, 3);  // 32 bits
  EXPECT_EQ(envelope.envelope_info->send_user_id, "123");
  EXPECT_EQ(envelope.envelope_info->room_id, "456");
  EXPECT_TRUE(envelope.envelope_info->send_user_avatar);

  // source gets 0xffffffff and reads -1 as a signed 32-bit field; string tag 10 is skipped.
  auto room = decoded<WebcastRoomMessage>(W().u(3, 1).u(4, 0xffffffffull).m(8, W().u(1, 2)).s(10, "sub"));
  EXPECT_TRUE(room.supprot_landscape);
  EXPECT_EQ(room.source, -1);
  EXPECT_EQ(room.public_area_common->scroll_gap_count, 2);
  // The second emote entry carries only field 2, and its emote_id is still found.
  auto emote = decoded<WebcastEmoteChatMessage>(W().m(3, W().u(1, 1)).m(3, W().m(2, W().s(1, "e"))).m(5, W().u(6, 1)));
  ASSERT_EQ(emote.emote_list.size(), 2u);
  EXPECT_EQ(emote.emote_list[1].emote->emote_id, "e");
  EXPECT_TRUE(emote.user_identity->is_anchor);
  EXPECT_EQ(decoded<WebcastSpeakerMessage>(W().m(3, W().s(2, "{0} speaks"))).display_text->default_pattern, "{0} speaks");
  // Field 5 is bytes, so 0xff passes where a string field would fault; tag 7 is skipped.
  EXPECT_EQ(decoded<WebcastPollMessage>(W().s(5, "\xff").u(7, 2)).end_content_blob, (Bytes{0xff}));

  // Each got value is computed while the array is built, before any comparison runs.
  struct {
    const char* name;
    std::string got;
    std::string expected;
  } faults[] = {
      {"caption content as varint", fault_text<WebcastCaptionMessage>(W().u(4, 1)),
       "WebcastCaptionMessage.content: invalid wire type: Varint (expected LengthDelimited)"},
      {"envelope sender id as varint", fault_text<WebcastEnvelopeMessage>(W().m(2, W().u(8, 1))),
       "EnvelopeInfo.send_user_id: WebcastEnvelopeMessage.envelope_info: invalid wire type: Varint (expected LengthDelimited)"},
      {"envelope room id as varint", fault_text<WebcastEnvelopeMessage>(W().m(2, W().u(11, 1))),
       "EnvelopeInfo.room_id: WebcastEnvelopeMessage.envelope_info: invalid wire type: Varint (expected LengthDelimited)"},
      {"caption text not UTF-8", fault_text<WebcastCaptionMessage>(W().m(4, W().s(2, "\xc3"))),
       "CaptionContent.text: WebcastCaptionMessage.content: invalid string value: data is not UTF-8 encoded"},
  };
  for (const auto& f : faults) EXPECT_EQ(f.got, fault(f.expected)) << f.name;
}

// Co-host tables whose tags jump far apart, with strings placed on skipped tags in between.
TEST(CoHostMessages, TablesWithWideGaps) {
  auto battle = decoded<WebcastLinkMicBattle>(W().m(10, W().u(1, 1).m(2, W().m(1, W()
      .u(1, 42).s(2, "gap").u(4, 1).s(37, "gap").s(3, "nick").s(38, "display").s(46, "sec")))));
  // at(1) finds the entry whose field 1 is 1; its field-2 record holds the user under field 1.
  const LinkerListUser& user = *battle.anchor_info.at(1).user;
  EXPECT_EQ(user.user_id, 42);
  EXPECT_EQ(user.nickname, "nick");
  EXPECT_EQ(user.display_id, "display");
  EXPECT_EQ(user.sec_uid, "sec");

  // Tags 118 and 200 are bytes fields, so 0xff is kept; string tag 8 is skipped.
  auto layer = decoded<WebcastLinkLayerMessage>(W().s(118, "\x01\x02").s(200, "\xff").u(7, 5).s(8, "gap"));
  EXPECT_EQ(layer.group_change_blob, (Bytes{1, 2}));
  EXPECT_EQ(layer.business_blob, (Bytes{0xff}));
  EXPECT_EQ(layer.rtc_room_id, 5);
  // Tags 5, 26, 37 and 39 set none of the three checked fields, not even 39, sent last.
  auto method = decoded<WebcastLinkMicMethod>(W().u(5, 1).u(21, 2).u(26, 3).s(37, "a").u(38, 4).s(40, "b").u(39, 9));
  EXPECT_EQ(method.to_user_id, 2);
  EXPECT_EQ(method.rival_anchor_id, 4);
  EXPECT_EQ(method.rival_linkmic_id_str, "b");
  EXPECT_EQ(decoded<WebcastLinkMicBattlePunishFinish>(W().u(2, 77)).id1, 77);
  // Field 20 holds bytes, so a varint there is a wire-type fault.
  EXPECT_EQ(fault_text<WebcastLinkMessage>(W().u(20, 1)),
            fault("WebcastLinkMessage.list_change_content_blob: invalid wire type: Varint (expected LengthDelimited)"));
}

TEST(RankingAndNoticeMessages, FieldsMergesAndFaults) {
  // trigger_condition merges two records, each setting a different flag.
  auto detect = decoded<WebcastMsgDetectMessage>(W().m(3, W().u(1, 1)).m(3, W().u(2, 1)).m(4, W().u(3, 5)));
  EXPECT_TRUE(detect.trigger_condition->uplink_detect_http);
  EXPECT_TRUE(detect.trigger_condition->uplink_detect_web_socket);
  EXPECT_EQ(detect.time_info->api_send_to_goim_ms, 5);
  const WebcastMsgDetectMessage blank = decoded<WebcastMsgDetectMessage>(W());
  EXPECT_FALSE(blank.trigger_condition);
  EXPECT_FALSE(blank.time_info);

  // Inside an update, tags 3, 4 and 7 are skipped around rank_type 1 and supported_version 10;
  // top-level tag 4 is skipped too.
  auto rank = decoded<WebcastRankUpdateMessage>(W().m(2, W().u(1, 3).u(3, 1).s(4, "x").u(7, 9).u(10, 2)).u(4, 1).u(5, 6));
  EXPECT_EQ(rank.updates_list.at(0).rank_type, 3);
  EXPECT_EQ(rank.updates_list.at(0).supported_version, 2);
  EXPECT_EQ(rank.priority, 6);
  // The explicit length 7 keeps the leading zero byte, which a C-string constructor would stop at.
  const std::string captcha("\x00\xff\x0a\x03" "abc", 7);
  EXPECT_EQ(decoded<WebcastAccessControlMessage>(W().s(2, captcha)).captcha_blob, Bytes(captcha.begin(), captcha.end()));
  EXPECT_EQ(decoded<WebcastHourlyRankMessage>(W().u(3, 12)).data2, 12);
  EXPECT_EQ(decoded<WebcastNotifyMessage>(W().s(4, "text")).content_str, "text");
  EXPECT_EQ(decoded<WebcastPerceptionMessage>(W().u(3, 1).u(4, 8)).end_time, 8);
  // The invalid bytes follow valid text, so the check covers the whole value, not only its start.
  EXPECT_EQ(fault_text<WebcastSystemMessage>(W().s(2, "ok \xed\xa0\x80")),
            fault("WebcastSystemMessage.message: invalid string value: data is not UTF-8 encoded"));
  EXPECT_EQ(fault_text<WebcastRankUpdateMessage>(W().m(6, W().s(4, "1"))),
            fault("WebcastRankTabInfo.list_lynx_type: WebcastRankUpdateMessage.tabs_list: invalid wire type: "
                  "LengthDelimited (expected Varint)"));
}

// Placement of the binding-gift header and the sender and receiver user records.
TEST(CommerceMessages, HeaderPlacesAndUserRecords) {
  // The binding-gift header stands at field 2; whatever field 1 holds stays bytes.
  const W gift = W().u(2, 5655).m(1, W().u(2, 1));
  auto binding = decoded<WebcastBindingGiftMessage>(W().m(1, gift).m(2, W().u(3, 77)));
  EXPECT_EQ(binding.gift_message_blob, gift.b);
  EXPECT_EQ(binding.common->room_id, 77);
  // A header-shaped record on field 1 is kept as bytes and does not fill common.
  auto header_at_one = decoded<WebcastBindingGiftMessage>(W().m(1, W().u(3, 77)));
  EXPECT_FALSE(header_at_one.common);
  EXPECT_EQ(header_at_one.gift_message_blob, W().u(3, 77).b);

  // upgrade_count keeps 2^40, so it is a 64-bit field; only sender is set.
  auto sender_only = decoded<WebcastSubNotifyMessage>(W().m(2, W().s(38, "giver")).u(4, 3).u(10, 1ull << 40));
  EXPECT_EQ(sender_only.sender->unique_id, "giver");
  EXPECT_FALSE(sender_only.user);
  EXPECT_EQ(sender_only.sub_month, 3);
  EXPECT_EQ(sender_only.upgrade_count, 1ll << 40);
  auto user_only = decoded<WebcastSubNotifyMessage>(W().m(11, W().s(38, "receiver")));
  EXPECT_FALSE(user_only.sender);
  EXPECT_EQ(user_only.user->unique_id, "receiver");

  // String tag 3 is skipped between action_type and operator_user_id.
  auto pin = decoded<WebcastSubPinEventMessage>(W().u(2, 1).s(3, "gap").u(4, 99));
  EXPECT_EQ(pin.action_type, 1);
  EXPECT_EQ(pin.operator_user_id, 99);
  EXPECT_EQ(decoded<WebcastGiftPromptMessage>(W().s(2, "t").s(3, "b")).body, "b");
  EXPECT_EQ(fault_text<WebcastSubCapsuleMessage>(W().s(4, "\xff")),
            fault("WebcastSubCapsuleMessage.btn_url: invalid string value: data is not UTF-8 encoded"));
}
