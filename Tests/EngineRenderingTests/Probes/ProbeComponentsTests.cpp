/*
 * Checks the two probe components from their JSON to their bake keys. Decoding keeps finite
 * out-of-range numbers as written; they are limited later, in results such as counts(),
 * halfExtents() and bakeKey(), so the tests set odd values directly and look at those results.
 * LightProbeFrame reduces a world matrix to position and rotation, and bakeKey() hashes the
 * frame's rounded numbers together with the fields that change what is baked. A new component
 * field therefore concerns the key lists, the hint counts and the change tables here.
 */
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineRendering/Probes/LightProbeMath.h"
#include "EngineRendering/Probes/ReflectionProbe.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace quarn;

namespace {

// Lists the stored fields by their JSON names; the round-trip test expects the encoder to write
// each of them, even those at their default.
const char* const probeKeys[] = {"size",      "blendDistance", "boxProjection", "projectionSize", "captureOffset",
                                 "intensity", "priority",      "nearClip",      "farClip",        "isEnabled"};
const char* const volumeKeys[] = {"size",     "countX",    "countY",    "countZ",  "blendDistance",
                                  "normalBias", "viewBias", "intensity", "bounces", "isEnabled"};

// The keys of the text that are among `keys`, sorted.
std::vector<std::string> keysIn(const std::string& text, std::span<const char* const> keys) {
    std::vector<std::string> names;
    // The quotes around the key keep it from matching inside a longer name.
    for (const char* key : keys)
        if (text.find("\"" + std::string(key) + "\"") != std::string::npos) names.push_back(key);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> sorted(std::span<const char* const> keys) {
    std::vector<std::string> names(keys.begin(), keys.end());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ProbeComponents, EmptyObjectsAreTheDefaultsAndEveryKeyIsWritten) {
    const ReflectionProbe probe = AssetJSON::decodeFile<ReflectionProbe>("{}");
    // The defaults are spelled out so that changing one fails here, which a comparison with
    // ReflectionProbe() would not notice.
    EXPECT_EQ(probe, ReflectionProbe(vec3(10, 5, 10), 1, true, vec3(0), vec3(0), 1, 0, 0.05f, 200, true));
    // A null countX is treated like an absent one and stays 4, and an unknown key is skipped
    // without an error.
    const IrradianceVolume volume = AssetJSON::decodeFile<IrradianceVolume>(R"({"countX": null, "unknown": 3})");
    EXPECT_EQ(volume, IrradianceVolume(vec3(10, 4, 10), 4, 2, 4, 0.5f, 0.2f, 0.1f, 1, 2, true));

    // Each value differs from its default, so a field lost while encoding or decoding would come
    // back changed. The size of -1 and near clip of 0 also survive, as coding does not clamp.
    const ReflectionProbe odd(vec3(-1, 2, 3), 0, false, vec3(0, 0, 1), vec3(1, 2, 3), 9, -4, 0, 0.5f, false);
    const std::string probeText = AssetJSON::encode(odd);
    EXPECT_EQ(keysIn(probeText, probeKeys), sorted(probeKeys));
    EXPECT_EQ(AssetJSON::decodeFile<ReflectionProbe>(probeText), odd);

    // Counts of -3 and 100 return unchanged as well; counts() is what brings such values to 0 and
    // 64.
    const IrradianceVolume oddVolume(vec3(1, -2, 3), -3, 100, 0, 11, 3, -1, 0, 9, false);
    const std::string volumeText = AssetJSON::encode(oddVolume);
    EXPECT_EQ(keysIn(volumeText, volumeKeys), sorted(volumeKeys));
    EXPECT_EQ(AssetJSON::decodeFile<IrradianceVolume>(volumeText), oddVolume);
}

TEST(ProbeComponents, WrongTypesFailAndNumbersThatAreNotFiniteTakeTheDefault) {
    // Types are never converted here: 3 is not spread over a vec3, 1 is not a bool, and 1.5 is not
    // rounded to an integer priority.
    for (const char* json : {R"({"size": 3})", R"({"size": [1, 2]})", R"({"boxProjection": 1})",
                             R"({"priority": 1.5})", R"({"nearClip": "near"})", R"({"isEnabled": "yes"})"})
        EXPECT_THROW(AssetJSON::decodeFile<ReflectionProbe>(json), DecodingError) << json;
    for (const char* json : {R"({"countX": 2.5})", R"({"bounces": true})", R"({"normalBias": [0]})"})
        EXPECT_THROW(AssetJSON::decodeFile<IrradianceVolume>(json), DecodingError) << json;

    // The strings "nan", "inf" and "-inf" are read as numbers, so they do not throw. One such lane
    // discards the whole vector: a size of ["nan", 1, 1] becomes (10, 5, 10), not (10, 1, 1).
    const ReflectionProbe probe = AssetJSON::decodeFile<ReflectionProbe>(
        R"({"size": ["nan", 1, 1], "blendDistance": "nan", "projectionSize": [0, "inf", 0],
            "captureOffset": ["-inf", 0, 0], "intensity": "nan", "nearClip": "nan", "farClip": "inf"})");
    EXPECT_EQ(probe, ReflectionProbe());
    const IrradianceVolume volume = AssetJSON::decodeFile<IrradianceVolume>(
        R"({"size": [1, "nan", 1], "blendDistance": "inf", "normalBias": "nan", "viewBias": "-inf",
            "intensity": "nan"})");
    EXPECT_EQ(volume, IrradianceVolume());
}

