// Characters built from their rigs fight through the landed combat system:
// one humanoid's stock attack on the hurtboxes of another.
#include "Engine/Gameplay/Gameplay.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

/// The rig's bones as named entities under `root`, in rig order.
std::vector<Entity> spawnRigBones(World& world, const CharacterRig& rig, Entity root) {
    std::vector<Entity> bones;
    for (const CharacterBone& bone : rig.bones) {
        Entity e = world.spawn(Name(bone.name), Transform(bone.offset));
        world.setParent(e, bone.parent ? bones[std::size_t(*bone.parent)] : root);
        bones.push_back(e);
    }
    return bones;
}

/// The health the victim loses to one swing that lands at `height` on its
/// centre line.
float damageOfOneSwing(float height) {
    World world;
    std::shared_ptr<AssetDatabase> assets;
    std::shared_ptr<PhysicsWorld> physics;
    addGameplay(world, nullptr, [&] { return assets; }, [&] { return physics; });
    combat(world).damageTypes["blunt"] = DamageType("blunt", std::nullopt, 0.0f, 0.0f);

    CharacterRig attackerRig(CharacterTemplate::humanoid, {});
    Animator animator({}, {}, AnimationClipHandle("attack"), false);
    animator.hitboxes = attackerRig.hitboxes(CharacterCombat());
    Entity attacker = world.spawn(Transform(), animator);
    std::vector<Entity> attackerBones = spawnRigBones(world, attackerRig, attacker);
    const vec3 hand = attackerRig.bones[std::size_t(*attackerRig.index("hand.R"))].position;
    const vec3 strike = hand + animator.hitboxes->front().shape.from;

    CharacterRig victimRig(CharacterTemplate::humanoid, {});
    CharacterCombat victimCombat;
    Entity victim = world.spawn(Transform(strike - vec3(0, height, 0)), victimCombat.healthComponent());
    std::vector<Entity> victimBones = spawnRigBones(world, victimRig, victim);
    for (const CharacterHurtbox& box : victimRig.hurtboxes(victimCombat))
        world.add(box.hurtbox, victimBones[std::size_t(*victimRig.index(box.bone))]);

    world.modify<Animator>(attacker, [](Animator& a) { a.playbacks.back().normalizedTime = 0.4f; });
    world.update(0.01);
    return 100 - world.get<Health>(victim)->current;
}

TEST(CharacterCombat, AHeadHitTakesTwiceATorsoHit) {
    // Above the crown's capsule start and in the middle of the spine.
    const float head = damageOfOneSwing(1.75f), torso = damageOfOneSwing(1.2f);
    EXPECT_EQ(torso, 20);
    EXPECT_EQ(head, 2 * torso);
}

} // namespace
} // namespace quarn
