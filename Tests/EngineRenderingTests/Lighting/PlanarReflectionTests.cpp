/*
 * Covers the PlanarReflection component from its JSON form to the camera that renders the
 * reflection. ReflectionState::find picks a surface from the World and stores it in plane; setUp
 * reads that plane and returns a pass only if the eye is far enough on the side the normal points
 * to. The last test checks the matrices of mirroredCamera directly, for both depth directions.
 */
#include "EngineRendering/Lighting/PlanarReflection.h"

#include "EngineCore/Coding.h"
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// Returns all three coordinates after the divide by w: z serves the clipping checks, x and y the
// comparison with the mirror image. The point must not lie in the camera's own plane, where w is
// 0.
vec3 mirrorClipDepth(const Mat4& projection, const Mat4& view, const vec3& p) {
    const vec4 clip = projection * view * vec4(p, 1);
    return {clip.x / clip.w, clip.y / clip.w, clip.z / clip.w};
}

} // namespace

TEST(PlanarReflection, ComponentCodingAndHints) {
    PlanarReflection odd;
    odd.resolutionScale = 0.25f;
    odd.clipBias = 0.5f;
    odd.isEnabled = false;
    const std::string text = AssetJSON::encode(odd);
    for (const char* key : {"resolutionScale", "strength", "maxRoughness", "blur", "distortion", "tolerance",
                            "clipBias", "isEnabled"})
        EXPECT_NE(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
    EXPECT_EQ(AssetJSON::decodeFile<PlanarReflection>(text), odd);
    EXPECT_EQ(AssetJSON::decodeFile<PlanarReflection>("{}"), PlanarReflection());
    // Numbers that are not finite fall back to the field's default, while a value of the wrong
    // type, as in the next check, throws.
    EXPECT_EQ(AssetJSON::decodeFile<PlanarReflection>(
                  R"({"resolutionScale": "nan", "strength": "inf", "blur": "-inf", "clipBias": "nan"})"),
              PlanarReflection());
    EXPECT_THROW(AssetJSON::decodeFile<PlanarReflection>(R"({"isEnabled": 1})"), DecodingError);

    const FieldHintTable hints = PlanarReflection::fieldHints();
    EXPECT_EQ(hints.size(), 7u);
    EXPECT_EQ(hints.at("clipBias").tooltip, "Geometry below this height above the plane is left out");
    EXPECT_EQ(hints.at("resolutionScale").range, (std::pair<double, double>(0.1, 1)));
    registerLightingComponents();
    ASSERT_TRUE(ComponentRegistry::type("PlanarReflection"));
    EXPECT_TRUE(ComponentRegistry::type("PlanarReflection")->isSerialized);
}

TEST(PlanarReflection, FindsTheLowestEnabledEntity) {
    World world;
    PlanarReflection first;
    // A strength other than the default tells this component apart from the others, so the check
    // on plane->first shows which entity was chosen.
    first.strength = 0.25f;
    const Entity low = world.spawn(Transform(vec3(0, 1, 0)), first);
    // No GlobalTransform: placed up the parent chain.
    const Entity parent = world.spawn(Transform(vec3(0, 2, 0)));
    const Entity high = world.spawn(Transform(vec3(0, 1, 0)), PlanarReflection());
    ASSERT_TRUE(world.setParent(high, parent));
    world.spawn(Transform(vec3(0, 9, 0)), PlanarReflection{.isEnabled = false});

    ReflectionState state;
    state.find(world);
    ASSERT_TRUE(state.plane);
    EXPECT_EQ(state.plane->first, first);
    EXPECT_EQ(state.plane->second, (ReflectionPlane{{0, 1, 0}, 1}));

    world.modify<PlanarReflection>(low, [](PlanarReflection& r) { r.isEnabled = false; });
    state.find(world);
    ASSERT_TRUE(state.plane);
    // The offset is the world height, the parent's 2 plus the child's 1, although the transforms
    // were never propagated in this test.
    EXPECT_EQ(state.plane->second, (ReflectionPlane{{0, 1, 0}, 3}));

    // Turned over: the normal points down and offset follows.
    world.add(Transform(vec3(0, 2, 0), Quat(3.14159265f, vec3(1, 0, 0))), parent);
    world.modify<Transform>(high, [](Transform& t) { t.position = vec3(0, 0, 0); });
    state.find(world);
    ASSERT_TRUE(state.plane);
    EXPECT_NEAR(state.plane->second.normal.y, -1, 1e-5f);
    // The offset is the dot product of normal and position: (0, −1, 0) · (0, 2, 0) = −2.
    EXPECT_NEAR(state.plane->second.offset, -2, 1e-5f);
}

TEST(PlanarReflection, PassSetUpAndCameraAtTheBias) {
    ReflectionState state;
    const Mat4 projection = Mat4::perspective(1, 16.0f / 9, 0.1f, 100);
    auto passFor = [&](const vec3& eye) {
        return state.setUp(Mat4::lookAt(eye, {0, 0, -5}, {0, 1, 0}), projection, eye, false, {1280, 720},
                           {1, 2, 3, 1});
    };
    EXPECT_FALSE(passFor({0, 1, 0})) << "no surface";
    state.plane = {PlanarReflection(), ReflectionPlane{{0, 1, 0}, 0}};
    // The eye must be strictly higher above the plane than clipBias, 0.01 by default: equality
    // gives no pass, and 0.0101 is enough.
    EXPECT_FALSE(passFor({0, 0.01f, 0})) << "exactly at clipBias";
    auto pass = passFor({0, 0.0101f, 0});
    ASSERT_TRUE(pass);
    pass = passFor({0, 2, 0});
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->size, (PixelSize{640, 360}));
    EXPECT_EQ(pass->eye, vec3(0, -2, 0));
    EXPECT_EQ(pass->clearColor, (vec4{1, 2, 3, 1}));
    FrameUniforms u;
    u.setReflection(*pass);
    EXPECT_EQ(u.reflectionExtra, (vec4{0.05f, 0.5625f, 1, 0}));

    // A plane facing down: the camera must be below it.
    state.plane = {PlanarReflection(), ReflectionPlane{{0, -1, 0}, 0}};
    EXPECT_FALSE(passFor({0, 2, 0}));
    EXPECT_TRUE(passFor({0, -2, 0}));
    // Every ordered comparison with NaN is false, so the height test has to be one that must
    // succeed for a pass to exist; a test for being too low would let NaN through.
    state.plane = {PlanarReflection{.clipBias = NAN}, ReflectionPlane{{0, 1, 0}, 0}};
    EXPECT_FALSE(passFor({0, 2, 0}));
}

