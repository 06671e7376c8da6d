#pragma once
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/Reflection/Reflection.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::test {

/// The keys a value's encoding writes at its top level, in the order it writes them.
template <class T> std::vector<std::string> writtenOrder(const T& value) {
    std::shared_ptr<ReflectionNode> root = ReflectionNode::reflect(value);
    std::vector<std::string> keys;
    for (const auto& [key, node] : root->children) keys.push_back(key);
    return keys;
}

/// The keys of an encoded tree (sorted, as JSON objects keep them).
inline std::vector<std::string> treeKeys(const JSONValue& tree) {
    std::vector<std::string> keys;
    for (const auto& member : *tree.asObject()) keys.emplace_back(member.key);
    return keys;
}

/// The tree with one member replaced, added or (with no value) removed.
inline JSONValue with(JSONValue tree, std::string_view key, std::optional<JSONValue> value) {
    if (value) tree.asObject()->set(key, std::move(*value));
    else tree.asObject()->erase(key);
    return tree;
}

inline JSONValue json(std::string_view text) { return JSONValue::parse(text); }

/// How decoding the tree as a T failed, and where: the coding path, with the
/// missing key at its end for a missing key.
template <class T> std::pair<DecodingError::Kind, std::string> decodingFailure(const JSONValue& tree) {
    try {
        AssetJSON::decode<T>(tree);
    } catch (const DecodingError& e) {
        CodingPath path = e.codingPath;
        if (e.key) path.push_back(*e.key);
        return {e.kind, codingPathText(path)};
    }
    return {DecodingError::Kind::dataCorrupted, "(decoded)"};
}

} // namespace quarn::test
