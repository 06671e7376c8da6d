#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Reflection/FieldDescriptor.h"
#include "EngineScene/World/Entity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// The one value of visual scripting: on wires, in literals, in variables.
// Reading it as another kind never fails; each getter has a fixed fallback,
// so a badly wired graph still runs. Arrays and maps are copy-on-write, so
// passing a large one along copies nothing.

namespace quarn {

class VisualScriptValue;

/// Text read as a number: spaces and tabs trimmed, then the POSIX strtod
/// syntax of the C locale over the whole rest (hex forms included); none
/// when nothing or anything else is left, and when the number is not finite
/// ("inf", "nan", 1e999).
std::optional<double> parseScriptNumber(std::string_view text);

/// An ordered list of values, shared until changed. Arrays and maps may nest
/// as deep as a script makes them: comparing, printing and releasing walk
/// them on a stack of their own.
class VisualScriptArray {
public:
    using Items = std::vector<VisualScriptValue>;

    VisualScriptArray() = default;
    VisualScriptArray(Items items);
    VisualScriptArray(std::initializer_list<VisualScriptValue> items);
    VisualScriptArray(const VisualScriptArray&) = default;
    VisualScriptArray(VisualScriptArray&&) noexcept = default;
    VisualScriptArray& operator=(const VisualScriptArray& other);
    VisualScriptArray& operator=(VisualScriptArray&& other) noexcept;
    ~VisualScriptArray();

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const VisualScriptValue& operator[](std::size_t i) const;
    const VisualScriptValue* begin() const;
    const VisualScriptValue* end() const;
    /// The items for change, copied first when another value shares them.
    Items& edit();

    /// Element by element.
    bool operator==(const VisualScriptArray& other) const;
    /// Whether both hold the very same items, so that one assigned to the
    /// other would change nothing.
    bool shares(const VisualScriptArray& other) const { return items_ == other.items_; }

private:
    friend class VisualScriptValue;
    std::shared_ptr<Items> items_;
};

/// Values under text keys in ascending key order, shared until changed.
class VisualScriptMap {
public:
    using Entries = std::map<std::string, VisualScriptValue, std::less<>>;

    VisualScriptMap() = default;
    VisualScriptMap(Entries entries);
    VisualScriptMap(const VisualScriptMap&) = default;
    VisualScriptMap(VisualScriptMap&&) noexcept = default;
    VisualScriptMap& operator=(const VisualScriptMap& other);
    VisualScriptMap& operator=(VisualScriptMap&& other) noexcept;
    ~VisualScriptMap();

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    /// The value under the key, or null.
    const VisualScriptValue* find(std::string_view key) const;
    const Entries& entries() const;
    /// The entries for change, copied first when another value shares them.
    Entries& edit();

    /// Same key set and equal values per key.
    bool operator==(const VisualScriptMap& other) const;

private:
    friend class VisualScriptValue;
    std::shared_ptr<Entries> entries_;
};

class VisualScriptValue {
public:
    /// The cases in declaration order; `float_` holds a double.
    enum class Kind : uint8_t { bool_, int_, float_, string, vec2, vec3, vec4, quat, entity, array, map, none };
    struct None {
        bool operator==(const None&) const = default;
    };

    VisualScriptValue() : storage_(None{}) {}
    VisualScriptValue(bool value) : storage_(value) {}
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
    VisualScriptValue(I value) : storage_(int64_t(value)) {}
    VisualScriptValue(double value) : storage_(value) {}
    VisualScriptValue(std::string value) : storage_(std::move(value)) {}
    VisualScriptValue(std::string_view value) : storage_(std::string(value)) {}
    VisualScriptValue(const char* value) : storage_(std::string(value)) {}
    VisualScriptValue(vec2 value) : storage_(value) {}
    VisualScriptValue(vec3 value) : storage_(value) {}
    VisualScriptValue(vec4 value) : storage_(value) {}
    VisualScriptValue(Quat value) : storage_(value) {}
    VisualScriptValue(Entity value) : storage_(value) {}
    VisualScriptValue(VisualScriptArray value) : storage_(std::move(value)) {}
    VisualScriptValue(VisualScriptMap value) : storage_(std::move(value)) {}
    /// The value `fromJSON` reads.
    explicit VisualScriptValue(const JSONValue& json) : VisualScriptValue(fromJSON(json)) {}

