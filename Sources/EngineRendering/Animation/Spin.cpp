#include "EngineRendering/Animation/Spin.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

namespace quarn {

FieldHintTable Spin::fieldHints() {
    return {
        {"axis", FieldHints{.step = 0.1}},
        {"speed", FieldHints{.step = 0.05, .tooltip = "Radians per second"}},
    };
}

void Spin::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(axis, "axis");
    c.encode(speed, "speed");
}

Spin Spin::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    vec3 axis = c.decode<vec3>("axis");
    float speed = c.decode<float>("speed");
    return Spin(axis, speed);
}

void runSpin(World& world) {
    assertMainThread("runSpin");
    const float dt = world.time.delta;
    world.queryMutating<Transform, Spin>([dt](Entity, Transform& transform, Spin& spin) {
        if (spin.speed == 0 || !(dot(spin.axis, spin.axis) > 0)) return;
        // The turn on the left: the axis is in the parent's space. A product
        // of no length (or with NaN lanes) normalises to the identity.
        transform.rotation = (Quat(dt * spin.speed, spin.axis) * transform.rotation).normalized();
    });
}

} // namespace quarn
