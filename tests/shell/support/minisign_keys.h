#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temporary_directory.h"

namespace kv::shell::testing {

// A fresh folder under the system's temporary directory, removed with the object.
using TemporaryFolder = ::kv::testing::TemporaryDirectory;

// A minisign key pair made for one test with the minisign program (an independent signer),
// in a temporary folder removed with the object. The texts are in the forms the updater
// reads: base64 of the public-key file and of a signature file.
class MinisignKeys {
public:
    MinisignKeys();
    MinisignKeys(const MinisignKeys&) = delete;
    MinisignKeys& operator=(const MinisignKeys&) = delete;

    const std::string& public_key() const { return public_key_; }
    enum class Form {
        prehashed,
        plain
    };
    std::string sign(std::string_view content, Form form = Form::prehashed,
        std::string_view trusted_comment = "timestamp:1 file:kestravine.gz") const;

private:
    TemporaryFolder folder_{"kv-minisign"};
    std::string public_key_;
};

// Base64 of bytes, and the bytes of a base64 text.
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

// The gzip form of content, as an update package holds the program.
std::string gzip(std::string_view content);

// The names in a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}
