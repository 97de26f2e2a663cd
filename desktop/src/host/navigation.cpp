// Where a window may go: its main frame shows pages of the application only, and pages open no
// windows of their own.
#include "host_app.hpp"

#include "common/url.hpp"

namespace gantrove::desktop::host {
namespace {

// Documents that never touch the network. about:blank loads without a response, so it is not
// among them: a frame that goes there keeps its document (a new frame already shows about:blank).
bool local_document(const char* uri) {
  std::string_view u = uri ? uri : "";
  return u == "about:srcdoc" || u.starts_with("data:") || u.starts_with("blob:");
}

// Only here does WebKit say whether the main frame loads: its document must come from an app page
// (this also stops a blob: document, or a redirect away from the dev server).
gboolean decide_response(const Window& window, WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
    return FALSE;
  const char* uri = webkit_uri_response_get_uri(
      webkit_response_policy_decision_get_response(response_decision));
  if (window.app->allowed_page(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The decision does not say which frame navigates, so every frame may load app pages, the frame
// pages the application admitted and documents that never touch the network; a main-frame
// document of the latter two is refused at its response (above).
gboolean decide_navigation(const Window& window, WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (window.app->allowed_page(uri) || window.app->allowed_frame_page(uri) || local_document(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto& window = *static_cast<Window*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(window, decision);
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(window, decision);
  }
  return FALSE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages do not open windows of their own
}

}  // namespace

void guard_navigation(Window& window) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create_web_view), &window);
}

bool HostApp::allowed_page(const char* uri) const {
  return is_app_page(uri ? uri : "", dev_origin_);
}

void HostApp::allow_frame_page(std::string_view url) {
  auto origin = origin_of(url);
  auto parsed = parse_url(url);
  if (origin && parsed) frame_pages_.push_back({*origin, parsed->path});
}

bool HostApp::allowed_frame_page(const char* uri) const {
  return is_frame_page(uri ? uri : "", frame_pages_);
}

std::string HostApp::resolve_url(const std::string& url) const {
  return resolve_page_url(url, context_.dev_url.empty() ? kAppOrigin : std::string_view(context_.dev_url));
}

}  // namespace gantrove::desktop::host
