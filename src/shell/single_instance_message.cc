#include "shell/single_instance_message.h"

#include <cstdint>

namespace kv::shell {

std::string encode_second_launch(const SecondLaunch& launch) {
    std::string bytes = launch.working_directory;
    bytes.append(2, '\0');
    for (size_t index = 0; index < launch.arguments.size(); ++index) {
        if (index > 0) {
            bytes.push_back('\0');
        }
        bytes += launch.arguments[index];
    }
    return bytes;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    size_t pair = bytes.find(std::string_view("\0\0", 2));
    if (pair == std::string_view::npos) {
        return std::nullopt;
    }
    SecondLaunch launch;
    launch.working_directory = std::string(bytes.substr(0, pair));
    std::string_view rest = bytes.substr(pair + 2);
    while (true) {
        size_t nul = rest.find('\0');
        launch.arguments.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(nul + 1);
    }
    return launch;
}

bool is_valid_utf8(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        auto lead = static_cast<uint8_t>(bytes[at]);
        size_t length;
        uint32_t code;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (at + length > bytes.size()) {
            return false;
        }
        for (size_t next = 1; next < length; ++next) {
            auto byte = static_cast<uint8_t>(bytes[at + next]);
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (byte & 0x3F);
        }
        constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        at += length;
    }
    return true;
}

}
