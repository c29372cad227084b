/*
 * Creates the compose file for upload by finding the system temporary directory, making a
 * base::TemporaryFile named from the prefix and the current Unix milliseconds, and writing the
 * text into it. Any failure is returned as the error.
 */
#include "engine/compose/temp_file.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/os_error.h"
#include "base/u128.h"

namespace kv::engine {

Result<TempComposeFile> TempComposeFile::create(std::string_view prefix, std::string_view text)
{
    std::error_code error;
    // The error_code overload turns a missing temporary directory into a returned error instead of
    // an exception.
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error)
        return fail(base::os_error_text(error.value()));
    auto file = TRY(base::TemporaryFile::create(
        directory, fmt::format("{}{}-", prefix, base::u128_decimal(base::unix_millis())), ".yml"));
    TRY(file.write(text));
    return TempComposeFile(std::move(file));
}

}