TEST(ProbeComponents, HintsAndRegistration) {
    const FieldHintTable probe = ReflectionProbe::fieldHints();
    // Nine of the ten fields carry hints; isEnabled is the one without.
    EXPECT_EQ(probe.size(), 9u);
    EXPECT_FALSE(probe.contains("isEnabled"));
    EXPECT_EQ(probe.at("priority"), (FieldHints{.range = {{-10, 10}}, .step = 1,
                                                .tooltip = "Higher priorities blend over lower ones; equal ones, "
                                                           "smaller boxes first"}));
    EXPECT_EQ(probe.at("nearClip").range, (std::pair<double, double>(0.001, 10)));
    EXPECT_FALSE(probe.at("size").range);
    EXPECT_EQ(probe.at("projectionSize").tooltip,
              "The box reflections are projected onto (0 on every axis: the influence box)");

    const FieldHintTable volume = IrradianceVolume::fieldHints();
    EXPECT_EQ(volume.size(), 9u);
    EXPECT_FALSE(volume.contains("isEnabled"));
    // A hint's range does not limit the data: this one ends at 32, while the bake key still tells
    // a countY up to 64 apart before clamping.
    EXPECT_EQ(volume.at("countY"), (FieldHints{.range = {{1, 32}}, .step = 1, .tooltip = "Probes along Y"}));
    EXPECT_EQ(volume.at("bounces").range, (std::pair<double, double>(1, 4)));
    for (const auto& [name, hints] : volume) EXPECT_FALSE(hints.displayName) << name;

    // Registration comes before the lookups by name. The assertions then stop the test before the
    // last line could dereference a type that was not found.
    registerLightingComponents();
    ASSERT_TRUE(ComponentRegistry::type("ReflectionProbe"));
    ASSERT_TRUE(ComponentRegistry::type("IrradianceVolume"));
    EXPECT_TRUE(ComponentRegistry::type("IrradianceVolume")->isSerialized);
}

