#include "EngineBackends/StartupErrors.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(StartupErrorsDeathTest, FatalWritesTheMessageAndExitsWithStatusOne) {
    StartupErrors::install("Game");
    EXPECT_EXIT(StartupErrors::fatal("No Vulkan device available"), ::testing::ExitedWithCode(1),
                "No Vulkan device available");
}
