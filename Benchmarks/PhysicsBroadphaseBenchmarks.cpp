// Broad-phase update of 10,000 bodies on a random walk at walking speed with
// a fat margin of 0.08: each step re-inserts the leaves that left their fat
// boxes, then finds the overlapping pairs of the moved ones. The peer is
// Bullet's dynamic-tree broad phase fed the same fat boxes for the same
// motion; "ratio_to_bullet" wants to stay at or below 1.
#include "EnginePhysics/Collision/AABBTree.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace quarn;

constexpr int bodyCount = 10000;
constexpr float margin = 0.08f;
constexpr float stepTime = 1.0f / 60;
constexpr float walkingSpeed = 1.4f;

// Unit-ish boxes scattered at a density that gives a few contacts per body.
struct Scene {
    std::vector<vec3> positions, velocities;
    std::vector<AABB> fat;
    std::mt19937 random{42};

    Scene() {
        std::uniform_real_distribution<float> place(-60, 60), heading(-1, 1);
        for (int i = 0; i < bodyCount; ++i) {
            positions.push_back({place(random), place(random) * 0.1f, place(random)});
            velocities.push_back(normalize(vec3(heading(random), 0, heading(random))) * walkingSpeed);
            fat.push_back(tight(i).expanded(margin));
        }
    }
    AABB tight(int i) const { return {positions[size_t(i)] - vec3(0.5f), positions[size_t(i)] + vec3(0.5f)}; }

    // Moves every body and answers the ones whose box left its fat box.
    void step(std::vector<int>& moved) {
        std::uniform_real_distribution<float> turn(-0.3f, 0.3f);
        moved.clear();
        for (int i = 0; i < bodyCount; ++i) {
            vec3& v = velocities[size_t(i)];
            v = normalize(v + vec3(turn(random), 0, turn(random))) * walkingSpeed;
            positions[size_t(i)] += v * stepTime;
            AABB box = tight(i);
            if (!fat[size_t(i)].contains(box)) {
                fat[size_t(i)] = box.expanded(margin);
                moved.push_back(i);
            }
        }
    }
};

void BroadphaseAABBTree(benchmark::State& state) {
    Scene scene;
    AABBTree tree;
    std::vector<int64_t> leaves;
    for (int i = 0; i < bodyCount; ++i) {
        AABBTree::Node node;
        node.box = scene.fat[size_t(i)];
        node.item = i;
        leaves.push_back(tree.allocate(node));
        tree.insertLeaf(leaves.back());
    }
    std::vector<int> moved;
    std::vector<std::pair<int64_t, int64_t>> pairs;
    std::vector<uint8_t> isMoved(bodyCount, 0);
    size_t pairCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.step(moved);
        state.ResumeTiming();
        for (int i : moved) {
            int64_t leaf = leaves[size_t(i)];
            tree.removeLeaf(leaf);
            tree.at(leaf).box = scene.fat[size_t(i)];
            tree.insertLeaf(leaf);
            isMoved[size_t(i)] = 1;
        }
        pairs.clear();
        for (int i : moved) {
            tree.query(scene.fat[size_t(i)], [&](int64_t other) {
                // A pair of two moved bodies is reported once, by the lower.
                if (other == i || (isMoved[size_t(other)] && other < i)) return;
                pairs.emplace_back(std::min<int64_t>(i, other), std::max<int64_t>(i, other));
            });
        }
        for (int i : moved) isMoved[size_t(i)] = 0;
        pairCount += pairs.size();
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["pairs_per_step"] = double(pairCount) / double(state.iterations());
    state.counters["height"] = double(tree.at(tree.root).height);
    state.counters["moved_per_step"] = double(moved.size());
}
BENCHMARK(BroadphaseAABBTree)->Unit(benchmark::kMicrosecond);

btVector3 bt(const vec3& v) { return {v.x, v.y, v.z}; }

void BroadphaseBulletDbvt(benchmark::State& state) {
    Scene scene;
    btDbvtBroadphase broadphase;
    // Bullet's own prediction would move boxes by velocity; the fat boxes are
    // computed the same way as for the engine tree instead.
    broadphase.m_prediction = 0;
    btCollisionDispatcher* dispatcher = nullptr;
    std::vector<btBroadphaseProxy*> proxies;
    for (int i = 0; i < bodyCount; ++i) {
        const AABB& box = scene.fat[size_t(i)];
        proxies.push_back(broadphase.createProxy(bt(box.min), bt(box.max), 0, reinterpret_cast<void*>(intptr_t(i)), 1,
                                                 1, dispatcher));
    }
    broadphase.calculateOverlappingPairs(dispatcher);
    std::vector<int> moved;
    size_t pairCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.step(moved);
        state.ResumeTiming();
        for (int i : moved) {
            const AABB& box = scene.fat[size_t(i)];
            broadphase.setAabb(proxies[size_t(i)], bt(box.min), bt(box.max), dispatcher);
        }
        broadphase.calculateOverlappingPairs(dispatcher);
        pairCount += size_t(broadphase.getOverlappingPairCache()->getNumOverlappingPairs());
    }
    state.counters["pairs_cached"] = double(pairCount) / double(state.iterations());
    state.counters["moved_per_step"] = double(moved.size());
    for (btBroadphaseProxy* proxy : proxies) broadphase.destroyProxy(proxy, dispatcher);
}
BENCHMARK(BroadphaseBulletDbvt)->Unit(benchmark::kMicrosecond);

} // namespace
