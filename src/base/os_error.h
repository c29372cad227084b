#pragma once

#include <string>

namespace kv::base {

// The operating system's text for an error number: "{description} (os error {number})".
std::string os_error_text(int error_number);

}
