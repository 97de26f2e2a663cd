// The "http" plugin with the application's own grants, against local servers: the scope of each
// window group, redirects hop by hop, header checks, a large upload and cancellation.
#include "config/permissions.hpp"
#include "fake_server.hpp"
#include "plugin_call.hpp"
#include "desktop/plugins/http.hpp"
#include "http/request.hpp"
#include "support/base64.hpp"
#include "wait.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace gantrove::config {
namespace {

using desktop::Json;
using desktop::plugins::base64_decode;
using desktop::plugins::base64_encode;
using desktop::plugins::testing::Answer;
using desktop::plugins::testing::PluginApp;
using test::FakeServer;
using test::Response;
using test::eventually;

// Window labels used in the calls. kGame is a label that the game-window capability covers, as the
// scope cases show.
const std::string kMain = "main";
const std::string kGame = "gantrove-game-wheel";

// The context holds only the application's own capabilities, so every call is checked against the
// real grants.
desktop::Context context() {
  desktop::Context c;
  c.permissions = desktop::PermissionAuthority(capabilities());
  return c;
}

// The refusal message the plugin gives for a URL outside the caller's scope.
std::string refused(const std::string& url) { return "url not allowed on the configured scope: " + url; }

class HttpPluginTest : public ::testing::Test {
 protected:
  HttpPluginTest() { plugins_.push_back(desktop::plugins::make_http_plugin()); }

  Answer call(const std::string& window, const std::string& command, Json args) {
    return desktop::plugins::testing::call(app_, plugins_, window, command, std::move(args));
  }
  // The config goes under "clientConfig". On success the answer's value is the request id that the
  // later calls take.
  Answer fetch(const std::string& window, Json config) { return call(window, "fetch", {{"clientConfig", config}}); }
  Answer send(const std::string& window, const Json& rid) { return call(window, "fetch_send", {{"rid", rid}}); }

  // The whole body of a request whose head has arrived.
  std::string body(const std::string& window, const Json& rid) {
    std::string out;
    // The piece count is bounded, so a body that never reports "done" ends the loop instead of
    // hanging the test.
    for (int pieces = 0; pieces < 100000; ++pieces) {
      Answer piece = call(window, "fetch_read_body", {{"rid", rid}});
      EXPECT_TRUE(piece.ok) << piece.value;
      if (!piece.ok) break;
      out += base64_decode(piece.value["data"].get<std::string>()).value();
      if (piece.value["done"].get<bool>()) break;
    }
    return out;
  }

  // fetch, fetch_send and the body; the head's answer with "body" added, or the failure.
  Answer request(const std::string& window, Json config) {
    // A refused fetch is returned as is. Otherwise the head's answer is extended with the decoded
    // body.
    Answer rid = fetch(window, config);
    if (!rid.ok) return rid;
    Answer head = send(window, rid.value);
    if (head.ok) head.value["body"] = body(window, rid.value);
    return head;
  }

