#pragma once
// Values in their plain JSON form, taken straight from a parsed tree by
// readers that leave every other form to the coding layer (its errors, its
// "inf" and "nan" texts). Each answers whether it took the value.
#include "EngineScene/JSON/JSONValue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace quarn::plainJSON {

inline bool take(const JSONValue& value, std::string& out) {
    const std::string* text = value.asString();
    if (text) out = *text;
    return text;
}

inline bool take(const JSONValue& value, bool& out) {
    const bool* flag = value.asBool();
    if (flag) out = *flag;
    return flag;
}

inline bool take(const JSONValue& value, int64_t& out) {
    const int64_t* number = value.asInt();
    if (number) out = *number;
    return number;
}

/// A number a float cannot hold is not taken: the coding layer refuses it.
inline bool take(const JSONValue& value, float& out) {
    if (const int64_t* number = value.asInt()) {
        out = float(*number);
        return true;
    }
    const JSONValue::Double* d = value.asDouble();
    if (!d || !(std::fabs(d->value) <= double(std::numeric_limits<float>::max()))) return false;
    out = float(d->value);
    return true;
}

/// The field types above.
template <class T>
concept Takes = requires(const JSONValue& value, T& out) { plainJSON::take(value, out); };

} // namespace quarn::plainJSON
