/*
 * Checks the descriptors that componentType<T>() builds from a type, and the static registry that
 * finds them by name. The small structs state or leave out optional static members, so a
 * descriptor shows either a stated answer or a default. Registry contents outlive a single test,
 * so tests that register names in this process unregister them before they end. The last part
 * sends a value to JSON and back using the descriptor's type-erased coding.
 */
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineSceneTests/TestComponents.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

struct Plain {
    int x = 0;
};

struct Renamed {
    static constexpr std::string_view componentName = "Labelled";
};

// Claims the name that Plain gets by default, which sets up the clashes below.
struct SecondPlain {
    static constexpr std::string_view componentName = "Plain";
};

struct Hidden {
    static constexpr bool isSerialized = false;
    static FieldHintTable fieldHints() { return {{"speed", FieldHints{.range = {{0, 10}}, .step = 0.5}}}; }
};

template <class T> struct Box {
    T value{};
};

TEST(ComponentType, DefaultsAndStatedAnswers) {
    EXPECT_EQ(componentType<Plain>().name, "Plain");
    EXPECT_EQ(componentType<Renamed>().name, "Labelled");
    // A stated componentName replaces `name` alone; `typeName` keeps the C++ spelling.
    EXPECT_EQ(componentType<Renamed>().typeName, "Renamed");
    EXPECT_EQ(componentType<Box<int>>().name, "Box<int>");
    EXPECT_TRUE(componentType<Plain>().isSerialized);
    EXPECT_TRUE(componentType<Plain>().fieldHints.empty());
    EXPECT_FALSE(componentType<Hidden>().isSerialized);
    EXPECT_EQ(componentType<Hidden>().fieldHints.at("speed").step, 0.5);
    EXPECT_NE(componentType<Plain>().typeIndex, componentType<Hidden>().typeIndex);
}

TEST(ComponentRegistry, RegistersByNameAndUnregisters) {
    // Transform is found before this test registers anything. Comparing addresses works because
    // componentType<T>() refers to one descriptor object per type.
    EXPECT_EQ(ComponentRegistry::type("Transform"), &componentType<Transform>());
    ComponentRegistry::registerTypes<Plain, Renamed>();
    ComponentRegistry::registerTypes<Plain>(); // same type again: one entry
    EXPECT_EQ(ComponentRegistry::type("Plain"), &componentType<Plain>());
    EXPECT_EQ(ComponentRegistry::type("Labelled"), &componentType<Renamed>());
    EXPECT_EQ(ComponentRegistry::type("Renamed"), nullptr);

    // A taken name stays with the first type when registered implicitly.
    ComponentRegistry::registerImplicitly(componentType<SecondPlain>());
    // SecondPlain is dropped without an error here, whereas registerTypes stops the process on the
    // same clash.
    EXPECT_EQ(ComponentRegistry::type("Plain"), &componentType<Plain>());

    std::vector<std::string> names = ComponentRegistry::names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // The result holds the names really removed, so the unknown "Nope" is missing from it.
    EXPECT_EQ(ComponentRegistry::unregister({"Nope", "Labelled", "Plain"}), (std::vector<std::string>{"Labelled", "Plain"}));
    EXPECT_EQ(ComponentRegistry::type("Plain"), nullptr);
    // After unregistering, the name can go to another type.
    ComponentRegistry::registerTypes<SecondPlain>();
    EXPECT_EQ(ComponentRegistry::type("Plain"), &componentType<SecondPlain>());
    ComponentRegistry::unregister({"Plain"});
}

// EXPECT_DEATH runs the block in a child process, so neither registration reaches the registry of
// the other tests.
TEST(ComponentRegistryDeathTest, SecondTypeUnderATakenNameStops) {
    EXPECT_DEATH(
        {
            ComponentRegistry::registerTypes<Plain>();
            ComponentRegistry::registerTypes<SecondPlain>();
        },
        "Two component types are named 'Plain'");
}

TEST(ComponentRegistry, WorldRegistersStoredTypesImplicitly) {
    struct FirstSeenInAWorld {};
    // If the name were already known, the lookup after the add would prove nothing, so the test
    // stops here in that case.
    ASSERT_EQ(ComponentRegistry::type("FirstSeenInAWorld"), nullptr);
    World world;
    world.add(FirstSeenInAWorld{}, world.spawn());
    EXPECT_EQ(ComponentRegistry::type("FirstSeenInAWorld"), &componentType<FirstSeenInAWorld>());
    ComponentRegistry::unregister({"FirstSeenInAWorld"});
}

} // namespace
} // namespace quarn

#include "EngineScene/JSON/JSONValueCoder.h"

namespace quarn {
namespace {

struct Speed {
    float value = 0;
    std::optional<std::string> label;
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(value, "value");
        c.encodeIfPresent(label, "label");
    }
    static Speed decode(Decoder& decoder) {
        auto c = decoder.container();
        // The braces fill the members in declaration order, so these two calls must follow the
        // order of the fields.
        return {c.decode<float>("value"), c.decodeIfPresent<std::string>("label")};
    }
};

TEST(ComponentType, CodingThroughTheDescriptor) {
    const ComponentType& type = componentType<Speed>();
    // `type.coding` is dereferenced below, so a type without coding has to end the test here.
    ASSERT_TRUE(type.isCodable());
    AnyComponent value(Speed{2.5f, "fast"});
    JSONValue json = JSONValueEncoder().encode(value.data(), *type.coding);
    EXPECT_EQ(json, JSONValue(JSONObject{{"label", "fast"}, {"value", 2.5}}));

    JSONTreeDecoder decoder(json, {}, {});
    AnyComponent back = type.decode(decoder);
    ASSERT_NE(back.as<Speed>(), nullptr);
    EXPECT_EQ(back.as<Speed>()->value, 2.5f);
    EXPECT_EQ(back.as<Speed>()->label, "fast");

    JSONValue missing(JSONObject{{"label", "x"}});
    JSONTreeDecoder bad(missing, {}, {});
    // "value" is required, unlike "label", and its absence surfaces through the descriptor as the
    // decoder's own error type.
    EXPECT_THROW(type.decode(bad), DecodingError);

    EXPECT_FALSE(componentType<Plain>().isCodable());
    // The function pointer is null for a type without coding, so callers must ask isCodable()
    // before calling it.
    EXPECT_EQ(componentType<Plain>().decode, nullptr);
}

} // namespace
} // namespace quarn
