#pragma once
#include "EngineScene/World/EntityID.h"

#include <unordered_map>

namespace quarn {

/// How a load treats the identifiers found in its records.
struct EntityIDPolicy {
    enum class Kind : uint8_t {
        /// A saved identifier becomes its image in `map`; a fresh one when the
        /// map lacks it or the image is taken.
        mapping,
        /// A saved identifier is kept unless it is taken; then a fresh one.
        keepUnique,
        /// Every saved identifier is replaced by a fresh one.
        regenerate,
    };

    Kind kind = Kind::keepUnique;
    /// The payload of `mapping`; empty for the other kinds.
    std::unordered_map<EntityID, EntityID> map;

    static EntityIDPolicy mapping(std::unordered_map<EntityID, EntityID> map) {
        return EntityIDPolicy{Kind::mapping, std::move(map)};
    }
    static EntityIDPolicy keepUnique() { return EntityIDPolicy{Kind::keepUnique, {}}; }
    static EntityIDPolicy regenerate() { return EntityIDPolicy{Kind::regenerate, {}}; }

    bool operator==(const EntityIDPolicy&) const = default;
};

} // namespace quarn
