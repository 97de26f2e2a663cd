/*
 * Table tests for the event-to-JSON mapping: each case builds a client event with the message
 * helpers, runs live_event_fields and compares only the keys it cares about. Fallbacks, count
 * clamping, streak filtering, comment cutting and the dropped kinds are each pinned down
 * separately. The last test runs live_event_json to fix the full text, key order included.
 */
#include "live_session/event.hpp"

#include "messages.hpp"

#include <gtest/gtest.h>

using namespace gantrove;
using namespace gantrove::live_session;
using namespace gantrove::live_session::testing;
using Json = nlohmann::json;

namespace {

// The fields of one event that a case looks at.
Json pick(const Json& fields, std::initializer_list<const char*> keys) {
  Json out = Json::object();
  // A missing key reads as the marker string "<absent>", so a key that was left out is told apart
  // from a key that holds null.
  for (const char* key : keys) out[key] = fields.value(key, Json("<absent>"));
  return out;
}

// Starts from a plain commenter and lets a captureless lambda set one field, so each comment case
// differs from the baseline in one flag.
Box<UserIdentity> commenter(void (*shape)(UserIdentity&)) {
  Box<UserIdentity> u = user("ann");
  shape(*u);
  return u;
}

}  // namespace

// Quantities go through count_of, so zero and negative counts come out as 1 while 7 and 15 pass
// through; totalLikes is null unless it is at least 1.
TEST(LiveEventFields, CountsAndNames) {
  struct Case {
    webcast::LiveClientEvent event;
    Json expected;
  } cases[] = {
      {gift(0, 0, 0), {{"giftName", "Gift"}, {"quantity", 1}}},  // no details: never a running streak
      {gift(0, 0, -4), {{"giftName", "Gift"}, {"quantity", 1}}},
      {gift(2, 0, 7), {{"giftName", "Rose"}, {"quantity", 7}}},  // not a streak gift
      {gift(1, 1, 1, user("ann"), ""), {{"giftName", "Gift"}, {"quantity", 1}}},
      {like(0, 0), {{"quantity", 1}, {"totalLikes", nullptr}}},
      {like(1, 1), {{"quantity", 1}, {"totalLikes", 1}}},
      {like(-2, -9), {{"quantity", 1}, {"totalLikes", nullptr}}},
      {like(15, 1234), {{"quantity", 15}, {"totalLikes", 1234}}},
  };
  for (const auto& c : cases) {
    auto fields = live_event_fields(c.event);
    ASSERT_TRUE(fields);
    Json got = Json::object();
    // Same lookup as pick, driven by the keys each case expects.
    for (const auto& [key, value] : c.expected.items()) got[key] = fields->value(key, Json("<absent>"));
    EXPECT_EQ(got, c.expected);
  }

  // giftId is std::to_string of the id, written as a JSON string, so -5 comes out as the text
  // "-5".
  auto negative = gift(0, 0, 1);
  negative.message.gift_id = -5;
  EXPECT_EQ((*live_event_fields(negative))["giftId"], "-5");
}

// A streak-type gift is held back until the message with repeat_end 1, and that one carries the
// streak's count, here 3.
TEST(LiveEventFields, StreakGiftsWaitForTheirEnd) {
  EXPECT_FALSE(live_event_fields(gift(1, 0, 1)));
  EXPECT_FALSE(live_event_fields(gift(1, 2, 3)));
  auto last = live_event_fields(gift(1, 1, 3));
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["quantity"], 3);
}

