/*
 * Pins the rig as plain data, without the system that moves it: how unset settings resolve by
 * mode, what JSON and scene files keep, and how two poses blend. Optional settings stay unset
 * until given, and the resolved functions then supply the mode's value and apply the limits. The
 * runtime is not saved, so a rig read back differs from one that has run until restart clears the
 * latter's runtime. The tests use this to compare whole rigs instead of field by field.
 */
#include "EngineRendering/Animation/CameraRig.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(CameraRig, ModesResolveTheirDefaultsAndLimits) {
    struct Case {
        const char* what;
        CameraRig rig;
        float distance, pitch, minPitch, maxPitch;
    };
    auto rig = [](CameraRigMode mode, auto edit) {
        CameraRig r(mode);
        edit(r);
        return r;
    };
    auto none = [](CameraRig&) {};
    const std::vector<Case> cases{
        {"third person", CameraRig(), 4, 15, -35, 70},
        {"top down", CameraRig(CameraRigMode::topDown), 14, 60, 30, 89},
        {"side scroller", CameraRig(CameraRigMode::sideScroller), 10, 5, -30, 45},
        {"first person: the mode's 0 raised to minDistance", rig(CameraRigMode::firstPerson, none), 1, 0, -80, 80},
        {"swapped distance limits, far", rig(CameraRigMode::thirdPerson, [](CameraRig& r) {
             // Limits given the wrong way round still span 2 to 10, so 20 is cut to 10 here and 1
             // is raised to 2 in the next case.
             r.minDistance = 10;
             r.maxDistance = 2;
             r.distance = 20;
         }), 10, 15, -35, 70},
        {"swapped distance limits, near", rig(CameraRigMode::thirdPerson, [](CameraRig& r) {
             r.minDistance = 10;
             r.maxDistance = 2;
             r.distance = 1;
         }), 2, 15, -35, 70},
        {"pitch limits beyond the pole", rig(CameraRigMode::thirdPerson, [](CameraRig& r) { r.minPitch = -120; }), 4,
         15, -89, 70},
        {"swapped pitch limits", rig(CameraRigMode::thirdPerson, [](CameraRig& r) {
             // Pitch limits are not swapped the way distance limits are. The lower one holds and
             // the upper one is raised to it, so 40 and 20 become 40 and 40, and the pitch of 0
             // ends at 40.
             r.minPitch = 40;
             r.maxPitch = 20;
             r.pitch = 0;
         }), 4, 40, 40, 40},
        {"pitch above the lowest look down", rig(CameraRigMode::thirdPerson, [](CameraRig& r) { r.pitch = 80; }), 4,
         70, -35, 70},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rig.resolvedDistance(), c.distance) << c.what;
        EXPECT_EQ(c.rig.resolvedPitch(), c.pitch) << c.what;
        EXPECT_EQ(c.rig.resolvedMinPitch(), c.minPitch) << c.what;
        EXPECT_EQ(c.rig.resolvedMaxPitch(), c.maxPitch) << c.what;
    }
    CameraRig damped;
    EXPECT_EQ(damped.resolvedPositionDamping(), vec3(0.08f, 0.15f, 0.08f));
    // An explicit zero is a setting of its own, meaning no damping, and must not fall back to the
    // mode's default.
    damped.positionDamping = vec3(0);
    EXPECT_EQ(damped.resolvedPositionDamping(), vec3(0));
    EXPECT_EQ(CameraRig(CameraRigMode::topDown).resolvedRotationDamping(), vec2(0.1f, 0.1f));
}

