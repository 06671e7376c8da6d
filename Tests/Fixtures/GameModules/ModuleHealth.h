#pragma once
// A component type of the good fixture module; the host's tests include it
// too, to show that both sides see one type.
#include "EngineCore/Coding.h"

#include <cstdint>
#include <string_view>

struct ModuleHealth {
    static constexpr std::string_view componentName = "ModuleHealth";
    int32_t points = 100;
    float regeneration = 0.5f;

    void encode(quarn::Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(points, "points");
        c.encode(regeneration, "regeneration");
    }
    static ModuleHealth decode(quarn::Decoder& decoder) {
        auto c = decoder.container();
        return {c.decode<int32_t>("points"), c.decode<float>("regeneration")};
    }
    bool operator==(const ModuleHealth&) const = default;
};
