/*
 * The caller's thread reads input into free ring slots and queues them, worker threads each take
 * queued blocks and deflate them with their own Deflater, and read() hands out the blocks' bytes
 * strictly in input order while folding each block's CRC and length into the trailer. Three
 * counters under mutex_ (filled_, taken_, emitted_) mark how far blocks have come, and the ring
 * holds twice as many slots as workers.
 */
#include "engine/local/gzip_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <system_error>

#include "engine/local/deflate_piece.h"

#include <libdeflate.h>
#include <zlib.h>

#include <fmt/format.h>

namespace kv::engine {

namespace {

// Unix is 3; 255 ("unknown") is what the header carries, so the output does not depend on
// the machine that made it.
constexpr unsigned char unknown_operating_system = 255;
constexpr std::array<unsigned char, 10> gzip_header{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, unknown_operating_system};
constexpr size_t most_workers = 4;

// Writes the four bytes low first, as gzip's trailer fields are stored: 0x12345678 becomes 78 56
// 34 12.
void append_little_endian(std::vector<char>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}

// A ring slot whose state goes from Free to Queued on the caller's thread, then to Working and on
// to Finished or Failed on a worker, and back to Free once take_head has taken its output.
struct GzipStream::Block {
    enum class State {
        Free,
        Queued,
        Working,
        Finished,
        Failed
    };

