#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/DebugDraw.h"
#include "EngineScene/Gameplay/HitDamage.h"
#include "EngineScene/Gameplay/HitEvent.h"
#include "EngineScene/Gameplay/HitVolume.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class AssetDatabase;
class GameFeel;
class PhysicsWorld;
class World;
struct DamageType;

/// One attack volume of the current frame, in world space.
struct HitboxInfo {
    /// Reported as the hit's `hitbox`: the track's name, or the `Name` of a
    /// `Hitbox` component's entity, else "Hitbox".
    std::string name;
    /// Passed as `from` to `applyDamage`.
    Entity attacker;
    /// The entity holding the `Hitbox` or the `Animator`.
    Entity source;
    /// The track's index in the animator's hitboxes; -1 for a `Hitbox`.
    int64_t track = -1;
    /// The entity whose world matrix places the volume.
    Entity bone;
    std::string boneName;
    HitVolume volume;
    HitDamage damage;
    /// Empty hurts every team.
    std::string team;
    /// Seconds before the same swing may hit the same victim again; 0 or
    /// less: once per swing.
    float rehitInterval = 0;
    bool active = false;
    /// The animator state's cycle the track belongs to; 0 for a `Hitbox`.
    int64_t cycle = 0;

    friend bool operator==(const HitboxInfo&, const HitboxInfo&) = default;
};

/// One enabled hurtbox of a damageable entity in the current frame.
struct HurtboxInfo {
    Entity entity;
    /// Its damageable owner, which holds the `Health`.
    Entity victim;
    /// The hurtbox entity's `Name`, reported as the hit's bone.
    std::string boneName;
    std::string region;
    float multiplier = 1;
    HitVolume volume;

    friend bool operator==(const HurtboxInfo&, const HurtboxInfo&) = default;
};

/// The runtime half of combat: each frame it runs every attack volume
/// against every hurtbox of a living damageable entity, deals the best
/// contact per victim once per swing, turns every hit logged since its last
/// look into feedback (hit stop, trauma, flash, sound, effect, ragdoll or
/// animator reaction, knockback), removes the dead after their time and
/// despawns the feedback entities it spawned. One per world with gameplay;
/// main thread only.
class CombatSystem {
public:
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;
    using Physics = std::function<std::shared_ptr<PhysicsWorld>()>;
    static constexpr std::string_view systemName = "combat";

    /// Off: no hits are detected and hits logged meanwhile are skipped.
    bool enabled = true;
    /// Off: logged hits get no feedback (the dead are still removed).
    bool effects = true;
    /// Seconds a hit effect lives; a hit sound at most four times as long.
    float effectLifetime = 2;

    /// The cursor starts at the world's newest logged hit.
    CombatSystem(World& world, std::shared_ptr<GameFeel> feel, Assets assets, Physics physics);

    /// The attack volumes active in the latest frame.
    const std::vector<HitboxInfo>& active() const { return active_; }
    /// The logged hits handled in the latest frame, oldest first.
    const std::vector<HitEvent>& recent() const { return recent_; }
    /// Hit sounds and effects alive and waiting for their time.
    size_t spawnedCount() const { return spawned_.size(); }

    /// The "combat" system: one frame of combat.
    void update(World& world);
    /// Despawns the live hit sounds and effects this system spawned.
    void despawnFeedback(World& world);

    /// The world's attack volumes: `Hitbox` components first, then animator
    /// tracks; only active ones unless `includeInactive`.
    static std::vector<HitboxInfo> hitboxes(World& world, bool includeInactive);
    /// The same into `out`, whose storage is reused.
    static void hitboxes(World& world, bool includeInactive, std::vector<HitboxInfo>& out);
    /// The enabled hurtboxes of damageable entities; only living victims
    /// unless `includeDead`.
    static std::vector<HurtboxInfo> hurtboxes(World& world, bool includeDead);
    static void hurtboxes(World& world, bool includeDead, std::vector<HurtboxInfo>& out);
    /// Breadth first from `from` (itself first), the first entity whose
    /// `Name` is `name`.
    static std::optional<Entity> descendant(std::string_view name, Entity from, const World& world);
    /// The entity or its nearest ancestor holding a `Health` or an
    /// `Animator`; when none does, the topmost ancestor.
    static Entity attacker(Entity entity, const World& world);
    /// Hurtboxes, attack volumes and the newest eight hits, for one frame.
    static void drawDebug(World& world, DebugDraw& draw);
    static void drawVolume(const HitVolume& volume, vec4 color, DebugDraw::Style style, DebugDraw& draw);

private:
    struct SwingKey {
        Entity source;
        int64_t track = 0;
        bool operator==(const SwingKey&) const = default;
    };
    struct SwingKeyHash {
        size_t operator()(const SwingKey& key) const;
    };
    struct Swing {
        int64_t id = 0;
        int64_t cycle = 0;
        /// Seconds of scaled time since each victim was last hit in the swing.
        std::unordered_map<Entity, float> hit;
        /// The detection pass that last found its volume active.
        uint64_t seen = 0;
    };
    struct Best {
        Entity victim;
        size_t hurtbox = 0;
        HitContact contact;
    };
    struct Removal {
        Entity entity;
        float remaining = 0;
    };
    struct Spawned {
        Entity entity;
        float remaining = 0;
        bool sound = false;
    };

    void detect(World& world, float dt);
    void applyEffects(const HitEvent& event, World& world);
    void spawnEffects(const HitEvent& event, const DamageType& type, World& world);
    void expire(World& world, float dt);

    std::shared_ptr<GameFeel> feel_;
    Assets assets_;
    Physics physics_;
    std::vector<HitboxInfo> active_;
    std::vector<HitEvent> recent_;
    std::unordered_map<SwingKey, Swing, SwingKeyHash> swings_;
    int64_t nextSwing_ = 1;
    uint64_t passes_ = 0;
    // Per-frame lists, kept for their storage.
    std::vector<HurtboxInfo> hurts_;
    std::vector<Best> best_;
    /// The team of each hurtbox's victim, beside `hurts_`.
    std::vector<const std::string*> hurtTeams_;
    /// A sphere around each hurtbox volume (centre, radius), beside `hurts_`.
    std::vector<vec4> hurtBounds_;
    int64_t processed_ = 0;
    std::vector<Removal> removals_;
    std::vector<Spawned> spawned_;
};

} // namespace quarn
