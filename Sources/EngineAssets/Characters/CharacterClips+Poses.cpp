// The stock clips: durations, events, the keyed curves and the pose tables
// of the four templates, and the sampling of a pose function into channels.
// All of it in 32-bit floats so that every platform makes the same keys.
#include "EngineAssets/Characters/CharacterClips.h"

#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/Quat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarn {

namespace characterClipPoses {

using Keys = std::span<const std::pair<float, float>>;
using Key = std::pair<float, float>;

constexpr float twoPi = 6.283185f;
constexpr float degreesToRadians = 0.017453292f;

constexpr Key K1[] = {{0, 0}, {0.18f, 1}, {0.3f, 0}, {0.7f, 0}, {0.82f, 0.8f}, {1, 0}};
constexpr Key K2[] = {{0, 0}, {0.18f, 1}, {0.3f, 0}, {0.7f, 0}, {0.82f, 0.7f}, {1, 0}};
constexpr Key K3[] = {{0, 0}, {0.3f, 150}, {0.5f, -20}, {0.75f, -20}, {1, 0}};
constexpr Key K4[] = {{0, 10}, {0.3f, 60}, {0.5f, 5}, {1, 10}};
constexpr Key K5[] = {{0, 0}, {0.2f, 1}, {0.8f, 1}, {1, 0}};
constexpr Key K6[] = {{0, 0}, {0.3f, -8}, {0.5f, 15}, {0.75f, 10}, {1, 0}};
constexpr Key K7[] = {{0, 0}, {0.3f, -25}, {0.5f, 20}, {1, 0}};
constexpr Key K8[] = {{0, 0}, {0.2f, 0}, {0.72f, 1}, {0.82f, 0.93f}, {1, 1}};
constexpr Key K9[] = {{0, 0}, {0.25f, 1}, {0.6f, 0.6f}, {1, 0.3f}};
constexpr Key K10[] = {{0, 0}, {0.25f, -15}, {0.5f, 0}, {0.7f, 12}, {0.85f, 0}, {1, 0}};
constexpr Key K11[] = {{0, 0}, {0.3f, -25}, {0.5f, 35}, {0.7f, 30}, {1, 0}};
constexpr Key K12[] = {{0, 0}, {0.3f, -15}, {0.5f, 20}, {1, 0}};
constexpr Key K13[] = {{0, 0}, {0.3f, 20}, {0.5f, -15}, {1, 0}};
constexpr Key K14[] = {{0, 0}, {0.3f, 1}, {0.8f, 1}, {1, 0}};
constexpr Key K15[] = {{0, 0}, {0.3f, -0.06f}, {0.5f, 0.15f}, {0.7f, 0.12f}, {1, 0}};
constexpr Key K16[] = {{0, 0}, {0.25f, 0.05f}, {0.72f, 1}, {0.82f, 0.93f}, {1, 1}};
constexpr Key K17[] = {{0, 0}, {0.2f, 0}, {0.3f, 35}, {0.55f, 35}, {0.65f, -25}, {0.85f, -25}, {1, 0}};
constexpr Key K18[] = {{0, 0}, {0.15f, 0.6f}, {0.3f, 1}, {0.75f, 1}, {0.9f, 0.3f}, {1, 0}};
constexpr Key K19[] = {{0, 0}, {0.3f, 1}, {0.7f, 1}, {1, 0}};
constexpr Key K20[] = {{0, 0}, {0.3f, -20}, {0.45f, 50}, {0.6f, 45}, {1, 0}};
constexpr Key K21[] = {{0, 0}, {0.3f, -10}, {0.45f, 25}, {1, 0}};
constexpr Key K22[] = {{0, 0}, {0.3f, -10}, {0.45f, 15}, {1, 0}};
constexpr Key K23[] = {{0, 0.22f}, {0.12f, 0}, {0.5f, -0.1f}, {0.88f, 0}, {1, 0.22f}};
constexpr Key K24[] = {{0, 6}, {0.5f, -4}, {1, 6}};
constexpr Key K25[] = {{0, 0}, {0.2f, -20}, {0.3f, 60}, {0.75f, 40}, {0.85f, -10}, {1, 0}};
constexpr Key K26[] = {{0, 0}, {0.2f, 0.4f}, {0.3f, -0.25f}, {0.5f, -0.1f}, {0.75f, 0}, {0.82f, 0.35f}, {1, 0}};
constexpr Key K27[] = {{0, 0}, {0.3f, -0.3f}, {0.5f, 1}, {0.7f, 0.8f}, {1, 0}};
constexpr Key K28[] = {{0, 0}, {0.3f, -0.15f}, {0.75f, 1}, {0.85f, 0.9f}, {1, 1}};

float positivePart(float x) { return x > 0 ? x : 0; }

/// The phase terms every pose table reads.
struct Phase {
    float p, s, c, s2, c2, s3, sh, arc;
    explicit Phase(float phase) : p(phase) {
        s = std::sin(twoPi * p);
        c = std::cos(twoPi * p);
        s2 = std::sin(2.0f * twoPi * p);
        c2 = std::cos(2.0f * twoPi * p);
        s3 = std::sin(3.0f * twoPi * p);
        sh = std::sin(pi * p);
        arc = (p > 0.28f && p < 0.78f) ? std::sin(pi * (p - 0.28f) / 0.49999997f) : 0.0f;
    }
    float k(Keys keys) const { return CharacterClips::curve(keys, p); }
    /// sin(2πp + shift).
    float sinShift(float shift) const { return std::sin(twoPi * p + shift); }
};

struct PoseWriter {
    CharacterClips::Pose& pose;
    void rot(std::string_view bone, float x, float y, float z) { pose.rotations.set(bone, vec3(x, y, z)); }
    void rot2(std::string_view a, std::string_view b, float x, float y, float z) {
        rot(a, x, y, z);
        rot(b, x, y, z);
    }
    void move(float x, float y, float z) { pose.move = vec3(x, y, z); }
    void scale(std::string_view bone, float x, float y, float z) { pose.scales.set(bone, vec3(x, y, z)); }
};

void humanoidPose(std::string_view clip, const Phase& t, float h0, PoseWriter& w) {
    const float s = t.s, c = t.c;
    if (clip == "idle") {
        w.rot2("spine", "chest", 1.5f * s, 0, 0);
        w.rot("head", -1.5f * s, 6 * t.sinShift(0.8f), 0);
        w.rot("upperArm.L", 2 * s, 0, 5 + 2 * s);
        w.rot("upperArm.R", -2 * s, 0, -5 - 2 * s);
        w.rot2("lowerArm.L", "lowerArm.R", -8, 0, 0);
        w.move(0, 0.006f * s, 0);
    } else if (clip == "walk" || clip == "run") {
        const bool walk = clip == "walk";
        const float H = walk ? 28 : 45, K = walk ? 40 : 75, B = walk ? 6 : 20, A = walk ? 20 : 40,
                    E = walk ? 15 : 80, T = walk ? 3 : 12, N = walk ? -2 : -8;
        w.rot("upperLeg.L", -H * s, 0, 0);
        w.rot("upperLeg.R", H * s, 0, 0);
        w.rot("lowerLeg.L", B + K * positivePart(c), 0, 0);
        w.rot("lowerLeg.R", B + K * positivePart(-c), 0, 0);
        w.rot("foot.L", c > 0 ? 8 * c : 12 * c, 0, 0);
        w.rot("foot.R", c > 0 ? -12 * c : -8 * c, 0, 0);
        w.rot("upperArm.L", A * s, 0, 5);
        w.rot("upperArm.R", -A * s, 0, -5);
        w.rot("lowerArm.L", -E - 10 * positivePart(-s), 0, 0);
        w.rot("lowerArm.R", -E - 10 * positivePart(s), 0, 0);
        w.rot("spine", T, 4 * s, 0);
        w.rot("chest", 0, -7 * s, 0);
        w.rot("head", N, 3 * s, 0);
        if (walk)
            w.move(0, 0.02f * t.c2 - 0.01f, 0);
        else
            w.move(0, 0.045f * t.c2 - 0.03f, 0);
    } else if (clip == "jump") {
        const float k1 = t.k(K1), arc = t.arc;
        w.rot2("upperLeg.L", "upperLeg.R", -50 * k1 - 30 * arc, 0, 0);
        w.rot2("lowerLeg.L", "lowerLeg.R", 95 * k1 + 55 * arc, 0, 0);
        w.rot2("foot.L", "foot.R", -45 * k1 + 20 * arc, 0, 0);
        w.rot("spine", 25 * k1 - 6 * arc, 0, 0);
        w.rot("head", -12 * k1, 0, 0);
        w.rot("upperArm.L", 35 * k1 - 120 * arc, 0, 6 + 14 * arc);
        w.rot("upperArm.R", -35 * k1 + 120 * arc, 0, -6 - 14 * arc);
        w.rot2("lowerArm.L", "lowerArm.R", -20, 0, 0);
        w.move(0, -0.18f * k1 + 0.45f * arc, 0);
    } else if (clip == "attack") {
        const float k5 = t.k(K5);
        w.rot("upperArm.R", -t.k(K3), 0, -6);
        w.rot("lowerArm.R", -t.k(K4), 0, 0);
        w.rot("upperArm.L", -35 * k5, 0, 10 * k5);
        w.rot("lowerArm.L", -70 * k5, 0, 0);
        w.rot("spine", t.k(K6), t.k(K7), 0);
        w.rot("upperLeg.L", -18 * k5, 0, 0);
        w.rot("upperLeg.R", 14 * k5, 0, 0);
        w.rot("lowerLeg.L", 22 * k5, 0, 0);
        w.rot("lowerLeg.R", 10 * k5, 0, 0);
        w.move(0, -0.05f * k5, 0);
    } else if (clip == "die") {
        const float k8 = t.k(K8), k9 = t.k(K9);
        w.rot("hips", -85 * k8, 0, 0);
        w.rot2("upperLeg.L", "upperLeg.R", -40 * k9, 0, 0);
        w.rot2("lowerLeg.L", "lowerLeg.R", 60 * k9, 0, 0);
        w.rot("upperArm.L", -20 * k9, 0, 10 + 65 * k8);
        w.rot("upperArm.R", 20 * k9, 0, -10 - 65 * k8);
        w.rot2("lowerArm.L", "lowerArm.R", -25, 0, 0);
        w.rot("spine", 15 * k9 - 5 * k8 - 15 * k8 * k9, 0, 0);
        w.rot("head", 15 * k8 - 10 * k9, 25 * k8, 0);
        w.move(0, (0.14f - h0) * k8 - 0.15f * k9 + 0.15f * k8 * k9, -0.25f * k8);
    }
}

void quadrupedPose(std::string_view clip, const Phase& t, float h0, PoseWriter& w) {
    const float s = t.s, p = t.p;
    if (clip == "idle") {
        w.rot("tail", -10, 15 * s, 0);
        w.rot("tailTip", 0, 20 * t.sinShift(-0.6f), 0);
        w.rot("neck", 3 * s, 0, 0);
        w.rot("head", -3 * s, 10 * t.sinShift(1), 0);
        w.rot("spine", s, 0, 0);
        w.move(0, 0.004f * s, 0);
    } else if (clip == "walk") {
        const float a = twoPi * p, b = twoPi * p + pi;
        w.rot2("frontUpper.L", "backUpper.R", -22 * std::sin(a), 0, 0);
        w.rot2("frontLower.L", "backLower.R", 35 * positivePart(std::cos(a)), 0, 0);
        w.rot2("frontUpper.R", "backUpper.L", -22 * std::sin(b), 0, 0);
        w.rot2("frontLower.R", "backLower.L", 35 * positivePart(std::cos(b)), 0, 0);
        w.rot("neck", 4 * t.c2, 0, 0);
        w.rot("tail", -15, 8 * s, 0);
        w.rot("spine", 0, 3 * s, 0);
        w.move(0, 0.012f * t.c2, 0);
    } else if (clip == "run") {
        const float fl = twoPi * p, fr = twoPi * p + 0.5f, bl = twoPi * p + pi, br = twoPi * p + pi + 0.5f;
        w.rot("frontUpper.L", -42 * std::sin(fl), 0, 0);
        w.rot("frontUpper.R", -42 * std::sin(fr), 0, 0);
        w.rot("frontLower.L", 60 * positivePart(std::cos(fl)), 0, 0);
        w.rot("frontLower.R", 60 * positivePart(std::cos(fr)), 0, 0);
        w.rot("backUpper.L", -40 * std::sin(bl), 0, 0);
        w.rot("backUpper.R", -40 * std::sin(br), 0, 0);
        w.rot("backLower.L", 55 * positivePart(std::cos(bl)), 0, 0);
        w.rot("backLower.R", 55 * positivePart(std::cos(br)), 0, 0);
        w.rot("spine", 8 * s, 0, 0);
        w.rot("chest", -6 * s, 0, 0);
        w.rot("neck", 10 - 6 * s, 0, 0);
        w.rot("tail", -30 + 10 * s, 0, 0);
        w.move(0, 0.05f * std::fabs(t.sinShift(0.8f)) - 0.02f, 0);
    } else if (clip == "jump") {
        const float k1 = t.k(K1), arc = t.arc;
        w.rot("hips", t.k(K10), 0, 0);
        w.rot2("frontUpper.L", "frontUpper.R", -30 * k1 - 40 * arc, 0, 0);
        w.rot2("frontLower.L", "frontLower.R", 50 * k1 + 70 * arc, 0, 0);
        w.rot2("backUpper.L", "backUpper.R", 35 * k1 + 35 * arc, 0, 0);
        w.rot2("backLower.L", "backLower.R", -40 * k1 - 40 * arc, 0, 0);
        w.rot("tail", -30 * arc, 0, 0);
        w.move(0, -0.1f * k1 + 0.4f * arc, 0);
    } else if (clip == "attack") {
        w.rot("neck", t.k(K11), 0, 0);
        w.rot("head", t.k(K12), 0, 0);
        w.rot2("frontUpper.L", "frontUpper.R", -t.k(K13), 0, 0);
        w.rot("tail", -20 * t.k(K14), 0, 0);
        w.move(0, 0, t.k(K15));
    } else if (clip == "die") {
        const float k16 = t.k(K16);
        w.rot("hips", 0, 0, 85 * k16);
        w.rot("neck", 35 * k16, 0, 0);
        w.rot("head", 15 * k16, 0, 0);
        w.rot("tail", 20 * k16, 0, 0);
        w.rot2("frontUpper.L", "frontUpper.R", -15 * k16, 0, 0);
        w.rot2("backUpper.L", "backUpper.R", 15 * k16, 0, 0);
        w.move(0, (0.17f - h0) * k16, 0);
    }
}

void birdWings(PoseWriter& w, float f, float flap) {
    w.rot("wing.L", 0, 80 * f, flap - 10 * f);
    w.rot("wing.R", 0, -80 * f, 10 * f - flap);
    w.rot("wingTip.L", 0, 15 * f, 0.4f * flap);
    w.rot("wingTip.R", 0, -15 * f, -0.4f * flap);
}

void birdPose(std::string_view clip, const Phase& t, float h0, PoseWriter& w) {
    const float s = t.s, c = t.c, s2 = t.s2;
    if (clip == "idle") {
        birdWings(w, 1, 2 * positivePart(t.s3));
        w.rot("neck", 4 * s, 0, 0);
        w.rot("head", 0, t.k(K17), 0);
        w.rot("tail", 6 * s2, 0, 0);
        w.move(0, 0.004f * s, 0);
    } else if (clip == "walk") {
        birdWings(w, 1, 0);
        w.rot("leg.L", -28 * s, 0, 0);
        w.rot("leg.R", 28 * s, 0, 0);
        w.rot("shin.L", 35 * positivePart(c), 0, 0);
        w.rot("shin.R", 35 * positivePart(-c), 0, 0);
        w.rot("neck", 12 * s2, 0, 0);
        w.rot("body", 0, 0, 4 * s);
        w.rot("tail", 0, 6 * s, 0);
        w.move(0, 0.01f * t.c2, 0);
    } else if (clip == "run") {
        birdWings(w, 0.45f, 15 + 12 * s2);
        w.rot("leg.L", -42 * s, 0, 0);
        w.rot("leg.R", 42 * s, 0, 0);
        w.rot("shin.L", 55 * positivePart(c), 0, 0);
        w.rot("shin.R", 55 * positivePart(-c), 0, 0);
        w.rot("body", 14, 0, 3 * s);
        w.rot("neck", 6 * s2 - 12, 0, 0);
        w.move(0, 0.02f * t.c2, 0);
    } else if (clip == "jump") {
        const float k2 = t.k(K2), k18 = t.k(K18), arc = t.arc;
        birdWings(w, 1 - k18, 50 * k18 * t.s3);
        w.rot2("leg.L", "leg.R", -40 * k2 - 30 * arc, 0, 0);
        w.rot2("shin.L", "shin.R", 70 * k2 + 60 * arc, 0, 0);
        w.rot("tail", -20 * arc, 0, 0);
        w.move(0, -0.06f * k2 + 0.5f * arc, 0);
    } else if (clip == "attack") {
        const float k19 = t.k(K19);
        birdWings(w, 1 - k19, 20 * k19 * (1 + s2));
        w.rot("neck", t.k(K20), 0, 0);
        w.rot("head", t.k(K21), 0, 0);
        w.rot("body", t.k(K22), 0, 0);
    } else if (clip == "die") {
        const float k16 = t.k(K16);
        birdWings(w, 1 - 0.6f * k16, -10 * k16);
        w.rot("body", 0, 0, -88 * k16);
        w.rot("neck", 45 * k16, 0, 0);
        w.rot2("leg.L", "leg.R", -30 * k16, 0, 0);
        w.move(0, (0.12f - h0) * k16, 0);
    }
}

void blobArms(PoseWriter& w, float a, float r) {
    w.rot("arm.L", 0, r, a);
    w.rot("arm.R", 0, -r, -a);
}

void blobPose(std::string_view clip, const Phase& t, PoseWriter& w) {
    const float s = t.s, sh = t.sh;
    if (clip == "idle") {
        w.rot("top", 0, 0, 3 * t.sinShift(0.5f));
        blobArms(w, 10 * s, 0);
        w.scale("body", 1 + 0.024f * s, 1 - 0.04f * s, 1 + 0.024f * s);
    } else if (clip == "walk" || clip == "run") {
        const bool walk = clip == "walk";
        const float k23 = t.k(K23);
        w.rot("body", walk ? 4 : 12, 0, 0);
        w.rot("top", t.k(K24), 0, 0);
        if (walk) {
            blobArms(w, 25 * sh, 0);
            w.scale("body", 1 + 0.6f * k23, 1 - k23, 1 + 0.6f * k23);
            w.move(0, 0.12f * sh, 0);
        } else {
            blobArms(w, -20, 30);
            w.scale("body", 1 + 0.72f * k23, 1 - 1.2f * k23, 1 + 0.72f * k23);
            w.move(0, 0.18f * sh, 0);
        }
    } else if (clip == "jump") {
        const float k26 = t.k(K26);
        blobArms(w, t.k(K25), 0);
        w.scale("body", 1 + 0.6f * k26, 1 - k26, 1 + 0.6f * k26);
        w.move(0, 0.6f * t.arc, 0);
    } else if (clip == "attack") {
        const float k27 = t.k(K27), ahead = positivePart(k27), back = positivePart(-k27);
        w.rot("top", 20 * ahead, 0, 0);
        blobArms(w, 10, -60 * ahead);
        w.scale("body", 1 + 0.1f * back, 1 - 0.15f * k27, 1 + 0.35f * ahead);
        w.move(0, 0, 0.2f * ahead - 0.05f * back);
    } else if (clip == "die") {
        const float k28 = t.k(K28), down = positivePart(k28);
        w.rot("top", 25 * down, 0, 0);
        blobArms(w, -30 * down, 0);
        w.scale("body", 1 + 0.5f * k28, std::max(1 - 0.82f * k28, 0.1f), 1 + 0.5f * k28);
    }
}

} // namespace characterClipPoses

