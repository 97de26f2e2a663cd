/*
 * Checks that every LiveClientError alternative reports the right ErrorKind and renders its exact
 * text. One table of 22 cases, one per kind, pins the enum numbering by position. Smaller tests
 * pin fixed texts by byte count and show that caller-supplied details are inserted as given.
 */
#include "live_client/error.hpp"

#include <gtest/gtest.h>

using namespace gantrove::live;
namespace e = gantrove::live::error;

// A row's position is also the test of the enum value: row i must carry kind i, so the table stays
// in declaration order.
TEST(LiveClientError, EveryKindHasItsLineInDeclarationOrder) {
  struct Case {
    LiveClientError error;
    ErrorKind kind;
    std::string text;
  };
  // The Io row builds its expectation from the error code's own message, so the platform's wording
  // does not matter.
  const std::vector<Case> cases{
      {e::Http{{"request for https://x/ failed: timed out"}}, ErrorKind::Http,
       "http: request for https://x/ failed: timed out"},
      {e::WebSocket{{"connection reset"}}, ErrorKind::WebSocket, "websocket: connection reset"},
      {e::Protobuf{{{{"PushFrame", "payload"}, {"Message", "method"}}, "unexpected end of input"}},
       ErrorKind::Protobuf,
       "protobuf decode: failed to decode Protobuf message: PushFrame.payload: Message.method: "
       "unexpected end of input"},
      {e::Json{{"expected value", 3, 14}}, ErrorKind::Json,
       "json: expected value at line 3 column 14"},
      {e::Io{{std::make_error_code(std::errc::connection_refused)}}, ErrorKind::Io,
       "io: " + std::make_error_code(std::errc::connection_refused).message()},
      {e::UserNotFound{"alice"}, ErrorKind::UserNotFound, "user not found: alice"},
      {e::HostNotOnline{"no active room"}, ErrorKind::HostNotOnline, "host not online: no active room"},
      {e::RoomIdMissing{}, ErrorKind::RoomIdMissing, "room id missing from response"},
      {e::ApiError{19881007}, ErrorKind::ApiError, "tiktok api error: statusCode=19881007"},
      {e::Blocked{"http 429"}, ErrorKind::Blocked,
       "tiktok blocked the request (ip/fingerprint, rate limit or geo block): http 429"},
      {e::AgeRestricted{"18+"}, ErrorKind::AgeRestricted, "age-restricted stream: 18+"},
      {e::SessionRequired{"x"}, ErrorKind::SessionRequired, "session required: x"},
      {e::DeviceBlocked{}, ErrorKind::DeviceBlocked,
       "device blocked \xE2\x80\x94 ttwid was flagged, fetch a fresh one"},
      {e::Proxy{"refused"}, ErrorKind::Proxy, "proxy: refused"},
      {e::InvalidResponse{"ttwid: no cookie"}, ErrorKind::InvalidResponse,
       "invalid response: ttwid: no cookie"},
      {e::ConnectionClosed{}, ErrorKind::ConnectionClosed, "connection closed"},
      {e::InvalidUrl{"bad"}, ErrorKind::InvalidUrl, "invalid url: bad"},
      {e::Decode{"gzip"}, ErrorKind::Decode, "decode: gzip"},
      {e::ProfilePrivate{"bob"}, ErrorKind::ProfilePrivate, "profile is private: @bob"},
      {e::ProfileNotFound{"alice"}, ErrorKind::ProfileNotFound, "profile not found: @alice"},
      {e::ProfileScrape{"no data"}, ErrorKind::ProfileScrape, "failed to scrape profile: no data"},
      {e::ProfileFetch{404}, ErrorKind::ProfileFetch, "profile fetch error: statusCode=404"},
  };
  // An added or dropped row fails here, before the loop can pass on a shorter table.
  ASSERT_EQ(cases.size(), 22u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Casting the kind to an index ties each row's place to the enum value.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].kind), i);
    EXPECT_EQ(cases[i].error.kind(), cases[i].kind) << i;
    EXPECT_EQ(cases[i].error.text(), cases[i].text) << i;
  }
}

// The three bytes at offset 15 must come through exactly as written, so a change of encoding or a
// replacement character shows up as a different size or substring.
TEST(LiveClientError, FixedTextsByteForByte) {
  const std::string blocked = LiveClientError(e::DeviceBlocked{}).text();
  EXPECT_EQ(blocked.size(), 55u);
  EXPECT_EQ(blocked.substr(15, 3), "\xE2\x80\x94");
  EXPECT_EQ(LiveClientError(e::ConnectionClosed{}).text().size(), 17u);
}

// No escaping or quoting is applied: a negative code, quotes and non-ASCII bytes appear as given.
// A Json error without line and column drops the location suffix, and a Protobuf error with an
// empty path has no path prefix.
TEST(LiveClientError, DetailsAreInsertedUnchanged) {
  EXPECT_EQ(LiveClientError(e::ApiError{-1}).text(), "tiktok api error: statusCode=-1");
  EXPECT_EQ(LiveClientError(e::HostNotOnline{"a: \"b\" \xC3\xA9"}).text(),
            "host not online: a: \"b\" \xC3\xA9");
  EXPECT_EQ(LiveClientError(e::Json{{"syntax error", std::nullopt, std::nullopt}}).text(),
            "json: syntax error");
  EXPECT_EQ(LiveClientError(e::Protobuf{{{}, "bad wire type"}}).text(),
            "protobuf decode: failed to decode Protobuf message: bad wire type");
}
