/*
 * Builds one window's page-side bridge by filling the `@CONFIG@` placeholder of a fixed JavaScript
 * template with a JSON object. The script installs window.__GANTROVE__ at most once, and only when
 * the WebKit message handler named in the config exists. Each call is posted as JSON carrying the
 * window token, command and arguments, and settles from the host's answer of ok and value.
 * Listeners live page-side in a map from event to id to handler, and the function defined under
 * the sink name passes delivered payload text to each of them. listen stores its handler before
 * asking the host and removes it again if the host refuses.
 */
#include "bridge_script.hpp"

#include "desktop/core.hpp"
#include "desktop/host.hpp"

namespace gantrove::desktop::host {
namespace {

// `@CONFIG@` becomes one JSON object literal: {"token": ..., "label": ..., "handler": ...}.
constexpr std::string_view kBridge = R"JS((function (config) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__GANTROVE__')) return;
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const channel = messageHandlers && messageHandlers[config.handler];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const listeners = new Map();
  let nextListenerId = 1;

  function invoke(cmd, args) {
    let message;
    try {
      if (typeof cmd !== 'string') throw new TypeError('the command name must be a string');
      message = stringify({ t: config.token, c: cmd, a: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error && error.message || error));
    }
    return post(message).then(function (text) {
      const answer = parse(text);
      if (answer.ok === true) return answer.value;
      throw answer.value;
    }, function (error) {
      throw String(error && error.message || error);
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('the event handler must be a function');
    const id = nextListenerId++;
    let forEvent = listeners.get(event);
    if (!forEvent) listeners.set(event, forEvent = new Map());
    forEvent.set(id, handler);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return id;
    }, function (error) {
      forEvent.delete(id);
      throw error;
    });
  }

  function unlisten(event, id) {
    const forEvent = listeners.get(event);
    if (forEvent) {
      forEvent.delete(id);
      if (forEvent.size === 0) listeners.delete(event);
    }
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(label, event, payload) {
    return invoke('plugin:event|emit_to',
                  { target: label, event: event, payload: payload === undefined ? null : payload });
  }

  function deliver(event, payloadText) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    const payload = parse(payloadText);
    for (const [id, handler] of Array.from(forEvent.entries())) {
      try {
        handler({ event: event, id: id, payload: payload });
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    }
  }

  Object.defineProperty(window, config.sink, { value: deliver });
  // Fixed members that a page cannot replace; the object stays open so that plugins' page
  // scripts, which run next, can add their interfaces the same way.
  const bridge = {};
  const members = { invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo,
                    label: config.label };
  for (const name of Object.keys(members))
    Object.defineProperty(bridge, name, { value: members[name], enumerable: true });
  Object.defineProperty(window, '__GANTROVE__', { value: bridge, enumerable: true });
})(@CONFIG@);
)JS";

}  // namespace

// The result is the template text with its placeholder replaced by this window's configuration, so
// two windows differ only in that literal.
std::string bridge_script(std::string_view token, std::string_view label) {
  // These four keys are the fields the template reads: config.token, config.label, config.handler
  // and config.sink.
  Json config = {{"token", std::string(token)},
                 {"label", std::string(label)},
                 {"handler", std::string(kBridgeHandler)},
                 {"sink", std::string(kEventSink)}};
  // JSON text is a valid JavaScript expression; the replace handler keeps it valid on bad UTF-8.
  std::string literal = config.dump(-1, ' ', true, Json::error_handler_t::replace);
  // The template is constant, so it is copied into a mutable string before the edit.
  std::string script(kBridge);
  // The template holds the placeholder once, as the argument of the closing call, so find returns
  // a real position.
  auto at = script.find("@CONFIG@");
  // Eight is the length of "@CONFIG@"; the whole marker gives way to the literal, turning the
  // ending into a call like (function (config) {...})({...}).
  script.replace(at, 8, literal);
  return script;
}

}  // namespace gantrove::desktop::host