namespace {

// Bone names mostly come from the same literals: the same characters at
// the same address are equal without a comparison, and most unequal names
// of one length differ in their last character ("upperArm.L", "upperArm.R").
bool sameBone(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.data() == b.data() || a.empty()) return true;
    return a.back() == b.back() && a.front() == b.front() && a == b;
}

} // namespace

void CharacterClips::PoseMap::set(std::string_view bone, vec3 value) {
    for (std::size_t i = 0; i < count_; ++i)
        if (sameBone(entries_[i].bone, bone)) {
            entries_[i].value = value;
            return;
        }
    if (count_ == capacity) engineFatal("a character pose sets more bones than it holds");
    entries_[count_++] = Entry{bone, value};
}

const vec3* CharacterClips::PoseMap::find(std::string_view bone) const {
    for (std::size_t i = 0; i < count_; ++i)
        if (sameBone(entries_[i].bone, bone)) return &entries_[i].value;
    return nullptr;
}

float CharacterClips::duration(std::string_view name, CharacterTemplate bodyTemplate) {
    const int column = int(bodyTemplate);
    if (name == "idle") return 2.4f;
    if (name == "walk") return std::array{1.0f, 1.0f, 0.8f, 0.7f}[std::size_t(column)];
    if (name == "run") return std::array{0.64f, 0.5f, 0.45f, 0.45f}[std::size_t(column)];
    if (name == "attack") return std::array{0.7f, 0.7f, 0.6f, 0.6f}[std::size_t(column)];
    if (name == "die") return 1.2f;
    return 1.0f;
}

