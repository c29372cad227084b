/*
 * Limits the SSH algorithms the client offers and explains a failed negotiation.
 * offer_modern_algorithms sets the six method preferences on a libssh2 session.
 * unmatched_algorithm parses the server's first binary packet as its key-exchange offer and walks
 * its name-lists in the order of kinds. It reports the first kind whose list shares no name with
 * the client's offer. Short or malformed input gives no diagnosis rather than a wrong one.
 */
#include "engine/ssh/algorithms.h"

#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"

namespace kv::engine {

namespace {

constexpr unsigned char kexinit_message = 20;
// The random cookie sits between the message number and the first name-list and is skipped.
constexpr std::size_t cookie_size = 16;
// A server's list is shown only in part: it is the server's text, of any length.
constexpr std::size_t shown_list_limit = 200;

// One negotiated category: the libssh2 method id, the client's comma list for it and the label
// used in the message.
struct Kind {
    int method;
    std::string_view offered;
    std::string_view name;
};

// In the order of the server's offer: key exchange, host key, then each direction's cipher
// and MAC.
constexpr std::array<Kind, 6> kinds{{
    {LIBSSH2_METHOD_KEX, offered_key_exchanges, "키 교환"},
    {LIBSSH2_METHOD_HOSTKEY, offered_host_keys, "호스트 키"},
    {LIBSSH2_METHOD_CRYPT_CS, offered_ciphers, "암호화"},
    {LIBSSH2_METHOD_CRYPT_SC, offered_ciphers, "암호화"},
    {LIBSSH2_METHOD_MAC_CS, offered_macs, "MAC"},
    {LIBSSH2_METHOD_MAC_SC, offered_macs, "MAC"},
}};

// Splits on commas and keeps empty pieces: "a,,b" gives "a", "", "b", while an empty list gives no
// names.
std::vector<std::string_view> names_of(std::string_view list)
{
    std::vector<std::string_view> names;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        names.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return names;
}

// One exact, case-sensitive match is enough; preference order plays no part here.
bool shares_a_name(std::string_view offered, std::string_view server_list)
{
    for (std::string_view mine : names_of(offered)) {
        for (std::string_view theirs : names_of(server_list)) {
            if (mine == theirs)
                return true;
        }
    }
    return false;
}

// Reads one big-endian 32-bit length and that many bytes; false when the bytes run out.
bool take_string(std::string_view& bytes, std::string_view& taken)
{
    if (bytes.size() < 4)
        return false;
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t length = (std::uint32_t(raw[0]) << 24) | (std::uint32_t(raw[1]) << 16)
        | (std::uint32_t(raw[2]) << 8) | std::uint32_t(raw[3]);
    // size() is known to be at least 4 here, so the subtraction cannot wrap.
    if (bytes.size() - 4 < length)
        return false;
    taken = bytes.substr(4, length);
    bytes.remove_prefix(4 + length);
    return true;
}

// The payload of the first binary packet: length, padding length, then the message.
std::optional<std::string_view> first_payload(std::string_view bytes)
{
    std::string_view packet;
    if (!take_string(bytes, packet) || packet.empty())
        return std::nullopt;
    // The first packet byte is the padding length. Example: a 30-byte packet with padding 4 leaves
    // a 25-byte payload (30 − 1 − 4).
    const std::size_t padding = static_cast<unsigned char>(packet.front());
    if (packet.size() < 1 + padding)
        return std::nullopt;
    return packet.substr(1, packet.size() - 1 - padding);
}

std::string shown_list(std::string_view list)
{
    // A short, valid UTF-8 list is shown unchanged. Otherwise the first 200 bytes are kept, with
    // each non-ASCII byte shown as '?', so a cut multi-byte character cannot yield invalid text.
    if (list.size() <= shown_list_limit && base::is_valid_utf8(list))
        return std::string(list);
    std::string shown;
    for (char c : list.substr(0, shown_list_limit))
        shown.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return shown + "…";
}

}

bool offer_modern_algorithms(LIBSSH2_SESSION* session)
{
    for (const Kind& kind : kinds) {
        // The std::string copy gives the library a NUL-terminated list. The first refusal stops
        // the loop, and kinds set before it stay set.
        if (libssh2_session_method_pref(session, kind.method, std::string(kind.offered).c_str()) != 0)
            return false;
    }
    return true;
}

std::optional<std::string> unmatched_algorithm(std::string_view server_bytes)
{
    auto payload = first_payload(server_bytes);
    // The payload must hold at least the message number and the cookie, and must start with the
    // key-exchange message number.
    if (!payload || payload->size() < 1 + cookie_size || static_cast<unsigned char>(payload->front()) != kexinit_message)
        return std::nullopt;
    std::string_view lists = payload->substr(1 + cookie_size);
    // Each take_string reads the server list for the same kind, since both follow the same order.
    // A truncated offer ends with no diagnosis.
    for (const Kind& kind : kinds) {
        std::string_view server_list;
        if (!take_string(lists, server_list))
            return std::nullopt;
        if (!shares_a_name(kind.offered, server_list))
            return fmt::format("서버와 공통으로 쓸 수 있는 {} 알고리즘이 없습니다 (서버: {})", kind.name, shown_list(server_list));
    }
    return std::nullopt;
}

}
