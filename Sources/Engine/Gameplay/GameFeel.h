#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

class World;

/// The weight of hits on screen: a camera shake driven by trauma that hits
/// raise and unscaled time lets fall, and short colour flashes of whatever
/// an entity draws. Runs on the unscaled step, so both go on during a hit
/// stop. One per world with gameplay; main thread only.
class GameFeel {
public:
    static constexpr std::string_view systemName = "gameFeel";
    /// Trauma lost per second.
    float decay = 1.6f;
    /// Camera offset at full trauma, in world units along each camera axis.
    float maxOffset = 0.12f;
    /// Camera turn at full trauma, in degrees about each camera axis.
    float maxAngle = 2.5f;
    /// Noise input advanced per second.
    float frequency = 22;
    /// Off: no shake is applied and no new flash starts.
    bool enabled = true;

    /// Shake strength, always within 0...1.
    float trauma() const { return trauma_; }
    /// Adds a finite amount to the trauma, kept within 0...1; a negative
    /// amount calms the shake, a non-finite one is ignored.
    void shake(float amount);
    /// Tints the entity and its descendants by `color` for `duration`
    /// seconds; a running flash of the same entity is only extended.
    void flash(Entity entity, vec3 color, float duration, World& world);
    /// The "gameFeel" system: decay, flashes, undoing last frame's shake and
    /// shaking the rendering camera anew.
    void update(World& world);
    /// Undoes the shake and every flash and zeroes the trauma.
    void reset(World& world);
    /// Applied minus base position of the camera shaken last frame; zero
    /// when nothing is shaken.
    vec3 currentOffset() const;

private:
    struct Shaken {
        Entity camera;
        Transform base;
        Transform applied;
    };
    struct Flash {
        Entity entity;
        float remaining = 0;
        uint64_t owner = 0;
        /// The mesh entities it tinted.
        std::vector<Entity> tinted;
    };
    void updateFlashes(World& world, float dt);
    void endFlash(World& world, const Flash& flash);
    void undoShake(World& world);

    float trauma_ = 0;
    float time_ = 0;
    std::optional<Shaken> shaken_;
    std::vector<Flash> flashes_;
};

} // namespace quarn