TEST(ProbeComponents, BoxesCountsAndProbePositions) {
    ReflectionProbe probe;
    EXPECT_EQ(probe.halfExtents(), vec3(5, 2.5f, 5));
    EXPECT_EQ(probe.projectionHalfExtents(), vec3(5, 2.5f, 5));
    // One non-zero axis is enough to end the fallback to the influence box. The other axes then
    // stay 0 and do not borrow 5 and 2.5 from it.
    probe.projectionSize = vec3(0, 0, 1);
    EXPECT_EQ(probe.projectionHalfExtents(), vec3(0, 0, 0.5f));
    probe.size = vec3(-4, 2, 2);
    EXPECT_EQ(probe.halfExtents(), vec3(0, 1, 1));

    struct Case {
        int64_t countX;
        int64_t clamped;
    };
    // Counts are limited to 0 through 64 and not raised to 1, so a volume can have no probes at
    // all. With the default 2 and 4 on the other axes, 7 gives 7 * 8 = 56 probes and 100 gives 64
    // * 8 = 512.
    for (Case c : {Case{0, 0}, Case{-3, 0}, Case{100, 64}, Case{7, 7}}) {
        IrradianceVolume volume;
        volume.countX = c.countX;
        EXPECT_EQ(volume.counts(), (ProbeCounts{c.clamped, 2, 4})) << c.countX;
        EXPECT_EQ(volume.probeCount(), c.clamped * 8) << c.countX;
    }

    // Probes sit at cell centres, not on the faces of the box: 10 m split by 4 makes cells of 2.5
    // m, the first centred at -5 + 1.25 = -3.75. Along y, 4 m split by 2 gives -1 and 1.
    IrradianceVolume volume;  // four probes over 10 m along x and z, two over 4 m along y
    for (int64_t x = 0; x < 4; ++x)
        EXPECT_FLOAT_EQ(volume.localPosition(ProbeCounts{x, 0, 0}).x, -3.75f + 2.5f * float(x)) << x;
    EXPECT_EQ(volume.localPosition(ProbeCounts{0, 1, 3}), vec3(-3.75f, 1, 3.75f));
    // x fastest, then y, then z.
    EXPECT_EQ(volume.localPosition(int64_t(1 + 4 * 1 + 8 * 2)), volume.localPosition(ProbeCounts{1, 1, 2}));
    // A single probe lies in the middle of its axis.
    volume.countY = 1;
    EXPECT_EQ(volume.localPosition(ProbeCounts{0, 0, 0}).y, 0);
    // A negative size collapses its axis to 0, so even the last x index lands on 0.
    volume.size = vec3(-2, 4, 10);
    EXPECT_EQ(volume.halfExtents(), vec3(0, 2, 5));
    EXPECT_EQ(volume.localPosition(ProbeCounts{3, 0, 0}).x, 0);
}

TEST(LightProbeFrame, TakesPositionAndRotationButNeverScale) {
    World world;
    const Quat turn = Quat(0.7f, normalize(vec3(1, 2, 3)));
    const Entity plain = world.spawn(Transform(vec3(1, 2, 3), turn));
    const Entity scaled = world.spawn(Transform(vec3(1, 2, 3), turn, vec3(2, 0.5f, 7)));
    const Entity parent = world.spawn(Transform(vec3(0, 0, 0), Quat::identity, vec3(3, 3, 3)));
    // The parent's scale multiplies this position: a third of (1, 2, 3) times 3 ends at the
    // reference position, with a scale of 3 left in the world matrix for the frame to remove. This
    // relies on setParent keeping the local transform as it is.
    const Entity child = world.spawn(Transform(vec3(1.0f / 3, 2.0f / 3, 1), turn));
    ASSERT_TRUE(world.setParent(child, parent));
    // Zero scale on y leaves that axis without a direction, so the rotation falls back to identity
    // while the position is kept.
    const Entity flat = world.spawn(Transform(vec3(4, 5, 6), turn, vec3(1, 0, 1)));

    const LightProbeFrame reference(world.worldMatrix(plain));
    for (Entity e : {scaled, child}) {
        const LightProbeFrame frame(world.worldMatrix(e));
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(frame.rotation.vector[i], reference.rotation.vector[i], 1e-5f);
        EXPECT_NEAR(length(frame.position - reference.position), 0, 1e-5f);
        // Exact equality can hold here despite float noise because key fields are rounded.
        // Entities at the same place and rotation thus share a bake whatever their scale.
        EXPECT_EQ(frame.keyFields(), reference.keyFields());
    }
    const LightProbeFrame flattened(world.worldMatrix(flat));
    EXPECT_EQ(flattened.rotation, Quat::identity);
    EXPECT_EQ(flattened.position, vec3(4, 5, 6));

    const vec3 p(0.3f, -2, 5);
    EXPECT_NEAR(length(reference.toLocal(reference.toWorld(p)) - p), 0, 1e-5f);
    // matrix() must agree with toWorld() and inverse() must undo it, as both forms describe the
    // same placement.
    const vec3 viaMatrix = (reference.matrix() * vec4(p, 1)).xyz();
    EXPECT_NEAR(length(viaMatrix - reference.toWorld(p)), 0, 1e-5f);
    const vec3 back = (reference.inverse() * vec4(viaMatrix, 1)).xyz();
    EXPECT_NEAR(length(back - p), 0, 1e-4f);
}

