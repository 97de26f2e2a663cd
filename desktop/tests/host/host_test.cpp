// The GTK/WebKit host in real windows: configuration, the page bridge, event order, frame and
// origin checks, navigation, shared storage and grants. Pages report through an app command.
#include "desktop/builder.hpp"
#include "desktop/host.hpp"
#include "harness.hpp"
#include "wait.hpp"

// gtest before the X11 headers: X11 defines macros (None, Bool) that clash with gtest names.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace gantrove::desktop;
using namespace gantrove::desktop::testing;

namespace {

// The non-ASCII dash checks that the title text reaches GTK and comes back through
// plugin:window|title unchanged.
constexpr const char* kTitle = "Gantrove — LIVE control room";

// Text that breaks a call or an event built as script text instead of passed as data.
constexpr const char* kAwkward = "quote \" apostrophe ' back \\ \n line \u2028 para \u2029 </script> ${x} `";

// A string as a literal inside an inline <script> of a test page.
std::string script_literal(const std::string& text) {
  // dump() escapes quotes, backslashes and control characters. The loop then breaks each "</", so
  // a "</script>" inside the text cannot close the page's inline script. For example, "</script>"
  // becomes "<\/script>", which JavaScript reads as the same string. The +3 step skips the three
  // characters just written.
  std::string literal = Json(text).dump();
  for (std::size_t at = 0; (at = literal.find("</", at)) != std::string::npos; at += 3)
    literal.replace(at, 2, "<\\/");
  return literal;
}

// Every page gets this helper: report(value) hands a value to the test.
constexpr const char* kPrelude = R"(<!doctype html><meta charset="utf-8"><script>
const G = window.__GANTROVE__;
function report(value) { return G.invoke('report', { value: value }); }
</script>)";

// Pages come from a map shared by pointer, so every copy of the asset lambda sees the same pages.
// Unknown paths give nullopt, which the page sees as a 404.
Context make_context(std::map<std::string, std::string> pages, std::vector<WindowConfig> windows,
                     PermissionAuthority permissions = {}) {
  Context c;
  c.product_name = "Gantrove Test";
  c.version = "1.2.3";
  c.identifier = "app.gantrove.hosttest";
  c.windows = std::move(windows);
  c.permissions = std::move(permissions);
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(pages));
  c.assets = [shared](std::string_view path) -> std::optional<Asset> {
    // The explicit length of 8 is needed because the literal holds NUL bytes; the scheme test
    // later compares these exact bytes and compiles them.
    if (path == "/runtime.wasm") return Asset{std::string("\0asm\1\0\0\0", 8), "application/wasm"};
    while (path.starts_with('/')) path.remove_prefix(1);
    auto it = shared->find(std::string(path));
    if (it == shared->end()) return std::nullopt;
    return Asset{std::string(kPrelude) + it->second, "text/html"};
  };
  return c;
}

// A size of 1220×850 with a minimum of 900×680. The first test reads these values back from GTK
// and from the X server.
WindowConfig window_config(std::string label, std::string url) {
  WindowConfig w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.title = kTitle;
  w.width = 1220;
  w.height = 850;
  w.min_width = 900;
  w.min_height = 680;
  return w;
}

// A capability that applies to the given window label patterns ("*" and "game-*" appear below).
// Each command becomes a Permission whose other two fields are left empty and false.
Capability grant(std::vector<std::string> windows, std::vector<std::string> commands) {
  Capability cap;
  cap.identifier = "test";
  cap.windows = std::move(windows);
  for (auto& c : commands) cap.permissions.push_back(Permission{c, {}, false});
  return cap;
}

// The four event commands, granted together to any page that listens or emits.
const std::vector<std::string> kEventGrants = {"plugin:event|listen", "plugin:event|unlisten",
                                               "plugin:event|emit", "plugin:event|emit_to"};

