#pragma once
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cfloat>
#include <cmath>
#include <optional>
#include <span>
#include <string>

// Leaf writers for components' `writeField`: each stores a JSON value into
// one field exactly as the JSON tree decoder reads that field, and answers
// false, leaving the field untouched, for anything it does not read the
// same way for certain (non-finite texts, an index written another way, a
// count that decoding would refuse). A false answer sends the edit the
// general way, so declining is always safe.

namespace quarn::fieldWrites {

/// A float as the decoder reads one: an integer, or a finite double within
/// the float range.
inline std::optional<float> floatOf(const JSONValue& json) {
    if (const int64_t* i = json.asInt()) return float(*i);
    if (const JSONValue::Double* d = json.asDouble())
        if (std::isfinite(d->value) && std::fabs(d->value) <= double(FLT_MAX)) return float(d->value);
    return std::nullopt;
}

inline bool write(float& field, std::span<const std::string> rest, const JSONValue& json) {
    if (!rest.empty()) return false;
    std::optional<float> value = floatOf(json);
    if (!value) return false;
    field = *value;
    return true;
}

inline bool write(bool& field, std::span<const std::string> rest, const JSONValue& json) {
    const bool* value = json.asBool();
    if (!rest.empty() || !value) return false;
    field = *value;
    return true;
}

/// The whole vector from an array of exactly its lane count, or one lane
/// from a plain single-digit position below that count.
template <class V, int lanes>
bool writeLanes(V& field, std::span<const std::string> rest, const JSONValue& json) {
    if (rest.empty()) {
        const JSONArray* array = json.asArray();
        if (!array || array->size() != size_t(lanes)) return false;
        V value;
        for (int i = 0; i < lanes; ++i) {
            std::optional<float> lane = floatOf((*array)[size_t(i)]);
            if (!lane) return false;
            value[i] = *lane;
        }
        field = value;
        return true;
    }
    const std::string& segment = rest[0];
    if (rest.size() != 1 || segment.size() != 1 || segment[0] < '0' || segment[0] >= '0' + lanes) return false;
    std::optional<float> lane = floatOf(json);
    if (!lane) return false;
    field[segment[0] - '0'] = *lane;
    return true;
}

inline bool write(vec2& field, std::span<const std::string> rest, const JSONValue& json) {
    return writeLanes<vec2, 2>(field, rest, json);
}
inline bool write(vec3& field, std::span<const std::string> rest, const JSONValue& json) {
    return writeLanes<vec3, 3>(field, rest, json);
}
inline bool write(vec4& field, std::span<const std::string> rest, const JSONValue& json) {
    return writeLanes<vec4, 4>(field, rest, json);
}
/// The four lanes as written, not normalised (as the decoder reads them).
inline bool write(Quat& field, std::span<const std::string> rest, const JSONValue& json) {
    return writeLanes<vec4, 4>(field.vector, rest, json);
}

} // namespace quarn::fieldWrites
