// The emitter component's coding, derived values, hints and registration.
#include "EngineAssets/Effects/ParticleEmitter.h"

#include "EngineAssets/Components/RenderComponents.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarn;

namespace {

// The text must be a JSON object, because the result of asObject is dereferenced unchecked.
// Returning by value lets the object outlive the parsed local.
JSONObject objectOf(const std::string& text) {
    JSONValue value = JSONValue::parse(text);
    return *value.asObject();
}

// A missing key and a null both leave the field at its default, so null never fails the decoding
// of these three keys.
TEST(ParticleEmitterCoding, EmptyObjectIsTheDefaultAndWritesEveryKeyButTexture) {
    EXPECT_EQ(AssetJSON::decodeFile<ParticleEmitter>("{}"), ParticleEmitter());
    EXPECT_EQ(AssetJSON::decodeFile<ParticleEmitter>(R"({"isEmitting": null, "bursts": null, "texture": null})"),
              ParticleEmitter());
    JSONObject written = objectOf(AssetJSON::encode(ParticleEmitter()));
    // An unset texture is left out rather than written as null, which gives 49 keys here against
    // 50 in the next test, where a texture is set.
    EXPECT_EQ(written.size(), 49u);
    EXPECT_FALSE(written.contains("texture"));
    EXPECT_EQ(AssetJSON::decodeFile<ParticleEmitter>(AssetJSON::encode(ParticleEmitter())), ParticleEmitter());
}

// Fifty fields are assigned, matching the fifty keys counted below. A new field needs a
// non-default value here and both key counts raised; left at its default, it would compare equal
// even if the coding dropped it.
TEST(ParticleEmitterCoding, EveryFieldRoundTrips) {
    ParticleEmitter e;
    e.isEmitting = false;
    e.capacity = -5;
    e.rate = 12.5f;
    e.bursts = {{.time = 1, .count = 5, .interval = 0.5f, .cycles = 3}};
    e.startDelay = 0.25f;
    e.prewarm = 2;
    e.lifetime = {3, 4};
    e.shape = ParticleEmitterShape::disc;
    e.shapeSize = {1, 2, 3};
    e.direction = {0, 0, 1};
    e.spread = 3;
    e.speed = {5, 6};
    e.gravity = {0, -9.8f, 0};
    e.drag = 1;
    e.turbulence = 2;
    e.turbulenceFrequency = 3;
    e.attraction = 4;
    e.orbit = 5;
    e.spiralArms = 3;
    e.spiralTwist = 6;
    e.armWidth = 7;
    e.size = {0.2f, 0.3f};
    e.spin = 8;
    e.sizeOverLife = {{0, 2}, {1, 0}};
    e.color = {{0.5f, {1, 0, 0, 1}}};
    e.intensity = 9;
    e.brightnessVariation = 0.5f;
    e.blend = ParticleBlend::alpha;
    e.stretch = 1;
    e.stretchMode = ParticleStretchMode::streak;
    e.collidesWithGround = true;
    e.groundHeight = -1;
    e.bounce = 0.9f;
    e.friction = 0.1f;
    e.collidesWithDepth = true;
    e.depthThickness = 2;
    e.colliders = {ParticleCollider::sphere({1, 2, 3}, 2, true), ParticleCollider::box({0, 0, 0}, {1, 1, 1})};
    e.killOnCollision = true;
    e.subEmitters = {ParticleSubEmitter(ParticleSubEmitterTrigger::collision, EntityRef::none, 3, 0.5f)};
    e.texture = TextureHandle("spark");
    e.atlasColumns = 4;
    e.atlasRows = 2;
    e.frameCount = 6;
    e.frameRate = 24;
    e.randomStartFrame = true;
    e.frameBlending = true;
    e.softness = 0.5f;
    e.lit = true;
    e.receivesShadows = true;
    // Above 2147483647, so the seed would not survive a detour through a signed 32-bit integer.
    e.seed = 4000000000u;
    const std::string text = AssetJSON::encode(e);
    EXPECT_EQ(objectOf(text).size(), 50u);
    // Enumerations are stored by name, and the writer puts a space on both sides of the colon,
    // which this search text depends on.
    EXPECT_NE(text.find("\"shape\" : \"disc\""), std::string::npos) << text;
    EXPECT_EQ(AssetJSON::decodeFile<ParticleEmitter>(text), e);
    EXPECT_EQ(blendMode(e.blend), BlendMode::alpha);
    EXPECT_EQ(blendMode(ParticleEmitter().blend), BlendMode::additive);
}

TEST(ParticleEmitterCoding, StrictRecordsAndBadValuesFailTheWholeEmitter) {
    // Each text is rejected as a whole instead of falling back to defaults. Enumeration names are
    // case-sensitive, numbers given as "inf" or "nan" are refused, vectors need their full length,
    // and the nested records need all their keys: the first burst lacks cycles, the size key its
    // second value, the plane its inside flag and the sub-emitter its inherited velocity.
    const char* failing[] = {
        R"({"shape": "cone"})",
        R"({"blend": "Alpha"})",
        R"({"capacity": "many"})",
        R"({"rate": "inf"})",
        R"({"lifetime": [1, "nan"]})",
        R"({"shapeSize": [1, 2]})",
        R"({"bursts": [{"time": 1, "count": 5, "interval": 0}]})",
        R"({"bursts": [{"time": "nan", "count": 5, "interval": 1, "cycles": 0}]})",
        R"({"sizeOverLife": [{"time": 0}]})",
        R"({"color": [{"time": 0, "color": [1, 1, 1]}]})",
        R"({"colliders": [{"kind": "plane", "center": [0, 0, 0], "size": [0, 1, 0]}]})",
        R"({"colliders": [{"kind": "cylinder", "center": [0, 0, 0], "size": [0, 1, 0], "inside": false}]})",
        R"({"subEmitters": [{"trigger": "birth", "emitter": null, "count": 1}]})",
        R"({"seed": -1})",
    };
    for (const char* text : failing) EXPECT_ANY_THROW(AssetJSON::decodeFile<ParticleEmitter>(text)) << text;

    // Unknown keys are ignored; out-of-range values are stored as written.
    ParticleEmitter e = AssetJSON::decodeFile<ParticleEmitter>(
        R"({"cone": 1, "capacity": -5, "spiralArms": -2, "bursts": [{"time": 1, "count": -3, "interval": 0, "cycles": 0}]})");
    // Decoding doesn't clamp, so a file keeps what was typed; the limit is applied on use, where
    // effectiveCapacity turns -5 into 256.
    EXPECT_EQ(e.capacity, -5);
    EXPECT_EQ(e.spiralArms, -2);
    ASSERT_EQ(e.bursts.size(), 1u);
    EXPECT_EQ(e.bursts[0].count, -3);
}

TEST(ParticleEmitterCoding, AnEmitterWrittenInTheEarlierFormKeepsEverySetting) {
    // The earlier form wrote its settings back as they were read, with the
    // sub-emitters after them.
    ParticleEmitter e = AssetJSON::decodeFile<ParticleEmitter>(R"({
        "rate": 35, "capacity": 300, "blend": "alpha", "lifetime": [0.5, 1.5], "texture": "texture/smoke",
        "color": [{"time": 0, "color": [1, 0.5, 0, 1]}], "seed": 9, "softness": 0.25,
        "bursts": [{"time": 0, "count": 10, "interval": 1, "cycles": 2}],
        "subEmitters": [{"trigger": "death", "emitter": null, "count": 4, "inheritVelocity": 0.5}]})");
    EXPECT_EQ(e.rate, 35);
    EXPECT_EQ(e.capacity, 300);
    EXPECT_EQ(e.blend, ParticleBlend::alpha);
    EXPECT_EQ(e.lifetime, vec2(0.5f, 1.5f));
    EXPECT_EQ(e.texture, TextureHandle("texture/smoke"));
    EXPECT_EQ(e.color, (std::vector<ParticleColorKey>{{0, {1, 0.5f, 0, 1}}}));
    EXPECT_EQ(e.seed, 9u);
    EXPECT_EQ(e.softness, 0.25f);
    EXPECT_EQ(e.bursts, (std::vector<ParticleBurst>{{0, 10, 1, 2}}));
    // The null emitter in the text decodes to a default EntityRef, written as {} here.
    EXPECT_EQ(e.subEmitters, (std::vector<ParticleSubEmitter>{{ParticleSubEmitterTrigger::death, {}, 4, 0.5f}}));
    // Follows from the softness of 0.25 alone, as the text doesn't turn on depth collision.
    EXPECT_TRUE(e.needsSceneDepth());
}

