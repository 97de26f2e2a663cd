// Decoding rules at byte level: varints, keys, wire types, unknown fields and groups, nesting budgets,
// UTF-8, underflow versus delimited-length faults, maps, records without fields, merges, packed and
// unpacked lists.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pb_writer.hpp"
#include "webcast/messages.hpp"

using namespace gantrove::webcast;
using pbw::W;

namespace {

// Every fault text produced by decode_message begins with this fixed text; outcome checks for it
// and strips it, so the tables list only the variable part.
constexpr std::string_view kPrefix = "failed to decode Protobuf message: ";

// "ok" for a payload that decodes as T, otherwise the fault text without its fixed prefix.
template <class T = WebcastChatMessage>
std::string outcome(const W& w) {
  // Decodes the whole payload as T. A success collapses to "ok", so a table row shows only whether
  // decoding succeeded, not which values were read.
  auto result = decode_message<T>(w.span());
  if (result) return "ok";
  std::string text = result.fault().text();
  // A wrong prefix is reported, but the suffix is still returned, so the row's own comparison also
  // runs.
  EXPECT_EQ(text.substr(0, kPrefix.size()), kPrefix);
  return text.substr(kPrefix.size());
}

// Used where decoded values matter. A failure is reported with its full fault text, and a default
// T is returned so later expectations run on a real object.
template <class T = WebcastChatMessage>
T decoded(const W& w) {
  auto result = decode_message<T>(w.span());
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.fault().text());
  return result.ok() ? std::move(result).value() : T{};
}

// Builds a ten-byte varint. Each 0xff byte carries seven set bits plus a continuation bit, 63 bits
// in all, so only the lowest bit of the last byte still fits in 64. A last byte of 0x01 sets all
// 64 bits, which reads as -1 in a signed field. 0x02 would need bit 64 and must be rejected. 0xff
// keeps the continuation bit, so an eleventh byte follows.
W ten_ff_then(int last) {
  W w;
  for (int i = 0; i < 9; ++i) w.bytes({0xff});
  return w.bytes({last});
}

// One table row: a label printed on failure, the payload bytes and the expected outcome string.
struct Case {
  const char* name;
  W payload;
  std::string expected;
};

}  // namespace

