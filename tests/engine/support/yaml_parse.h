#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "engine/compose/yaml_value.h"

namespace kv::testing {

// Parses YAML that a test expects to be valid; a parse failure fails the test.
inline engine::YamlValue parse_yaml(std::string_view text)
{
    auto value = engine::parse_yaml_value(text);
    EXPECT_TRUE(value.has_value()) << value.error();
    return value.value_or(engine::YamlValue{});
}

}
