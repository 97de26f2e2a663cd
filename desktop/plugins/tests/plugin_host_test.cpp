// The http and updater plugins in the real host: a page of a real window uses their page APIs
// against local servers and reports what it saw.
#include "desktop/builder.hpp"
#include "desktop/plugins/http.hpp"
#include "desktop/plugins/updater.hpp"
#include "harness.hpp"
#include "update_fixture.hpp"

#include <gtest/gtest.h>

namespace gantrove::desktop::plugins {
namespace {

// G.invoke('report') sends the page's result to the reporting handler that run_page installs.
constexpr const char* kPrelude = R"(<!doctype html><meta charset="utf-8"><script>
const G = window.__GANTROVE__;
function report(value) { return G.invoke('report', { value: value }); }
</script>)";

Permission allow(std::string command, std::vector<std::string> scope = {}) {
  return Permission{std::move(command), std::move(scope), false};
}

// Runs a window "main" showing `page` until it reports once (or the run's limit passes); answers
// the report.
Json run_page(Context context, const std::string& page) {
  // Overwrites the caller's windows and identifier with a single window "main" loading index.html.
  context.identifier = "app.gantrove.plugintest";
  context.windows = {WindowConfig{}};
  context.windows[0].label = "main";
  context.windows[0].url = "index.html";
  context.windows[0].title = "plugins";
  // Shared so that each copy of the asset callback keeps the page text alive.
  auto text = std::make_shared<std::string>(kPrelude + page);
  context.assets = [text](std::string_view path) -> std::optional<Asset> {
    // Only /index.html is served; every other path has no asset.
    if (path != "/index.html") return std::nullopt;
    return Asset{*text, "text/html"};
  };
  desktop::testing::Reports reports;
  Builder builder;
  builder.plugin(make_updater_plugin());
  builder.plugin(make_http_plugin());
  // The handler gathers reports into reports and is given 1, the number of reports the page sends.
  builder.invoke_handler(desktop::testing::reporting_handler(reports, 1));
  const int code = desktop::testing::run_app(builder, std::move(context));
  EXPECT_EQ(code, 0) << "the page did not report in time";
  std::lock_guard g(reports.mutex);
  // The first report, or null when none came.
  return reports.values.empty() ? Json() : reports.values.front();
}

// (Large uploads and the body limit are proven through the plugin in config/tests; here the page's way.)
TEST(PluginHost, PageFetchesThroughTheHost) {
  // /echo returns the request body unchanged; any other path gets 404 with body "nope".
  test::FakeServer server([](const test::Request& r) {
    test::Response response;
    if (r.path() == "/echo") {
      response.headers = {{"Content-Type", "application/octet-stream"}};
      response.body = r.body;
    } else {
      response.status = 404;
      response.body = "nope";
    }
    return response;
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  Context context;
  Capability main;
  main.windows = {"main"};
  for (const char* c : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"})
    main.permissions.push_back(allow(std::string("plugin:http|") + c, {"http://127.0.0.1:*/*"}));
  context.permissions = PermissionAuthority({main});

  Json seen = run_page(std::move(context), "<script>const ORIGIN = " + Json(origin).dump() + R"(;
(async () => {
  const out = {};
  const bytes = new Uint8Array(4 * 1024 * 1024);  // several pieces each way
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 11)) & 255;
  try {
    const response = await G.http.fetch(ORIGIN + '/echo', { method: 'POST', body: bytes, connectTimeout: 4000,
                                                           headers: { 'Content-Type': 'application/octet-stream' } });
    const back = new Uint8Array(await response.arrayBuffer());
    let same = back.length === bytes.length;
    for (let i = 0; same && i < back.length; i++) same = back[i] === bytes[i];
    Object.assign(out, { status: response.status, ok: response.ok, url: response.url, same,
                         type: response.headers.get('content-type') });
    const missing = await G.http.fetch(ORIGIN + '/missing');
    Object.assign(out, { missingStatus: missing.status, missingOk: missing.ok, missingText: await missing.text() });
  } catch (error) {
    out.error = String(error && error.message || error);
  }
  try { await G.http.fetch('http://203.0.113.5/x'); } catch (error) { out.refused = error.message; }
  // A page cannot replace what the host and its plugins put there.
  try { G.invoke = null; G.http = null; } catch (_) {}
  out.fixed = typeof G.invoke === 'function' && typeof G.http.fetch === 'function';
  report(out);
})();
</script>)");
  // The absence of "error" shows that both allowed fetches succeeded. "refused" holds the scope
  // message.
  EXPECT_EQ(seen, Json({{"status", 200}, {"ok", true}, {"url", origin + "/echo"}, {"same", true},
                        {"type", "application/octet-stream"}, {"missingStatus", 404}, {"missingOk", false},
                        {"missingText", "nope"}, {"fixed", true},
                        {"refused", "url not allowed on the configured scope: http://203.0.113.5/x"}}));
  // Only the two allowed requests reach the server; the refused URL never does.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].body.size(), 4u * 1024 * 1024);
}

TEST(PluginHost, PageUpdatesWithProgress) {
  testing::UpdateFixture fixture;
  // The package is the gzip of a 400 KiB program, signed with the "release" key.
  const std::string key = fixture.make_key("release");
  const std::string program = testing::UpdateFixture::program(400 * 1024);
  const std::string package = testing::gzip(program);
  fixture.serve("gantrove.gz", package);
  // The manifest carries a linux-x86_64 entry pointing at the served package, with its signature.
  fixture.serve("Gantrove/latest.json",
                Json({{"version", "1.10.0"},
                      {"notes", "Notes."},
                      {"platforms", {{"linux-x86_64", {{"url", fixture.url("gantrove.gz")},
                                                        {"signature", fixture.sign("release", package)}}}}}})
                    .dump());
  Context context = fixture.context(key);
  // Adds plugin:event|listen to the fixture's first capability, next to its existing grants.
  auto capabilities = context.permissions.capabilities();
  capabilities[0].permissions.push_back(allow("plugin:event|listen"));
  context.permissions = PermissionAuthority(capabilities);

  Json seen = run_page(std::move(context), R"(<script>
(async () => {
  const out = { events: [], received: 0 };
  try {
    const update = await G.updater.check();
    Object.assign(out, { version: update.version, current: update.currentVersion, body: update.body });
    await update.downloadAndInstall((e) => {
      out.events.push(e.event);
      if (e.event === 'Started') out.contentLength = e.data.contentLength;
      if (e.event === 'Progress') out.received += e.data.chunkLength;
    });
    out.installed = true;
  } catch (error) {
    out.error = String(error && error.message || error);
  }
  report(out);
})();
</script>)");
  // value() with a default lets a missing "error" key pass as empty.
  EXPECT_EQ(seen.value("error", ""), "");
  EXPECT_EQ(seen["version"], "1.10.0");
  // 1.9.12 is the running version that the fixture's context provides.
  EXPECT_EQ(seen["current"], "1.9.12");
  EXPECT_EQ(seen["body"], "Notes.");
  EXPECT_EQ(seen["installed"], true);
  // Both the announced length and the sum of the chunk lengths equal the compressed package size,
  // not the program size.
  EXPECT_EQ(seen["contentLength"], package.size());
  EXPECT_EQ(seen["received"], package.size());
  ASSERT_GE(seen["events"].size(), 3u);
  EXPECT_EQ(seen["events"].front(), "Started");
  EXPECT_EQ(seen["events"].back(), "Finished");
  // The target ends up holding the decompressed program byte for byte.
  EXPECT_TRUE(testing::read_file(fixture.target()) == program);
}

}  // namespace
}  // namespace gantrove::desktop::plugins

// Runs every test in this file under the name "plugin host tests".
int main(int argc, char** argv) {
  return gantrove::desktop::testing::run_all_tests(argc, argv, "plugin host tests", 1500);
}
