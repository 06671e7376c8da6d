/*
 * Checks the registry that turns a dotted name such as Transform.position.y into a lane that reads
 * and writes one float of an entity. A lookup goes to the cache first and on a miss to the
 * registered lanes; other well-formed names get a lane that works through reflection. The built-in
 * lanes are registered at the first miss, so the order of registrations and lookups matters. A
 * registration empties the cache and raises the generation. The registry is static, which is why
 * the fixture resets it around each test.
 */
#include "EngineAssets/Animation/FieldLanes.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// A component only reflection knows: an integer, a float named like a lane,
// a two-lane vector and a text.
struct LaneProbe {
    // The defaults differ from each other, so a lane that reached the wrong field would show in
    // the value it reads.
    int64_t count = 3;
    float x = 0.5f;
    vec2 size{1, 2};
    std::string label = "probe";

    bool operator==(const LaneProbe&) const = default;
    // The keys here must match those in decode, and they are also the field names that the lanes
    // below use, as in LaneProbe.size.y.
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(count, "count");
        c.encode(x, "x");
        c.encode(size, "size");
        c.encode(label, "label");
    }
    static LaneProbe decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        LaneProbe p;
        p.count = c.decode<int64_t>("count");
        p.x = c.decode<float>("x");
        p.size = c.decode<vec2>("size");
        p.label = c.decode<std::string>("label");
        return p;
    }
};

// Each test starts from an empty registry and leaves the built-ins behind.
class FieldLanesTest : public ::testing::Test {
protected:
    // Without the reset, lanes from other tests in the same process would be in the list, and the
    // first miss would no longer be the first.
    void SetUp() override { FieldLanes::reset(); }
    // A bare reset would leave an empty registry to whichever test runs next, so the built-ins are
    // put back at once.
    void TearDown() override {
        FieldLanes::reset();
        FieldLanes::registerBuiltins();
    }
};

// Each three-part vector has six names for its three floats. The order matters, because the result
// is compared with the registry's own list.
std::vector<std::string> vectorLanes(const std::string& field) {
    std::vector<std::string> names;
    for (const char* e : {"x", "y", "z", "r", "g", "b"}) names.push_back(field + "." + e);
    return names;
}

} // namespace

TEST_F(FieldLanesTest, BuiltinsComeAtTheFirstMissInTheirOrder) {
    EXPECT_FALSE(FieldLanes::registeredBuiltins());
    EXPECT_TRUE(FieldLanes::names().empty());
    // The component does not exist, but the name is well formed, so it still gets a lane through
    // reflection. This miss is also what brings in the built-ins.
    EXPECT_NE(FieldLanes::lane("Nothing.here"), nullptr);
    EXPECT_TRUE(FieldLanes::registeredBuiltins());

    std::vector<std::string> expected;
    auto add = [&](std::vector<std::string> names) { expected.insert(expected.end(), names.begin(), names.end()); };
    add(vectorLanes("Transform.position"));
    add(vectorLanes("Transform.scale"));
    add({"Transform.rotation.x", "Transform.rotation.y", "Transform.rotation.z"});
    add({"PointLight.intensity", "PointLight.range"});
    add(vectorLanes("PointLight.color"));
    add({"SpotLight.intensity", "SpotLight.range", "SpotLight.innerConeAngle", "SpotLight.outerConeAngle"});
    add(vectorLanes("SpotLight.color"));
    add({"DirectionalLight.intensity"});
    add(vectorLanes("DirectionalLight.color"));
    add(vectorLanes("MeshRenderer.tint"));
    add({"MeshRenderer.opacity", "Camera.fovY", "SceneEnvironment.ambientIntensity", "SceneEnvironment.fogDensity"});
    add(vectorLanes("SceneEnvironment.skyColor"));
    add(vectorLanes("SceneEnvironment.groundColor"));
    add(vectorLanes("SceneEnvironment.fogColor"));
    // Nine vectors with six names each make 54, and the 14 single lanes bring the total to 68.
    EXPECT_EQ(expected.size(), 68u);
    EXPECT_EQ(FieldLanes::names(), expected);

    for (const char* axis : {"x", "y", "z"}) {
        auto lane = FieldLanes::lane(std::string("Transform.rotation.") + axis);
        ASSERT_NE(lane, nullptr);
        // Subtracting 'x' turns the letters x, y and z into the axes 0, 1 and 2.
        EXPECT_EQ(lane->rotationAxis, int64_t(axis[0] - 'x'));
    }
    EXPECT_EQ(FieldLanes::lane("Transform.position.x")->rotationAxis, std::nullopt);
}