TEST(WireRules, FaultsAndAcceptedForms) {
  // Builds two group towers on unknown field 50: N start-group keys, one varint field 51 at the
  // centre, then N end-group keys. At the top level, 99 levels fit the nesting budget and 100
  // exceed it.
  W nested_groups_99, nested_groups_100;
  for (int i = 0; i < 99; ++i) nested_groups_99.key(50, 3);
  nested_groups_99.u(51, 1);
  for (int i = 0; i < 99; ++i) nested_groups_99.key(50, 4);
  for (int i = 0; i < 100; ++i) nested_groups_100.key(50, 3);
  nested_groups_100.u(51, 1);
  for (int i = 0; i < 100; ++i) nested_groups_100.key(50, 4);

  // Every row is decoded as WebcastChatMessage. A fault met inside a known field carries
  // "Type.field: " for each enclosing field, innermost first. A fault met at the top level outside
  // any known field carries no context. For keys, 0xfffffff8 is the largest field number a 32-bit
  // key can hold, with wire type 0, and 1<<32 is one past 32 bits.
  const Case cases[] = {
      // varints
      {"empty key varint", W().bytes({0x80}), "invalid varint"},
      {"value cut by the end", W().key(11, 0).bytes({0x80, 0x80}), "WebcastChatMessage.input_type: invalid varint"},
      {"value missing", W().key(11, 0), "WebcastChatMessage.input_type: invalid varint"},
      {"ten bytes ending in 0x01", W().key(22, 0).append(ten_ff_then(0x01)), "ok"},
      {"ten bytes ending in 0x02", W().key(22, 0).append(ten_ff_then(0x02)), "WebcastChatMessage.screen_time: invalid varint"},
      {"eleven bytes", W().key(22, 0).append(ten_ff_then(0xff)).bytes({0x01}), "WebcastChatMessage.screen_time: invalid varint"},
      {"eleven-byte key", ten_ff_then(0xff).bytes({0x01}), "invalid varint"},
      // keys
      {"key of 2^32", W().varint(1ull << 32).u(1, 1), "invalid key value: 4294967296"},
      {"largest key", W().varint(0xfffffff8ull).varint(7), "ok"},
      {"wire type 6", W().key(11, 6), "invalid wire type value: 6"},
      {"wire type 7", W().key(99, 7), "invalid wire type value: 7"},
      {"field 0 wire type 6", W().bytes({0x06}), "invalid wire type value: 6"},
      {"key of 0", W().bytes({0x00}), "invalid tag value: 0"},
      {"field 0 wire type 2", W().bytes({0x02, 0x00}), "invalid tag value: 0"},
      // wrong wire types on known fields, checked before anything is read
      {"int32 as length-delimited", W().s(11, "x"), "WebcastChatMessage.input_type: invalid wire type: LengthDelimited (expected Varint)"},
      {"bool as 64-bit", W().fixed64(4), "WebcastChatMessage.visible_to_sender: invalid wire type: SixtyFourBit (expected Varint)"},
      {"int64 as start group", W().key(22, 3), "WebcastChatMessage.screen_time: invalid wire type: StartGroup (expected Varint)"},
      {"int32 as end group", W().key(11, 4), "WebcastChatMessage.input_type: invalid wire type: EndGroup (expected Varint)"},
      {"string as varint", W().u(3, 1), "WebcastChatMessage.comment: invalid wire type: Varint (expected LengthDelimited)"},
      {"record as 32-bit", W().fixed32(5), "WebcastChatMessage.background: invalid wire type: ThirtyTwoBit (expected LengthDelimited)"},
      {"record list as varint", W().u(13, 0), "WebcastChatMessage.emotes: invalid wire type: Varint (expected LengthDelimited)"},
      {"repeated int32 as 32-bit", W().fixed32(20), "WebcastChatMessage.comment_tag: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"inner field", W().m(5, W().s(3, "x")), "Image.height: WebcastChatMessage.background: invalid wire type: LengthDelimited (expected Varint)"},
      // lengths: underflow against the payload, exceeded against the enclosing record
      {"string past the payload", W().key(3, 2).varint(5).bytes({'a', 'b'}), "WebcastChatMessage.comment: buffer underflow"},
      {"record past the payload", W().key(5, 2).varint(3).bytes({0x18}), "WebcastChatMessage.background: buffer underflow"},
      {"record length cut", W().key(5, 2).bytes({0x80}), "WebcastChatMessage.background: invalid varint"},
      {"inner record one byte short",
       W().m(5, W().m_len(8, 3, W().s(1, "ab"))),
       "Image.content: WebcastChatMessage.background: delimited length exceeded"},
      {"inner field running past its record",
       W().m_len(5, 2, W().u(3, 300)),
       "WebcastChatMessage.background: delimited length exceeded"},
      {"unknown field running past its record",
       W().m_len(5, 1, W().u(10, 300)),
       "WebcastChatMessage.background: delimited length exceeded"},
      // unknown fields and groups
      {"unknown varint, 64-bit, length, 32-bit and group",
       W().u(99, 1).fixed64(98).s(97, "\xff").fixed32(96).key(95, 3).u(1, 7).s(2, "x").key(95, 4), "ok"},
      {"unknown 64-bit cut", W().key(99, 1).bytes({1, 2, 3, 4, 5, 6, 7}), "buffer underflow"},
      {"unknown 32-bit cut", W().key(99, 5).bytes({1, 2, 3}), "buffer underflow"},
      {"unknown length past the payload", W().key(99, 2).varint(4).bytes({1}), "buffer underflow"},
      {"unknown varint bad", W().key(99, 0).append(ten_ff_then(0x02)), "invalid varint"},
      {"group closed by another field", W().key(99, 3).u(1, 1).key(98, 4), "unexpected end group tag"},
      {"lone end group", W().key(99, 4), "unexpected end group tag"},
      {"group never closed", W().key(99, 3).u(1, 1), "invalid varint"},
      {"group holding a bad key", W().key(99, 3).bytes({0x00}), "invalid tag value: 0"},
      {"known field number inside an unknown group is skipped", W().key(99, 3).s(11, "x").key(99, 4), "ok"},
      {"groups nested 99 deep", nested_groups_99, "ok"},
      {"groups nested 100 deep", nested_groups_100, "recursion limit reached"},
      // packed runs
      {"packed run past the payload", W().key(20, 2).varint(3).bytes({1}), "WebcastChatMessage.comment_tag: buffer underflow"},
      {"packed run whose last varint overshoots", W().m_len(20, 2, W().bytes({1, 0x96, 0x01})), "WebcastChatMessage.comment_tag: delimited length exceeded"},
      {"packed run cut by the end", W().m_len(20, 2, W().bytes({1, 0x96})), "WebcastChatMessage.comment_tag: invalid varint"},
      // UTF-8
      {"0xFF", W().s(3, "\xff"), "WebcastChatMessage.comment: invalid string value: data is not UTF-8 encoded"},
      {"lone continuation byte", W().s(3, "a\x80"), "WebcastChatMessage.comment: invalid string value: data is not UTF-8 encoded"},
      {"overlong slash", W().s(3, "\xc0\xaf"), "WebcastChatMessage.comment: invalid string value: data is not UTF-8 encoded"},
      {"overlong three bytes", W().s(3, "\xe0\x80\xaf"), "WebcastChatMessage.comment: invalid string value: data is not UTF-8 encoded"},
      {"surrogate", W().s(3, "\xed\xa0\x80"), "WebcastChatMessage.comment: invalid string value: data is not UTF-8 encoded"},
      {"above U+10FFFF", W().s(3, "\xf4\x90\x80\x80"), "WebcastChatMessage.comment: invalid string value: data is not UTF-8 encoded"},
      {"truncated sequence at the end", W().s(3, "abcdefgh\xe2\x82"), "WebcastChatMessage.comment: invalid string value: data is not UTF-8 encoded"},
      {"bad byte after eight ASCII", W().s(3, "abcdefgh\xff"), "WebcastChatMessage.comment: invalid string value: data is not UTF-8 encoded"},
      {"bad text in a list", W().m(5, W().s(1, "ok").s(1, "\xfe")), "Image.url_list: WebcastChatMessage.background: invalid string value: data is not UTF-8 encoded"},
      {"valid multi-byte text, NUL included", W().s(3, std::string("\xe2\x82\xac \xf0\x9d\x84\x9e \xed\x9f\xbf \xf4\x8f\xbf\xbf a\0b", 20)), "ok"},
  };
  // The row name is attached to a failed expectation, so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.payload), c.expected) << c.name;
}

TEST(WireRules, FullFaultTextNamesContextsInnermostFirst) {
  // A bad url_list inside the icon of a gift's details.
  W payload = W().m(15, W().m(21, W().s(1, "\xff")));
  // Field 15 holds the gift details, whose field 21 holds an icon Image, whose field 1 is a string
  // list. The invalid byte fails at that innermost level.
  auto result = decode_message<WebcastGiftMessage>(payload.span());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.fault().text(),
            "failed to decode Protobuf message: Image.url_list: GiftDetails.icon: "
            "WebcastGiftMessage.gift_details: invalid string value: data is not UTF-8 encoded");
  // contexts holds one entry per enclosing field, in the same innermost-first order as the text.
  // Index 0 is the deepest record, and the last entry is the top-level field.
  ASSERT_EQ(result.fault().contexts.size(), 3u);
  EXPECT_EQ(result.fault().contexts[0], (FaultContext{"Image", "url_list"}));
}

