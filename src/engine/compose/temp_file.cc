#include "engine/compose/temp_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/file.h"
#include "base/u128.h"

namespace kv::engine {

namespace {

constexpr int name_attempts = 16;

std::string random_part()
{
    unsigned char bytes[8] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t now = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (now > 0)
            got += static_cast<size_t>(now);
        else if (errno != EINTR)
            break;
    }
    std::string text;
    for (unsigned char byte : bytes)
        text += fmt::format("{:02x}", byte);
    return text;
}

}

Result<TempComposeFile> TempComposeFile::create(std::string_view prefix, std::string_view text)
{
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error)
        return fail(base::os_error_text(error.value()));
    int last_error = EEXIST;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::string name = fmt::format("{}{}-{}.yml", prefix, base::u128_decimal(base::unix_millis()), random_part());
        std::filesystem::path path = directory / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            last_error = errno;
            if (errno == EEXIST)
                continue;
            break;
        }
        TempComposeFile file(path);
        Status written = base::write_all(fd, text);
        ::close(fd);
        if (!written)
            return std::unexpected(written.error());
        return file;
    }
    return fail(base::os_error_text(last_error));
}

void TempComposeFile::remove() noexcept
{
    if (path_.empty())
        return;
    ::unlink(path_.c_str());
    path_.clear();
}

}