  PluginApp app_{context()};
  std::vector<std::unique_ptr<desktop::Plugin>> plugins_;
};

TEST_F(HttpPluginTest, EachWindowGroupReachesOnlyItsScope) {
  // The server echoes the request path, so each sent case can confirm it reached the right URL.
  FakeServer server([](const test::Request& r) { return Response::json("{\"path\":\"" + r.path() + "\"}"); });
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string window, url;
    bool admitted;
    bool sent = false;  // only local servers are ever asked
  };
  const std::vector<Case> cases = {
      {kMain, "http://127.0.0.1:" + port + "/a", true, true},
      {kMain, "http://localhost:" + port + "/b", true, true},
      {kMain, "http://2130706433:" + port + "/c", true, true},  // 127.0.0.1 written as one number
      {kMain, "https://gantrove.app/Gantrove/api/me", true},
      {kMain, "https://203.0.113.5:8123/api/", true},
      {kMain, "http://192.168.1.20:8123/json", true},
      {kMain, "http://hub.local:8123/api/", true},
      {kMain, "http://203.0.113.5:8123/api/", false},
      {kMain, "http://10.1.2.3.evil.example:" + port + "/", false},
      {kMain, "http://127.0.0.2:" + port + "/", false},
      {kMain, "ftp://127.0.0.1:" + port + "/", false},
      {kMain, "http://127.0.0.1:" + port + "\\@evil.example/", false},
      {kGame, "https://gantrove.app/Gantrove/api/me", true},
      {kGame, "http://127.0.0.1:" + port + "/d", false},
      {kGame, "https://203.0.113.5:8123/api/", false},
      {kGame, "https://gantrove.app/Gantrove/account/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window + " " + c.url);
    Answer rid = fetch(c.window, {{"url", c.url}, {"method", "GET"}});
    ASSERT_EQ(rid.ok, c.admitted) << rid.value;
    if (!c.admitted) {
      // A refused URL fails at fetch, before any connection is made.
      EXPECT_EQ(rid.value, refused(c.url));
    } else if (c.sent) {
      Answer head = send(c.window, rid.value);
      ASSERT_TRUE(head.ok) << head.value;
      EXPECT_EQ(head.value["status"], 200);
      // The path after the last "/" is compared, for example "/a".
      EXPECT_EQ(Json::parse(body(c.window, rid.value))["path"], c.url.substr(c.url.rfind('/')));
    } else {
      // Admitted requests that are not sent are cancelled, so none is left open.
      EXPECT_TRUE(call(c.window, "fetch_cancel", {{"rid", rid.value}}).ok);
    }
  }
  // Only the three sent cases reach the server, so neither refused nor cancelled requests ever
  // connect.
  EXPECT_EQ(server.requests().size(), 3u);

  // A request belongs to the window that made it.
  Answer rid = fetch(kMain, {{"url", "http://127.0.0.1:" + port + "/e"}});
  // The request id is looked up per window, so the game window cannot send a request made by the
  // main window.
  EXPECT_EQ(send(kGame, rid.value).value, "there is no request " + rid.value.dump());
}

TEST_F(HttpPluginTest, RedirectsAreCheckedHopByHop) {
  FakeServer other([](const test::Request&) { return Response::json("{}"); });
  const std::string other_origin = "http://localhost:" + std::to_string(other.port());
  FakeServer first([&](const test::Request& r) {
    if (r.path() == "/cross") return Response::redirect(other_origin + "/landing");
    if (r.path() == "/same") return Response::redirect("/landing", 307);
    if (r.path() == "/out") return Response::redirect("http://203.0.113.5/x");
    if (r.path() == "/loop") return Response::redirect("/loop");
    if (r.path() == "/see-other") return Response::redirect("/landing", 303);
    return Response::json("{}");
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(first.port());
  const Json credentials = Json::array({Json::array({"Authorization", "Bearer secret"}),
                                        Json::array({"Cookie", "session=1"}), Json::array({"X-Keep", "yes"})});

  // On a cross-origin hop, Authorization and Cookie are dropped while other headers are kept.
  Answer cross = request(kMain, {{"url", origin + "/cross"}, {"headers", credentials}});
  ASSERT_TRUE(cross.ok) << cross.value;
  EXPECT_EQ(cross.value["url"], other_origin + "/landing");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].header("Authorization"));
  EXPECT_FALSE(other.requests()[0].header("Cookie"));
  EXPECT_EQ(other.requests()[0].header("X-Keep"), "yes");

  // A same-origin 307 keeps the method, the body and the credentials.
  Answer same = request(kMain, {{"url", origin + "/same"}, {"method", "PUT"}, {"headers", credentials},
                                {"data", base64_encode("kept")}});
  ASSERT_TRUE(same.ok) << same.value;
  auto landing = first.requests().back();
  EXPECT_EQ(landing.method, "PUT");
  EXPECT_EQ(landing.body, "kept");
  EXPECT_EQ(landing.header("Authorization"), "Bearer secret");
  EXPECT_EQ(landing.header("Cookie"), "session=1");

  // A 303 turns the POST into a GET without a body, and the Content-Type header goes with the
  // body.
  Answer see_other = request(kMain, {{"url", origin + "/see-other"}, {"method", "POST"}, {"data", base64_encode("x")},
                                     {"headers", Json::array({Json::array({"Content-Type", "text/plain"})})}});
  ASSERT_TRUE(see_other.ok) << see_other.value;
  landing = first.requests().back();
  EXPECT_EQ(landing.method, "GET");
  EXPECT_EQ(landing.body, "");
  EXPECT_FALSE(landing.header("Content-Type"));

  const std::size_t before = first.requests().size();
  // The redirect target is checked against the scope like the first URL, so the request stops
  // after one hop.
  EXPECT_EQ(request(kMain, {{"url", origin + "/out"}}).value, refused("http://203.0.113.5/x"));
  EXPECT_EQ(request(kMain, {{"url", origin + "/loop"}}).value, "too many redirects (more than 10)");
  // /out costs one request. /loop costs eleven: the first and ten followed redirects, with the
  // eleventh redirect refused.
  EXPECT_EQ(first.requests().size(), before + 1 + 11);
}

TEST_F(HttpPluginTest, HeadersThatCouldSplitTheRequestAreRefused) {
  FakeServer server([](const test::Request&) { return Response::json("{}"); });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  // Each case puts CR, LF, NUL or an empty name into a header name or value.
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"X-Note", "a\r\nX-Injected: 1"}, {"X-Note", "a\nb"},        {"X-Note", std::string("a\0b", 3)},
      {"X-Note\r\nX-Injected", "1"},    {"X-Note: 1\r\nX", "2"},     {"", "empty name"},
  };
  for (const auto& [name, value] : headers) {
    Answer rid = fetch(kMain, {{"url", url}, {"headers", Json::array({Json::array({name, value})})}});
    EXPECT_FALSE(rid.ok) << Json(name) << Json(value);
    EXPECT_NE(rid.value.get<std::string>().find("holds a line break, a NUL"), std::string::npos) << rid.value;
  }
  // Every refusal happens at fetch, so the server sees nothing.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpPluginTest, BinaryUploadOf25MiBArrivesIntact) {
  FakeServer server([](const test::Request&) {
    Response r;
    r.status = 204;
    return r;
  });
  // 25 MiB is 26214400 bytes of seeded random data, so any corruption or truncation would show in
  // the comparison.
  std::string bytes(25 * 1024 * 1024, '\0');
  std::mt19937 random(7);
  for (char& b : bytes) b = static_cast<char>(random());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/cache-audio/sound-1";
  Json config = {{"url", url}, {"method", "POST"}, {"headers", Json::array({Json::array({"Content-Type", "audio/mpeg"})})},
                 {"data", base64_encode(bytes)}};
  Answer answer = request(kMain, config);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["status"], 204);
  ASSERT_EQ(server.requests().size(), 1u);
  const auto received = server.requests()[0];
  EXPECT_EQ(received.header("Content-Type"), "audio/mpeg");
  // The upload goes out without an Expect header, so the body is sent without waiting for a 100
  // Continue reply.
  EXPECT_FALSE(received.header("Expect"));
  EXPECT_TRUE(received.body == bytes);
}