TEST(WireRules, ScalarWidths) {
  // input_type is narrowed to 32 bits, so 2^32 + 5 keeps only its low part and gives 5. The
  // ten-byte all-ones varint reads as -1 in both quick_chat_scene and screen_time. The bool takes
  // the nonzero value 2 as true.
  auto chat = decoded(W().u(11, (1ull << 32) + 5).key(16, 0).append(ten_ff_then(0x01)).u(4, 2)
                          .key(22, 0).append(ten_ff_then(0x01)));
  EXPECT_EQ(chat.input_type, 5);
  EXPECT_EQ(chat.quick_chat_scene, -1);
  EXPECT_TRUE(chat.visible_to_sender);
  EXPECT_EQ(chat.screen_time, -1);

  // Bit 63 alone is INT64_MIN as a signed 64-bit value. 0xffffffff narrowed into monitor gives -1.
  auto common = decoded<CommonMessageData>(W().u(2, 1ull << 63).u(5, 0xffffffffull).u(6, 2));
  EXPECT_EQ(common.msg_id, INT64_MIN);
  EXPECT_EQ(common.monitor, -1);
  EXPECT_TRUE(common.is_show_msg);
}

TEST(WireRules, LaterOccurrencesReplaceScalarsMergeRecordsAndExtendLists) {
  // Each field occurs twice or more: comment is a scalar string, background is a record, and
  // comment_tag is a repeated int32 sent packed, then single, then packed again.
  auto chat = decoded(W()
                          .s(3, "first").s(3, "second")
                          .m(5, W().s(1, "a").m(8, W().s(1, "n1").u(3, 9)).u(3, 10))
                          .m(5, W().s(1, "b").m(8, W().s(1, "n2")).u(4, 20))
                          .packed(20, {1, 2}).u(20, 3).packed(20, {0xffffffffull}));
  EXPECT_EQ(chat.comment, "second");
  ASSERT_TRUE(chat.background);
  // The second background merges into the first. url_list appends "b" after "a", and height 10
  // survives because the second carries no height. Width 20 is added. In the nested content
  // record, name becomes "n2" while level 9 from the first occurrence stays.
  EXPECT_EQ(chat.background->url_list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(chat.background->height, 10);
  EXPECT_EQ(chat.background->width, 20);
  ASSERT_TRUE(chat.background->content);
  EXPECT_EQ(chat.background->content->name, "n2");
  EXPECT_EQ(chat.background->content->level, 9);
  // The list extends in arrival order whatever the packing. The last value, 0xffffffff, narrows to
  // int32 -1.
  EXPECT_EQ(chat.comment_tag, (std::vector<std::int32_t>{1, 2, 3, -1}));

  // Absent until it occurs; an empty body still makes it present.
  EXPECT_FALSE(decoded(W()).background);
  // A zero-length body still creates the optional record, which equals a default Image.
  auto empty_image = decoded(W().m(5, W()));
  ASSERT_TRUE(empty_image.background);
  EXPECT_EQ(*empty_image.background, Image{});

  // Each record-list occurrence is a fresh element.
  auto emotes = decoded(W().m(13, W().u(1, 4)).m(13, W()).m(13, W().m(2, W().s(1, "e"))));
  ASSERT_EQ(emotes.emotes.size(), 3u);
  EXPECT_EQ(emotes.emotes[0].place_in_comment, 4);
  EXPECT_EQ(emotes.emotes[1], EmoteData{});
  EXPECT_EQ(emotes.emotes[2].emote->emote_id, "e");
}

TEST(WireRules, PackedAndSingleRepeatedIntegersGiveTheSameList) {
  // The same three values arrive as one packed run and as three separate varints. 1<<63 lands as
  // INT64_MIN in the int64 list.
  auto packed = decoded<UserIdentity>(W().packed(60, {1, 300, 1ull << 63}));
  auto single = decoded<UserIdentity>(W().u(60, 1).u(60, 300).u(60, 1ull << 63));
  EXPECT_EQ(packed.commerce_webcast_config_ids, (std::vector<std::int64_t>{1, 300, INT64_MIN}));
  EXPECT_EQ(single.commerce_webcast_config_ids, packed.commerce_webcast_config_ids);
  // A zero-length packed run is well formed and adds nothing.
  EXPECT_TRUE(decoded<UserIdentity>(W().m(60, W())).commerce_webcast_config_ids.empty());
}

TEST(WireRules, NestingBudgetBoundsRecordsAndGroups) {
  // Users nested through top_fans: the 100th user record is read with budget 1, the 101st fails.
  auto nest = [](int users, bool group_in_innermost) {
    W inner = group_in_innermost ? W().key(99, 3).key(99, 4) : W().s(38, "deep");
    // Each pass wraps the current bytes as field 45 of another UserIdentity. After the loop the
    // chain holds `users` records, counting the innermost.
    for (int i = 1; i < users; ++i) inner = W().m(45, inner);
    return W().m(2, inner);
  };
  // 100 user records fit. With a group in the innermost record, 99 still fit and 100 do not. That
  // fault names 99 top_fans contexts, then the chat's user field.
  EXPECT_EQ(outcome(nest(100, false)), "ok");
  EXPECT_EQ(outcome(nest(99, true)), "ok");
  EXPECT_EQ(outcome(nest(100, true)), "UserIdentity.top_fans: " + [] {
    std::string s;
    for (int i = 0; i < 98; ++i) s += "UserIdentity.top_fans: ";
    return s;
  }() + "WebcastChatMessage.user: recursion limit reached");
  // With 101 users the decoder refuses the 101st record. The fault then lists 100 top_fans
  // contexts plus the chat's user field, and its kind is Nesting.
  auto deep = decode_message<WebcastChatMessage>(nest(101, false).span());
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.fault().kind, FaultKind::Nesting);
  EXPECT_EQ(deep.fault().contexts.size(), 101u);  // 100 x (UserIdentity, top_fans), then the chat
  EXPECT_EQ(deep.fault().contexts.back(), (FaultContext{"WebcastChatMessage", "user"}));

  // A very deep payload fails cleanly instead of exhausting the stack.
  W bomb;
  // 200000 unclosed start-group keys on an unknown field. Decoding stops with the same nesting
  // fault met at 100 levels instead of descending once per key.
  for (int i = 0; i < 200000; ++i) bomb.key(99, 3);
  EXPECT_EQ(outcome(bomb), "recursion limit reached");
}

