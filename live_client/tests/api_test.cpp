/*
 * Tests the HTTP look-ups fetch_room_id and fetch_room_info against a local fake server. The tests
 * cover the exact request targets they build and how each status and body maps to a result or an
 * error text. They also check that failure texts name the address but never the query. Scripted
 * gives a server that answers every request with one status and body, and options_for points both
 * base URLs at it. ScopedTz pins TZ for one test so the tz_name query value is predictable.
 */
#include "live_client/http/api.hpp"
#include "live_client/http/ua.hpp"
#include "live_client/text.hpp"

#include "fake_server.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gantrove;
using namespace gantrove::live;
using namespace gantrove::live::http;
using gantrove::test::FakeServer;
using gantrove::test::Response;
using gantrove::test::run;

namespace {

// The webcast base gets its own "webcast/" suffix, so room-info requests reach the same server
// under /webcast/, as the expected targets require.
LookupOptions options_for(const FakeServer& server) {
  LookupOptions o;
  o.base_urls.web_base_url = server.base_url();
  o.base_urls.webcast_base_url = server.base_url() + "webcast/";
  return o;
}

// A server whose every answer is the given status and body.
struct Scripted {
  int status = 200;
  std::string body;
  // The handler reads status and body through this at each request, so a test may change body
  // after construction, as ReadsTheRoomAndItsStreams does between look-ups. Members are
  // initialised in declaration order, so status and body exist before the server does.
  FakeServer server{[this](const test::Request&) { return Response::json(body, status); }};
};

// Sets TZ for one test and puts the old value back.
struct ScopedTz {
  // The previous value is remembered before it is overwritten, so the destructor can restore it,
  // or unset TZ when there was none.
  explicit ScopedTz(const char* value) {
    if (const char* old = std::getenv("TZ")) previous = old;
    ::setenv("TZ", value, 1);
  }
  ~ScopedTz() {
    if (previous) ::setenv("TZ", previous->c_str(), 1);
    else ::unsetenv("TZ");
  }
  std::optional<std::string> previous;
};

}  // namespace

TEST(FetchRoomId, RequestsTheExactUrl) {
  Scripted s;
  s.body = R"({"statusCode":0,"data":{"user":{"roomId":"7","status":2}}})";
  LookupOptions o = options_for(s.server);
  o.language = "en";
  o.region = "GB";
  // Surrounding white space, including U+00A0, and both leading '@' characters are stripped, so
  // this call and the next must produce the same target.
  ASSERT_TRUE(run(fetch_room_id(" \u00A0@@alice.b_1 ", o)));
  ASSERT_TRUE(run(fetch_room_id("alice.b_1", o)));
  const std::string expected =
      "/api-live/user/room?aid=1988&app_name=tiktok_web&device_platform=web_pc&app_language=en&"
      "browser_language=en-GB&region=GB&user_is_login=false&uniqueId=alice.b_1&sourceType=54&"
      "staleTime=600000";
  EXPECT_EQ(s.server.requests().at(0).target, expected);
  EXPECT_EQ(s.server.requests().at(1).target, expected);

  // Detected locale; outside values cannot add query keys.
  o.language.reset();
  // A region containing '&' checks percent-encoding: G&B must arrive as G%26B inside region and
  // browser_language, never as a new key.
  o.region = "G&B";
  ASSERT_TRUE(run(fetch_room_id("a#b&c=d", o)));
  const auto req = s.server.requests().at(2);
  // With no language given, the look-up falls back to the detected locale, so the expected value
  // is computed the same way instead of being fixed.
  const Locale detected = detect_locale();
  EXPECT_EQ(req.query("app_language"), text::percent_encode(detected.language));
  EXPECT_EQ(req.query("region"), "G%26B");
  EXPECT_EQ(req.query("browser_language"), text::percent_encode(detected.language) + "-G%26B");
  EXPECT_EQ(req.query("uniqueId"), "a%23b%26c%3Dd");
  // Ten keys, the same as the fixed target above, shows that neither a#b&c=d nor G&B added a key
  // of its own.
  EXPECT_EQ(req.query_keys().size(), 10u);
}

