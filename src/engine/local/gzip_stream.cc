#include "engine/local/gzip_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include <zlib.h>

#include <fmt/format.h>

namespace kv::engine {

namespace {

// Unix is 3; 255 ("unknown") is what the header carries, so the output does not depend on
// the machine that made it.
constexpr unsigned char unknown_operating_system = 255;
constexpr std::array<unsigned char, 10> gzip_header{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, unknown_operating_system};
constexpr int raw_deflate_window_bits = -15;
constexpr int default_memory_level = 8;
constexpr size_t most_workers = 8;

std::string zlib_error(const z_stream& stream, int code)
{
    return stream.msg ? std::string(stream.msg) : fmt::format("zlib error {}", code);
}

void append_little_endian(std::vector<char>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}

struct GzipStream::Block {
    enum class State {
        Free,
        Queued,
        Working,
        Finished,
        Failed
    };

    State state = State::Free;
    std::vector<unsigned char> input = std::vector<unsigned char>(block_size);
    size_t input_size = 0;
    std::array<unsigned char, dictionary_size> dictionary;
    size_t dictionary_length = 0;
    bool last = false;
    std::vector<char> output;
    unsigned long crc = 0;
    std::string error;
};

// One worker's raw deflate state, reset for every block.
class GzipStream::Deflater {
public:
    explicit Deflater(int level)
    {
        int code = deflateInit2(&stream_, level, Z_DEFLATED, raw_deflate_window_bits, default_memory_level,
            Z_DEFAULT_STRATEGY);
        if (code != Z_OK)
            error_ = zlib_error(stream_, code);
    }
    ~Deflater()
    {
        if (error_.empty())
            deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    const std::string& setup_error() const { return error_; }

    // Deflates the block's input into its output: a byte-aligned piece ending in a sync flush,
    // or in the final block when the block is the last.
    Status compress(Block& block)
    {
        int code = deflateReset(&stream_);
        if (code == Z_OK && block.dictionary_length > 0)
            code = deflateSetDictionary(&stream_, block.dictionary.data(), static_cast<uInt>(block.dictionary_length));
        if (code != Z_OK)
            return fail(zlib_error(stream_, code));
        stream_.next_in = block.input.data();
        stream_.avail_in = static_cast<uInt>(block.input_size);
        // Room for incompressible input plus the flush markers; grown if ever too small.
        block.output.resize(deflateBound(&stream_, static_cast<uLong>(block.input_size)) + 16);
        const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t produced = 0;
        for (;;) {
            stream_.next_out = reinterpret_cast<Bytef*>(block.output.data() + produced);
            stream_.avail_out = static_cast<uInt>(block.output.size() - produced);
            code = deflate(&stream_, flush);
            produced = block.output.size() - stream_.avail_out;
            if (code == Z_STREAM_END)
                break;
            if (code != Z_OK && code != Z_BUF_ERROR)
                return fail(zlib_error(stream_, code));
            if (flush == Z_SYNC_FLUSH && stream_.avail_in == 0 && stream_.avail_out > 0)
                break;
            if (stream_.avail_out == 0)
                block.output.resize(block.output.size() * 2);
        }
        block.output.resize(produced);
        block.crc = crc32(0, block.input.data(), static_cast<uInt>(block.input_size));
        return {};
    }

private:
    z_stream stream_{};
    std::string error_;
};

size_t GzipStream::default_workers()
{
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, most_workers);
}

GzipStream::GzipStream(std::unique_ptr<ByteSource> input, int level, size_t workers)
    : input_(std::move(input))
    , pending_(gzip_header.begin(), gzip_header.end())
{
    workers = std::max<size_t>(workers, 1);
    for (size_t i = 0; i < 2 * workers; ++i)
        ring_.push_back(std::make_unique<Block>());
    for (size_t i = 0; i < workers && failure_.empty(); ++i) {
        deflaters_.push_back(std::make_unique<Deflater>(level));
        failure_ = deflaters_.back()->setup_error();
    }
    if (!failure_.empty())
        return;
    for (auto& deflater : deflaters_) {
        try {
            workers_.emplace_back([this, &own = *deflater] { work(own); });
        } catch (const std::system_error& error) {
            failure_ = fmt::format("cannot start a compression thread: {}", error.what());
            stop_workers();
            return;
        }
    }
}

GzipStream::~GzipStream()
{
    stop_workers();
}

void GzipStream::stop_workers()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_queued_.notify_all();
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
}

void GzipStream::work(Deflater& deflater)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_queued_.wait(lock, [this] { return stopping_ || taken_ < filled_; });
        if (stopping_)
            return;
        Block& block = slot(taken_++);
        block.state = Block::State::Working;
        lock.unlock();
        Status compressed = deflater.compress(block);
        lock.lock();
        block.state = compressed ? Block::State::Finished : Block::State::Failed;
        if (!compressed)
            block.error = compressed.error();
        block_finished_.notify_one();
    }
}