TEST(Host, MainWindowFollowsItsConfiguration) {
  // Filled in on the main loop during the run and checked only after run_app returns.
  struct Seen {
    bool setup_saw_window = false, setup_on_main_thread = false;
    std::string title;
    int default_w = 0, default_h = 0, position = -1;
    bool resizable = false;
    int mapped_w = 0, mapped_h = 0;
    long hint_flags = 0;
    int hint_min_w = 0, hint_min_h = 0;
    int shrunk_w = 0, shrunk_h = 0;
  } seen;
  auto main_thread = std::this_thread::get_id();
  WindowConfig later = window_config("later", "index.html");
  // Configured but not created at start, so the setup hook lists "main" alone.
  later.create = false;
  std::vector<std::string> labels;
  Context context = make_context({{"index.html", "<p>main</p>"}},
                                 {window_config("main", "index.html"), later});
  // A 2×1 icon of 8 RGBA bytes whose second pixel has alpha 128, so a lost or premultiplied alpha
  // channel would change the bytes read back.
  context.default_icon = Icon{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  int icon_w = 0, icon_h = 0;
  guchar icon_pixel[8] = {};
  Builder builder;
  int code = run_app(builder, std::move(context), [&](App& app) {
    if (GList* icons = gtk_window_get_default_icon_list()) {
      auto* pixbuf = GDK_PIXBUF(icons->data);
      icon_w = gdk_pixbuf_get_width(pixbuf);
      icon_h = gdk_pixbuf_get_height(pixbuf);
      // Copies only when the shape matches: one row of two 4-byte pixels is exactly the 8 bytes
      // copied.
      if (gdk_pixbuf_get_has_alpha(pixbuf) && icon_w == 2 && icon_h == 1)
        std::memcpy(icon_pixel, gdk_pixbuf_read_pixels(pixbuf), 8);
      g_list_free(icons);
    }
    seen.setup_saw_window = app.has_window("main");
    labels = app.window_labels();
    seen.setup_on_main_thread = std::this_thread::get_id() == main_thread;
    GtkWindow* w = native_window(app, "main");
    // A failing ASSERT here returns from the setup lambda only, not from the test.
    ASSERT_NE(w, nullptr);
    seen.title = gtk_window_get_title(w);
    gtk_window_get_default_size(w, &seen.default_w, &seen.default_h);
    GtkWindowPosition position;
    g_object_get(w, "window-position", &position, nullptr);
    seen.position = position;
    seen.resizable = gtk_window_get_resizable(w);
    // Once mapped, the window is asked to shrink below its minimum; the run ends when the X
    // server's answer has changed its size (or, failing that, after half a minute).
    int step = 0;
    gint64 give_up = 0;
    // The lambda is mutable and poll keeps a single copy of it, so step and give_up persist from
    // one 50 ms tick to the next.
    poll(50, [&app, w, &seen, step, give_up]() mutable {
      // The window's X id and the size the server grants only exist once the window is mapped.
      if (!gtk_widget_get_mapped(GTK_WIDGET(w))) return false;
      if (step == 0) {
        give_up = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        gtk_window_get_size(w, &seen.mapped_w, &seen.mapped_h);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        XSizeHints hints{};
        long supplied = 0;
        // The WM_NORMAL_HINTS are read back from the X server itself, which shows that the minimum
        // size reached the server and not just GTK's own state.
        XGetWMNormalHints(gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk)),
                          gdk_x11_window_get_xid(gdk), &hints, &supplied);
        seen.hint_flags = hints.flags;
        seen.hint_min_w = hints.min_width;
        seen.hint_min_h = hints.min_height;
        gtk_window_resize(w, 300, 200);  // below the minimum
      }
      ++step;
      gtk_window_get_size(w, &seen.shrunk_w, &seen.shrunk_h);
      // Polling continues while the width still equals the mapped width and the 30 s deadline has
      // not passed. Once the server answers, shrunk_* hold the clamped size, 900×680.
      if (seen.shrunk_w == seen.mapped_w && g_get_monotonic_time() < give_up) return false;
      app.exit(0);
      return true;
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(seen.setup_saw_window) << "windows are created before the setup hook runs";
  EXPECT_EQ(labels, std::vector<std::string>{"main"}) << "a window not marked for creation waits";
  EXPECT_EQ(icon_w, 2);
  EXPECT_EQ(icon_h, 1);
  EXPECT_EQ(std::vector<int>(icon_pixel, icon_pixel + 8), (std::vector<int>{255, 0, 0, 255, 0, 0, 255, 128}))
      << "the default window icon keeps its RGBA bytes";
  EXPECT_TRUE(seen.setup_on_main_thread);
  EXPECT_EQ(seen.title, kTitle);
  EXPECT_EQ(seen.default_w, 1220);
  EXPECT_EQ(seen.default_h, 850);
  EXPECT_EQ(seen.position, GTK_WIN_POS_NONE) << "the system places the window";
  EXPECT_TRUE(seen.resizable);
  EXPECT_EQ(seen.mapped_w, 1220);
  EXPECT_EQ(seen.mapped_h, 850);
  EXPECT_TRUE(seen.hint_flags & PMinSize);
  // No position hints are set, so the window manager chooses where the window goes.
  EXPECT_FALSE(seen.hint_flags & (PPosition | USPosition));
  EXPECT_EQ(seen.hint_min_w, 900);
  EXPECT_EQ(seen.hint_min_h, 680);
  EXPECT_EQ(seen.shrunk_w, 900) << "the window cannot be made narrower than its minimum";
  EXPECT_EQ(seen.shrunk_h, 680);
}

// A window shows its configured background from its creation, before its page has loaded, so
// the first frames are not the toolkit's light grey; its web view is transparent over it (frames
// of see-through pages stay see-through). A colour not of the form "#rrggbb" is ignored. The
// toolkit's dark variant is asked for, for the menus a page cannot style.
TEST(Host, WindowsShowTheirBackgroundBeforeThePageLoads) {
  // Each case becomes one window whose label names the case. A null window colour means the
  // window's own background is not compared.
  struct Case {
    const char* label;
    const char* colour;
    const char* view;    // what the web view paints behind its pages
    const char* window;  // what the window paints behind the web view
  };
  // "rule" is not 7 characters long, and "named" does not start with '#', so both are rejected by
  // the "#rrggbb" check. Their web views keep the default opaque white, and the text is never
  // placed in a style rule.
  const Case cases[] = {
      {"dark", "#10131b", "rgba(0,0,0,0)", "rgb(16,19,27)"},
      {"plain", "", "rgb(255,255,255)", nullptr},
      {"rule", "#000;} window { x: y", "rgb(255,255,255)", nullptr},
      {"named", "red", "rgb(255,255,255)", nullptr},
  };
  std::vector<WindowConfig> windows;
  for (const Case& c : cases) {
    windows.push_back(window_config(c.label, "index.html"));
    windows.back().background_color = c.colour;
  }
  struct Seen {
    GdkRGBA view{}, window{};
    bool loading = false;
  };
  std::map<std::string, Seen> seen;
  gboolean dark = FALSE;
  Context context = make_context({{"index.html", "<p>page</p>"}}, windows);
  // The run reads this back from the process-wide GTK setting a few lines below.
  context.prefer_dark_theme = true;
  Builder builder;
  int code = run_app(builder, std::move(context), [&](App& app) {
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    // The setting is the process's: later tests start from the toolkit's default again.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    for (const Case& c : cases) {
      Seen& s = seen[c.label];
      WebKitWebView* view = native_web_view(app, c.label);
      // A progress below 1.0 shows that these colours were read while the page was still loading,
      // so they were set when the window was created.
      s.loading = webkit_web_view_get_estimated_load_progress(view) < 1.0;
      webkit_web_view_get_background_color(view, &s.view);
      // gtk_style_context_get hands back a copy that the caller frees. It stays null when no
      // colour is available, and the Seen value is then left zeroed.
      GdkRGBA* window = nullptr;
      gtk_style_context_get(gtk_widget_get_style_context(GTK_WIDGET(native_window(app, c.label))),
                            GTK_STATE_FLAG_NORMAL, "background-color", &window, nullptr);
      if (window) {
        s.window = *window;
        gdk_rgba_free(window);
      }
    }
    app.exit(0);
  });
  // gdk_rgba_to_string writes "rgb(…)" for an opaque colour and "rgba(…)" otherwise, which is the
  // form of the expected strings in cases.
  auto text = [](const GdkRGBA& rgba) {
    gchar* text = gdk_rgba_to_string(&rgba);
    std::string copy = text;
    g_free(text);
    return copy;
  };
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(dark);
  for (const Case& c : cases) {
    const Seen& s = seen[c.label];
    EXPECT_TRUE(s.loading) << c.label << ": the check runs before the page has loaded";
    EXPECT_EQ(text(s.view), c.view) << c.label << ": the web view";
    if (c.window) {
      EXPECT_EQ(text(s.window), c.window) << c.label << ": the window";
    }
  }
}

TEST(Host, RunEndsWithExitCodeLastWindowOrSetupFailure) {
  auto context = [](std::vector<WindowConfig> windows) {
    return make_context({{"index.html", "<p>page</p>"}}, std::move(windows));
  };
  {
    Builder builder;
    // The thread is joined before setup returns, so code 7 is already set when the loop starts,
    // and the run ends with it.
    EXPECT_EQ(run_app(builder, context({window_config("main", "index.html")}),
                      [](App& app) { std::thread([&app] { app.exit(7); }).join(); }),
              7) << "exit() from any thread ends the loop with its code";
  }
  {
    // Closing one of two windows keeps the loop; closing the last one ends it with 0.
    Builder builder;
    std::vector<std::string> after_first;
    EXPECT_EQ(run_app(builder, context({window_config("main", "index.html"),
                                        window_config("extra", "index.html")}),
                      [&](App& app) {
                        // Destroying "extra" runs the host's destroy handler at once, so the
                        // labels read right after hold only "main" and the loop keeps running.
                        gtk_widget_destroy(GTK_WIDGET(native_window(app, "extra")));
                        after_first = app.window_labels();
                        // The last window closes from a later tick of the loop. With no windows
                        // left, the run stops with code 0 although nothing called exit.
                        poll(200, [&app] {
                          gtk_window_close(native_window(app, "main"));
                          return true;
                        });
                      }),
              0);
    EXPECT_EQ(after_first, std::vector<std::string>{"main"});
  }
  struct Fatal {
    const char* name;
    std::vector<WindowConfig> windows;
    std::function<void(App&)> setup;
    const char* error;
  };
  // The setup hook's exception message and create_window's error are both prefixed with "failed to
  // set up the application: "; the second is also prefixed with the window it concerns.
  const Fatal fatal[] = {
      {"setup hook throws", {window_config("main", "index.html")},
       [](App&) { throw std::runtime_error("overlay state missing"); },
       "failed to set up the application: overlay state missing"},
      {"configured window on a remote page", {window_config("main", "http://127.0.0.1:9/")}, {},
       "failed to set up the application: could not create window `main`: window `main` must "
       "load a page of the application: http://127.0.0.1:9/"},
  };
  for (const auto& f : fatal) {
    SCOPED_TRACE(f.name);
    Builder builder;
    // builder.run is called directly here, without run_app's time limit, because each of these
    // runs fails during setup.
    builder.setup(f.setup);
    auto result = builder.run(context(f.windows));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), f.error);
  }
  // A plugin that fails with something other than a std::exception stops the run as well.
  struct Failing final : Plugin {
    bool in_build;
    explicit Failing(bool in_build) : in_build(in_build) {}
    std::string name() const override { return "failing"; }
    void on_build(App&) override {
      if (in_build) throw 42;
    }
    void on_ready(App&) override { throw 42; }
  };
  for (bool in_build : {true, false}) {
    Builder builder;
    builder.plugin(std::make_unique<Failing>(in_build));
    auto result = builder.run(context({window_config("main", "index.html")}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), in_build ? "a plugin failed while the application was built"
                                       : "failed to set up the application");
  }
}

