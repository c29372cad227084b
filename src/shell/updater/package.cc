/*
 * Downloads a signed update package beside the program and later installs the program it holds.
 * download_package parses the release's signature and streams the body through FileSink into a
 * temporary file. It then checks the length, maps the file and verifies the signature over its
 * bytes, returning that file uncommitted. install_package inflates the package's gzip stream into
 * a second temporary file, checks the new program's own version, and copies the installed
 * program's owner and mode before renaming it over the program.
 */
#include "shell/updater/package.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

#include "base/file.h"
#include "base/file_descriptor.h"
#include "base/os_error.h"
#include "shell/updater/version_note.h"

namespace kv::shell::updater {

namespace {

constexpr std::string_view package_prefix = ".kestravine-update-";
constexpr std::string_view program_prefix = ".kestravine-new-";

// A private file beside the program, so that it is renamed over it within one file system.
Result<base::TemporaryFile> create_beside(const std::filesystem::path& program, std::string_view prefix)
{
    const std::filesystem::path directory = program.parent_path();
    auto file = base::TemporaryFile::create(directory, prefix, "");
    if (!file)
        return fail(fmt::format("cannot create a file in {}: {}", directory.string(), file.error()));
    return file;
}

// Flushes the file to disk before renaming it over target, and the directory entry after, so
// that the replacement survives a crash.
Status commit_durably(base::TemporaryFile& file, const std::filesystem::path& target)
{
    // Without this flush, a crash after the rename could leave the program's name pointing at
    // incomplete data.
    if (fsync(file.descriptor()) != 0)
        return fail(fmt::format("cannot write {}: {}", file.path().string(), base::os_error_text(errno)));
    if (auto committed = file.commit(target); !committed)
        return fail(fmt::format("cannot replace {}: {}", target.string(), committed.error()));
    // The directory sync is best effort: when the directory cannot be opened or synced, the
    // replacement still counts as done.
    base::FileDescriptor directory(open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        fsync(directory.get());
    return {};
}

// Writes each chunk to the file as it arrives and checks the announced length.
class FileSink : public DownloadSink {
public:
    FileSink(base::TemporaryFile& file, DownloadProgress& progress)
        : file_(file)
        , progress_(progress)
    {
    }

    Status started(std::optional<uint64_t> content_length) override
    {
        // An announced length above package_size_limit ends the download before any byte is
        // written.
        if (content_length && *content_length > package_size_limit) {
            return fail(fmt::format("업데이트 다운로드 실패: 패키지 크기({} 바이트)가 한도({} 바이트)를 넘습니다",
                *content_length, package_size_limit));
        }
        announced_ = content_length;
        progress_.started(content_length);
        return {};
    }

    // A chunk past the bound is refused before it is written, so the file never grows beyond it.
    Status chunk(std::span<const char> bytes) override
    {
        // Without an announced length, the size limit is the bound. received_ never exceeds bound,
        // so the subtraction cannot wrap. For example, with 100 bytes announced and 90 received, a
        // 20-byte chunk is refused.
        uint64_t bound = announced_.value_or(package_size_limit);
        if (bytes.size() > bound - received_) {
            return fail(
                fmt::format("업데이트 다운로드 실패: 패키지가 한도({} 바이트)를 넘어 중단했습니다", bound));
        }
        if (auto written = file_.write({bytes.data(), bytes.size()}); !written)
            return fail(fmt::format("cannot write the update package: {}", written.error()));
        received_ += bytes.size();
        progress_.chunk(bytes.size());
        return {};
    }

    Status check_length() const
    {
        // Without an announced length there is nothing to compare, so any received length passes.
        if (announced_ && received_ != *announced_)
            return fail(fmt::format("the update package ended after {} of {} bytes", received_, *announced_));
        return {};
    }

private:
    base::TemporaryFile& file_;
    DownloadProgress& progress_;
    std::optional<uint64_t> announced_;
    uint64_t received_ = 0;
};

// The file's bytes, mapped for reading; empty for an empty file.
class MappedFile {
public:
    static Result<MappedFile> open(int fd)
    {
        struct stat info;
        if (fstat(fd, &info) != 0)
            return fail(fmt::format("cannot read the update package: {}", base::os_error_text(errno)));
        MappedFile mapped;
        mapped.size_ = size_t(info.st_size);
        // mmap refuses a length of zero, so an empty file keeps a null pointer and yields an empty
        // span.
        if (mapped.size_ > 0) {
            void* data = mmap(nullptr, mapped.size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data == MAP_FAILED)
                return fail(fmt::format("cannot read the update package: {}", base::os_error_text(errno)));
            mapped.data_ = static_cast<const uint8_t*>(data);
        }
        return mapped;
    }

    MappedFile() = default;
    // The move empties the source, so only one object ever unmaps the region; assignment is not
    // offered.
    MappedFile(MappedFile&& other) noexcept
        : data_(std::exchange(other.data_, nullptr))
        , size_(std::exchange(other.size_, 0))
    {
    }
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile()
    {
        if (data_ != nullptr)
            munmap(const_cast<uint8_t*>(data_), size_);
    }

    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

Status inflate_into(std::span<const uint8_t> compressed, int fd)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept only a gzip header and trailer, not raw zlib
    // data.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return fail(std::string("cannot start decompressing the update package"));
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    std::string buffer(256 * 1024, '\0');
    int code = Z_OK;
    Status status;
    // Each round refills the 256 KiB buffer and writes whatever inflate produced, until the gzip
    // stream ends.
    while (code != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = uInt(buffer.size());
        code = inflate(&stream, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END) {
            // When the input runs out before the stream ends, inflate reports a buffer error that
            // may carry no message, so a fallback text is used.
            status = fail(fmt::format("the update package is not a whole gzip file: {}",
                stream.msg != nullptr ? stream.msg : "it ends too early"));
            break;
        }
        size_t produced = buffer.size() - stream.avail_out;
        if (auto written = base::write_all(fd, {buffer.data(), produced}); !written) {
            status = fail(fmt::format("cannot write the new program: {}", written.error()));
            break;
        }
    }
    // Input left over after the stream end means extra data follows the gzip member; it is refused
    // rather than ignored.
    if (status && stream.avail_in != 0)
        status = fail(std::string("the update package holds data after its gzip stream"));
    inflateEnd(&stream);
    return status;
}

// The new program's own version must be the offered one and newer than the running one.
Status check_program_version(int fd, std::string_view offered_text, std::string_view running_text)
{
    Version offered = TRY(parse_version(offered_text));
    Version running = TRY(parse_version(running_text));
    auto mapped = MappedFile::open(fd);
    if (!mapped)
        return fail(std::move(mapped.error()));
    // The version note is read from the new program's own bytes, so a package cannot claim a
    // version its program does not carry.
    auto text = read_version_note(mapped->bytes());
    if (!text)
        return fail(fmt::format("업데이트 설치 실패: {}", text.error()));
    auto version = parse_version(*text);
    if (!version)
        return fail(fmt::format("업데이트 설치 실패: 새 프로그램의 버전({})을 읽을 수 없습니다", *text));
    if (*version != offered) {
        return fail(fmt::format("업데이트 설치 실패: 새 프로그램의 버전({})이 제공된 버전({})과 다릅니다", *text,
            offered_text));
    }
    // An equal or older version is refused, so an update never reinstalls or downgrades the
    // running version.
    if (*version <= running) {
        return fail(fmt::format("업데이트 설치 실패: 새 프로그램의 버전({})이 실행 중인 버전({})보다 높지 않습니다",
            *text, running_text));
    }
    return {};
}
}

Result<VerifiedPackage> download_package(Transport& transport, const Release& release, const PublicKey& key,
    const std::filesystem::path& program, DownloadProgress& progress)
{
    // The signature is parsed before any file is created or any byte is downloaded.
    auto signature = parse_signature(release.signature);
    if (!signature)
        return fail(std::move(signature.error()));
    auto file = create_beside(program, package_prefix);
    if (!file)
        return fail(fmt::format("cannot store the update beside the program: {}", file.error()));
    FileSink sink(*file, progress);
    // The sink refuses a body that is too large while it arrives, so no more than the bound is
    // ever written.
    TRY(transport.download(release.url, sink));
    TRY(sink.check_length());
    progress.finished();

    // Verification covers the whole stored file as mapped from its descriptor, which is the same
    // file install_package later inflates.
    auto mapped = MappedFile::open(file->descriptor());
    if (!mapped)
        return fail(std::move(mapped.error()));
    TRY(verify_signature(key, *signature, mapped->bytes()));
    // The file moves into the result uncommitted, together with the version the release offered.
    return VerifiedPackage{std::move(*file), release.version_text};
}

Status install_package(const VerifiedPackage& package, const std::filesystem::path& program, std::string_view running_version)
{
    struct stat installed;
    // The installed program's owner and mode are read first so the replacement can copy them.
    if (stat(program.c_str(), &installed) != 0) {
        return fail(
            fmt::format("cannot read the installed program {}: {}", program.string(), base::os_error_text(errno)));
    }
    auto mapped = MappedFile::open(package.file.descriptor());
    if (!mapped)
        return fail(std::move(mapped.error()));
    auto replacement = create_beside(program, program_prefix);
    if (!replacement)
        return fail(fmt::format("cannot write the new program beside the old one: {}", replacement.error()));
    TRY(inflate_into(mapped->bytes(), replacement->descriptor()));
    TRY(check_program_version(replacement->descriptor(), package.offered_version, running_version));
    // The owner first: a change of owner may clear the set-id bits that the mode then restores.
    if (fchown(replacement->descriptor(), installed.st_uid, installed.st_gid) != 0 && errno != EPERM)
        return fail(fmt::format("cannot give the new program its owner: {}", base::os_error_text(errno)));
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type
    // bits.
    if (fchmod(replacement->descriptor(), installed.st_mode & 07777) != 0)
        return fail(fmt::format("cannot give the new program its mode: {}", base::os_error_text(errno)));
    // The program is replaced only after every check above has passed.
    return commit_durably(*replacement, program);
}

}