TEST(WireRules, StringKeyedMapsAreOrderedByKeyBytesAndReplaceEqualKeys) {
  // A map entry is a record with the key in field 1 and the value record in field 2.
  auto entry = [](std::string_view key, const W& value) { return W().s(1, key).m(2, value); };
  // prefer_data maps string keys to FansClubData. The entries arrive out of order, one has no key,
  // "b" occurs twice, and the last entry repeats both its key and its value field.
  auto member = decoded<FansClubMember>(W()
      .m(2, entry("b", W().u(2, 2)))
      .m(2, entry("\xc3\xa9", W().u(2, 5)))
      .m(2, entry("z", W().u(2, 4)))
      .m(2, W().m(2, W().u(2, 3)))                       // no key: the empty key
      .m(2, entry("a", W().u(2, 1)))
      .m(2, entry("b", W().s(1, "club")))                // replaces, does not merge
      .m(2, W().s(1, "k1").s(1, "k2").m(2, W().u(2, 6)).m(2, W().u(3, 7)).u(9, 1)));  // repeated key and value
  std::vector<std::string> keys;
  for (const auto& [k, v] : member.prefer_data) keys.push_back(k);
  // Keys sort by their bytes. The empty key comes first, and the two-byte key comes last because
  // its first byte, 0xc3, is above every ASCII letter. Of "k1" and "k2" in one entry, only the
  // later key is kept.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "b", "k2", "z", "\xc3\xa9"}));
  EXPECT_EQ(member.prefer_data[""].level, 3);
  // The later "b" entry replaced the value whole: level is back to 0 and only club_name is set.
  EXPECT_EQ(member.prefer_data["b"].level, 0);
  EXPECT_EQ(member.prefer_data["b"].club_name, "club");
  // Within one entry, the two value occurrences merge: level 6 from the first and status 7 from
  // the second. The unknown field 9 is skipped.
  EXPECT_EQ(member.prefer_data["k2"].level, 6);
  EXPECT_EQ(member.prefer_data["k2"].user_fans_club_status, 7);

  // An entry holding only unknown fields still inserts an element, under the empty key with a
  // default Image value.
  auto only_unknown = decoded<UserBadge>(W().m(1, W().u(3, 1).s(4, "x")));
  ASSERT_EQ(only_unknown.icons.size(), 1u);
  EXPECT_EQ(only_unknown.icons.begin()->first, "");
  EXPECT_EQ(only_unknown.icons.begin()->second, Image{});

  // Faults in the entry framing or in the key are reported against the map field itself. A fault
  // inside the value record adds the value type's field in front.
  const Case faults[] = {
      {"entry as varint", W().u(2, 1), "FansClubMember.prefer_data: invalid wire type: Varint (expected LengthDelimited)"},
      {"key not UTF-8", W().m(2, W().s(1, "\xff")), "FansClubMember.prefer_data: invalid string value: data is not UTF-8 encoded"},
      {"key as varint", W().m(2, W().u(1, 1)), "FansClubMember.prefer_data: invalid wire type: Varint (expected LengthDelimited)"},
      {"value field fault", W().m(2, W().m(2, W().s(2, "x"))), "FansClubData.level: FansClubMember.prefer_data: invalid wire type: LengthDelimited (expected Varint)"},
      {"entry past the payload", W().key(2, 2).varint(9), "FansClubMember.prefer_data: buffer underflow"},
      {"entry one byte short", W().m_len(2, 2, W().s(1, "ab")), "FansClubMember.prefer_data: delimited length exceeded"},
  };
  for (const auto& c : faults) EXPECT_EQ(outcome<FansClubMember>(c.payload), c.expected) << c.name;
}