TEST(LiveEventFields, Comments) {
  std::string long_comment;
  // 600 characters alternating a four-byte emoji and a two-byte letter; the cut keeps 500
  // characters, which is 250 pairs or 1500 bytes, not the first 500 bytes.
  for (int i = 0; i < 600; ++i) long_comment += i % 2 ? "\u00E9" : "\U0001F600";
  std::string first_500;
  for (int i = 0; i < 500; ++i) first_500 += i % 2 ? "\u00E9" : "\U0001F600";

  struct Case {
    webcast::LiveClientEvent event;
    Json expected;  // message, isFollower, isSuperFan, isModerator, fanClubLevel
  } cases[] = {
      {chat(long_comment), {first_500, false, false, false, nullptr}},
      {chat(std::string(500, 'x')), {std::string(500, 'x'), false, false, false, nullptr}},
      {chat("hi", commenter([](UserIdentity& u) { u.follow_info.emplace().follow_status = 1; })),
       {"hi", true, false, false, nullptr}},
      {chat("hi", commenter([](UserIdentity& u) { u.follow_info.emplace().follow_status = 2; })),
       {"hi", false, false, false, nullptr}},
      {chat("hi", commenter([](UserIdentity& u) { u.subscribe_info.emplace().is_subscribe = true; })),
       {"hi", false, true, false, nullptr}},
      {chat("hi", commenter([](UserIdentity& u) { u.user_attr.emplace().is_admin = true; })),
       {"hi", false, false, true, nullptr}},
      {chat("hi", commenter([](UserIdentity& u) { u.user_attr.emplace().is_super_admin = true; })),
       {"hi", false, false, true, nullptr}},
      {chat("hi", commenter([](UserIdentity& u) { u.fans_club.emplace().data.emplace().level = 0; })),
       {"hi", false, false, false, nullptr}},
      {chat("hi", commenter([](UserIdentity& u) { u.fans_club.emplace().data.emplace().level = 1; })),
       {"hi", false, false, false, 1}},
      {chat("hi", commenter([](UserIdentity& u) { u.fans_club.emplace().data.emplace().level = 50; })),
       {"hi", false, false, false, 50}},
      {chat("hi", commenter([](UserIdentity& u) { u.fans_club.emplace().data.emplace().level = 51; })),
       {"hi", false, false, false, nullptr}},
      {chat("hi", commenter([](UserIdentity& u) { u.fans_club.emplace(); })), {"hi", false, false, false, nullptr}},
      {chat("hi", {}), {"hi", false, false, false, nullptr}},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto fields = live_event_fields(c.event);
    ASSERT_TRUE(fields);
    // Levels 0 and 51 fall outside 1 to 50 and read as null, as does a fan club with no data;
    // follow status counts only when it is exactly 1.
    const Json got = pick(*fields, {"message", "isFollower", "isSuperFan", "isModerator", "fanClubLevel"});
    EXPECT_EQ(got, (Json{{"message", c.expected[0]}, {"isFollower", c.expected[1]}, {"isSuperFan", c.expected[2]},
                         {"isModerator", c.expected[3]}, {"fanClubLevel", c.expected[4]}}))
        << "case " << n++;
  }
}

