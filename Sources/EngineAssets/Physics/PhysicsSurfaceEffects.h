#pragma once
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/World/PhysicsEventCursor.h"
#include "EnginePhysics/World/PhysicsMaterial.h"
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Footsteps, impacts and scrapes: once a frame, after the physics events are
// out, the materials of the two surfaces pick an effect, whose sound plays
// from a short-lived emitter entity and whose visual effect is a prefab
// spawned under a holder entity.

namespace quarn {

class AssetDatabase;
class PhysicsWorld;
class World;

/// One effect the system played.
struct SurfaceEffectEvent {
    PhysicsEffectKind kind = PhysicsEffectKind::footstep;
    /// The two material names the effect was chosen for, mover first.
    std::vector<std::string> materials;
    vec3 position;
    /// As the material gives them.
    std::optional<std::string> sound, vfx;
    /// Loudness × the effect's volume.
    float volume = 1;
    /// The entities involved that exist.
    std::vector<Entity> entities;

    friend bool operator==(const SurfaceEffectEvent&, const SurfaceEffectEvent&) = default;
};

/// The surface-effects state of one world; owned by its system. Main thread only.
class PhysicsSurfaceEffects {
public:
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;
    static constexpr std::string_view systemName = "physics.surfaceEffects";
    /// Below this a sliding contact is not looked at.
    static constexpr float minSlideSpeed = 0.05f;
    /// A stride without a setting, as a share of the character's height.
    static constexpr float strideShareOfHeight = 0.42f;

    /// Off: nothing new plays; what was spawned still expires.
    bool enabled = true;
    /// Metres between footsteps; none: 0.42 × the character's height.
    std::optional<float> stride;
    /// Seconds during which a body pair that scraped plays no scrape.
    float scrapeInterval = 0.25f;
    /// Seconds a visual-effect holder lives; a sound entity at most 4 × this.
    float lifetime = 3;

    PhysicsSurfaceEffects(std::shared_ptr<PhysicsWorld> physics, Assets assets);

    /// The effects of the last run.
    const std::vector<SurfaceEffectEvent>& recent() const { return recent_; }
    /// Effects played per kind since the object was made.
    const std::map<PhysicsEffectKind, int64_t>& counts() const { return counts_; }
    /// How many entities the system has spawned and not yet despawned.
    size_t spawnedCount() const { return spawned_.size(); }

    /// One run: expiry, then impacts, scrapes and footsteps of this frame.
    void update(World& world);

private:
    struct Walker {
        vec3 last;
        /// Metres since the last footstep.
        float distance = 0;
        bool grounded = false;
        /// The run that last saw the character.
        uint64_t seen = 0;
    };
    /// A surface's material name with the speeds below which it plays nothing.
    struct Side {
        std::string name;
        float minImpactSpeed = 0, minScrapeSpeed = 0;
    };
    /// What a body without regions is made of, the same at every point;
    /// kept for one run, as most contacts of a frame share a few bodies.
    struct BodySide {
        uint64_t run = 0;
        uint32_t generation = 0;
        Side side;
    };
    struct Spawned {
        Entity entity;
        float remaining = 0;
        bool sound = false;
    };

    Side resolve(std::string name) const;
    /// The side of a body at a world point; `scratch` holds it when it can't be kept.
    const Side& side(BodyID body, const vec3& point, Side& scratch);
    void expire(World& world, float dt);
    /// Plays the effect of a contact of `kind` between two bodies when it
    /// is at least as fast as the higher of their two minimum speeds.
    bool playContact(PhysicsEffectKind kind, BodyID bodyA, BodyID bodyB, const vec3& point, float speed,
                     const std::optional<Entity>& entityA, const std::optional<Entity>& entityB, World& world);
    void playImpacts(World& world);
    void playScrapes(World& world, float dt);
    void playFootsteps(World& world);
    void play(PhysicsEffectKind kind, const PhysicsMaterialEffect& effect, std::string first, std::string second,
              const vec3& position, float loudness, std::vector<Entity> entities, World& world);

    std::shared_ptr<PhysicsWorld> physics_;
    /// Each collision plays once, also when the host keeps events.
    PhysicsEventCursor impacts_;
    Assets assets_;
    std::vector<SurfaceEffectEvent> recent_;
    std::map<PhysicsEffectKind, int64_t> counts_;
    std::unordered_map<Entity, Walker> walkers_;
    /// Remaining cooldown per (first body slot << 32 | second body slot).
    std::map<uint64_t, float> scrapes_;
    std::vector<Spawned> spawned_;
    std::vector<BodySide> bodySides_;
    /// The sides of bodies with regions, for the contact at hand.
    std::array<Side, 2> scratch_;
    uint64_t runs_ = 0;
};

/// Points the physics world's material library at the assets, then installs
/// "physics.surfaceEffects" in update right after "physics.events" (which
/// must be there), replacing an earlier one; answers the system's state.
std::shared_ptr<PhysicsSurfaceEffects> addSurfaceEffects(World& world, std::shared_ptr<PhysicsWorld> physics,
                                                         PhysicsSurfaceEffects::Assets assets);

} // namespace quarn
