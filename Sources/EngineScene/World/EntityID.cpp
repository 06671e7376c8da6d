/*
 * Creates, parses and prints 128-bit entity identifiers, handling them as two independent 64-bit
 * halves. Parsing accepts more spellings than printing produces, so text that is read and written
 * again may change in case or lose a sign.
 */
#include "EngineScene/World/EntityID.h"

#include "EngineCore/SecureRandom.h"
#include "EngineScene/JSON/HexText.h"

#include <cstdio>

namespace quarn {

namespace {
// One half: an unsigned base-16 number with an optional sign, where a minus
// sign is only allowed on zero.
std::optional<uint64_t> half(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Catches empty text and a sign with no digits after it.
    if (text.empty()) return std::nullopt;
    std::optional<uint64_t> value = hex::value(text);
    if (!value || (negative && *value != 0)) return std::nullopt;
    return value;
}
} // namespace

EntityID EntityID::random() {
    // Separate statements fix the draw order; as constructor arguments, the two calls could run in
    // either order.
    uint64_t high = secureRandom64();
    uint64_t low = secureRandom64();
    return EntityID(high, low);
}

std::optional<EntityID> EntityID::parse(std::string_view text) {
    // A sign counts towards the 16 characters of its half, so a signed half has only 15 digits.
    if (text.size() != 32) return std::nullopt;
    std::optional<uint64_t> high = half(text.substr(0, 16));
    std::optional<uint64_t> low = half(text.substr(16));
    if (!high || !low) return std::nullopt;
    return EntityID(*high, *low);
}

std::string EntityID::description() const {
    return hex::text128(high, low);
}

void EntityID::encode(Encoder& encoder) const { encoder.singleValueContainer().encode(description()); }

EntityID EntityID::decode(Decoder& decoder) {
    std::string text = decoder.singleValueContainer().decode<std::string>();
    if (std::optional<EntityID> id = parse(text)) return *id;
    throw DecodingError::dataCorrupted(decoder.codingPath(), "Bad entity id '" + text + "'");
}

} // namespace quarn
