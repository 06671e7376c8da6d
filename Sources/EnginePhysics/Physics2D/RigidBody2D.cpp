#include "EnginePhysics/Physics2D/RigidBody2D.h"

#include "EngineScene/Files/NonFiniteRefusals.h"

namespace quarn {

void RigidBody2D::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(linearVelocity, "linearVelocity");
}

RigidBody2D RigidBody2D::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    RigidBody2D out;
    if (std::optional<vec2> velocity = decodeFiniteIfPresent<vec2>(decoder, c, "linearVelocity"))
        out.linearVelocity = *velocity;
    return out;
}

} // namespace quarn
