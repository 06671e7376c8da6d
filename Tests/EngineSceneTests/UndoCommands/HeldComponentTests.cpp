#include "EngineScene/UndoCommands/HeldComponent.h"
#include "EngineScene/World/UnresolvedComponents.h"
#include "EngineScene/World/World.h"
#include "EngineScene/World/Transform.h"
#include "EngineSceneTests/UndoCommands/UndoTestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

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
    ASSERT_TRUE(brittle.as<UndoBrittle>());
    EXPECT_EQ(*brittle.as<UndoBrittle>(), UndoBrittle{-1});
}

// A component larger than a held value's room.
struct UndoLedger {
    static constexpr std::string_view componentName = "UndoLedger";
    std::array<double, 12> lines{};
    void encode(Encoder& encoder) const { encoder.container().encode(std::vector<double>(lines.begin(), lines.end()), "lines"); }
    static UndoLedger decode(Decoder& decoder) {
        std::vector<double> read = decoder.container().decode<std::vector<double>>("lines");
        UndoLedger ledger;
        std::copy_n(read.begin(), std::min(read.size(), ledger.lines.size()), ledger.lines.begin());
        return ledger;
    }
    bool operator==(const UndoLedger&) const = default;
};

// Held inside (a small type given as itself), boxed (a large one, or an
// AnyComponent): copies, moves, detaching and resolving keep the value.
TEST(HeldComponent, InsideOrBoxedEveryFormKeepsItsValue) {
    static_assert(HeldComponent::holdsInline<UndoGauge> && HeldComponent::holdsInline<Transform>);
    static_assert(!HeldComponent::holdsInline<UndoLedger>);
    ComponentRegistry::registerTypes<UndoGauge, UndoLedger, Transform>();
    UndoLedger ledger;
    ledger.lines[11] = 4.5;
    const Transform moved(vec3(1, 2, 3));
    std::vector<HeldComponent> forms{HeldComponent(UndoGauge{2, "red", 5.0f}), HeldComponent(moved),
                                     HeldComponent(ledger), HeldComponent(AnyComponent(UndoGauge{3, "tan", {}}))};
    std::vector<HeldComponent> copies = forms;
    for (HeldComponent& held : copies) held.detach({"UndoGauge", "UndoLedger", "Transform"});
    for (HeldComponent& held : copies) EXPECT_TRUE(held.isDetached() && held.resolve(ComponentDefaults()));
    std::vector<HeldComponent> movedForms = std::move(copies);
    World world;
    Entity e = world.spawn();
    for (const HeldComponent& held : movedForms) held.add(e, world);
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{3, "tan", {}}));
    EXPECT_EQ(world.get<Transform>(e), moved);
    EXPECT_EQ(world.get<UndoLedger>(e), ledger);
    EXPECT_EQ(*forms[0].as<UndoGauge>(), (UndoGauge{2, "red", 5.0f}));
    EXPECT_EQ(forms[2].name(), "UndoLedger");
    EXPECT_FALSE(forms[1].as<UndoGauge>());
    EXPECT_EQ(*forms[1].value()->as<Transform>(), moved);
}

// JSON that no longer reads as its type stays detached, whatever the default.
TEST(HeldComponent, JSONThatNoLongerDecodesStaysDetached) {
    ComponentRegistry::registerTypes<UndoGauge>();
    // Each level takes the one below it whole: a braced list would copy it,
    // and ten thousand levels of copies take minutes under the sanitizer.
    JSONValue deep = JSONValue(1.0);
    for (int level = 0; level < 10'000; ++level) {
        JSONArray wrapper;
        wrapper.push_back(std::move(deep));
        deep = JSONValue(std::move(wrapper));
    }
    JSONValue deepObject = JSONValue(1.0);
    for (int level = 0; level < 10'000; ++level) {
        JSONObject wrapper;
        wrapper.set("level", std::move(deepObject));
        deepObject = JSONValue(std::move(wrapper));
    }
    // With a default, a field that does not read takes the default's value;
    // only what is not an object at all cannot be read then.
    struct Case {
        const char* what;
        JSONValue json;
        bool withDefault;
    };
    std::vector<Case> cases{{"a string", JSONValue("gauge"), true},
                            {"an array", JSONValue(JSONArray{1.0, 2.0}), true},
                            {"nested arrays", deep, true},
                            {"a wrong type", JSONValue(JSONObject{{"level", "high"}, {"tint", "red"}}), false},
                            {"nested objects", deepObject, false},
                            {"nested in a field", JSONValue(JSONObject{{"level", deep}, {"tint", "red"}}), false}};
    const ComponentDefaults fallback = [](const std::string&) {
        return std::optional<AnyComponent>(AnyComponent(UndoGauge{1, "grey", {}}));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldComponent held("UndoGauge", c.json);
        EXPECT_FALSE(held.resolve(c.withDefault ? fallback : ComponentDefaults()));
        EXPECT_TRUE(held.isDetached());
        EXPECT_EQ(*held.json(), c.json);
    }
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
    ASSERT_TRUE(held.as<UndoGauge>());
    EXPECT_EQ(*held.as<UndoGauge>(), (UndoGauge{4, "amber", 9.0f}));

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

    // Typed, it replaces the raw entry of its name too, boxed or held inside.
    HeldComponent(AnyComponent(UndoGauge{7, "green", 2.0f})).add(e, world);
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{7, "green", 2.0f}));
    EXPECT_EQ(rawEntries(world, e), (std::map<std::string, JSONValue>{{"Keep", JSONValue(1)}}));
    HeldComponent("UndoGauge", detached).add(e, world);
    HeldComponent(UndoGauge{8, "green", 2.0f}).add(e, world);
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{8, "green", 2.0f}));
    EXPECT_EQ(rawEntries(world, e), (std::map<std::string, JSONValue>{{"Keep", JSONValue(1)}}));
    // The last raw entry gone, the map goes with it.
    Entity lone = world.spawn(UnresolvedComponents{{{"UndoGauge", JSONValue(0)}}});
    HeldComponent(UndoGauge{9, "red", {}}).add(lone, world);
    EXPECT_FALSE(world.has<UnresolvedComponents>(lone));

    // A detached one onto an entity without raw entries makes the map.
    Entity bare = world.spawn();
    HeldComponent("UndoGauge", detached).add(bare, world);
    EXPECT_EQ(rawEntries(world, bare), (std::map<std::string, JSONValue>{{"UndoGauge", detached}}));
}

} // namespace
} // namespace quarn
