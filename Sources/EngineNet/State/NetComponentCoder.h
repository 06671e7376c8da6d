#pragma once
#include "EngineNet/Codec/NetBinaryDecoder.h"
#include "EngineNet/Codec/NetBinaryEncoder.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quarn {

/// One component value as the opaque bytes replication sends under its
/// name: `Transform` in its quantized or exact wire form, components with a
/// compact form (`NetCustomEncoding`) in that form, every other component
/// through the value codec, entity fields through the mapping when one is
/// given.
namespace NetComponentCoder {

/// One position unit in metres.
inline constexpr float positionStep = 1.0f / 1024.0f;

/// Throws what the value codec throws (and EncodingError for a type
/// without encoding).
std::vector<uint8_t> encode(const AnyComponent& component, NetTransformEncoding transform,
                            const NetEntityMapping* entities = nullptr);
template <Component T>
std::vector<uint8_t> encode(const T& component, NetTransformEncoding transform,
                            const NetEntityMapping* entities = nullptr) {
    return encode(AnyComponent(component), transform, entities);
}
std::vector<uint8_t> encodeTransform(const Transform& transform, NetTransformEncoding encoding);

/// By registered name: "Transform" by its wire form, else the registry's
/// type (an unknown name throws NetError unknownComponent), by its compact
/// form or the value codec without a mapping.
AnyComponent decode(std::span<const uint8_t> bytes, std::string_view componentName);
/// Through the value codec, with the mapping when one is given.
AnyComponent decode(std::span<const uint8_t> bytes, const ComponentType& type, const NetEntityMapping* entities);
template <Component T>
T decode(std::span<const uint8_t> bytes, const NetEntityMapping* entities) {
    NetBinaryDecoder decoder;
    if (entities) decoder.userInfo.emplace(std::string(CodingUserInfoKey::netEntities),
                                           static_cast<const EntityIDMapping*>(entities));
    return decoder.decode<T>(bytes);
}
/// Throws the NetError of `QuantizedTransform(bytes)`.
Transform decodeTransform(std::span<const uint8_t> bytes);

/// A short form of `current` against `baseline`: none when either does not
/// read, either is exact, or their flags or scales differ.
std::optional<std::vector<uint8_t>> transformDelta(std::span<const uint8_t> baseline,
                                                   std::span<const uint8_t> current);
/// The longest transform delta: the mask, three varints and the rotation.
inline constexpr std::size_t maxTransformDeltaBytes = 1 + 3 * 10 + 4;
/// `transformDelta` written into `out`, for an encoder that writes it in
/// place: its length, or 0 for none.
std::size_t writeTransformDelta(std::span<const uint8_t> baseline, std::span<const uint8_t> current,
                                std::span<uint8_t, maxTransformDeltaBytes> out);
/// The current transform's bytes from a delta and its baseline. Throws
/// NetError: the baseline's read errors, "delta of an exact transform",
/// "truncated", "transform delta mask", "varint", "rotation delta",
/// "trailing bytes".
std::vector<uint8_t> applyTransformDelta(std::span<const uint8_t> delta, std::span<const uint8_t> baseline);
/// The longest transform: flags, three varints, rotation and three scales.
inline constexpr std::size_t maxTransformBytes = 1 + 3 * 10 + 4 + 3 * 4;
/// `applyTransformDelta` written into `out`: its length. Throws the same.
std::size_t writeAppliedTransformDelta(std::span<const uint8_t> delta, std::span<const uint8_t> baseline,
                                       std::span<uint8_t, maxTransformBytes> out);

} // namespace NetComponentCoder

} // namespace quarn