TEST(ParticleEmitterCoding, ManyKeysAndOrderMatter) {
    ParticleEmitter many;
    // All thousand keys share the time 0.5, so a decoder that merged equal times or capped the
    // list would fail the comparison.
    many.color.assign(1000, ParticleColorKey(0.5f, {1, 1, 1, 1}));
    EXPECT_EQ(AssetJSON::decodeFile<ParticleEmitter>(AssetJSON::encode(many)), many);

    ParticleEmitter swapped;
    // Relies on the default gradient having at least two keys that differ. Equality compares the
    // keys by position, so the same keys in another order make a different emitter.
    std::swap(swapped.color[0], swapped.color[1]);
    EXPECT_NE(swapped, ParticleEmitter());
}

// The capacity is rounded up to a power of two and kept between 256 and a ceiling that depends on
// the blend: 1048576 for additive, 262144 for alpha.
TEST(ParticleEmitterDerived, EffectiveCapacity) {
    struct Case {
        int64_t capacity;
        ParticleBlend blend;
        int64_t expected;
    };
    // 257 rounds up to 512 and 1000 to 1024. For alpha, 300000 would round to 524288 but stops at
    // 262144. The next power of two above INT64_MAX doesn't fit int64_t, so those rows check that
    // the ceiling holds without overflow.
    const Case cases[] = {
        {0, ParticleBlend::additive, 256},         {-5, ParticleBlend::additive, 256},
        {1, ParticleBlend::additive, 256},         {256, ParticleBlend::additive, 256},
        {257, ParticleBlend::additive, 512},       {1000, ParticleBlend::additive, 1024},
        {4096, ParticleBlend::additive, 4096},     {2000000, ParticleBlend::additive, 1048576},
        {2000000, ParticleBlend::alpha, 262144},   {300000, ParticleBlend::alpha, 262144},
        {262143, ParticleBlend::alpha, 262144},    {INT64_MAX, ParticleBlend::additive, 1048576},
        {INT64_MAX, ParticleBlend::alpha, 262144}, {INT64_MIN, ParticleBlend::alpha, 256},
    };
    for (const Case& c : cases) {
        ParticleEmitter e;
        e.capacity = c.capacity;
        e.blend = c.blend;
        EXPECT_EQ(e.effectiveCapacity(), c.expected) << c.capacity;
    }
}

