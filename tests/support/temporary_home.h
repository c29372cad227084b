#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/temporary_directory.h"

namespace kv::testing {

// A fresh directory that is HOME for the lifetime of the object (known_hosts, keys, data
// files, login profiles of one test); the previous HOME comes back and the directory is
// removed afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return directory_.path(); }

private:
    TemporaryDirectory directory_;
    ScopedEnv home_;
};

// Gives each test a fresh HOME, so the data directory starts absent; restores HOME after.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path data_dir() const;
    std::filesystem::path data_file(std::string_view name) const { return data_dir() / name; }
    void write_data_file(std::string_view name, std::string_view content) const;
    std::string read_data_file(std::string_view name) const;

    std::filesystem::path home_;

private:
    std::optional<TemporaryHome> home_guard_;
};

}
