#pragma once

#include <memory>
#include <vector>

#include "base/result.h"

namespace kv::engine {

// Turns a whole raw deflate stream (its last block marked final, as a one-shot encoder writes
// it) into a piece that another deflate stream can follow: the final block's flag is cleared
// and an empty stored block (a sync flush) ends the piece on a byte boundary. Reads the
// stream's blocks with zlib's inflate to find where the last one starts; fails, leaving the
// bytes as they were, when they are not one whole raw deflate stream.
class DeflatePiece {
public:
    DeflatePiece();
    ~DeflatePiece();
    DeflatePiece(const DeflatePiece&) = delete;
    DeflatePiece& operator=(const DeflatePiece&) = delete;

    Status make_joinable(std::vector<char>& stream);

private:
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
};

}
