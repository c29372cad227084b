#pragma once

namespace kv::shell {

// The whole native start-up: facilities, deploy state, command handler, the context built on
// its own thread, then the event loop with the window "main". Ends the process with the loop's
// exit code (0 once the last window is closed), with 0 in a second instance, or with 101 after
// a fatal stop, whose message goes to standard error.
[[noreturn]] void run(int argc, char** argv);

}