// Worker threads may still reach the application and its managed state while the process ends:
// both outlive the event loop, and posts made after it are dropped.
TEST(Host, ApplicationAndManagedStateOutliveTheLoop) {
  // The destructor clears the shared flag, so after the run the test can tell whether the managed
  // state had been destroyed.
  struct Tracked {
    explicit Tracked(std::shared_ptr<std::atomic<bool>> alive) : alive(std::move(alive)) {}
    ~Tracked() { *alive = false; }
    std::shared_ptr<std::atomic<bool>> alive;
    int value = 77;
  };
  auto alive = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> loop_over{false};
  std::atomic<int> seen_after{0};
  std::thread worker;
  Builder builder;
  builder.emplace<Tracked>(alive);
  EXPECT_EQ(run_app(builder, make_context({{"index.html", "<p>page</p>"}},
                                          {window_config("main", "index.html")}),
                    [&](App& app) {
                      // The worker asks the loop to end and keeps emitting until the main thread
                      // sees run_app return. It then makes 1000 rounds of emits, posts and state
                      // lookups against an application whose loop has ended; its final exit(1)
                      // leaves the returned 0 unchanged.
                      worker = std::thread([&, app = &app] {
                        app->exit(0);
                        while (!loop_over) app->emit("tick", 1);
                        for (int i = 0; i < 1000; ++i) {
                          app->emit("tick", i);
                          app->emit_to("main", "tick", i);
                          app->post_main([] {});
                          if (Tracked* t = app->state<Tracked>(); t && t->value == 77) ++seen_after;
                        }
                        app->exit(1);
                      });
                    }),
            0);
  // Set only after run_app has returned, so every round of the worker's loop below runs after the
  // event loop is over.
  loop_over = true;
  worker.join();
  EXPECT_TRUE(*alive) << "managed state lives until the process ends";
  // 1000 means state<Tracked>() found the live object with value 77 on every round.
  EXPECT_EQ(seen_after, 1000);
}

TEST(Host, InvokeAnswersResolvedAndRejected) {
  Reports reports;
  Builder builder;
  builder.invoke_handler(reporting_handler(reports, 1, [](Invocation& inv) {
    if (inv.command == "echo") {
      // The echo carries the calling window's label. Args given as undefined arrive as an empty
      // object, as the third expected entry shows.
      inv.responder->resolve({{"args", inv.args}, {"window", inv.window_label}});
    } else if (inv.command == "fail") {
      inv.responder->reject("no good");
    } else if (inv.command == "later") {
      // The responder is a shared_ptr copied into the detached thread, so the answer can come
      // after handle has returned: n = 21 resolves to 42.
      std::thread([r = inv.responder, n = inv.args.value("n", 0)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r->resolve(n * 2);
      }).detach();
    } else if (inv.command == "ordered") {
      // JSON text keeps its key order on the way to the page, from this thread or another.
      const std::string text = R"({"z":1,"a":[{"y":null,"b":"\u2713"}]})";
      // The keys are z before a. The page stringifies the value it receives, so any reordering of
      // keys would show in the compared text.
      if (inv.args.value("elsewhere", false)) {
        std::thread([r = inv.responder, text] { r->resolve_json_text(text); }).detach();
      } else {
        inv.responder->resolve_json_text(text);
      }
    } else if (inv.command == "dropped") {
      // taken, never answered: the framework rejects when the invocation goes away
    } else if (inv.command == "throws") {
      throw std::runtime_error("broken");
    } else if (inv.command == "answers_then_throws") {
      // The first answer stands; the exception thrown after it does not replace it with a
      // rejection.
      inv.responder->resolve("first answer");
      throw std::runtime_error("too late");
    } else if (inv.command == "throws_other") {
      throw 42;
    } else {
      return false;
    }
    return true;
  }));
  // All cases run at once. Promise.all keeps the order of the cases, not the order in which
  // answers arrive, so the single report can be compared to a fixed array.
  std::string page = R"(<script>
const kAwkward = )" + script_literal(kAwkward) + R"(;
const cases = [
  ['echo', { text: 'Gantrove — ✓', list: [1, null, { a: true }] }],
  ['echo', { text: kAwkward }],
  ['echo', undefined],
  ['fail', {}],
  ['later', { n: 21 }],
  ['ordered', {}],
  ['ordered', { elsewhere: true }],
  ['dropped', {}],
  ['throws', {}],
  ['answers_then_throws', {}],
  ['throws_other', {}],
  ['no_such_command', {}],
  ['plugin:app|version', {}],
  ['plugin:app|identifier', {}],
  ['plugin:app|name', {}],
  ['plugin:window|title', {}],
  ['plugin:window|set_focus', {}],
  ['plugin:window|title', { label: 'elsewhere' }],
];
// The ordered answers come back as their text, so their key order can be compared.
const shown = (cmd, value) => cmd === 'ordered' ? JSON.stringify(value) : value;
Promise.all(cases.map(([cmd, args]) => G.invoke(cmd, args).then(
  value => ({ cmd, resolved: true, value: shown(cmd, value) }), value => ({ cmd, resolved: false, value }))))
  .then(report);
</script>)";
  // The last title case passes the grant check, because the caller is "main", and is then refused
  // because no window is labelled "elsewhere".
  PermissionAuthority grants({grant({"main"}, {"plugin:app|version", "plugin:app|identifier",
                                               "plugin:app|name", "plugin:window|title",
                                               "plugin:window|set_focus"})});
  EXPECT_EQ(run_app(builder, make_context({{"index.html", page}},
                                          {window_config("main", "index.html")}, grants)),
            0);
  ASSERT_EQ(reports.values.size(), 1u);
  // A non-std::exception throw yields a generic message, while a std::exception passes its what()
  // text through as the rejection.
  Json expected = Json::parse(R"([
    {"cmd":"echo","resolved":true,"value":{"args":{"text":"Gantrove — ✓","list":[1,null,{"a":true}]},"window":"main"}},
    {"cmd":"echo","resolved":true,"value":{"args":{"text":)" + Json(kAwkward).dump() + R"(},"window":"main"}},
    {"cmd":"echo","resolved":true,"value":{"args":{},"window":"main"}},
    {"cmd":"fail","resolved":false,"value":"no good"},
    {"cmd":"later","resolved":true,"value":42},
    {"cmd":"ordered","resolved":true,"value":"{\"z\":1,\"a\":[{\"y\":null,\"b\":\"✓\"}]}"},
    {"cmd":"ordered","resolved":true,"value":"{\"z\":1,\"a\":[{\"y\":null,\"b\":\"✓\"}]}"},
    {"cmd":"dropped","resolved":false,"value":"the command ended without an answer"},
    {"cmd":"throws","resolved":false,"value":"broken"},
    {"cmd":"answers_then_throws","resolved":true,"value":"first answer"},
    {"cmd":"throws_other","resolved":false,"value":"the command failed"},
    {"cmd":"no_such_command","resolved":false,"value":"command no_such_command not found"},
    {"cmd":"plugin:app|version","resolved":true,"value":"1.2.3"},
    {"cmd":"plugin:app|identifier","resolved":true,"value":"app.gantrove.hosttest"},
    {"cmd":"plugin:app|name","resolved":true,"value":"Gantrove Test"},
    {"cmd":"plugin:window|title","resolved":true,"value":"Gantrove — LIVE control room"},
    {"cmd":"plugin:window|set_focus","resolved":true,"value":null},
    {"cmd":"plugin:window|title","resolved":false,"value":"window not found"}
  ])");
  EXPECT_EQ(reports.values[0], expected);
}

