/*
 * Checks GzipStream, which pulls bytes from a ByteSource and yields one gzip member whose blocks
 * are compressed by a set of worker threads. The output is checked by round trip through zlib and
 * the gzip tool, and must be the same bytes for any worker count or read size. Its size is
 * compared with a single zlib stream at level 6. The input must be read only a bounded distance
 * ahead, with peak memory capped, and every worker must be joined whether the stream is drained,
 * dropped midway or fails on an input error.
 */
#include "engine/local/gzip_stream.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/local/process.h"
#include "support/inflate_whole.h"
#include "support/self_status.h"

namespace kv::engine {
namespace {

constexpr size_t block = GzipStream::block_size;

// Gives its bytes in reads of at most `piece`, fails once `fail_after` bytes are given, and
// counts what was taken from it.
class StringSource final : public ByteSource {
public:
    // The default fail_after of npos means the source never fails; otherwise it fails on the first
    // read once that many bytes have been given.
    StringSource(std::string bytes, size_t piece = 65536, size_t fail_after = std::string::npos)
        : bytes_(std::move(bytes))
        , piece_(piece)
        , fail_after_(fail_after)
    {
    }
    Result<size_t> read(std::span<char> buffer) override
    {
        // The failure text must match what the error test expects, and every later read fails the
        // same way.
        if (at_ >= fail_after_)
            return fail("Broken pipe (os error 32)");
        // Each read gives the least of the buffer, the piece size and what is left, so a finished
        // source returns 0 as its end.
        size_t count = std::min({buffer.size(), piece_, bytes_.size() - at_});
        std::copy_n(bytes_.data() + at_, count, buffer.data());
        at_ += count;
        return count;
    }
    size_t taken() const { return at_; }

private:
    std::string bytes_;
    size_t piece_;
    size_t fail_after_;
    size_t at_ = 0;
};

// `size` zeros, or endless ones, counting what was taken.
class ZeroSource final : public ByteSource {
public:
    // SIZE_MAX makes the source endless in practice.
    explicit ZeroSource(size_t size = SIZE_MAX)
        : size_(size)
    {
    }
    Result<size_t> read(std::span<char> buffer) override
    {
        // Once taken reaches size_ the count is 0, which ends the stream.
        size_t count = std::min(buffer.size(), size_ - taken);
        std::fill_n(buffer.begin(), count, '\0');
        taken += count;
        return count;
    }
    // Public so a test can still read it after the source has been moved into a GzipStream.
    size_t taken = 0;

private:
    size_t size_;
};

// Reads until a read returns 0 or fails; a failure is recorded as a test failure and whatever came
// before is returned.
std::string drain(GzipStream& gzip, size_t read_size = 65536)
{
    std::string output;
    std::vector<char> buffer(read_size);
    for (;;) {
        auto got = gzip.read(buffer);
        EXPECT_TRUE(got) << got.error();
        if (!got || *got == 0)
            return output;
        output.append(buffer.data(), *got);
    }
}

std::string compress(const std::string& input, size_t read_size = 65536, size_t workers = GzipStream::default_workers())
{
    // The source always gives reads of 65536 bytes, so only the read size of the output varies
    // between calls.
    GzipStream gzip(std::make_unique<StringSource>(input, 65536), 6, workers);
    return drain(gzip, read_size);
}

std::string gunzip(const std::string& compressed)
{
    std::optional<std::string> whole = kv::testing::inflate_whole(compressed, 15 + 16);
    // The fallback "" would match an empty input, so this check still catches a bad stream of zero
    // bytes.
    EXPECT_TRUE(whole) << "not one whole gzip member, or something follows it";
    return whole.value_or("");
}

// `gzip -t` on the bytes: the reference tool checks the deflate data, the CRC and the size.
bool gzip_accepts(const std::string& compressed)
{
    // The process id in the name keeps test runs in parallel processes from sharing one file.
    std::filesystem::path file = std::filesystem::temp_directory_path() / fmt::format("kv-gzip-test-{}.gz", ::getpid());
    std::ofstream(file, std::ios::binary) << compressed;
    ProcessSpec spec;
    spec.program = "gzip";
    spec.arguments = {"-t", file.string()};
    auto child = ChildProcess::spawn(spec);
    // A spawn failure is folded into a failed status, so the function then returns false.
    auto status = child ? child->wait() : Result<ExitStatus>(fail(child.error()));
    std::filesystem::remove(file);
    return status && status->success();
}

// Byte at + 3 is the most significant: bytes 01 00 00 00 give 1.
uint32_t little_endian(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string random_bytes(size_t size)
{
    // The fixed seed gives the same bytes on every call, so outputs of separate compress calls can
    // be compared.
    std::mt19937_64 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// What an image stream is made of: a tar archive of real programs and libraries.
const std::string& image_bytes()
{
    // Built once per process and shared by every test that needs image-like data.
    static const std::string bytes = [] {
        ProcessSpec spec;
        spec.program = "tar";
        // Sorting by name makes the archive's order, and so its first bytes, repeat from run to
        // run.
        spec.arguments = {"--sort=name", "-C", "/usr", "-cf", "-", "bin", "lib"};
        spec.stdout_mode = Stdio::Pipe;
        spec.stderr_mode = Stdio::Null;
        auto child = ChildProcess::spawn(spec);
        EXPECT_TRUE(child) << child.error();
        // At most 6,000,000 bytes are kept; the loop stops when the buffer is full or tar ends.
        std::string archive(6 * 1000 * 1000, '\0');
        size_t at = 0;
        auto out = child->take_stdout();
        while (at < archive.size()) {
            auto got = out->read_some(archive.data() + at, archive.size() - at);
            if (!got || *got == 0)
                break;
            at += *got;
        }
        archive.resize(at);
        // The pipe is dropped before tar is killed and reaped, since tar may still be writing when
        // the buffer is full.
        out.reset();
        (void)child->kill();
        (void)child->wait();
        return archive;
    }();
    return bytes;
}

TEST(GzipStream, RoundTripsThroughInflateAndGzip)
{
    // The 5,000,000-byte case takes its image input from this archive, so a shorter archive would
    // make that case too small.
    ASSERT_GE(image_bytes().size(), 5'000'000u) << "tar of /usr gave too little";
    struct Kind {
        const char* name;
        std::string (*make)(size_t);
    };
    const Kind kinds[] = {
        {"random", random_bytes},
        {"zeros", [](size_t size) { return std::string(size, '\0'); }},
        {"image", [](size_t size) { return image_bytes().substr(0, size); }},
    };
    for (const Kind& kind : kinds) {
        // Sizes around one block catch a last block that is empty, a single byte long or exactly
        // full.
        for (size_t size : {size_t(0), size_t(1), block - 1, block, block + 1, size_t(5'000'000)}) {
            std::string input = kind.make(size);
            std::string output = compress(input);
            SCOPED_TRACE(fmt::format("{} data, {} bytes", kind.name, size));
            // The ten header bytes checked below plus the eight-byte trailer make 18, the least
            // any member can be.
            ASSERT_GE(output.size(), 18u);
            EXPECT_EQ(output.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
            // The trailer's first four bytes are the CRC-32 of the input, the last four its size
            // modulo 2^32.
            EXPECT_EQ(little_endian(output, output.size() - 8),
                crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
            EXPECT_EQ(little_endian(output, output.size() - 4), static_cast<uint32_t>(input.size()));
            EXPECT_TRUE(gunzip(output) == input);
            EXPECT_TRUE(gzip_accepts(output));
        }
    }
}

TEST(GzipStream, OutputDoesNotDependOnWorkersOrReadSizes)
{
    // Three full blocks and five bytes more, so the last block is partial.
    std::string input = image_bytes().substr(0, 3 * block + 5);
    // The one-worker output is the reference every other setting must equal byte for byte.
    std::string expected = compress(input, 65536, 1);
    for (size_t workers : {size_t(2), size_t(8)})
        EXPECT_TRUE(compress(input, 65536, workers) == expected) << workers << " workers";
    // Reads of 1 and 10 bytes split the output at every position, and 65539 straddles the source's
    // 64 KiB pieces.
    for (size_t read_size : {size_t(1), size_t(10), size_t(65536 + 3)})
        EXPECT_TRUE(compress(input, read_size, 3) == expected) << "reads of " << read_size;
}

TEST(GzipStream, SizeMatchesOneStreamDeflateAtLevelSix)
{
    const std::string& input = image_bytes();
    z_stream stream{};
    // 15 + 16 asks zlib for a gzip wrapper over a 32 KiB window; memLevel 8 and the default
    // strategy are zlib's usual level-six settings.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that one Z_FINISH call can write the whole stream, as the
    // assertion below requires.
    std::string whole(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(whole.data());
    stream.avail_out = static_cast<uInt>(whole.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    const double one_stream = static_cast<double>(stream.total_out);
    deflateEnd(&stream);
    const double blocks = static_cast<double>(compress(input).size());
    // The block output may be at most 1% larger than the single stream.
    EXPECT_LT(blocks, one_stream * 1.01) << "blocks without a dictionary stay as good as one zlib stream";
    EXPECT_LT(blocks, input.size() * 0.7) << "the data compresses at all";
}

TEST(GzipStream, MemoryStaysBoundedWhateverTheInputSize)
{
    // 512,000,000 zeros: far more than the memory cap, so the whole input can never be held at
    // once.
    auto zeros = std::make_unique<ZeroSource>(512 * 1000 * 1000);
    // Kept so the count can be read after the source is moved into the stream.
    ZeroSource& source = *zeros;
    const size_t workers = 4;
    // Resetting the peak lets VmHWM below measure only what this stream adds.
    kv::testing::reset_peak_memory();
    const long before = kv::testing::status_kib("VmRSS:");
    GzipStream gzip(std::move(zeros), 6, workers);
    std::vector<char> buffer(65536);
    ASSERT_TRUE(gzip.read(buffer));
    // With 4 workers the first read may have pulled exactly 8 blocks: two for each worker.
    EXPECT_EQ(source.taken, 2 * workers * block) << "the input is read only as far as the blocks in flight";
    drain(gzip);
    EXPECT_EQ(source.taken, 512u * 1000 * 1000);
    // The rise in peak resident size must stay under 32 MiB, counted in KiB.
    EXPECT_LT(kv::testing::status_kib("VmHWM:") - before, 32 * 1024) << "KiB above the size before";
}

TEST(GzipStream, WorkersAreJoinedOnEveryPath)
{
    const size_t before = kv::testing::thread_count();
    {
        GzipStream gzip(std::make_unique<StringSource>(random_bytes(4 * block)), 6, 4);
        // The workers exist from construction, before any read.
        EXPECT_EQ(kv::testing::thread_count(), before + 4);
        drain(gzip);
    }
    EXPECT_EQ(kv::testing::thread_count(), before) << "after a whole stream";
    {
        // An endless source dropped after one read: the destructor must still join every worker.
        GzipStream gzip(std::make_unique<ZeroSource>(), 6, 4);
        std::vector<char> buffer(100);
        ASSERT_TRUE(gzip.read(buffer));
    }
    EXPECT_EQ(kv::testing::thread_count(), before) << "after a stream dropped in the middle";
    {
        // The source fails after 10 of its 100 blocks, and the failure must come out of read.
        GzipStream gzip(std::make_unique<StringSource>(random_bytes(100 * block), 65536, 10 * block), 6, 4);
        std::vector<char> buffer(65536);
        // Starts at 0 so the loop condition is defined before the first read.
        Result<size_t> got = 0;
        do
            got = gzip.read(buffer);
        while (got && *got > 0);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "Broken pipe (os error 32)");
        EXPECT_FALSE(gzip.read(buffer)) << "a failed stream stays failed";
    }
    EXPECT_EQ(kv::testing::thread_count(), before) << "after an input error";
}

}
}
