#pragma once

#include <string>
#include <string_view>

namespace kv::shell {

// The name of the web view's message channel the bridge posts requests to.
inline constexpr std::string_view bridge_channel = "kestravine";

// The script injected before the page's own scripts. It defines window.__kestravine:
//   invoke(command, args) -> Promise resolving with the JSON result or rejecting with the
//     message text; facility commands are "plugin:NAME|COMMAND".
//   listen(event, handler) -> Promise<unlisten>; the handler gets {event, id, payload}.
// A request is {key, command, payload, bytes}: payload is the arguments as JSON text, bytes
// tells that the page passed raw bytes. The answer is {ok: RESULT} or {err: TEXT}.
// It also adds the opener's link-click listener and the alert/confirm replacements.
std::string bridge_script(std::string_view invoke_key, std::string_view os_name);

}
