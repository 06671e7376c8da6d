#pragma once
#include "EngineScene/World/World.h"

#include <string>

namespace quarn::test {

struct Health {
    int value = 0;
    bool operator==(const Health&) const = default;
};

struct Velocity {
    float x = 0, y = 0;
    bool operator==(const Velocity&) const = default;
};

struct Label {
    std::string text;
    bool operator==(const Label&) const = default;
};

struct Marker {
    bool operator==(const Marker&) const = default;
};

} // namespace quarn::test
