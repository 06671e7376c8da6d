#pragma once
// How deeply a value nests as the coding layer writes it, for readers that
// take values from a tree directly: a value past `maxCodedNesting` would read
// but never write back.
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

/// How a value nests as the coding layer writes it: its levels (a scalar is
/// one), and whether it holds a lone "$entity" object anywhere.
struct CodedShape {
    std::size_t levels = 1;
    bool loneEntityObject = false;
};

/// The shape of the value, counted with an explicit stack: the tree may be
/// deeper than the call stack allows.
inline CodedShape codedShape(const JSONValue& root) {
    CodedShape shape;
    std::vector<std::pair<const JSONValue*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, level] = pending.back();
        pending.pop_back();
        shape.levels = std::max(shape.levels, level);
        if (const JSONArray* array = value->asArray()) {
            if (!array->empty()) shape.levels = std::max(shape.levels, level + 1);
            for (const JSONValue& element : *array)
                if (element.isArray() || element.isObject()) pending.push_back({&element, level + 1});
        } else if (const JSONObject* object = value->asObject()) {
            if (object->size() == 1 && object->begin()->key == "$entity") shape.loneEntityObject = true;
            if (!object->empty()) shape.levels = std::max(shape.levels, level + 1);
            for (const JSONMember& m : *object)
                if (m.value.isArray() || m.value.isObject()) pending.push_back({&m.value, level + 1});
        }
    }
    return shape;
}

/// Levels of the value, a scalar being one.
inline std::size_t codedLevels(const JSONValue& root) { return codedShape(root).levels; }

/// Whether the coding layer writes the value back: `limit` levels at most,
/// the coding layer's own unless a container around the value takes one.
inline bool writesBack(const JSONValue& value, std::size_t limit = maxCodedNesting) {
    return codedLevels(value) <= limit;
}

/// The reading failure of a value that would not write back, at `at`
/// followed by `keys`.
[[noreturn]] inline void throwUnwritable(CodingPath at, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) at.emplace_back(key);
    throw DecodingError::dataCorrupted(std::move(at), nestingTooDeepText());
}

/// Refuses a value that would not write back, at `at` followed by `keys`.
inline void requireWritesBack(const JSONValue& value, const CodingPath& at,
                              std::initializer_list<std::string_view> keys, std::size_t limit = maxCodedNesting) {
    if (!writesBack(value, limit)) throwUnwritable(at, keys);
}

} // namespace quarn
