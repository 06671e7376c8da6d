/*
 * Checks that registering the engine's components also fills the hook through which scripts look
 * up a component's default by name, and that entries added later are found the same way.
 */
#include "Engine/GamePlayer.h"
#include "Engine/VisualScript/ScriptComponentDefaults.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

namespace quarn {

// Transform and the lights must list every key in a file, so only the
// engine's table gives scripts their defaults.
TEST(ScriptComponentDefaults, TheEngineGivesScriptsItsComponentsDefaults) {
    // The hook is static and outlives a test, so it is cleared first; otherwise an earlier
    // registration could make this pass.
    VisualScriptNodes::componentDefaults() = nullptr;
    GamePlayer::registerEngineComponents();
    std::optional<AnyComponent> transform = VisualScriptNodes::defaultComponent("Transform");
    ASSERT_TRUE(transform);
    ASSERT_NE(transform->as<Transform>(), nullptr);
    EXPECT_EQ(*transform->as<Transform>(), Transform());
    std::optional<AnyComponent> light = VisualScriptNodes::defaultComponent("PointLight");
    ASSERT_TRUE(light && light->as<PointLight>());
    EXPECT_EQ(*light->as<PointLight>(), PointLight());

    // The position differs from a default Transform's, so a match proves that this function
    // supplied the value.
    ScriptComponentDefaults::add("ScriptDefaultsProbe", [] { return AnyComponent(Transform(vec3(1, 2, 3))); });
    std::optional<AnyComponent> probe = VisualScriptNodes::defaultComponent("ScriptDefaultsProbe");
    ASSERT_TRUE(probe && probe->as<Transform>());
    EXPECT_EQ(probe->as<Transform>()->position, vec3(1, 2, 3));
    EXPECT_FALSE(VisualScriptNodes::defaultComponent("NoSuchComponentAnywhere"));
}

} // namespace quarn
