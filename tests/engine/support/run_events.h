#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/recording_sink.h"
#include "support/temporary_directory.h"

namespace kv::testing {

// A run's events as short lines that read like the run: "step start active",
// "step done error: {detail}", "log {text}" (the log text decoded from its JSON string).
std::vector<std::string> describe_events(const RecordingSink& sink);

// The decoded "deploy-log" texts, in order.
std::vector<std::string> log_texts(const RecordingSink& sink);

// All decoded log texts joined.
std::string joined_log(const RecordingSink& sink);

// The local search path of a test process: a directory of fake programs first, set up once
// per process through a login profile in a temporary HOME before the path is cached, so that
// every docker the engine starts locally is the script put there by the test.
class LocalFakeBin {
public:
    // The one directory of the process; the first call computes the cached login path.
    static LocalFakeBin& get();

    // Writes an executable script (a "#!/bin/sh" line is put first) under that name.
    void install(std::string_view name, std::string_view script) const;
    void remove(std::string_view name) const;
    const std::filesystem::path& directory() const { return directory_.path(); }

private:
    LocalFakeBin();
    TemporaryDirectory directory_;
};

}
