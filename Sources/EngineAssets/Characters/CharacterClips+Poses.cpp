// The stock clips: durations, events, the keyed curves and the pose tables
// of the four templates, and the sampling of a pose function into channels.
// All of it in 32-bit floats so that every platform makes the same keys.
#include "EngineAssets/Characters/CharacterClips.h"

#include "EngineAssets/Animation/AnimationLaneMath.h"
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/Quat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quarn {

// Internal to this file, so that the tables' writes call the clip maker
// directly and inline rather than through the library's symbol table.
namespace characterClipPoses {
namespace {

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

/// `CharacterClips::curve`, which the tables call here directly.
float curveAt(Keys keys, float p) {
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

enum class Stock : uint8_t { idle, walk, run, jump, attack, die, none };

Stock stockOf(std::string_view name) {
    for (std::size_t i = 0; i < CharacterClips::stockNames.size(); ++i)
        if (CharacterClips::stockNames[i] == name) return Stock(i);
    return Stock::none;
}

/// The phase terms the pose tables read, each worked out when first read:
/// a clip reads only a few, and the clips of one key count share a key's.
class Phase {
public:
    explicit Phase(float phase) : p(phase) {}
    float p;
    float s() const { return term(0, [this] { return std::sin(twoPi * p); }); }
    float c() const { return term(1, [this] { return std::cos(twoPi * p); }); }
    float s2() const { return term(2, [this] { return std::sin(2.0f * twoPi * p); }); }
    float c2() const { return term(3, [this] { return std::cos(2.0f * twoPi * p); }); }
    float s3() const { return term(4, [this] { return std::sin(3.0f * twoPi * p); }); }
    float sh() const { return term(5, [this] { return std::sin(pi * p); }); }
    float arc() const {
        return term(6, [this] { return (p > 0.28f && p < 0.78f) ? std::sin(pi * (p - 0.28f) / 0.49999997f) : 0.0f; });
    }
    float k(Keys keys) const { return curveAt(keys, p); }
    /// sin(2πp + shift).
    float sinShift(float shift) const { return std::sin(twoPi * p + shift); }

private:
    template <class Work> float term(unsigned which, Work work) const {
        if (!(known_ & (1u << which))) {
            terms_[which] = work();
            known_ = uint8_t(known_ | (1u << which));
        }
        return terms_[which];
    }
    mutable std::array<float, 7> terms_{};
    mutable uint8_t known_ = 0;
};

/// Writes a pose into its maps by bone name.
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

template <class Writer> void humanoidPose(Stock clip, const Phase& t, float h0, Writer& w) {
    if (clip == Stock::idle) {
        const float s = t.s();
        w.rot2("spine", "chest", 1.5f * s, 0, 0);
        w.rot("head", -1.5f * s, 6 * t.sinShift(0.8f), 0);
        w.rot("upperArm.L", 2 * s, 0, 5 + 2 * s);
        w.rot("upperArm.R", -2 * s, 0, -5 - 2 * s);
        w.rot2("lowerArm.L", "lowerArm.R", -8, 0, 0);
        w.move(0, 0.006f * s, 0);
    } else if (clip == Stock::walk || clip == Stock::run) {
        const bool walk = clip == Stock::walk;
        const float s = t.s(), c = t.c();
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
            w.move(0, 0.02f * t.c2() - 0.01f, 0);
        else
            w.move(0, 0.045f * t.c2() - 0.03f, 0);
    } else if (clip == Stock::jump) {
        const float k1 = t.k(K1), arc = t.arc();
        w.rot2("upperLeg.L", "upperLeg.R", -50 * k1 - 30 * arc, 0, 0);
        w.rot2("lowerLeg.L", "lowerLeg.R", 95 * k1 + 55 * arc, 0, 0);
        w.rot2("foot.L", "foot.R", -45 * k1 + 20 * arc, 0, 0);
        w.rot("spine", 25 * k1 - 6 * arc, 0, 0);
        w.rot("head", -12 * k1, 0, 0);
        w.rot("upperArm.L", 35 * k1 - 120 * arc, 0, 6 + 14 * arc);
        w.rot("upperArm.R", -35 * k1 + 120 * arc, 0, -6 - 14 * arc);
        w.rot2("lowerArm.L", "lowerArm.R", -20, 0, 0);
        w.move(0, -0.18f * k1 + 0.45f * arc, 0);
    } else if (clip == Stock::attack) {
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
    } else if (clip == Stock::die) {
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

template <class Writer> void quadrupedPose(Stock clip, const Phase& t, float h0, Writer& w) {
    const float p = t.p;
    if (clip == Stock::idle) {
        const float s = t.s();
        w.rot("tail", -10, 15 * s, 0);
        w.rot("tailTip", 0, 20 * t.sinShift(-0.6f), 0);
        w.rot("neck", 3 * s, 0, 0);
        w.rot("head", -3 * s, 10 * t.sinShift(1), 0);
        w.rot("spine", s, 0, 0);
        w.move(0, 0.004f * s, 0);
    } else if (clip == Stock::walk) {
        const float s = t.s();
        const float b = twoPi * p + pi;
        w.rot2("frontUpper.L", "backUpper.R", -22 * s, 0, 0);
        w.rot2("frontLower.L", "backLower.R", 35 * positivePart(t.c()), 0, 0);
        w.rot2("frontUpper.R", "backUpper.L", -22 * std::sin(b), 0, 0);
        w.rot2("frontLower.R", "backLower.L", 35 * positivePart(std::cos(b)), 0, 0);
        w.rot("neck", 4 * t.c2(), 0, 0);
        w.rot("tail", -15, 8 * s, 0);
        w.rot("spine", 0, 3 * s, 0);
        w.move(0, 0.012f * t.c2(), 0);
    } else if (clip == Stock::run) {
        const float s = t.s();
        const float fr = twoPi * p + 0.5f, bl = twoPi * p + pi, br = twoPi * p + pi + 0.5f;
        w.rot("frontUpper.L", -42 * s, 0, 0);
        w.rot("frontUpper.R", -42 * std::sin(fr), 0, 0);
        w.rot("frontLower.L", 60 * positivePart(t.c()), 0, 0);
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
    } else if (clip == Stock::jump) {
        const float k1 = t.k(K1), arc = t.arc();
        w.rot("hips", t.k(K10), 0, 0);
        w.rot2("frontUpper.L", "frontUpper.R", -30 * k1 - 40 * arc, 0, 0);
        w.rot2("frontLower.L", "frontLower.R", 50 * k1 + 70 * arc, 0, 0);
        w.rot2("backUpper.L", "backUpper.R", 35 * k1 + 35 * arc, 0, 0);
        w.rot2("backLower.L", "backLower.R", -40 * k1 - 40 * arc, 0, 0);
        w.rot("tail", -30 * arc, 0, 0);
        w.move(0, -0.1f * k1 + 0.4f * arc, 0);
    } else if (clip == Stock::attack) {
        w.rot("neck", t.k(K11), 0, 0);
        w.rot("head", t.k(K12), 0, 0);
        w.rot2("frontUpper.L", "frontUpper.R", -t.k(K13), 0, 0);
        w.rot("tail", -20 * t.k(K14), 0, 0);
        w.move(0, 0, t.k(K15));
    } else if (clip == Stock::die) {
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

template <class Writer> void birdWings(Writer& w, float f, float flap) {
    w.rot("wing.L", 0, 80 * f, flap - 10 * f);
    w.rot("wing.R", 0, -80 * f, 10 * f - flap);
    w.rot("wingTip.L", 0, 15 * f, 0.4f * flap);
    w.rot("wingTip.R", 0, -15 * f, -0.4f * flap);
}

template <class Writer> void birdPose(Stock clip, const Phase& t, float h0, Writer& w) {
    if (clip == Stock::idle) {
        const float s = t.s(), s2 = t.s2();
        birdWings(w, 1, 2 * positivePart(t.s3()));
        w.rot("neck", 4 * s, 0, 0);
        w.rot("head", 0, t.k(K17), 0);
        w.rot("tail", 6 * s2, 0, 0);
        w.move(0, 0.004f * s, 0);
    } else if (clip == Stock::walk) {
        const float s = t.s(), c = t.c(), s2 = t.s2();
        birdWings(w, 1, 0);
        w.rot("leg.L", -28 * s, 0, 0);
        w.rot("leg.R", 28 * s, 0, 0);
        w.rot("shin.L", 35 * positivePart(c), 0, 0);
        w.rot("shin.R", 35 * positivePart(-c), 0, 0);
        w.rot("neck", 12 * s2, 0, 0);
        w.rot("body", 0, 0, 4 * s);
        w.rot("tail", 0, 6 * s, 0);
        w.move(0, 0.01f * t.c2(), 0);
    } else if (clip == Stock::run) {
        const float s = t.s(), c = t.c(), s2 = t.s2();
        birdWings(w, 0.45f, 15 + 12 * s2);
        w.rot("leg.L", -42 * s, 0, 0);
        w.rot("leg.R", 42 * s, 0, 0);
        w.rot("shin.L", 55 * positivePart(c), 0, 0);
        w.rot("shin.R", 55 * positivePart(-c), 0, 0);
        w.rot("body", 14, 0, 3 * s);
        w.rot("neck", 6 * s2 - 12, 0, 0);
        w.move(0, 0.02f * t.c2(), 0);
    } else if (clip == Stock::jump) {
        const float k2 = t.k(K2), k18 = t.k(K18), arc = t.arc();
        birdWings(w, 1 - k18, 50 * k18 * t.s3());
        w.rot2("leg.L", "leg.R", -40 * k2 - 30 * arc, 0, 0);
        w.rot2("shin.L", "shin.R", 70 * k2 + 60 * arc, 0, 0);
        w.rot("tail", -20 * arc, 0, 0);
        w.move(0, -0.06f * k2 + 0.5f * arc, 0);
    } else if (clip == Stock::attack) {
        const float k19 = t.k(K19), s2 = t.s2();
        birdWings(w, 1 - k19, 20 * k19 * (1 + s2));
        w.rot("neck", t.k(K20), 0, 0);
        w.rot("head", t.k(K21), 0, 0);
        w.rot("body", t.k(K22), 0, 0);
    } else if (clip == Stock::die) {
        const float k16 = t.k(K16);
        birdWings(w, 1 - 0.6f * k16, -10 * k16);
        w.rot("body", 0, 0, -88 * k16);
        w.rot("neck", 45 * k16, 0, 0);
        w.rot2("leg.L", "leg.R", -30 * k16, 0, 0);
        w.move(0, (0.12f - h0) * k16, 0);
    }
}

template <class Writer> void blobArms(Writer& w, float a, float r) {
    w.rot("arm.L", 0, r, a);
    w.rot("arm.R", 0, -r, -a);
}

template <class Writer> void blobPose(Stock clip, const Phase& t, Writer& w) {
    if (clip == Stock::idle) {
        const float s = t.s();
        w.rot("top", 0, 0, 3 * t.sinShift(0.5f));
        blobArms(w, 10 * s, 0);
        w.scale("body", 1 + 0.024f * s, 1 - 0.04f * s, 1 + 0.024f * s);
    } else if (clip == Stock::walk || clip == Stock::run) {
        const bool walk = clip == Stock::walk;
        const float k23 = t.k(K23), sh = t.sh();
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
    } else if (clip == Stock::jump) {
        const float k26 = t.k(K26);
        blobArms(w, t.k(K25), 0);
        w.scale("body", 1 + 0.6f * k26, 1 - k26, 1 + 0.6f * k26);
        w.move(0, 0.6f * t.arc(), 0);
    } else if (clip == Stock::attack) {
        const float k27 = t.k(K27), ahead = positivePart(k27), back = positivePart(-k27);
        w.rot("top", 20 * ahead, 0, 0);
        blobArms(w, 10, -60 * ahead);
        w.scale("body", 1 + 0.1f * back, 1 - 0.15f * k27, 1 + 0.35f * ahead);
        w.move(0, 0, 0.2f * ahead - 0.05f * back);
    } else if (clip == Stock::die) {
        const float k28 = t.k(K28), down = positivePart(k28);
        w.rot("top", 25 * down, 0, 0);
        blobArms(w, -30 * down, 0);
        w.scale("body", 1 + 0.5f * k28, std::max(1 - 0.82f * k28, 0.1f), 1 + 0.5f * k28);
    }
}

constexpr vec3 xAxis(1, 0, 0), yAxis(0, 1, 0), zAxis(0, 0, 1);

/// A turn of `degrees` about one unit axis, as `rotation` makes each of its
/// three: `Quat(radians, axis)`, whose normalising leaves a unit axis as it is.
inline Quat axisTurn(float degrees, const vec3& axis) {
    const float h = (degreesToRadians * degrees) * 0.5f;
    return Quat(vec4(axis * std::sin(h), std::cos(h)));
}

/// The turns about Z, X and Y (null for a zero angle) applied in that order,
/// normalised.
vec4 composed(const Quat* z, const Quat* x, const Quat* y) {
    Quat q = z ? *z : Quat::identity;
    if (x) q = *x * q;
    if (y) q = *y * q;
    const float squared = q.lengthSquared();
    if (!(squared > 0)) return vec4(0, 0, 0, 1);
    const float length = std::sqrt(squared);
    return vec4(q.x() / length, q.y() / length, q.z() / length, q.w() / length);
}

using Lanes = clipLaneMath::Row;
using LaneMask = clipLaneMath::Mask;
using clipLaneMath::pick;

/// Four quaternions, one per lane.
struct QuatLanes {
    Lanes x, y, z, w;
};

/// `Quat`'s product in each lane, with its operations in the same order, so
/// every lane gets the scalar product's bits.
inline QuatLanes product(const QuatLanes& a, const QuatLanes& b) {
    return {(a.w * b.x + b.w * a.x) + (a.y * b.z - a.z * b.y), (a.w * b.y + b.w * a.y) + (a.z * b.x - a.x * b.z),
            (a.w * b.z + b.w * a.z) + (a.x * b.y - a.y * b.x), a.w * b.w - ((a.x * b.x + a.y * b.y) + a.z * b.z)};
}

/// Up to four turns, per axis (Z, X, Y) and lane: the angle, which turns
/// about the axis unless it is zero, and its half's sine and cosine (any
/// finite numbers for a zero angle); `used` has a bit per lane that holds a
/// turn.
struct AxisLanes {
    alignas(16) std::array<std::array<float, 4>, 3> degrees{}, sine{}, cosine{};
    unsigned used = 0;
};

inline Lanes load(const std::array<float, 4>& v) {
    Lanes l;
    std::memcpy(&l, v.data(), sizeof l);
    return l;
}

/// `composed` of the axis turns in each lane, each turn made as `axisTurn`
/// makes it from its sine and cosine, every operation in the scalar's order.
/// An axis no lane turns about is passed over.
inline __attribute__((always_inline)) QuatLanes composedLanes(const AxisLanes& in) {
    const Lanes zero{0, 0, 0, 0}, one{1, 1, 1, 1};
    QuatLanes q{zero, zero, zero, one};
    const std::array<vec3, 3> axes{zAxis, xAxis, yAxis};
    for (std::size_t a = 0; a < 3; ++a) {
        const LaneMask has = load(in.degrees[a]) != zero;
        const unsigned about = (unsigned(has[0] & 1) | unsigned(has[1] & 2) | unsigned(has[2] & 4) |
                                unsigned(has[3] & 8)) & in.used;
        if (!about) continue;
        const Lanes sine = load(in.sine[a]);
        const Lanes x = Lanes{axes[a].x, axes[a].x, axes[a].x, axes[a].x} * sine;
        const Lanes y = Lanes{axes[a].y, axes[a].y, axes[a].y, axes[a].y} * sine;
        const Lanes z = Lanes{axes[a].z, axes[a].z, axes[a].z, axes[a].z} * sine;
        const QuatLanes part{x, y, z, load(in.cosine[a])};
        // The first turn starts the product, as `composed` takes it whole.
        const QuatLanes turned = a == 0 ? part : product(part, q);
        if (about == in.used)
            q = turned;
        else
            q = {pick(has, turned.x, q.x), pick(has, turned.y, q.y), pick(has, turned.z, q.z),
                 pick(has, turned.w, q.w)};
    }
    const Lanes squared = ((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w;
    const LaneMask usable = squared > zero;
#if defined(__SSE__)
    const Lanes length = Lanes(_mm_sqrt_ps(__m128(squared)));
#else
    const Lanes length{std::sqrt(squared[0]), std::sqrt(squared[1]), std::sqrt(squared[2]), std::sqrt(squared[3])};
#endif
    // Lanes of no length give the identity; their divisions are not used.
    const Lanes divisor = pick(usable, length, one);
    return {pick(usable, q.x / divisor, zero), pick(usable, q.y / divisor, zero), pick(usable, q.z / divisor, zero),
            pick(usable, q.w / divisor, one)};
}

/// Room for keys (x, y, z, w) one after another, three more than a clip
/// has, for `hemisphereKeys`.
constexpr std::size_t paddedKeys = 31 + 3;

/// Negates each key whose dot product with the key before, as left, is
/// negative, so that neighbours share a hemisphere. Mostly no key's dot
/// with the one before it is negative and none flips, which four dots at a
/// time tell; otherwise key by key.
inline void hemisphereKeys(float* keys, std::size_t count) {
    // The last four dots read up to three keys past the end: copies of the last.
    for (std::size_t j = count; j < count + 3; ++j) std::memcpy(&keys[4 * j], &keys[4 * (count - 1)], 16);
    const Lanes zero{0, 0, 0, 0};
    LaneMask negative{0, 0, 0, 0};
    for (std::size_t j = 1; j < count; j += 4) {
        Lanes a, b, c, d, pa, pb, pc, pd;
        std::memcpy(&a, &keys[4 * j], 16), std::memcpy(&b, &keys[4 * j + 4], 16);
        std::memcpy(&c, &keys[4 * j + 8], 16), std::memcpy(&d, &keys[4 * j + 12], 16);
        std::memcpy(&pa, &keys[4 * j - 4], 16), std::memcpy(&pb, &keys[4 * j], 16);
        std::memcpy(&pc, &keys[4 * j + 4], 16), std::memcpy(&pd, &keys[4 * j + 8], 16);
        clipLaneMath::transpose(a, b, c, d);
        clipLaneMath::transpose(pa, pb, pc, pd);
        negative |= (((a * pa + b * pb) + c * pc) + d * pd) < zero;
    }
    if (!(negative[0] | negative[1] | negative[2] | negative[3])) return;
    vec4 previous(0, 0, 0, 1);
    for (std::size_t j = 0; j < count; ++j) {
        float* key = &keys[4 * j];
        vec4 q(key[0], key[1], key[2], key[3]);
        if (j > 0 && q.x * previous.x + q.y * previous.y + q.z * previous.z + q.w * previous.w < 0) q = -q;
        key[0] = q.x, key[1] = q.y, key[2] = q.z, key[3] = q.w;
        previous = q;
    }
}

inline bool sameBits(const vec3& a, const vec3& b) {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

/// Makes a rig's stock clips, sharing what the clips have in common: the
/// bones by name, each key's phase terms, the rotation of angles a table
/// repeats, and the per-key values, sized once for the longest clip.
class ClipMaker {
public:
    explicit ClipMaker(const CharacterRig& rig);
    /// The stock clip of that name, which must be one.
    AnimationClip make(std::string_view name);

    // What a pose table writes at the current key.
    void rotate(std::string_view bone, vec3 angles);
    void rotate2(std::string_view a, std::string_view b, vec3 angles);
    void move(vec3 by) { moves_[key_] = by; }
    void scale(std::string_view bone, vec3 by);

private:
    static constexpr std::size_t loopKeys = 25, onceKeys = 31, maxKeys = 31;
    static_assert(paddedKeys >= maxKeys + 3);
    /// The tables write at most this many bones and rotations per key; any
    /// beyond are looked up and turned without reuse.
    static constexpr std::size_t places = 32;
    /// The bone text a table passes at one place of its writes, and the
    /// rig's bones of that name (a range of `byName_`).
    struct Named {
        const char* text = nullptr;
        std::size_t size = 0;
        uint32_t first = 0, last = 0;
    };
    /// The angles a table writes at one place: the last ones and their turn,
    /// and per axis (Z, X, Y) the last angle and its half angle's sine and
    /// cosine. A table mostly holds a bone or an axis still over keys.
    struct Turning {
        vec3 angles;
        vec4 turn;
        bool known = false;
        /// The lane of `batches_` making `turn` for the clip being made, or `none`.
        uint32_t lane = none;
        std::array<bool, 3> axisKnown{};
        std::array<uint32_t, 3> axisBits{};
        std::array<float, 3> sine{}, cosine{};
    };

    static constexpr uint32_t none = ~0u;
    /// A turn a key of the clip writes: the bones of one or two names, and
    /// the place of the write, whose last turn it reuses for equal angles;
    /// the turn is `turn`, or made in lane `lane` of `batches_`.
    /// Left unset when made: every field is written by an ask before it is read.
    struct Asked {
        std::array<uint32_t, 2> first, second;
        std::array<float, 3> angles;
        uint32_t place;
        uint32_t key;
        uint32_t lane;
        std::array<float, 4> turn;
    };
    /// Four turns made together, and what they came to, (x, y, z, w) by lane.
    struct TurnBatch : AxisLanes {
        alignas(16) std::array<std::array<float, 4>, 4> made{};
        vec4 turn(std::size_t lane) const { return vec4(made[0][lane], made[1][lane], made[2][lane], made[3][lane]); }
    };

    std::pair<uint32_t, uint32_t> bones(std::string_view text);
    void ask(std::pair<uint32_t, uint32_t> first, std::pair<uint32_t, uint32_t> second, vec3 angles);
    /// Makes the clip's asked turns that a place does not know, every four
    /// together, then writes every asked turn in the order asked.
    void makeTurns();
    vec4 turnOf(uint32_t lane) const { return batches_[lane / 4].turn(lane % 4); }
    void setTurn(std::array<uint32_t, 2> range, std::size_t key, vec4 q);

    const CharacterRig& rig_;
    float h0_ = 0;
    std::vector<std::pair<std::string_view, uint32_t>> byName_;
    /// Keys of 24 steps, then of 30.
    std::vector<Phase> phases_;
    /// Per bone, room for `paddedKeys` rotation keys (x, y, z, w) and for
    /// `maxKeys` scales (x, y, z). Left unset when made: a bone's keys are
    /// the identity or unit scale from the first write of a clip that turns
    /// or scales it, and only such bones' keys are read.
    std::unique_ptr<float[]> turnKeys_, scaleKeys_;
    /// Per bone: the last clip that turned it, and that scaled it.
    std::vector<std::array<uint32_t, 2>> touched_;
    std::array<vec3, maxKeys> moves_{};
    std::array<Named, places> named_{};
    std::array<Turning, places> turnings_{};
    /// The clip's writes of turns in key order (the first `askedCount_`),
    /// and the lanes making them: sized once for as many writes per key as
    /// a pose holds bones, grown only for more.
    std::unique_ptr<Asked[]> asked_;
    std::size_t askedCount_ = 0, askedCapacity_ = 0;
    std::vector<TurnBatch> batches_;
    uint32_t clip_ = 0;
    std::size_t key_ = 0, nextNamed_ = 0, nextTurning_ = 0;
};

struct KeyWriter {
    ClipMaker& maker;
    void rot(std::string_view bone, float x, float y, float z) { maker.rotate(bone, vec3(x, y, z)); }
    void rot2(std::string_view a, std::string_view b, float x, float y, float z) {
        maker.rotate2(a, b, vec3(x, y, z));
    }
    void move(float x, float y, float z) { maker.move(vec3(x, y, z)); }
    void scale(std::string_view bone, float x, float y, float z) { maker.scale(bone, vec3(x, y, z)); }
};

ClipMaker::ClipMaker(const CharacterRig& rig)
    : rig_(rig), h0_(CharacterClips::rootHeight(rig)),
      turnKeys_(std::make_unique_for_overwrite<float[]>(rig.bones.size() * 4 * paddedKeys)),
      scaleKeys_(std::make_unique_for_overwrite<float[]>(rig.bones.size() * 3 * maxKeys)),
      touched_(rig.bones.size(), {0, 0}) {
    byName_.reserve(rig.bones.size());
    for (std::size_t i = 0; i < rig.bones.size(); ++i) byName_.emplace_back(rig.bones[i].name, uint32_t(i));
    std::sort(byName_.begin(), byName_.end());
    phases_.reserve(loopKeys + onceKeys);
    for (std::size_t j = 0; j < loopKeys; ++j) phases_.emplace_back(float(j) / float(loopKeys - 1));
    for (std::size_t j = 0; j < onceKeys; ++j) phases_.emplace_back(float(j) / float(onceKeys - 1));
    askedCapacity_ = maxKeys * CharacterClips::PoseMap::capacity;
    asked_ = std::make_unique_for_overwrite<Asked[]>(askedCapacity_);
    batches_.reserve(maxKeys * CharacterClips::PoseMap::capacity / 4);
}

// The tables' writes are forced inline: they are a few loads and stores each.
inline __attribute__((always_inline)) std::pair<uint32_t, uint32_t> ClipMaker::bones(std::string_view text) {
    const auto search = [&] {
        const auto [first, last] = std::equal_range(
            byName_.begin(), byName_.end(), std::pair<std::string_view, uint32_t>(text, 0),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        return std::pair(uint32_t(first - byName_.begin()), uint32_t(last - byName_.begin()));
    };
    if (nextNamed_ >= places) return search();
    // A table passes the same literal at the same place of every key.
    Named& named = named_[nextNamed_++];
    if (named.text != text.data() || named.size != text.size()) {
        std::tie(named.first, named.last) = search();
        named.text = text.data();
        named.size = text.size();
    }
    return {named.first, named.last};
}

inline __attribute__((always_inline)) void ClipMaker::ask(std::pair<uint32_t, uint32_t> first,
                                                          std::pair<uint32_t, uint32_t> second, vec3 angles) {
    // Field by field: a whole record built aside and copied in stalls on its own stores.
    if (askedCount_ == askedCapacity_) {
        auto more = std::make_unique_for_overwrite<Asked[]>(2 * askedCapacity_);
        std::copy(asked_.get(), asked_.get() + askedCount_, more.get());
        asked_ = std::move(more);
        askedCapacity_ *= 2;
    }
    Asked& asked = asked_[askedCount_++];
    asked.first = {first.first, first.second};
    asked.second = {second.first, second.second};
    asked.angles = {angles.x, angles.y, angles.z};
    asked.place = uint32_t(nextTurning_++);
    asked.key = uint32_t(key_);
    asked.lane = none;
}

void ClipMaker::makeTurns() {
    // In key order, so that each place compares with its last angles.
    uint32_t lanes = 0;
    Turning unplaced;
    const std::span<Asked> asks(asked_.get(), askedCount_);
    for (Asked& asked : asks) {
        if (asked.place >= places) unplaced = Turning{};
        Turning& t = asked.place < places ? turnings_[asked.place] : unplaced;
        const vec3 angles(asked.angles[0], asked.angles[1], asked.angles[2]);
        if (t.known && sameBits(t.angles, angles)) {
            asked.lane = t.lane;
            asked.turn = {t.turn.x, t.turn.y, t.turn.z, t.turn.w};
            continue;
        }
        const uint32_t lane = lanes++;
        if (lane % 4 == 0) {
            if (batches_.size() == lane / 4) batches_.emplace_back();
            // Lanes left unused keep an earlier batch's finite numbers; only
            // the used ones are read back.
            batches_[lane / 4].used = 0;
        }
        TurnBatch& batch = batches_[lane / 4];
        const std::size_t l = lane % 4;
        const std::array<float, 3> degrees{angles.z, angles.x, angles.y};
        for (std::size_t a = 0; a < 3; ++a) {
            batch.degrees[a][l] = degrees[a];
            // A zero angle turns nothing, as in `rotation`.
            if (degrees[a] == 0) continue;
            const uint32_t bits = std::bit_cast<uint32_t>(degrees[a]);
            if (!t.axisKnown[a] || t.axisBits[a] != bits) {
                const float h = (degreesToRadians * degrees[a]) * 0.5f;
                t.sine[a] = std::sin(h);
                t.cosine[a] = std::cos(h);
                t.axisBits[a] = bits;
                t.axisKnown[a] = true;
            }
            batch.sine[a][l] = t.sine[a];
            batch.cosine[a][l] = t.cosine[a];
        }
        batch.used |= 1u << l;
        t.angles = angles;
        t.known = true;
        t.lane = asked.lane = lane;
    }
    for (uint32_t b = 0; b * 4 < lanes; ++b) {
        TurnBatch& batch = batches_[b];
        const QuatLanes q = composedLanes(batch);
        std::memcpy(batch.made[0].data(), &q.x, sizeof q.x);
        std::memcpy(batch.made[1].data(), &q.y, sizeof q.y);
        std::memcpy(batch.made[2].data(), &q.z, sizeof q.z);
        std::memcpy(batch.made[3].data(), &q.w, sizeof q.w);
    }
    for (Turning& t : turnings_)
        if (t.lane != none) {
            t.turn = turnOf(t.lane);
            t.lane = none;
        }
    for (const Asked& asked : asks) {
        const vec4 q =
            asked.lane == none ? vec4(asked.turn[0], asked.turn[1], asked.turn[2], asked.turn[3]) : turnOf(asked.lane);
        setTurn(asked.first, asked.key, q);
        setTurn(asked.second, asked.key, q);
    }
    askedCount_ = 0;
}

inline void ClipMaker::setTurn(std::array<uint32_t, 2> range, std::size_t key, vec4 q) {
    for (uint32_t n = range[0]; n < range[1]; ++n) {
        const uint32_t bone = byName_[n].second;
        float* keys = &turnKeys_[bone * 4 * paddedKeys];
        if (touched_[bone][0] != clip_) {
            // No angles at a key turn nothing: the identity, as `rotation` of zeros gives.
            for (std::size_t j = 0; j < maxKeys; ++j) keys[4 * j] = keys[4 * j + 1] = keys[4 * j + 2] = 0, keys[4 * j + 3] = 1;
            touched_[bone][0] = clip_;
        }
        float* out = &keys[4 * key];
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
    }
}

inline __attribute__((always_inline)) void ClipMaker::rotate(std::string_view bone, vec3 angles) {
    ask(bones(bone), {0, 0}, angles);
}

inline __attribute__((always_inline)) void ClipMaker::rotate2(std::string_view a, std::string_view b, vec3 angles) {
    const auto first = bones(a), second = bones(b);
    ask(first, second, angles);
}

inline void ClipMaker::scale(std::string_view bone, vec3 by) {
    const auto range = bones(bone);
    for (uint32_t n = range.first; n < range.second; ++n) {
        const uint32_t i = byName_[n].second;
        float* keys = &scaleKeys_[i * 3 * maxKeys];
        if (touched_[i][1] != clip_) {
            std::fill(keys, keys + 3 * maxKeys, 1.0f);
            touched_[i][1] = clip_;
        }
        float* out = &keys[3 * key_];
        out[0] = by.x, out[1] = by.y, out[2] = by.z;
    }
}

AnimationClip ClipMaker::make(std::string_view name) {
    const Stock stock = stockOf(name);
    const float d = CharacterClips::duration(name, rig_.template_);
    const bool loops = CharacterClips::loops(name);
    const std::size_t keyCount = loops ? loopKeys : onceKeys;
    const Phase* phases = phases_.data() + (loops ? 0 : loopKeys);
    // The places' bone searches stay: the same text at a place finds the
    // same bones of the rig in every clip.
    ++clip_;

    std::vector<float> times(keyCount);
    KeyWriter writer{*this};
    for (std::size_t j = 0; j < keyCount; ++j) {
        const Phase& phase = phases[j];
        times[j] = phase.p * d;
        key_ = j;
        nextNamed_ = nextTurning_ = 0;
        moves_[j] = vec3(0, 0, 0);
        switch (rig_.template_) {
        case CharacterTemplate::humanoid: humanoidPose(stock, phase, h0_, writer); break;
        case CharacterTemplate::quadruped: quadrupedPose(stock, phase, h0_, writer); break;
        case CharacterTemplate::bird: birdPose(stock, phase, h0_, writer); break;
        case CharacterTemplate::blob: blobPose(stock, phase, writer); break;
        }
    }
    makeTurns();

    const std::size_t boneCount = rig_.bones.size();
    std::size_t channelCount = 1;
    for (const auto& touched : touched_) channelCount += std::size_t(touched[0] == clip_) + (touched[1] == clip_);
    std::vector<AnimationChannel> channels;
    channels.reserve(channelCount);
    const auto linear = SamplerInterpolation::linear;
    // The last channel takes the times; the others copy them.
    const auto add = [&](int64_t target, AnimationPath path, std::vector<float> values) {
        std::vector<float> keyTimes = channels.size() + 1 == channelCount ? std::move(times) : times;
        channels.emplace_back(target, path, AnimationSampler(linear, std::move(keyTimes), std::move(values)));
    };
    {
        const vec3 rest = rig_.bones.front().offset;
        const float height = rig_.proportions.height;
        std::vector<float> values(keyCount * 3);
        float* out = values.data();
        for (std::size_t j = 0; j < keyCount; ++j, out += 3) {
            const vec3 at = rest + moves_[j] * height;
            out[0] = at.x, out[1] = at.y, out[2] = at.z;
        }
        add(0, AnimationPath::translation, std::move(values));
    }
    for (std::size_t i = 0; i < boneCount; ++i) {
        if (touched_[i][0] == clip_) {
            // Made in place and copied once: a sized vector would be zeroed first.
            float* keys = &turnKeys_[i * 4 * paddedKeys];
            hemisphereKeys(keys, keyCount);
            add(int64_t(i), AnimationPath::rotation, std::vector<float>(keys, keys + 4 * keyCount));
        }
        if (touched_[i][1] == clip_) {
            const float* keys = &scaleKeys_[i * 3 * maxKeys];
            add(int64_t(i), AnimationPath::scale, std::vector<float>(keys, keys + 3 * keyCount));
        }
    }
    return AnimationClip(std::string(name), std::move(channels), d, CharacterClips::events(name, d));
}

} // namespace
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
    return characterClipPoses::curveAt(keys, p);
}

vec4 CharacterClips::rotation(vec3 degrees) {
    using namespace characterClipPoses;
    Quat z, x, y;
    if (degrees.z != 0) z = axisTurn(degrees.z, zAxis);
    if (degrees.x != 0) x = axisTurn(degrees.x, xAxis);
    if (degrees.y != 0) y = axisTurn(degrees.y, yAxis);
    return composed(degrees.z != 0 ? &z : nullptr, degrees.x != 0 ? &x : nullptr, degrees.y != 0 ? &y : nullptr);
}

CharacterClips::Pose CharacterClips::pose(std::string_view name, CharacterTemplate bodyTemplate, float p,
                                          float rootHeight) {
    using namespace characterClipPoses;
    Pose pose;
    PoseWriter writer{pose};
    const Phase phase(p);
    const Stock stock = stockOf(name);
    switch (bodyTemplate) {
    case CharacterTemplate::humanoid: humanoidPose(stock, phase, rootHeight, writer); break;
    case CharacterTemplate::quadruped: quadrupedPose(stock, phase, rootHeight, writer); break;
    case CharacterTemplate::bird: birdPose(stock, phase, rootHeight, writer); break;
    case CharacterTemplate::blob: blobPose(stock, phase, writer); break;
    }
    return pose;
}

float CharacterClips::rootHeight(const CharacterRig& rig) {
    if (rig.bones.empty()) return 0;
    return rig.bones.front().position.y / std::max(rig.proportions.height, 0.01f);
}

std::optional<AnimationClip> CharacterClips::clip(std::string_view name, const CharacterRig& rig) {
    if (!isStockName(name) || rig.bones.empty()) return std::nullopt;
    characterClipPoses::ClipMaker maker(rig);
    return maker.make(name);
}

std::vector<AnimationClip> CharacterClips::clips(std::span<const std::string> names, const CharacterRig& rig) {
    std::vector<AnimationClip> result;
    if (rig.bones.empty()) return result;
    std::size_t count = 0;
    for (std::string_view stock : stockNames)
        if (std::find(names.begin(), names.end(), stock) != names.end()) ++count;
    if (count == 0) return result;
    result.reserve(count);
    characterClipPoses::ClipMaker maker(rig);
    for (std::string_view stock : stockNames)
        if (std::find(names.begin(), names.end(), stock) != names.end()) result.push_back(maker.make(stock));
    return result;
}

} // namespace quarn