TEST_F(FieldLanesTest, AliasesReachTheSameFloat) {
    World world;
    Entity e = world.spawn(Transform(vec3(1, 2, 3)), PointLight(vec3(0.1f, 0.2f, 0.3f), 5, 10, false));
    // This entity has no components, which shows that a lane reads none there and that a write
    // does not add the missing component.
    Entity bare = world.spawn();
    for (auto [a, b] : {std::pair{"Transform.position.y", "Transform.position.g"},
                        std::pair{"PointLight.color.r", "PointLight.color.x"},
                        std::pair{"Transform.scale.z", "Transform.scale.b"}}) {
        auto first = FieldLanes::lane(a), second = FieldLanes::lane(b);
        ASSERT_TRUE(first && second) << a;
        EXPECT_EQ(first->get(world, e), second->get(world, e)) << a;
        // The write through one name must be seen through the other at once, so both have to reach
        // the component itself and not a copy.
        first->set(world, e, 42);
        EXPECT_EQ(second->get(world, e), 42.0f) << b;
        EXPECT_EQ(first->get(world, bare), std::nullopt);
        first->set(world, bare, 1);
        EXPECT_FALSE(world.has<Transform>(bare));
    }
    EXPECT_EQ(world.get<Transform>(e)->position, vec3(1, 42, 3));
    EXPECT_EQ(world.get<PointLight>(e)->color, vec3(42, 0.2f, 0.3f));

    // The rotation lanes read none and write nothing; other rotation names
    // go through reflection, which finds no float there.
    Quat before = world.get<Transform>(e)->rotation;
    // A single Euler angle cannot be read from or written to a quaternion by itself. The lane
    // carries only the axis, and the animator does the turning.
    auto yaw = FieldLanes::lane("Transform.rotation.y");
    EXPECT_EQ(yaw->get(world, e), std::nullopt);
    yaw->set(world, e, 90);
    for (const char* name : {"Transform.rotation.w", "Transform.rotation.r", "Transform.position", "Transform.rotation"}) {
        auto lane = FieldLanes::lane(name);
        ASSERT_NE(lane, nullptr) << name;
        // `registered` asks the registry alone, while `lane` falls back to reflection. The two
        // answers together show which way a name was resolved.
        EXPECT_EQ(FieldLanes::registered(name), nullptr) << name;
        EXPECT_EQ(lane->rotationAxis, std::nullopt) << name;
        EXPECT_EQ(lane->get(world, e), std::nullopt) << name;
        lane->set(world, e, 7);
    }
    EXPECT_EQ(world.get<Transform>(e)->rotation, before);
    EXPECT_EQ(world.get<Transform>(e)->position, vec3(1, 42, 3));
}