TEST(FetchRoomId, EveryAnswer) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // "" for success
  };
  const std::string ok_room = R"({"statusCode":0,"data":{"user":{"roomId":"7","status":2,"id":"u1"}}})";
  // 403 and 429 count as blocks even with a good body. An all-white-space body counts as an empty
  // response whatever the status. A statusCode that is a string, a float, too large for a signed
  // 64-bit integer, or not inside an object counts as missing. A numeric liveRoom status takes
  // precedence over the user's status. A 500 with a good body still succeeds.
  const std::vector<Case> cases{
      {403, ok_room,
       "tiktok blocked the request (ip/fingerprint, rate limit or geo block): http 403"},
      {429, "", "tiktok blocked the request (ip/fingerprint, rate limit or geo block): http 429"},
      {200, " \n\t ",
       "tiktok blocked the request (ip/fingerprint, rate limit or geo block): empty response (http 200)"},
      {404, "",
       "tiktok blocked the request (ip/fingerprint, rate limit or geo block): empty response (http 404)"},
      {200, R"({"data":{}})", "invalid response: no statusCode in response"},
      {200, R"({"statusCode":"0"})", "invalid response: no statusCode in response"},
      {200, R"({"statusCode":0.0})", "invalid response: no statusCode in response"},
      {200, R"({"statusCode":9223372036854775808})", "invalid response: no statusCode in response"},
      {200, R"([0])", "invalid response: no statusCode in response"},
      {200, R"({"statusCode":19881007})", "user not found: alice"},
      {200, R"({"statusCode":-3})", "tiktok api error: statusCode=-3"},
      {200, R"({"statusCode":0,"data":{"user":{}}})", "room id missing from response"},
      {200, R"({"statusCode":0,"data":{"user":{"roomId":7,"status":2}}})", "room id missing from response"},
      {200, R"({"statusCode":0,"data":{"user":{"roomId":""}}})", "host not online: no active room"},
      {200, R"({"statusCode":0,"data":{"user":{"roomId":"0","status":2}}})", "host not online: no active room"},
      {200, R"({"statusCode":0,"data":{"user":{"roomId":"7"}}})",
       "host not online: no live status in response"},
      {200, R"({"statusCode":0,"data":{"liveRoom":{"status":4},"user":{"roomId":"7","status":2}}})",
       "host not online: status=4"},
      {200, R"({"statusCode":0,"data":{"user":{"roomId":"7","status":-1}}})", "host not online: status=-1"},
      {200, R"({"statusCode":0,"data":{"liveRoom":{"status":"2"},"user":{"roomId":"7","status":2,"id":"u1"}}})", ""},
      {200, R"({"statusCode":0,"data":{"liveRoom":{"status":2},"user":{"roomId":"7","id":"u1"}}})", ""},
      {500, ok_room, ""},
  };
  // Each case gets a fresh server, so no recorded request or changed field carries over between
  // cases.
  for (const auto& c : cases) {
    Scripted s;
    s.status = c.status;
    s.body = c.body;
    // The surrounding spaces and '@' are stripped, which is why the user-not-found case quotes
    // plain "alice".
    auto r = run(fetch_room_id("  @alice", options_for(s.server)));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.body << " -> " << r.error().text();
      EXPECT_EQ(r->room_id, "7");
      EXPECT_EQ(r->user_id, "u1");
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().text(), c.error) << c.body;
    }
  }

  // A reply that is not JSON quotes the parser.
  Scripted s;
  s.body = "<html>";
  auto r = run(fetch_room_id("alice", options_for(s.server)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Blocked);
  EXPECT_TRUE(r.error().text().starts_with(
      "tiktok blocked the request (ip/fingerprint, rate limit or geo block): non-JSON response "
      "(http 200): "))
      << r.error().text();
  EXPECT_NE(r.error().text().find(" at line 1 column 1"), std::string::npos) << r.error().text();
}

TEST(FetchRoomId, RequestFailureIsReturnedUnchanged) {
  // ClosedPort gives a port nothing listens on, so the connection is refused and the error kind
  // stays Http instead of becoming Blocked or InvalidResponse.
  const test::ClosedPort closed;
  LookupOptions o;
  o.base_urls.web_base_url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/";
  auto r = run(fetch_room_id("alice", o));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
}

