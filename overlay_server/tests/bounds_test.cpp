// How many connections and event streams the server holds: the bounds drawn from the process's
// room, and what a client past them gets.
#include "client.hpp"
#include "wait.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <limits>

using namespace gantrove::overlay;
using namespace gantrove::overlay::testing;

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

using gantrove::test::eventually;

// A stream whose head has arrived, so the server holds it; -1 when the head did not come.
int held_stream(std::uint16_t port) {
  int fd = connect_to(port);
  send_text(fd, stream_request(port, ""));
  if (read_from(fd, 143).starts_with("HTTP/1.1 200 OK\r\n")) return fd;
  ::close(fd);
  return -1;
}

std::string page_status(std::uint16_t port) {
  return parse_reply(round_trip(port, "GET /overlay HTTP/1.1\r\n\r\n")).status;
}

// A server under `bounds` with two streams held, the most either test's bound lets through.
struct TwoHeldStreams {
  explicit TwoHeldStreams(ConnectionBounds bounds)
      : server([&] {
          auto options = test_options();
          options.bounds = bounds;
          return options;
        }()),
        first(held_stream(server.port)),
        second(held_stream(server.port)) {}
  TestServer server;
  int first, second;
};

}  // namespace

TEST(ConnectionBounds, HalfOfEachRoomStaysForTheRestOfTheApplication) {
  struct Row {
    const char* name;
    ProcessRoom room;
    ConnectionBounds bounds;
  };
  const Row rows[] = {
      // 480 descriptors kept; two for each connection; an eighth of them kept from streams
      {"open-file limit of 1,024, 64 open", {960, std::nullopt}, {240, 210}},
      {"open-file limit of 20,000", {20000, std::nullopt}, {5000, 4375}},
      {"the task room binds first", {960, 350}, {175, 154}},
      {"a task room below its reserve", {960, 100}, {16, 8}},
      {"a descriptor room below its reserve", {200, std::nullopt}, {16, 8}},
      {"nothing left at all", {0, 0}, {16, 8}},
      {"tasks alone", {kNoLimit, 200}, {72, 63}},
      {"the reserve is at least 256 descriptors", {400, std::nullopt}, {72, 63}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(connection_bounds(row.room), row.bounds);
  }
}

TEST(ConnectionBounds, TheRoomOfThisProcessFollowsItsDescriptorLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  ProcessRoom before = process_room();
  rlimit lowered{std::min<rlim_t>(saved.rlim_cur, 1024), saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ProcessRoom room = process_room();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_LT(room.descriptors, lowered.rlim_cur) << "what is open already is not room";
  EXPECT_GT(room.descriptors, lowered.rlim_cur - 64);
  EXPECT_LE(room.descriptors, before.descriptors);
}

TEST(ConnectionBounds, AStreamPastItsBoundIsAnswered503WhilePagesAreStillServed) {
  TwoHeldStreams held(ConnectionBounds{4, 2});
  auto& server = held.server;
  int first = held.first, second = held.second;
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);

  Reply third = parse_reply(round_trip(server.port, stream_request(server.port, "overlay=third")));
  EXPECT_EQ(third.status, "503 Service Unavailable");
  EXPECT_EQ(third.body, "Too many event streams");
  EXPECT_NE(third.head.find("Content-Type: text/plain\r\n"), std::string::npos);
  EXPECT_EQ(page_status(server.port), "200 OK");
  EXPECT_EQ(server.client_count(), 2u) << "the refused stream is not registered";

  // Once a page has gone, its place is free again.
  ::close(first);
  int again = -1;
  EXPECT_TRUE(eventually([&] { return (again = held_stream(server.port)) >= 0; }));
  ::close(again);
  ::close(second);
}

TEST(ConnectionBounds, AConnectionPastTheBoundIsClosedWithoutAnAnswer) {
  TwoHeldStreams held(ConnectionBounds{2, 2});
  auto& server = held.server;
  int first = held.first, second = held.second;
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);

  // A whole request, which would be answered, is not even read.
  EXPECT_EQ(round_trip(server.port, "GET /overlay HTTP/1.1\r\n\r\n", false), "");
  EXPECT_EQ(round_trip(server.port, stream_request(server.port, ""), false), "");
  EXPECT_EQ(server.client_count(), 2u);

  ::close(second);
  EXPECT_TRUE(eventually([&] { return page_status(server.port) == "200 OK"; }));
  ::close(first);
}