std::vector<AnimationEvent> CharacterClips::events(std::string_view name, float d) {
    if (name == "walk" || name == "run") return {{0.25f * d, "footstep"}, {0.75f * d, "footstep"}};
    if (name == "jump") return {{0.28f * d, "takeoff"}, {0.78f * d, "land"}};
    if (name == "attack") return {{0.45f * d, "hit"}};
    if (name == "die") return {{0.75f * d, "down"}};
    return {};
}

float CharacterClips::curve(std::span<const std::pair<float, float>> keys, float p) {
    if (keys.empty()) return 0;
    if (p <= keys.front().first) return keys.front().second;
    for (std::size_t k = 1; k < keys.size(); ++k) {
        if (!(p <= keys[k].first)) continue;
        const auto& [p0, v0] = keys[k - 1];
        const auto& [p1, v1] = keys[k];
        const float u = p0 < p1 ? (p - p0) / (p1 - p0) : 1.0f;
        return v0 + (v1 - v0) * (u * u * (3 - 2 * u));
    }
    return keys.back().second;
}

vec4 CharacterClips::rotation(vec3 degrees) {
    using namespace characterClipPoses;
    Quat q = degrees.z != 0 ? Quat(degreesToRadians * degrees.z, vec3(0, 0, 1)) : Quat::identity;
    if (degrees.x != 0) q = Quat(degreesToRadians * degrees.x, vec3(1, 0, 0)) * q;
    if (degrees.y != 0) q = Quat(degreesToRadians * degrees.y, vec3(0, 1, 0)) * q;
    const float squared = q.lengthSquared();
    if (!(squared > 0)) return vec4(0, 0, 0, 1);
    const float length = std::sqrt(squared);
    return vec4(q.x() / length, q.y() / length, q.z() / length, q.w() / length);
}