// A LIVE stream makes a page call the host thousands of times a minute, with many calls in
// flight: every one is answered and the host stays up.
TEST(Host, ManyCallsInFlightAreAllAnswered) {
  Reports reports;
  Builder builder;
  // Each echo returns its own args. The page counts only answers whose i matches the call's own i,
  // so an answer that went to the wrong call would lower the count below 40 × 500 = 20000.
  builder.invoke_handler(reporting_handler(reports, 1, [](Invocation& inv) {
    if (inv.command != "echo") return false;
    inv.responder->resolve(inv.args);
    return true;
  }));
  std::string page = R"(<script>
(async () => {
  let answered = 0;
  const text = 'x'.repeat(2000);
  for (let round = 0; round < 40; ++round) {
    const calls = [];
    for (let i = 0; i < 500; ++i) calls.push(G.invoke('echo', { i, text }).then((v) => { if (v.i === i) answered++; }));
    await Promise.all(calls);
  }
  report(answered);
})();
</script>)";
  // The time limit is 300 s instead of the default 180 s, because of the volume of calls.
  EXPECT_EQ(run_app(builder, make_context({{"index.html", page}}, {window_config("main", "index.html")}), {}, 300), 0);
  ASSERT_EQ(reports.values.size(), 1u);
  EXPECT_EQ(reports.values[0], 20000);
}

TEST(Host, CallsPendingWhenTheirWindowClosesAreAnsweredOnce) {
  // The window "doomed" leaves three calls pending and is then closed. Afterwards one call is
  // answered from a worker (twice: only the first counts), one is dropped on a worker and one is
  // answered on the main thread; a worker also emits to the closed window. The run goes on.
  Reports reports;
  Builder builder;
  // The responders of the doomed window's three "hold" calls, kept unanswered until proceed runs.
  std::vector<std::shared_ptr<Responder>> held;
  std::thread worker;
  bool main_ready = false;
  std::vector<std::string> labels_after_close;
  auto proceed = [&](App& app) {
    // Posted to the main loop so that the window is destroyed after the current invocation has
    // returned, not from inside handle.
    app.post_main([&, app = &app] {
      gtk_widget_destroy(GTK_WIDGET(native_window(*app, "doomed")));
      labels_after_close = app->window_labels();
      held[2]->resolve("answered on the main thread");
      // held[0] is copied but held[1] is moved, so the worker holds the only reference to it and
      // reset() releases it unanswered.
      worker = std::thread([app, first = held[0], second = std::move(held[1])]() mutable {
        // resolve reports whether this was the first answer: true here. The reject that follows
        // returns false, which gives the reported {"first":true,"second":false}.
        bool once = first->resolve("late answer");
        bool twice = first->reject("second answer");
        second.reset();  // dropped unanswered: rejected by the framework
        app->emit("late", 1);
        app->emit_to("doomed", "late", 2);
        app->emit("go", Json{{"first", once}, {"second", twice}});
      });
    });
  };
  builder.invoke_handler(reporting_handler(reports, 1, [&](Invocation& inv) {
    if (inv.command == "hold") {
      held.push_back(inv.responder);
    } else if (inv.command == "main_ready") {
      main_ready = true;
      inv.responder->resolve(nullptr);
    } else {
      return false;
    }
    // The calls can arrive in any order across the two windows; the close starts once the main
    // page is listening and all three holds have arrived.
    if (main_ready && held.size() == 3) proceed(*inv.app);
    return true;
  }));
  const char* main_page = R"(<script>
G.listen('go', e => report(e.payload)).then(() => G.invoke('main_ready'));
</script>)";
  const char* doomed_page = R"(<script>
G.listen('late', () => {}).then(() => { for (let i = 0; i < 3; ++i) G.invoke('hold'); });
</script>)";
  PermissionAuthority grants({grant({"*"}, kEventGrants)});
  EXPECT_EQ(run_app(builder, make_context({{"index.html", main_page}, {"doomed.html", doomed_page}},
                                          {window_config("main", "index.html"),
                                           window_config("doomed", "doomed.html")},
                                          grants)),
            0);
  // The worker exists only if proceed ran, so it is joined only when joinable.
  if (worker.joinable()) worker.join();
  EXPECT_EQ(labels_after_close, std::vector<std::string>{"main"});
  ASSERT_EQ(reports.values.size(), 1u);
  EXPECT_EQ(reports.values[0], Json::parse(R"({"first":true,"second":false})"));
  // held[1] was moved out and is null, so it is skipped. The two others must both show as
  // answered.
  for (auto& r : held) {
    if (r) {
      EXPECT_TRUE(r->answered());
    }
  }
}

TEST(Host, AppSchemeServesAssetsToASecureContext) {
  Reports reports;
  Builder builder;
  builder.invoke_handler(reporting_handler(reports, 1));
  // The query string in 'runtime.wasm?v=2' must not affect which asset is served.
  // instantiateStreaming only succeeds when the response's content type is application/wasm, so
  // "compiles" tests the type as well as the bytes.
  const char* page = R"(<script>
const fetched = path => fetch(path).then(async r => ({
  status: r.status, type: r.headers.get('content-type'), bytes: Array.from(new Uint8Array(await r.arrayBuffer())) }));
Promise.all([fetched('runtime.wasm?v=2'), fetched('/missing.js')]).then(([wasm, missing]) =>
  WebAssembly.instantiateStreaming(fetch('runtime.wasm')).then(() => true, () => false).then(compiles =>
    report({ wasm, missingStatus: missing.status, compiles, secure: window.isSecureContext,
             subtle: typeof crypto.subtle, origin: location.origin })));
</script>)";
  EXPECT_EQ(run_app(builder, make_context({{"index.html", page}},
                                          {window_config("main", "index.html")})),
            0);
  ASSERT_EQ(reports.values.size(), 1u);
  const Json& r = reports.values[0];
  EXPECT_EQ(r["wasm"]["status"], 200);
  EXPECT_EQ(r["wasm"]["type"], "application/wasm");
  EXPECT_EQ(r["wasm"]["bytes"], Json::parse("[0,97,115,109,1,0,0,0]")) << "served by path, query ignored";
  EXPECT_EQ(r["compiles"], true);
  EXPECT_EQ(r["missingStatus"], 404);
  EXPECT_EQ(r["secure"], true);
  EXPECT_EQ(r["subtle"], "object");
  // The host's custom scheme yields a secure context, so crypto.subtle is present.
  EXPECT_EQ(r["origin"], "gantrove-app://localhost");
}

