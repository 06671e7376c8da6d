#pragma once
#include "Duskmere/GameData/DataDecoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace duskmere {

/// The numbers the game's play is tuned by ("tuning.json"): the world, the
/// follow camera, the knight, the five enemy kinds, the boss, the economy,
/// the shop and two puzzle timings. Read only, never written.
///
/// Every key is required at every depth (the one exception is the slime's
/// `splitCount`), keys may be written in snake case, and keys that fill no
/// field are ignored. Fields are read in declaration order, depth first, and
/// the first failure ends the reading, so with `world` and `puzzles` both
/// missing the failure names `world`. Integers are whole numbers within 64
/// bits; numbers are finite and within the float range (2 reads as 2.0).
///
/// A field's last word gives its unit: M metres, S seconds, Mps metres per
/// second, Mps2 metres per second per second, Deg degrees, DegPerS degrees
/// per second, PerS a rate per second, Hz times per second, Hp hit points.
struct Tuning {
    struct World {
        float tileSizeM = 0;
        float wallHeightM = 0;
        float lowWallHeightM = 0;
        float gravityMps2 = 0;
        int64_t pitFallDamage = 0;
        float pitRespawnDelayS = 0;
        static World read(const data::Fields& fields);
        bool operator==(const World&) const = default;
    };

    /// Camera shake amounts (no unit) and their decay.
    struct Shake {
        float hitTaken = 0;
        float sentinelSlam = 0;
        float wyrmSurface = 0;
        float decayPerS = 0;
        static Shake read(const data::Fields& fields);
        bool operator==(const Shake&) const = default;
    };

    struct CameraT {
        float fovVerticalDeg = 0;
        float yawDeg = 0;
        float pitchDeg = 0;
        float distanceM = 0;
        float followLerpPerS = 0;
        float aimLookaheadM = 0;
        Shake shake;
        static CameraT read(const data::Fields& fields);
        bool operator==(const CameraT&) const = default;
    };

    struct Collider {
        float radiusM = 0;
        float heightM = 0;
        static Collider read(const data::Fields& fields);
        bool operator==(const Collider&) const = default;
    };

    /// One hit of the sword combo.
    struct ComboHit {
        int64_t damage = 0;
        float windupS = 0;
        float activeS = 0;
        float recoveryS = 0;
        float arcDeg = 0;
        float rangeM = 0;
        float lungeM = 0;
        float knockbackMps = 0;
        static ComboHit read(const data::Fields& fields);
        bool operator==(const ComboHit&) const = default;
    };

    struct Sword {
        /// The hits of the combo, the first element being the first hit.
        std::vector<ComboHit> combo;
        float comboWindowS = 0;
        float hitstopS = 0;
        float moveSpeedMultWhileAttacking = 0;
        static Sword read(const data::Fields& fields);
        bool operator==(const Sword&) const = default;
    };

    /// The thrown shield; "far_throw" bought in the shop makes it reach
    /// `rangeMUpgraded` in place of `rangeM`.
    struct ShieldThrow {
        int64_t damage = 0;
        float rangeM = 0;
        float rangeMUpgraded = 0;
        float outSpeedMps = 0;
        float returnSpeedMps = 0;
        float stunS = 0;
        bool pierces = false;
        float hitboxRadiusM = 0;
        bool returnsOnWallHit = false;
        float catchRadiusM = 0;
        static ShieldThrow read(const data::Fields& fields);
        bool operator==(const ShieldThrow&) const = default;
    };

    /// "swift_step" bought in the shop makes the dash wait `cooldownSUpgraded`.
    struct Dash {
        float distanceM = 0;
        float durationS = 0;
        bool iframes = false;
        float cooldownS = 0;
        float cooldownSUpgraded = 0;
        bool cancelsAttackRecovery = false;
        static Dash read(const data::Fields& fields);
        bool operator==(const Dash&) const = default;
    };

    struct Grapple {
        float rangeM = 0;
        float aimConeDeg = 0;
        float vineSpeedMps = 0;
        float pullSpeedMps = 0;
        bool iframesDuringPull = false;
        float cooldownS = 0;
        static Grapple read(const data::Fields& fields);
        bool operator==(const Grapple&) const = default;
    };

    struct Player {
        int64_t startHearts = 0;
        int64_t maxHeartsCap = 0;
        float moveSpeedMps = 0;
        float accelMps2 = 0;
        float decelMps2 = 0;
        float turnSpeedDegPerS = 0;
        Collider collider;
        float hurtIframesS = 0;
        float hurtKnockbackMps = 0;
        float hurtFlashHz = 0;
        Sword sword;
        ShieldThrow shieldThrow;
        Dash dash;
        Grapple grapple;
        static Player read(const data::Fields& fields);
        bool operator==(const Player&) const = default;
    };

    // Shard drops (`shardDrop` of every enemy kind, `pot` of the shard
    // values) are ranges of shard counts: the first element to the second,
    // both included; one element is exactly that count, none is 0, and a
    // first element not below the second is the first. The game reads them;
    // the file gives any list.

    /// The moss slime and its mini form.
    struct Slime {
        int64_t hp = 0;
        int64_t contactDamage = 0;
        float hopSpeedMps = 0;
        float hopIntervalS = 0;
        float aggroRadiusM = 0;
        /// The mini slimes a slime splits into; none when the key is absent
        /// or null (the game then splits into 2).
        std::optional<int64_t> splitCount;
        std::vector<int64_t> shardDrop;
        float colliderRadiusM = 0;
        static Slime read(const data::Fields& fields);
        bool operator==(const Slime&) const = default;
    };