CharacterClips::Pose CharacterClips::pose(std::string_view name, CharacterTemplate bodyTemplate, float p,
                                          float rootHeight) {
    using namespace characterClipPoses;
    Pose pose;
    PoseWriter writer{pose};
    const Phase phase(p);
    switch (bodyTemplate) {
    case CharacterTemplate::humanoid: humanoidPose(name, phase, rootHeight, writer); break;
    case CharacterTemplate::quadruped: quadrupedPose(name, phase, rootHeight, writer); break;
    case CharacterTemplate::bird: birdPose(name, phase, rootHeight, writer); break;
    case CharacterTemplate::blob: blobPose(name, phase, writer); break;
    }
    return pose;
}

float CharacterClips::rootHeight(const CharacterRig& rig) {
    if (rig.bones.empty()) return 0;
    return rig.bones.front().position.y / std::max(rig.proportions.height, 0.01f);
}

std::optional<AnimationClip> CharacterClips::clip(std::string_view name, const CharacterRig& rig) {
    if (!isStockName(name) || rig.bones.empty()) return std::nullopt;
    const float d = duration(name, rig.template_);
    const int n = loops(name) ? 24 : 30;
    const std::size_t keyCount = std::size_t(n) + 1;
    const float h0 = rootHeight(rig), height = rig.proportions.height;

    std::vector<Pose> poses;
    poses.reserve(keyCount);
    std::vector<float> times(keyCount);
    for (std::size_t j = 0; j < keyCount; ++j) {
        const float p = float(j) / float(n);
        times[j] = p * d;
        poses.push_back(pose(name, rig.template_, p, h0));
    }

    std::vector<AnimationChannel> channels;
    channels.reserve(rig.bones.size() + 1);
    const auto linear = SamplerInterpolation::linear;
    {
        const vec3 rest = rig.bones.front().offset;
        std::vector<float> values;
        values.reserve(keyCount * 3);
        for (const Pose& pose : poses) {
            const vec3 at = rest + pose.move * height;
            values.insert(values.end(), {at.x, at.y, at.z});
        }
        channels.emplace_back(0, AnimationPath::translation, AnimationSampler(linear, times, std::move(values)));
    }
    // Each key's entries matched to the rig's bones once, through the bones
    // sorted by name: what `find` of each bone at each key would give (a
    // pose holds one entry per name), without a search per bone and key.
    const std::size_t boneCount = rig.bones.size();
    std::vector<std::pair<std::string_view, std::size_t>> byName(boneCount);
    for (std::size_t i = 0; i < boneCount; ++i) byName[i] = {rig.bones[i].name, i};
    std::sort(byName.begin(), byName.end());
    // Per bone and key, its rotation and its scale entry, or none.
    std::vector<const vec3*> entries(2 * boneCount * keyCount, nullptr);
    const auto rotationAt = [&](std::size_t bone, std::size_t key) -> const vec3*& {
        return entries[(2 * bone) * keyCount + key];
    };
    const auto scaleAt = [&](std::size_t bone, std::size_t key) -> const vec3*& {
        return entries[(2 * bone + 1) * keyCount + key];
    };
    std::vector<uint8_t> sets(2 * boneCount, 0);
    // Each key's poses mostly name their bones through the same texts in the
    // same order: the previous key's search is kept per entry and reused
    // when its text is the very same.
    using Found = std::pair<std::string_view, std::vector<std::pair<std::string_view, std::size_t>>::iterator>;
    std::array<std::array<Found, PoseMap::capacity>, 2> found{};
    const auto match = [&](const PoseMap& map, std::size_t key, bool scales) {
        std::size_t e = 0;
        for (const PoseMap::Entry& entry : map) {
            Found& last = found[scales ? 1 : 0][e++];
            if (last.first.data() != entry.bone.data() || last.first.size() != entry.bone.size()) {
                last.first = entry.bone;
                last.second = std::lower_bound(
                    byName.begin(), byName.end(), entry.bone,
                    [](const auto& named, std::string_view bone) { return named.first < bone; });
            }
            for (auto it = last.second; it != byName.end() && it->first == entry.bone; ++it) {
                (scales ? scaleAt(it->second, key) : rotationAt(it->second, key)) = &entry.value;
                sets[2 * it->second + (scales ? 1 : 0)] = 1;
            }
        }
    };
    for (std::size_t j = 0; j < keyCount; ++j) {
        match(poses[j].rotations, j, false);
        match(poses[j].scales, j, true);
    }
    for (std::size_t i = 0; i < boneCount; ++i) {
        if (sets[2 * i]) {
            std::vector<float> values;
            values.reserve(keyCount * 4);
            vec4 previous(0, 0, 0, 1);
            // A bone held at the same angles over keys turns the same: worked out once.
            vec3 lastAngles(0, 0, 0);
            vec4 lastTurn(0, 0, 0, 1);
            bool known = false;
            for (std::size_t j = 0; j < keyCount; ++j) {
                const vec3* angles = rotationAt(i, j);
                // No angles turn nothing: the identity, as `rotation` of zeros gives.
                vec4 q(0, 0, 0, 1);
                if (angles) {
                    if (!known || std::memcmp(&lastAngles, angles, sizeof(vec3)) != 0) {
                        lastAngles = *angles;
                        lastTurn = rotation(*angles);
                        known = true;
                    }
                    q = lastTurn;
                }
                if (j > 0 && q.x * previous.x + q.y * previous.y + q.z * previous.z + q.w * previous.w < 0) q = -q;
                values.insert(values.end(), {q.x, q.y, q.z, q.w});
                previous = q;
            }
            channels.emplace_back(int64_t(i), AnimationPath::rotation, AnimationSampler(linear, times, std::move(values)));
        }
        if (sets[2 * i + 1]) {
            std::vector<float> values;
            values.reserve(keyCount * 3);
            for (std::size_t j = 0; j < keyCount; ++j) {
                const vec3* scale = scaleAt(i, j);
                const vec3 v = scale ? *scale : vec3(1, 1, 1);
                values.insert(values.end(), {v.x, v.y, v.z});
            }
            channels.emplace_back(int64_t(i), AnimationPath::scale, AnimationSampler(linear, times, std::move(values)));
        }
    }
    return AnimationClip(std::string(name), std::move(channels), d, events(name, d));
}

std::vector<AnimationClip> CharacterClips::clips(std::span<const std::string> names, const CharacterRig& rig) {
    std::vector<AnimationClip> result;
    for (std::string_view stock : stockNames) {
        if (std::find(names.begin(), names.end(), stock) == names.end()) continue;
        if (std::optional<AnimationClip> made = clip(stock, rig)) result.push_back(std::move(*made));
    }
    return result;
}

} // namespace quarn
