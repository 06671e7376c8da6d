#include "EngineScene/UndoCommands/HeldComponent.h"
#include "EngineScene/World/UnresolvedComponents.h"
#include "EngineScene/World/World.h"
#include "EngineSceneTests/UndoCommands/UndoTestComponents.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

std::map<std::string, JSONValue> rawEntries(const World& world, Entity e) {
    std::optional<UnresolvedComponents> raw = world.get<UnresolvedComponents>(e);
    return raw ? raw->components : std::map<std::string, JSONValue>{};
}

TEST(HeldComponent, DetachesOnlyWhenNamedAndOnce) {
    HeldComponent held(AnyComponent(UndoGauge{2, "red", 5.0f}));
    EXPECT_EQ(held.name(), "UndoGauge");
    held.detach({"Other"});
    EXPECT_FALSE(held.isDetached());
    held.detach({"UndoGauge", "Other"});
    ASSERT_TRUE(held.isDetached());
    const JSONValue expected = JSONValue::encoding(UndoGauge{2, "red", 5.0f});
    EXPECT_EQ(*held.json(), expected);
    EXPECT_FALSE(held.value());
    held.detach({"UndoGauge"});
    EXPECT_EQ(*held.json(), expected);

    HeldComponent brittle(AnyComponent(UndoBrittle{-1}));
    EXPECT_THROW(brittle.detach({"UndoBrittle"}), EncodingError);
    ASSERT_TRUE(brittle.value());
    EXPECT_EQ(*brittle.value()->as<UndoBrittle>(), UndoBrittle{-1});
}

TEST(HeldComponent, ResolvesOnceTheTypeIsRegisteredOverTheDefault) {
    ComponentRegistry::unregister({"UndoGauge"});
    int asked = 0;
    ComponentDefaults defaults = [&](const std::string& name) -> std::optional<AnyComponent> {
        ++asked;
        EXPECT_EQ(name, "UndoGauge");
        return AnyComponent(UndoGauge{0, "amber", 9.0f});
    };
    // The old JSON lacks "tint" and carries a "limit" that no longer reads.
    HeldComponent held("UndoGauge", JSONObject{{"level", 4.0}, {"limit", "high"}});
    EXPECT_FALSE(held.resolve(defaults));
    EXPECT_TRUE(held.isDetached());

    ComponentRegistry::registerTypes<UndoGauge>();
    EXPECT_TRUE(held.resolve(defaults));
    ASSERT_TRUE(held.value());
    EXPECT_EQ(*held.value()->as<UndoGauge>(), (UndoGauge{4, "amber", 9.0f}));

    // A typed one does not ask for defaults.
    asked = 0;
    EXPECT_FALSE(held.resolve(defaults));
    EXPECT_EQ(asked, 0);

    // Without a default a missing field fails the decode; it stays detached.
    HeldComponent partial("UndoGauge", JSONObject{{"level", 1.0}});
    EXPECT_FALSE(partial.resolve(nullptr));
    EXPECT_TRUE(partial.isDetached());
}

TEST(HeldComponent, AddingPutsTypedOrRawComponentsInPlace) {
    ComponentRegistry::registerTypes<UndoGauge>();
    World world;
    Entity e = world.spawn(UndoGauge{1, "red", std::nullopt});
    world.add(UnresolvedComponents{{{"UndoGauge", JSONValue(0)}, {"Keep", JSONValue(1)}}}, e);

    const JSONValue detached = JSONValue::encoding(UndoGauge{3, "blue", std::nullopt});
    HeldComponent("UndoGauge", detached).add(e, world);
    EXPECT_FALSE(world.has<UndoGauge>(e));
    EXPECT_EQ(rawEntries(world, e), (std::map<std::string, JSONValue>{{"Keep", JSONValue(1)}, {"UndoGauge", detached}}));

    HeldComponent(AnyComponent(UndoGauge{7, "green", 2.0f})).add(e, world);
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{7, "green", 2.0f}));
    HeldComponent(AnyComponent(UndoGauge{8, "green", 2.0f})).add(e, world);
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{8, "green", 2.0f}));

    // A detached one onto an entity without raw entries makes the map.
    Entity bare = world.spawn();
    HeldComponent("UndoGauge", detached).add(bare, world);
    EXPECT_EQ(rawEntries(world, bare), (std::map<std::string, JSONValue>{{"UndoGauge", detached}}));
}

} // namespace
} // namespace quarn
