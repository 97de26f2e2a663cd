/*
 * Exercises the event-stream route. Each test opens loopback streams against a TestServer, waits
 * until the server's clients registry grows, and then reads the fixed head, the first sound-output
 * message and whatever was offered through each registered client's sender. Messages are pushed
 * straight into the registry under its lock, so the tests see delivery order and what was recorded
 * from each stream's query. The last test calls the query parser alone to pin down its rules for
 * screen, overlay and preview.
 */
#include "client.hpp"
#include "internal.hpp"
#include "wait.hpp"

#include <gtest/gtest.h>

using namespace gantrove;
using namespace gantrove::overlay;
using namespace gantrove::overlay::testing;

namespace {

// The exact bytes every stream begins with, ending in a comment line, before any data message.
// Reads below are cut to this size, so the constant must match the server's head byte for byte.
constexpr std::string_view kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n: ready\n\n";

using gantrove::test::eventually;

// Opens a stream and waits until it is registered.
int open_stream(TestServer& server, const std::string& query) {
  // The count is taken before connecting, so the wait notices this stream's own registration even
  // when earlier streams are still registered. A stream that never registers fails the
  // expectation, but its descriptor is still returned.
  std::size_t before = server.client_count();
  int fd = connect_to(server.port);
  send_text(fd, stream_request(server.port, query));
  EXPECT_TRUE(eventually([&] { return server.client_count() > before; })) << query;
  return fd;
}

void offer_all(TestServer& server, const std::string& text) {
  // All clients share one message object. try_send's result is not checked here; the tests rely on
  // their later reads to see what arrived.
  auto message = std::make_shared<const std::string>(text);
  // The registry lock is held for the whole loop, so no stream can join or leave while a message
  // is being offered.
  auto clients = server.state->clients.lock();
  for (auto& client : *clients) client.sender.try_send(message);
}

}  // namespace

TEST(EventStream, StartsWithTheFixedHeadAndTheSwitchThenDeliversInOrder) {
  TestServer server;
  // Sound output is still off when this stream opens, so its first message carries enabled false.
  int off = open_stream(server, "");
  EXPECT_EQ(read_from(off, kHead.size()), kHead);
  const std::string first_off = "data: {\"enabled\":false,\"type\":\"soundOutputEnabled\"}\n\n";
  EXPECT_EQ(read_from(off, first_off.size()), first_off);

  // The flag is changed between the two opens, so only the second stream's first message reflects
  // it.
  server.state->sound_output_enabled = true;
  int on = open_stream(server, "screen=2");
  const std::string first_on =
      std::string(kHead) + "data: {\"enabled\":true,\"type\":\"soundOutputEnabled\"}\n\n";
  EXPECT_EQ(read_from(on, first_on.size()), first_on);

  std::string expected;
  // Forty messages are offered back to back. Each stream must receive them as one unbroken run in
  // offer order, each framed as a data line plus a blank line. For example, {"n":0} arrives as
  // data: {"n":0} followed by two line feeds.
  for (int i = 0; i < 40; ++i) {
    std::string text = "{\"n\":" + std::to_string(i) + "}";
    offer_all(server, text);
    expected += "data: " + text + "\n\n";
  }
  EXPECT_EQ(read_from(off, expected.size()), expected);
  EXPECT_EQ(read_from(on, expected.size()), expected);
  ::close(off);
  ::close(on);
}

