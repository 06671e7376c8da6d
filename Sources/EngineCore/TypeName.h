#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

/// The short name of a type as decoding messages show it ("expected a number
/// at 'movement.speed'"). Numbers, text, lists and maps are named by the JSON
/// they read from; a type may declare `static constexpr std::string_view
/// typeName`; any other type is named by its unqualified C++ name.
/// Specialise `TypeName<T>` to name a type that cannot carry the member (an
/// enum, say).
/// How decoding messages name the containers they expected.
inline constexpr std::string_view jsonObjectKind = "a JSON object";
inline constexpr std::string_view jsonArrayKind = "a JSON array";

template <class T>
struct TypeName;

template <class T>
std::string typeName() {
    return TypeName<T>::name();
}

namespace detail {
// The unqualified name of T from the compiler's function signature text.
template <class T>
constexpr std::string_view compilerTypeName() {
    std::string_view text = __PRETTY_FUNCTION__;
    std::size_t start = text.find("T = ") + 4;
    std::size_t end = text.find_first_of(";]", start);
    std::string_view full = text.substr(start, end - start);
    // Drop namespaces and enclosing classes, but not inside template arguments.
    std::size_t angle = full.find('<');
    std::size_t cut = full.rfind("::", angle == std::string_view::npos ? full.size() : angle);
    return cut == std::string_view::npos ? full : full.substr(cut + 2);
}
} // namespace detail

template <class T>
struct TypeName {
    static std::string name() {
        if constexpr (requires { T::typeName; }) {
            return std::string(T::typeName);
        } else {
            return std::string(detail::compilerTypeName<T>());
        }
    }
};

#define QUARN_FIXED_TYPE_NAME(Type, Text)                                                                    \
    template <>                                                                                                \
    struct TypeName<Type> {                                                                                    \
        static std::string name() { return Text; }                                                             \
    };
QUARN_FIXED_TYPE_NAME(bool, "true or false")
QUARN_FIXED_TYPE_NAME(std::string, "a string")
QUARN_FIXED_TYPE_NAME(float, "a number")
QUARN_FIXED_TYPE_NAME(double, "a number")
QUARN_FIXED_TYPE_NAME(int8_t, "an integer")
QUARN_FIXED_TYPE_NAME(int16_t, "an integer")
QUARN_FIXED_TYPE_NAME(int32_t, "an integer")
QUARN_FIXED_TYPE_NAME(int64_t, "an integer")
QUARN_FIXED_TYPE_NAME(long long, "an integer")
QUARN_FIXED_TYPE_NAME(uint8_t, "an integer")
QUARN_FIXED_TYPE_NAME(uint16_t, "an integer")
QUARN_FIXED_TYPE_NAME(uint32_t, "an integer")
QUARN_FIXED_TYPE_NAME(uint64_t, "an integer")
QUARN_FIXED_TYPE_NAME(unsigned long long, "an integer")
#undef QUARN_FIXED_TYPE_NAME

template <class T>
struct TypeName<std::optional<T>> {
    static std::string name() {
        // Appended in place: g++ 12 takes the moved temporary of `a + "..."`
        // for an overread of its small buffer once this is inlined.
        std::string text = typeName<T>();
        text += " or null";
        return text;
    }
};
template <class T>
struct TypeName<std::vector<T>> {
    static std::string name() { return std::string(jsonArrayKind); }
};
template <class T>
struct TypeName<std::map<std::string, T>> {
    static std::string name() { return std::string(jsonObjectKind); }
};
template <class T>
struct TypeName<std::unordered_map<std::string, T>> {
    static std::string name() { return std::string(jsonObjectKind); }
};

} // namespace quarn
