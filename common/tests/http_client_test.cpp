#include "common/http_client.hpp"

#include "fake_server.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

using namespace gantrove;
using namespace gantrove::http_client;
using gantrove::test::FakeServer;
using gantrove::test::run;
using namespace std::chrono_literals;

namespace {

std::expected<Response, Failure> get(Request request) { return run(fetch(std::move(request))); }

Request to(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

test::Response body_of(std::size_t size, bool declared, int status = 200) {
  test::Response r;
  r.status = status;
  r.body = std::string(size, 'x');
  r.declare_length = declared;
  return r;
}

}  // namespace

TEST(HttpClient, JudgesTheStatusBeforeTheDeclaredLengthAndCapsTheBody) {
  struct Case {
    test::Response reply;
    bool stop_at_error_status;
    std::optional<FailureKind> failure;  // nothing: answered
    std::size_t body_size;
  };
  auto lying = [](int status, std::uint64_t length) {
    test::Response r = body_of(10, true, status);
    r.declared_length = length;
    return r;
  };
  const std::vector<Case> cases{
      {body_of(1000, true), false, std::nullopt, 1000},
      {body_of(1000, false), false, std::nullopt, 1000},
      {body_of(1001, true), false, FailureKind::TooLarge, 0},
      {body_of(1001, false), false, FailureKind::TooLarge, 0},
      {lying(200, 1u << 30), false, FailureKind::TooLarge, 0},
      {lying(503, 1u << 30), true, std::nullopt, 0},  // the status wins over the length
      {body_of(500, true, 404), true, std::nullopt, 0},
      {body_of(500, true, 404), false, std::nullopt, 500},
      {lying(200, 20), false, FailureKind::Body, 0},  // closed before the declared end
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    FakeServer server([&](const test::Request&) { return cases[i].reply; });
    Request request = to(server.base_url());
    request.max_body_bytes = 1000;
    request.stop_at_error_status = cases[i].stop_at_error_status;
    auto r = get(request);
    if (cases[i].failure) {
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(r.error().kind, *cases[i].failure) << i << ": " << r.error().text;
      EXPECT_NE(r.error().text.find(server.base_url()), std::string::npos) << r.error().text;
    } else {
      ASSERT_TRUE(r) << i << ": " << r.error().text;
      EXPECT_EQ(r->status, cases[i].reply.status) << i;
      EXPECT_EQ(r->body.size(), cases[i].body_size) << i;
    }
  }
}

TEST(HttpClient, NoReplyIsToldApartFromABrokenBody) {
  const test::ClosedPort closed;
  auto nobody = get(to("http://127.0.0.1:" + std::to_string(closed.port()) + "/"));
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().kind, FailureKind::NoReply);

  FakeServer slow([](const test::Request&) {
    test::Response r = body_of(50, true);
    r.piece_size = 1;
    r.piece_pause = 300ms;
    return r;
  });
  // The head comes at once, well inside the time-out; the body keeps coming but would take fifteen
  // seconds.
  Request request = to(slow.base_url());
  request.timeout = 5s;
  auto cut = get(request);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, FailureKind::Body) << cut.error().text;
}

TEST(HttpClient, RedirectsFollowTheRuleAndTheLimit) {
  FakeServer other([](const test::Request&) { return test::Response::json("elsewhere"); });
  FakeServer server([&](const test::Request& req) {
    const std::string path = req.path();
    if (path.starts_with("/hop/")) {
      const int left = std::stoi(path.substr(5));
      test::Response r = test::Response::redirect(left > 0 ? std::to_string(left - 1) : "/final", 307);
      r.body = "hop " + std::to_string(left);
      return r;
    }
    if (path == "/away") {
      test::Response r = test::Response::redirect(other.base_url() + "x");
      r.body = "redirect page";
      return r;
    }
    return test::Response::json("final");
  });
  auto same_host = [&](const Url& url) { return url.scheme == "http" && url.port == server.port(); };
  struct Case {
    std::string path;
    unsigned max_follow;
    bool fail;
    bool restricted;
    std::optional<std::string> body;  // nothing: the request fails
  };
  const std::vector<Case> cases{
      {"hop/1", 2, false, true, "final"},
      {"hop/1", 1, false, true, "hop 0"},  // one more redirect than the limit: its reply is the answer
      {"hop/1", 1, true, true, std::nullopt},
      {"away", 10, false, true, "redirect page"},  // another host is not followed
      {"away", 10, true, true, std::nullopt},
      {"away", 10, true, false, "elsewhere"},
  };
  for (const auto& c : cases) {
    Request request = to(server.base_url() + c.path);
    request.redirects.max_follow = c.max_follow;
    request.redirects.fail_when_not_followed = c.fail;
    if (c.restricted) request.redirects.allow = same_host;
    auto r = get(request);
    if (!c.body) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().kind, FailureKind::NoReply);
      continue;
    }
    ASSERT_TRUE(r) << c.path << ": " << r.error().text;
    EXPECT_EQ(r->body, *c.body) << c.path << " " << c.max_follow;
  }
}

TEST(HttpClient, CredentialsStayWithTheirOrigin) {
  FakeServer other([](const test::Request&) { return test::Response::json("there"); });
  FakeServer server([&](const test::Request& req) {
    if (req.path() == "/here") return test::Response::redirect("/next");
    if (req.path() == "/next") return test::Response::redirect(other.base_url());
    return test::Response::json("?", 404);
  });
  Request request = to(server.base_url() + "here");
  request.headers = {{"Cookie", "a=1"}, {"Authorization", "Bearer x"}, {"X-Kept", "yes"}};
  auto r = get(request);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->body, "there");
  EXPECT_EQ(r->url, other.base_url());
  const auto second = server.requests().at(1);
  EXPECT_EQ(second.header("Cookie"), "a=1");
  EXPECT_EQ(second.header("Authorization"), "Bearer x");
  const auto third = other.requests().at(0);
  EXPECT_EQ(third.count("Cookie") + third.count("Authorization"), 0u);
  EXPECT_EQ(third.header("X-Kept"), "yes");
}

