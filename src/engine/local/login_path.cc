#include "engine/local/login_path.h"

#include <cstdlib>
#include <mutex>

#include "base/trim.h"
#include "base/utf8.h"
#include "engine/local/process.h"

namespace kv::engine {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The path one shell reports, empty when it cannot be run, fails or prints nothing.
std::string path_from_shell(std::string_view shell)
{
    ProcessSpec spec;
    spec.program = std::string(shell);
    spec.arguments = { "-ilc", "echo $PATH" };
    spec.stdin_mode = Stdio::Null;
    spec.stdout_mode = Stdio::Pipe;
    spec.stderr_mode = Stdio::Null;
    auto child = ChildProcess::spawn(spec);
    if (!child)
        return {};
    auto output = child->take_stdout()->read_to_end();
    auto status = child->wait();
    if (!status || !status->success())
        return {};
    return base::trim(decode_utf8_lossy(output.value_or(std::string())));
}

}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        std::string_view rest = bytes.substr(at);
        if (size_t length = base::utf8_sequence_length(rest)) {
            text += rest.substr(0, length);
            at += length;
        } else {
            text += replacement_character;
            at += base::utf8_ill_formed_length(rest);
        }
    }
    return text;
}

std::string login_shell_path(std::span<const std::string_view> shells)
{
    for (std::string_view shell : shells) {
        std::string path = path_from_shell(shell);
        if (!path.empty())
            return path;
    }
    const char* own = std::getenv("PATH");
    if (own && base::is_valid_utf8(own))
        return own;
    return {};
}

std::string login_shell_path()
{
    static constexpr std::string_view shells[] = { "/bin/zsh", "/bin/bash" };
    return login_shell_path(shells);
}

std::string cached_login_path()
{
    static std::once_flag computed;
    static std::string path;
    std::call_once(computed, [] { path = login_shell_path(); });
    return path;
}

}
