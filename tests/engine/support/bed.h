#pragma once

#include <initializer_list>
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

}

// Skips the current test when one of the named bed variables is missing, or fails it when CI
// is set. Usable in a test body or a fixture's SetUp.
#define KV_REQUIRE_BED(...)                                                            \
    do {                                                                               \
        const std::string kv_missing = ::kv::testing::missing_bed_vars({__VA_ARGS__}); \
        if (!kv_missing.empty()) {                                                     \
            if (::kv::testing::running_in_ci())                                        \
                FAIL() << "test bed variables missing under CI: " << kv_missing;       \
            else                                                                       \
                GTEST_SKIP() << "test bed not running (missing " << kv_missing << ")"; \
        }                                                                              \
    } while (false)