TEST(LightProbeFrame, KeyFieldsRoundToFourDecimalsAndIgnoreTheRotationsSign) {
    const Quat q = Quat(0.5f, vec3(0, 1, 0));
    const LightProbeFrame frame(vec3(1, 2, 3), q);
    // q and -q are the same rotation, so the key settles on one sign, the one with w not below 0.
    // Field 6 is that w, after three position numbers and the x, y and z of the rotation.
    const LightProbeFrame negated(vec3(1, 2, 3), Quat(-q.vector));
    EXPECT_EQ(frame.keyFields(), negated.keyFields());
    EXPECT_GE(frame.keyFields()[6], 0);
    // Zero lanes of a negated rotation hash as zeros, not negative zeros.
    EXPECT_EQ(ReflectionProbe().bakeKey(frame), ReflectionProbe().bakeKey(negated));
    EXPECT_EQ(IrradianceVolume().bakeKey(LightProbeFrame(vec3(0), Quat(0, 0, 0, -1))),
              IrradianceVolume().bakeKey(LightProbeFrame()));

    auto key = [](float x) { return ReflectionProbe().bakeKey(LightProbeFrame(vec3(x, 0, 0), Quat::identity)); };
    // Rounding to steps of 0.0001 puts the boundary near 1.00005: 1.00001 and 1.00004 fall to 1.0
    // and share a key, while 1.00006 goes to 1.0001.
    EXPECT_EQ(key(1.00001f), key(1.00004f));
    EXPECT_EQ(key(1.00001f), key(1.0f));
    EXPECT_NE(key(1.00004f), key(1.00006f));
    EXPECT_EQ(LightProbeFrame(vec3(1.00006f, -0.00001f, 0), Quat::identity).keyFields()[0], 1.0001f);
}

