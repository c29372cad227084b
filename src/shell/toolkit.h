#pragma once

#include <string>

#include "base/result.h"

namespace kv::shell {

// Connects the toolkit to the display; fails with "cannot open the display" when there is none.
// Main thread, once, before any window.
Status open_toolkit(int& argc, char**& argv);

// Runs the event loop until quit_toolkit() is called.
void run_toolkit();
void quit_toolkit();

// The web engine's version as "MAJOR.MINOR.MICRO".
std::string web_engine_version();

}
