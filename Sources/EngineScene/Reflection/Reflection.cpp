/*
 * Turns a component into a tree of nodes by letting its own encoding write into recording
 * containers, then reads that tree as descriptors or uses it to check a new field value. Reading
 * goes from `reflect` to `fill`, which settles leaves and enumerations itself and hands other
 * types to `ReflectionEncoder`; its containers append child nodes and call `fill` again for nested
 * values. Writing finds the target node, asks it for fitting JSON, puts that into the encoded
 * component and decodes the whole. Encoders and containers hold plain node pointers, so the root
 * must outlive them.
 */
#include "EngineScene/Reflection/Reflection.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Files/SceneError.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

namespace {

using Case = FieldKind::Case;
using ReflectedLeaf = std::pair<FieldKind, std::optional<FieldValue>>;

// One leaf type: its coding descriptor, its kind, and how a value of it
// becomes a field value.
struct LeafType {
    // Compared by address, so a type is recognised only through the descriptor object
    // `codableType` returns for it.
    const CodableType* type;
    Case kind;
    // The pointer is cast back without a check, so it must point at a value of exactly `type`.
    FieldValue (*read)(const void* value);
};

// Widening by signedness first selects the right `clampedInt` overload: a `uint8_t` 200 passes
// through `uint64_t` and stays 200, while a `uint64_t` above INT64_MAX ends as INT64_MAX.
template <class T> FieldValue readInt(const void* v) {
    return FieldValue(ReflectionNode::clampedInt(std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>(
        *static_cast<const T*>(v))));
}
template <class T> LeafType intLeaf() { return {&codableType<T>(), Case::int_, &readInt<T>}; }

const std::vector<LeafType>& leafTypes() {
    // `int64_t` and `long long` are distinct types on platforms where `int64_t` is `long`, so both
    // are listed, and likewise the unsigned pair. Where they are the same type the second entry
    // only repeats the first, at which the search already stops.
    static const std::vector<LeafType> table{
        {&codableType<bool>(), Case::bool_, [](const void* v) { return FieldValue(*static_cast<const bool*>(v)); }},
        {&codableType<std::string>(), Case::string,
         [](const void* v) { return FieldValue(*static_cast<const std::string*>(v)); }},
        {&codableType<float>(), Case::float_,
         [](const void* v) { return FieldValue(double(*static_cast<const float*>(v))); }},
        {&codableType<double>(), Case::float_, [](const void* v) { return FieldValue(*static_cast<const double*>(v)); }},
        intLeaf<int8_t>(), intLeaf<int16_t>(), intLeaf<int32_t>(), intLeaf<int64_t>(), intLeaf<long long>(),
        intLeaf<uint8_t>(), intLeaf<uint16_t>(), intLeaf<uint32_t>(), intLeaf<uint64_t>(),
        intLeaf<unsigned long long>(),
        {&codableType<vec2>(), Case::vec2, [](const void* v) { return FieldValue(*static_cast<const vec2*>(v)); }},
        {&codableType<vec3>(), Case::vec3, [](const void* v) { return FieldValue(*static_cast<const vec3*>(v)); }},
        {&codableType<vec4>(), Case::vec4, [](const void* v) { return FieldValue(*static_cast<const vec4*>(v)); }},
        {&codableType<Quat>(), Case::quat, [](const void* v) { return FieldValue(*static_cast<const Quat*>(v)); }},
        {&codableType<Entity>(), Case::entity,
         [](const void* v) { return FieldValue(*static_cast<const Entity*>(v)); }},
    };
    return table;
}

// Null means "not a plain leaf", and the callers then try entity references, text-like types,
// enumerations or the type's own encoding.
const LeafType* findLeaf(const CodableType& type) {
    for (const LeafType& leaf : leafTypes())
        if (leaf.type == &type) return &leaf;
    return nullptr;
}

// Takes a pointer because `fillNil` may have no type at all; null simply compares unequal.
bool isEntityRef(const CodableType* type) { return type == &codableType<EntityRef>(); }

class KeyedReflection;
class UnkeyedReflection;

// A child appended under `key`.
ReflectionNode& appendChild(ReflectionNode& parent, std::string key) {
    // Each child lives behind its own pointer, so the returned reference, and containers built on
    // it, stay valid when `children` grows and moves its elements.
    parent.children.emplace_back(std::move(key), std::make_shared<ReflectionNode>());
    return *parent.children.back().second;
}

// Leaves `isOptional` alone; for a leaf inside an optional, `fillOptional` sets that mark after
// the value is written.
void setLeaf(ReflectionNode& node, Case kind, FieldValue value) {
    node.kind = FieldKind::simple(kind);
    node.value = std::move(value);
}

// The primitive writes shared by the three container shapes.
struct Writes {
    // A bare nil names no type, so the field is shown as an optional of unknown kind.
    static void nil(ReflectionNode& n) { n.fillNil(nullptr); }
    static void boolean(ReflectionNode& n, bool v) { setLeaf(n, Case::bool_, FieldValue(v)); }
    static void string(ReflectionNode& n, std::string_view v) { setLeaf(n, Case::string, FieldValue(std::string(v))); }
    static void signedInt(ReflectionNode& n, int64_t v) { setLeaf(n, Case::int_, FieldValue(v)); }
    static void unsignedInt(ReflectionNode& n, uint64_t v) {
        setLeaf(n, Case::int_, FieldValue(ReflectionNode::clampedInt(v)));
    }
    static void single(ReflectionNode& n, float v) { setLeaf(n, Case::float_, FieldValue(double(v))); }
    static void dbl(ReflectionNode& n, double v) { setLeaf(n, Case::float_, FieldValue(v)); }
};

// Declared ahead because `KeyedReflection` opens unkeyed containers, whose class is defined only
// after it.
std::unique_ptr<KeyedEncodingContainerProtocol> keyedOn(ReflectionNode& node);
std::unique_ptr<UnkeyedEncodingContainerProtocol> unkeyedOn(ReflectionNode& node);

class KeyedReflection : public KeyedEncodingContainerProtocol {
public:
    explicit KeyedReflection(ReflectionNode& node) : node_(&node) {}
    const CodingPath& codingPath() const override { return emptyPath(); }
    void encodeNil(const CodingKey& key) override { Writes::nil(child(key)); }
    void encodeBool(bool v, const CodingKey& key) override { Writes::boolean(child(key), v); }
    void encodeString(std::string_view v, const CodingKey& key) override { Writes::string(child(key), v); }
    void encodeSigned(int64_t v, IntegerWidth, const CodingKey& key) override { Writes::signedInt(child(key), v); }
    void encodeUnsigned(uint64_t v, IntegerWidth, const CodingKey& key) override {
        Writes::unsignedInt(child(key), v);
    }
    void encodeFloat(float v, const CodingKey& key) override { Writes::single(child(key), v); }
    void encodeDouble(double v, const CodingKey& key) override { Writes::dbl(child(key), v); }
    // Goes through `fill` rather than straight to the type's encoding, so a `vec3` is recorded as
    // one vec3 leaf whatever its own encoding would write.
    void encodeValue(const void* value, const CodableType& type, const CodingKey& key) override {
        child(key).fill(value, type);
    }
    // The child is appended even when `value` is null, so an absent optional still shows up as a
    // field, with its kind derived from `wrapped`.
    bool encodeOptional(const void* value, const CodableType& wrapped, const CodingKey& key) override {
        child(key).fillOptional(value, wrapped);
        return true;
    }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        ReflectionNode& c = child(key);
        // Set before anything is written, so a container that stays empty is still shown as a
        // structure and not as unknown.
        c.kind = FieldKind::structure("");
        return std::make_unique<KeyedReflection>(c);
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override {
        ReflectionNode& c = child(key);
        c.kind = FieldKind::simple(Case::array);
        return unkeyedOn(c);
    }
    // The child is of unknown kind until the returned encoder opens a container on it or writes a
    // value.
    std::unique_ptr<Encoder> superEncoder() override { return std::make_unique<ReflectionEncoder>(child("super")); }
    std::unique_ptr<Encoder> superEncoder(const CodingKey& key) override {
        return std::make_unique<ReflectionEncoder>(child(key));
    }

