#include "EngineScene/Gameplay/HitDamage.h"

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
    d.amount = c.decodeIfPresent<float>("amount").value_or(10);
    d.type = c.decodeIfPresent<std::string>("type").value_or("physical");
    d.knockback = c.decodeIfPresent<float>("knockback").value_or(3);
    return d;
}

} // namespace quarn