TEST_F(HttpPluginTest, ABodyUpToTheLimitIsTakenAndOneByteMoreIsRefused) {
  // The scope check is replaced by one that admits every URL, so only the size limit decides. The
  // request is only parsed and never sent.
  const auto anywhere = [](std::string_view) { return true; };
  Json config = {{"url", "http://127.0.0.1:9/cache-audio/sound-1"}, {"method", "POST"}};
  // With a limit of 16, bodies of 15 and 16 bytes are taken whole.
  for (const std::size_t size : {15, 16}) {
    config["data"] = base64_encode(std::string(size, 'x'));
    auto read = desktop::plugins::http::read_request(config, anywhere, 16);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->body->size(), size);
  }
  for (const std::size_t size : {17, 40}) {
    config["data"] = base64_encode(std::string(size, 'x'));
    EXPECT_EQ(desktop::plugins::http::read_request(config, anywhere, 16).error(), "the request body is larger than 16 bytes") << size;
  }
  config["data"] = base64_encode(std::string(17, 'x'));
  // Without the third argument the default limit applies, and it admits 17 bytes.
  EXPECT_TRUE(desktop::plugins::http::read_request(config, anywhere));
}

TEST_F(HttpPluginTest, CancelStopsTheRequestAndItsBody) {
  FakeServer slow([](const test::Request& r) {
    Response response;
    response.hang = r.path() == "/never";
    response.body = std::string(400 * 1024, 'x');
    response.piece_size = 1024;
    response.piece_pause = std::chrono::milliseconds(20);  // about 8 s for the whole body
    return response;
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(slow.port());

  Answer rid = fetch(kMain, {{"url", origin + "/slow"}});
  ASSERT_TRUE(send(kMain, rid.value).ok);
  Answer first = call(kMain, "fetch_read_body", {{"rid", rid.value}});
  ASSERT_TRUE(first.ok);
  EXPECT_FALSE(first.value["done"].get<bool>());
  // This read waits for the next piece while the body is cancelled from another call.
  auto waiting = desktop::plugins::testing::call_async(app_, plugins_, kMain, "fetch_read_body", {{"rid", rid.value}});
  // The pause lets the waiting read start before the cancel arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(call(kMain, "fetch_cancel_body", {{"rid", rid.value}}).ok);
  Answer after = desktop::plugins::testing::wait(waiting);
  if (after.ok) after = call(kMain, "fetch_read_body", {{"rid", rid.value}});  // a piece was on its way
  EXPECT_FALSE(after.ok);
  // The server notices the hang-up at its next piece.
  ASSERT_TRUE(eventually([&] { return slow.bodies_cut_short() > 0; }));
  // Exactly one body was cut short, the one from /slow.
  EXPECT_EQ(slow.bodies_cut_short(), 1);

  Answer never = fetch(kMain, {{"url", origin + "/never"}});
  auto head = desktop::plugins::testing::call_async(app_, plugins_, kMain, "fetch_send", {{"rid", never.value}});
  // The server must have seen both /slow and /never before the cancel, so the cancel hits a
  // request that is actually in flight.
  ASSERT_TRUE(slow.wait_for_requests(2, std::chrono::seconds(60)));
  EXPECT_TRUE(call(kMain, "fetch_cancel", {{"rid", never.value}}).ok);
  // The pending fetch_send ends with the cancellation message instead of waiting for a head that
  // never comes.
  EXPECT_EQ(desktop::plugins::testing::wait(head).value, "the request was cancelled");
  ASSERT_TRUE(eventually([&] { return slow.hung_connections_closed_by_client() > 0; }));
  EXPECT_EQ(slow.hung_connections_closed_by_client(), 1);
}

}  // namespace
}  // namespace gantrove::config
