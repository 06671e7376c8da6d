#pragma once
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

/// The sort of a reflected field.
class FieldKind {
public:
    enum class Case : uint8_t { enumeration, structure, bool_, int_, float_, string, vec2, vec3, vec4, quat, entity, array, unknown };

    /// An enumeration with the names of all its cases in declaration order.
    static FieldKind enumeration(std::vector<std::string> cases) { return FieldKind(Case::enumeration, std::move(cases), {}); }
    /// A nested structure; `typeName` is empty for containers without a type of their own.
    static FieldKind structure(std::string typeName) { return FieldKind(Case::structure, {}, std::move(typeName)); }
    /// Any case without a payload.
    static FieldKind simple(Case c) { return FieldKind(c, {}, {}); }

    Case kind() const { return case_; }
    /// The case names of an enumeration (empty for other kinds).
    const std::vector<std::string>& cases() const { return cases_; }
    /// The type name of a structure (empty for other kinds).
    const std::string& typeName() const { return typeName_; }

    /// "one of a, b" for enumerations, the type name for structures, else the
    /// case's own name ("bool", "int", "float", "string", "vec2", ...).
    std::string description() const;

    bool operator==(const FieldKind&) const = default;

private:
    FieldKind(Case c, std::vector<std::string> cases, std::string typeName)
        : case_(c), cases_(std::move(cases)), typeName_(std::move(typeName)) {}
    Case case_;
    std::vector<std::string> cases_;
    std::string typeName_;
};

/// The value of a leaf field, and the value a tool writes back into one.
class FieldValue {
public:
    /// The cases in declaration order; `enumCase` holds a case name, `null`
    /// is an absent optional or an entity reference pointing at nothing.
    enum class Case : uint8_t { bool_, int_, float_, string, vec2, vec3, vec4, quat, entity, enumCase, null };

    FieldValue() : storage_(Null{}) {}
    FieldValue(bool v) : storage_(v) {}
    /// Every integer field, signed or unsigned, of any width.
    FieldValue(int64_t v) : storage_(v) {}
    /// Single-precision fields are widened.
    FieldValue(double v) : storage_(v) {}
    FieldValue(std::string v) : storage_(String{std::move(v)}) {}
    FieldValue(const char* v) : storage_(String{v}) {}
    FieldValue(vec2 v) : storage_(v) {}
    FieldValue(vec3 v) : storage_(v) {}
    FieldValue(vec4 v) : storage_(v) {}
    FieldValue(Quat v) : storage_(v) {}
    FieldValue(Entity v) : storage_(v) {}
    static FieldValue enumCase(std::string name) { FieldValue v; v.storage_ = EnumCase{std::move(name)}; return v; }
    static FieldValue null() { return FieldValue(); }

    Case kind() const { return Case(storage_.index()); }
    const bool* asBool() const { return std::get_if<bool>(&storage_); }
    const int64_t* asInt() const { return std::get_if<int64_t>(&storage_); }
    const double* asFloat() const { return std::get_if<double>(&storage_); }
    const std::string* asString() const { auto* s = std::get_if<String>(&storage_); return s ? &s->text : nullptr; }
    const vec2* asVec2() const { return std::get_if<vec2>(&storage_); }
    const vec3* asVec3() const { return std::get_if<vec3>(&storage_); }
    const vec4* asVec4() const { return std::get_if<vec4>(&storage_); }
    const Quat* asQuat() const { return std::get_if<Quat>(&storage_); }
    const Entity* asEntity() const { return std::get_if<Entity>(&storage_); }
    const std::string* asEnumCase() const { auto* s = std::get_if<EnumCase>(&storage_); return s ? &s->name : nullptr; }
    bool isNull() const { return kind() == Case::null; }

    /// Same case and equal payloads; numbers and lanes compare numerically
    /// (NaN differs from itself, 0 equals -0).
    bool operator==(const FieldValue&) const = default;

private:
    struct String { std::string text; bool operator==(const String&) const = default; };
    struct EnumCase { std::string name; bool operator==(const EnumCase&) const = default; };
    struct Null { bool operator==(const Null&) const = default; };
    std::variant<bool, int64_t, double, String, vec2, vec3, vec4, Quat, Entity, EnumCase, Null> storage_;
};

/// One reflected component field.
struct FieldDescriptor {
    /// The coding key of the field; an array element's decimal index.
    std::string name = {};
    /// Dotted path from the component root ("a.b.0").
    std::string path = {};
    FieldKind kind = FieldKind::simple(FieldKind::Case::unknown);
    /// The leaf value; none for structures, arrays and present unknown fields.
    std::optional<FieldValue> value = std::nullopt;
    bool isOptional = false;
    /// The hints that matched `path`, all defaults when none did.
    FieldHints hints = {};
    /// Nested fields or array elements in the order the component writes them.
    std::vector<FieldDescriptor> children = {};
    /// An entity reference: kind `string`, value the target's identifier text or null.
    bool isEntityReference = false;

    bool operator==(const FieldDescriptor&) const = default;
};

} // namespace quarn
