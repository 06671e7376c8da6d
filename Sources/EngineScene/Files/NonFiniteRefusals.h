#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Math+Coding.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// A number read from a file that is NaN or infinite is refused, so that no
// such value enters a component. A reader whose decoder carries a
// `NonFiniteRefusals` in its user information (every scene load does) lists
// the field there and reads on as though the value were absent: the field
// keeps its default and the load goes on. Without one the read fails with
// corrupted data at the field, so a setter that writes through decoding
// leaves the component as it was.

namespace quarn {

class NonFiniteRefusals {
public:
    static constexpr std::string_view key = "Engine.NonFiniteRefusals";
    /// Fields named in full; those past this many are only counted.
    static constexpr std::size_t listedFields = 100;

    NonFiniteRefusals() = default;
    NonFiniteRefusals(const NonFiniteRefusals&) = delete;
    NonFiniteRefusals& operator=(const NonFiniteRefusals&) = delete;

    /// Sends the refusals of reads under `info` here; the list must outlive them.
    void attach(CodingUserInfo& info);
    static NonFiniteRefusals* find(const CodingUserInfo& info);

    /// Refuses `value` (its text as read: "nan", "[1.0, inf, 0.0]") found at
    /// `path`: listed in the list `info` carries, else thrown as corrupted
    /// data at `path`.
    static void refuse(const CodingUserInfo& info, CodingPath path, std::string value);

    /// Each refused field with its value, in reading order: "Hitbox.rehitInterval
    /// inf", in a scene "entity 3 Interactable.range nan".
    const std::vector<std::string>& fields() const { return fields_; }
    int64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }

    /// "<source>: refused non-finite values, which keep their defaults: a nan;
    /// b inf (and 4 more)"; empty when nothing was refused.
    std::string message(std::string_view source) const;
    /// Logs `message(source)` as an asset warning; nothing when it is empty.
    void warn(std::string_view source) const;

private:
    std::vector<std::string> fields_;
    int64_t count_ = 0;
};

namespace detail {
template <class V> inline constexpr int finiteLaneCount = 1;
template <> inline constexpr int finiteLaneCount<vec2> = 2;
template <> inline constexpr int finiteLaneCount<vec3> = 3;
template <> inline constexpr int finiteLaneCount<vec4> = 4;

inline bool finiteLanes(float v) { return std::isfinite(v); }
inline bool finiteLanes(double v) { return std::isfinite(v); }
template <class V>
    requires(finiteLaneCount<V> > 1)
bool finiteLanes(const V& v) {
    for (int i = 0; i < finiteLaneCount<V>; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
inline bool finiteLanes(const Quat& q) { return finiteLanes(q.vector); }

std::string laneText(float value);
std::string laneText(double value);
template <class V>
    requires(finiteLaneCount<V> > 1)
std::string laneText(const V& v) {
    std::string text = "[";
    for (int i = 0; i < finiteLaneCount<V>; ++i) text += (i ? ", " : "") + laneText(v[i]);
    return text + "]";
}
inline std::string laneText(const Quat& q) { return laneText(q.vector); }
} // namespace detail

/// The numeric types read through `decodeFiniteIfPresent`.
template <class T>
concept FiniteCoded = std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, vec2> ||
                      std::is_same_v<T, vec3> || std::is_same_v<T, vec4> || std::is_same_v<T, Quat>;

/// The member's value; none when it is missing or null, or when a lane of it
/// is NaN or infinite (refused as above). Other failures pass on.
template <FiniteCoded T>
std::optional<T> decodeFiniteIfPresent(const Decoder& decoder, KeyedDecodingContainer& c, const CodingKey& key) {
    std::optional<T> value = c.decodeIfPresent<T>(key);
    if (!value || detail::finiteLanes(*value)) return value;
    CodingPath path = c.codingPath();
    path.push_back(key);
    NonFiniteRefusals::refuse(decoder.userInfo(), std::move(path), detail::laneText(*value));
    return std::nullopt;
}

/// A map of numbers by name, each entry that is NaN or infinite refused on
/// its own (the others are kept); none when the member is missing or null.
std::optional<std::map<std::string, float, std::less<>>> decodeFiniteValuesIfPresent(const Decoder& decoder,
                                                                                     KeyedDecodingContainer& c,
                                                                                     const CodingKey& key);

} // namespace quarn
