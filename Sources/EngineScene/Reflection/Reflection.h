#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Reflection/FieldDescriptor.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Component.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reflection shows any component as a tree of field descriptors by running
// the component's own encoding against a recording encoder, and writes one
// field back by putting the new value into the component's JSON form at the
// field's path and decoding the whole component again. Nothing is cached
// between calls.
//
// Leaf types are recognised by their coding descriptors: bool, text, float,
// double, integers of every width, the vector types, `Quat`, `Entity` and
// `EntityRef` (shown as a string marked as an entity reference). An
// enumeration whose `EnumText` lists `allCases` is an enumeration field.
// A type that writes itself as one string and should be shown so even when
// an optional of it is absent declares `static constexpr bool
// reflectedAsString = true`.

namespace quarn {

/// One value written by a component's encoding. A parent owns its
/// children; keys may repeat, and lookups take the first.
class ReflectionNode {
public:
    FieldKind kind = FieldKind::simple(FieldKind::Case::unknown);
    std::optional<FieldValue> value;
    bool isOptional = false;
    bool isEntityReference = false;
    std::vector<std::pair<std::string, std::shared_ptr<ReflectionNode>>> children;
    /// For an enumeration: every case value in case order, of `enumType`.
    std::vector<const void*> enumValues;
    const CodableType* enumType = nullptr;

    /// A new node filled from the value; throws what its encoding throws.
    static std::shared_ptr<ReflectionNode> reflect(const void* value, const CodableType& type);
    template <Encodable T> static std::shared_ptr<ReflectionNode> reflect(const T& value) {
        return reflect(&value, codableType<T>());
    }

    /// Fills the node from a present value.
    void fill(const void* value, const CodableType& type);
    /// Fills from an optional: `value` is the wrapped value or null; the node
    /// is marked optional either way.
    void fillOptional(const void* value, const CodableType& wrapped);
    /// Fills from an absent value of the type (null: of no type).
    void fillNil(const CodableType* type);

    /// The kind and value of a leaf value, or none for other types.
    static std::optional<std::pair<FieldKind, std::optional<FieldValue>>> leaf(const void* value,
                                                                              const CodableType& type);
    /// The kind of a leaf type (text-like types included), or none.
    static std::optional<FieldKind> leafKind(const CodableType& type);
    /// The case names and values of a listable enumeration type, or none.
    static std::optional<std::pair<std::vector<std::string>, std::vector<const void*>>> enumCases(
        const CodableType& type);
    /// Integers as `int` fields: clamped to the signed 64-bit range.
    static int64_t clampedInt(int64_t value) { return value; }
    static int64_t clampedInt(uint64_t value) { return value > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(value); }

    /// The descriptors of the children, paths below `path`, hints from `hints`.
    std::vector<FieldDescriptor> childDescriptors(const std::string& path, const FieldHintTable& hints) const;
    /// The hints of a path: its own key, else the key with every all-digit
    /// segment replaced by "*", else no hints.
    static FieldHints hints(const std::string& path, const FieldHintTable& table);
    /// The node at the segments (first matching child at each step), or null.
    const ReflectionNode* node(std::span<const std::string> segments) const;
    /// The JSON a field value takes in this node's place; throws
    /// `SceneError::typeMismatch` (path, expected kind) when it does not fit.
    JSONValue json(const FieldValue& value, const std::string& path) const;
};

/// The recording encoder over one node. Its coding path and user
/// information are always empty.
class ReflectionEncoder : public Encoder {
public:
    explicit ReflectionEncoder(ReflectionNode& node) : node_(&node) {}
    const CodingPath& codingPath() const override;
    const CodingUserInfo& userInfo() const override;
    std::unique_ptr<KeyedEncodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedEncodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueEncodingContainerProtocol> makeSingleValueContainer() override;

private:
    ReflectionNode* node_;
};

/// Splits a field path at every "." keeping empty segments ("" gives one
/// empty segment).
std::vector<std::string> fieldPathSegments(std::string_view path);

/// The component's top-level fields with their nested fields; empty when it
/// cannot be reflected (or writes a single value).
std::vector<FieldDescriptor> fields(const AnyComponent& component);
/// The descriptor at a dotted path, or none.
std::optional<FieldDescriptor> field(const AnyComponent& component, std::string_view path);
/// Writes one field through the component's JSON form and its own decoding,
/// so the stored value is the decoded one. Throws `SceneError::noSuchField`,
/// `SceneError::typeMismatch`, or the coding error; the component is left
/// unchanged on failure.
void setField(AnyComponent& component, std::string_view path, const FieldValue& value);

template <Component T>
    requires(!std::is_same_v<T, AnyComponent>)
std::vector<FieldDescriptor> fields(const T& component) {
    return fields(AnyComponent(component));
}
template <Component T>
    requires(!std::is_same_v<T, AnyComponent>)
std::optional<FieldDescriptor> field(const T& component, std::string_view path) {
    return field(AnyComponent(component), path);
}
template <Component T>
    requires(!std::is_same_v<T, AnyComponent>)
void setField(T& component, std::string_view path, const FieldValue& value) {
    AnyComponent copy(component);
    setField(copy, path, value);
    component = *copy.as<T>();
}

} // namespace quarn