TEST(WireRules, Int64KeyedMapsAreOrderedBySignedKeyAndReplaceEqualKeys) {
  // An entry body holding only key field 1, set to the ten-byte varint -1.
  const W minus_one_key = W().key(1, 0).append(ten_ff_then(0x01));
  // Keys-only maps: one key per entry, ordered as signed integers, an equal key kept once.
  auto battle = decoded<WebcastLinkMicBattle>(W()
      .m(5, W().u(1, 5).m(2, W()))
      .m(5, minus_one_key)                              // ten-byte -1, no value
      .m(5, W().m(2, W().u(7, 1)))                      // no key: key 0
      .m(5, W().u(1, 5).m(2, W().s(3, "again")))        // 5 again
      .m(5, W().u(1, 9).u(1, 1ull << 63).s(3, "x"))     // the last key wins; unknown fields skipped
      .m(9, W().u(1, 2)).m(9, W().u(1, 2)));
  EXPECT_EQ(battle.battle_result, (std::set<std::int64_t>{INT64_MIN, -1, 0, 5}));
  // Iteration follows signed order, so INT64_MIN and -1 come before 0 even though their unsigned
  // wire values are larger.
  EXPECT_EQ(std::vector<std::int64_t>(battle.battle_result.begin(), battle.battle_result.end()),
            (std::vector<std::int64_t>{INT64_MIN, -1, 0, 5}));
  // Two identical entries for armies leave a single key.
  EXPECT_EQ(battle.armies, (std::set<std::int64_t>{2}));

  // Record values: an equal key takes the later value whole, nothing of the earlier one is merged in.
  auto anchors = decoded<WebcastLinkMicBattle>(W()
      .m(10, W().u(1, 3).m(2, W().m(1, W().u(1, 30).s(3, "first").s(46, "sec"))))
      .m(10, W().m(2, W().m(1, W().s(38, "zero"))))
      .m(10, W().u(1, 3).m(2, W().m(1, W().s(3, "second")).m(1, W().s(38, "id"))))
      .m(10, W().append(minus_one_key)));
  ASSERT_EQ(anchors.anchor_info.size(), 3u);
  EXPECT_EQ(anchors.anchor_info.begin()->first, -1);
  // An entry without a value field stores a default record whose user is absent.
  EXPECT_FALSE(anchors.anchor_info.at(-1).user);                  // a key without a value
  EXPECT_EQ(anchors.anchor_info.at(0).user->display_id, "zero");  // a value without a key
  const LinkerListUser& replaced = *anchors.anchor_info.at(3).user;
  EXPECT_EQ(replaced.nickname, "second");
  // Inside the second key-3 entry, the two user occurrences merge. Nothing survives from the first
  // key-3 entry, so user_id and sec_uid are back at their defaults.
  EXPECT_EQ(replaced.display_id, "id");  // the two occurrences inside one entry do merge
  EXPECT_EQ(replaced.user_id, 0);
  EXPECT_EQ(replaced.sec_uid, "");

  // An int64 key must arrive as a varint, and a value field must be length-delimited even for a
  // keys-only map. All framing faults are reported against the map field.
  const Case faults[] = {
      {"entry as varint", W().u(5, 1), "WebcastLinkMicBattle.battle_result: invalid wire type: Varint (expected LengthDelimited)"},
      {"key as length-delimited", W().m(5, W().s(1, "5")), "WebcastLinkMicBattle.battle_result: invalid wire type: LengthDelimited (expected Varint)"},
      {"value as varint", W().m(5, W().u(1, 1).u(2, 0)), "WebcastLinkMicBattle.battle_result: invalid wire type: Varint (expected LengthDelimited)"},
      {"value holding field 0", W().m(9, W().m(2, W().bytes({0x00}))), "WebcastLinkMicBattle.armies: invalid tag value: 0"},
      {"entry past the payload", W().key(5, 2).varint(4).u(1, 1), "WebcastLinkMicBattle.battle_result: buffer underflow"},
      {"entry one byte short", W().m_len(5, 2, W().u(1, 300)), "WebcastLinkMicBattle.battle_result: delimited length exceeded"},
      {"value one byte short", W().m(5, W().m_len(2, 1, W().u(1, 300))), "WebcastLinkMicBattle.battle_result: delimited length exceeded"},
      {"record value field", W().m(10, W().u(1, 1).m(2, W().m(1, W().s(3, "\xff")))),
       "LinkerListUser.nickname: BattleUserInfo.user: WebcastLinkMicBattle.anchor_info: invalid string value: data is not UTF-8 encoded"},
      {"record value key as text", W().m(10, W().s(1, "1")), "WebcastLinkMicBattle.anchor_info: invalid wire type: LengthDelimited (expected Varint)"},
      {"key cut by the end", W().m(9, W().key(1, 0).bytes({0x80})), "WebcastLinkMicBattle.armies: invalid varint"},
  };
  for (const auto& c : faults) EXPECT_EQ(outcome<WebcastLinkMicBattle>(c.payload), c.expected) << c.name;
}

