#pragma once
// JSON helpers for the render component tests.
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::test {

template <class T>
T fromJSON(std::string_view text) {
    return AssetJSON::decodeFile<T>(text);
}

/// The keys the value writes, ascending.
template <class T>
std::vector<std::string> writtenKeys(const T& value) {
    std::vector<std::string> keys;
    JSONValue tree = AssetJSON::value(value);
    if (const JSONObject* object = tree.asObject())
        for (const JSONMember& member : *object) keys.push_back(member.key);
    return keys;
}

/// Decoding `text` as a T fails; answers the error's kind and "path" text.
template <class T>
std::pair<DecodingError::Kind, std::string> decodingFailure(std::string_view text) {
    try {
        fromJSON<T>(text);
    } catch (const DecodingError& error) {
        CodingPath path = error.codingPath;
        if (error.key) path.push_back(*error.key);
        return {error.kind, codingPathText(path)};
    }
    ADD_FAILURE() << "decoding succeeded: " << text;
    return {DecodingError::Kind::dataCorrupted, "<none>"};
}

/// Encodes and decodes again.
template <class T>
T roundTrip(const T& value) {
    return fromJSON<T>(AssetJSON::encode(value));
}

} // namespace quarn::test