    struct Wisp {
        int64_t hp = 0;
        int64_t contactDamage = 0;
        float flyHeightM = 0;
        float wanderSpeedMps = 0;
        float aggroRadiusM = 0;
        float swoopTelegraphS = 0;
        float swoopSpeedMps = 0;
        /// A time drawn between the first element and the second.
        std::vector<float> swoopCooldownS;
        std::vector<int64_t> shardDrop;
        float colliderRadiusM = 0;
        static Wisp read(const data::Fields& fields);
        bool operator==(const Wisp&) const = default;
    };

    struct Archer {
        int64_t hp = 0;
        int64_t projectileDamage = 0;
        float fireIntervalS = 0;
        float windupS = 0;
        float projectileSpeedMps = 0;
        float aggroRadiusM = 0;
        float burrowWhenPlayerWithinM = 0;
        float burrowDurationS = 0;
        float resurfaceRadiusM = 0;
        std::vector<int64_t> shardDrop;
        float colliderRadiusM = 0;
        static Archer read(const data::Fields& fields);
        bool operator==(const Archer&) const = default;
    };

    struct Sentinel {
        int64_t hp = 0;
        int64_t slamDamage = 0;
        float walkSpeedMps = 0;
        float aggroRadiusM = 0;
        float slamTriggerRangeM = 0;
        float slamTelegraphS = 0;
        float slamRadiusM = 0;
        float slamRecoveryS = 0;
        float frontArmorArcDeg = 0;
        float shieldStunS = 0;
        std::vector<int64_t> shardDrop;
        float colliderRadiusM = 0;
        static Sentinel read(const data::Fields& fields);
        bool operator==(const Sentinel&) const = default;
    };

    struct Enemies {
        Slime mossSlime;
        Slime mossSlimeMini;
        Wisp ruinWisp;
        Archer thornArcher;
        Sentinel stoneSentinel;
        static Enemies read(const data::Fields& fields);
        bool operator==(const Enemies&) const = default;
    };

    struct Phase1 {
        float surfaceTelegraphS = 0;
        float lungeSpeedMps = 0;
        float lungeLengthM = 0;
        float vulnerableAfterLungeS = 0;
        /// A time drawn between the first element and the second.
        std::vector<float> undergroundS;
        static Phase1 read(const data::Fields& fields);
        bool operator==(const Phase1&) const = default;
    };

    struct Phase2 {
        float breathTelegraphS = 0;
        float breathConeDeg = 0;
        float breathLengthM = 0;
        float breathSweepDeg = 0;
        float breathDurationS = 0;
        int64_t breathDamage = 0;
        int64_t crystalSpikesLeft = 0;
        int64_t crystalSpikeDamage = 0;
        int64_t crystalSpikeHp = 0;
        float backCrystalWeakpointStaggerS = 0;
        static Phase2 read(const data::Fields& fields);
        bool operator==(const Phase2&) const = default;
    };

    struct Phase3 {
        float surfaceTelegraphS = 0;
        int64_t consecutiveSurfaces = 0;
        float shockwaveSpeedMps = 0;
        float shockwaveMaxRadiusM = 0;
        int64_t shockwaveDamage = 0;
        float vulnerableAfterComboS = 0;
        static Phase3 read(const data::Fields& fields);
        bool operator==(const Phase3&) const = default;
    };

    /// The boss.
    struct Wyrm {
        int64_t hp = 0;
        std::vector<int64_t> phaseThresholdsHp;
        int64_t contactDamage = 0;
        Phase1 phase1;
        Phase2 phase2;
        Phase3 phase3;
        int64_t damageTakenMultOnWeakpoint = 0;
        static Wyrm read(const data::Fields& fields);
        bool operator==(const Wyrm&) const = default;
    };

    struct Boss {
        Wyrm crystalWyrm;
        static Boss read(const data::Fields& fields);
        bool operator==(const Boss&) const = default;
    };

    struct ShardValues {
        /// The shards a broken pot drops, as a range.
        std::vector<int64_t> pot;
        static ShardValues read(const data::Fields& fields);
        bool operator==(const ShardValues&) const = default;
    };

    struct Economy {
        ShardValues shardValues;
        /// The chance, 0 to 1, that a shard roll also drops a heart.
        float heartPickupDropChance = 0;
        int64_t heartPickupHeal = 0;
        bool deathKeepsShards = false;
        static Economy read(const data::Fields& fields);
        bool operator==(const Economy&) const = default;
    };

    /// One item of the shop. Buying needs fewer than `maxBuys` entries of
    /// `id` in the save's upgrades and at least `cost` shards; "heart_vessel"
    /// also raises the hearts by one (to at most `maxHeartsCap`), and
    /// "swift_step", "far_throw" and "keen_edge" are the upgrades the world
    /// looks for.
    struct ShopItem {
        std::string id;
        std::string name;
        int64_t cost = 0;
        /// The internal name of what the item does; never shown.
        std::string effect;
        /// What the shop row says the item does, for the player.
        std::optional<std::string> description;
        int64_t maxBuys = 0;
        static ShopItem read(const data::Fields& fields);
        bool operator==(const ShopItem&) const = default;
    };

    struct Puzzles {
        float pressurePlateHoldS = 0;
        float timedSwitchPairWindowS = 0;
        static Puzzles read(const data::Fields& fields);
        bool operator==(const Puzzles&) const = default;
    };

    World world;
    CameraT camera;
    Player player;
    Enemies enemies;
    Boss boss;
    Economy economy;
    std::vector<ShopItem> shop;
    Puzzles puzzles;

    static Tuning read(const data::Fields& fields);
    bool operator==(const Tuning&) const = default;
};

} // namespace duskmere
