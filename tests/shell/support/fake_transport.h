#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/updater/transport.h"

namespace kv::shell::testing {

// Answers from memory. A download streams its body in chunks of chunk_size, announcing
// `announced` (the body's length unless set); `cut_after` ends the stream early with the
// transport's own short-download failure, as a dropped connection does; `repeated_to` streams
// the body over and over until that many bytes have gone, as an endless server does.
class FakeTransport : public updater::Transport {
public:
    struct Served {
        long status = 200;
        std::string body;
        std::optional<std::optional<uint64_t>> announced;
        std::optional<size_t> cut_after;
        std::optional<uint64_t> repeated_to;
        std::optional<std::string> failure; // the transport itself fails with this text
    };

    // Replaces what url serves.
    Served& serve(const std::string& url, long status, std::string body);

    Result<updater::Answer> get(const std::string& url) override;
    Status download(const std::string& url, updater::DownloadSink& sink) override;

    std::map<std::string, Served> served;
    std::vector<std::string> requested;
    size_t chunk_size = 4;
};

}
