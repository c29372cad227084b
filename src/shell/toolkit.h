#pragma once

#include <string>

#include "base/result.h"

namespace kv::shell {

// Connects the toolkit to the display; fails with "cannot open the display" when there is none.
// Main thread, once, before any window.
Status open_toolkit(int& argc, char**& argv);

// The web engine's version as "MAJOR.MINOR.MICRO".
std::string web_engine_version();

}