TEST(PlanarReflection, MirroredCameraClipsAtTheRaisedPlane) {
    // With the bias of 0.1 the clipping plane lies at y = 0.6, which is why the points below use
    // that height, and 1.5 and 0.3 for the two sides.
    const ReflectionPlane plane{{0, 1, 0}, 0.5f};
    const float bias = 0.1f;
    const vec3 eye{0, 3, 6};
    const Mat4 view = Mat4::lookAt(eye, {0, 0, 0}, {0, 1, 0});
    for (bool reversed : {false, true}) {
        const Mat4 projection =
            reversed ? Mat4::perspective(1, 1.5f, 100, 0.1f) : Mat4::perspective(1, 1.5f, 0.1f, 100);
        const auto [mirroredView, mirroredProjection] = plane.mirroredCamera(view, projection, reversed, bias);
        // Points of the raised plane sit on the near plane.
        for (const vec3& p : {vec3(0, 0.6f, 0), vec3(1, 0.6f, -2), vec3(-1.5f, 0.6f, 1)})
            EXPECT_NEAR(mirrorClipDepth(mirroredProjection, mirroredView, p).z, reversed ? 1.0f : 0.0f, 1e-3f)
                << reversed;
        // Above the raised plane is inside the depth range, below it is clipped.
        const float above = mirrorClipDepth(mirroredProjection, mirroredView, {0.2f, 1.5f, -1}).z;
        const float below = mirrorClipDepth(mirroredProjection, mirroredView, {0.2f, 0.3f, -1}).z;
        EXPECT_GT(above, 0.0f);
        EXPECT_LT(above, 1.0f);
        EXPECT_TRUE(reversed ? below > 1.0f : below < 0.0f) << below;
        // The mirrored view sees a point where the main view sees its mirror image, flipped left to right.
        const vec3 p{0.4f, 1.2f, -1};
        const vec3 seen = mirrorClipDepth(mirroredProjection, mirroredView, p);
        // Reflected in y = 0.5, the point at height 1.2 lands at −0.2. Only x and y are compared,
        // because moving the near plane onto the surface changes depth. The flip in x undoes the
        // change of winding that a reflection alone would cause.
        const vec3 image = mirrorClipDepth(projection, view, (plane.mirror() * vec4(p, 1)).xyz());
        EXPECT_NEAR(seen.x, -image.x, 1e-4f);
        EXPECT_NEAR(seen.y, image.y, 1e-4f);
    }
}
