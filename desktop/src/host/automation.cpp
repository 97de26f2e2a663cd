// WebDriver sessions for test-only executables. WebKitWebDriver starts the executable with
// --automation and connects to it; the session then asks for a browsing context, which is the
// window "main" that start-up created. Nothing here is reached unless the context allows it.
#include "host_app.hpp"

#include <cstdio>

namespace gantrove::desktop::host {
namespace {

struct SessionData {
  HostApp* app;
  bool handed_out = false;
};

// The session's first browsing context is "main"; the host opens no others for it.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* session = static_cast<SessionData*>(data);
  if (session->handed_out) return nullptr;
  Window* main = session->app->find("main");
  if (!main) return nullptr;
  session->handed_out = true;
  return main->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<HostApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context()->product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(app->context()->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect_data(session, "create-web-view", G_CALLBACK(on_create_web_view),
                        new SessionData{app},
                        [](gpointer data, GClosure*) { delete static_cast<SessionData*>(data); },
                        GConnectFlags{});
}

}  // namespace

void allow_automation(HostApp& app, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

}  // namespace gantrove::desktop::host
