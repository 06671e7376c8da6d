#pragma once
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <string>
#include <vector>

namespace quarn::test {

/// A component pointing at other entities by handle and by identity.
struct SceneLink {
    static constexpr std::string_view componentName = "SceneLink";
    Entity target = Entity::invalid;
    EntityRef ref;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(target, "target");
        c.encode(ref, "ref");
    }
    static SceneLink decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        return SceneLink{c.decode<Entity>("target"), c.decode<EntityRef>("ref")};
    }
    bool operator==(const SceneLink&) const = default;
};

struct SceneWeights {
    static constexpr std::string_view componentName = "SceneWeights";
    std::vector<float> values;

    void encode(Encoder& encoder) const { encoder.container().encode(values, "values"); }
    static SceneWeights decode(Decoder& decoder) {
        return SceneWeights{decoder.container().decode<std::vector<float>>("values")};
    }
    bool operator==(const SceneWeights&) const = default;
};

/// What a failed operation must leave exactly as it was.
inline std::string worldState(const World& world) {
    std::string out = world.save();
    out += "|" + std::to_string(world.entityCount()) + "|" + std::to_string(world.slotCount());
    for (uint32_t g : world.generations()) out += "," + std::to_string(g);
    for (Entity e : world.entities())
        if (auto id = world.id(e)) out += ";" + id->description();
    return out;
}

} // namespace quarn::test