TEST(Host, MediaPlaysWithoutAUserGesture) {
  Reports reports;
  Builder builder;
  builder.invoke_handler(reporting_handler(reports, 1));
  // A short silent WAV, started by the page's own script with no input event before it.
  const char* page = R"(<script>
const samples = 800, bytes = new Uint8Array(44 + samples * 2), view = new DataView(bytes.buffer);
const text = (at, s) => [...s].forEach((c, i) => bytes[at + i] = c.charCodeAt(0));
text(0, 'RIFF'); view.setUint32(4, 36 + samples * 2, true); text(8, 'WAVEfmt ');
view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
view.setUint32(24, 8000, true); view.setUint32(28, 16000, true); view.setUint16(32, 2, true);
view.setUint16(34, 16, true); text(36, 'data'); view.setUint32(40, samples * 2, true);
const audio = new Audio(URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' })));
let refused = null;
audio.play().catch(e => { refused = e.name; });
const playing = !audio.paused;
setTimeout(() => report({ playing, refused: refused === 'NotAllowedError' }), 0);
</script>)";
  EXPECT_EQ(run_app(builder, make_context({{"index.html", page}},
                                          {window_config("main", "index.html")})),
            0);
  ASSERT_EQ(reports.values.size(), 1u);
  EXPECT_EQ(reports.values[0], Json::parse(R"({"playing":true,"refused":false})"));
}

TEST(Host, EventsArriveInEmissionOrderFromWorkerAndMainThreads) {
  // 300 events numbered 0 to 299; the page must receive them in exactly that order.
  static constexpr int kCount = 300;
  Reports reports;
  Builder builder;
  std::thread worker;
  builder.invoke_handler(reporting_handler(reports, 1, [&](Invocation& inv) {
    if (inv.command != "start") return false;
    App* app = inv.app;
    // First half, while the main thread is busy in this command: bursts from a worker, each
    // followed by an emission on the main thread (the bursts are still queued at that point).
    int i = 0;
    // Each round, a joined worker emits k to k+3, alternating emit_to and emit by parity, and the
    // main thread then emits the next number. For example, round one gives 0–3 from the worker and
    // 4 from the main thread, leaving i = 5. Thirty rounds end with i = 150.
    while (i < kCount / 2) {
      std::thread([app, first = i] {
        for (int k = first; k < first + 4; ++k) {
          if (k % 2) app->emit_to("main", "tick", k);
          else app->emit("tick", k);
        }
      }).join();
      i += 4;
      app->emit("tick", i++);
    }
    // Second half: a worker alternating its own emissions with emissions it has the main
    // thread make.
    worker = std::thread([app, start = i] {
      // Every third number (k % 3 == 2) is emitted by the main thread while the worker waits for
      // it. The worker's own emissions before and after that number must still land in order
      // around it.
      for (int k = start; k < kCount; ++k) {
        if (k % 3 == 0) {
          app->emit("tick", k);
        } else if (k % 3 == 1) {
          app->emit_to("main", "tick", k);
        } else {
          std::promise<void> done;
          // The lambda captures done and k by reference; both live until the wait below returns.
          app->post_main([&] {
            app->emit("tick", k);
            done.set_value();
          });
          done.get_future().wait();
        }
      }
    });
    // Resolved only after the worker has started, so the page's later events can mix with this
    // answer.
    inv.responder->resolve(nullptr);
    return true;
  }));
  // When all 300 ticks have arrived, the page emits "page-done", which comes back to its own
  // listener with the event's name and payload.
  std::string page = R"(<script>
const got = [];
G.listen('tick', e => {
  got.push(e.payload);
  if (got.length === )" + std::to_string(kCount) + R"() G.emit('page-done', got.length);
}).then(() => G.listen('page-done', e => report({ got, last: e.payload, event: e.event })))
  .then(() => G.invoke('start'));
</script>)";
  PermissionAuthority grants({grant({"main"}, kEventGrants)});
  EXPECT_EQ(run_app(builder, make_context({{"index.html", page}},
                                          {window_config("main", "index.html")}, grants)),
            0);
  if (worker.joinable()) worker.join();
  ASSERT_EQ(reports.values.size(), 1u);
  Json want = Json::array();
  for (int i = 0; i < kCount; ++i) want.push_back(i);
  EXPECT_EQ(reports.values[0]["got"], want);
  EXPECT_EQ(reports.values[0]["last"], kCount) << "a page-emitted event comes back through the FIFO";
  EXPECT_EQ(reports.values[0]["event"], "page-done");
}

TEST(Host, SubframesCannotReachTheBridge) {
  Reports reports;
  // Counts every call that reached the "forged" command, which must stay at 0.
  std::atomic<int> forged{0};
  Builder builder;
  builder.invoke_handler(reporting_handler(reports, 1, [&](Invocation& inv) {
    if (inv.command != "forged") return false;
    ++forged;
    inv.responder->resolve("accepted");
    return true;
  }));
  // The frame probes the bridge and tries a call of its own, then tells the top page.
  const char* probe = R"(
const r = { bridge: typeof window.__GANTROVE__ };
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.gantrove;
r.handler = !!h;
const done = () => parent.postMessage(r, '*');
if (h) h.postMessage(JSON.stringify({ t: 'guess', c: 'forged', a: {} }))
  .then(v => { r.reply = v; done(); }, e => { r.error = String(e); done(); });
else done();
)";
  std::string frame_doc = std::string("<script>") + probe + "</script>";
  // Every byte is percent-encoded, so the script survives inside the URL: '<' becomes "%3C".
  // "%%%02X" writes one '%' and two hex digits, so the 4-byte buffer holds three characters and
  // the NUL.
  std::string data_url = "data:text/html;charset=utf-8,";
  for (char c : frame_doc) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
    data_url += buf;
  }
  // A frame is recognised by comparing e.source with each iframe's window. Duplicate or unknown
  // messages are ignored. Once both frames have reported, the top page posts a tokenless call of
  // its own.
  std::string page = R"(<script>
const frames = {};
const elements = {};
window.addEventListener('message', e => {
  const name = Object.keys(elements).find(n => elements[n].contentWindow === e.source);
  if (!name || frames[name]) return;
  frames[name] = e.data;
  if (Object.keys(frames).length === 2) {
    // The top page itself, without the bridge's token, is refused as well.
    window.webkit.messageHandlers.gantrove.postMessage(JSON.stringify({ t: 'guess', c: 'forged', a: {} }))
      .then(v => report({ frames, top: typeof G, tokenless: v }));
  }
});
function frame(name, src) {
  const f = document.createElement('iframe');
  f.src = src;
  elements[name] = f;
  document.body.appendChild(f);
}
window.addEventListener('DOMContentLoaded', () => {
  frame('cross', )" + Json(data_url).dump() + R"();
  frame('same', 'frame.html');
});
</script><body></body>)";
  // frame.html is served from the app origin, so the "same" frame is same-origin and the "cross"
  // frame is a data: document.
  std::map<std::string, std::string> pages = {{"index.html", page},
                                              {"frame.html", std::string("<script>") + probe + "</script>"}};
  EXPECT_EQ(run_app(builder, make_context(pages, {window_config("main", "index.html")})), 0);
  EXPECT_EQ(forged.load(), 0) << "no forged call reached a command";
  ASSERT_EQ(reports.values.size(), 1u);
  const Json& r = reports.values[0];
  EXPECT_EQ(r["top"], "object");
  // The reply the message handler gives for any refused call, compared after parsing the JSON
  // text.
  const Json refused = Json::parse(R"({"ok":false,"value":"the call was refused"})");
  for (const char* name : {"cross", "same"}) {
    SCOPED_TRACE(name);
    const Json& f = r["frames"][name];
    EXPECT_EQ(f["bridge"], "undefined");
    // WebKit shows the message handler to subframes too; their calls lack the bridge's token.
    if (f.value("handler", false)) {
      ASSERT_TRUE(f.contains("reply") && f["reply"].is_string()) << f.dump();
      EXPECT_EQ(Json::parse(f["reply"].get<std::string>()), refused);
    }
  }
  EXPECT_EQ(Json::parse(r["tokenless"].get<std::string>()), refused);
}


