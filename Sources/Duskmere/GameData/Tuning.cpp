/*
 * Builds the tuning tree from parsed data, one read function per record. Tuning::read starts at
 * the top and asks for each nested record by type, so control goes down into a record and returns
 * before the next sibling is read. The functions share no state and only copy values: relations
 * between fields, such as a minimum below a maximum, are not checked here. A new field must be
 * added both to its struct and, at the same position, to its read function; one left out here
 * would compile and silently keep its default.
 */
#include "Duskmere/GameData/Tuning.h"

// Braced initialisers run in order, so each record reads its fields in
// declaration order and the first failure is the first in that order.

namespace duskmere {

using data::Fields;
using Ints = std::vector<int64_t>;
using Floats = std::vector<float>;

// No range is checked, so a tileSizeM of 0 or below is kept as read; it is TileMath::setSize that
// refuses such a size and stays with the old one.
Tuning::World Tuning::World::read(const Fields& f) {
    return {
        .tileSizeM = f.required<float>("tileSizeM"),
        .wallHeightM = f.required<float>("wallHeightM"),
        .lowWallHeightM = f.required<float>("lowWallHeightM"),
        .gravityMps2 = f.required<float>("gravityMps2"),
        .pitFallDamage = f.required<int64_t>("pitFallDamage"),
        .pitRespawnDelayS = f.required<float>("pitRespawnDelayS"),
    };
}

// Reached through the camera record, so these keys belong under "camera" and then "shake", not at
// the top level.
Tuning::Shake Tuning::Shake::read(const Fields& f) {
    return {
        .hitTaken = f.required<float>("hitTaken"),
        .sentinelSlam = f.required<float>("sentinelSlam"),
        .wyrmSurface = f.required<float>("wyrmSurface"),
        .decayPerS = f.required<float>("decayPerS"),
    };
}

// The nested shake comes last: if both "yawDeg" and "shake" are missing, the failure names
// "yawDeg".
Tuning::CameraT Tuning::CameraT::read(const Fields& f) {
    return {
        .fovVerticalDeg = f.required<float>("fovVerticalDeg"),
        .yawDeg = f.required<float>("yawDeg"),
        .pitchDeg = f.required<float>("pitchDeg"),
        .distanceM = f.required<float>("distanceM"),
        .followLerpPerS = f.required<float>("followLerpPerS"),
        .aimLookaheadM = f.required<float>("aimLookaheadM"),
        .shake = f.required<Shake>("shake"),
    };
}

// Used for the player alone; the enemy records carry a plain colliderRadiusM and no height.
Tuning::Collider Tuning::Collider::read(const Fields& f) {
    return {
        .radiusM = f.required<float>("radiusM"),
        .heightM = f.required<float>("heightM"),
    };
}

// Read once for each element of the sword's combo list. A hit that leaves out "lungeM" fails the
// whole tuning; it does not count as a lunge of 0.
Tuning::ComboHit Tuning::ComboHit::read(const Fields& f) {
    return {
        .damage = f.required<int64_t>("damage"),
        .windupS = f.required<float>("windupS"),
        .activeS = f.required<float>("activeS"),
        .recoveryS = f.required<float>("recoveryS"),
        .arcDeg = f.required<float>("arcDeg"),
        .rangeM = f.required<float>("rangeM"),
        .lungeM = f.required<float>("lungeM"),
        .knockbackMps = f.required<float>("knockbackMps"),
    };
}

// The number of hits is whatever the list holds, with no check here, so code that steps through
// the combo must go by its size.
Tuning::Sword Tuning::Sword::read(const Fields& f) {
    return {
        .combo = f.required<std::vector<ComboHit>>("combo"),
        .comboWindowS = f.required<float>("comboWindowS"),
        .hitstopS = f.required<float>("hitstopS"),
        .moveSpeedMultWhileAttacking = f.required<float>("moveSpeedMultWhileAttacking"),
    };
}

// Both ranges are required whether or not the upgrade is ever bought, and nothing here makes
// rangeMUpgraded the longer one.
Tuning::ShieldThrow Tuning::ShieldThrow::read(const Fields& f) {
    return {
        .damage = f.required<int64_t>("damage"),
        .rangeM = f.required<float>("rangeM"),
        .rangeMUpgraded = f.required<float>("rangeMUpgraded"),
        .outSpeedMps = f.required<float>("outSpeedMps"),
        .returnSpeedMps = f.required<float>("returnSpeedMps"),
        .stunS = f.required<float>("stunS"),
        .pierces = f.required<bool>("pierces"),
        .hitboxRadiusM = f.required<float>("hitboxRadiusM"),
        .returnsOnWallHit = f.required<bool>("returnsOnWallHit"),
        .catchRadiusM = f.required<float>("catchRadiusM"),
    };
}

// Both cooldowns are stored side by side and the record does not change with a purchase, so the
// choice between them is left to the code that runs the dash.
Tuning::Dash Tuning::Dash::read(const Fields& f) {
    return {
        .distanceM = f.required<float>("distanceM"),
        .durationS = f.required<float>("durationS"),
        .iframes = f.required<bool>("iframes"),
        .cooldownS = f.required<float>("cooldownS"),
        .cooldownSUpgraded = f.required<float>("cooldownSUpgraded"),
        .cancelsAttackRecovery = f.required<bool>("cancelsAttackRecovery"),
    };
}

// A missing "iframesDuringPull" is a failure and does not mean false. Unlike the dash, the grapple
// has a single cooldown.
Tuning::Grapple Tuning::Grapple::read(const Fields& f) {
    return {
        .rangeM = f.required<float>("rangeM"),
        .aimConeDeg = f.required<float>("aimConeDeg"),
        .vineSpeedMps = f.required<float>("vineSpeedMps"),
        .pullSpeedMps = f.required<float>("pullSpeedMps"),
        .iframesDuringPull = f.required<bool>("iframesDuringPull"),
        .cooldownS = f.required<float>("cooldownS"),
    };
}

// The collider sits between plain numbers, so a fault inside it is reported before a missing
// "hurtIframesS" or anything in the sword. startHearts is not compared with maxHeartsCap.
Tuning::Player Tuning::Player::read(const Fields& f) {
    return {
        .startHearts = f.required<int64_t>("startHearts"),
        .maxHeartsCap = f.required<int64_t>("maxHeartsCap"),
        .moveSpeedMps = f.required<float>("moveSpeedMps"),
        .accelMps2 = f.required<float>("accelMps2"),
        .decelMps2 = f.required<float>("decelMps2"),
        .turnSpeedDegPerS = f.required<float>("turnSpeedDegPerS"),
        .collider = f.required<Collider>("collider"),
        .hurtIframesS = f.required<float>("hurtIframesS"),
        .hurtKnockbackMps = f.required<float>("hurtKnockbackMps"),
        .hurtFlashHz = f.required<float>("hurtFlashHz"),
        .sword = f.required<Sword>("sword"),
        .shieldThrow = f.required<ShieldThrow>("shieldThrow"),
        .dash = f.required<Dash>("dash"),
        .grapple = f.required<Grapple>("grapple"),
    };
}

// Serves the full-size slime and the mini one alike. An absent splitCount stays an empty optional,
// which differs from a written 0: the 0 is kept as a value.
Tuning::Slime Tuning::Slime::read(const Fields& f) {
    return {
        .hp = f.required<int64_t>("hp"),
        .contactDamage = f.required<int64_t>("contactDamage"),
        .hopSpeedMps = f.required<float>("hopSpeedMps"),
        .hopIntervalS = f.required<float>("hopIntervalS"),
        .aggroRadiusM = f.required<float>("aggroRadiusM"),
        .splitCount = f.optional<int64_t>("splitCount"),
        .shardDrop = f.required<Ints>("shardDrop"),
        .colliderRadiusM = f.required<float>("colliderRadiusM"),
    };
}

// The two lists differ in element type: [2, 3.5] is a good swoopCooldownS but fails as shardDrop,
// which takes whole numbers. Their lengths are not checked here, so a reader must not assume two
// elements.
Tuning::Wisp Tuning::Wisp::read(const Fields& f) {
    return {
        .hp = f.required<int64_t>("hp"),
        .contactDamage = f.required<int64_t>("contactDamage"),
        .flyHeightM = f.required<float>("flyHeightM"),
        .wanderSpeedMps = f.required<float>("wanderSpeedMps"),
        .aggroRadiusM = f.required<float>("aggroRadiusM"),
        .swoopTelegraphS = f.required<float>("swoopTelegraphS"),
        .swoopSpeedMps = f.required<float>("swoopSpeedMps"),
        .swoopCooldownS = f.required<Floats>("swoopCooldownS"),
        .shardDrop = f.required<Ints>("shardDrop"),
        .colliderRadiusM = f.required<float>("colliderRadiusM"),
    };
}

// The three distances are read independently. An aggroRadiusM of 8 with a burrowWhenPlayerWithinM
// of 10 loads as written.
Tuning::Archer Tuning::Archer::read(const Fields& f) {
    return {
        .hp = f.required<int64_t>("hp"),
        .projectileDamage = f.required<int64_t>("projectileDamage"),
        .fireIntervalS = f.required<float>("fireIntervalS"),
        .windupS = f.required<float>("windupS"),
        .projectileSpeedMps = f.required<float>("projectileSpeedMps"),
        .aggroRadiusM = f.required<float>("aggroRadiusM"),
        .burrowWhenPlayerWithinM = f.required<float>("burrowWhenPlayerWithinM"),
        .burrowDurationS = f.required<float>("burrowDurationS"),
        .resurfaceRadiusM = f.required<float>("resurfaceRadiusM"),
        .shardDrop = f.required<Ints>("shardDrop"),
        .colliderRadiusM = f.required<float>("colliderRadiusM"),
    };
}

// The range that triggers the slam and the radius it covers are separate values, so changing one
// in the file leaves the other alone. The armour arc stays in degrees and needs converting before
// it meets the standard trigonometric functions, which take radians.
Tuning::Sentinel Tuning::Sentinel::read(const Fields& f) {
    return {
        .hp = f.required<int64_t>("hp"),
        .slamDamage = f.required<int64_t>("slamDamage"),
        .walkSpeedMps = f.required<float>("walkSpeedMps"),
        .aggroRadiusM = f.required<float>("aggroRadiusM"),
        .slamTriggerRangeM = f.required<float>("slamTriggerRangeM"),
        .slamTelegraphS = f.required<float>("slamTelegraphS"),
        .slamRadiusM = f.required<float>("slamRadiusM"),
        .slamRecoveryS = f.required<float>("slamRecoveryS"),
        .frontArmorArcDeg = f.required<float>("frontArmorArcDeg"),
        .shieldStunS = f.required<float>("shieldStunS"),
        .shardDrop = f.required<Ints>("shardDrop"),
        .colliderRadiusM = f.required<float>("colliderRadiusM"),
    };
}

// Both slimes use the same record type but need their own complete entries: the mini form takes
// nothing over from mossSlime.
Tuning::Enemies Tuning::Enemies::read(const Fields& f) {
    return {
        .mossSlime = f.required<Slime>("mossSlime"),
        .mossSlimeMini = f.required<Slime>("mossSlimeMini"),
        .ruinWisp = f.required<Wisp>("ruinWisp"),
        .thornArcher = f.required<Archer>("thornArcher"),
        .stoneSentinel = f.required<Sentinel>("stoneSentinel"),
    };
}

// This surfaceTelegraphS is separate from the one in Phase3, so tuning the first phase does not
// alter the third.
Tuning::Phase1 Tuning::Phase1::read(const Fields& f) {
    return {
        .surfaceTelegraphS = f.required<float>("surfaceTelegraphS"),
        .lungeSpeedMps = f.required<float>("lungeSpeedMps"),
        .lungeLengthM = f.required<float>("lungeLengthM"),
        .vulnerableAfterLungeS = f.required<float>("vulnerableAfterLungeS"),
        .undergroundS = f.required<Floats>("undergroundS"),
    };
}

// Damage, spike count and spike hit points are whole numbers while the rest are floats: 2.5 is
// fine for breathConeDeg but fails for breathDamage.
Tuning::Phase2 Tuning::Phase2::read(const Fields& f) {
    return {
        .breathTelegraphS = f.required<float>("breathTelegraphS"),
        .breathConeDeg = f.required<float>("breathConeDeg"),
        .breathLengthM = f.required<float>("breathLengthM"),
        .breathSweepDeg = f.required<float>("breathSweepDeg"),
        .breathDurationS = f.required<float>("breathDurationS"),
        .breathDamage = f.required<int64_t>("breathDamage"),
        .crystalSpikesLeft = f.required<int64_t>("crystalSpikesLeft"),
        .crystalSpikeDamage = f.required<int64_t>("crystalSpikeDamage"),
        .crystalSpikeHp = f.required<int64_t>("crystalSpikeHp"),
        .backCrystalWeakpointStaggerS = f.required<float>("backCrystalWeakpointStaggerS"),
    };
}

// consecutiveSurfaces is read as a whole number with no lower bound here, so 0 or a negative count
// reaches the code that uses it.
Tuning::Phase3 Tuning::Phase3::read(const Fields& f) {
    return {
        .surfaceTelegraphS = f.required<float>("surfaceTelegraphS"),
        .consecutiveSurfaces = f.required<int64_t>("consecutiveSurfaces"),
        .shockwaveSpeedMps = f.required<float>("shockwaveSpeedMps"),
        .shockwaveMaxRadiusM = f.required<float>("shockwaveMaxRadiusM"),
        .shockwaveDamage = f.required<int64_t>("shockwaveDamage"),
        .vulnerableAfterComboS = f.required<float>("vulnerableAfterComboS"),
    };
}

// The thresholds are not compared with hp, sorted or counted here. The weak point multiplier is an
// integer, so 2 is read and 1.5 fails.
Tuning::Wyrm Tuning::Wyrm::read(const Fields& f) {
    return {
        .hp = f.required<int64_t>("hp"),
        .phaseThresholdsHp = f.required<Ints>("phaseThresholdsHp"),
        .contactDamage = f.required<int64_t>("contactDamage"),
        .phase1 = f.required<Phase1>("phase1"),
        .phase2 = f.required<Phase2>("phase2"),
        .phase3 = f.required<Phase3>("phase3"),
        .damageTakenMultOnWeakpoint = f.required<int64_t>("damageTakenMultOnWeakpoint"),
    };
}

// The extra level is part of the file's shape: the boss's hit points are found under "boss",
// "crystalWyrm", "hp".
Tuning::Boss Tuning::Boss::read(const Fields& f) { return {.crystalWyrm = f.required<Wyrm>("crystalWyrm")}; }

// A record with one field, so the list has to sit under "shardValues" and "pot"; a bare list in
// place of the record does not fit.
Tuning::ShardValues Tuning::ShardValues::read(const Fields& f) { return {.pot = f.required<Ints>("pot")}; }

// The drop chance is not clamped: a file that gives 25 for 25 percent stores 25.0, far above the 0
// to 1 the game expects.
Tuning::Economy Tuning::Economy::read(const Fields& f) {
    return {
        .shardValues = f.required<ShardValues>("shardValues"),
        .heartPickupDropChance = f.required<float>("heartPickupDropChance"),
        .heartPickupHeal = f.required<int64_t>("heartPickupHeal"),
        .deathKeepsShards = f.required<bool>("deathKeepsShards"),
    };
}

// Runs once per shop row. A missing description gives an empty optional, which is not the same as
// an empty text. Repeated ids are not detected here, and the rows that share one would also share
// its purchase count, since buying counts by id.
Tuning::ShopItem Tuning::ShopItem::read(const Fields& f) {
    return {
        .id = f.required<std::string>("id"),
        .name = f.required<std::string>("name"),
        .cost = f.required<int64_t>("cost"),
        .effect = f.required<std::string>("effect"),
        .description = f.optional<std::string>("description"),
        .maxBuys = f.required<int64_t>("maxBuys"),
    };
}

// The last record in reading order, so a fault here is reported only when everything before it was
// read successfully.
Tuning::Puzzles Tuning::Puzzles::read(const Fields& f) {
    return {
        .pressurePlateHoldS = f.required<float>("pressurePlateHoldS"),
        .timedSwitchPairWindowS = f.required<float>("timedSwitchPairWindowS"),
    };
}

// The result is returned whole or not at all: a failure in any record leaves by exception before a
// Tuning exists, so the caller never holds a half-filled one. With a bad "boss" and a missing
// "shop", the boss is the one reported.
Tuning Tuning::read(const Fields& f) {
    return {
        .world = f.required<World>("world"),
        .camera = f.required<CameraT>("camera"),
        .player = f.required<Player>("player"),
        .enemies = f.required<Enemies>("enemies"),
        .boss = f.required<Boss>("boss"),
        .economy = f.required<Economy>("economy"),
        .shop = f.required<std::vector<ShopItem>>("shop"),
        .puzzles = f.required<Puzzles>("puzzles"),
    };
}

} // namespace duskmere