TEST(ParticleEmitterDerived, EffectiveFrameCountAndSceneDepth) {
    struct Case {
        int64_t columns, rows, frames, expected;
    };
    // Columns and rows count as at least 1, and their product is the number of cells: 0 by -3
    // gives 1. A frame count of zero or less, or above the cells, means all cells, so 20 frames on
    // 4 by 4 give 16. The product saturates: INT64_MAX by 4 still leaves room for 7 frames.
    const Case cases[] = {{4, 4, 0, 16},  {4, 4, 10, 10},        {4, 4, 20, 16},
                          {0, -3, 0, 1},  {0, -3, 5, 1},         {4, 4, -2, 16},
                          {INT64_MAX, 4, 7, 7}, {INT64_MAX, INT64_MAX, 0, INT64_MAX}};
    for (const Case& c : cases) {
        ParticleEmitter e;
        e.atlasColumns = c.columns;
        e.atlasRows = c.rows;
        e.frameCount = c.frames;
        EXPECT_EQ(e.effectiveFrameCount(), c.expected) << c.columns << " x " << c.rows << ", " << c.frames;
    }

    ParticleEmitter e;
    EXPECT_FALSE(e.needsSceneDepth());
    e.softness = 0.01f;
    EXPECT_TRUE(e.needsSceneDepth());
    // Softness goes back to zero so that depth collision is shown to need the scene depth by
    // itself.
    e.softness = 0;
    e.collidesWithDepth = true;
    EXPECT_TRUE(e.needsSceneDepth());
}