TEST(BakeKeys, NameTheProbeByWhatItsBakeSees) {
    const LightProbeFrame frame(vec3(1, 2, 3), Quat(0.3f, vec3(0, 0, 1)));
    const std::string probeKey = ReflectionProbe().bakeKey(frame);
    const std::string volumeKey = IrradianceVolume().bakeKey(frame);
    // Eleven characters of prefix plus sixteen of hash.
    EXPECT_EQ(probeKey.size(), 27u);
    EXPECT_EQ(volumeKey.size(), 27u);
    EXPECT_EQ(probeKey.rfind("reflection-", 0), 0u);
    EXPECT_EQ(volumeKey.rfind("irradiance-", 0), 0u);
    EXPECT_TRUE(LightProbeBakeCache::isKey(probeKey));
    EXPECT_TRUE(LightProbeBakeCache::isKey(volumeKey));

    // The numbers and their order are what cooked packs were keyed by.
    const std::array<float, 14> probeNumbers{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.05f, 200};
    // After two leading numbers come the frame's seven, then captureOffset and the two clip
    // distances: 2 + 7 + 3 + 2 = 14. The 1 in ninth place is the w of the identity rotation.
    // Reordering them would change every key.
    EXPECT_EQ(ReflectionProbe().bakeKey(LightProbeFrame()), "reflection-" + LightProbeBakeCache::hash(probeNumbers));
    const std::array<float, 16> volumeNumbers{1, 1, 0, 0, 0, 0, 0, 0, 1, 10, 4, 10, 4, 2, 4, 2};
    // The same start, with a different second number, then size, counts and bounces: 2 + 7 + 3 + 3
    // + 1 = 16.
    EXPECT_EQ(IrradianceVolume().bakeKey(LightProbeFrame()), "irradiance-" + LightProbeBakeCache::hash(volumeNumbers));

    struct Change {
        const char* what;
        std::function<void(ReflectionProbe&)> change;
        // True when the change must give a new key, false when the existing bake must stay usable.
        bool rebakes;
    };
    // Just the capture point and clip distances decide what a reflection capture sees. The box,
    // blending, intensity and priority can be edited without losing the bake.
    const Change probeChanges[] = {
        {"size", [](ReflectionProbe& p) { p.size = vec3(1, 1, 1); }, false},
        {"blendDistance", [](ReflectionProbe& p) { p.blendDistance = 3; }, false},
        {"boxProjection", [](ReflectionProbe& p) { p.boxProjection = false; }, false},
        {"projectionSize", [](ReflectionProbe& p) { p.projectionSize = vec3(1, 2, 3); }, false},
        {"intensity", [](ReflectionProbe& p) { p.intensity = 2; }, false},
        {"priority", [](ReflectionProbe& p) { p.priority = 5; }, false},
        {"isEnabled", [](ReflectionProbe& p) { p.isEnabled = false; }, false},
        {"captureOffset", [](ReflectionProbe& p) { p.captureOffset = vec3(0, 1, 0); }, true},
        {"nearClip", [](ReflectionProbe& p) { p.nearClip = 0.1f; }, true},
        {"farClip", [](ReflectionProbe& p) { p.farClip = 300; }, true},
    };
    // Each change starts from a fresh default probe, so its effect on the key is seen alone.
    for (const Change& c : probeChanges) {
        ReflectionProbe p;
        c.change(p);
        EXPECT_EQ(p.bakeKey(frame) != probeKey, c.rebakes) << c.what;
    }

    struct VolumeChange {
        const char* what;
        std::function<void(IrradianceVolume&)> change;
        bool rebakes;
    };
    // Unlike a reflection probe's, a volume's size is part of the key, because size and counts
    // decide where its probes sit. The biases and the intensity leave the key alone.
    const VolumeChange volumeChanges[] = {
        {"size", [](IrradianceVolume& v) { v.size = vec3(10, 4, 11); }, true},
        {"negative size", [](IrradianceVolume& v) { v.size = vec3(-10, 4, 10); }, true},
        {"countX", [](IrradianceVolume& v) { v.countX = 5; }, true},
        {"countZ", [](IrradianceVolume& v) { v.countZ = 3; }, true},
        {"bounces", [](IrradianceVolume& v) { v.bounces = 3; }, true},
        {"blendDistance", [](IrradianceVolume& v) { v.blendDistance = 2; }, false},
        {"normalBias", [](IrradianceVolume& v) { v.normalBias = 1; }, false},
        {"viewBias", [](IrradianceVolume& v) { v.viewBias = 1; }, false},
        {"intensity", [](IrradianceVolume& v) { v.intensity = 3; }, false},
        {"isEnabled", [](IrradianceVolume& v) { v.isEnabled = false; }, false},
    };
    for (const VolumeChange& c : volumeChanges) {
        IrradianceVolume v;
        c.change(v);
        EXPECT_EQ(v.bakeKey(frame) != volumeKey, c.rebakes) << c.what;
    }
    // A move of 0.001 is ten rounding steps, enough for a new key; the second frame keeps the
    // position and drops the rotation.
    const LightProbeFrame moved(vec3(1, 2, 3.001f), frame.rotation), turned(frame.position, Quat::identity);
    for (const LightProbeFrame& other : {moved, turned}) {
        EXPECT_NE(ReflectionProbe().bakeKey(other), probeKey);
        EXPECT_NE(IrradianceVolume().bakeKey(other), volumeKey);
    }

    // Clamped counts and bounces enter as baked.
    auto withVolume = [&](std::function<void(IrradianceVolume&)> change) {
        IrradianceVolume v;
        change(v);
        return v.bakeKey(frame);
    };
    // Bounces are clamped to 1 through 4 before hashing, so settings that bake alike share one
    // key: 0 matches 1, and 9 matches 4 below.
    EXPECT_EQ(withVolume([](IrradianceVolume& v) { v.bounces = 0; }),
              withVolume([](IrradianceVolume& v) { v.bounces = 1; }));
    EXPECT_EQ(withVolume([](IrradianceVolume& v) { v.bounces = 9; }),
              withVolume([](IrradianceVolume& v) { v.bounces = 4; }));
    // Counts enter the key as counts() gives them, so 100 matches 64 here and -3 matches 0 below.
    EXPECT_EQ(withVolume([](IrradianceVolume& v) { v.countY = 100; }),
              withVolume([](IrradianceVolume& v) { v.countY = 64; }));
    EXPECT_EQ(withVolume([](IrradianceVolume& v) { v.countY = -3; }),
              withVolume([](IrradianceVolume& v) { v.countY = 0; }));
}
