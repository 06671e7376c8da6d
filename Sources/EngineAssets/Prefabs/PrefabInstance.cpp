/*
 * Reads, writes and describes the changes that set a prefab instance or variant apart from its
 * prefab, and words the errors of prefab operations. A place inside a component is one string
 * split at dots, so element keys are escaped before they join a path and unescaped after the
 * split. The decoders check the form of the data only, not whether the entities or paths it names
 * exist.
 */
#include "EngineAssets/Prefabs/PrefabInstance.h"

#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>

namespace quarn {

std::string_view EnumText<PrefabOverride::Kind>::name(Kind kind) {
    switch (kind) {
    case Kind::field: return "field";
    case Kind::addedComponent: return "addedComponent";
    case Kind::removedComponent: return "removedComponent";
    case Kind::removedEntity: return "removedEntity";
    case Kind::addedEntity: return "addedEntity";
    case Kind::removedElement: return "removedElement";
    }
    // Reached only by a number that is none of the enumerators; the switch has no default case.
    return "field";
}

namespace {
std::string first8(std::string_view text) { return std::string(text.substr(0, 8)); }

// The search goes on behind the inserted text, so turning "%" into "%25" doesn't find its own "%"
// again and loop forever. `from` must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
} // namespace

// An override without a component shows "?" in its place. An added entity is shown by its own ID,
// which is held in `path`; `entity` isn't part of that text.
std::string PrefabOverride::description() const {
    const std::string name = component.value_or("?");
    const std::string where = path.value_or("");
    switch (kind) {
    case Kind::field: return name + "." + where;
    case Kind::addedComponent: return "+" + name;
    case Kind::removedComponent: return "-" + name;
    case Kind::removedEntity: return "-entity " + first8(entity);
    case Kind::addedEntity: return "+child " + first8(where);
    case Kind::removedElement: return "-" + name + "." + where;
    }
    return name;
}

void PrefabOverride::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(kind, "kind");
    c.encode(entity, "entity");
    c.encodeIfPresent(component, "component");
    c.encodeIfPresent(path, "path");
    c.encodeIfPresent(value, "value");
    c.encodeIfPresent(index, "index");
}

// Which optional fields belong to which kind isn't checked, so a caller must expect, say, a
// `field` override without a path.
PrefabOverride PrefabOverride::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabOverride o;
    o.kind = c.decode<Kind>("kind");
    o.entity = c.decode<std::string>("entity");
    o.component = c.decodeIfPresent<std::string>("component");
    o.path = c.decodeIfPresent<std::string>("path");
    // Null is a value here (an added component that failed to encode).
    if (c.contains("value")) o.value = c.decodeNil("value") ? JSONValue() : c.decode<JSONValue>("value");
    o.index = c.decodeIfPresent<int64_t>("index");
    return o;
}

// "%" has to be escaped first, or the "%" of each new "%2E" would be escaped again. The key "a.b%"
// becomes "a.b%25", then "@a%2Eb%25", which holds no dot that could split the path.
std::string PrefabOverride::keyedSegment(std::string_view key) {
    std::string text(key);
    replaceAll(text, "%", "%25");
    replaceAll(text, ".", "%2E");
    return "@" + text;
}

// Undoes the escapes in reverse order. The key "%2E" is stored as "@%252E"; the first step finds
// nothing in it and the second gives "%2E" back, while the other order would end in ".".
std::optional<std::string> PrefabOverride::segmentKey(std::string_view segment) {
    if (segment.empty() || segment[0] != '@') return std::nullopt;
    std::string text(segment.substr(1));
    replaceAll(text, "%2E", ".");
    replaceAll(text, "%25", "%");
    return text;
}

// A path with n dots gives n + 1 segments, empty ones included: "a..b" gives "a", "" and "b".
// Segments come back still escaped, so `segmentKey` must be applied after the split, never before.
std::vector<std::string> PrefabOverride::pathSegments(std::string_view path) {
    std::vector<std::string> segments;
    if (path.empty()) return segments;
    segments.reserve(std::size_t(std::count(path.begin(), path.end(), '.')) + 1);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        segments.emplace_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return segments;
}

// An "id" of another type, such as a number, doesn't end the search; "name" is tried next. An
// empty string counts as a key.
std::optional<std::string> PrefabOverride::elementKey(const JSONValue& element) {
    if (const JSONValue* id = element.member("id"); id && id->isString()) return *id->asString();
    if (const JSONValue* name = element.member("name"); name && name->isString()) return *name->asString();
    return std::nullopt;
}

void PrefabVariant::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(base, "base");
    c.encode(overrides, "overrides");
}

PrefabVariant PrefabVariant::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabVariant variant;
    variant.base = c.decode<AssetReference>("base");
    variant.overrides = c.decode<std::vector<PrefabOverride>>("overrides");
    return variant;
}

FieldHintTable PrefabInstance::fieldHints() {
    return {{"prefab", FieldHints{.readOnly = true}},
            {"entities", FieldHints{.readOnly = true}},
            {"overrides", FieldHints{.readOnly = true}}};
}

// Walks the whole map on each call. If several entries refer to the same entity, the smallest
// local ID wins, because the map is ordered by it.
std::optional<std::string> PrefabInstance::localID(const EntityID& id) const {
    for (const auto& [local, ref] : entities)
        if (ref.id == id) return local;
    return std::nullopt;
}

void PrefabInstance::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(prefab, "prefab");
    c.encode(entities, "entities");
    c.encode(overrides, "overrides");
}

PrefabInstance PrefabInstance::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabInstance instance;
    instance.prefab = c.decode<AssetReference>("prefab");
    instance.entities = c.decode<std::map<std::string, EntityRef>>("entities");
    instance.overrides = c.decode<std::vector<PrefabOverride>>("overrides");
    return instance;
}

// Runs while the `Error` base is being built, before the `value` member exists, so it is static
// and works on its argument alone. A new alternative of `Value` needs an overload here, or the
// visit doesn't compile.
std::string PrefabError::describe(const Value& value) {
    struct Describe {
        std::string operator()(const NotOneRoot& e) const {
            return "A linked prefab needs exactly one root entity (it has " + std::to_string(e.roots) + ")";
        }
        std::string operator()(const NoSuchPrefabEntity& e) const {
            return "The prefab has no entity " + first8(e.localID);
        }
        std::string operator()(const ReadOnly& e) const {
            return e.name + " can't be edited: only .prefab files can (create a prefab from the instance)";
        }
        std::string operator()(const Unreadable& e) const { return "The prefab doesn't load: " + e.reason; }
        std::string operator()(const Cycle& e) const {
            return "The prefab variants form a cycle through " + e.reference.description();
        }
        std::string operator()(const MissingBase& e) const {
            return "The variant's base prefab " + e.reference.description() + " isn't available";
        }
        std::string operator()(const NotAnInstance&) const { return "The entity isn't part of a prefab instance"; }
    };
    return std::visit(Describe{}, value);
}

} // namespace quarn
