/*
 * Turns the update server's answer to a check into a Release, checking each member as it reads it.
 * read_release_answer settles the status and an empty body first, then parses the JSON and reads
 * the version, the optional notes and date, and last the package address and signature. Those two
 * come from the "platforms" member named platform_key when "platforms" is given, and from the top
 * level otherwise. The helpers give each missing or mistyped member its own error text, and where
 * names the platform when the package came from "platforms".
 */
#include "shell/updater/release.h"

#include <fmt/core.h>

#include "json/value.h"

namespace kv::shell::updater {

namespace {

// False when the run of count characters would pass the end, so callers may probe past the text's
// end: "12" with at 1 and count 2 is false.
bool digits_at(std::string_view text, size_t at, size_t count)
{
    if (at + count > text.size())
        return false;
    for (size_t index = at; index < at + count; ++index)
        if (text[index] < '0' || text[index] > '9')
            return false;
    return true;
}

// A text member: absent and null read as nothing; any other kind is an error.
Result<std::optional<std::string>> optional_text(
    const json::Value& object, std::string_view key, std::string_view where)
{
    const json::Value* member = object.find(key);
    if (member == nullptr || member->kind == json::Kind::Null)
        return std::nullopt;
    if (member->kind != json::Kind::String)
        return fail(fmt::format("the update answer's `{}`{} is not a text", key, where));
    return member->text;
}

// An empty text counts as missing, so "url": "" fails just like an absent url.
Result<std::string> required_text(const json::Value& object, std::string_view key, std::string_view where)
{
    std::optional<std::string> text = TRY(optional_text(object, key, where));
    if (!text || text->empty())
        return fail(fmt::format("the update answer has no `{}`{}", key, where));
    return std::move(*text);
}

// The package's address must be https with a host: the package is fetched over TLS only.
Status check_package_url(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    bool has_host = url.size() > scheme.size() && url[scheme.size()] != '/';
    bool clean = url.find_first_of(" \t\r\n") == std::string_view::npos;
    if (!url.starts_with(scheme) || !has_host || !clean)
        return fail(fmt::format("the update package address `{}` is not an https address", url));
    return {};
}

}

bool is_rfc3339_date_time(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS, an optional fraction, then Z or +HH:MM / -HH:MM.
    if (text.size() < 20 || !digits_at(text, 0, 4) || text[4] != '-' || !digits_at(text, 5, 2) || text[7] != '-'
        || !digits_at(text, 8, 2) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits_at(text, 11, 2)
        || text[13] != ':' || !digits_at(text, 14, 2) || text[16] != ':' || !digits_at(text, 17, 2))
        return false;
    // The fixed positions are already known to be digits, so each two-digit field is read without
    // further checks: "03" at 11 gives hour 3. Second 60 passes, for a leap second.
    int month = (text[5] - '0') * 10 + (text[6] - '0');
    int day = (text[8] - '0') * 10 + (text[9] - '0');
    int hour = (text[11] - '0') * 10 + (text[12] - '0');
    int minute = (text[14] - '0') * 10 + (text[15] - '0');
    int second = (text[17] - '0') * 10 + (text[18] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    size_t at = 19;
    // A fraction needs at least one digit. "…05.Z" fails, while "…05.123Z" moves at to 23 and
    // leaves "Z" as the zone.
    if (text[at] == '.') {
        size_t start = ++at;
        while (digits_at(text, at, 1))
            ++at;
        if (at == start)
            return false;
    }
    std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z")
        return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2) && zone[3] == ':'
        && digits_at(zone, 4, 2);
}

Result<std::optional<Release>> read_release_answer(long status, std::string_view body, std::string_view platform_key)
{
    // 204 and a 200 whose body is only whitespace both mean no release. The whitespace case is
    // checked before parsing, so an empty body is not reported as a JSON error.
    if (status == 204)
        return std::nullopt;
    if (status != 200)
        return fail(fmt::format("the update server answered with status {}", status));
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::nullopt;
    auto parsed = json::parse_value(body);
    if (!parsed)
        return fail(fmt::format("the update answer is not valid JSON: {}", parsed.error()));
    if (parsed->kind != json::Kind::Object)
        return fail(std::string("the update answer is not a JSON object"));
    const json::Value& answer = *parsed;

    Release release;
    // The version must parse as a semantic version, while version_text keeps the server's
    // spelling, a leading "v" included.
    std::string version_text = TRY(required_text(answer, "version", ""));
    auto version = parse_version(version_text);
    if (!version)
        return fail(fmt::format("the update answer's version {}", version.error()));
    release.version = std::move(*version);
    release.version_text = std::move(version_text);

    release.notes = TRY(optional_text(answer, "notes", "")).value_or("");
    std::optional<std::string> date = TRY(optional_text(answer, "pub_date", ""));
    if (date && !is_rfc3339_date_time(*date))
        return fail(fmt::format("the update answer's `pub_date` `{}` is not an RFC 3339 date", *date));
    release.pub_date = date.value_or("");

    // With no "platforms" member, or a null one, url and signature are read from the answer
    // itself. With one, they are read only from its member named platform_key, and top-level ones
    // are ignored.
    const json::Value* package = &answer;
    std::string where;
    if (const json::Value* platforms = answer.find("platforms");
        platforms != nullptr && platforms->kind != json::Kind::Null) {
        if (platforms->kind != json::Kind::Object)
            return fail(std::string("the update answer's `platforms` is not a JSON object"));
        package = platforms->find(platform_key);
        if (package == nullptr)
            return fail(fmt::format("the update answer offers no package for `{}`", platform_key));
        if (package->kind != json::Kind::Object)
            return fail(fmt::format("the update answer's package for `{}` is not a JSON object", platform_key));
        where = fmt::format(" for `{}`", platform_key);
    }
    release.url = TRY(required_text(*package, "url", where));
    TRY(check_package_url(release.url));
    release.signature = TRY(required_text(*package, "signature", where));
    // The whole body is kept, not only the members read here.
    release.raw_json = std::string(body);
    return release;
}

}
