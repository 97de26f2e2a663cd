// The page bridge: calls from a window's page to the host, each answered exactly once on the main
// thread, and events from the host handed to the page as data.
#include "bridge_script.hpp"
#include "host_app.hpp"

#include "desktop/builder.hpp"
#include "desktop/host.hpp"
#include "desktop/page_json.hpp"

namespace gantrove::desktop::host {
namespace {

// One pending page call: answered once, on the main thread, as JSON text {"ok":..,"value":..}.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  // The script context the call arrived in; the answer is made in it. A context of our own (a
  // second virtual machine WebKit knows nothing of) corrupted the process's allocator once many
  // calls were in flight: the host died after some ten thousand answers at a LIVE stream's pace.
  JSCContext* context = nullptr;
  ~PendingReply() {
    // WebKit objects are released on the main thread only; a reply stranded elsewhere at
    // shutdown is left to the process end.
    if (reply && on_main_thread()) webkit_script_message_reply_unref(reply);
    if (context && on_main_thread()) g_object_unref(context);
  }
  void answer(bool ok, const Json& value) { answer_text(ok, dump_json(value)); }
  // `value_text`: the value as JSON text, inserted as it is so its keys keep their order.
  void answer_text(bool ok, const std::string& value_text) {
    if (!reply) return;
    const std::string text = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + value_text + "}";
    JSCValue* js = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, js);
    g_object_unref(js);
    webkit_script_message_reply_unref(reply);
    reply = nullptr;
  }
};

gboolean on_call_received(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->app->on_call(*window, value, reply);
  return TRUE;
}

// The call's message when it is text from this window's bridge: {"t": token, "c": command, ...}.
std::optional<Json> genuine_message(JSCValue* value, const Window& window) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  char* text = jsc_value_to_string(value);
  Json message = parse_page_json(text ? text : "");
  g_free(text);
  bool genuine = message.is_object() && message.contains("t") && message["t"].is_string() &&
                 message["t"].get<std::string>() == window.token && message.contains("c") &&
                 message["c"].is_string();
  if (!genuine) return std::nullopt;
  return message;
}

}  // namespace

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void HostApp::attach_bridge(Window& window) {
  window.content = webkit_user_content_manager_new();
  // Scripts go into the top frame of app pages only.
  std::vector<std::string> allow = {std::string(kAppOrigin) + "/*"};
  if (dev_origin_) allow.push_back(dev_origin_->serialized() + "/*");
  std::vector<const char*> allow_list;
  for (auto& a : allow) allow_list.push_back(a.c_str());
  allow_list.push_back(nullptr);
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(window.content, script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script(window.token, window.label));
  for (auto& plugin : plugins_) {
    std::string source = plugin->page_script();
    if (!source.empty()) add_script(source);
  }
  std::string handler(kBridgeHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content,
                                                                         handler.c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(window.content, signal.c_str(), G_CALLBACK(on_call_received), &window);
}

void HostApp::detach_bridge(Window& window) {
  std::string handler(kBridgeHandler);
  g_signal_handlers_disconnect_by_data(window.content, &window);
  webkit_user_content_manager_unregister_script_message_handler(window.content, handler.c_str());
  g_object_unref(window.content);
  window.content = nullptr;
}

void HostApp::on_call(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>();
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));

  // Accept only text from this window's bridge (the token), while the window shows an app page.
  auto message = genuine_message(value, window);
  if (!message || !allowed_page(webkit_web_view_get_uri(window.view))) {
    pending->answer(false, Json("the call was refused"));
    return;
  }

  Invocation inv;
  inv.command = (*message)["c"].get<std::string>();
  if (message->contains("a") && (*message)["a"].is_object()) inv.args = std::move((*message)["a"]);
  inv.window_label = window.label;
  inv.app = this;
  std::weak_ptr<MainQueue> queue = queue_;
  inv.responder = std::make_shared<Responder>(
      [pending, queue](bool ok, Json result) {
        if (on_main_thread()) {
          pending->answer(ok, result);
          return;
        }
        if (auto q = queue.lock())
          q->post([pending, ok, result = std::move(result)] { pending->answer(ok, result); });
      },
      [pending, queue](bool ok, std::string text) {
        if (on_main_thread()) {
          pending->answer_text(ok, text);
          return;
        }
        if (auto q = queue.lock())
          q->post([pending, ok, text = std::move(text)] { pending->answer_text(ok, text); });
      });
  try {
    Builder::dispatch(inv, handler_, plugins_, context_.permissions);
  } catch (const std::exception& e) {
    inv.responder->reject(std::string(e.what()));
  } catch (...) {
    inv.responder->reject("the command failed");
  }
}

void HostApp::deliver(Window& window, const std::string& event, const std::string& payload_text) {
  auto it = window.listeners.find(event);
  if (it == window.listeners.end() || it->second.empty()) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  static const std::string body = "const sink = window." + std::string(kEventSink) +
                                  "; if (typeof sink === 'function') sink(event, payload);";
  webkit_web_view_call_async_javascript_function(window.view, body.c_str(), -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace gantrove::desktop::host
