/*
 * Checks two render components: Decal, with its JSON form, editor hints and bounds, and
 * ScreenFade, with the choice of the winning fade and its effect on post-processing settings. A
 * Decal is saved, so its tests turn on defaults and lenient reading; a ScreenFade must not reach a
 * saved world. Its colour and amount are folded into lift and gain, tested on settings given
 * directly and then through PostFXResolver for a whole world.
 */
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Decal.h"
#include "EngineAssets/Components/RenderComponents.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

using Keys = std::vector<std::string>;
using Kind = DecodingError::Kind;

namespace {

void expectNearPoint(const vec3& actual, const vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

} // namespace

TEST(DecalCoding, EmptyObjectIsAVisibleWhiteDecalWritingSevenKeys) {
    Decal d = fromJSON<Decal>("{}");
    EXPECT_EQ(d, Decal());
    EXPECT_FALSE(d.texture || d.material);
    EXPECT_EQ(d.tint, vec3(1));
    EXPECT_EQ(d.opacity, 1);
    EXPECT_EQ(d.emissive, 0);
    EXPECT_FLOAT_EQ(d.roughness, 0.9f);
    EXPECT_FLOAT_EQ(d.angleFade, 0.5f);
    EXPECT_EQ(d.sortOrder, 0);
    EXPECT_TRUE(d.isVisible);
    // The texture and material keys are written only when set; adding a material brings the count
    // to 8 further down.
    EXPECT_EQ(writtenKeys(d),
              (Keys{"angleFade", "emissive", "isVisible", "opacity", "roughness", "sortOrder", "tint"}));

    // Null takes the default; values beyond the hints are kept for drawing to clamp.
    d = fromJSON<Decal>(R"({"isVisible": null, "opacity": 3, "roughness": 0, "emissive": -1, "sortOrder": 4294967296,
                            "texture": "", "material": "", "unknown": [1]})");
    EXPECT_TRUE(d.isVisible);
    EXPECT_EQ(d.opacity, 3);
    EXPECT_EQ(d.roughness, 0);
    EXPECT_EQ(d.emissive, -1);
    // One past the largest unsigned 32-bit number, so a narrower field would lose it.
    EXPECT_EQ(d.sortOrder, int64_t(1) << 32);
    // An empty string is kept as a texture with an empty key, but for material it reads as none.
    ASSERT_TRUE(d.texture);
    EXPECT_EQ(d.texture->key, "");
    EXPECT_FALSE(d.material);
    EXPECT_EQ(roundTrip(d), d);

    d = fromJSON<Decal>(R"({"material": "asset:0123456789abcdef0123456789abcdef", "opacity": 0})");
    ASSERT_TRUE(d.material);
    EXPECT_EQ(d.material->key, "asset:0123456789abcdef0123456789abcdef");
    EXPECT_EQ(d.opacity, 0);
    EXPECT_EQ(writtenKeys(d).size(), 8u);
    EXPECT_EQ(roundTrip(d), d);

    for (const char* json : {R"({"tint": "red"})", R"({"sortOrder": "high"})", R"({"material": 7})",
                             R"({"isVisible": 1})", R"({"texture": false})"})
        EXPECT_EQ(decodingFailure<Decal>(json).first, Kind::typeMismatch) << json;

    // A NaN field makes two decals unequal.
    Decal nan;
    nan.opacity = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);
}

TEST(DecalCoding, HintsDescribeEditorsWithoutClamping) {
    FieldHintTable hints = Decal::fieldHints();
    EXPECT_EQ(hints.size(), 7u);
    EXPECT_FALSE(hints.count("texture") || hints.count("isVisible"));
    EXPECT_TRUE(hints.at("tint").color);
    EXPECT_FALSE(hints.at("tint").range);
    EXPECT_EQ(hints.at("opacity"), (FieldHints{.range = {{0, 1}}, .step = 0.01}));
    EXPECT_EQ(hints.at("emissive").range, std::pair(0.0, 100.0));
    // The lower bound of 0.045 only guides the editor: a roughness of 0 read from JSON stays 0.
    EXPECT_EQ(hints.at("roughness").range, std::pair(0.045, 1.0));
    EXPECT_EQ(hints.at("angleFade").step, 0.01);
    EXPECT_EQ(hints.at("sortOrder").tooltip, "Decals with a higher order are drawn on top of lower ones");
    EXPECT_FALSE(hints.at("material").range);
    // The lookups below read the registered component types, so registration has to come first.
    RenderComponents::registerComponents();
    EXPECT_TRUE(componentType<Decal>().isSerialized);
    EXPECT_EQ(componentType<Decal>().fieldHints, hints);
}

TEST(DecalBounds, EnclosesTheTransformedUnitCube) {
    Bounds identity = Decal::bounds(Mat4::identity);
    EXPECT_EQ(identity.center, vec3(0));
    EXPECT_EQ(identity.halfExtent, vec3(0.5f));

    // The scale acts first: 0.5 * 4 = 2 on X, and the centre lands on the translation. In the
    // other order the centre would be scaled to (4, 2, 3).
    Mat4 moved = Mat4::translation({1, 2, 3}) * Mat4::scale({4, 1, 1});
    Bounds box = Decal::bounds(moved);
    EXPECT_EQ(box.center, vec3(1, 2, 3));
    EXPECT_EQ(box.halfExtent, vec3(2, 0.5f, 0.5f));

    // A turn of 45 degrees about Z makes both X and Y reach 0.5 * cos + 0.5 * sin = 0.7071; Z
    // keeps 0.5.
    Bounds turned = Decal::bounds(Mat4::rotation(0.78539816f, {0, 0, 1}));
    expectNearPoint(turned.halfExtent, {0.70710678f, 0.70710678f, 0.5f});
}