// The texts reach the streamer ("Could not connect: http: ..."): they name where the request
// went, never its query (the user name, device and session parameters).
TEST(FetchRoomId, FailuresNameTheAddressWithoutItsQuery) {
  // This server never answers, so only the 300 ms timeout of the slow options can end the look-up.
  FakeServer silent([](const test::Request&) {
    Response r;
    r.hang = true;
    return r;
  });
  const test::ClosedPort closed;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.port()) + "/";
  LookupOptions refused;
  refused.base_urls.web_base_url = nowhere;
  refused.base_urls.webcast_base_url = nowhere + "webcast/";
  // bad_agent copies refused, so its failure can only come from the newline in the User-Agent,
  // which is rejected while the client is being built.
  LookupOptions bad_agent = refused;
  bad_agent.user_agent = "Agent/1\n";
  LookupOptions slow = options_for(silent);
  slow.timeout = std::chrono::milliseconds(300);
  struct Case {
    const char* lookup;
    LookupOptions options;
    std::string text;  // how the error text begins
  };
  const std::vector<Case> cases{
      {"room", refused, "http: request for " + nowhere + "api-live/user/room failed: "},
      {"info", refused, "http: request for " + nowhere + "webcast/room/info/ failed: "},
      {"room", bad_agent,
       "http: building the client for " + nowhere + "api-live/user/room failed: invalid User-Agent header value"},
      {"info", slow, "http: request for " + silent.base_url() + "webcast/room/info/ failed: "},
  };
  // The error's text; nothing when the look-up succeeded.
  auto failure = [](const Case& c) -> std::optional<std::string> {
    // Each case names which look-up to run, so one table covers both the room and the room-info
    // requests.
    if (std::string_view(c.lookup) == "room") {
      auto r = run(fetch_room_id("@alice", c.options));
      return r ? std::nullopt : std::optional(r.error().text());
    }
    auto r = run(fetch_room_info("98765432", c.options));
    return r ? std::nullopt : std::optional(r.error().text());
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = failure(c);
    ASSERT_TRUE(text) << c.text;
    EXPECT_TRUE(text->starts_with(c.text)) << *text;
    // Finding any of these strings would mean the query, the user name or the room id reached the
    // error text.
    for (std::string_view secret : {"?", "alice", "98765432", "aid=", "tz_name"})
      EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in " << *text;
  }
}

TEST(FetchRoomInfo, RequestsTheExactUrl) {
  // Pinning TZ makes tz_name deterministic: America/New_York must appear encoded as
  // America%2FNew_York in the target.
  ScopedTz tz("America/New_York");
  Scripted s;
  s.body = R"({"data":{}})";
  LookupOptions o = options_for(s.server);
  o.language = "de";
  o.region = "AT";
  ASSERT_TRUE(run(fetch_room_info("7312", o)));
  EXPECT_EQ(s.server.requests().at(0).target,
            "/webcast/room/info/?aid=1988&app_name=tiktok_web&device_platform=web_pc&"
            "app_language=de&browser_language=de-AT&browser_name=Mozilla&browser_online=true&"
            "browser_platform=Win32&browser_version=5.0+(Windows+NT+10.0%3B+Win64%3B+x64)&"
            "cookie_enabled=true&focus_state=true&from_page=user&screen_height=1080&"
            "screen_width=1920&tz_name=America%2FNew_York&webcast_language=de&room_id=7312");
  // A room id containing '&' and '=' must stay one value, 1%26x%3D2, and not split into keys.
  ASSERT_TRUE(run(fetch_room_info("1&x=2", o)));
  EXPECT_EQ(s.server.requests().at(1).query("room_id"), "1%26x%3D2");
}

