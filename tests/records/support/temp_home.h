#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kv::testing {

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
    std::string saved_home_;
    bool had_home_ = false;
};

// Every JSONTestSuite file whose name starts with prefix; empty when the suite is absent.
std::vector<std::filesystem::path> json_suite_files(std::string_view prefix);

}
