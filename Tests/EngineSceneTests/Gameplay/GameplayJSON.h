#pragma once
// Reading and writing gameplay values through the engine's JSON, for tests.
#include "EngineScene/JSON/AssetJSON.h"

#include <string>
#include <vector>
#include <string_view>

namespace quarn::gameplaytest {

template <class T> T fromJSON(std::string_view text) { return AssetJSON::decodeFile<T>(text); }

/// The decoding error's one line, or "(decoded)".
template <class T> std::string failureOf(std::string_view text) {
    try {
        AssetJSON::decodeFile<T>(text);
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "(decoded)";
}

/// Through file text and back.
template <class T> T roundTrip(const T& value) { return AssetJSON::decodeFile<T>(AssetJSON::encode(value)); }

/// The keys the value writes, sorted.
template <class T> std::vector<std::string> keysOf(const T& value) {
    std::vector<std::string> keys;
    JSONValue tree = AssetJSON::value(value);
    if (const JSONObject* object = tree.asObject())
        for (const JSONMember& member : *object) keys.push_back(member.key);
    return keys;
}

} // namespace quarn::gameplaytest