TEST(CameraRig, JSONLeavesUnsetSettingsOutAndRoundTrips) {
    const std::string text = AssetJSON::encode(CameraRig());
    for (const char* key : {"fieldOfView", "\"distance\"", "\"yaw\"", "\"pitch\"", "minPitch", "maxPitch",
                            "positionDamping", "rotationDamping", "runtime"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    // The first is the largest unsigned 32-bit value, which must be written in full and not as -1.
    for (const char* part : {"4294967295", "\"cubicInOut\"", "\"look\""})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(AssetJSON::decodeFile<CameraRig>(text), CameraRig());
    EXPECT_EQ(AssetJSON::decodeFile<CameraRig>("{}"), CameraRig());

    // A null reads the same as a missing key: the setting stays unset.
    const CameraRig topDown = AssetJSON::decodeFile<CameraRig>(R"({"mode": "topDown", "fieldOfView": null})");
    EXPECT_EQ(topDown.mode, CameraRigMode::topDown);
    EXPECT_FALSE(topDown.fieldOfView);
    EXPECT_EQ(topDown.resolvedDistance(), 14);

    CameraRig r(CameraRigMode::sideScroller, EntityRef::none, -7, false);
    r.fieldOfView = 50;
    r.positionDamping = vec3(1, 2, 3);
    r.rotationDamping = vec2(0.5f, 0.25f);
    r.recenterAction = "snap";
    r.collisionMask = 5;
    r.isLive = true;
    r.probeEnd = vec3(1, 2, 3);
    r.runtime.yaw = 30;  // never saved
    CameraRig back = AssetJSON::decodeFile<CameraRig>(AssetJSON::encode(r));
    EXPECT_NE(back, r) << "the runtime starts fresh";
    // Restart clears only the runtime, so the equality below shows that the settings and the
    // outputs, isLive and probeEnd, came through the JSON.
    r.restart();
    EXPECT_EQ(back, r);
    EXPECT_TRUE(back.isLive) << "restart keeps the outputs";

    // Wrong letter case, an unknown curve, a wrong type and a vector that is too short all throw;
    // none falls back to a default.
    for (const char* json : {R"({"mode": "TopDown"})", R"({"blendCurve": "wobbly"})", R"({"priority": "high"})",
                             R"({"deadZone": 1})", R"({"targetOffset": [1, 2]})"})
        EXPECT_THROW(AssetJSON::decodeFile<CameraRig>(json), DecodingError) << json;

    const FieldHintTable hints = CameraRig::fieldHints();
    EXPECT_EQ(hints.size(), 48u);
    EXPECT_FALSE(hints.contains("invertX") || hints.contains("invertY"));
    int readOnly = 0;
    // Each bool adds 0 or 1, so the sum counts the read-only fields.
    for (const auto& [name, h] : hints) readOnly += h.readOnly;
    EXPECT_EQ(readOnly, 6);
    EXPECT_TRUE(hints.at("probeHit").readOnly);
}

TEST(CameraPose, BlendsWithoutClampingAndKeepsEitherFieldOfView) {
    const CameraPose a(vec3(0, 0, 0), Quat::identity, 0.5f);
    const CameraPose b(vec3(2, 0, 0), Quat(1.0f, vec3(0, 1, 0)), 1.0f);
    EXPECT_EQ(CameraPose::blend(a, b, 0).position, a.position);
    EXPECT_EQ(CameraPose::blend(a, b, 0).fovY, 0.5f);
    EXPECT_EQ(CameraPose::blend(a, b, 1).position, b.position);
    // The weight extrapolates: 1.5 × 2 m gives x = 3, and -0.5 gives x = -1.
    EXPECT_EQ(CameraPose::blend(a, b, 1.5f).position, vec3(3, 0, 0));
    EXPECT_EQ(CameraPose::blend(a, b, -0.5f).position, vec3(-1, 0, 0));
    const CameraPose bare(vec3(), Quat::identity);
    // When just one pose has a field of view it is taken whole, whatever the weight and whichever
    // side it is on: 1.0 at weight 0.3 both ways.
    EXPECT_EQ(CameraPose::blend(bare, b, 0.3f).fovY, 1.0f);
    EXPECT_EQ(CameraPose::blend(b, bare, 0.3f).fovY, 1.0f);
    EXPECT_FALSE(CameraPose::blend(bare, bare, 0.3f).fovY);
    EXPECT_EQ(bare.forward(), vec3(0, 0, -1));
    CameraRigRuntime fresh;
    EXPECT_EQ(fresh, CameraRigRuntime());
    fresh.pose = bare;
    EXPECT_NE(fresh, CameraRigRuntime());
}

TEST(CameraRig, ASceneFileKeepsTheRigAndItsTargetButNotItsRuntime) {
    CameraRig::registerType();
    World world;
    const Entity hero = world.spawn(Transform(), Name("Hero"));
    const std::optional<EntityID> heroID = world.ensureID(hero);
    ASSERT_TRUE(heroID);
    // The target is held by its ID and not by an entity handle, so the reference still compares
    // equal in the loaded world.
    CameraRig rig(CameraRigMode::topDown, EntityRef(*heroID), 3, true);
    rig.fieldOfView = 50;
    rig.positionDamping = vec3(1, 2, 3);
    rig.recenterAction = "snap";
    rig.runtime.yaw = 30;  // never saved
    world.spawn(Transform(), Name("Rig"), rig);

    World loaded;
    loaded.load(world.save());
    std::optional<CameraRig> back;
    for (Entity e : loaded.entities())
        if (std::optional<CameraRig> found = loaded.get<CameraRig>(e)) back = found;
    ASSERT_TRUE(back);
    rig.restart();
    EXPECT_EQ(*back, rig);
    // Saving the loaded world again must give the same result, which would show anything lost or
    // reordered on the way.
    EXPECT_EQ(loaded.save(), world.save());
}
