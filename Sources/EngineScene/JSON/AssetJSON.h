#pragma once
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <string>
#include <string_view>

namespace quarn {

/// The one text layout of the engine's JSON asset files: pretty-printed
/// with "key" : value, keys sorted, slashes unescaped, non-finite numbers as
/// "inf", "-inf" and "nan", numeric arrays of up to 16 numbers and
/// single-member integer "$entity" objects on one line, and one trailing
/// line feed. Nothing here touches files.
namespace AssetJSON {

/// The file text of a tree: pretty, compacted, one trailing line feed.
std::string text(const JSONValue& tree);

/// The file text of a typed value; throws EncodingError (and the value's
/// own encoding errors).
template <Encodable T>
std::string encode(const T& value, const CodingUserInfo& userInfo = {}) {
    return text(JSONValue::encoding(value, userInfo));
}

/// The tree of a typed value, as reading its file text would give it.
template <Encodable T>
JSONValue value(const T& value, const CodingUserInfo& userInfo = {}) {
    return JSONValue::encoding(value, userInfo);
}

/// A typed value read from a tree; throws DecodingError.
template <Decodable T>
T decode(const JSONValue& tree, const CodingUserInfo& userInfo = {}) {
    return tree.decode<T>(userInfo);
}

/// A typed value read from file text. Text that is not JSON throws
/// JSONValueParser::ParseError; "$entity" objects are left to the type's
/// own decoding.
template <Decodable T>
T decodeFile(std::string_view bytes, const CodingUserInfo& userInfo = {}) {
    return decode<T>(JSONValueParser::parse(bytes, {.entityReferences = false}), userInfo);
}

/// Compact text with sorted keys and no whitespace, for comparing and
/// hashing trees: equal trees give equal texts. Empty when the tree holds a
/// non-finite double or text that is not valid UTF-8.
std::string canonical(const JSONValue& tree);

/// `value` deep-merged over `base` (JSONValue::merging).
inline JSONValue merge(const JSONValue& value, const JSONValue& base) { return value.merging(base); }

/// Puts each numeric array of 1 to 16 numbers (and every empty array) of
/// pretty text on one line as "[1, 2.5, -3]", and each object whose only
/// member is "$entity" with a non-negative integer as { "$entity" : 5 }.
/// Text inside strings is left alone. One linear pass; no tree is built.
std::string collapsingNumericArrays(std::string_view prettyText);

} // namespace AssetJSON

/// The plain pretty layout of save games and settings files: the same
/// settings as AssetJSON without the compaction pass and without a trailing
/// line feed.
namespace PlainJSON {

std::string text(const JSONValue& tree);

template <Encodable T>
std::string encode(const T& value, const CodingUserInfo& userInfo = {}) {
    return text(JSONValue::encoding(value, userInfo));
}

/// Reads like AssetJSON::decodeFile.
template <Decodable T>
T decodeFile(std::string_view bytes, const CodingUserInfo& userInfo = {}) {
    return AssetJSON::decodeFile<T>(bytes, userInfo);
}

} // namespace PlainJSON

} // namespace quarn
