#pragma once
#include "EngineAssets/Animation/Animatable.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Math+Coding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// How the segment from a key to the next one is filled.
enum class KeyInterpolation : uint8_t { linear, step, hermite };

template <>
struct EnumText<KeyInterpolation> : EnumTextFromCases<KeyInterpolation> {
    static constexpr std::array<KeyInterpolation, 3> allCases = {KeyInterpolation::linear, KeyInterpolation::step,
                                                                 KeyInterpolation::hermite};
    /// "linear", "step", "hermite"; reading is exact.
    static std::string_view name(KeyInterpolation value);
};

/// What a curve answers for times outside its keys.
enum class CurveWrap : uint8_t { clamp, loop, pingPong };

template <>
struct EnumText<CurveWrap> : EnumTextFromCases<CurveWrap> {
    static constexpr std::array<CurveWrap, 3> allCases = {CurveWrap::clamp, CurveWrap::loop, CurveWrap::pingPong};
    /// "clamp", "loop", "pingPong"; reading is exact.
    static std::string_view name(CurveWrap value);
};

/// One key of a curve. Its interpolation governs the segment that starts at
/// it; an absent tangent is computed from the neighbouring keys.
template <Animatable Value>
struct alignas(alignof(Value) > 8 ? alignof(Value) : 8) Keyframe {  // 32 bytes for floats: a search steps by a shift
    float time = 0;
    Value value = AnimatableTraits<Value>::zero();
    KeyInterpolation interpolation = KeyInterpolation::linear;
    /// Rate per second arriving at the key; none: automatic.
    std::optional<Value> inTangent;
    /// Rate per second leaving the key; none: automatic.
    std::optional<Value> outTangent;

    Keyframe() = default;
    Keyframe(float time, Value value, KeyInterpolation interpolation = KeyInterpolation::linear,
             std::optional<Value> inTangent = std::nullopt, std::optional<Value> outTangent = std::nullopt)
        : time(time), value(value), interpolation(interpolation), inTangent(inTangent), outTangent(outTangent) {}

    bool operator==(const Keyframe&) const = default;

    /// {"time", "value", "interpolation"} and the tangents only when set.
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(time, "time");
        c.encode(value, "value");
        c.encode(interpolation, "interpolation");
        c.encodeIfPresent(inTangent, "inTangent");
        c.encodeIfPresent(outTangent, "outTangent");
    }
    /// The time, value and interpolation are required.
    static Keyframe decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Keyframe k;
        k.time = c.decode<float>("time");
        k.value = c.decode<Value>("value");
        k.interpolation = c.decode<KeyInterpolation>("interpolation");
        k.inTangent = c.decodeIfPresent<Value>("inTangent");
        k.outTangent = c.decodeIfPresent<Value>("outTangent");
        return k;
    }
};

/// A keyframe curve over one value type with its own wrap mode. A plain
/// value: any number of threads may evaluate one curve at once, and
/// evaluation allocates nothing. Keys are kept ascending by time by the
/// constructor and `add`; decoding keeps the file's order.
template <Animatable Value>
class AnimationCurve {
public:
    using Key = Keyframe<Value>;
    using Traits = AnimatableTraits<Value>;

    CurveWrap wrap = CurveWrap::clamp;

