/*
 * Holds the page-side bridge script as a template and fills in its channel name, OS name and
 * invoke key to produce the text injected into the web view. The script keeps event and channel
 * handlers in one map under numeric ids; the shell names those ids in the batches it hands to
 * __deliver, which runs each handler, then waits for the next frame or 100 ms before settling, and
 * the shell holds the next batch until then. Clicks on new-context web, mail and telephone links,
 * and alert and confirm, are routed through invoke.
 */
#include "shell/bridge_script.h"

namespace kv::shell {

namespace {

// invoke posts {key, command, payload, bytes} and treats a fulfilled post as an empty result: the
// shell's answer comes back as the rejection message, which settle parses, returning the ok value
// so the promise resolves with it, or throwing err. For example, a rejection text {"ok":3}
// resolves with 3, {"err":"no"} rejects with "no", and text that is not an object envelope rejects
// with the text itself. The early return on window.__kestravine keeps a second injection from
// redefining the frozen, non-configurable object.
constexpr std::string_view script = R"JS((function () {
  'use strict';
  if (window.__kestravine) return;
  const key = '@KEY@';
  const channel = window.webkit.messageHandlers.@CHANNEL@;
  const handlers = new Map();
  let nextHandler = 1;

  const has = (object, name) => Object.prototype.hasOwnProperty.call(object, name);

  // The shell answers with the text of an {ok} or {err} envelope as the reply's error message;
  // a rejection whose text is no envelope is WebKit's own.
  function settle(error) {
    const text = error && typeof error.message === 'string' ? error.message : String(error);
    let answer;
    try {
      answer = JSON.parse(text);
    } catch (notJson) {
      throw text;
    }
    if (answer === null || typeof answer !== 'object') throw text;
    if (has(answer, 'err')) throw answer.err;
    if (!has(answer, 'ok')) throw text;
    return answer.ok;
  }

  function invoke(command, args) {
    let bytes = false;
    let payload = '{}';
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      bytes = true;
    } else if (args !== undefined && args !== null) {
      payload = JSON.stringify(args);
    }
    return channel.postMessage({ key, command: String(command), payload, bytes }).then(() => undefined, settle);
  }

  function listen(event, handler) {
    const id = nextHandler++;
    handlers.set(id, handler);
    return invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id }).then(
      (eventId) => () => {
        handlers.delete(id);
        return invoke('plugin:event|unlisten', { event, eventId }).catch(() => null);
      },
      (error) => {
        handlers.delete(id);
        throw error;
      });
  }

  // A handler for the messages of one call; the call names it by id.
  function openChannel(handler) {
    const id = nextHandler++;
    handlers.set(id, (message) => handler(message.payload));
    return { id, close: () => handlers.delete(id) };
  }

  // Settles once the page has reached its next frame, or after a while when it draws none (a
  // hidden window): the shell holds the next batch until then, so a fast stream of events leaves
  // the page its frames.
  function nextFrame() {
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, 100);
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  // The shell hands over the events that are due at once, in order: [handler, event, eventId,
  // payload as JSON text] each. A handler that throws does not keep the others from theirs.
  function deliver(batch) {
    for (const [handlerId, event, eventId, payload] of batch) {
      const handler = handlers.get(handlerId);
      if (!handler) continue;
      try {
        handler({ event, id: eventId, payload: JSON.parse(payload) });
      } catch (error) {
        console.error(error);
      }
    }
    return nextFrame();
  }

  Object.defineProperty(window, '__kestravine', {
    value: Object.freeze({ invoke, listen, channel: openChannel, os: '@OS@', __deliver: deliver }),
    writable: false,
    configurable: false,
  });

  // Web, mail and telephone links that would open a new browsing context go to the system.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(
      (node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let protocol;
    try {
      protocol = new URL(link.href).protocol;
    } catch (error) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: link.href }).catch((error) => console.error(error));
  });

  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: String(message) }).catch(() => null);
  };
  window.confirm = (message) => invoke('plugin:dialog|confirm', { message: String(message) });
})();
)JS";

// Resumes each search after the inserted text, so a replacement that itself contains the
// placeholder is not replaced again: replacing "@KEY@" with "x@KEY@" in "@KEY@" gives "x@KEY@" and
// stops.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
}

std::string bridge_script(std::string_view invoke_key, std::string_view os_name)
{
    std::string text(script);
    // The key and the OS name hold no quote or backslash (Z85 and fixed names). The key goes
    // in last: Z85 has '@', so a key may contain another placeholder's name.
    replace_all(text, "@CHANNEL@", bridge_channel);
    // The OS name lands inside single quotes as the value of __kestravine.os.
    replace_all(text, "@OS@", os_name);
    replace_all(text, "@KEY@", invoke_key);
    return text;
}
}
