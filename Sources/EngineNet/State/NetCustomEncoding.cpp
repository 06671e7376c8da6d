#include "EngineNet/State/NetCustomEncoding.h"

namespace quarn {

std::span<const NetCustomEncoding> NetCustomEncoding::all() {
    // Compact forms join here as their components gain them.
    return {};
}

const NetCustomEncoding* NetCustomEncoding::find(std::string_view componentName) {
    for (const NetCustomEncoding& entry : all())
        if (entry.componentName == componentName) return &entry;
    return nullptr;
}

} // namespace quarn
