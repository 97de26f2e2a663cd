// Local clients that do not behave: foreign Host names, heads and bodies sent a drip at a time.
#include "client.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace gantrove::overlay;
using namespace gantrove::overlay::testing;
using namespace std::chrono_literals;

namespace {

// Sends `data` a piece at a time with a pause after each piece; stops when the server has
// closed the connection. Returns what the server answered.
std::string drip(int fd, std::string_view data, std::size_t piece, std::chrono::milliseconds pause) {
  for (std::size_t at = 0; at < data.size(); at += piece) {
    if (!send_text(fd, data.substr(at, piece))) break;
    std::this_thread::sleep_for(pause);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) break;  // answered or closed
  }
  return read_from(fd);
}

std::string upload_head(std::string_view id, std::size_t length, std::string_view origin = "") {
  std::string head = "POST /cache-audio/" + std::string(id) + " HTTP/1.1\r\nContent-Type: audio/mpeg\r\n";
  if (!origin.empty()) head += "Origin: " + std::string(origin) + "\r\n";
  return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

}  // namespace

TEST(HostileClient, OnlyTheNamesTheApplicationHandsOutAreAnswered) {
  TestServer server;
  const std::string port = std::to_string(server.port);
  struct Row {
    std::string host_lines;
    std::string status;
  };
  const std::vector<Row> rows = {
      {"Host: 127.0.0.1:" + port + "\r\n", "200 OK"},
      {"Host: localhost:" + port + "\r\n", "200 OK"},
      {"host:  LocalHost:" + port + " \r\n", "200 OK"},
      {"", "403 Forbidden"},
      {"Host: \r\n", "403 Forbidden"},
      {"Host: rebound.example:" + port + "\r\n", "403 Forbidden"},
      {"Host: 127.0.0.1\r\n", "403 Forbidden"},
      {"Host: localhost\r\n", "403 Forbidden"},
      {"Host: 127.0.0.1:" + std::to_string(server.port + 1) + "\r\n", "403 Forbidden"},
      {"Host: 127.0.0.1:0" + port + "\r\n", "403 Forbidden"},
      {"Host: localhost.:" + port + "\r\n", "403 Forbidden"},
      {"Host: [::1]:" + port + "\r\n", "403 Forbidden"},
      {"Host: 127.0.0.1:" + port + ".rebound.example\r\n", "403 Forbidden"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host_lines);
    Reply reply = parse_reply(raw_round_trip(server.port, "GET /overlay HTTP/1.1\r\n" + row.host_lines + "\r\n"));
    EXPECT_EQ(reply.status, row.status);
    if (row.status != "200 OK") {
      EXPECT_EQ(reply.body, "Forbidden");
    }
  }
}

TEST(HostileClient, AForeignHostIsRefusedBeforeAnyRouteDoesItsWork) {
  TestServer server;
  const std::string foreign = "Host: rebound.example:" + std::to_string(server.port) + "\r\n";
  // Routes that would otherwise answer, refuse or store something.
  for (std::string request : {"HEAD /overlay HTTP/1.1\r\n", "GET /nowhere HTTP/1.1\r\n",
                              "GET /test-sound.wav HTTP/1.1\r\n", "GET /audio/a_b HTTP/1.1\r\n"}) {
    SCOPED_TRACE(request);
    Reply reply = parse_reply(raw_round_trip(server.port, request + foreign + "\r\n"));
    EXPECT_EQ(reply.status, "403 Forbidden");
    EXPECT_EQ(reply.body, "Forbidden");
  }

  // The feed: no stream, no registration.
  Reply reply = parse_reply(raw_round_trip(server.port, "GET /events HTTP/1.1\r\n" + foreign + "\r\n"));
  EXPECT_EQ(reply.status, "403 Forbidden");
  EXPECT_EQ(server.client_count(), 0u);

  // A stored sound is not handed out under a foreign name.
  ASSERT_EQ(parse_reply(round_trip(server.port, upload_head("kept", 3) + "abc")).status, "204 No Content");
  reply = parse_reply(raw_round_trip(server.port, "GET /audio/kept HTTP/1.1\r\n" + foreign + "\r\n"));
  EXPECT_EQ(reply.status, "403 Forbidden");
  EXPECT_EQ(reply.body, "Forbidden");

  // An upload from an allowed origin under a foreign name stores nothing.
  std::string upload = upload_head("foreign", 3, "http://localhost:1420");
  upload.insert(upload.find("\r\n") + 2, foreign);
  reply = parse_reply(raw_round_trip(server.port, upload + "abc"));
  EXPECT_EQ(reply.status, "403 Forbidden");
  EXPECT_FALSE(server.state->audio.lock()->entries.contains("foreign"));
}

