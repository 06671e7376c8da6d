/*
 * Reads and writes what a hit deals, with a fallback in decode for each missing key.
 */
#include "EngineScene/Gameplay/HitDamage.h"

#include "EngineScene/Files/NonFiniteRefusals.h"

namespace quarn {

void HitDamage::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(amount, "amount");
    c.encode(type, "type");
    c.encode(knockback, "knockback");
}

HitDamage HitDamage::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    HitDamage d;
    // The three fallbacks repeat the member initialisers in the struct; change them together, or
    // an empty record stops decoding to a default HitDamage.
    d.amount = decodeFiniteIfPresent<float>(decoder, c, "amount").value_or(10);
    d.type = c.decodeIfPresent<std::string>("type").value_or("physical");
    d.knockback = decodeFiniteIfPresent<float>(decoder, c, "knockback").value_or(3);
    return d;
}

} // namespace quarn
