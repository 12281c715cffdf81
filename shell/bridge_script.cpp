/*
 * Produces the script each page receives: a fixed template whose markers are replaced by JSON
 * string literals. The script installs window.__VELTRANE__ once, only on pages of this scheme that
 * have the message handler. invoke posts JSON carrying the token and an id made of a per-load
 * random prefix and a counter, and holds the promise until receive gets a batch item [0, id, ok,
 * value]. Every other batch item is read as [kind, event, payload] and goes to the listeners
 * registered for that event.
 */
#include "shell/detail/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace veltrane::shell::detail {
namespace {

// @TOKEN@, @LABEL@, @HANDLER@, @PROTOCOL@ and @RESIZED@ are replaced by JSON string literals.
constexpr std::string_view kTemplate = R"JS((() => {
  'use strict';
  if (window.__VELTRANE__ || window.location.protocol !== @PROTOCOL@) return;
  const token = @TOKEN@;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers[@HANDLER@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const load = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 0;
  let nextListener = 0;

  // The program reads messages as strict JSON, which has no place for a lone surrogate: each
  // becomes U+FFFD, in texts and in member names alike.
  const wellFormed = (text) => text.replace(/[\ud800-\udbff][\udc00-\udfff]|[\ud800-\udfff]/g,
      (units) => (units.length === 2 ? units : '\ufffd'));
  function sendable(key, value) {
    if (typeof value === 'string') return wellFormed(value);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
    const names = Object.keys(value);
    if (names.every((name) => wellFormed(name) === name)) return value;
    const copy = Object.create(null);
    for (const name of names) copy[wellFormed(name)] = value[name];
    return copy;
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string') {
        reject('A command name must be a string');
        return;
      }
      const id = load + ':' + (++nextCall);
      let text;
      try {
        text = JSON.stringify({token, id, cmd, args: args === undefined ? {} : args}, sendable);
      } catch (error) {
        reject('The arguments of command ' + cmd + ' cannot be sent: ' + String(error));
        return;
      }
      pending.set(id, {resolve, reject});
      try {
        post(text);
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function forget(event, id) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    handlers.delete(id);
    if (handlers.size === 0) listeners.delete(event);
  }

  function unlisten(event, id) {
    forget(event, id);
    return invoke('shell:event|unlisten', {event, eventId: id}).then(() => undefined);
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('A listener must be a function');
    const id = ++nextListener;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return invoke('shell:event|listen', {event, handler: id}).then(
        () => () => unlisten(event, id),
        (error) => { forget(event, id); throw error; });
  }

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of Array.from(handlers)) {
      try {
        handler({event, id, payload});
      } catch (error) {
        console.error(error);
      }
    }
  }

  function receive(batch) {
    for (const item of batch) {
      if (item[0] === 0) {
        const call = pending.get(item[1]);
        if (!call) continue;
        pending.delete(item[1]);
        (item[2] ? call.resolve : call.reject)(item[3]);
      } else {
        deliver(item[1], item[2]);
      }
    }
  }

  const windowApi = Object.freeze({
    label: @LABEL@,
    isMaximized: () => invoke('shell:window|is_maximized'),
    minimize: () => invoke('shell:window|minimize'),
    toggleMaximize: () => invoke('shell:window|toggle_maximize'),
    close: () => invoke('shell:window|close'),
    startDragging: () => invoke('shell:window|start_dragging'),
    onResized: (handler) => listen(@RESIZED@, handler),
  });
  const appApi = Object.freeze({
    getVersion: () => invoke('shell:app|version'),
    getName: () => invoke('shell:app|name'),
    getIdentifier: () => invoke('shell:app|identifier'),
  });
  const api = {invoke, listen, unlisten, window: windowApi, app: appApi};
  Object.defineProperty(api, '__receive', {value: receive});
  Object.defineProperty(window, '__VELTRANE__', {value: Object.freeze(api)});
})();
)JS";

// Searching resumes after the inserted value, so a value that itself contains the marker is never
// replaced again and the loop always ends.
void replace_all(std::string& text, std::string_view marker, const std::string& value) {
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

// dump with ensure_ascii set gives a quoted, escaped, ASCII-only literal. For example, the label
// main becomes "main", and a quote inside a label is escaped instead of ending the string.
std::string literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', true);
}

}  // namespace

std::string bridge_script(std::string_view token, std::string_view window_label) {
  std::string script(kTemplate);
  // The protocol literal carries the trailing colon because window.location.protocol reports it
  // that way, giving "veltrane:".
  replace_all(script, "@PROTOCOL@", literal(std::string(kScheme) + ":"));
  // The order of replacement does not matter since each value is a quoted literal. The token is
  // what every message posted by invoke carries.
  replace_all(script, "@TOKEN@", literal(token));
  replace_all(script, "@LABEL@", literal(window_label));
  replace_all(script, "@HANDLER@", literal(kMessageHandler));
  replace_all(script, "@RESIZED@", literal(kResizedEvent));
  return script;
}

}  // namespace veltrane::shell::detail