TEST(EventStream, RegistersTheQueryAndADepartedPageIsReleased) {
  TestServer server;
  struct Row {
    std::string query;
    bool has_screen;
    int screen;
    std::optional<std::string> overlay_id;
    bool preview;
  };
  // The third row's percent escape is not decoded, so that stream registers with no overlay id.
  const std::vector<Row> rows = {
      {"", false, 0, std::nullopt, false},
      {"screen=3&overlay=ab-C9&preview=1", true, 3, "ab-C9", true},
      {"overlay=a%2Db", false, 0, std::nullopt, false},
  };
  std::vector<int> fds;
  for (const auto& row : rows) fds.push_back(open_stream(server, row.query));
  {
    // Entries are compared by index because open_stream waits for each registration before the
    // next stream connects, which keeps the registry in connection order.
    auto clients = server.state->clients.lock();
    ASSERT_EQ(clients->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].query);
      EXPECT_EQ((*clients)[i].has_screen, rows[i].has_screen);
      if (rows[i].has_screen) {
        EXPECT_EQ((*clients)[i].screen, rows[i].screen);
      }
      EXPECT_EQ((*clients)[i].overlay_id, rows[i].overlay_id);
      EXPECT_EQ((*clients)[i].preview, rows[i].preview);
    }
  }
  // A page that goes away: its thread notices the closed connection by itself and removes its
  // own entry, with no broadcast or probe coming by; the living pages keep theirs.
  ::close(fds[1]);
  EXPECT_TRUE(eventually([&] { return server.client_count() == 2; }));
  {
    // Both surviving entries must accept a probe and be non-preview, which shows that the preview
    // stream was the entry removed.
    auto probe = std::make_shared<const std::string>("{}");
    auto clients = server.state->clients.lock();
    for (auto& client : *clients) {
      EXPECT_FALSE(client.preview);
      EXPECT_EQ(client.sender.try_send(probe), Offer::Accepted);
    }
  }
  ::close(fds[0]);
  ::close(fds[2]);
}

TEST(EventStream, AStreamWithAnUnusableRegistryGetsItsFirstMessageOnly) {
  TestServer server;
  // With the registry poisoned the stream cannot register. read_from without a limit stops at
  // close or after ten idle seconds, so equality shows that nothing follows the first message.
  server.state->clients.poison();
  int fd = connect_to(server.port);
  send_text(fd, stream_request(server.port, ""));
  EXPECT_EQ(read_from(fd), std::string(kHead) + "data: {\"enabled\":false,\"type\":\"soundOutputEnabled\"}\n\n");
  ::close(fd);
}

TEST(EventStream, QueryRules) {
  struct Row {
    const char* query;
    bool has_screen;
    int screen;
    std::optional<std::string> overlay_id;
    bool preview;
  };
  // Repeated screen values: empty, non-numeric, negative and sign-only values are skipped, as the
  // row ending in 5 shows. 300 followed by 4 gives 4, but 12 or 255 before a valid value leaves no
  // screen. A bad overlay id clears a later good one, and preview counts only as exactly 1.
  const std::vector<Row> rows = {
      {"", false, 0, std::nullopt, false},
      {"screen=0", false, 0, std::nullopt, false},
      {"screen=+3", true, 3, std::nullopt, false},
      {"screen=003", true, 3, std::nullopt, false},
      {"screen=10", true, 10, std::nullopt, false},
      {"screen=11", false, 0, std::nullopt, false},
      {"screen=300&screen=4", true, 4, std::nullopt, false},
      {"screen=12&screen=4", false, 0, std::nullopt, false},
      {"screen=&screen=x&screen=-1&screen=+&screen=5", true, 5, std::nullopt, false},
      {"screen=255&screen=2", false, 0, std::nullopt, false},
      {"overlay=abc-1", false, 0, "abc-1", false},
      {"overlay=a%2Db", false, 0, std::nullopt, false},
      {"overlay=bad_id&overlay=good", false, 0, std::nullopt, false},
      {"overlay=", false, 0, std::nullopt, false},
      {"preview=1", false, 0, std::nullopt, true},
      {"preview=true", false, 0, std::nullopt, false},
      {"preview=10", false, 0, std::nullopt, false},
      {"x=1&preview=1&screen=1&overlay=o", true, 1, "o", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    auto q = overlay::detail::parse_stream_query(row.query);
    EXPECT_EQ(q.has_screen, row.has_screen);
    if (row.has_screen) {
      EXPECT_EQ(q.screen, row.screen);
    }
    EXPECT_EQ(q.overlay_id, row.overlay_id);
    EXPECT_EQ(q.preview, row.preview);
  }
  // 80 characters is the longest overlay id kept; 81 is refused.
  EXPECT_EQ(overlay::detail::parse_stream_query("overlay=" + std::string(80, 'x')).overlay_id, std::string(80, 'x'));
  EXPECT_EQ(overlay::detail::parse_stream_query("overlay=" + std::string(81, 'x')).overlay_id, std::nullopt);
}
