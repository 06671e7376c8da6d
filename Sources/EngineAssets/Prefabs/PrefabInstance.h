#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityRef.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

/// One change of a prefab instance against its prefab. `entity` is a local
/// ID (the 32 hexadecimal digits of the template entity's ID); which entity
/// it names, and which of the other fields are set, depends on the kind.
struct PrefabOverride {
    enum class Kind : uint8_t { field, addedComponent, removedComponent, removedEntity, addedEntity, removedElement };

    Kind kind = Kind::field;
    std::string entity;
    /// A component name.
    std::optional<std::string> component;
    /// A path inside the component's JSON ("." between segments; an array
    /// element by position or as "@" and its escaped key), or the own ID of
    /// an added entity.
    std::optional<std::string> path;
    /// The new value with entity references as local IDs.
    std::optional<JSONValue> value;
    /// The sibling index of an added entity.
    std::optional<int64_t> index;

    PrefabOverride() = default;
    PrefabOverride(Kind kind, std::string entity, std::optional<std::string> component = std::nullopt,
                   std::optional<std::string> path = std::nullopt, std::optional<JSONValue> value = std::nullopt,
                   std::optional<int64_t> index = std::nullopt)
        : kind(kind), entity(std::move(entity)), component(std::move(component)), path(std::move(path)),
          value(std::move(value)), index(index) {}

    bool operator==(const PrefabOverride&) const = default;

    /// A short text for lists: "Light.intensity", "+Light", "-entity 0123abcd", ...
    std::string description() const;

    /// "kind" and "entity" always, the others when present; reading needs
    /// the first two and an exact kind text.
    void encode(Encoder& encoder) const;
    static PrefabOverride decode(Decoder& decoder);

    /// An array element's key segment: "@" and the key with "%" written as
    /// "%25", then "." as "%2E".
    static std::string keyedSegment(std::string_view key);
    /// The key of a segment made by `keyedSegment`, or none when the segment
    /// does not start with "@".
    static std::optional<std::string> segmentKey(std::string_view segment);
    /// The path's segments; the empty path has none.
    static std::vector<std::string> pathSegments(std::string_view path);
    /// The key an array element answers to: its "id" member when that is a
    /// string, else its "name" member when that is a string.
    static std::optional<std::string> elementKey(const JSONValue& element);
};

template <>
struct EnumText<PrefabOverride::Kind> : EnumTextFromCases<PrefabOverride::Kind> {
    using Kind = PrefabOverride::Kind;
    static constexpr std::array<Kind, 6> allCases{Kind::field,         Kind::addedComponent, Kind::removedComponent,
                                                  Kind::removedEntity, Kind::addedEntity,    Kind::removedElement};
    static std::string_view name(Kind kind);
};

/// A prefab made from another by applying overrides to it.
struct PrefabVariant {
    AssetReference base;
    /// Their entities are local IDs of the base's template.
    std::vector<PrefabOverride> overrides;

    PrefabVariant() = default;
    PrefabVariant(AssetReference base, std::vector<PrefabOverride> overrides)
        : base(std::move(base)), overrides(std::move(overrides)) {}

    bool operator==(const PrefabVariant&) const = default;

    /// The tag of variant files, compared exactly.
    static constexpr std::string_view format = "vlk-prefab-variant";
    static constexpr int64_t currentVersion = 1;

    /// A variant file's members, all required on reading.
    struct File {
        std::string format;
        int64_t version = 0;
        AssetReference base;
        std::vector<PrefabOverride> overrides;

        void encode(Encoder& encoder) const;
        static File decode(Decoder& decoder);
    };

    /// The variant a variant file holds; none for bytes that are not one (no
    /// JSON object, or a "format" that is absent, not a string or another
    /// tag). A variant file with a missing or mistyped member throws the
    /// decoding error; one of a newer version throws `AssetError::unreadable`
    /// "written by a newer engine".
    static std::optional<PrefabVariant> fromFileData(std::span<const uint8_t> bytes);
    /// The variant file: pretty-printed with sorted keys ("base", "format",
    /// "overrides", "version"), no final line break. Throws the encoder's error.
    std::vector<uint8_t> fileData() const;

    /// "base" and "overrides", both required.
    void encode(Encoder& encoder) const;
    static PrefabVariant decode(Decoder& decoder);
};

/// The root of a linked prefab instance: which prefab it came from, which
/// of its entities plays which part of the prefab, and its changes.
struct PrefabInstance {
    static constexpr std::string_view componentName = "PrefabInstance";
    static FieldHintTable fieldHints();

    AssetReference prefab;
    /// Local ID to the instance entity playing that part.
    std::map<std::string, EntityRef> entities;
    /// Applied in order.
    std::vector<PrefabOverride> overrides;

    PrefabInstance() = default;
    PrefabInstance(AssetReference prefab, std::map<std::string, EntityRef> entities,
                   std::vector<PrefabOverride> overrides = {})
        : prefab(std::move(prefab)), entities(std::move(entities)), overrides(std::move(overrides)) {}

    bool operator==(const PrefabInstance&) const = default;

    /// The local ID whose entry refers to `id`, or none.
    std::optional<std::string> localID(const EntityID& id) const;

    /// All three keys, always written and required on reading.
    void encode(Encoder& encoder) const;
    static PrefabInstance decode(Decoder& decoder);
};

/// Which prefab instance an entity belongs to.
struct PrefabLink {
    /// The entity carrying the `PrefabInstance`.
    Entity root = Entity::invalid;
    AssetReference prefab;
    /// Absent for an entity inside the instance that is not part of the prefab.
    std::optional<std::string> local;

    bool operator==(const PrefabLink&) const = default;
};

/// The error of the prefab operations.
struct PrefabError : Error {
    struct NotOneRoot {
        int64_t roots;
        bool operator==(const NotOneRoot&) const = default;
    };
    struct NoSuchPrefabEntity {
        std::string localID;
        bool operator==(const NoSuchPrefabEntity&) const = default;
    };
    struct ReadOnly {
        std::string name;
        bool operator==(const ReadOnly&) const = default;
    };
    struct Unreadable {
        std::string reason;
        bool operator==(const Unreadable&) const = default;
    };
    struct Cycle {
        AssetReference reference;
        bool operator==(const Cycle&) const = default;
    };
    struct MissingBase {
        AssetReference reference;
        bool operator==(const MissingBase&) const = default;
    };
    struct NotAnInstance {
        bool operator==(const NotAnInstance&) const = default;
    };
    using Value = std::variant<NotOneRoot, NoSuchPrefabEntity, ReadOnly, Unreadable, Cycle, MissingBase, NotAnInstance>;

    explicit PrefabError(Value value) : Error(describe(value)), value(std::move(value)) {}
    static PrefabError notOneRoot(int64_t roots) { return PrefabError(NotOneRoot{roots}); }
    static PrefabError noSuchPrefabEntity(std::string localID) {
        return PrefabError(NoSuchPrefabEntity{std::move(localID)});
    }
    static PrefabError readOnly(std::string name) { return PrefabError(ReadOnly{std::move(name)}); }
    static PrefabError unreadable(std::string reason) { return PrefabError(Unreadable{std::move(reason)}); }
    static PrefabError cycle(AssetReference reference) { return PrefabError(Cycle{std::move(reference)}); }
    static PrefabError missingBase(AssetReference reference) { return PrefabError(MissingBase{std::move(reference)}); }
    static PrefabError notAnInstance() { return PrefabError(NotAnInstance{}); }

    static std::string describe(const Value& value);

    friend bool operator==(const PrefabError& a, const PrefabError& b) { return a.value == b.value; }

    Value value;
};

} // namespace quarn
