/*
 * Supplies the non-template half of the coding layer: error messages, the default way containers
 * handle non-primitive types, and the lookup of a single case key. A default encode or decode asks
 * the container for a nested encoder or decoder, then hands it to the type's own function through
 * the type-erased CodableType. Failures are thrown as errors that carry a coding path, which is
 * also rendered into their one-line message.
 */
#include "EngineCore/Coding.h"

#include "EngineCore/CodingCases.h"

namespace quarn {

std::string codingPathText(const CodingPath& path) {
    std::string text;
    for (const CodingKey& key : path) {
        if (!text.empty()) text += '.';
        // A sequence position prints its number, not its "Index 2" string, so the keys points,
        // index 2 and x give "points.2.x".
        text += key.intValue ? std::to_string(*key.intValue) : key.stringValue;
    }
    return text;
}

// Only corrupted data shows debugDescription in the message; for the other kinds it is kept just
// in the error's field. The type name is inserted as given, so any article must be part of it: "an
// 8-bit integer" gives "expected an 8-bit integer".
std::string DecodingError::summary(Kind kind, const std::string& typeName, const std::optional<CodingKey>& key,
                                   const CodingPath& path, const std::string& debugDescription) {
    std::string text;
    switch (kind) {
    case Kind::typeMismatch: text = "expected " + typeName; break;
    case Kind::valueNotFound: text = "missing " + typeName + " value"; break;
    case Kind::keyNotFound: text = "missing field '" + (key ? key->stringValue : std::string()) + "'"; break;
    case Kind::dataCorrupted: text = debugDescription; break;
    }
    if (!path.empty()) text += " at '" + codingPathText(path) + "'";
    return text;
}

// The base class is initialised first, so summary reads the parameters while they are still
// intact; the moves into the members come after it.
DecodingError::DecodingError(Kind kind, std::string typeName, std::optional<CodingKey> key, CodingPath path,
                             std::string debugDescription)
    : Error(summary(kind, typeName, key, path, debugDescription)), kind(kind), typeName(std::move(typeName)),
      key(std::move(key)), codingPath(std::move(path)), debugDescription(std::move(debugDescription)) {}

DecodingError DecodingError::typeMismatch(std::string typeName, CodingPath path, std::string debugDescription) {
    return DecodingError(Kind::typeMismatch, std::move(typeName), std::nullopt, std::move(path),
                         std::move(debugDescription));
}

DecodingError DecodingError::valueNotFound(std::string typeName, CodingPath path, std::string debugDescription) {
    return DecodingError(Kind::valueNotFound, std::move(typeName), std::nullopt, std::move(path),
                         std::move(debugDescription));
}

// The path stops at the object lacking the key, since the message already names the key: a missing
// speed inside movement reads "missing field 'speed' at 'movement'".
DecodingError DecodingError::keyNotFound(CodingKey key, CodingPath path, std::string debugDescription) {
    return DecodingError(Kind::keyNotFound, std::string(), std::move(key), std::move(path),
                         std::move(debugDescription));
}

DecodingError DecodingError::dataCorrupted(CodingPath path, std::string debugDescription) {
    return DecodingError(Kind::dataCorrupted, std::string(), std::nullopt, std::move(path),
                         std::move(debugDescription));
}

EncodingError::EncodingError(CodingPath path, std::string debugDescription)
    : Error(path.empty() ? debugDescription : debugDescription + " at '" + codingPathText(path) + "'"),
      codingPath(std::move(path)), debugDescription(std::move(debugDescription)) {}

std::string nestingTooDeepText() { return "nesting deeper than " + std::to_string(maxCodedNesting) + " levels"; }

// The views refer to string literals, so callers may keep them for as long as they like.
std::string_view integerTypeName(IntegerWidth width, bool isSigned) {
    switch (width) {
    case IntegerWidth::bits8: return isSigned ? "an 8-bit integer" : "an 8-bit unsigned integer";
    case IntegerWidth::bits16: return isSigned ? "a 16-bit integer" : "a 16-bit unsigned integer";
    case IntegerWidth::bits32: return isSigned ? "a 32-bit integer" : "a 32-bit unsigned integer";
    case IntegerWidth::bits64: return isSigned ? "a 64-bit integer" : "a 64-bit unsigned integer";
    }
    // Reached only for a value outside the four enumerators.
    return "a 64-bit integer";
}

// The nested encoder must stay alive until the type has finished writing, as the containers it
// hands out depend on it. type.encode must not be null, which the container templates ensure with
// a static_assert.
void KeyedEncodingContainerProtocol::encodeValue(const void* value, const CodableType& type, const CodingKey& key) {
    std::unique_ptr<Encoder> encoder = superEncoder(key);
    type.encode(value, *encoder);
}

void UnkeyedEncodingContainerProtocol::encodeValue(const void* value, const CodableType& type) {
    std::unique_ptr<Encoder> encoder = superEncoder();
    type.encode(value, *encoder);
}

void KeyedDecodingContainerProtocol::decodeValue(const CodableType& type, const CodingKey& key, void* out) {
    // superDecoder(key) gives a decoder over null for a missing key, so without this check a
    // missing std::optional member would silently read as absent instead of failing.
    if (!contains(key))
        throw DecodingError::keyNotFound(key, codingPath(), "No value associated with key '" + key.stringValue + "'.");
    std::unique_ptr<Decoder> decoder = superDecoder(key);
    type.decode(*decoder, out);
}

void UnkeyedDecodingContainerProtocol::decodeValue(const CodableType& type, void* out) {
    if (isAtEnd()) {
        // The container's path is copied so the position can be added. With three elements under
        // points all read, the error is reported at "points.3", the place where the fourth was
        // expected.
        CodingPath path = codingPath();
        path.push_back(CodingKey::index(currentIndex()));
        throw DecodingError::valueNotFound(type.name(), std::move(path), "Unkeyed container is at end.");
    }
    std::unique_ptr<Decoder> decoder = superDecoder();
    type.decode(*decoder, out);
}

// Finds which one of the case names is a key of the container and returns its position in cases.
// With the cases box and sphere, an object holding only sphere gives 1; one holding both, or
// neither, throws.
std::size_t oneCaseIndex(const KeyedDecodingContainer& container, std::span<const std::string_view> cases,
                         std::string_view typeName) {
    std::size_t found = cases.size();
    int count = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!container.contains(CodingKey(cases[i]))) continue;
        ++count;
        found = i;
    }
    // Past this check exactly one case matched, so found is a valid index and no longer its
    // starting value of cases.size(). A name listed twice in cases would count twice and fail here
    // too.
    if (count != 1)
        throw DecodingError::typeMismatch(std::string(typeName), container.codingPath(),
                                          "Invalid number of keys found, expected one.");
    return found;
}

// The span only borrows the caller's list, which lives for the duration of the call; the result is
// copied into a string so that it can outlast it.
std::string oneCaseKey(const KeyedDecodingContainer& container, std::initializer_list<std::string_view> cases,
                       const std::string& typeName) {
    const std::span<const std::string_view> names(cases.begin(), cases.size());
    return std::string(names[oneCaseIndex(container, names, typeName)]);
}

} // namespace quarn