TEST_F(FieldLanesTest, ReflectedLanesReadAndWriteByName) {
    World world;
    Entity e = world.spawn(LaneProbe(), SpotLight());
    struct Case {
        const char* name;
        std::optional<float> read;
        float write;
        std::optional<float> after;
    };
    // The rows run in order on one entity, so a row may start from what an earlier one wrote:
    // size.y goes from 2 to 9, and size.g then reads that 9 and writes 4.
    const Case cases[] = {
        // An integer reads as a float and is written as a floating value.
        {"LaneProbe.count", 3, 5, 5},
        // A write the field refuses is dropped without an error.
        {"LaneProbe.count", 5, 2.5f, 5},
        // A two-piece name never has an element index, even "x".
        {"LaneProbe.x", 0.5f, 0.25f, 0.25f},
        {"LaneProbe.size.y", 2, 9, 9},
        {"LaneProbe.size.g", 9, 4, 4},
        // Past the vector's width, on a whole vector, on text: nothing.
        {"LaneProbe.size.z", std::nullopt, 1, std::nullopt},
        {"LaneProbe.size", std::nullopt, 1, std::nullopt},
        {"LaneProbe.label", std::nullopt, 1, std::nullopt},
        {"LaneProbe.missing", std::nullopt, 1, std::nullopt},
        {"SpotLight.color.w", std::nullopt, 1, std::nullopt},
        {"SpotLight.castsShadows", std::nullopt, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        auto lane = FieldLanes::lane(c.name);
        ASSERT_NE(lane, nullptr) << c.name;
        EXPECT_EQ(lane->get(world, e), c.read) << c.name;
        lane->set(world, e, c.write);
        // For a refused write this must equal the value before it, so 2.5 offered to the integer
        // leaves 5 and does not round.
        EXPECT_EQ(lane->get(world, e), c.after) << c.name;
    }
    // The final state joins the accepted writes: 5, 0.25 and 4 in the second part of the vector.
    // The first part and the text are untouched.
    EXPECT_EQ(world.get<LaneProbe>(e), (LaneProbe{5, 0.25f, vec2(1, 4), "probe"}));
    EXPECT_EQ(world.get<SpotLight>(e), SpotLight());

    // A name nothing has yet still resolves, and works once an entity has it.
    auto later = FieldLanes::lane("LaneProbe.x");
    Entity newcomer = world.spawn();
    EXPECT_EQ(later->get(world, newcomer), std::nullopt);
    world.add(LaneProbe(), newcomer);
    EXPECT_EQ(later->get(world, newcomer), 0.5f);
}

TEST_F(FieldLanesTest, MalformedNamesAreCachedAsNone) {
    for (const char* name : {"", "Transform", ".position", "Transform.", "Transform..x", "a.b.", "PointLight.color..r"}) {
        EXPECT_EQ(FieldLanes::lane(name), nullptr) << name;
        // The null result is cached too, so asking again must not add an entry. Without that, a
        // track with a bad name would be parsed again at each lookup.
        size_t cached = FieldLanes::cacheCount();
        EXPECT_EQ(FieldLanes::resolve(name).lane, nullptr);
        EXPECT_EQ(FieldLanes::cacheCount(), cached) << name;
    }
    // Names compare exactly.
    EXPECT_EQ(FieldLanes::registered("transform.position.x"), nullptr);
    // This name is present because the lookups above were misses and brought in the built-ins.
    EXPECT_NE(FieldLanes::registered("Transform.position.x"), nullptr);
}

TEST_F(FieldLanesTest, RegistrationEmptiesTheCacheAndReplacesLanes) {
    World world;
    Entity e = world.spawn(LaneProbe(), Transform(vec3(1, 2, 3)));
    auto reflected = FieldLanes::lane("LaneProbe.x");
    const uint64_t generation = FieldLanes::generation();
    EXPECT_GT(FieldLanes::cacheCount(), 0u);
    // The same pointer comes back, so the second lookup was served from the cache and made no new
    // lane.
    EXPECT_EQ(FieldLanes::lane("LaneProbe.x"), reflected);

    // The component's name is put in front, so this registers LaneProbe.x, the name that
    // reflection served until now.
    FieldLanes::registerField<LaneProbe>("x", &LaneProbe::x);
    EXPECT_EQ(FieldLanes::cacheCount(), 0u);
    // Holders of a lane compare this number to learn that theirs may be outdated. An empty cache
    // alone would not tell them.
    EXPECT_GT(FieldLanes::generation(), generation);
    auto registered = FieldLanes::lane("LaneProbe.x");
    // The old reflected lane is still held here, so a new lane cannot sit at the same address and
    // pass for it.
    EXPECT_NE(registered, reflected);
    EXPECT_EQ(registered, FieldLanes::registered("LaneProbe.x"));
    registered->set(world, e, 8);
    EXPECT_EQ(world.get<LaneProbe>(e)->x, 8.0f);

    // Registered after the first lookup, a game lane replaces a built-in.
    FieldLanes::registerLane("Transform.position.x",
                             FieldLane([](World&, Entity) { return std::optional<float>(-1); }, [](World&, Entity, float) {}));
    EXPECT_EQ(FieldLanes::lane("Transform.position.x")->get(world, e), -1.0f);
    // The 68 built-ins and LaneProbe.x make 69; the replaced name is not counted twice.
    EXPECT_EQ(FieldLanes::names().size(), 69u);  // the replaced name keeps its place
    EXPECT_EQ(FieldLanes::names()[0], "Transform.position.x");
}

TEST_F(FieldLanesTest, ABuiltinNameRegisteredBeforeTheFirstLookupIsReplaced) {
    World world;
    Entity e = world.spawn(Transform(vec3(1, 2, 3)));
    FieldLanes::registerLane("Transform.position.x",
                             FieldLane([](World&, Entity) { return std::optional<float>(-1); }, [](World&, Entity, float) {}));
    EXPECT_FALSE(FieldLanes::registeredBuiltins());
    // The first lookup registers the built-ins over the lane set above, so the real position 1 is
    // read and not -1. To keep a lane of its own under a built-in name, a game has to register it
    // after that point.
    EXPECT_EQ(FieldLanes::lane("Transform.position.x")->get(world, e), 1.0f);
}
