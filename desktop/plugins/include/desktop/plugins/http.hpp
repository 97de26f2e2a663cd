// The "http" plugin: HTTP requests that pages make through the host, outside the page's
// cross-origin rules but inside the calling window's URL scope.
//
// Commands (each checked against the window's grants; the URL scope is the one granted for
// "plugin:http|fetch"):
//   "fetch" {"clientConfig": {"method": text, "url": text, "headers": [[name, value], ...],
//            "data": base64 text or null, "connectTimeout": milliseconds or null}}
//       checks the request and answers its id (a number); nothing is sent yet. A URL outside the
//       scope, a header name or value that could break the request (CR, LF, NUL), a bad method
//       or a body that is not base64 is refused here.
//   "fetch_send" {"rid": id}
//       sends it and answers the response head {"status", "statusText", "url", "headers": [[name,
//       value], ...], "rid"}. Redirects are followed here, at most 10, each hop checked against
//       the scope again; Authorization and Cookie are dropped once a redirect changes origin.
//   "fetch_read_body" {"rid": id}
//       answers the next piece of the body, {"data": base64 text, "done": boolean}; the last
//       piece has "done" true and ends the request.
//   "fetch_cancel" {"rid": id}, "fetch_cancel_body" {"rid": id}
//       stop the request or its body at once; waiting calls are rejected. Answers null.
// Ids belong to the window that made the request.
//
// Page API: window.__GANTROVE__.http.fetch(input, init) answers a standard Response (status, ok,
// statusText, headers, url and the body); init takes method, headers, body (text, ArrayBuffer,
// typed array, Blob, URLSearchParams), connectTimeout (ms) and signal (AbortSignal).
#pragma once

#include "desktop/core.hpp"

#include <memory>

namespace gantrove::desktop::plugins {

std::unique_ptr<Plugin> make_http_plugin();

}  // namespace gantrove::desktop::plugins