TEST(ScreenFade, TheStrongestActiveFadeWinsAndTiesGoToTheFirst) {
    World world;
    EXPECT_FALSE(ScreenFade::strongest(world));
    Entity off = world.spawn(ScreenFade({1, 1, 1}, 0));
    // A NaN amount counts as inactive. This entity stays in the world, so it must not upset the
    // comparison of the fades spawned below either.
    world.spawn(ScreenFade({1, 1, 1}, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(ScreenFade::strongest(world));

    world.despawn(off);
    world.spawn(ScreenFade({0.3f, 0, 0}, 0.3f));
    world.spawn(ScreenFade({0, 0.8f, 0}, 0.8f));
    // As strong as the one before but spawned later, so it must lose the tie.
    world.spawn(ScreenFade({0, 0, 0.8f}, 0.8f));
    std::optional<ScreenFade> best = ScreenFade::strongest(world);
    ASSERT_TRUE(best);
    EXPECT_EQ(*best, ScreenFade({0, 0.8f, 0}, 0.8f));
    EXPECT_FALSE(world.isIterating());
}

TEST(ScreenFade, FoldsIntoLiftAndGain) {
    struct Case {
        ScreenFade fade;
        std::optional<PostProcessSettings> base;
        vec3 lift, gain;
    };
    // A fade of amount a gives a new lift of lift * (1 - a) + colour * a, and gain alike. For
    // white at 0.25 that is 0.1 * 0.75 + 0.25 = 0.325 and 2 * 0.75 + 0.25 = 1.75, which the table
    // writes as 0.325 + 0.75 * 1.9. At 1 both equal the colour, so the picture is flat, and 1.7
    // counts as 1.
    PostProcessSettings graded;
    graded.lift = vec3(0.1f);
    graded.gain = vec3(2);
    graded.gamma = vec3(1.2f);
    graded.depthOfField = true;
    const Case cases[] = {
        {ScreenFade({0, 0, 0}, 0.5f), PostProcessSettings::passthrough(), vec3(0), vec3(0.5f)},
        {ScreenFade({0, 0, 0}, 0.5f), std::nullopt, vec3(0), vec3(0.5f)},
        {ScreenFade({1, 0, 0}, 1), graded, {1, 0, 0}, {1, 0, 0}},
        {ScreenFade({1, 0, 0}, 1.7f), graded, {1, 0, 0}, {1, 0, 0}},
        {ScreenFade({1, 1, 1}, 0.25f), graded, vec3(0.325f), vec3(0.325f + 0.75f * 1.9f)},
    };
    for (const Case& c : cases) {
        std::optional<PostProcessSettings> out = c.fade.applied(c.base);
        ASSERT_TRUE(out);
        expectNearPoint(out->lift, c.lift);
        expectNearPoint(out->gain, c.gain);
        // An active fade with no base works as if it had been given the passthrough settings.
        PostProcessSettings base = c.base.value_or(PostProcessSettings::passthrough());
        EXPECT_EQ(out->gamma, base.gamma);
        EXPECT_EQ(out->depthOfField, base.depthOfField);
    }

    // An inactive fade hands back what it was given, none included.
    for (float amount : {0.0f, -0.2f, std::numeric_limits<float>::quiet_NaN()}) {
        ScreenFade fade({1, 0, 0}, amount);
        EXPECT_EQ(fade.applied(graded), graded);
        EXPECT_FALSE(fade.applied(std::nullopt));
    }
}

TEST(ScreenFade, IsFoldedByTheResolverAndNeverSaved) {
    RenderComponents::registerComponents();
    World world;
    Camera camera;
    // Neither the camera nor the world asks for an effect, so nothing is resolved; a single fade
    // is then enough to yield settings.
    EXPECT_FALSE(PostFXResolver::resolve(world, camera, Mat4::identity, nullptr));
    world.spawn(Name("fader"), Transform(), ScreenFade({0, 0, 0}, 0.5f));
    std::optional<PostProcessSettings> resolved = PostFXResolver::resolve(world, camera, Mat4::identity, nullptr);
    ASSERT_TRUE(resolved);
    expectNearPoint(resolved->gain, vec3(0.5f));

    EXPECT_FALSE(componentType<ScreenFade>().isSerialized);
    EXPECT_TRUE(componentType<ScreenFade>().fieldHints.empty());
    std::string text = world.save();
    EXPECT_EQ(text.find("ScreenFade"), std::string::npos) << text;
    EXPECT_NE(text.find("fader"), std::string::npos);
    World loaded;
    loaded.load(text);
    EXPECT_EQ(loaded.count<ScreenFade>(), 0);

    // Both keys are required when decoding.
    EXPECT_EQ(fromJSON<ScreenFade>(R"({"color": [1, 0, 0], "amount": 2})"), ScreenFade({1, 0, 0}, 2));
    // Decal fills in missing keys, but here the error names the absent one. The amount of 2 above
    // is kept as read, since only applied() limits the strength.
    EXPECT_EQ(decodingFailure<ScreenFade>(R"({"color": [1, 0, 0]})"), std::pair(Kind::keyNotFound, std::string("amount")));
    EXPECT_EQ(writtenKeys(ScreenFade()), (Keys{"amount", "color"}));
}
