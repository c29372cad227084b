/*
 * StateRegistry holds at most one shared value per type. get returns null until manage stores one,
 * and a second manage for the same type fails with an error naming the type while the first value
 * stays.
 */
#include <gtest/gtest.h>

#include "engine/run/deploy_state.h"
#include "shell/state_registry.h"

namespace kv::shell {
namespace {

TEST(StateRegistry, HoldsOneValuePerType) {
    StateRegistry states;
    EXPECT_EQ(states.get<engine::DeployState>(), nullptr);
    auto state = std::make_shared<engine::DeployState>();
    ASSERT_TRUE(states.manage(state).has_value());
    EXPECT_EQ(states.get<engine::DeployState>(), state);

    auto again = states.manage(std::make_shared<engine::DeployState>());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "state for type 'kv::engine::DeployState' is already being managed");
    EXPECT_EQ(states.get<engine::DeployState>(), state) << "the first value stays";
}

}
}