// A loopback listener that counts the connections made to it.
struct Listener {
  // The socket is non-blocking, so accepted() stops once the queue is empty instead of waiting.
  // Binding to port 0 lets the kernel pick a port, read back with getsockname; port stays 0 if any
  // step fails.
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port = ntohs(addr.sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  int accepted() {
    int n = 0;
    // accept4 returns -1 when no connection is pending, which ends the loop; each accepted
    // connection is closed and counted.
    for (int c; (c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++n) close(c);
    return n;
  }
};

TEST(Host, MainFrameStaysOnTheAppOrigin) {
  Listener remote;
  ASSERT_NE(remote.port, 0);
  std::string remote_url = "http://127.0.0.1:" + std::to_string(remote.port) + "/";
  Reports reports;
  std::vector<std::string> committed;
  std::vector<std::string> labels;
  Builder builder;
  // The window labels are recorded on every invocation, so the last record shows whether
  // window.open created a window.
  builder.invoke_handler([&labels, report = reporting_handler(reports, 2)](Invocation& inv) {
    labels = inv.app->window_labels();
    return report(inv);
  });
  // The first page tries a new window and, one after another, a remote page and documents that
  // need no network, then moves on to another app page (which is allowed) and that page reports.
  std::string page = R"(<script>
const remote = )" + Json(remote_url).dump() + R"(;
const targets = {
  remote: remote,
  data: 'data:text/html,<p>elsewhere</p>',
  blank: 'about:blank',
  blob: URL.createObjectURL(new Blob(['<p>elsewhere</p>'], { type: 'text/html' })),
};
const tries = { opened: window.open(remote + 'popup') === null };
const names = Object.keys(targets);
function next(i) {
  if (i === names.length) {
    report(tries).then(() => { location.href = 'next.html?from=index'; });
    return;
  }
  location.href = targets[names[i]];
  setTimeout(() => { tries[names[i]] = location.href; next(i + 1); }, 500);
}
next(0);
</script>)";
  const char* next = R"(<script>report({ arrived: location.href });</script>)";
  Context context = make_context({{"index.html", page}, {"next.html", next}},
                                 {window_config("main", "index.html")});
  EXPECT_EQ(run_app(builder, std::move(context), [&](App& app) {
    WebKitWebView* view = native_web_view(app, "main");
    ASSERT_NE(view, nullptr);
    // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK. Every
    // committed URI is recorded and must be on the app origin.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer seen) {
                       if (e == WEBKIT_LOAD_COMMITTED)
                         static_cast<std::vector<std::string>*>(seen)->push_back(
                             webkit_web_view_get_uri(v));
                     }),
                     &committed);
  }), 0);
  ASSERT_EQ(reports.values.size(), 2u);
  EXPECT_EQ(reports.values[0]["opened"], true) << "pages cannot open windows";
  for (const char* name : {"remote", "data", "blank", "blob"})
    EXPECT_EQ(reports.values[0][name], "gantrove-app://localhost/index.html") << name;
  EXPECT_EQ(reports.values[1]["arrived"], "gantrove-app://localhost/next.html?from=index");
  EXPECT_EQ(labels, std::vector<std::string>{"main"});
  // Zero connections shows that neither the popup nor the remote navigation sent a request.
  EXPECT_EQ(remote.accepted(), 0) << "no request left for the remote page";
  for (const auto& uri : committed)
    EXPECT_TRUE(uri.starts_with("gantrove-app://localhost/")) << uri;
}

TEST(Host, SecondWindowSharesStorageAndEventsFindTheirWindow) {
  Reports reports;
  Builder builder;
  std::string duplicate_error;
  int listening = 0;
  builder.invoke_handler(reporting_handler(reports, 3, [&](Invocation& inv) {
    App& app = *inv.app;
    if (inv.command == "open_second") {
      WindowConfig second = window_config("second", "second.html");
      second.title = "Second";
      auto created = app.create_window(second);
      // The second call with the same label must fail; its message is kept and compared after the
      // run.
      if (auto again = app.create_window(second); !again) duplicate_error = again.error();
      created ? inv.responder->resolve(nullptr) : inv.responder->reject(created.error());
      return true;
    }
    if (inv.command == "listening") {
      inv.responder->resolve(nullptr);
      // Once both windows are listening, "only" goes to the second window alone and "all" goes to
      // both. So main receives only "all", and second receives "only" before "all".
      if (++listening == 2) {
        app.emit_to("second", "only", 1);
        app.emit("all", kAwkward);
      }
      return true;
    }
    return false;
  }));
  // Each page listens to both events and reports what it received once "all" arrives.
  const char* listener = R"(
const got = [];
const seen = e => {
  got.push(e.event);
  if (e.event === 'all') report({ label: G.label, got, payload: e.payload });
};
Promise.all([G.listen('only', seen), G.listen('all', seen)]).then(() => G.invoke('listening'));
)";
  std::string main_page = std::string("<script>") + listener + R"(
localStorage.setItem('shared', 'written by main');
G.invoke('open_second');
</script>)";
  // The second page reports once with the stored value, then again when "all" arrives: two reports
  // from second and one from main make the three expected.
  std::string second_page = std::string("<script>") + R"(
report({ label: G.label, stored: localStorage.getItem('shared') });
)" + listener + "</script>";
  PermissionAuthority grants({grant({"*"}, kEventGrants)});
  EXPECT_EQ(run_app(builder, make_context({{"index.html", main_page}, {"second.html", second_page}},
                                          {window_config("main", "index.html")}, grants)),
            0);
  EXPECT_EQ(duplicate_error, "a window with label `second` already exists");
  ASSERT_EQ(reports.values.size(), 3u);
  std::map<std::string, std::vector<Json>> by_label;
  // Reports from the two windows arrive in no fixed order, so they are grouped by window label
  // before the checks.
  for (auto& v : reports.values) by_label[v["label"]].push_back(v);
  ASSERT_EQ(by_label["second"].size(), 2u);
  ASSERT_EQ(by_label["main"].size(), 1u);
  EXPECT_EQ(by_label["second"][0]["stored"], "written by main");
  EXPECT_EQ(by_label["second"][1]["got"], Json::parse(R"(["only","all"])"));
  EXPECT_EQ(by_label["main"][0]["got"], Json::parse(R"(["all"])")) << "emit_to reaches its window only";
  EXPECT_EQ(by_label["main"][0]["payload"], kAwkward);
  EXPECT_EQ(by_label["second"][1]["payload"], kAwkward);
}

// Web storage written by one process is read by the next one, from the data directory.
constexpr const char* kStoragePage = R"(<script>
const before = localStorage.getItem('kept');
localStorage.setItem('kept', 'from the first run');
report({ before });
</script>)";

// Returns the value the page found before writing: null on a first run over empty storage, and the
// written text on a later run.
Json storage_run(std::string* data_dir) {
  Reports reports;
  Builder builder;
  builder.invoke_handler(reporting_handler(reports, 1));
  EXPECT_EQ(run_app(builder, make_context({{"index.html", kStoragePage}},
                                          {window_config("main", "index.html")}),
                    [&](App& app) { *data_dir = app.data_dir(); }),
            0);
  // A string that no page ever stores, so a run that sent no report fails the comparison visibly.
  return reports.values.empty() ? Json("no report") : reports.values[0]["before"];
}

// A file under /proc, or "" once the process it describes has gone. Read through GLib: a stream
// buffer throws when the process ends between the open and the read.
std::string proc_text(const std::string& path) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return {};
  std::string result(text, length);
  g_free(text);
  return result;
}

