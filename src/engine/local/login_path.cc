#include "engine/local/login_path.h"

#include <cstdlib>
#include <mutex>

#include "base/trim.h"
#include "base/unicode_case.h"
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

// How many bytes the sequence starting at lead should have, and the range of its second byte
// (which rules out overlong forms, surrogates and code points past U+10FFFF).
struct SequenceShape {
    size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
};

SequenceShape shape_of(unsigned char lead)
{
    if (lead < 0x80)
        return { 1 };
    if (lead >= 0xC2 && lead <= 0xDF)
        return { 2 };
    if (lead == 0xE0)
        return { 3, 0xA0, 0xBF };
    if (lead == 0xED)
        return { 3, 0x80, 0x9F };
    if (lead >= 0xE1 && lead <= 0xEF)
        return { 3 };
    if (lead == 0xF0)
        return { 4, 0x90, 0xBF };
    if (lead >= 0xF1 && lead <= 0xF3)
        return { 4 };
    if (lead == 0xF4)
        return { 4, 0x80, 0x8F };
    return { 0 };
}

}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        SequenceShape shape = shape_of(static_cast<unsigned char>(bytes[at]));
        if (shape.length == 0) {
            text += replacement_character;
            ++at;
            continue;
        }
        size_t good = 1;
        while (good < shape.length && at + good < bytes.size()) {
            auto byte = static_cast<unsigned char>(bytes[at + good]);
            bool fits = good == 1 ? byte >= shape.second_low && byte <= shape.second_high : byte >= 0x80 && byte <= 0xBF;
            if (!fits)
                break;
            ++good;
        }
        if (good == shape.length)
            text += bytes.substr(at, good);
        else
            text += replacement_character;
        at += good;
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
