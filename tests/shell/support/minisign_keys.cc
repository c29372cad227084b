/*
 * Shared helpers for the updater tests: file reading, writing and folder listing, base64 through
 * libsodium, gzip through zlib, and a minisign key pair made by running the minisign program. The
 * MinisignKeys constructor generates a key pair in its own temporary folder and keeps the
 * public-key file as base64 text. sign writes the content to one fixed file in that folder, has
 * minisign sign it, and returns the signature file as base64, removing the signature file
 * afterwards. Since every sign call reuses the same file names, calls on one object are meant to
 * run one after another.
 */
#include "support/minisign_keys.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace kv::shell::testing {

namespace {

// Runs minisign with the arguments; the test fails when it does not exit 0.
void run_minisign(std::vector<std::string> arguments)
{
    // argv[0] must be the program name, and execvp also uses it to search PATH.
    arguments.insert(arguments.begin(), "minisign");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // data() gives the writable char* that execvp's argv type asks for; the strings stay alive
        // in arguments until the wait ends.
        argv.push_back(argument.data());
    }
    // execvp needs the list to end with a null pointer.
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        execvp("minisign", argv.data());
        // Reached only when execvp fails, for example with minisign not on PATH; 127 makes the
        // parent's check fail, and _exit skips the child's copy of exit handlers and stdio
        // buffers.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A signal or any nonzero exit fails the test; ASSERT returns from this helper only, not from
    // its caller.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "minisign failed (is the minisign package installed?)";
}

}

std::vector<std::string> folder_entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so sorting lets tests compare with a literal list.
    std::ranges::sort(names);
    return names;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, std::string_view content)
{
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(path, std::ios::binary) << content;
}

std::string base64(std::string_view bytes)
{
    // The encoded length counts a terminating NUL, which the resize below drops; 3 bytes give 4
    // characters plus 1, resized to 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
        bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string unbase64(std::string_view text)
{
    // Decoded bytes never outnumber the text's characters, so text.size() is enough room; length
    // receives the real count.
    std::string out(text.size(), '\0');
    size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
}

std::string gzip(std::string_view content)
{
    z_stream stream{};
    // 16 + MAX_WBITS asks zlib for a gzip header and trailer instead of a zlib wrapper; level 6,
    // memory level 8.
    deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus slack gives a buffer that one deflate call with Z_FINISH can fill
    // completely.
    std::string out(deflateBound(&stream, uLong(content.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is the compressed length actually written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

MinisignKeys::MinisignKeys()
{
    // -G generates a key pair and -W leaves it without a password, so later signing needs no
    // input.
    run_minisign({"-G", "-W", "-p", (folder_.path() / "key.pub").string(), "-s", (folder_.path() / "key.sec").string()});
    public_key_ = base64(read_file(folder_.path() / "key.pub"));
}

std::string MinisignKeys::sign(std::string_view content, Form form,
    std::string_view trusted_comment) const
{
    std::filesystem::path file = folder_.path() / "package";
    write_file(file, content);
    // -t sets the trusted comment, which minisign signs together with the signature.
    std::vector<std::string> arguments = {"-S", "-s", (folder_.path() / "key.sec").string(), "-m",
        file.string(), "-t", std::string(trusted_comment)};
    // -l asks for the legacy signature over the raw content; without it minisign signs a hash of
    // the content, the prehashed form.
    if (form == Form::plain) {
        arguments.push_back("-l");
    }
    run_minisign(arguments);
    std::string signature = read_file(folder_.path() / "package.minisig");
    // Removed so the folder holds only the key files between calls.
    std::filesystem::remove(folder_.path() / "package.minisig");
    return base64(signature);
}

}
