// The "http" plugin: the page's requests by id, each owned by the window that made it.
#include "desktop/plugins/http.hpp"

#include "desktop/context.hpp"
#include "exchange.hpp"

#include <map>
#include <mutex>

namespace gantrove::desktop::plugins {
namespace {

using http::Exchange;

// Requests a page may hold open at once; when full, those the page has left alone for a minute
// make room.
constexpr std::size_t kMaxOpen = 64;
// last_touched is renewed by send, read and cancel. Requests idle longer than this are only
// cancelled when the table is full.
constexpr auto kAbandoned = std::chrono::seconds(60);

// This script defines bridge.http.fetch once window.__GANTROVE__ exists, and tries again at
// DOMContentLoaded otherwise. It encodes the body as base64 and adds the content type a browser
// would use. It then calls "fetch" to get an rid, "fetch_send" to get the head, and
// "fetch_read_body" for each pull of a ReadableStream. An abort signal sends "fetch_cancel" and
// turns failures into an AbortError. HEAD requests and statuses 204, 205 and 304 get a null body
// and cancel the body at once. If the Response constructor rejects the statusText, the response is
// rebuilt with an empty one.
constexpr const char* kPageScript = R"JS((() => {
  const install = () => {
    const bridge = window.__GANTROVE__;
    if (!bridge) return false;
    if (bridge.http) return true;
    const call = (command, args) => bridge.invoke('plugin:http|' + command, args);
    const failure = (error) => (error instanceof Error ? error : new TypeError(String(error)));
    const aborted = () => new DOMException('The request was aborted.', 'AbortError');
    const toBase64 = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const fromBase64 = (text) => {
      const raw = atob(text);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      return bytes;
    };
    const headerPairs = (headers) => {
      if (!headers) return [];
      if (headers instanceof Headers || Array.isArray(headers))
        return Array.from(headers, ([name, value]) => [String(name), String(value)]);
      return Object.entries(headers).map(([name, value]) => [name, String(value)]);
    };
    // The body's bytes and the type a browser would give it when the page sets none.
    const readBody = async (body) => {
      if (body === undefined || body === null) return [null, null];
      if (typeof body === 'string') return [new TextEncoder().encode(body), 'text/plain;charset=UTF-8'];
      if (body instanceof URLSearchParams)
        return [new TextEncoder().encode(body.toString()), 'application/x-www-form-urlencoded;charset=UTF-8'];
      if (body instanceof Blob) return [new Uint8Array(await body.arrayBuffer()), body.type || null];
      if (body instanceof ArrayBuffer) return [new Uint8Array(body), null];
      if (ArrayBuffer.isView(body)) return [new Uint8Array(body.buffer, body.byteOffset, body.byteLength), null];
      throw new TypeError('This body type cannot be sent through the host.');
    };
    const responseHeaders = (pairs) => {
      const headers = new Headers();
      for (const [name, value] of pairs) {
        try { headers.append(name, value); } catch (_) { /* a header a page cannot hold */ }
      }
      return headers;
    };
    async function fetch(input, init = {}) {
      const signal = init.signal;
      if (signal && signal.aborted) throw aborted();
      const method = String(init.method || 'GET');
      const headers = headerPairs(init.headers);
      const [bytes, type] = await readBody(init.body);
      if (type && !headers.some(([name]) => name.toLowerCase() === 'content-type')) headers.push(['Content-Type', type]);
      const clientConfig = { method, url: String(input), headers, data: bytes ? toBase64(bytes) : null,
                             connectTimeout: init.connectTimeout ?? null };
      let rid;
      try { rid = await call('fetch', { clientConfig }); } catch (error) { throw failure(error); }
      const onAbort = () => { call('fetch_cancel', { rid }).catch(() => {}); };
      const release = () => { if (signal) signal.removeEventListener('abort', onAbort); };
      if (signal) signal.addEventListener('abort', onAbort, { once: true });
      let head;
      try {
        head = await call('fetch_send', { rid });
      } catch (error) {
        release();
        throw signal && signal.aborted ? aborted() : failure(error);
      }
      const nullBody = method.toUpperCase() === 'HEAD' || [204, 205, 304].includes(head.status);
      let body = null;
      if (nullBody) {
        release();
        call('fetch_cancel_body', { rid }).catch(() => {});
      } else {
        body = new ReadableStream({
          async pull(controller) {
            try {
              const piece = await call('fetch_read_body', { rid });
              if (piece.data) controller.enqueue(fromBase64(piece.data));
              if (piece.done) { release(); controller.close(); }
            } catch (error) {
              release();
              controller.error(signal && signal.aborted ? aborted() : failure(error));
            }
          },
          cancel() { release(); return call('fetch_cancel_body', { rid }).catch(() => {}); },
        });
      }
      const options = { status: head.status, statusText: head.statusText, headers: responseHeaders(head.headers) };
      let response;
      try { response = new Response(body, options); } catch (_) { response = new Response(body, { ...options, statusText: '' }); }
      Object.defineProperty(response, 'url', { value: head.url });
      return response;
    }
    Object.defineProperty(bridge, 'http', { value: Object.freeze({ fetch }), enumerable: true });
    return true;
  };
  if (!install()) document.addEventListener('DOMContentLoaded', install, { once: true });
})();
)JS";