    AnimationCurve() = default;
    /// Sorts the keys by time, keeping the given order among equal times
    /// (a NaN time goes last).
    explicit AnimationCurve(std::vector<Key> keys, CurveWrap wrap = CurveWrap::clamp) : wrap(wrap), keys_(std::move(keys)) {
        std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return earlier(a.time, b.time); });
        settleTangents();
    }

    /// Two linear keys: `from` at 0 and `to` at `duration` (sorted, so a
    /// negative duration puts `to` first), clamped.
    static AnimationCurve linear(Value from, Value to, float duration) {
        return AnimationCurve({Key(0, from), Key(duration, to)}, CurveWrap::clamp);
    }

    const std::vector<Key>& keys() const { return keys_; }
    /// The first key's time; 0 without keys.
    float startTime() const { return keys_.empty() ? 0.0f : keys_.front().time; }
    /// The last key's time; 0 without keys.
    float endTime() const { return keys_.empty() ? 0.0f : keys_.back().time; }
    float duration() const { return endTime() - startTime(); }

    /// Inserts the key after every key at its time or earlier.
    void add(const Key& key) {
        auto at = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                                   [](float t, const Key& k) { return t < k.time; });
        keys_.insert(at, key);
        settleTangents();
    }

    /// The value at time t: the neutral value without keys, the first value
    /// when the keys span no time, else the wrapped time's value in its
    /// segment. A NaN time gives NaN lanes, as the formulas do.
    Value evaluate(float t) const {
        if (keys_.empty()) return Traits::zero();
        const size_t last = keys_.size() - 1;
        if (last == 0 || !(keys_[last].time > keys_[0].time)) return keys_[0].value;
        float x = wrapped(t);
        if (x <= keys_[0].time) return keys_[0].value;
        if (x >= keys_[last].time) return keys_[last].value;
        size_t lo = 0, hi = last;
        while (hi - lo > 1) {
            size_t mid = (lo + hi) / 2;
            if (x >= keys_[mid].time) lo = mid;
            else hi = mid;
        }
        const Key& a = keys_[lo];
        const Key& b = keys_[lo + 1];
        float dt = b.time - a.time;
        float u = dt > 0 ? (x - a.time) / dt : 1.0f;
        switch (a.interpolation) {
        case KeyInterpolation::linear: return Traits::lerp(a.value, b.value, u);
        case KeyInterpolation::step: return a.value;
        case KeyInterpolation::hermite:
            return Traits::hermite(a.value, tangents_[lo].out, b.value, tangents_[lo + 1].in, u, dt);
        }
        return a.value;
    }

    // The tangents follow from the keys.
    bool operator==(const AnimationCurve& other) const { return wrap == other.wrap && keys_ == other.keys_; }

    /// {"keys", "wrap"}, both required.
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(keys_, "keys");
        c.encode(wrap, "wrap");
    }
    static AnimationCurve decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        AnimationCurve curve;
        curve.keys_ = c.decode<std::vector<Key>>("keys");
        curve.wrap = c.decode<CurveWrap>("wrap");
        curve.settleTangents();
        return curve;
    }

private:
    struct Tangents {
        Value in, out;
    };

    std::vector<Key> keys_;
    // Each key's tangents as a segment uses them: the given one, else the
    // automatic one, worked out once when the keys change instead of twice
    // per evaluation.
    std::vector<Tangents> tangents_;

    void settleTangents() {
        tangents_.resize(keys_.size());
        for (size_t i = 0; i < keys_.size(); ++i) {
            const Key& k = keys_[i];
            const bool needsAuto = !k.inTangent || !k.outTangent;
            const Value automatic = needsAuto ? autoTangent(i) : Traits::zero();
            tangents_[i] = Tangents{k.inTangent ? *k.inTangent : automatic, k.outTangent ? *k.outTangent : automatic};
        }
    }

    // A strict weak order on times with NaN after every number.
    static bool earlier(float a, float b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    }

    // The central difference of the neighbours; the one-sided one at the ends.
    Value autoTangent(size_t i) const {
        size_t p = i > 0 ? i - 1 : 0;
        size_t n = std::min(i + 1, keys_.size() - 1);
        return Traits::slope(keys_[p].value, keys_[n].value, keys_[n].time - keys_[p].time);
    }

    // Only called when the keys span a positive time.
    [[gnu::always_inline]] float wrapped(float t) const {
        float start = startTime(), length = duration();
        switch (wrap) {
        case CurveWrap::clamp: return t;
        case CurveWrap::loop: {
            if (start <= t && t <= start + length) return t;
            float r = std::fmod(t - start, length);
            if (r < 0) r += length;
            return start + r;
        }
        case CurveWrap::pingPong: {
            float r = std::fmod(t - start, 2 * length);
            if (r < 0) r += 2 * length;
            return r <= length ? start + r : start + 2 * length - r;
        }
        }
        return t;
    }
};

} // namespace quarn