// This process's WebKit helpers (network and web processes) that have not ended.
int running_web_helpers() {
  int running = 0;
  // A process's children are listed under each of its threads in /proc/self/task, so every task is
  // read. The process name in stat is in parentheses; it is found with rfind(')'), and a state of
  // 'Z' after it marks a zombie, which is not counted.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::istringstream children(proc_text((task.path() / "children").string()));
    for (int pid; children >> pid;) {
      std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
      auto name_end = stat.rfind(')');
      if (stat.find(" (WebKit") != std::string::npos && name_end != std::string::npos &&
          stat.compare(name_end, 3, ") Z") != 0)
        ++running;
    }
  }
  return running;
}

// The first run, started by the test below in a process of its own. Once the application has
// quit, WebKit's processes have ended: the storage is written and the database free for the next
// launch.
TEST(Host, StorageFirstRunInAChildProcess) {
  // Runs only in the child started by StorageOutlivesTheProcess, which sets this variable.
  if (!std::getenv("GANTROVE_HOST_TEST_CHILD")) GTEST_SKIP() << "run by StorageOutlivesTheProcess";
  std::string data_dir;
  // The child's run must find nothing stored under 'kept', and all of WebKit's helpers must have
  // ended by the time run_app returns.
  EXPECT_EQ(storage_run(&data_dir), nullptr);
  EXPECT_EQ(running_web_helpers(), 0) << "quitting waits for WebKit's processes";
}

TEST(Host, StorageOutlivesTheProcess) {
  // The runs of earlier tests in this process let go of their WebKit processes within a bounded
  // time; one still ending would hold the storage database that the runs below share.
  gantrove::test::eventually([] { return running_web_helpers() == 0; }, std::chrono::seconds(60));
  ASSERT_EQ(running_web_helpers(), 0) << "WebKit processes of earlier runs did not end";
  // Runs this same program again with a filter and the extra variable, so the first run happens in
  // a separate process whose exit must leave its storage on disk.
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=Host.StorageFirstRunInAChildProcess";
  char* child_argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env_text = {"GANTROVE_HOST_TEST_CHILD=1"};
  // The parent's whole environment follows the added variable, so the child finds the same data
  // directory and display.
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> child_env;
  for (auto& e : env_text) child_env.push_back(e.data());
  child_env.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, child_argv, child_env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first run failed";
  std::string data_dir;
  EXPECT_EQ(storage_run(&data_dir), "from the first run") << "web storage is persistent";
  // The data directory is the user data directory joined with the context's identifier.
  EXPECT_EQ(data_dir, std::string(g_get_user_data_dir()) + "/app.gantrove.hosttest");
  EXPECT_TRUE(g_file_test((data_dir + "/webview/localstorage").c_str(), G_FILE_TEST_IS_DIR));
}

// Windows made by a page: only pages of the application, never over an existing label, with the
// size asked for; the new window's label alone decides its grants. Each window reads and sets its
// own always-on-top state.
TEST(Host, PagesMakeWindowsWhoseLabelDecidesTheirGrants) {
  Reports reports;
  Builder builder;
  struct Made {
    std::string title;
    int width = 0, height = 0;
  } made;
  // The game window is looked at when its page reports (commands run on the main thread).
  builder.invoke_handler([&made, report = reporting_handler(reports, 2)](Invocation& inv) {
    if (inv.command == "report" && inv.args.value("value", Json()).contains("game")) {
      if (GtkWindow* w = native_window(*inv.app, "game-x")) {
        made.title = gtk_window_get_title(w);
        gtk_window_get_default_size(w, &made.width, &made.height);
      }
    }
    return report(inv);
  });
  // In order, the main page tries: a remote URL, data: and javascript: URLs, a missing label, a
  // mistyped width, the valid window, the same label again, and the label "main", which is already
  // in use. It then lists the windows.
  const char* main_page = R"(<script>
const call = (cmd, args) => G.invoke(cmd, args).then(value => ({ ok: true, value }), value => ({ ok: false, value }));
const game = (label, url) => ({ options: { label, url, title: 'Gantrove · Event wheel', width: 1000, height: 700,
                                           minWidth: 720, minHeight: 500, resizable: true } });
(async () => {
  const r = {};
  r.outside = await call('plugin:webview|create_webview_window', game('game-x', 'https://example.com/'));
  r.data = await call('plugin:webview|create_webview_window', game('game-x', 'data:text/html,<p>x'));
  r.script = await call('plugin:webview|create_webview_window', game('game-x', 'javascript:alert(1)'));
  r.noLabel = await call('plugin:webview|create_webview_window', { options: { url: 'game.html' } });
  r.badSize = await call('plugin:webview|create_webview_window', { options: { label: 'game-y', url: 'game.html', width: 'big' } });
  r.made = await call('plugin:webview|create_webview_window', game('game-x', '/game.html?game=wheel'));
  r.again = await call('plugin:webview|create_webview_window', game('game-x', '/game.html?game=wheel'));
  r.main = await call('plugin:webview|create_webview_window', game('main', '/game.html'));
  r.windows = await call('plugin:window|get_all_windows', {});
  report({ main: r });
})();
</script>)";
  // The game window reads and sets its own always-on-top state, tries to set it without a value,
  // and tries to create a window, which its grants do not allow.
  const char* game_page = R"(<script>
const call = (cmd, args) => G.invoke(cmd, args).then(value => ({ ok: true, value }), value => ({ ok: false, value }));
(async () => {
  const r = { label: G.label, query: location.search };
  r.before = await call('plugin:window|is_always_on_top', {});
  r.set = await call('plugin:window|set_always_on_top', { value: true });
  r.after = await call('plugin:window|is_always_on_top', {});
  r.noValue = await call('plugin:window|set_always_on_top', {});
  r.create = await call('plugin:webview|create_webview_window', { options: { label: 'game-z', url: 'game.html' } });
  report({ game: r });
})();
</script>)";
  // The webview and window-list commands are granted to "main" only; the always-on-top commands
  // are granted to labels matching "game-*".
  PermissionAuthority grants(
      {grant({"main"}, {"plugin:webview|create_webview_window", "plugin:window|get_all_windows"}),
       grant({"game-*"}, {"plugin:window|is_always_on_top", "plugin:window|set_always_on_top"})});
  int code = run_app(builder, make_context({{"index.html", main_page}, {"game.html", game_page}},
                                          {window_config("main", "index.html")}, grants));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(reports.values.size(), 2u);
  // The two pages report in no fixed order, so each report is picked by its key.
  Json main = reports.values[0].contains("main") ? reports.values[0]["main"] : reports.values[1]["main"];
  Json game = reports.values[0].contains("game") ? reports.values[0]["game"] : reports.values[1]["game"];
  EXPECT_EQ(main["outside"]["ok"], false);
  EXPECT_TRUE(main["outside"]["value"].get<std::string>().starts_with("window `game-x` must load a page of the application"))
      << main["outside"];
  for (const auto& [name, url] : {std::pair{"data", "data:text/html,<p>x"}, std::pair{"script", "javascript:alert(1)"}})
    EXPECT_EQ(main[name], Json({{"ok", false}, {"value", std::string("window `game-x` must load a page of the application: ") + url}}));
  EXPECT_EQ(main["noLabel"]["value"],
            "invalid args `label` for command `plugin:webview|create_webview_window`: missing required key label");
  EXPECT_EQ(main["badSize"]["ok"], false);
  EXPECT_EQ(main["made"], Json::parse(R"({"ok": true, "value": null})"));
  EXPECT_EQ(main["again"]["value"], "a window with label `game-x` already exists");
  EXPECT_EQ(main["main"]["value"], "a window with label `main` already exists");
  // The list holds the new window and main; "game-z" was refused and is absent.
  EXPECT_EQ(main["windows"]["value"], Json::parse(R"(["game-x", "main"])"));
  EXPECT_EQ(made.title, "Gantrove · Event wheel");
  EXPECT_EQ(made.width, 1000);
  EXPECT_EQ(made.height, 700);

  EXPECT_EQ(game["label"], "game-x");
  EXPECT_EQ(game["query"], "?game=wheel");
  EXPECT_EQ(game["before"], Json::parse(R"({"ok": true, "value": false})"));
  EXPECT_EQ(game["set"], Json::parse(R"({"ok": true, "value": null})"));
  EXPECT_EQ(game["after"], Json::parse(R"({"ok": true, "value": true})"))
      << "the state last set stands where no window manager reports one";
  EXPECT_EQ(game["noValue"]["ok"], false);
  EXPECT_EQ(game["create"]["value"], "plugin:webview|create_webview_window not allowed on window \"game-x\"");
}