    Kind kind() const { return Kind(storage_.index()); }
    bool isNone() const { return kind() == Kind::none; }
    /// The type of the case; `none` gives any.
    VisualScriptType type() const;

    // The value read as each kind, with the fixed fallbacks.
    bool asBool() const;
    /// An `int` unchanged; anything else through `asDouble`, NaN and the
    /// infinities 0, truncated and clamped to ±9×10^18.
    int64_t asInt() const;
    double asDouble() const;
    float asFloat() const { return float(asDouble()); }
    std::string asString() const;
    vec2 asVec2() const;
    vec3 asVec3() const;
    vec4 asVec4() const;
    Quat asQuat() const;
    Entity asEntity() const;
    VisualScriptArray asArray() const;
    VisualScriptMap asMap() const;
    std::string description() const { return asString(); }

    /// Becomes the number in place, without a value made and moved in.
    void setInt(int64_t value) { storage_ = value; }
    void setFloat(double value) { storage_ = value; }

    /// A value of the kind the type stands for; exec and any leave it as it is.
    VisualScriptValue converted(VisualScriptType to) const;
    /// The zero value of a type (opaque white for color, the identity rotation).
    static VisualScriptValue zero(VisualScriptType type);

    /// The number text of floats and vector lanes: integral values below
    /// 10^15 as integers, else four decimals with trailing zeros and then
    /// one "." removed ("0.1235", "-0", "inf", "nan").
    static std::string format(double value);
    /// "#rrggbb" or "#rrggbbaa" (blanks around allowed) as (r, g, b, a) in 0..1.
    static std::optional<vec4> color(std::string_view hex);

    /// The JSON form; an entity and none are null, a quat its Euler angles
    /// in degrees. Arrays and maps deeper than `fromJSON` reads are null.
    JSONValue json() const;
    /// Untyped reading: each JSON case gives the value case of its kind.
    static VisualScriptValue fromJSON(const JSONValue& json);
    /// Typed reading of a literal for a pin or variable of the type; none
    /// when the JSON is null or not acceptable for the type. An entity
    /// handle is an `entity` (and an `any`) literal.
    static std::optional<VisualScriptValue> literal(const JSONValue& json, VisualScriptType as);
    /// Whether a stored literal is acceptable for the type (null is).
    static bool isLiteral(const JSONValue& json, VisualScriptType of);

    /// The value written into a reflected field of the kind.
    FieldValue fieldValue(const FieldKind& kind) const;
    /// A reflected field's value.
    static VisualScriptValue fromField(const FieldValue& field);
    /// The script type of a field kind (color when the flag is set on a
    /// vec3 or vec4); none for structures, arrays and unknown kinds.
    static std::optional<VisualScriptType> typeForField(const FieldKind& kind, bool color);

    // The payload when the value is of that case, else null.
    const bool* ifBool() const { return std::get_if<bool>(&storage_); }
    const int64_t* ifInt() const { return std::get_if<int64_t>(&storage_); }
    const double* ifFloat() const { return std::get_if<double>(&storage_); }
    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    const VisualScriptArray* ifArray() const { return std::get_if<VisualScriptArray>(&storage_); }
    const VisualScriptMap* ifMap() const { return std::get_if<VisualScriptMap>(&storage_); }

    /// Same case and equal payloads: numbers and lanes as floating-point
    /// numbers (NaN equals nothing, 0 equals -0); an `int` never equals a
    /// `float`.
    bool operator==(const VisualScriptValue& other) const;

private:
    friend class VisualScriptArray;
    friend class VisualScriptMap;

    /// The text of a value that is neither an array nor a map.
    std::string scalarText() const;
    JSONValue json(int depth) const;
    /// Releases values whose arrays and maps nothing else shares, moving
    /// their elements out first, so no release recurses.
    static void release(std::vector<VisualScriptValue>& pending);

    std::variant<bool, int64_t, double, std::string, vec2, vec3, vec4, Quat, Entity, VisualScriptArray, VisualScriptMap,
                 None>
        storage_;
};

// Inline where the items are a complete type: a length read is counted where it is.
inline std::size_t VisualScriptArray::size() const { return items_ ? items_->size() : 0; }

} // namespace quarn
