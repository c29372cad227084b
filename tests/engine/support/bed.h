#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kv::testing {

// The value of a test-bed variable (from $KV_BED_DIR/env, exported by scripts/test.sh), or
// the empty text when it is not set.
std::string bed_var(std::string_view name);

// The names among these that are not set, joined by blanks; empty when all are.
std::string missing_bed_vars(std::initializer_list<std::string_view> names);

// True when running under CI, where a missing test bed is a failure, not a reason to skip.
bool running_in_ci();

// A fresh directory that is HOME for the lifetime of the object (known_hosts, keys, data
// files of one test); the previous HOME comes back and the directory is removed afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

// An executable script named `name` in `directory` (for instance KV_SSH_FAKE_BIN, which
// comes first on the remote PATH), removed again when the object goes away.
class FakeCommand {
public:
    FakeCommand(const std::filesystem::path& directory, std::string_view name, std::string_view script);
    ~FakeCommand();
    FakeCommand(const FakeCommand&) = delete;
    FakeCommand& operator=(const FakeCommand&) = delete;

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) one environment variable until the object goes away.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}

// Skips the current test when one of the named bed variables is missing, or fails it when CI
// is set. Usable in a test body or a fixture's SetUp.
#define KV_REQUIRE_BED(...)                                                                   \
    do {                                                                                      \
        const std::string kv_missing = ::kv::testing::missing_bed_vars({ __VA_ARGS__ });      \
        if (!kv_missing.empty()) {                                                            \
            if (::kv::testing::running_in_ci())                                               \
                FAIL() << "test bed variables missing under CI: " << kv_missing;              \
            else                                                                              \
                GTEST_SKIP() << "test bed not running (missing " << kv_missing << ")";        \
        }                                                                                     \
    } while (false)