TEST(HostileClient, TheUploadOriginsAreTheOnesTheServerWasGiven) {
  auto options = test_options();
  options.upload_origins = {"http://studio.test:8080"};
  TestServer server(options);
  struct Row {
    std::string origin;
    std::string status;
  };
  const std::vector<Row> rows = {
      {"http://studio.test:8080", "204 No Content"},
      {"", "204 No Content"},
      {"gantrove-app://localhost", "403 Forbidden"},
      {"http://localhost:1420", "403 Forbidden"},
      {"http://studio.test:8080/", "403 Forbidden"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.origin);
    EXPECT_EQ(parse_reply(round_trip(server.port, upload_head("given", 1, row.origin) + "x")).status, row.status);
  }
}

TEST(HostileClient, ARequestHeadMustArriveWithinItsDeadlineInAll) {
  ClientPace pace;
  pace.head_deadline = 1500ms;
  TestServer server(test_options(pace));

  // Every read brings a byte well inside the 5 s receive time-out, yet the head as a whole
  // is late: dropped without a reply.
  int fd = connect_to(server.port);
  auto start = std::chrono::steady_clock::now();
  std::string head = with_host("GET /overlay HTTP/1.1\r\nX-Drip: " + std::string(100, 'd') + "\r\n\r\n", server.port);
  EXPECT_EQ(drip(fd, head, 1, 100ms), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, pace.head_deadline);
  ::close(fd);

  // A head that comes in pieces but in time is served.
  fd = connect_to(server.port);
  EXPECT_EQ(parse_reply(drip(fd, head, 60, 100ms)).status, "200 OK");
  ::close(fd);
}

TEST(HostileClient, AnUploadBodyMustKeepUpTheMinimumPace) {
  // The grace is what a body at a good pace has in hand when its sender is held up (a loaded
  // machine); the slow body is cut some 2.5 s after it began.
  ClientPace pace;
  pace.upload_grace = 2s;
  pace.upload_bytes_per_second = 1000;
  TestServer server(test_options(pace));
  struct Row {
    const char* name;
    std::size_t piece;  // bytes sent every 50 ms
    std::string status;
    std::string body;
  };
  const std::vector<Row> rows = {
      {"10 bytes every 50 ms: 200 bytes/s", 10, "400 Bad Request", "Could not receive the complete audio file"},
      {"200 bytes every 50 ms: 4,000 bytes/s", 200, "204 No Content", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int fd = connect_to(server.port);
    send_text(fd, with_host(upload_head("paced", 3000), server.port));
    Reply reply = parse_reply(drip(fd, std::string(3000, 'p'), row.piece, 50ms));
    ::close(fd);
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
  }
  auto store = server.state->audio.lock();
  ASSERT_TRUE(store->entries.contains("paced"));
  EXPECT_EQ(store->entries["paced"]->size, 3000u);
}

TEST(HostileClient, TheSoftDescriptorLimitIsRaisedToTheHardLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered{std::min<rlim_t>(saved.rlim_max, 1024) - 1, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto raised = raise_open_file_limit();
  rlimit now{};
  ::getrlimit(RLIMIT_NOFILE, &now);
  ASSERT_TRUE(raised.has_value()) << raised.error();
  EXPECT_EQ(*raised, saved.rlim_max);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  EXPECT_EQ(now.rlim_max, saved.rlim_max);
}
