#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quarn {

/// A handle to an entity of one running world: the slot index and the
/// slot's generation when the entity was spawned. A handle whose generation
/// no longer matches its slot is stale.
struct Entity {
    uint32_t index = 0;
    uint32_t generation = 0;

    constexpr Entity() = default;
    constexpr Entity(uint32_t index, uint32_t generation) : index(index), generation(generation) {}

    /// The null handle: index and generation both 4294967295.
    static const Entity invalid;

    /// "Entity(3v1)".
    std::string description() const;

    /// Without a scene or network context: an object whose only key
    /// "$entity" holds [index, generation].
    void encode(Encoder& encoder) const;
    static Entity decode(Decoder& decoder);

    bool operator==(const Entity&) const = default;
};

inline constexpr Entity Entity::invalid{0xFFFFFFFFu, 0xFFFFFFFFu};

} // namespace quarn

template <>
struct std::hash<quarn::Entity> {
    size_t operator()(const quarn::Entity& e) const noexcept {
        return std::hash<uint64_t>()((uint64_t(e.index) << 32) | e.generation);
    }
};
