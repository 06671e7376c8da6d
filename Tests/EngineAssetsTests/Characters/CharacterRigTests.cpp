/*
 * Checks the geometry of a CharacterRig: bone positions, shape sizes, left and right symmetry, the
 * effect of proportions, and the rest data handed to animation. Known numbers are fixed for the
 * default humanoid; the loops over the templates instead test relations that must hold between
 * bones, between the two sides, or between a rig and its copy at double height. Proportions are
 * passed by name through rigFactors. A shared tolerance serves where sums may round, while sign
 * changes and doublings are compared exactly.
 */
#include "EngineAssets/Characters/CharacterRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {

// Forwards to the rig's shapeRadius and shapeTop. It is declared in quarn and not in the unnamed
// namespace, whose types a header could not name as a friend.
struct CharacterRigProbe {
    static std::optional<float> shapeRadius(const CharacterRig& rig, std::string_view bone) {
        return rig.shapeRadius(bone);
    }
    static float shapeTop(const CharacterRig& rig, std::string_view bone) { return rig.shapeTop(bone); }
};

} // namespace quarn

using namespace quarn;

namespace {

constexpr float tolerance = 1e-5f;

void expectNear(vec3 actual, vec3 expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Flipping a sign loses no precision, so mirrored values can be compared with == and need no
// tolerance.
vec3 mirrored(vec3 v) { return {-v.x, v.y, v.z}; }

// Cuts the last two characters without looking at them, so the name must end in .L: hand.L becomes
// hand.R.
std::string rightName(const std::string& left) { return left.substr(0, left.size() - 2) + ".R"; }

CharacterProportions rigFactors(std::initializer_list<std::pair<std::string_view, float>> given) {
    CharacterProportions p;
    for (auto [name, value] : given) p.set(name, value);
    return p;
}

CharacterRig rig(CharacterTemplate t, CharacterProportions p = {}) { return CharacterRig(t, p); }

} // namespace

TEST(CharacterRig, HumanoidAtDefaultProportions) {
    CharacterRig humanoid = CharacterBuild().rig();
    EXPECT_EQ(humanoid.template_, CharacterTemplate::humanoid);
    auto at = [&](const char* name) { return humanoid.bones[std::size_t(humanoid.index(name).value())].position; };
    expectNear(at("hips"), {0, 0.94f, 0}, "hips");
    expectNear(at("head"), {0, 1.52f, 0}, "head");
    expectNear(at("hand.L"), {0.21f, 0.86f, 0}, "hand.L");
    expectNear(at("foot.L"), {0.09f, 0.07f, 0}, "foot.L");
    // Equals the head's position plus its shape top: 1.52 + 0.25 = 1.77.
    EXPECT_NEAR(humanoid.height(), 1.77f, tolerance);
    EXPECT_EQ(humanoid.index("hips"), 0);
    EXPECT_EQ(humanoid.index("Hips"), std::nullopt);
    EXPECT_EQ(humanoid.bones[std::size_t(*humanoid.index("upperArm.R"))].parent, humanoid.index("chest"));
    EXPECT_EQ(humanoid.bones[std::size_t(*humanoid.index("lowerArm.R"))].parent, humanoid.index("upperArm.R"));

    EXPECT_EQ(CharacterRigProbe::shapeRadius(humanoid, "foot.L"), std::nullopt); // a box
    EXPECT_NEAR(CharacterRigProbe::shapeRadius(humanoid, "head").value(), 0.11f, tolerance);
    EXPECT_EQ(CharacterRigProbe::shapeRadius(humanoid, "tail"), std::nullopt);
    EXPECT_NEAR(CharacterRigProbe::shapeTop(humanoid, "head"), 0.25f, tolerance);
    // A humanoid has no wing.L; a missing bone gives a top of 0.1, whereas the radius of one, as
    // for tail above, comes back empty.
    EXPECT_EQ(CharacterRigProbe::shapeTop(humanoid, "wing.L"), 0.1f);
    // The foot's segments all sit below the bone: the floor of 0.02.
    EXPECT_EQ(CharacterRigProbe::shapeTop(humanoid, "foot.L"), 0.02f);

    // The head's shape takes both factors, 1.5 * 2 = 3, giving a radius of 0.33 and a top of 0.75.
    CharacterRig big = rig(CharacterTemplate::humanoid, rigFactors({{"head", 1.5f}, {"height", 2.0f}}));
    EXPECT_NEAR(CharacterRigProbe::shapeRadius(big, "head").value(), 0.11f * 1.5f * 2.0f, tolerance);
    EXPECT_NEAR(CharacterRigProbe::shapeTop(big, "head"), 0.25f * 1.5f * 2.0f, tolerance);
}

TEST(CharacterRig, EveryTemplateMirrorsItsSides) {
    struct Case {
        CharacterTemplate bodyTemplate;
        std::size_t bones, segments;
        float height;
    };
    for (const Case& c : {Case{CharacterTemplate::humanoid, 17, 19, 1.77f}, Case{CharacterTemplate::quadruped, 19, 24, 1.08f},
                          Case{CharacterTemplate::bird, 14, 18, 0.675f}, Case{CharacterTemplate::blob, 5, 6, 0.7f}}) {
        // Uneven factors, so that a mixed-up factor or side shows.
        CharacterRig r = rig(c.bodyTemplate, rigFactors({{"head", 1.1f}, {"torso", 0.9f}, {"width", 1.3f}, {"arms", 0.8f}, {"legs", 1.2f}, {"neck", 1.4f}, {"tail", 0.7f}}));
        std::string name(EnumText<CharacterTemplate>::name(c.bodyTemplate));
        ASSERT_EQ(r.bones.size(), c.bones) << name;
        ASSERT_EQ(r.segments.size(), c.segments) << name;
        // Measured on a fresh rig at default proportions; the counts above belong to the uneven
        // rig r.
        EXPECT_NEAR(rig(c.bodyTemplate).height(), c.height, tolerance) << name;

        for (std::size_t i = 0; i < r.bones.size(); ++i) {
            const CharacterBone& bone = r.bones[i];
            if (bone.parent) {
                // Parents come before their children, so one forward pass can add up the
                // positions.
                ASSERT_LT(*bone.parent, int64_t(i)) << bone.name;
                expectNear(bone.position, bone.offset + r.bones[std::size_t(*bone.parent)].position, bone.name);
            }
            if (!bone.name.ends_with(".L")) {
                // Middle bones pass freely; a right bone must not lie on the +X side.
                EXPECT_FALSE(bone.name.ends_with(".R") && bone.offset.x > 0) << bone.name;
                continue;
            }
            std::optional<int64_t> right = r.index(rightName(bone.name));
            ASSERT_TRUE(right) << bone.name;
            const CharacterBone& mirror = r.bones[std::size_t(*right)];
            EXPECT_EQ(mirror.offset, mirrored(bone.offset)) << bone.name;
            EXPECT_EQ(mirror.position, mirrored(bone.position)) << bone.name;
            // The right side hangs under the right side.
            if (r.bones[std::size_t(*bone.parent)].name.ends_with(".L"))
                EXPECT_EQ(r.bones[std::size_t(*mirror.parent)].name, rightName(r.bones[std::size_t(*bone.parent)].name));
            else
                EXPECT_EQ(mirror.parent, bone.parent);
        }

        // Each segment off the middle has its mirror image among the segments.
        for (const CharacterSegment& s : r.segments) {
            ASSERT_GE(s.bone, 0);
            ASSERT_LT(s.bone, int64_t(r.bones.size()));
            // A segment with both ends at x 0 has nothing to flip and is passed over, on a side
            // bone too.
            if (s.from.x == 0 && s.to.x == 0) continue;
            // On a middle bone the mirror image sits on the same bone; for a side bone it is
            // sought on the opposite one.
            std::optional<int64_t> bone = s.bone;
            const std::string& carrier = r.bones[std::size_t(s.bone)].name;
            if (carrier.ends_with(".L")) bone = r.index(rightName(carrier));
            else if (carrier.ends_with(".R")) bone = r.index(carrier.substr(0, carrier.size() - 2) + ".L");
            int mirrors = 0;
            for (const CharacterSegment& m : r.segments)
                if (m.bone == *bone && m.shape == s.shape && m.from == mirrored(s.from) && m.to == mirrored(s.to) &&
                    m.radius == s.radius && m.region == s.region && m.blend == s.blend)
                    ++mirrors;
            // None would mean a missing partner, two a doubled one.
            EXPECT_EQ(mirrors, 1) << name << " segment on " << carrier;
        }
    }
}

TEST(CharacterRig, ProportionsAreClampedAndHeightScalesLast) {
    EXPECT_EQ(rig(CharacterTemplate::humanoid, rigFactors({{"head", 10}})), rig(CharacterTemplate::humanoid, rigFactors({{"head", 3}})));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN counts as not given and leaves the default height, while -1 is a number and is raised to
    // the lower limit of 0.25.
    EXPECT_EQ(rig(CharacterTemplate::bird, rigFactors({{"height", nan}, {"legs", -1}})),
              rig(CharacterTemplate::bird, rigFactors({{"legs", 0.25f}})));
    EXPECT_EQ(rig(CharacterTemplate::blob, rigFactors({{"torso", 99}})).proportions.torso, 3.0f);

    for (CharacterTemplate t : EnumText<CharacterTemplate>::allCases) {
        // Height is applied to the finished layout, so a factor of 2 doubles each coordinate
        // exactly and == holds. Blend does not scale with height and stays as it is.
        CharacterRig one = rig(t), two = rig(t, rigFactors({{"height", 2}}));
        for (std::size_t i = 0; i < one.bones.size(); ++i) {
            EXPECT_EQ(two.bones[i].offset, one.bones[i].offset * 2.0f);
            EXPECT_EQ(two.bones[i].position, one.bones[i].position * 2.0f);
        }
        for (std::size_t i = 0; i < one.segments.size(); ++i) {
            EXPECT_EQ(two.segments[i].from, one.segments[i].from * 2.0f);
            EXPECT_EQ(two.segments[i].to, one.segments[i].to * 2.0f);
            EXPECT_EQ(two.segments[i].radius, one.segments[i].radius * 2.0f);
            EXPECT_EQ(two.segments[i].blend, one.segments[i].blend);
        }
        EXPECT_NEAR(two.height(), one.height() * 2, tolerance);
    }
    // A default-constructed rig reports a height of 1 and not 0, so dividing by it stays possible.
    EXPECT_EQ(CharacterRig().height(), 1.0f);
}

TEST(CharacterRig, RotationsPosesAndBindMatrices) {
    EXPECT_EQ(CharacterRig::rotation({0, 1, 0}, {0, 1, 0}), Quat::identity);
    // Opposite directions have a zero cross product, which gives no axis, so a fallback is needed.
    // The expected (0, 0, -1) is Y crossed with X.
    Quat half = CharacterRig::rotation({0, 1, 0}, {0, -1, 0});
    EXPECT_EQ(half, Quat(3.1415925f, vec3(0, 0, -1)));
    vec3 turned = half * vec3(0, 1, 0);
    expectNear(turned, {0, -1, 0}, "half turn");
    Quat quarter = CharacterRig::rotation({0, 1, 0}, {0, 0, 1});
    expectNear(quarter * vec3(0, 1, 0), {0, 0, 1}, "quarter turn");
    // Along X the fallback axis is taken from Z.
    expectNear(CharacterRig::rotation({1, 0, 0}, {-1, 0, 0}) * vec3(1, 0, 0), {-1, 0, 0}, "half turn about Y");

    for (CharacterTemplate t : EnumText<CharacterTemplate>::allCases) {
        CharacterRig r = rig(t, rigFactors({{"height", 1.3f}, {"width", 0.7f}}));
        std::vector<Mat4> inverse = r.inverseBindMatrices();
        std::vector<Transform> rest = r.restPose();
        AnimationSkeleton skeleton = r.animationSkeleton();
        ASSERT_EQ(inverse.size(), r.bones.size());
        ASSERT_EQ(rest.size(), r.bones.size());
        ASSERT_EQ(skeleton.bones.size(), r.bones.size());
        // The inverse matrices, the rest pose and the skeleton keep the rig's bone order, so one
        // index serves for all.
        for (std::size_t i = 0; i < r.bones.size(); ++i) {
            const vec3& p = r.bones[i].position;
            vec4 origin = inverse[i] * vec4(p.x, p.y, p.z, 1);
            // Bones have no rest rotation, so undoing the bind pose is a plain shift by -p, and p
            // - p is exactly 0. The w of 1 makes the shift count.
            EXPECT_EQ(origin, vec4(0, 0, 0, 1)) << r.bones[i].name;
            EXPECT_EQ(rest[i], Transform(r.bones[i].offset));
            EXPECT_EQ(skeleton.bones[i].name, r.bones[i].name);
            EXPECT_EQ(skeleton.bones[i].parent, r.bones[i].parent);
            EXPECT_EQ(skeleton.bones[i].rest, rest[i]);
        }
    }
}