TEST(HttpClient, ErrorTextsNameTheAddressButNeverItsQuery) {
  const std::pair<std::string_view, std::string_view> addresses[] = {
      {"https://www.tiktok.com/api-live/user/room?aid=1988&uniqueId=alice&staleTime=600000",
       "https://www.tiktok.com/api-live/user/room"},
      {"https://user:secret@Example.com:8443/a/./b?x=1#frag", "https://example.com:8443/a/b"},
      {"https://example.com", "https://example.com/"},
      {"http://127.0.0.1:80/p?", "http://127.0.0.1/p"},
      {"https://example.com/p#a?b", "https://example.com/p"},
      // Not readable as a URL: the text before any query, without the user part.
      {"https://user:secret@exa mple.com/p?uniqueId=alice", "https://exa mple.com/p"},
      {"room?uniqueId=alice", "room"},
  };
  for (const auto& [url, shown] : addresses) EXPECT_EQ(address_for_text(url), shown) << url;

  FakeServer server([](const test::Request& req) {
    const std::string path = req.path();
    if (path == "/big") return body_of(2000, true);
    if (path == "/cut") {
      test::Response r = body_of(10, true);
      r.declared_length = 20;
      return r;
    }
    if (path == "/loop") return test::Response::redirect("/loop?again=alice");
    if (path == "/missing") return test::Response::json("no", 404);
    test::Response r;
    r.hang = true;
    return r;
  });
  const std::string query = "?uniqueId=alice&device_id=42";
  const test::ClosedPort closed;
  const std::string nowhere = "127.0.0.1:" + std::to_string(closed.port());
  struct Case {
    std::string url;
    FailureKind kind;
    std::string address;  // what the text names
  };
  const std::vector<Case> cases{
      {"http://user:secret@" + nowhere + "/room" + query, FailureKind::NoReply, "http://" + nowhere + "/room"},
      {server.base_url() + "big" + query, FailureKind::TooLarge, server.base_url() + "big"},
      {server.base_url() + "cut" + query, FailureKind::Body, server.base_url() + "cut"},
      {server.base_url() + "loop" + query, FailureKind::NoReply, server.base_url() + "loop"},
      {server.base_url() + "hang" + query, FailureKind::NoReply, server.base_url() + "hang"},
  };
  for (const Case& c : cases) {
    Request request = to(c.url);
    request.max_body_bytes = 1000;
    request.redirects.max_follow = 3;
    if (c.url.starts_with(server.base_url() + "hang")) request.timeout = 500ms;  // never answers
    auto r = get(request);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text;
    EXPECT_TRUE(r.error().text.starts_with("request for " + c.address + " failed: ")) << r.error().text;
    for (std::string_view secret : {"?", "alice", "device_id", "secret"})
      EXPECT_EQ(r.error().text.find(secret), std::string::npos) << r.error().text;
  }

  Request request = to(server.base_url() + "missing" + query);
  request.stop_at_error_status = true;
  auto missing = get(request);
  ASSERT_TRUE(missing) << missing.error().text;
  EXPECT_EQ(status_error_text(missing->status, missing->url), "HTTP status 404 for " + server.base_url() + "missing");
}

TEST(HttpClient, AHeadOnlyAnswerIsCompleteWithItsHead) {
  // Bodies that never end, without a declared length and with one far over the cap.
  // And a body cut short of its declared length: the head was all that was asked for.
  using Length = std::optional<std::uint64_t>;
  struct Case {
    Length declared;
    bool held;
  };
  for (const Case c : {Case{Length(), true}, Case{Length(1u << 30), true}, Case{Length(1u << 30), false}}) {
    FakeServer server([c](const test::Request&) {
      test::Response r;
      r.headers.push_back({"Set-Cookie", "a=1"});
      r.body = "<html>a body that never ends";
      r.declare_length = c.declared.has_value();
      r.declared_length = c.declared;
      r.hold_after_head = c.held;
      return r;
    });
    Request request = to(server.base_url());
    request.head_only = true;
    request.max_body_bytes = 1000;
    auto r = get(request);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 200);
    ASSERT_FALSE(r->headers.empty());
    EXPECT_EQ(r->headers[0].value, "a=1");
    EXPECT_EQ(r->body, "");
  }
}

TEST(HttpClient, RequestsOfOneClientShareTheConnectionTheServerKeeps) {
  FakeServer server([](const test::Request& req) {
    test::Response r = test::Response::json(req.path() == "/empty" ? "" : "body");
    r.keep_alive = true;
    return r;
  });
  auto client = std::make_shared<Client>();
  struct Case {
    std::string path;
    bool through_client;
    bool head_only;
  };
  const std::vector<Case> cases{
      {"a", true, false},
      {"b", true, false},
      {"empty", true, true},  // a head-only answer whose body is empty leaves the connection open
      {"c", true, false},
      {"d", false, false},  // without a client: a connection of its own
      {"e", false, false},
  };
  for (const Case& c : cases) {
    Request request = to(server.base_url() + c.path);
    if (c.through_client) request.client = client;
    request.head_only = c.head_only;
    auto r = get(request);
    ASSERT_TRUE(r) << c.path << ": " << r.error().text;
  }
  std::vector<int> connections;
  for (const auto& request : server.requests()) connections.push_back(request.connection);
  EXPECT_EQ(connections, (std::vector<int>{1, 1, 1, 1, 2, 3}));
}