// Gift, like, follow, share and join put the unknown-viewer name in place of a missing or empty
// sender name, while comment and subscribe leave it empty; nickname and avatar still come from a
// user whose name is empty.
TEST(LiveEventFields, SendersAndTheirFallbacks) {
  const Box<UserIdentity> nobody;
  const Box<UserIdentity> unnamed = user("", "Nameless");
  // The first avatar entry is taken even when it is empty, so this sender's avatarUrl is an empty
  // string, not null.
  const Box<UserIdentity> empty_avatar = user("ann", "Ann", {"", "https://p.example/b.jpg"});
  // No avatar entries at all gives null.
  const Box<UserIdentity> no_avatars = user("ann", "Ann", {});
  auto social = [](Box<UserIdentity> u) {
    webcast::WebcastSocialMessage m;
    m.user = std::move(u);
    return m;
  };
  auto member = [](Box<UserIdentity> u) {
    webcast::WebcastMemberMessage m;
    m.user = std::move(u);
    return m;
  };
  auto subscription = [](Box<UserIdentity> u) {
    ev::SubscriptionNotify e;
    e.message.user = std::move(u);
    return e;
  };

  struct Case {
    webcast::LiveClientEvent event;
    Json expected;  // type, username, nickname, avatarUrl
  } cases[] = {
      {gift(0, 0, 1, nobody), {"gift", "TikTok viewer", "", nullptr}},
      {like(1, 1, nobody), {"like", "TikTok viewer", "", nullptr}},
      {ev::Follow{social(nobody)}, {"follow", "TikTok viewer", "", nullptr}},
      {ev::Share{social(nobody)}, {"share", "TikTok viewer", "", nullptr}},
      {ev::Join{member(nobody)}, {"join", "TikTok viewer", "", nullptr}},
      {chat("hi", nobody), {"comment", "", "", nullptr}},
      {subscription(nobody), {"subscribe", "", "", nullptr}},
      {gift(0, 0, 1, unnamed), {"gift", "TikTok viewer", "Nameless", "https://p.example/a.jpg"}},
      {ev::Join{member(unnamed)}, {"join", "TikTok viewer", "Nameless", "https://p.example/a.jpg"}},
      {chat("hi", unnamed), {"comment", "", "Nameless", "https://p.example/a.jpg"}},
      {subscription(unnamed), {"subscribe", "", "Nameless", "https://p.example/a.jpg"}},
      {ev::Follow{social(empty_avatar)}, {"follow", "ann", "Ann", ""}},
      {ev::Share{social(no_avatars)}, {"share", "ann", "Ann", nullptr}},
      {subscription(user("zoe", "Zoë")), {"subscribe", "zoe", "Zoë", "https://p.example/a.jpg"}},
  };
  for (const auto& c : cases) {
    auto fields = live_event_fields(c.event);
    ASSERT_TRUE(fields) << c.expected;
    EXPECT_EQ(pick(*fields, {"type", "username", "nickname", "avatarUrl"}),
              (Json{{"type", c.expected[0]}, {"username", c.expected[1]}, {"nickname", c.expected[2]},
                    {"avatarUrl", c.expected[3]}}));
    // Every forwarded event carries test set to false.
    EXPECT_EQ((*fields)["test"], false);
  }
}

// Each of these kinds reaches the catch-all overload and is dropped, including a raw frame named
// like the chat message, and Connected and Disconnected, which the session handles itself.
TEST(LiveEventFields, OtherEventsAreNotForwarded) {
  const webcast::LiveClientEvent others[] = {
      ev::Raw{"WebcastChatMessage", {0xFF}}, ev::Member{}, ev::Social{}, ev::Control{}, viewers(3),
      ev::Connected{"7"}, ev::Disconnected{}, live_ended(), ev::Envelope{},
  };
  for (const auto& event : others) EXPECT_FALSE(live_event_fields(event)) << event.index();
}

// The event object is a plain nlohmann::json, whose keys are kept sorted, so the text lists them
// in byte order with id and timestamp mixed in; quotes in the nickname are escaped.
TEST(LiveEventJson, KeysInByteOrder) {
  auto gift_fields = live_event_fields(gift(1, 1, 3, user("ann", "Ann \"A\"")));
  EXPECT_EQ(live_event_json(std::move(*gift_fields), 0, 1700000000123),
            R"({"avatarUrl":"https://p.example/a.jpg","giftId":"5655","giftName":"Rose","id":0,"nickname":"Ann \"A\"",)"
            R"("quantity":3,"test":false,"timestamp":1700000000123,"type":"gift","username":"ann"})");
  // The largest id prints as an unsigned number, and the malformed byte in the comment is replaced
  // in the text rather than rejected.
  auto comment_fields = live_event_fields(chat("hi \xFF", user("bob", "Bob", {})));
  EXPECT_EQ(live_event_json(std::move(*comment_fields), UINT64_MAX, 5),
            R"({"avatarUrl":null,"fanClubLevel":null,"id":18446744073709551615,"isFollower":false,)"
            R"("isModerator":false,"isSuperFan":false,"message":"hi )" "\xEF\xBF\xBD" R"(","nickname":"Bob",)"
            R"("test":false,"timestamp":5,"type":"comment","username":"bob"})");
}
