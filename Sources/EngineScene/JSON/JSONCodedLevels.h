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

/// Levels of the value, a scalar being one, counted with an explicit stack:
/// the tree may be deeper than the call stack allows.
inline std::size_t codedLevels(const JSONValue& root) {
    std::vector<std::pair<const JSONValue*, std::size_t>> pending{{&root, 1}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        auto [value, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        if (const JSONArray* array = value->asArray()) {
            for (const JSONValue& element : *array) pending.push_back({&element, level + 1});
        } else if (const JSONObject* object = value->asObject()) {
            for (const JSONMember& m : *object) pending.push_back({&m.value, level + 1});
        }
    }
    return deepest;
}

/// Whether the coding layer writes the value back.
inline bool writesBack(const JSONValue& value) { return codedLevels(value) <= maxCodedNesting; }

/// The reading failure of a value that would not write back, at `at`
/// followed by `keys`.
[[noreturn]] inline void throwUnwritable(CodingPath at, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) at.emplace_back(key);
    throw DecodingError::dataCorrupted(std::move(at), nestingTooDeepText());
}

} // namespace quarn
