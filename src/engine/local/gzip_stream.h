#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/local/byte_source.h"

namespace kv::engine {

// A gzip encoder over another source that deflates on several threads, as pigz does. The
// input is cut into 512 KiB blocks; each is deflated on a worker by libdeflate, which takes a
// third of zlib's time at the same level, and every block but the last is made joinable
// (DeflatePiece), so the pieces form one deflate stream; the blocks' CRC-32s are combined.
// A block starts with no dictionary (libdeflate takes none): at this size that costs less
// than libdeflate's better matching gains over zlib.
// Output: the 10-byte header 1f 8b 08 00, modification time 0, extra flags 00, operating
// system ff; the deflate data at the given level; the CRC-32 and size trailer.
//
// The input is read on the caller's thread, inside read(), whenever a block is free; at most
// twice as many blocks as workers exist at once, so memory stays bounded whatever the input
// size. read() waits only when no compressed byte is ready. Owns the input source and closes
// it when dropped; dropping stops and joins every worker, each finishing at most the block it
// holds, on every path. One thread calls read() at a time.
class GzipStream final : public ByteSource {
public:
    static constexpr size_t block_size = 512 * 1024;

    // Half the machine's cores, at most 4. At libdeflate's pace that outruns a server's
    // inflate, which takes one core; more workers only take cores from docker save, the SSH
    // cipher and the window (on loopback, 8 workers took 1.1-1.2x the time of 4).
    static size_t default_workers();

    explicit GzipStream(std::unique_ptr<ByteSource> input, int level = 6, size_t workers = default_workers());
    ~GzipStream() override;
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    Result<size_t> read(std::span<char> buffer) override;

private:
    struct Block;
    class Deflater;

    Block& slot(uint64_t index) { return *ring_[index % ring_.size()]; }
    Status fill_free_blocks();
    Status read_block(Block& block);
    bool head_ready();
    Status take_head();
    void work(Deflater& deflater);
    void stop_workers();

    std::unique_ptr<ByteSource> input_;
    std::vector<std::unique_ptr<Block>> ring_;
    std::vector<std::unique_ptr<Deflater>> deflaters_;
    std::vector<std::thread> workers_;
    std::string failure_; // once set, every read gives it

    // Blocks are numbered from 0 in input order: filled_ have been read and queued, taken_
    // handed to workers, emitted_ moved to pending_. Guarded by mutex_, as is each block's state.
    std::mutex mutex_;
    std::condition_variable work_queued_;
    std::condition_variable block_finished_;
    uint64_t filled_ = 0;
    uint64_t taken_ = 0;
    uint64_t emitted_ = 0;
    bool stopping_ = false;

    // Caller's side only.
    bool input_ended_ = false;
    bool trailer_queued_ = false;
    std::vector<char> pending_;
    size_t pending_at_ = 0;
    unsigned long crc_ = 0;
    uint64_t input_size_ = 0;
};

}
