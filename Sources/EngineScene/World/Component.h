#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

class AnyComponentStore;
class AnyComponent;
class JSONValue;

/// A component is a plain value type: copyable, assignable, destructible.
/// It writes and reads itself through the coding layer (`encode(Encoder&)
/// const` and `static T decode(Decoder&)`, or a `Coding<T>`); a type without
/// them can live in a world but cannot be saved, loaded or reflected.
/// A type may state, as static members:
/// - `static constexpr std::string_view componentName` (default: the type's
///   own unqualified name, so `struct Health` is "Health");
/// - `static constexpr bool isSerialized` (default true);
/// - `static FieldHintTable fieldHints()` (default: no hints);
/// - `bool writeField(std::span<const std::string> path, const JSONValue&)`:
///   stores a JSON value at a field path in place, exactly as decoding the
///   component's JSON with that value at that path would read it; false,
///   with the value untouched, for any path or value it does not take
///   (`EngineScene/World/FieldWrites.h` holds the leaf writers).
template <class T>
concept Component = std::is_class_v<T> && !std::is_const_v<T> && std::copyable<T> && std::is_destructible_v<T>;

/// The per-type table of a component type's answers and operations. There is
/// one per type in the process (`componentType<T>()`); its address is the
/// type's identity.
struct ComponentType {
    /// The name the type is registered and written under.
    std::string name;
    /// The type's own unqualified name, whatever `name` says.
    std::string typeName;
    bool isSerialized = true;
    FieldHintTable fieldHints;
    /// A small number, unique per type in the process, dense from 0.
    uint32_t typeIndex = 0;

    /// The type's encoding and decoding; `coding->encode` and
    /// `coding->decode` are null when the type has none.
    const CodableType* coding = nullptr;
    /// Decodes a value of the type; null when the type cannot be decoded.
    /// Decoding errors pass on.
    AnyComponent (*decode)(Decoder& decoder) = nullptr;
    /// The type's `writeField` on a value of the type; null without one.
    bool (*writeField)(void* value, std::span<const std::string> path, const JSONValue& json) = nullptr;

    /// Whether values of the type can be encoded and decoded.
    bool isCodable() const { return coding && coding->encode && coding->decode; }

    std::unique_ptr<AnyComponentStore> (*makeStore)() = nullptr;
    void* (*copy)(const void* value) = nullptr;
    void (*destroy)(void* value) = nullptr;
};

/// The descriptor of `T`, made on first use (thread-safe).
template <Component T> const ComponentType& componentType();

/// A component value of any registered type, owned and copied as a value.
class AnyComponent {
public:
    // The type test comes first: checking `Component<AnyComponent>` would ask
    // whether AnyComponent is copyable, which leads back to this constructor.
    template <class T>
        requires(!std::is_same_v<T, AnyComponent> && Component<T>)
    AnyComponent(T value) : type_(&componentType<T>()), value_(new T(std::move(value))) {}
    AnyComponent(const AnyComponent& other) : type_(other.type_), value_(other.type_->copy(other.value_)) {}
    AnyComponent(AnyComponent&& other) noexcept : type_(other.type_), value_(std::exchange(other.value_, nullptr)) {}
    AnyComponent& operator=(AnyComponent other) noexcept {
        std::swap(type_, other.type_);
        std::swap(value_, other.value_);
        return *this;
    }
    ~AnyComponent() {
        if (value_) type_->destroy(value_);
    }

    const ComponentType& type() const { return *type_; }
    /// The value when it is a `T`, else null.
    template <Component T> const T* as() const {
        return type_ == &componentType<T>() ? static_cast<const T*>(value_) : nullptr;
    }
    template <Component T> T* as() { return type_ == &componentType<T>() ? static_cast<T*>(value_) : nullptr; }
    /// The value's storage, of the type `type()` describes.
    const void* data() const { return value_; }

    /// Encodes the value; throws EncodingError when its type has no encoding.
    void encode(Encoder& encoder) const {
        if (!type_->coding || !type_->coding->encode)
            throw EncodingError(encoder.codingPath(), "The component type " + type_->typeName + " has no encoding");
        type_->coding->encode(value_, encoder);
    }

private:
    const ComponentType* type_;
    void* value_;
};

namespace detail {

uint32_t nextComponentTypeIndex();

/// The unqualified name of `T` as the compiler spells it.
template <class T> constexpr std::string_view unqualifiedTypeName() {
    std::string_view s = __PRETTY_FUNCTION__;
    size_t start = s.find("T = ") + 4;
    size_t end = s.find_first_of(";]", start);
    s = s.substr(start, end - start);
    // The last "::" outside template arguments starts the unqualified name.
    int depth = 0;
    size_t cut = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        char c = s[i];
        if (c == '<' || c == '(') ++depth;
        else if (c == '>' || c == ')') --depth;
        else if (depth == 0 && c == ':' && s[i + 1] == ':') cut = i + 2;
    }
    return s.substr(cut);
}

template <class T> constexpr std::string_view componentNameOf() {
    if constexpr (requires { std::string_view(T::componentName); })
        return std::string_view(T::componentName);
    else
        return unqualifiedTypeName<T>();
}

template <class T> constexpr bool isSerializedOf() {
    if constexpr (requires { { T::isSerialized } -> std::convertible_to<bool>; })
        return T::isSerialized;
    else
        return true;
}

template <class T> FieldHintTable fieldHintsOf() {
    if constexpr (requires { { T::fieldHints() } -> std::convertible_to<FieldHintTable>; })
        return T::fieldHints();
    else
        return {};
}

} // namespace detail

} // namespace quarn

#include "EngineScene/World/ComponentStore.h"
