#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Files/SceneCoding.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/EntityID.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

/// A scene document: entity hierarchies with their components, one record
/// per entity, parents before their children. Entity handles inside
/// components are record numbers; components of types the reader does not
/// know are kept as raw JSON and written back unchanged.
struct SceneFile {
    /// One record: its number, its parent's record number, its stable
    /// identity and its components by name.
    struct EntityRecord;

    /// A component as read: decoded (`AnyComponent`) or kept raw (`JSONValue`).
    using ComponentValue = std::variant<AnyComponent, JSONValue>;

    std::vector<EntityRecord> entities;

    /// "Quarn.Scene".
    static const std::string& format();
    static constexpr int64_t currentVersion = 2;
    /// Documents above this size are refused before they are parsed.
    static constexpr size_t maxDocumentBytes = size_t(1) << 30;
    /// Arrays and objects nested deeper than this are refused by the parser.
    static constexpr size_t maxNestingDepth = 256;

    /// Checks the tag, then the version, then reads the records and checks
    /// their numbering. Throws SceneError or the decoder's errors.
    static SceneFile decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

    /// Parses document bytes into a tree with the scene limits; "$entity"
    /// objects are left for `Entity`'s coding.
    static JSONValue parse(std::string_view bytes);
};

struct SceneFile::EntityRecord {
    int64_t id = 0;
    std::optional<int64_t> parent;
    std::optional<EntityID> uid;
    std::map<std::string, ComponentValue> components;

    /// Inside a load (a `SceneDecodingContext` in the user information)
    /// members of registered, serialised types are decoded; every other
    /// member is kept raw.
    static EntityRecord decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

    /// Decodes the member `key` of `components` as `type`.
    static AnyComponent decode(const ComponentType& type, KeyedDecodingContainer& components, const CodingKey& key);
};

} // namespace quarn