    State state = State::Free;
    // Allocated once per slot for a full block and left uninitialised; read_block fills only
    // input_size bytes of it.
    std::unique_ptr<unsigned char[]> input = std::make_unique_for_overwrite<unsigned char[]>(block_size);
    size_t input_size = 0;
    // Set when the input ended while this block was read; such a block keeps its final-block flag
    // and is followed by the trailer.
    bool last = false;
    std::vector<char> output;
    // The CRC-32 of this block's input alone; take_head combines it into the running CRC.
    unsigned long crc = 0;
    std::string error;
};

// One worker's encoder and the reader that makes its pieces joinable.
class GzipStream::Deflater {
public:
    explicit Deflater(int level)
        : compressor_(libdeflate_alloc_compressor(level))
    {
    }
    ~Deflater() { libdeflate_free_compressor(compressor_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::string setup_error() const { return compressor_ ? "" : "cannot set up the gzip encoder"; }

    // Deflates the block's input into its output: a byte-aligned piece ending in a sync flush,
    // or in the final block when the block is the last.
    Status compress(Block& block)
    {
        // Sizing the output to libdeflate's bound for this input leaves room for the whole result;
        // the buffer is then shrunk to the bytes produced.
        block.output.resize(libdeflate_deflate_compress_bound(compressor_, block.input_size));
        size_t produced = libdeflate_deflate_compress(compressor_, block.input.get(), block.input_size,
            block.output.data(), block.output.size());
        if (produced == 0)
            return fail("the gzip encoder had no room for a block");
        block.output.resize(produced);
        // Every block but the last is reworked so that the next block's deflate data can follow
        // it.
        if (!block.last)
            TRY(piece_.make_joinable(block.output));
        block.crc = libdeflate_crc32(0, block.input.get(), block.input_size);
        return {};
    }

private:
    libdeflate_compressor* compressor_;
    DeflatePiece piece_;
};

size_t GzipStream::default_workers()
{
    // hardware_concurrency may give 0; halving and clamping keeps the count between 1 and
    // most_workers, so 12 threads give 6, clamped to 4, and 1 thread gives 1.
    return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, most_workers);
}

GzipStream::GzipStream(std::unique_ptr<ByteSource> input, int level, size_t workers)
    : input_(std::move(input))
    , pending_(gzip_header.begin(), gzip_header.end())
{
    // Zero workers counts as one. With 4 workers the ring holds 8 slots, so at most 8 blocks of
    // input (4 MiB) are held at once.
    workers = std::max<size_t>(workers, 1);
    for (size_t i = 0; i < 2 * workers; ++i)
        ring_.push_back(std::make_unique<Block>());
    // Stops at the first encoder that cannot be set up; failure_ then makes every read report it,
    // and no thread is started.
    for (size_t i = 0; i < workers && failure_.empty(); ++i) {
        deflaters_.push_back(std::make_unique<Deflater>(level));
        failure_ = deflaters_.back()->setup_error();
    }
    if (!failure_.empty())
        return;
    for (auto& deflater : deflaters_) {
        try {
            // Each thread gets its own Deflater by reference; deflaters_ outlives the threads
            // because stop_workers joins them before members are destroyed.
            workers_.emplace_back([this, &own = *deflater] { work(own); });
        } catch (const std::system_error& error) {
            failure_ = fmt::format("cannot start a compression thread: {}", error.what());
            // Threads already started are stopped and joined before the constructor returns.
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
        // Set under the lock so that a worker cannot miss it between checking its wait condition
        // and going to sleep.
        stopping_ = true;
    }
    work_queued_.notify_all();
    // A worker in the middle of compress finishes that block before it sees stopping_, so each
    // join waits for at most one block.
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
}

void GzipStream::work(Deflater& deflater)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // taken_ < filled_ means a queued block is waiting; taking it and bumping taken_ under the
        // lock gives each block to exactly one worker.
        work_queued_.wait(lock, [this] { return stopping_ || taken_ < filled_; });
        if (stopping_)
            return;
        Block& block = slot(taken_++);
        block.state = Block::State::Working;
        // The lock is released while compressing so the caller can keep filling slots and other
        // workers can take blocks; the caller leaves the block alone until its state leaves
        // Working.
        lock.unlock();
        Status compressed = deflater.compress(block);
        lock.lock();
        block.state = compressed ? Block::State::Finished : Block::State::Failed;
        if (!compressed)
            block.error = compressed.error();
        // Only the caller waits on block_finished_, so one wakeup is enough.
        block_finished_.notify_one();
    }
}

Status GzipStream::read_block(Block& block)
{
    block.input_size = 0;
    // Loops because a source may return fewer bytes than asked; a read of 0 marks the input's end,
    // so only the last block can be short.
    while (block.input_size < block_size) {
        size_t got = TRY(input_->read(std::span(reinterpret_cast<char*>(block.input.get()) + block.input_size,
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
    // filled_ - emitted_ counts the slots in use; below ring_.size() the slot at filled_ has been
    // freed by take_head, so it is read without the lock. With 8 slots, filled_ 10 and emitted_ 3
    // leave one slot free.
    while (!input_ended_ && filled_ - emitted_ < ring_.size()) {
        Block& block = slot(filled_);
        TRY(read_block(block));
        block.last = input_ended_;
        {
            std::lock_guard lock(mutex_);
            block.state = Block::State::Queued;
            // Bumping filled_ under the lock makes the block visible to workers only once its
            // input is complete.
            ++filled_;
        }
        work_queued_.notify_one();
    }
    return {};
}

bool GzipStream::head_ready()
{
    std::lock_guard lock(mutex_);
    // No block in flight, so nothing can become ready.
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
        // Waits for the oldest block even when later ones are done, so output stays in input
        // order.
        block_finished_.wait(lock,
            [&] { return block.state == Block::State::Finished || block.state == Block::State::Failed; });
        if (block.state == Block::State::Failed)
            return fail(block.error);
    }
    // Swapping gives the block the old pending buffer, whose storage its next compress reuses.
    pending_.swap(block.output);
    pending_at_ = 0;
    // crc_ starts at 0, the CRC of no bytes, so combining block by block gives the CRC of the
    // whole input.
    crc_ = crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.input_size));
    input_size_ += block.input_size;
    if (block.last) {
        append_little_endian(pending_, static_cast<uint32_t>(crc_));
        // The cast keeps the size modulo 2^32, which is what gzip's size field holds.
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
    // Refilling first keeps the workers busy while the caller drains blocks that are already
    // finished.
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
        // After the trailer there is nothing more, so a read gives 0 at the end. Once some bytes
        // are given, read returns rather than wait for an unfinished block; with none given it
        // waits in take_head, which then always has a block because fill_free_blocks has just
        // queued one unless the trailer is already queued.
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
