#pragma once
#include "EngineCore/Coding.h"

#include <functional>
#include <string>

namespace quarn {

/// How states, motions and layers name a clip: a key registered in an
/// `AnimationLibrary`, or the text of an asset reference ("asset:" and 32
/// hexadecimal digits, optionally "#" and a sub-asset).
struct AnimationClipHandle {
    std::string key;

    AnimationClipHandle() = default;
    explicit AnimationClipHandle(std::string key) : key(std::move(key)) {}

    /// "clip '<key>'".
    std::string description() const { return "clip '" + key + "'"; }

    bool operator==(const AnimationClipHandle&) const = default;

    /// The bare key as one JSON string.
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(key); }
    static AnimationClipHandle decode(Decoder& decoder) {
        return AnimationClipHandle(decoder.singleValueContainer().decode<std::string>());
    }
};

} // namespace quarn

template <>
struct std::hash<quarn::AnimationClipHandle> {
    size_t operator()(const quarn::AnimationClipHandle& handle) const noexcept {
        return std::hash<std::string>()(handle.key);
    }
};
