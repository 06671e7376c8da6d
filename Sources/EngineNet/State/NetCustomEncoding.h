#pragma once
#include "EngineScene/World/Component.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarn {

/// Components that travel in a compact form of their own instead of the
/// value codec, by component name. The table belongs to the networking
/// layer, so no lower module needs to know of the network.
struct NetCustomEncoding {
    std::string_view componentName;
    /// The component's bytes; `component` is of the named type.
    std::vector<uint8_t> (*netEncoded)(const AnyComponent& component);
    /// A value of the named type, or a thrown `NetError`.
    AnyComponent (*netDecoded)(std::span<const uint8_t> bytes);

    /// Every entry.
    static std::span<const NetCustomEncoding> all();
    /// The entry of a component name, or null.
    static const NetCustomEncoding* find(std::string_view componentName);
};

} // namespace quarn
