#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

// What a second start hands to the running instance: its working directory and its
// command-line arguments, the program path first.
struct SecondLaunch {
    std::string working_directory;
    std::vector<std::string> arguments;
};

// The bytes sent once per connection: the working directory, two NUL bytes, then the
// arguments joined by single NUL bytes. The end of the connection ends the message.
std::string encode_second_launch(const SecondLaunch& launch);

// Nothing when the bytes are not valid UTF-8 or lack the NUL pair; such a message is dropped.
std::optional<SecondLaunch> decode_second_launch(std::string_view bytes);

}