// Records the order of its build and ready hooks, and counts runs of "secret", which must stay at
// 0 because the calling window lacks that grant.
class ProbePlugin final : public Plugin {
 public:
  explicit ProbePlugin(std::vector<std::string>& order) : order_(order) {}
  std::string name() const override { return "probe"; }
  bool handle(std::string_view command, Invocation& inv) override {
    // The comma operator sends the answer and then returns true, in one statement.
    if (command == "ping") return inv.responder->resolve("pong"), true;
    if (command == "secret") return ++secret_runs, inv.responder->resolve("secret"), true;
    return false;
  }
  std::string page_script() const override { return "window.__probe = 'injected';"; }
  void on_build(App& app) override { order_.push_back("build"); }
  void on_ready(App& app) override {
    // "ready" rather than "ready after window" shows that on_ready runs before the configured
    // windows exist.
    order_.push_back(app.has_window("main") ? "ready after window" : "ready");
  }
  int secret_runs = 0;

 private:
  std::vector<std::string>& order_;
};

TEST(Host, PluginCommandsNeedTheWindowsGrant) {
  Reports reports;
  std::vector<std::string> order;
  auto plugin = std::make_unique<ProbePlugin>(order);
  ProbePlugin* probe = plugin.get();
  Builder builder;
  builder.plugin(std::move(plugin));
  builder.invoke_handler(reporting_handler(reports, 1));
  const char* page = R"(<script>
const calls = ['plugin:probe|ping', 'plugin:probe|secret', 'plugin:window|title', 'plugin:probe|nope'];
Promise.all(calls.map(cmd => G.invoke(cmd, {}).then(
  value => ({ resolved: true, value }), value => ({ resolved: false, value }))))
  .then(results => report({ results, script: window.__probe }));
</script>)";
  // "nope" is granted but no handler takes it, so it is answered "not found". "secret" and "title"
  // are granted only to "game-*" labels, so they are refused on "main".
  PermissionAuthority grants({grant({"main"}, {"plugin:probe|ping", "plugin:probe|nope"}),
                              grant({"game-*"}, {"plugin:probe|secret", "plugin:window|title"})});
  EXPECT_EQ(run_app(builder, make_context({{"index.html", page}},
                                          {window_config("main", "index.html")}, grants),
                    [&](App& app) { order.push_back(app.has_window("main") ? "setup after window" : "setup"); }),
            0);
  ASSERT_EQ(reports.values.size(), 1u);
  EXPECT_EQ(reports.values[0]["results"], Json::parse(R"([
    {"resolved":true,"value":"pong"},
    {"resolved":false,"value":"plugin:probe|secret not allowed on window \"main\""},
    {"resolved":false,"value":"plugin:window|title not allowed on window \"main\""},
    {"resolved":false,"value":"command plugin:probe|nope not found"}
  ])"));
  EXPECT_EQ(probe->secret_runs, 0);
  EXPECT_EQ(reports.values[0]["script"], "injected") << "plugin page scripts reach app pages";
  // Build runs first, then ready, then the setup hook, which already sees the main window.
  EXPECT_EQ(order, (std::vector<std::string>{"build", "ready", "setup after window"}));
}

// Downloads: an app page's blob: file is saved under its name's last component and never over an
// existing file; any other download is cancelled.
TEST(Host, DownloadsOfAppPagesGetFreshFilesAndOthersAreCancelled) {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir) GTEST_SKIP() << "no download directory configured (run under with_display.sh)";
  namespace fs = std::filesystem;
  // The process id in the stem keeps concurrent runs from colliding on file names in the shared
  // download directory.
  const std::string stem = "Profile-" + std::to_string(getpid());
  const fs::path kept = fs::path(dir) / (stem + ".quibprofile");
  fs::create_directories(dir);
  { std::ofstream(kept) << "kept"; }
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path first = fs::path(dir) / (stem + " (1).quibprofile");
  const fs::path second = fs::path(dir) / (stem + " (2).quibprofile");

  // The first save's "../nested/" is reduced to its last name component. The second save has the
  // same name and waits until the first file holds its content.
  std::string page = R"(<script>
const stem = )" + Json(stem).dump() + R"(;
function save(href, name) {
  const a = document.createElement('a');
  a.href = href; a.download = name; document.documentElement.append(a); a.click(); a.remove();
}
const blob = URL.createObjectURL(new Blob(['{"n":1}'], { type: 'application/json' }));
save(blob, '../nested/' + stem + '.quibprofile');
// A second link followed while the first is still being decided on supersedes it: the second
// save waits until the first has been written.
(async () => {
  while (!(await G.invoke('first_saved'))) await new Promise(resolve => setTimeout(resolve, 50));
  save(blob, stem + '.quibprofile');
})();
</script>)";
  Context context = make_context({{"index.html", page}, {stem + "-other.txt", "other"}},
                                 {window_config("main", "index.html")});
  WebKitDownload* other = nullptr;
  auto both_saved = [&] { return read(first) == R"({"n":1})" && read(second) == R"({"n":1})"; };
  Builder builder;
  builder.invoke_handler([&](Invocation& inv) {
    if (inv.command != "first_saved") return false;
    inv.responder->resolve(read(first) == R"({"n":1})");
    return true;
  });
  EXPECT_EQ(run_app(builder, std::move(context), [&](App& app) {
    // A download no app page made: cancelled, so no file of that name appears.
    other = webkit_web_context_download_uri(webkit_web_view_get_context(native_web_view(app, "main")),
                                            ("gantrove-app://localhost/" + stem + "-other.txt").c_str());
    // Once both are saved, give anything else time to show up, then end.
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    poll(100, [&, since, app = &app] {
      auto now = std::chrono::steady_clock::now();
      if (*since == std::chrono::steady_clock::time_point{}) {
        if (both_saved()) *since = now;
        return false;
      }
      if (now - *since < std::chrono::milliseconds(700)) return false;
      app->exit(0);
      return true;
    });
  }), 0);
  ASSERT_NE(other, nullptr);
  // A null destination shows that the download was cancelled before any file name was chosen.
  EXPECT_EQ(webkit_download_get_destination(other), nullptr) << "no destination for it";
  g_object_unref(other);
  EXPECT_EQ(read(kept), "kept") << "an existing file is never replaced";
  std::set<std::string> ours;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(stem)) ours.insert(entry.path().filename().string());
  // Exactly three files carry the stem: the kept one and the two saves. The cancelled "-other.txt"
  // produced no file.
  EXPECT_EQ(ours, (std::set<std::string>{kept.filename(), first.filename(), second.filename()}));
}

}  // namespace

int main(int argc, char** argv) {
  // The whole program ends with a failure after 1500 s, whatever test is running.
  return gantrove::desktop::testing::run_all_tests(argc, argv, "host tests", 1500);
}
