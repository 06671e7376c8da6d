#pragma once
#include "EngineCore/Coding.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The form an entity's `Transform` travels in over the network.
enum class NetTransformEncoding : uint8_t {
    /// The networking layer's quantised form.
    quantized,
    /// Full float precision.
    exact,
};

/// "quantized" or "exact".
std::string_view rawValue(NetTransformEncoding encoding);
/// The case with exactly that text (case-sensitive), else none.
std::optional<NetTransformEncoding> netTransformEncodingFromRawValue(std::string_view text);

template <>
struct EnumText<NetTransformEncoding> {
    static std::string_view name(NetTransformEncoding e) { return rawValue(e); }
    static std::optional<NetTransformEncoding> fromName(std::string_view text) {
        return netTransformEncodingFromRawValue(text);
    }
};

/// Marks an entity for network replication: which of its components are
/// sent (by component name; the parent link goes by itself, so "$parent"
/// here is ignored), with which priority, and how its `Transform` travels.
struct Replicated {
    static constexpr std::string_view componentName = "Replicated";

    std::vector<std::string> components;
    float priority = 1;
    NetTransformEncoding transform = NetTransformEncoding::quantized;

    Replicated() = default;
    Replicated(std::vector<std::string> components, float priority = 1,
               NetTransformEncoding transform = NetTransformEncoding::quantized)
        : components(std::move(components)), priority(priority), transform(transform) {}

    bool operator==(const Replicated&) const = default;

    /// All three keys; reading needs "components", "priority" defaults to 1
    /// and "transform" to "quantized".
    void encode(Encoder& encoder) const;
    static Replicated decode(Decoder& decoder);
};

} // namespace quarn
