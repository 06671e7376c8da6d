#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/World/EntityID.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// A component field that points at another entity by its stable
/// identifier, so that it survives saving, prefabs and replication; the
/// world resolves it to the current handle (`World::resolve`). Stored as
/// null for no target, else as {"$ref": "<32 hexadecimal digits>"}.
struct EntityRef {
    static constexpr std::string_view codingKey = "$ref";

    /// None: the reference points at nothing.
    std::optional<EntityID> id;

    EntityRef() = default;
    explicit EntityRef(std::optional<EntityID> id) : id(id) {}

    /// The reference with no target.
    static const EntityRef none;
    bool isNone() const { return !id.has_value(); }

    /// "EntityRef(none)" or "EntityRef(<32 digits>)".
    std::string description() const;

    /// Writes null, or an object with "$ref" holding the identifier's text.
    void encode(Encoder& encoder) const;
    /// Reads null, a bare identifier string, or an object whose optional
    /// "$ref" holds one (absent, null or empty: no target). Malformed text is
    /// corrupted data "Bad entity id '<text>'". While a scene loads (a
    /// `SceneDecodingContext` in the user information) the identifier follows
    /// the load's `uidRemap`.
    static EntityRef decode(Decoder& decoder);

    bool operator==(const EntityRef&) const = default;
};

inline const EntityRef EntityRef::none{};

} // namespace quarn

template <>
struct std::hash<quarn::EntityRef> {
    size_t operator()(const quarn::EntityRef& ref) const noexcept {
        size_t seed = std::hash<uint64_t>()(ref.id ? 1 : 0);
        auto mix = [&seed](uint64_t v) {
            seed ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        if (ref.id) {
            mix(ref.id->high);
            mix(ref.id->low);
        }
        return seed;
    }
};
