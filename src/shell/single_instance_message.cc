/*
 * Builds and parses the one message a second start sends over the socket: encoding joins the
 * fields with NUL separators, and decoding splits them again at the first NUL pair.
 */
#include "shell/single_instance_message.h"

#include "base/utf8.h"

namespace kv::shell {

std::string encode_second_launch(const SecondLaunch& launch)
{
    std::string bytes = launch.working_directory;
    // For example {"/home", {"kv", "x"}} becomes "/home", two NULs, "kv", one NUL, "x".
    bytes.append(2, '\0');
    for (size_t index = 0; index < launch.arguments.size(); ++index) {
        if (index > 0)
            bytes.push_back('\0');
        bytes += launch.arguments[index];
    }
    return bytes;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view bytes)
{
    if (!base::is_valid_utf8(bytes))
        return std::nullopt;
    size_t pair = bytes.find(std::string_view("\0\0", 2));
    if (pair == std::string_view::npos)
        return std::nullopt;
    SecondLaunch launch;
    launch.working_directory = std::string(bytes.substr(0, pair));
    std::string_view rest = bytes.substr(pair + 2);
    // Each NUL ends one argument, and the text after the last NUL is the final argument, even when
    // it is empty.
    while (true) {
        size_t nul = rest.find('\0');
        launch.arguments.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    return launch;
}

}