// team_users stores only a count. Each field-14 occurrence is still parsed for well-formedness and
// then discarded, including unknown fields of every wire type and a group. The bytes of field 3
// are not checked as text.
TEST(WireRules, RecordsWithoutFieldsAreCountedAfterTheirContentIsChecked) {
  // Any well-formed content counts once and leaves nothing behind; a zero-length one counts too.
  auto battle = decoded<WebcastLinkMicBattle>(W()
      .m(14, W().u(1, 1).fixed64(2).s(3, "\xff\xfe").fixed32(4).key(5, 3).u(1, 1).key(5, 4))
      .m(14, W())
      .m(14, W().m(1, W().m(1, W().u(1, 1))))
      .u(4, 7));
  // Three occurrences, one of them empty, give 3. The field 4 that follows is still read normally.
  EXPECT_EQ(battle.team_users, 3u);
  EXPECT_EQ(battle.action, 7);
  // The armies message counts its field-14 occurrences the same way: one empty and one holding an
  // unknown field give 2.
  EXPECT_EQ(decoded<WebcastLinkMicArmies>(W().m(14, W()).m(14, W().u(9, 9))).team_armies, 2u);

  // The content is read with the holder's budget lowered by one: at the top level (100) a group
  // holding a field may nest 98 deep inside the record, and one level less inside a map value.
  auto groups = [](int depth) {
    W w;
    for (int i = 0; i < depth; ++i) w.key(50, 3);
    w.u(51, 1);
    for (int i = 0; i < depth; ++i) w.key(50, 4);
    return w;
  };
  // A counted record at the top level accepts groups 98 deep and rejects 99. Inside the value of a
  // field-3 map entry the limit is one lower: 97 is accepted and 98 rejected. Every fault is
  // attributed to the enclosing counted or map field.
  const Case cases[] = {
      {"sent as varint", W().u(14, 3), "WebcastLinkMicArmies.team_armies: invalid wire type: Varint (expected LengthDelimited)"},
      {"holding field 0", W().m(14, W().bytes({0x00})), "WebcastLinkMicArmies.team_armies: invalid tag value: 0"},
      {"holding wire type 7", W().m(14, W().key(3, 7)), "WebcastLinkMicArmies.team_armies: invalid wire type value: 7"},
      {"holding a key above 32 bits", W().m(14, W().varint(1ull << 35)), "WebcastLinkMicArmies.team_armies: invalid key value: 34359738368"},
      {"truncated varint", W().m(14, W().key(2, 0).bytes({0x80})), "WebcastLinkMicArmies.team_armies: invalid varint"},
      {"truncated 64-bit field", W().m(14, W().key(2, 1).bytes({1, 2, 3})), "WebcastLinkMicArmies.team_armies: buffer underflow"},
      {"field running past the record", W().m_len(14, 2, W().u(2, 300)), "WebcastLinkMicArmies.team_armies: delimited length exceeded"},
      {"length past the payload", W().key(14, 2).varint(5).u(1, 1), "WebcastLinkMicArmies.team_armies: buffer underflow"},
      {"lone end group", W().m(14, W().key(3, 4)), "WebcastLinkMicArmies.team_armies: unexpected end group tag"},
      {"group closed by another field", W().m(14, W().key(3, 3).key(4, 4)), "WebcastLinkMicArmies.team_armies: unexpected end group tag"},
      {"groups 98 deep", W().m(14, groups(98)), "ok"},
      {"groups 99 deep", W().m(14, groups(99)), "WebcastLinkMicArmies.team_armies: recursion limit reached"},
      {"map value groups 97 deep", W().m(3, W().u(1, 1).m(2, groups(97))), "ok"},
      {"map value groups 98 deep", W().m(3, W().u(1, 1).m(2, groups(98))), "WebcastLinkMicArmies.battle_items: recursion limit reached"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<WebcastLinkMicArmies>(c.payload), c.expected) << c.name;
}

TEST(WireRules, ZeroLengthListElementsAreDefaultElements) {
  // Zero-length elements in record lists become default elements and keep their positions among
  // the others.
  auto rank = decoded<WebcastRankUpdateMessage>(W()
      .m(2, W().u(1, 4).u(2, 1)).m(2, W()).m(2, W().u(11, 1).u(7, 9))
      .m(6, W()).m(6, W().s(2, "tab")));
  ASSERT_EQ(rank.updates_list.size(), 3u);
  EXPECT_EQ(rank.updates_list[0].rank_type, 4);
  EXPECT_EQ(rank.updates_list[1], WebcastRankUpdate{});
  EXPECT_TRUE(rank.updates_list[2].owner_on_rank);
  ASSERT_EQ(rank.tabs_list.size(), 2u);
  EXPECT_EQ(rank.tabs_list[0], WebcastRankTabInfo{});
  EXPECT_EQ(rank.tabs_list[1].title, "tab");

  auto caption = decoded<WebcastCaptionMessage>(W().m(4, W()).m(4, W().s(1, "en").s(2, "hi")));
  ASSERT_EQ(caption.content.size(), 2u);
  EXPECT_EQ(caption.content[0], CaptionContent{});
  EXPECT_EQ(caption.content[1].text, "hi");

  // raw_data_entries keeps bytes as given. Empty occurrences become empty elements, and 0xff is
  // accepted, so no UTF-8 check applies to these Bytes.
  auto banner = decoded<WebcastInRoomBannerMessage>(W().s(2, "").s(2, "\xff").s(2, ""));
  EXPECT_EQ(banner.raw_data_entries, (std::vector<Bytes>{{}, {0xff}, {}}));
  // A zero-length body on fields 2 and 3 adds no element to either list.
  auto deleted = decoded<WebcastImDeleteMessage>(W().m(2, W()).m(3, W()));
  EXPECT_TRUE(deleted.delete_msg_ids_list.empty());
  EXPECT_TRUE(deleted.delete_user_ids_list.empty());
}

TEST(WireRules, BlobFieldsKeepTheirBytesUndecoded) {
  // Blob fields store the raw bytes of a length-delimited field without decoding them. Here that
  // includes a zero byte and bytes that look like a nested key and length.
  auto gift = decoded<WebcastGiftMessage>(W().s(29, std::string("\xff\x00\x08", 3)).s(37, "").s(40, "\x0a\x05"));
  EXPECT_EQ(gift.gifts_in_box_blob, (Bytes{0xff, 0x00, 0x08}));
  EXPECT_TRUE(gift.asset_blob.empty());
  EXPECT_EQ(gift.flying_mic_resources_v2_blob, (Bytes{0x0a, 0x05}));
  // A blob field still requires the length-delimited wire type.
  EXPECT_EQ(outcome<WebcastGiftMessage>(W().u(35, 1)),
            "WebcastGiftMessage.flying_mic_resources_blob: invalid wire type: Varint (expected LengthDelimited)");
}

TEST(WireRules, RecordOperationsFrameOneOccurrence) {
  // good is one occurrence framed as the reader sees it after the key: the varint length of the
  // body, then the body with field 1 set to 7.
  const W body = W().u(1, 7);
  const W good = W().varint(body.b.size()).append(body);
  std::vector<BadgeStruct> list;
  wire::Reader r(good.b.data(), good.b.size());
  // The record decode takes the wire type of the key already read (2), the target, the reader and
  // a nesting budget. For a list target it appends one element, and the reader ends just past the
  // occurrence.
  ASSERT_TRUE(BadgeStruct::decode(2, list, r, 5));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].display_type, 7);
  EXPECT_EQ(r.p, r.end);

  // A failing element appends nothing.
  const W bad = W().varint(3).s(1, "x");
  wire::Reader r2(bad.b.data(), bad.b.size());
  // The failed element leaves the list with only its earlier element.
  EXPECT_FALSE(BadgeStruct::decode(2, list, r2, 5));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(r2.fault.text(), "failed to decode Protobuf message: BadgeStruct.display_type: invalid wire type: "
                             "LengthDelimited (expected Varint)");

  // The wire type is checked before anything is read, then the budget.
  Image image;
  wire::Reader r3(good.b.data(), good.b.size());
  // Wire type 0 is refused before the length is read, so the reader stays at the start of the
  // buffer.
  EXPECT_FALSE(Image::decode(0, image, r3, 5));
  EXPECT_EQ(r3.fault.description(), "invalid wire type: Varint (expected LengthDelimited)");
  EXPECT_EQ(r3.p, good.b.data());
  wire::Reader r4(good.b.data(), good.b.size());
  // A budget of 0 is refused the same way, before the length is read, with the position unchanged.
  EXPECT_FALSE(Image::decode(2, image, r4, 0));
  EXPECT_EQ(r4.fault.description(), "recursion limit reached");
  EXPECT_EQ(r4.p, good.b.data());
}