Status GzipStream::read_block(Block& block)
{
    block.input_size = 0;
    while (block.input_size < block_size) {
        size_t got = TRY(input_->read(std::span(reinterpret_cast<char*>(block.input.data()) + block.input_size,
            block_size - block.input_size)));
        if (got == 0) {
            input_ended_ = true;
            break;
        }
        block.input_size += got;
    }
    return {};
}

// Reads input into every free block and queues it; the last block is the one during which
// the input ended (empty when the input length is a multiple of the block size).
Status GzipStream::fill_free_blocks()
{
    while (!input_ended_ && filled_ - emitted_ < ring_.size()) {
        Block& block = slot(filled_);
        block.dictionary_length = 0;
        if (filled_ > 0) {
            // The previous block stays untouched until the ring comes round to it again.
            const Block& previous = slot(filled_ - 1);
            block.dictionary_length = std::min(previous.input_size, dictionary_size);
            std::memcpy(block.dictionary.data(), previous.input.data() + previous.input_size - block.dictionary_length,
                block.dictionary_length);
        }
        TRY(read_block(block));
        block.last = input_ended_;
        {
            std::lock_guard lock(mutex_);
            block.state = Block::State::Queued;
            ++filled_;
        }
        work_queued_.notify_one();
    }
    return {};
}

bool GzipStream::head_ready()
{
    std::lock_guard lock(mutex_);
    if (emitted_ == filled_)
        return false;
    Block::State state = slot(emitted_).state;
    return state == Block::State::Finished || state == Block::State::Failed;
}

// Waits for the oldest block and makes its compressed bytes pending, followed by the trailer
// when it is the last one.
Status GzipStream::take_head()
{
    Block& block = slot(emitted_);
    {
        std::unique_lock lock(mutex_);
        block_finished_.wait(lock,
            [&] { return block.state == Block::State::Finished || block.state == Block::State::Failed; });
        if (block.state == Block::State::Failed)
            return fail(block.error);
    }
    pending_.swap(block.output);
    pending_at_ = 0;
    crc_ = crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.input_size));
    input_size_ += block.input_size;
    if (block.last) {
        append_little_endian(pending_, static_cast<uint32_t>(crc_));
        append_little_endian(pending_, static_cast<uint32_t>(input_size_));
        trailer_queued_ = true;
    }
    std::lock_guard lock(mutex_);
    block.state = Block::State::Free;
    ++emitted_;
    return {};
}

Result<size_t> GzipStream::read(std::span<char> buffer)
{
    if (!failure_.empty())
        return fail(failure_);
    if (auto filled = fill_free_blocks(); !filled) {
        failure_ = filled.error();
        return fail(failure_);
    }
    size_t given = 0;
    while (given < buffer.size()) {
        if (pending_at_ < pending_.size()) {
            size_t count = std::min(buffer.size() - given, pending_.size() - pending_at_);
            std::memcpy(buffer.data() + given, pending_.data() + pending_at_, count);
            pending_at_ += count;
            given += count;
            continue;
        }
        if (trailer_queued_ || (given > 0 && !head_ready()))
            break;
        if (auto taken = take_head(); !taken) {
            failure_ = taken.error();
            return fail(failure_);
        }
    }
    return given;
}

}
