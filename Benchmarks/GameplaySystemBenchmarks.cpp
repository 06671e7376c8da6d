// A frame of the combat system with 32 attack volumes against 64 hurtboxes,
// beside a bare double loop of the same contact tests over the same world
// volumes; and a frame of the interaction system with 4 interactors and
// 500 interactables, beside a bare loop of the same distance and angle
// scoring over the same focus points. Each iteration is one frame. Every
// sword lies across its own target's body and strikes it again each frame
// (the bodies outlast any run), so a combat frame is a fight: contacts, 32
// hits, their log and their effects; the interaction prompts are made before
// the timed loop, so a frame makes none. Both count heap allocations per
// steady frame (none).
#include "Engine/Gameplay/Gameplay.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/Hitbox.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/Interaction/Interactor.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include "CountingAllocator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace quarn;

// ---- Combat -------------------------------------------------------------

/// 32 fighters of team "red", each with a sword hitbox on a child, and 32
/// of team "blue", each with a body and a head hurtbox on children, on a
/// grid: each sword lies across the body of the target in front of it (not
/// its head, nor anyone else), and hits again every frame.
struct Battle {
    World world;
    std::shared_ptr<GameplaySystems> gameplay = addGameplay(world, nullptr, {}, {});

    Battle() {
        for (int i = 0; i < 32; ++i) {
            const float x = float(i % 8) * 3, z = float(i / 8) * 3;
            Entity fighter = world.spawn(Transform({x, 0, z}), Name("Fighter"), Health(100, std::nullopt, {}, "red"));
            // Half a frame, so the same body is struck again on the next one.
            Entity sword = world.spawn(Transform({0.2f, 1.2f, 0.6f}), Name("Sword"),
                                       Hitbox(HitShape::capsule({0, 0, 0}, {0, 0, 0.9f}, 0.08f), true,
                                              HitDamage(10, "slash", 2), 0.5f / 60.0f, ""));
            world.setParent(sword, fighter);
            // Ten million points: at ten a hit, no run of this benchmark ends the fight.
            Entity target = world.spawn(Transform({x + 0.2f, 0, z + 1}), Name("Target"),
                                        Health(1e7f, std::nullopt, {}, "blue"));
            Entity body = world.spawn(Transform(), Name("Body"),
                                      Hurtbox(HitShape::capsule({0, 0.3f, 0}, {0, 1.3f, 0}, 0.3f), "torso", 1, true));
            Entity head = world.spawn(Transform({0, 1.65f, 0}), Name("Head"),
                                      Hurtbox(HitShape::sphere(0.2f, {0, 0, 0}), "head", 2, true));
            world.setParent(body, target);
            world.setParent(head, target);
        }
        world.time.delta = world.time.unscaledDelta = 1.0f / 60.0f;
    }
};

void CombatFrame(benchmark::State& state) {
    Battle battle;
    CombatSystem& system = battle.gameplay->combat();
    system.update(battle.world);
    system.update(battle.world);
    const int64_t firstHits = combat(battle.world).lastSequence();
    quarn::bench::runWithoutAllocating(
        state,
        [&] {
            system.update(battle.world);
            benchmark::DoNotOptimize(system.active().data());
        },
        "allocs_per_frame", "a steady combat frame allocated");
    state.counters["volumes"] = double(system.active().size());
    state.counters["hits_per_frame"] =
        double(combat(battle.world).lastSequence() - firstHits) / double(state.iterations());
}

void CombatReferenceContactLoop(benchmark::State& state) {
    Battle battle;
    std::vector<HitVolume> attacks, hurts;
    for (const HitboxInfo& h : CombatSystem::hitboxes(battle.world, false)) attacks.push_back(h.volume);
    for (const HurtboxInfo& h : CombatSystem::hurtboxes(battle.world, false)) hurts.push_back(h.volume);
    int64_t touching = 0;
    for (auto _ : state) {
        touching = 0;
        for (const HitVolume& a : attacks)
            for (const HitVolume& u : hurts) touching += a.contact(u) ? 1 : 0;
        benchmark::DoNotOptimize(touching);
    }
    state.counters["pairs"] = double(attacks.size() * hurts.size());
    state.counters["touching"] = double(touching);
}