    static const CodingPath& emptyPath() {
        static const CodingPath path;
        return path;
    }

private:
    ReflectionNode* node_;
    ReflectionNode& child(const CodingKey& key) { return appendChild(*node_, key.stringValue); }
};

class UnkeyedReflection : public UnkeyedEncodingContainerProtocol {
public:
    explicit UnkeyedReflection(ReflectionNode& node) : node_(&node) {}
    const CodingPath& codingPath() const override { return KeyedReflection::emptyPath(); }
    // The number of elements written so far, which is also the key the next element will get.
    int64_t count() const override { return int64_t(node_->children.size()); }
    void encodeNil() override { Writes::nil(child()); }
    void encodeBool(bool v) override { Writes::boolean(child(), v); }
    void encodeString(std::string_view v) override { Writes::string(child(), v); }
    void encodeSigned(int64_t v, IntegerWidth) override { Writes::signedInt(child(), v); }
    void encodeUnsigned(uint64_t v, IntegerWidth) override { Writes::unsignedInt(child(), v); }
    void encodeFloat(float v) override { Writes::single(child(), v); }
    void encodeDouble(double v) override { Writes::dbl(child(), v); }
    void encodeValue(const void* value, const CodableType& type) override { child().fill(value, type); }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer() override {
        ReflectionNode& c = child();
        c.kind = FieldKind::structure("");
        return keyedOn(c);
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer() override {
        ReflectionNode& c = child();
        c.kind = FieldKind::simple(Case::array);
        return std::make_unique<UnkeyedReflection>(c);
    }
    std::unique_ptr<Encoder> superEncoder() override { return std::make_unique<ReflectionEncoder>(child()); }

private:
    ReflectionNode* node_;
    // The key is made from the size before the append, so elements are named "0", "1", "2" and a
    // path such as "a.0" finds the first one.
    ReflectionNode& child() { return appendChild(*node_, std::to_string(node_->children.size())); }
};

// Writes into the node itself instead of a child. A type that encodes itself as one float
// therefore turns from the structure `fill` first assumed into a float leaf, and the field path
// gains no extra segment.
class SingleValueReflection : public SingleValueEncodingContainerProtocol {
public:
    explicit SingleValueReflection(ReflectionNode& node) : node_(&node) {}
    const CodingPath& codingPath() const override { return KeyedReflection::emptyPath(); }
    void encodeNil() override { Writes::nil(*node_); }
    void encodeBool(bool v) override { Writes::boolean(*node_, v); }
    void encodeString(std::string_view v) override { Writes::string(*node_, v); }
    void encodeSigned(int64_t v, IntegerWidth) override { Writes::signedInt(*node_, v); }
    void encodeUnsigned(uint64_t v, IntegerWidth) override { Writes::unsignedInt(*node_, v); }
    void encodeFloat(float v) override { Writes::single(*node_, v); }
    void encodeDouble(double v) override { Writes::dbl(*node_, v); }
    void encodeValue(const void* value, const CodableType& type) override { node_->fill(value, type); }

private:
    ReflectionNode* node_;
};

std::unique_ptr<KeyedEncodingContainerProtocol> keyedOn(ReflectionNode& node) {
    return std::make_unique<KeyedReflection>(node);
}
std::unique_ptr<UnkeyedEncodingContainerProtocol> unkeyedOn(ReflectionNode& node) {
    return std::make_unique<UnkeyedReflection>(node);
}

// Every segment that is all number characters becomes "*"; empty segments
// are dropped.
std::string hintPattern(const std::string& path) {
    // For example "tracks.12.frequency" becomes "tracks.*.frequency", and "a..b" becomes "a.b".
    std::string pattern;
    for (const std::string& segment : fieldPathSegments(path)) {
        // Without this an empty segment would count as numeric, since the loop below would find no
        // character to disprove it, and become "*".
        if (segment.empty()) continue;
        bool numeric = true;
        // The loop has no step of its own: `decode` moves `i` past one character, which may take
        // several bytes.
        for (std::size_t i = 0; i < segment.size() && numeric;)
            numeric = utf8::hasNumericValue(utf8::decode(segment, i));
        if (!pattern.empty()) pattern += '.';
        pattern += numeric ? std::string("*") : segment;
    }
    return pattern;
}

JSONValue lanes(std::initializer_list<float> values) {
    JSONArray array;
    for (float v : values) array.emplace_back(double(v));
    return array;
}

} // namespace

// MARK: Encoder

const CodingPath& ReflectionEncoder::codingPath() const { return KeyedReflection::emptyPath(); }

const CodingUserInfo& ReflectionEncoder::userInfo() const {
    static const CodingUserInfo empty;
    return empty;
}

std::unique_ptr<KeyedEncodingContainerProtocol> ReflectionEncoder::makeKeyedContainer() {
    // `fill` has already stored the type name in a structure node, and replacing the kind would
    // lose it. Only nodes of another kind, such as the fresh child behind a super encoder, become
    // an unnamed structure.
    if (node_->kind.kind() != Case::structure) node_->kind = FieldKind::structure("");
    return keyedOn(*node_);
}

std::unique_ptr<UnkeyedEncodingContainerProtocol> ReflectionEncoder::makeUnkeyedContainer() {
    // Replaces the named structure `fill` assumed, so a type that writes itself as a list is shown
    // as an array.
    node_->kind = FieldKind::simple(Case::array);
    return unkeyedOn(*node_);
}

std::unique_ptr<SingleValueEncodingContainerProtocol> ReflectionEncoder::makeSingleValueContainer() {
    return std::make_unique<SingleValueReflection>(*node_);
}

// MARK: Nodes

std::shared_ptr<ReflectionNode> ReflectionNode::reflect(const void* value, const CodableType& type) {
    auto node = std::make_shared<ReflectionNode>();
    node->fill(value, type);
    return node;
}

// The first matching test wins: optional, entity reference, leaf, listable enumeration, and last
// the type's own encoding. A leaf or enumeration thus never runs its encoding here, and nested
// optionals unwrap one level per call.
void ReflectionNode::fill(const void* v, const CodableType& type) {
    if (type.wrappedType) {
        fillOptional(type.wrappedValue(v), *type.wrappedType());
        return;
    }
    if (isEntityRef(&type)) {
        const EntityRef& ref = *static_cast<const EntityRef*>(v);
        kind = FieldKind::simple(Case::string);
        value = ref.id ? FieldValue(ref.id->description()) : FieldValue::null();
        // Optional even when the reference is set, because `json` accepts null only for optional
        // nodes and a tool must be able to clear the target.
        isOptional = true;
        isEntityReference = true;
        return;
    }
    if (std::optional<ReflectedLeaf> l = leaf(v, type)) {
        kind = std::move(l->first);
        value = std::move(l->second);
        return;
    }
    if (type.enumCases) {
        const CodableEnumCases& cases = *type.enumCases();
        kind = FieldKind::enumeration(cases.names);
        value = FieldValue::enumCase(cases.nameOf(v));
        // Parallel to the case names: `json` finds a name's index and encodes the value at the
        // same index. The node stores bare pointers and does not own the values.
        enumValues = cases.values;
        enumType = &type;
        return;
    }
    // The kind is set before encoding so that `makeKeyedContainer` can keep the name. Present
    // text-like types also come this way, and become string leaves when their encoding writes a
    // single string.
    kind = FieldKind::structure(type.name());
    if (!type.encode) throw EncodingError({}, "The type " + type.name() + " has no encoding");
    ReflectionEncoder encoder(*this);
    type.encode(v, encoder);
}

void ReflectionNode::fillOptional(const void* v, const CodableType& wrapped) {
    if (v)
        fill(v, wrapped);
    else
        fillNil(&wrapped);
    isOptional = true;
}

void ReflectionNode::fillNil(const CodableType* type) {
    // An explicit null says the field is absent, whereas a present structure or array has no value
    // at all.
    value = FieldValue::null();
    isOptional = true;
    isEntityReference = isEntityRef(type);
    children.clear();
    if (!type) {
        kind = FieldKind::simple(Case::unknown);
    } else if (std::optional<FieldKind> k = leafKind(*type)) {
        // An absent optional float is still shown as a float, so a tool knows what it may write
        // there. An absent structure falls to unknown below, and `json` then accepts nothing but
        // null for it.
        kind = std::move(*k);
    } else if (auto cases = enumCases(*type)) {
        kind = FieldKind::enumeration(std::move(cases->first));
        enumValues = std::move(cases->second);
        enumType = type;
    } else {
        kind = FieldKind::simple(Case::unknown);
    }
}

std::optional<ReflectedLeaf> ReflectionNode::leaf(const void* value, const CodableType& type) {
    if (const LeafType* l = findLeaf(type)) return ReflectedLeaf(FieldKind::simple(l->kind), l->read(value));
    return std::nullopt;
}

std::optional<FieldKind> ReflectionNode::leafKind(const CodableType& type) {
    if (const LeafType* l = findLeaf(type)) return FieldKind::simple(l->kind);
    // These types are missing from the leaf table because a present value gets its text elsewhere,
    // by `fill` or by its own encoding. An absent one writes nothing, so its kind has to be known
    // from the type alone.
    if (&type == &codableType<AssetReference>() || isEntityRef(&type) || type.reflectedAsString)
        return FieldKind::simple(Case::string);
    return std::nullopt;
}

std::optional<std::pair<std::vector<std::string>, std::vector<const void*>>> ReflectionNode::enumCases(
    const CodableType& type) {
    if (!type.enumCases) return std::nullopt;
    const CodableEnumCases& cases = *type.enumCases();
    return std::pair(cases.names, cases.values);
}

// Walks the tree depth first, extending the path as it goes: child "b" of "a" gets "a.b", and its
// element 0 gets "a.b.0".
std::vector<FieldDescriptor> ReflectionNode::childDescriptors(const std::string& path,
                                                              const FieldHintTable& table) const {
    std::vector<FieldDescriptor> out;
    out.reserve(children.size());
    for (const auto& [key, child] : children) {
        std::string childPath = path.empty() ? key : path + "." + key;
        FieldDescriptor d;
        d.name = key;
        d.hints = hints(childPath, table);
        d.kind = child->kind;
        d.value = child->value;
        d.isOptional = child->isOptional;
        d.isEntityReference = child->isEntityReference;
        d.children = child->childDescriptors(childPath, table);
        // Moved last, since the hint lookup and the recursion above still read it.
        d.path = std::move(childPath);
        out.push_back(std::move(d));
    }
    return out;
}

// With keys "tracks.0.speed" and "tracks.*.speed", element 0 gets the first and element 1 the
// second. All numeric segments are replaced together, so a key mixing "*" with a fixed index, such
// as "a.*.b.0", is not tried for "a.1.b.0".
FieldHints ReflectionNode::hints(const std::string& path, const FieldHintTable& table) {
    if (table.empty()) return FieldHints{};
    if (auto it = table.find(path); it != table.end()) return it->second;
    if (auto it = table.find(hintPattern(path)); it != table.end()) return it->second;
    return FieldHints{};
}

// Consumes one segment per level and does not back up: if the first child with a key lacks the
// rest of the path, a later child with the same key is not tried.
const ReflectionNode* ReflectionNode::node(std::span<const std::string> segments) const {
    if (segments.empty()) return this;
    for (const auto& [key, child] : children)
        if (key == segments[0]) return child->node(segments.subspan(1));
    return nullptr;
}

// Each case returns when the value fits this node's kind and otherwise breaks out to the one throw
// at the end.
JSONValue ReflectionNode::json(const FieldValue& v, const std::string& path) const {
    Case k = kind.kind();
    switch (v.kind()) {
    case FieldValue::Case::bool_:
        if (k == Case::bool_) return *v.asBool();
        break;
    case FieldValue::Case::int_:
        if (k == Case::int_) return *v.asInt();
        // Whole numbers are welcome in float fields, so 3 is written as 3.0.
        if (k == Case::float_) return double(*v.asInt());
        break;
    // A float fits an int field only when it is whole and in range: 2.0 becomes 2, 2.5 is refused,
    // and so are NaN, which is unequal to itself, and the infinities. The range must be tested
    // before the cast, which is undefined for values `int64_t` cannot hold.
    case FieldValue::Case::float_: {
        double d = *v.asFloat();
        if (k == Case::float_) return d;
        // The upper bound 2^63 itself is out of range.
        if (k == Case::int_ && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return int64_t(d);
        break;
    }
    case FieldValue::Case::string:
    case FieldValue::Case::enumCase: {
        // In these two cases exactly one of the pointers is set.
        const std::string& text = v.asString() ? *v.asString() : *v.asEnumCase();
        if (k == Case::string && v.asString()) return text;
        // A plain string may name a case too, but an enum case is not accepted by a string field.
        if (k == Case::enumeration && enumType) {
            // What is written is the encoded form of the matching case value, which need not equal
            // its name. An unknown name leaves the loop and ends as a type mismatch.
            const auto& names = kind.cases();
            for (std::size_t i = 0; i < names.size() && i < enumValues.size(); ++i)
                if (names[i] == text) return JSONValueEncoder().encode(enumValues[i], *enumType);
        }
        break;
    }
    case FieldValue::Case::vec2:
        if (k == Case::vec2) return lanes({v.asVec2()->x, v.asVec2()->y});
        break;
    case FieldValue::Case::vec3:
        if (k == Case::vec3) return lanes({v.asVec3()->x, v.asVec3()->y, v.asVec3()->z});
        break;
    case FieldValue::Case::vec4:
        if (k == Case::vec4) return lanes({v.asVec4()->x, v.asVec4()->y, v.asVec4()->z, v.asVec4()->w});
        break;
    case FieldValue::Case::quat:
        if (k == Case::quat) {
            const vec4& q = v.asQuat()->vector;
            return lanes({q.x, q.y, q.z, q.w});
        }
        break;
    case FieldValue::Case::entity:
        if (k == Case::entity) return *v.asEntity();
        break;
    case FieldValue::Case::null:
        // Null fits any kind as long as the node is optional, including the unknown kind of an
        // absent structure.
        if (isOptional) return JSONValue();
        break;
    }
    // The message names what would fit, for example "optional float" or "one of a, b".
    throw SceneError::typeMismatch(path, (isOptional ? "optional " : "") + kind.description());
}

// MARK: Components

std::vector<std::string> fieldPathSegments(std::string_view path) {
    // For "a.b" the first dot is at 1, giving "a" and a new start of 2; no further dot is found,
    // so the rest, "b", is the last segment. The result thus has at least one element.
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        segments.emplace_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return segments;
        start = dot + 1;
    }
}

std::vector<FieldDescriptor> fields(const AnyComponent& component) {
    const ComponentType& type = component.type();
    if (!type.coding) return {};
    try {
        // A failed encoding may leave a half-filled tree; the handler below drops it, so callers
        // see either all fields or none.
        std::shared_ptr<ReflectionNode> root = ReflectionNode::reflect(component.data(), *type.coding);
        return root->childDescriptors("", type.fieldHints);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<FieldDescriptor> field(const AnyComponent& component, std::string_view path) {
    std::vector<FieldDescriptor> level = fields(component);
    std::optional<FieldDescriptor> found;
    for (const std::string& segment : fieldPathSegments(path)) {
        auto it = std::find_if(level.begin(), level.end(), [&](const FieldDescriptor& d) { return d.name == segment; });
        if (it == level.end()) return std::nullopt;
        // The match is moved out of `level` before `level` is replaced, which would destroy it.
        found = std::move(*it);
        // The next round overwrites `found` with an element of `level`, so `level` must not live
        // inside `found`. The children are moved out and copied back, which lets the final
        // descriptor keep its nested fields.
        level = std::move(found->children);
        found->children = level;
    }
    return found;
}

void setField(AnyComponent& component, std::string_view path, const FieldValue& value) {
    const ComponentType& type = component.type();
    std::string pathText(path);
    std::vector<std::string> segments = fieldPathSegments(path);
    if (!type.coding) throw SceneError::noSuchField(pathText);
    // The node tree only serves to check the path and the value's kind; the edit itself is made in
    // the JSON tree below.
    std::shared_ptr<ReflectionNode> root = ReflectionNode::reflect(component.data(), *type.coding);
    const ReflectionNode* node = root->node(segments);
    if (!node) throw SceneError::noSuchField(pathText);
    // Converted before the component is encoded, so a value that does not fit is reported first.
    JSONValue replacement = node->json(value, pathText);
    JSONValue tree = World::encodeComponent(component);
    if (!tree.replace(segments, std::move(replacement))) throw SceneError::noSuchField(pathText);
    // The only change to the component, made after every step that can fail; an error while
    // decoding leaves the old value in place.
    component = World::decodeComponent(type, tree);
}

// MARK: World

std::optional<AnyComponent> World::component(std::string_view name, Entity entity) const {
    assertMainThread("World::component");
    // A dead entity is treated like one without the component: none is returned and nothing is
    // thrown.
    if (!isAlive(entity)) return std::nullopt;
    for (const auto& s : storeOrder_)
        if (s->componentType().name == name) return s->component(entity);
    return std::nullopt;
}

std::optional<std::vector<FieldDescriptor>> World::fields(std::string_view componentName, Entity entity) const {
    std::optional<AnyComponent> c = component(componentName, entity);
    // None means the entity has no such component, while an empty list means it has one that
    // cannot be shown as fields.
    if (!c) return std::nullopt;
    return quarn::fields(*c);
}

void World::setField(std::string_view path, std::string_view componentName, Entity entity, const FieldValue& value) {
    std::optional<AnyComponent> c = component(componentName, entity);
    if (!c) throw SceneError::noSuchComponent(std::string(componentName));
    quarn::setField(*c, path, value);
    // The edited value reaches the world only here, so an exception from `setField` leaves the
    // stored component as it was.
    add(*c, entity);
}

// Writes a field straight into the stored value, without decoding the whole component. True means
// `writeField` accepted the write; false means the caller has to take another way, such as going
// through `add`.
bool World::writeFieldInPlace(const ComponentType& type, Entity entity, std::span<const std::string> path,
                              const JSONValue& json) {
    assertMainThread("World::writeFieldInPlace");
    // While a query iterates a visited value may be kept aside; `add` knows
    // where to write then, so those writes go its way.
    if (!type.writeField || isIterating() || !isAlive(entity)) return false;
    for (const auto& s : storeOrder_) {
        if (s->componentType().name != type.name) continue;
        // A store with the same name but another type object may hold a different C++ type, and
        // `writeField` would then treat its memory as the wrong type.
        if (&s->componentType() != &type) return false;
        // Looked up for reading first, so that a declined write is not
        // noted as one; the value itself is the store's own, not const.
        const void* present = std::as_const(*s).find(entity);
        if (!present || !type.writeField(const_cast<void*>(present), path, json)) return false;
        // Called for its effect and not its result: the non-const lookup notes the write, which is
        // due only now that it has succeeded.
        s->find(entity);
        return true;
    }
    return false;
}

} // namespace quarn