TEST(FetchRoomInfo, EveryAnswer) {
  struct Case {
    int status;
    std::string body;
    std::string error;          // "" for success
    std::int64_t likes = 0;
  };
  // Unlike fetch_room_id, an empty body here is an invalid response. A missing or non-object data
  // field fails. A status_code given as a string is not treated as an error. like_count only takes
  // integers that fit a signed 64-bit value, so 1.5, 1e3, "9" and 18446744073709551615 all give 0.
  const std::vector<Case> cases{
      {200, "", "invalid response: empty response from room/info (http 200)"},
      {404, "  ", "invalid response: empty response from room/info (http 404)"},
      {200, R"({"status_code":4003110,"data":{}})",
       "age-restricted stream: 18+ room \u2014 pass session cookies to fetch_room_info()"},
      {200, R"({"status_code":5,"data":{}})", "tiktok api error: statusCode=5"},
      {200, R"({"status_code":-2})", "tiktok api error: statusCode=-2"},
      {200, R"({"status_code":"5","data":{"stats":{"like_count":3}}})", "", 3},
      {200, R"({"status_code":0})", "invalid response: missing 'data' in room info"},
      {200, R"({"data":[]})", "invalid response: missing 'data' in room info"},
      {200, R"([])", "invalid response: missing 'data' in room info"},
      {500, R"({"data":{}})", "", 0},
      {200, R"({"data":{"stats":{"like_count":42}}})", "", 42},
      {200, R"({"data":{"stats":{"like_count":-5}}})", "", -5},
      {200, R"({"data":{"stats":{"like_count":1.5}}})", "", 0},
      {200, R"({"data":{"stats":{"like_count":1e3}}})", "", 0},
      {200, R"({"data":{"stats":{"like_count":"9"}}})", "", 0},
      {200, R"({"data":{"stats":{"like_count":18446744073709551615}}})", "", 0},
  };
  for (const auto& c : cases) {
    Scripted s;
    s.status = c.status;
    s.body = c.body;
    auto r = run(fetch_room_info("7", options_for(s.server)));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.body << " -> " << r.error().text();
      EXPECT_EQ(r->like_count, c.likes) << c.body;
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().text(), c.error) << c.body;
    }
  }

  Scripted s;
  // A body cut off mid-object fails with kind Json, whereas a non-JSON body in fetch_room_id
  // counts as Blocked.
  s.body = "{\"data\":";
  auto r = run(fetch_room_info("7", options_for(s.server)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Json);
  EXPECT_TRUE(r.error().text().starts_with("json: ")) << r.error().text();
}

TEST(FetchRoomInfo, ReadsTheRoomAndItsStreams) {
  // The stream table travels as a JSON document inside a string, so it is built on its own and
  // dumped into stream_data.
  nlohmann::json streams = {
      {"data",
       {{"uhd", {{"main", {{"flv", "https://cdn/uhd.flv"}}}}},
        {"origin", {{"main", {{"flv", "https://cdn/origin.flv"}}}}},
        {"sd", {{"main", {{"flv", "https://cdn/sd.flv"}}}}},
        {"ld", {{"main", {{"flv", 5}}}}},
        {"ao", {{"main", {{"hls", "https://cdn/ao.m3u8"}}}}}}}};
  nlohmann::json reply = {
      {"data",
       {{"title", "Evening stream"},
        {"user_count", 12},
        {"stats", {{"like_count", 900}, {"total_user", 40}}},
        {"stream_url", {{"live_core_sdk_data", {{"pull_data", {{"stream_data", streams.dump()}}}}}}}}}};
  Scripted s;
  s.body = reply.dump();
  auto r = run(fetch_room_info("7", options_for(s.server)));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->title, "Evening stream");
  EXPECT_EQ(r->user_count, 12);
  EXPECT_EQ(r->like_count, 900);
  EXPECT_EQ(r->total_user, 40);
  EXPECT_EQ(r->stream_hd, "https://cdn/uhd.flv");  // no "hd": "uhd" stands in
  EXPECT_EQ(r->stream_origin, "https://cdn/origin.flv");
  EXPECT_EQ(r->stream_sd, "https://cdn/sd.flv");
  // ld's flv is a number and ao offers only hls, so both come back empty instead of failing the
  // look-up.
  EXPECT_EQ(r->stream_ld, std::nullopt);
  EXPECT_EQ(r->stream_ao, std::nullopt);

  // "hd" wins over "uhd".
  streams["data"]["hd"] = {{"main", {{"flv", "https://cdn/hd.flv"}}}};
  reply["data"]["stream_url"]["live_core_sdk_data"]["pull_data"]["stream_data"] = streams.dump();
  s.body = reply.dump();
  r = run(fetch_room_info("7", options_for(s.server)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stream_hd, "https://cdn/hd.flv");

  // Stream data that is not a string is ignored; a string that is not JSON fails the look-up.
  reply["data"]["stream_url"]["live_core_sdk_data"]["pull_data"]["stream_data"] = streams;
  s.body = reply.dump();
  r = run(fetch_room_info("7", options_for(s.server)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stream_hd, std::nullopt);
  // like_count still reading 900 shows that only the streams were skipped, not the rest of the
  // room.
  EXPECT_EQ(r->like_count, 900);

  reply["data"]["stream_url"]["live_core_sdk_data"]["pull_data"]["stream_data"] = "not json";
  s.body = reply.dump();
  r = run(fetch_room_info("7", options_for(s.server)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Json);
}