class HttpPlugin final : public Plugin {
 public:
  std::string name() const override { return "http"; }
  std::string page_script() const override { return kPageScript; }

  // Returns false only for commands this plugin does not know. The four rid commands go through
  // take_exchange, which answers its own refusals.
  bool handle(std::string_view command, Invocation& inv) override {
    if (command == "fetch") {
      fetch(inv);
      return true;
    }
    if (command != "fetch_send" && command != "fetch_read_body" && command != "fetch_cancel" &&
        command != "fetch_cancel_body")
      return false;
    auto exchange = take_exchange(inv);
    if (!exchange) return true;
    if (command == "fetch_send") {
      exchange->send(inv.responder);
    } else if (command == "fetch_read_body") {
      exchange->read(inv.responder);
    } else {
      // fetch_cancel and fetch_cancel_body do the same thing here, and both resolve with null.
      exchange->cancel();
      inv.responder->resolve(nullptr);
    }
    return true;
  }

 private:
  // The window label ties an rid to the window that created it. take_exchange compares it on every
  // call.
  struct Entry {
    std::string window;
    std::shared_ptr<Exchange> exchange;
  };

  // The returned closure checks each URL, the first one and every redirect target, against the
  // calling window's permission for "plugin:http|fetch". Without an app or context it falls back
  // to a static default-constructed authority.
  static http::ScopeCheck scope_of(const Invocation& inv) {
    static const PermissionAuthority kNone;
    const Context* context = inv.app ? inv.app->context() : nullptr;
    const PermissionAuthority* authority = context ? &context->permissions : &kNone;
    return [authority, label = inv.window_label](std::string_view url) {
      return authority->url_allowed(label, "plugin:http|fetch", url);
    };
  }

  void fetch(Invocation& inv) {
    // Read in place: the body in it may be tens of megabytes.
    auto config = inv.args.is_object() ? inv.args.find("clientConfig") : inv.args.end();
    // A missing clientConfig, a null one, or args that are not an object all get the same
    // missing-argument refusal.
    if (!inv.args.is_object() || config == inv.args.end() || config->is_null())
      return void(inv.responder->reject(refusal_missing_argument(inv.command, "clientConfig")));
    auto scope = scope_of(inv);
    auto request = http::read_request(*config, scope);
    if (!request) return void(inv.responder->reject(request.error()));
    // The table is only changed under mutex_. Responses are sent after unlocking.
    std::unique_lock g(mutex_);
    if (!make_room()) {
      g.unlock();
      inv.responder->reject("too many requests are open; read or cancel earlier ones first");
      return;
    }
    const std::uint32_t rid = next_rid_++;
    // The Exchange must be created with make_shared, because send calls shared_from_this.
    exchanges_[rid] = Entry{inv.window_label, std::make_shared<Exchange>(rid, std::move(*request), scope)};
    g.unlock();
    inv.responder->resolve(rid);
  }

  // Forgets finished requests, then abandoned ones while the table is full. Under the lock.
  bool make_room() {
    // Finished requests are always forgotten, whether or not the table is full.
    std::erase_if(exchanges_, [](const auto& item) { return item.second.exchange->over(); });
    const auto now = Exchange::Clock::now();
    // The map is ordered by rid, so the lowest ids idle for a minute are cancelled first, and only
    // until there is room. Example: 64 open, none over, rids 1 to 3 idle; rid 1 is cancelled and
    // erased, leaving 63, and the loop stops.
    for (auto it = exchanges_.begin(); it != exchanges_.end() && exchanges_.size() >= kMaxOpen;) {
      if (now - it->second.exchange->last_touched() < kAbandoned) {
        ++it;
        continue;
      }
      it->second.exchange->cancel();
      it = exchanges_.erase(it);
    }
    return exchanges_.size() < kMaxOpen;
  }

  // The request named by "rid" when it belongs to the calling window; refuses the call otherwise.
  std::shared_ptr<Exchange> take_exchange(Invocation& inv) {
    // A missing or ill-typed rid is refused with take_argument's own message.
    auto rid = take_argument<std::uint32_t>(inv, "rid");
    if (!rid) {
      inv.responder->reject(rid.error());
      return nullptr;
    }
    std::unique_lock g(mutex_);
    auto it = exchanges_.find(*rid);
    // An unknown rid and another window's rid get the same refusal.
    if (it == exchanges_.end() || it->second.window != inv.window_label) {
      g.unlock();
      inv.responder->reject("there is no request " + std::to_string(*rid));
      return nullptr;
    }
    auto exchange = it->second.exchange;
    // An entry that is already over is dropped. This call is still served, but later calls with
    // the same rid are refused.
    if (exchange->over()) exchanges_.erase(it);
    return exchange;
  }

  std::mutex mutex_;
  // Ids start at 1 and increase with each accepted fetch. They are never reused within this plugin
  // instance.
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, Entry> exchanges_;
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace gantrove::desktop::plugins
