#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace quarn::storedObject {

/// Every member of the object being decoded as written, but the keys in
/// `except`; fails when the value is no object.
inline JSONObject members(KeyedDecodingContainer& container, std::initializer_list<std::string_view> except = {}) {
    JSONObject kept;
    for (const CodingKey& key : container.allKeys()) {
        if (std::find(except.begin(), except.end(), std::string_view(key.stringValue)) != except.end()) continue;
        kept.set(key.stringValue, container.decodeNil(key) ? JSONValue() : container.decode<JSONValue>(key));
    }
    return kept;
}

/// Writes every member back under its key.
inline void encode(KeyedEncodingContainer& container, const JSONObject& members) {
    for (const JSONMember& member : members) container.encode(member.value, CodingKey(member.key));
}

} // namespace quarn::storedObject