namespace {

// Reference rule, written from the definition: decode one code point and reject overlong forms,
// surrogates, values above U+10FFFF and bad continuation bytes.
bool reference_utf8(const std::uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = s[i];
    // The lead byte fixes the length. Below 0x80 is one byte, 110xxxxx two, 1110xxxx three and
    // 11110xxx four. A continuation byte 10xxxxxx, or 0xf8 and above, gives 0 and fails.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // Also rejects a sequence cut short by the end of the input.
    if (len == 0 || i + len > n) return false;
    // Keeps the payload bits of the lead byte: the mask is 0x1f for two bytes, 0x0f for three and
    // 0x07 for four.
    std::uint32_t cp = len == 1 ? b : b & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
      // Every following byte must have the form 10xxxxxx, and each adds six bits.
      if ((s[i + k] & 0xc0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3f);
    }
    // The smallest code point that needs each length; anything smaller is overlong. For example,
    // 0xc0 0xaf gives 0x2f, below 0x80, so it fails. The check also excludes values above 0x10ffff
    // and the range 0xd800 to 0xdfff.
    static const std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

}  // namespace

TEST(WireRules, Utf8CheckMatchesTheDefinitionOnEveryShortSequence) {
  // The first eight bytes stay ASCII, and the last four are refilled on each pass.
  std::uint8_t buf[12] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};  // also behind an ASCII run
  // Walks all 2^24 three-byte patterns and compares the decoder's valid_utf8 with the reference
  // each time.
  for (std::uint32_t v = 0; v < (1u << 24); ++v) {
    const std::uint8_t seq[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v)};
    for (std::size_t len = 1; len <= 3; ++len) {
      // Shorter sequences are tested only when the trailing bytes they leave out are zero, so each
      // one- or two-byte prefix is checked once. The mask is 0xffff for length 1 and 0xff for
      // length 2.
      if (len < 3 && (v & ((1u << (8 * (3 - len))) - 1)) != 0) continue;  // shorter ones once each
      ASSERT_EQ(valid_utf8(seq, len), reference_utf8(seq, len)) << std::hex << v << " len " << len;
    }
    // Runs for the values whose third byte is 0x80. buf[8..11] then holds the first two bytes of
    // the pattern followed by 0x80 0x80, which covers every four-byte form ending in those two
    // continuation bytes, placed right after the eight ASCII bytes.
    if ((v & 0xff) == 0x80) {
      std::memcpy(buf + 8, seq, 3);
      buf[11] = 0x80;  // four-byte forms with a fixed last byte
      ASSERT_EQ(valid_utf8(buf, 12), reference_utf8(buf, 12)) << std::hex << v;
    }
  }
}