TEST(ParticleEmitterDerived, ColliderFormsAndEnumerationTables) {
    // The single radius is stored in all three size components, so a sphere uses the same record
    // as the other kinds.
    EXPECT_EQ(ParticleCollider::sphere({1, 2, 3}, 2, true),
              ParticleCollider(ParticleCollider::Kind::sphere, {1, 2, 3}, {2, 2, 2}, true));
    EXPECT_FALSE(ParticleCollider::plane({0, 1, 0}, {0, 0, 1}).inside);
    EXPECT_EQ(ParticleCollider::box({0, 0, 0}, {1, 2, 3}).size, vec3(1, 2, 3));

    auto names = [](const auto& cases) {
        std::vector<std::string> out;
        for (auto value : cases) out.emplace_back(EnumText<std::decay_t<decltype(value)>>::name(value));
        return out;
    };
    using Strings = std::vector<std::string>;
    // These names are also the words stored in JSON, and the order is that of allCases. Renaming a
    // value would stop files that use the old word from decoding.
    EXPECT_EQ(names(EnumText<ParticleEmitterShape>::allCases), (Strings{"point", "sphere", "box", "disc"}));
    EXPECT_EQ(names(EnumText<ParticleBlend>::allCases), (Strings{"additive", "alpha"}));
    EXPECT_EQ(names(EnumText<ParticleStretchMode>::allCases), (Strings{"scaled", "streak"}));
    EXPECT_EQ(names(EnumText<ParticleCollider::Kind>::allCases), (Strings{"plane", "sphere", "box"}));
    EXPECT_EQ(names(EnumText<ParticleSubEmitterTrigger>::allCases), (Strings{"birth", "death", "collision"}));
    EXPECT_EQ(EnumText<ParticleEmitterShape>::fromName("cone"), std::nullopt);
}

TEST(ParticleEmitterComponent, HintsAndRegistration) {
    FieldHintTable hints = ParticleEmitter::fieldHints();
    EXPECT_EQ(hints.size(), 17u);
    // The upper end equals the additive ceiling of effectiveCapacity. The lower end is 1, although
    // anything below 256 has the effect of 256.
    EXPECT_EQ(hints.at("capacity").range, (std::pair<double, double>(1, 1048576)));
    EXPECT_EQ(hints.at("capacity").step, 256);
    EXPECT_EQ(hints.at("bounce").tooltip, std::nullopt);
    EXPECT_EQ(hints.at("stretchMode").range, std::nullopt);
    EXPECT_TRUE(hints.at("stretchMode").tooltip);
    EXPECT_EQ(hints.count("texture"), 0u);

    // Registration has to come before the lookup by name.
    RenderComponents::registerComponents();
    const ComponentType* type = ComponentRegistry::type("ParticleEmitter");
    ASSERT_NE(type, nullptr);
    // Compares addresses: the registry must hand out the same descriptor that componentType
    // returns, not an equal copy.
    EXPECT_EQ(type, &componentType<ParticleEmitter>());
    EXPECT_TRUE(type->isSerialized);
}

} // namespace