// ---- Interaction --------------------------------------------------------

/// 4 interactors in the middle of 500 interactables scattered on a disc,
/// some within reach and angle of each.
struct Hall {
    World world;
    std::shared_ptr<GameplaySystems> gameplay = addGameplay(world, nullptr, {}, {});
    std::vector<Entity> interactors;

    Hall() {
        for (int i = 0; i < 4; ++i) {
            const float a = float(i) * 1.5707964f;
            interactors.push_back(world.spawn(Transform({std::cos(a), 0, std::sin(a)}, Quat(a, vec3(0, 1, 0))),
                                              Interactor()));
        }
        for (int i = 0; i < 500; ++i) {
            const float f = float(i), radius = 0.5f + std::fmod(f * 0.618f, 1.0f) * 6;
            world.spawn(Transform({std::cos(f * 2.4f) * radius, 0, std::sin(f * 2.4f) * radius}), Interactable());
        }
        world.time.delta = world.time.unscaledDelta = 1.0f / 60.0f;
    }
};

void InteractionFrame(benchmark::State& state) {
    Hall hall;
    InteractionSystem& interaction = hall.gameplay->interaction();
    interaction.update(hall.world);
    const int64_t entities = hall.world.entityCount();
    int64_t before = quarn::bench::allocations.load();
    for (auto _ : state) {
        interaction.update(hall.world);
        benchmark::DoNotOptimize(interaction.focus().size());
    }
    state.counters["allocs_per_frame"] =
        double(quarn::bench::allocations.load() - before) / double(state.iterations());
    state.counters["focused"] = double(interaction.focus().size());
    state.counters["prompts_made_in_loop"] = double(hall.world.entityCount() - entities);
}

void InteractionReferenceScoringLoop(benchmark::State& state) {
    Hall hall;
    struct Looker {
        vec3 origin, eye, direction;
        float range, maxAngle;
    };
    std::vector<Looker> lookers;
    for (Entity e : hall.interactors) {
        const Interactor i = *hall.world.get<Interactor>(e);
        const Mat4 m = hall.world.worldMatrix(e);
        lookers.push_back({m.c3.xyz(), m.c3.xyz() + vec3(0, i.eyeHeight, 0), normalize((m * vec4(i.forward, 0)).xyz()),
                           i.range, i.maxAngle});
    }
    struct Point {
        vec3 at;
        float range;
    };
    std::vector<Point> points;
    hall.world.query<Interactable>([&](Entity e, const Interactable& i) {
        points.push_back({(hall.world.worldMatrix(e) * vec4(i.focusOffset, 1)).xyz(), i.range});
    });
    for (auto _ : state) {
        int64_t found = 0;
        for (const Looker& l : lookers) {
            int64_t best = -1;
            float bestScore = 0;
            for (size_t k = 0; k < points.size(); ++k) {
                const float reach = std::fmin(l.range, points[k].range);
                const float fromEye = length(points[k].at - l.eye);
                const float distance = std::fmin(length(points[k].at - l.origin), fromEye);
                if (distance > reach) continue;
                const float angle =
                    std::acos(std::clamp(dot((points[k].at - l.eye) / fromEye, l.direction), -1.0f, 1.0f)) *
                    57.29578f;
                if (angle > l.maxAngle + 0.001f) continue;
                const float score = distance / reach + angle / l.maxAngle;
                if (best < 0 || score < bestScore) {
                    best = int64_t(k);
                    bestScore = score;
                }
            }
            found += best >= 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(CombatReferenceContactLoop);
BENCHMARK(CombatFrame);
BENCHMARK(InteractionReferenceScoringLoop);
BENCHMARK(InteractionFrame);

} // namespace
