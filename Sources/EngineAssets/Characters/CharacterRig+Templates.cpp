// The four body plans. Each side block is appended for the left (+X, ".L")
// and then again for the right with every X negated.
#include "EngineAssets/Characters/CharacterRig.h"

#include <cmath>

namespace quarn {

namespace characterRigTemplates {

using Shape = MeshBuildShape;
using Region = CharacterRegion;
using Index = std::optional<int64_t>;
// A typed empty index, used both for a root's missing parent and for a segment end that has no
// neighbouring bone.
constexpr Index none = std::nullopt;

// Appends to the rig's own vectors through references, so nothing has to be copied back. Bones are
// referred to by their index in the vector, which stays valid when the vector grows, unlike a
// pointer or reference to an element.
struct RigBuilder {
    std::vector<CharacterBone>& bones;
    std::vector<CharacterSegment>& segments;

    // Turns an offset from the parent into a position in the rig's space by adding the parent's
    // position; no rotation is involved. The parent must therefore already be in the list. For
    // example, with legs and torso at 1 the humanoid's hips are at height 0.94 and its spine,
    // offset by 0.1, at 1.04.
    int64_t bone(std::string name, Index parent, vec3 offset) {
        vec3 position = parent ? offset + bones[std::size_t(*parent)].position : offset;
        bones.push_back(CharacterBone{std::move(name), parent, offset, position});
        return int64_t(bones.size() - 1);
    }
    vec3 at(int64_t bone) const { return bones[std::size_t(bone)].position; }
    // The points from and to are in the rig's space, not relative to the bone, which is why
    // callers add b.at(bone) to their offsets.
    void segment(int64_t bone, Shape shape, vec3 from, vec3 to, vec2 radius, Region region, Index startBone,
                 Index endBone, float blend) {
        segments.push_back(CharacterSegment{bone, shape, from, to, radius, region, startBone, endBone, blend});
    }
};

/// One side of the body: the name suffix and the sign of X.
struct Side {
    const char* suffix;
    // Either 1 or -1; it multiplies X alone, so height and depth are the same on both sides.
    float s;
    std::string name(const char* base) const { return std::string(base) + suffix; }
    vec3 v(float x, float y, float z) const { return {s * x, y, z}; }
};

// The left side must stay at index 0: the builders fill limbs[i] from sides[i] and pair them again
// by the same index when adding segments.
constexpr Side sides[2] = {{".L", 1.0f}, {".R", -1.0f}};

} // namespace characterRigTemplates

// Makes the bones first and the segments after, because a segment reads the positions of bones
// further down its limb. The arms hang straight down at rest, as the arm offsets below the
// shoulder run along -Y.
void CharacterRig::buildHumanoid() {
    using namespace characterRigTemplates;
    const CharacterProportions& p = proportions;
    // Five centre bones and six per side make 17. The 19 segments are five along the centre, two
    // eyes and six per side. A piece added below should be counted here as well.
    bones.reserve(17);
    segments.reserve(19);
    RigBuilder b{bones, segments};
    // The 0.82 is the sum of the two leg offsets, 0.42 and 0.4, so longer legs lift the hips by
    // just as much as they lengthen. The foot bone rests at 0.12 - 0.05 = 0.07 whatever p.legs is.
    int64_t hips = b.bone("hips", none, {0, 0.82f * p.legs + 0.12f, 0});
    int64_t spine = b.bone("spine", hips, {0, 0.1f * p.torso, 0});
    int64_t chest = b.bone("chest", spine, {0, 0.2f * p.torso, 0});
    int64_t neck = b.bone("neck", chest, {0, 0.2f * p.torso, 0});
    int64_t head = b.bone("head", neck, {0, 0.08f * p.neck, 0});
    struct Limbs {
        int64_t upperArm, lowerArm, hand, upperLeg, lowerLeg, foot;
    } limbs[2];
    // A whole side is added before the other, so the left arm and leg take indices 5 to 10 and the
    // right ones 11 to 16.
    for (int i = 0; i < 2; ++i) {
        const Side& side = sides[i];
        Limbs& l = limbs[i];
        // Part of the shoulder offset is fixed, so a narrow body keeps some room for its arms:
        // width 1 puts the shoulders at 0.21 and -0.21, width 0.5 at 0.125 and -0.125.
        l.upperArm = b.bone(side.name("upperArm"), chest, side.v(0.17f * p.width + 0.04f, 0.16f * p.torso, 0));
        l.lowerArm = b.bone(side.name("lowerArm"), l.upperArm, {0, -0.28f * p.arms, 0});
        l.hand = b.bone(side.name("hand"), l.lowerArm, {0, -0.26f * p.arms, 0});
        l.upperLeg = b.bone(side.name("upperLeg"), hips, side.v(0.09f * p.width, -0.05f, 0));
        l.lowerLeg = b.bone(side.name("lowerLeg"), l.upperLeg, {0, -0.42f * p.legs, 0});
        l.foot = b.bone(side.name("foot"), l.lowerLeg, {0, -0.4f * p.legs, 0});
    }

    const float w = p.width, hd = p.head;
    // Neighbouring pieces overlap so the trunk has no gaps: this one ends 0.04 above the spine
    // bone, while the spine's piece starts 0.02 below it.
    b.segment(hips, Shape::capsule, b.at(hips) + vec3(0, -0.09f, 0), b.at(spine) + vec3(0, 0.04f, 0),
              {0.15f * w, 0.1f * w}, Region::legs, none, spine, 0.25f);
    b.segment(spine, Shape::capsule, b.at(spine) + vec3(0, -0.02f, 0), b.at(chest) + vec3(0, 0.06f, 0),
              {0.15f * w, 0.1f * w}, Region::body, hips, chest, 0.25f);
    b.segment(chest, Shape::capsule, b.at(chest) + vec3(0, -0.04f, 0), b.at(neck) + vec3(0, 0.02f, 0),
              {0.18f * w, 0.11f * w}, Region::body, spine, none, 0.25f);
    b.segment(neck, Shape::capsule, b.at(neck) + vec3(0, -0.03f, 0), b.at(head) + vec3(0, 0.04f, 0),
              {0.045f * w, 0.045f * w}, Region::skin, chest, none, 0.25f);
    // For spheres the two points are the bottom and top, not the centres of end caps; the eyes
    // below are 0.044 apart with radii of 0.022. The two radii are the half-sizes across and in
    // depth, so the head is slightly deeper than wide.
    b.segment(head, Shape::sphere, b.at(head) + vec3(0, -0.01f * hd, 0.01f), b.at(head) + vec3(0, 0.25f * hd, 0.01f),
              {0.11f * hd, 0.12f * hd}, Region::skin, none, none, 0.25f);
    for (const Side& side : sides)
        b.segment(head, Shape::sphere, b.at(head) + side.v(0.045f * hd, 0.108f * hd, 0.105f * hd + 0.01f),
                  b.at(head) + side.v(0.045f * hd, 0.152f * hd, 0.105f * hd + 0.01f), {0.022f * hd, 0.022f * hd},
                  Region::eyes, none, none, 0.25f);
    for (const Limbs& l : limbs) {
        // Starts 0.04 above the shoulder joint and names the chest as its neighbour, to join the
        // trunk.
        b.segment(l.upperArm, Shape::capsule, b.at(l.upperArm) + vec3(0, 0.04f, 0), b.at(l.lowerArm),
                  {0.055f * w, 0.055f * w}, Region::body, chest, none, 0.15f);
        b.segment(l.lowerArm, Shape::capsule, b.at(l.lowerArm) + vec3(0, 0.02f, 0), b.at(l.hand),
                  {0.045f * w, 0.045f * w}, Region::skin, l.upperArm, none, 0.25f);
        // The hand's centre stays 0.05 below the wrist and its size grows about it: at width 1 it
        // spans from -0.11 to 0.01, so it still covers the wrist.
        b.segment(l.hand, Shape::sphere, b.at(l.hand) + vec3(0, -0.06f * w - 0.05f, 0),
                  b.at(l.hand) + vec3(0, 0.06f * w - 0.05f, 0), {0.04f * w, 0.035f * w}, Region::skin, none, none,
                  0.25f);
        b.segment(l.upperLeg, Shape::capsule, b.at(l.upperLeg) + vec3(0, 0.05f, 0), b.at(l.lowerLeg),
                  {0.075f * w, 0.075f * w}, Region::legs, hips, none, 0.2f);
        b.segment(l.lowerLeg, Shape::capsule, b.at(l.lowerLeg) + vec3(0, 0.03f, 0), b.at(l.foot) + vec3(0, -0.02f, 0),
                  {0.058f * w, 0.058f * w}, Region::legs, l.upperLeg, none, 0.25f);
        // The toe end grows with the square root of the leg scale, so long legs do not get
        // oversized feet: at p.legs of 4 it reaches 0.32 forward, not 0.64. The heel stays at
        // -0.06.
        b.segment(l.foot, Shape::box, b.at(l.foot) + vec3(0, -0.044f, -0.06f),
                  b.at(l.foot) + vec3(0, -0.044f, 0.16f * std::sqrt(p.legs)), {0.055f * w, 0.036f}, Region::accent,
                  none, none, 0.25f);
    }
}

// Here the trunk lies along Z, with the hips behind the spine and the chest in front. As for the
// humanoid, both legs' bones must exist before any segment is placed.
void CharacterRig::buildQuadruped() {
    using namespace characterRigTemplates;
    const CharacterProportions& p = proportions;
    // Seven centre bones and six per side make 19. The 24 segments are six for trunk and head, two
    // per side for eye and ear, two for the tail and six per side for the legs.
    bones.reserve(19);
    segments.reserve(24);
    RigBuilder b{bones, segments};
    // The hips sit back by 0.3 of the torso scale and the spine comes forward by the same, so the
    // spine bone stays at Z 0 for any body length. The 0.46 equals the two leg offsets together,
    // which keeps the back foot bone at 0.04 whatever p.legs is.
    int64_t hips = b.bone("hips", none, {0, 0.46f * p.legs + 0.09f, -0.3f * p.torso});
    int64_t spine = b.bone("spine", hips, {0, 0.02f, 0.3f * p.torso});
    int64_t chest = b.bone("chest", spine, {0, 0.01f, 0.3f * p.torso});
    int64_t neck = b.bone("neck", chest, {0, 0.1f, 0.08f});
    int64_t head = b.bone("head", neck, {0, 0.2f * p.neck, 0.1f * p.neck});
    int64_t tail = b.bone("tail", hips, {0, 0.05f, -0.12f});
    int64_t tailTip = b.bone("tailTip", tail, {0, 0.06f * p.tail, -0.2f * p.tail});
    struct Legs {
        int64_t frontUpper, frontLower, frontFoot, backUpper, backLower, backFoot;
    } legs[2];
    for (int i = 0; i < 2; ++i) {
        const Side& side = sides[i];
        Legs& l = legs[i];
        // Front legs hang from the chest and back legs from the hips, so each pair moves with its
        // own end of the trunk.
        l.frontUpper = b.bone(side.name("frontUpper"), chest, side.v(0.1f * p.width, -0.05f, 0.02f));
        l.frontLower = b.bone(side.name("frontLower"), l.frontUpper, {0, -0.24f * p.legs, 0});
        l.frontFoot = b.bone(side.name("frontFoot"), l.frontLower, {0, -0.22f * p.legs, 0});
        l.backUpper = b.bone(side.name("backUpper"), hips, side.v(0.1f * p.width, -0.05f, -0.02f));
        l.backLower = b.bone(side.name("backLower"), l.backUpper, {0, -0.24f * p.legs, 0});
        l.backFoot = b.bone(side.name("backFoot"), l.backLower, {0, -0.22f * p.legs, 0});
    }

    const float w = p.width, hd = p.head, t = p.tail;
    b.segment(hips, Shape::capsule, b.at(hips) + vec3(0, 0, -0.14f), b.at(spine) + vec3(0, 0, -0.05f),
              {0.15f * w, 0.16f * w}, Region::body, none, spine, 0.35f);
    b.segment(spine, Shape::capsule, b.at(spine) + vec3(0, 0, -0.12f), b.at(chest), {0.155f * w, 0.165f * w},
              Region::body, hips, chest, 0.3f);
    b.segment(chest, Shape::capsule, b.at(chest) + vec3(0, 0, -0.1f), b.at(chest) + vec3(0, 0.02f, 0.15f),
              {0.16f * w, 0.17f * w}, Region::body, spine, none, 0.3f);
    b.segment(neck, Shape::capsule, b.at(neck) + vec3(0, -0.06f, -0.03f), b.at(head), {0.075f * w, 0.075f * w},
              Region::body, chest, none, 0.25f);
    // The head's pieces are laid out about one fixed point, 0.03 above and 0.04 in front of the
    // head bone. The other terms scale with hd, so a larger head keeps its muzzle, eyes and ears
    // in the same arrangement.
    b.segment(head, Shape::sphere, b.at(head) + vec3(0, 0.03f - 0.1f * hd, 0.04f),
              b.at(head) + vec3(0, 0.03f + 0.1f * hd, 0.04f), {0.1f * hd, 0.11f * hd}, Region::body, none, none, 0.25f);
    // A second piece on the same bone, reaching forward from 0.02 to 0.17 times hd, forms the
    // muzzle.
    b.segment(head, Shape::capsule, b.at(head) + vec3(0, 0.03f - 0.03f * hd, 0.04f + 0.02f * hd),
              b.at(head) + vec3(0, 0.03f - 0.04f * hd, 0.04f + 0.17f * hd), {0.055f * hd, 0.05f * hd}, Region::skin,
              none, none, 0.25f);
    for (const Side& side : sides) {
        b.segment(head, Shape::sphere, b.at(head) + side.v(0.055f * hd, 0.03f + 0.015f * hd, 0.04f + 0.085f * hd),
                  b.at(head) + side.v(0.055f * hd, 0.03f + 0.055f * hd, 0.04f + 0.085f * hd),
                  {0.02f * hd, 0.02f * hd}, Region::eyes, none, none, 0.25f);
        // The cone leans outwards, from 0.06 to 0.08 times hd, and slightly back as it rises;
        // side.v mirrors the lean for the other ear.
        b.segment(head, Shape::cone, b.at(head) + side.v(0.06f * hd, 0.03f + 0.07f * hd, 0.04f - 0.03f * hd),
                  b.at(head) + side.v(0.08f * hd, 0.03f + 0.17f * hd, 0.04f - 0.05f * hd),
                  {0.035f * hd, 0.02f * hd}, Region::accent, none, none, 0.25f);
    }
    // Starts 0.03 in front of the tail bone, inside the trunk, so the root of the tail is covered.
    // Length follows p.tail, but thickness follows the body width.
    b.segment(tail, Shape::capsule, b.at(tail) + vec3(0, -0.01f, 0.03f), b.at(tailTip), {0.035f * w, 0.035f * w},
              Region::body, hips, none, 0.2f);
    b.segment(tailTip, Shape::capsule, b.at(tailTip) + vec3(0, -0.005f, 0.02f),
              b.at(tailTip) + vec3(0, 0.03f * t, -0.12f * t), {0.03f * w, 0.03f * w}, Region::accent, tail, none,
              0.25f);
    for (const Legs& l : legs) {
        // The top reaches 0.07 above the joint, into the trunk. The neighbour must be the bone the
        // leg hangs from: the chest here, the hips for the back leg below.
        b.segment(l.frontUpper, Shape::capsule, b.at(l.frontUpper) + vec3(0, 0.07f, 0), b.at(l.frontLower),
                  {0.06f * w, 0.07f * w}, Region::legs, chest, none, 0.2f);
        b.segment(l.frontLower, Shape::capsule, b.at(l.frontLower) + vec3(0, 0.02f, 0), b.at(l.frontFoot),
                  {0.045f * w, 0.045f * w}, Region::legs, l.frontUpper, none, 0.25f);
        // The centre is fixed at 0.025 below the foot bone and the half-height is 0.0275 times the
        // width, so at width 1 the paw spans from -0.0525 to 0.0025.
        b.segment(l.frontFoot, Shape::sphere, b.at(l.frontFoot) + vec3(0, -0.025f - 0.0275f * w, 0.015f),
                  b.at(l.frontFoot) + vec3(0, -0.025f + 0.0275f * w, 0.015f), {0.05f * w, 0.06f * w}, Region::accent,
                  none, none, 0.25f);
        b.segment(l.backUpper, Shape::capsule, b.at(l.backUpper) + vec3(0, 0.07f, 0), b.at(l.backLower),
                  {0.06f * w, 0.07f * w}, Region::legs, hips, none, 0.2f);
        b.segment(l.backLower, Shape::capsule, b.at(l.backLower) + vec3(0, 0.02f, 0), b.at(l.backFoot),
                  {0.045f * w, 0.045f * w}, Region::legs, l.backUpper, none, 0.25f);
        b.segment(l.backFoot, Shape::sphere, b.at(l.backFoot) + vec3(0, -0.025f - 0.0275f * w, 0.015f),
                  b.at(l.backFoot) + vec3(0, -0.025f + 0.0275f * w, 0.015f), {0.05f * w, 0.06f * w}, Region::accent,
                  none, none, 0.25f);
    }
}

// The root is the body itself, and neck, tail, wings and legs all hang from it. The wings rest
// spread out to the sides.
void CharacterRig::buildBird() {
    using namespace characterRigTemplates;
    const CharacterProportions& p = proportions;
    // Four centre bones and five per side make 14. The 18 segments are five for body, neck and
    // head, two eyes, the tail and five per side.
    bones.reserve(14);
    segments.reserve(18);
    RigBuilder b{bones, segments};
    // The 0.24 matches the two leg offsets of 0.12, so the foot bone rests at 0.13 - 0.08 = 0.05
    // whatever p.legs is.
    int64_t body = b.bone("body", none, {0, 0.24f * p.legs + 0.13f, 0});
    int64_t neck = b.bone("neck", body, {0, 0.1f, 0.1f * p.torso});
    int64_t head = b.bone("head", neck, {0, 0.1f * p.neck, 0.03f});
    int64_t tail = b.bone("tail", body, {0, 0.03f, -0.15f * p.torso});
    struct Limbs {
        int64_t wing, wingTip, leg, shin, foot;
    } limbs[2];
    for (int i = 0; i < 2; ++i) {
        const Side& side = sides[i];
        Limbs& l = limbs[i];
        l.wing = b.bone(side.name("wing"), body, side.v(0.11f * p.width, 0.04f, 0));
        // This offset runs along X and needs side.v, unlike the straight leg offsets below. The
        // wing's length uses p.arms: with arms and width at 1 the left tip bone is at X 0.31 and
        // the right one at -0.31.
        l.wingTip = b.bone(side.name("wingTip"), l.wing, side.v(0.2f * p.arms, 0, -0.03f));
        l.leg = b.bone(side.name("leg"), body, side.v(0.055f * p.width, -0.08f, 0));
        l.shin = b.bone(side.name("shin"), l.leg, {0, -0.12f * p.legs, 0});
        l.foot = b.bone(side.name("foot"), l.shin, {0, -0.12f * p.legs, 0});
    }

    const float w = p.width, hd = p.head, t = p.tail;
    // The depth follows the torso scale and the breadth the width, while the height is fixed at
    // 0.24.
    b.segment(body, Shape::sphere, b.at(body) + vec3(0, -0.11f, -0.01f), b.at(body) + vec3(0, 0.13f, -0.01f),
              {0.12f * w, 0.17f * p.torso}, Region::body, none, none, 0.25f);
    b.segment(neck, Shape::capsule, b.at(neck) + vec3(0, -0.05f, -0.02f), b.at(head), {0.055f * w, 0.055f * w},
              Region::body, body, none, 0.25f);
    b.segment(head, Shape::sphere, b.at(head) + vec3(0, 0.03f - 0.075f * hd, 0.01f),
              b.at(head) + vec3(0, 0.03f + 0.075f * hd, 0.01f), {0.075f * hd, 0.075f * hd}, Region::body, none, none,
              0.25f);
    b.segment(head, Shape::cone, b.at(head) + vec3(0, 0.03f - 0.005f * hd, 0.01f + 0.05f * hd),
              b.at(head) + vec3(0, 0.03f - 0.015f * hd, 0.01f + 0.15f * hd), {0.03f * hd, 0.022f * hd},
              Region::accent, none, none, 0.25f);
    // A smaller sphere pushed forward and down from the head's centre, so its skin region shows
    // through as the face below the beak's base.
    b.segment(head, Shape::sphere, b.at(head) + vec3(0, 0.03f - 0.055f * hd, 0.01f + 0.035f * hd),
              b.at(head) + vec3(0, 0.03f + 0.015f * hd, 0.01f + 0.035f * hd), {0.05f * hd, 0.04f * hd}, Region::skin,
              none, none, 0.25f);
    for (const Side& side : sides)
        b.segment(head, Shape::sphere, b.at(head) + side.v(0.045f * hd, 0.03f + 0.004f * hd, 0.01f + 0.045f * hd),
                  b.at(head) + side.v(0.045f * hd, 0.03f + 0.036f * hd, 0.01f + 0.045f * hd),
                  {0.016f * hd, 0.016f * hd}, Region::eyes, none, none, 0.25f);
    // Begins 0.04 in front of the tail bone to meet the body; the far end rises by 0.03 and runs
    // back by 0.14 times the tail scale.
    b.segment(tail, Shape::box, b.at(tail) + vec3(0, 0, 0.04f), b.at(tail) + vec3(0, 0.03f * t, -0.14f * t),
              {0.07f * w, 0.012f * w}, Region::body, body, none, 0.15f);
    for (int i = 0; i < 2; ++i) {
        const Side& side = sides[i];
        const Limbs& l = limbs[i];
        // The negative X starts the wing nearer the body on either side, since side.v flips it for
        // the right. The wing's radii are fixed and do not follow the body width.
        b.segment(l.wing, Shape::capsule, b.at(l.wing) + side.v(-0.03f, 0, 0), b.at(l.wingTip), {0.02f, 0.075f},
                  Region::body, body, none, 0.15f);
        b.segment(l.wingTip, Shape::capsule, b.at(l.wingTip) + side.v(-0.02f, 0, 0),
                  b.at(l.wingTip) + side.v(0.16f * p.arms, 0, -0.05f), {0.015f, 0.055f}, Region::body, l.wing, none,
                  0.25f);
        b.segment(l.leg, Shape::capsule, b.at(l.leg) + vec3(0, 0.04f, 0), b.at(l.shin), {0.04f * w, 0.04f * w},
                  Region::body, body, none, 0.15f);
        // Names no neighbouring bone at either end, unlike the thigh above. Its radius of 0.012
        // times the width is the thin one that ragdollBones() guards with a floor.
        b.segment(l.shin, Shape::cylinder, b.at(l.shin), b.at(l.foot), {0.012f * w, 0.012f * w}, Region::legs, none,
                  none, 0.25f);
        b.segment(l.foot, Shape::box, b.at(l.foot) + vec3(0, -0.018f, -0.02f), b.at(l.foot) + vec3(0, -0.018f, 0.07f),
                  {0.03f * w, 0.0105f}, Region::legs, none, none, 0.25f);
    }
}

// The blob has no legs; its root bone sits at the origin and carries the body, so the body can
// move or scale while the root stays on the ground.
void CharacterRig::buildBlob() {
    using namespace characterRigTemplates;
    const CharacterProportions& p = proportions;
    // Three centre bones and two arms make 5; the body, two eyes, the cone on top and two arms
    // make 6 segments.
    bones.reserve(5);
    segments.reserve(6);
    RigBuilder b{bones, segments};
    int64_t root = b.bone("root", none, {0, 0, 0});
    int64_t body = b.bone("body", root, {0, 0.02f, 0});
    int64_t top = b.bone("top", body, {0, 0.36f * p.torso, 0});
    int64_t arms[2];
    for (int i = 0; i < 2; ++i)
        arms[i] = b.bone(sides[i].name("arm"), body, sides[i].v(0.3f * p.width, 0.22f * p.torso, 0));

    const float w = p.width, hd = p.head;
    // The bottom lies exactly on the ground, as the body bone is 0.02 up and the sphere starts
    // 0.02 below it. One piece covers both body and top bones, with the widest blend of the four
    // templates, 0.6, so that the upper part bends smoothly.
    b.segment(body, Shape::sphere, b.at(body) + vec3(0, -0.02f, 0), b.at(body) + vec3(0, 0.6f * p.torso, 0),
              {0.32f * w, 0.3f * w}, Region::body, none, top, 0.6f);
    // The eyes' depth uses the body width, not the head scale, because they must stay near the
    // surface of the body: 0.27 against its depth radius of 0.3. Their size alone follows hd,
    // along with their height.
    for (const Side& side : sides)
        b.segment(top, Shape::sphere, b.at(top) + side.v(0.09f * w, -0.01f * hd, 0.27f * w),
                  b.at(top) + side.v(0.09f * w, 0.09f * hd, 0.27f * w), {0.04f * hd, 0.03f * hd}, Region::eyes, none,
                  none, 0.25f);
    // The base is sunk into the body: at torso 1 it starts at height 0.58, while the body's top is
    // at 0.62.
    b.segment(top, Shape::cone, b.at(top) + vec3(0, 0.2f * p.torso, 0), b.at(top) + vec3(0, 0.2f * p.torso + 0.12f * hd, 0),
              {0.04f * hd, 0.04f * hd}, Region::accent, none, none, 0.25f);
    // The arm starts 0.02 inwards of its bone, which itself lies within the body's 0.32 radius at
    // 0.3 times the width, so the joint is hidden. The hand end droops by 0.04.
    for (int i = 0; i < 2; ++i)
        b.segment(arms[i], Shape::capsule, b.at(arms[i]) + sides[i].v(-0.02f, 0, 0),
                  b.at(arms[i]) + sides[i].v(0.1f * p.arms, -0.04f, 0), {0.05f * w, 0.05f * w}, Region::skin, body,
                  none, 0.2f);
}

} // namespace quarn
