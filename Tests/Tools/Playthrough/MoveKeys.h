// The eight move keys as the controls read them, and the set whose direction
// on the ground, seen through the camera's yaw, lies nearest a wanted one:
// the autopilot and the input-driven boss fight walk by these.
#pragma once

#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cmath>
#include <vector>

namespace duskmere::playthrough {

struct KeyDirection {
    std::vector<quarn::Key> keys;
    quarn::vec2 move;
};

inline const std::array<KeyDirection, 8>& keyDirections() {
    using quarn::Key;
    static const float d = std::sqrt(0.5f);
    static const std::array<KeyDirection, 8> all{{
        {{Key::d}, {1, 0}},
        {{Key::d, Key::w}, {d, d}},
        {{Key::w}, {0, 1}},
        {{Key::a, Key::w}, {-d, d}},
        {{Key::a}, {-1, 0}},
        {{Key::a, Key::s}, {-d, -d}},
        {{Key::s}, {0, -1}},
        {{Key::d, Key::s}, {d, -d}},
    }};
    return all;
}

/// The keys that walk nearest `direction` (not zero) under a camera turned by
/// `yawDeg`; `length` is what each alignment is divided by.
inline const std::vector<quarn::Key>& moveKeysToward(float yawDeg, quarn::vec2 direction, float length) {
    const float theta = yawDeg * 3.14159265f / 180;
    const float c = std::cos(theta), s = std::sin(theta);
    const KeyDirection* best = nullptr;
    float bestDot = -2;
    for (const KeyDirection& option : keyDirections()) {
        const quarn::vec2 world{option.move.x * c - option.move.y * s, -(option.move.x * s + option.move.y * c)};
        const float dot = (world.x * direction.x + world.y * direction.y) / length;
        if (dot > bestDot) {
            bestDot = dot;
            best = &option;
        }
    }
    return best->keys;
}

} // namespace duskmere::playthrough
