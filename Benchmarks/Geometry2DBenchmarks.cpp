// 2D geometry, each beside a peer in the same run:
// - the bounding-volume tree with 10,000 proxies (inserting them into an
//   empty tree, moving every one by remove and insert, querying every fat
//   box) beside Box2D's b2DynamicTree doing the same on the same boxes;
// - Narrowphase2D::collide on box–box, capsule–box and disc–polygon pairs
//   beside b2CollidePolygons, b2CollideEdgeAndPolygon (Box2D has no capsule;
//   its edge is the nearest shape) and b2CollidePolygonAndCircle, each
//   followed by b2WorldManifold, since ours answers in world space;
// - convexHull of 100,000 points on a circle, the vertex cap included,
//   beside std::stable_sort of the same points.
// Each "ratio" counter is ours over the peer: the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineCore/Math/Constants.h"
#include "EnginePhysics/Physics2D/AABBTree2D.h"
#include "EnginePhysics/Physics2D/ColliderShape2D.h"
#include "EnginePhysics/Physics2D/Narrowphase2D.h"

#include <box2d/box2d.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

// Each call advances the caller's seed by one multiply-and-add step, where unsigned overflow wraps
// modulo 2^64 by definition. Only the top 31 bits are returned, as the low bits of such a sequence
// repeat after short periods. A fixed starting seed gives the same draws on every run, so adding
// or removing a draw shifts all later ones.
uint32_t nextRandom(uint64_t& seed) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t(seed >> 33);
}
// Takes one draw and maps it to a multiple of 0.000001 from 0 up to 0.999999; 1 itself is not
// reached.
float unit(uint64_t& seed) { return float(nextRandom(seed) % 1000000) / 1000000.f; }

// MARK: Tree

constexpr int proxies = 10000;
// Box2D fattens every proxy by this much on its own; ours are given it.
constexpr float fatMargin = b2_aabbExtension;

// Copies the corners unchanged. The margin must not be added here, because Box2D adds its own when
// a proxy is created or moved.
b2AABB toBox2D(const AABB2& b) {
    b2AABB out;
    out.lowerBound.Set(b.min.x, b.min.y);
    out.upperBound.Set(b.max.x, b.max.y);
    return out;
}

/// Two seeded sets of tight boxes in a 1000 × 1000 field, so that every
/// move takes each proxy somewhere its fat box does not cover.
struct BoxSets {
    std::vector<AABB2> first, second;
    BoxSets() {
        // One seed runs on through both sets, so the second set continues the sequence instead of
        // repeating the first.
        uint64_t seed = 185;
        for (std::vector<AABB2>* set : {&first, &second})
            for (int i = 0; i < proxies; ++i) {
                vec2 p(unit(seed) * 1000, unit(seed) * 1000);
                // Each side is at least 0.5 and below 4.5 long, so no box is empty. A box that
                // starts near 1000 may reach past the field.
                set->push_back(AABB2(p, p + vec2(0.5f + unit(seed) * 4, 0.5f + unit(seed) * 4)));
            }
    }
};
// Built on the first call and kept until the program ends. Both trees read these same boxes, so
// they do the same work.
const BoxSets& boxSets() {
    static const BoxSets sets;
    return sets;
}

// Drives the engine's tree through its node calls. The leaf of box i is handles[i], and it keeps
// that handle through every move; atSecond tells which set the leaves were last moved to.
struct OurTree {
    AABBTree2D tree;
    std::vector<int32_t> handles;
    bool atSecond = false;

    // Expects an empty tree: handles are appended, so a second call would break the match between
    // a handle's index and its box.
    void insertAll(const std::vector<AABB2>& boxes) {
        handles.reserve(boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            AABBTree2D::Node leaf;
            leaf.box = boxes[i].expanded(fatMargin);
            leaf.item = int32_t(i);
            int32_t handle = tree.allocate(leaf);
            tree.insertLeaf(handle);
            handles.push_back(handle);
        }
    }
    // Each call sends the proxies to the set they are not in, and two calls bring them back.
    // Without the flip, a repeated call would find the boxes where they already are and do
    // nothing.
    void moveAll() {
        atSecond = !atSecond;
        const std::vector<AABB2>& boxes = atSecond ? boxSets().second : boxSets().first;
        for (size_t i = 0; i < handles.size(); ++i) {
            AABB2 fat = boxes[i].expanded(fatMargin);
            // It is the tight box that is tested against the stored fat one. A proxy that still
            // fits keeps its leaf, and the tree is not touched.
            if (tree.nodes[size_t(handles[i])].box.contains(boxes[i])) continue;
            // The leaf is taken out before its box changes, since the boxes above it were made to
            // enclose the old one. It is then inserted by its new box under the same handle, with
            // no new allocation.
            tree.removeLeaf(handles[i]);
            tree.nodes[size_t(handles[i])].box = fat;
            tree.insertLeaf(handles[i]);
        }
    }
    // Every leaf asks with its own fat box, so it finds itself too, and an overlapping pair counts
    // twice. Three boxes of which two overlap give 2 + 2 + 1 = 5 hits.
    int64_t queryAll() const {
        int64_t hits = 0;
        for (int32_t handle : handles) tree.query(tree.nodes[size_t(handle)].box, [&](int32_t) { ++hits; });
        return hits;
    }
};

// The same steps on Box2D's tree, with the same meaning of handles and atSecond. The hits are a
// member because the tree reports them through a callback on this object.
struct PeerTree {
    b2DynamicTree tree;
    std::vector<int32> handles;
    bool atSecond = false;
    int64_t hits = 0;

    void insertAll(const std::vector<AABB2>& boxes) {
        handles.reserve(boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) handles.push_back(tree.CreateProxy(toBox2D(boxes[i]), nullptr));
    }
    void moveAll() {
        atSecond = !atSecond;
        const std::vector<AABB2>& boxes = atSecond ? boxSets().second : boxSets().first;
        // MoveProxy makes its own check against the fat box. With a displacement of zero it adds
        // no predicted motion, so the new box gets only the plain margin, like ours.
        for (size_t i = 0; i < handles.size(); ++i) tree.MoveProxy(handles[i], toBox2D(boxes[i]), b2Vec2(0, 0));
    }
    // Box2D's Query calls this by name for each overlapping proxy. Returning false would end that
    // query at its first hit.
    bool QueryCallback(int32) {
        ++hits;
        return true;
    }
    int64_t queryAll() {
        hits = 0;
        for (int32 handle : handles) tree.Query(this, tree.GetFatAABB(handle));
        return hits;
    }
};

// Starts from an empty tree on every call, so the time includes growing the node storage and
// freeing it again.
void oursInsert() {
    OurTree t;
    t.insertAll(boxSets().first);
    benchmark::DoNotOptimize(t.tree.root);
}
void peerInsert() {
    auto t = std::make_unique<PeerTree>();
    t->insertAll(boxSets().first);
    benchmark::DoNotOptimize(t->handles.back());
}

// One tree shared by the move and query benchmarks. It starts at the first set, with atSecond
// false to match, and queries see it as the last moveAll left it.
OurTree& ourFilled() {
    static OurTree t = [] {
        OurTree made;
        made.insertAll(boxSets().first);
        return made;
    }();
    return t;
}
PeerTree& peerFilled() {
    // b2DynamicTree owns a raw node array that its destructor frees, so a copied tree would free
    // it twice. The pointer lets the filled tree leave the lambda without being copied.
    static std::unique_ptr<PeerTree> t = [] {
        auto made = std::make_unique<PeerTree>();
        made->insertAll(boxSets().first);
        return made;
    }();
    return *t;
}

void BM_Tree2DInsert(benchmark::State& state) {
    for (auto _ : state) oursInsert();
    // Measured after the timed loop, so the peer's work does not enter the reported time. The aim
    // beside it is only a figure to read against; nothing here fails when it is missed.
    state.counters["ratio"] = bench::medianRatio(1, oursInsert, peerInsert);
    state.counters["aim_ratio"] = 1.5;
    state.SetItemsProcessed(int64_t(state.iterations()) * proxies);
}
BENCHMARK(BM_Tree2DInsert)->Unit(benchmark::kMillisecond);

void BM_Tree2DInsert_Box2D(benchmark::State& state) {
    for (auto _ : state) peerInsert();
    state.SetItemsProcessed(int64_t(state.iterations()) * proxies);
}
BENCHMARK(BM_Tree2DInsert_Box2D)->Unit(benchmark::kMillisecond);

void BM_Tree2DMove(benchmark::State& state) {
    for (auto _ : state) ourFilled().moveAll();
    state.counters["ratio"] = bench::medianRatio(
        2, [] { ourFilled().moveAll(); }, [] { peerFilled().moveAll(); });
    state.counters["aim_ratio"] = 1.5;
    state.SetItemsProcessed(int64_t(state.iterations()) * proxies);
}
BENCHMARK(BM_Tree2DMove)->Unit(benchmark::kMillisecond);

void BM_Tree2DMove_Box2D(benchmark::State& state) {
    for (auto _ : state) peerFilled().moveAll();
    state.SetItemsProcessed(int64_t(state.iterations()) * proxies);
}
BENCHMARK(BM_Tree2DMove_Box2D)->Unit(benchmark::kMillisecond);

void BM_Tree2DQuery(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ourFilled().queryAll());
    state.counters["ratio"] = bench::medianRatio(
        1, [] { benchmark::DoNotOptimize(ourFilled().queryAll()); },
        [] { benchmark::DoNotOptimize(peerFilled().queryAll()); });
    state.counters["aim_ratio"] = 1.5;
    // At least 1, since each query finds its own leaf.
    state.counters["hits_per_query"] = double(ourFilled().queryAll()) / proxies;
    const AABBTree2D& tree = ourFilled().tree;
    state.counters["height"] = tree.nodes[size_t(tree.root)].height;
    // Sums the perimeters of the nodes above the leaves and divides by the root's, so a lower
    // figure means tighter boxes. A root of 40 with inner nodes of 20 and 12 gives 72 / 40 = 1.8.
    double internal = 0;
    for (const AABBTree2D::Node& n : tree.nodes)
        if (n.height > 0) internal += n.box.perimeter();
    state.counters["perimeter_ratio"] = internal / tree.nodes[size_t(tree.root)].box.perimeter();
    state.SetItemsProcessed(int64_t(state.iterations()) * proxies);
}
BENCHMARK(BM_Tree2DQuery)->Unit(benchmark::kMillisecond);

void BM_Tree2DQuery_Box2D(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(peerFilled().queryAll());
    state.counters["hits_per_query"] = double(peerFilled().queryAll()) / proxies;
    state.counters["height"] = peerFilled().tree.GetHeight();
    state.counters["perimeter_ratio"] = peerFilled().tree.GetAreaRatio();
    state.SetItemsProcessed(int64_t(state.iterations()) * proxies);
}
BENCHMARK(BM_Tree2DQuery_Box2D)->Unit(benchmark::kMillisecond);

// MARK: Narrow phase

constexpr int pairs = 1024;
// Passed to the engine's routine only; the Box2D routines work with the radii stored in their
// shapes.
constexpr float margin = 0.02f, slop = 0.005f;

// The order matters: the values 0 to 2 are the benchmark arguments, cast back to this type, and
// they also choose the seed. A new kind needs wider ranges in both registrations.
enum class PairKind { boxBox, capsuleBox, discPolygon };

/// Seeded pairs close enough that most touch, as the world would hand them
/// over from the broad phase.
struct Pairs {
    // Holds the same two bodies in both libraries' forms. Of polyA, edgeA and circleA only the one
    // for the pair's kind is filled in; the others must not be read.
    struct Pair {
        Geom2D a, b;
        Pose2D poseA, poseB;
        b2PolygonShape polyA, polyB;
        b2EdgeShape edgeA;
        b2CircleShape circleA;
        b2Transform xfA, xfB;
    };
    std::vector<Pair> list;

    explicit Pairs(PairKind kind) {
        uint64_t seed = uint64_t(kind) + 11;
        for (int i = 0; i < pairs; ++i) {
            Pair p;
            float angleA = (unit(seed) - 0.5f) * 2 * pi, angleB = (unit(seed) - 0.5f) * 2 * pi;
            vec2 at(unit(seed) * 100, unit(seed) * 100);
            // Each component lies between -1.1 and 1.1, while the half sizes below run from 0.3 to
            // 0.8. Two aligned boxes with half widths 0.5 and 0.6 reach 1.1, so most offsets leave
            // them in contact.
            vec2 offset((unit(seed) - 0.5f) * 2.2f, (unit(seed) - 0.5f) * 2.2f);
            p.poseA = Pose2D(at, angleA);
            p.poseB = Pose2D(at + offset, angleB);
            p.xfA.Set(b2Vec2(p.poseA.position.x, p.poseA.position.y), angleA);
            p.xfB.Set(b2Vec2(p.poseB.position.x, p.poseB.position.y), angleB);
            // Both are drawn for the pentagon as well, which uses only hx, as its radius. So each
            // kind takes the same number of draws per pair.
            float hx = 0.3f + unit(seed) * 0.5f, hy = 0.3f + unit(seed) * 0.5f;
            // b is a box in every kind, or a pentagon against a disc.
            if (kind == PairKind::discPolygon) {
                std::vector<vec2> five;
                b2Vec2 peerFive[5];
                for (int k = 0; k < 5; ++k) {
                    // Corners go counterclockwise in steps of 72 degrees. With hx = 0.5 the first
                    // is (0.5, 0) and the second about (0.155, 0.476).
                    vec2 v(std::cos(float(k) * 2 * pi / 5) * hx, std::sin(float(k) * 2 * pi / 5) * hx);
                    five.push_back(v);
                    peerFive[k].Set(v.x, v.y);
                }
                // The geometry is taken at the identity pose because collide is given poseB
                // separately; placing it here as well would apply the pose twice.
                p.b = ColliderShape2D::polygon(five).geoms(Pose2D::identity)[0];
                p.polyB.Set(peerFive, 5);
            } else {
                p.b = ColliderShape2D::box({hx, hy}).geoms(Pose2D::identity)[0];
                p.polyB.SetAsBox(hx, hy);
            }
            float ax = 0.3f + unit(seed) * 0.5f, ay = 0.3f + unit(seed) * 0.5f;
            if (kind == PairKind::boxBox) {
                p.a = ColliderShape2D::box({ax, ay}).geoms(Pose2D::identity)[0];
                p.polyA.SetAsBox(ax, ay);
            } else if (kind == PairKind::capsuleBox) {
                // A Box2D edge carries a skin of b2_polygonRadius, so the capsule gets that radius
                // to be equally thick.
                p.a = ColliderShape2D::capsule(b2_polygonRadius, ay).geoms(Pose2D::identity)[0];
                // Two-sided, because the random angles and offsets put the box on either side; a
                // one-sided edge would drop contacts from behind.
                p.edgeA.SetTwoSided(b2Vec2(0, -ay), b2Vec2(0, ay));
            } else {
                p.a = ColliderShape2D::circle(ax).geoms(Pose2D::identity)[0];
                // Only the radius is set; the circle's centre stays at its default, the body's
                // origin.
                p.circleA.m_radius = ax;
            }
            list.push_back(p);
        }
    }
};

// The first call builds all three sets, whichever kind it asks for; later calls only pick one.
const Pairs& pairsOf(PairKind kind) {
    static const Pairs boxes(PairKind::boxBox), capsules(PairKind::capsuleBox), discs(PairKind::discPolygon);
    return kind == PairKind::boxBox ? boxes : (kind == PairKind::capsuleBox ? capsules : discs);
}

int oursCollide(PairKind kind) {
    int points = 0;
    // A pair that does not touch gives an empty result and adds no points, but its test still
    // counts towards the time.
    for (const Pairs::Pair& p : pairsOf(kind).list)
        if (std::optional<Manifold2D> m = Narrowphase2D::collide(p.a, p.poseA, p.b, p.poseB, margin, slop))
            points += m->pointCount;
    benchmark::DoNotOptimize(points);
    return points;
}

int peerCollide(PairKind kind) {
    int points = 0;
    for (const Pairs::Pair& p : pairsOf(kind).list) {
        b2Manifold m;
        if (kind == PairKind::boxBox)
            b2CollidePolygons(&m, &p.polyA, p.xfA, &p.polyB, p.xfB);
        else if (kind == PairKind::capsuleBox)
            b2CollideEdgeAndPolygon(&m, &p.edgeA, p.xfA, &p.polyB, p.xfB);
        else
            b2CollidePolygonAndCircle(&m, &p.polyB, p.xfB, &p.circleA, p.xfA);
        // Box2D keeps the manifold in a shape's frame; ours comes back in
        // world space, so the peer also makes its world manifold.
        if (m.pointCount > 0) {
            b2WorldManifold world;
            // b2CollidePolygonAndCircle takes the polygon first, so here b comes before a.
            // Initialize must get transforms and radii in the order of the collide call, or the
            // points would be placed by the wrong body.
            if (kind == PairKind::discPolygon)
                world.Initialize(&m, p.xfB, p.polyB.m_radius, p.xfA, p.circleA.m_radius);
            else
                world.Initialize(&m, p.xfA, kind == PairKind::boxBox ? p.polyA.m_radius : p.edgeA.m_radius, p.xfB,
                                 p.polyB.m_radius);
            // Only the point count enters the sum, so without this the compiler could drop the
            // world manifold and flatter the peer.
            benchmark::DoNotOptimize(world);
        }
        points += m.pointCount;
    }
    benchmark::DoNotOptimize(points);
    return points;
}

void BM_Narrowphase2D(benchmark::State& state) {
    PairKind kind = PairKind(state.range(0));
    for (auto _ : state) oursCollide(kind);
    state.counters["ratio"] = bench::medianRatio(
        20, [&] { oursCollide(kind); }, [&] { peerCollide(kind); });
    state.counters["aim_ratio"] = 2;
    // Both benchmarks report their contact points, which shows whether the two sides found a
    // similar amount of contact.
    state.counters["points"] = oursCollide(kind);
    state.SetItemsProcessed(int64_t(state.iterations()) * pairs);
}
BENCHMARK(BM_Narrowphase2D)->ArgName("boxBox_capsuleBox_discPolygon")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_Narrowphase2D_Box2D(benchmark::State& state) {
    PairKind kind = PairKind(state.range(0));
    for (auto _ : state) peerCollide(kind);
    state.counters["points"] = peerCollide(kind);
    state.SetItemsProcessed(int64_t(state.iterations()) * pairs);
}
BENCHMARK(BM_Narrowphase2D_Box2D)
    ->ArgName("boxBox_capsuleBox_discPolygon")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond);

// MARK: Convex hull

const std::vector<vec2>& circlePoints() {
    static const std::vector<vec2> points = [] {
        std::vector<vec2> made;
        uint64_t seed = 5;
        for (int i = 0; i < 100000; ++i) {
            // All points lie on a circle of radius 20, so apart from rounding and repeated angles
            // each one is a hull corner. Few can be discarded early, which leaves the vertex cap
            // plenty to reduce.
            float a = unit(seed) * 2 * pi;
            made.push_back({std::cos(a) * 20, std::sin(a) * 20});
        }
        return made;
    }();
    return points;
}

void oursHull() { benchmark::DoNotOptimize(ColliderShape2D::convexHull(circlePoints())); }
void peerSort() {
    // Sorting works in place, so each call needs a fresh copy; otherwise later calls would sort
    // points already in order. The copy is part of the peer's time.
    std::vector<vec2> copy = circlePoints();
    // Orders by x, then by y where x is equal. Identical points compare as equal, which keeps this
    // a valid ordering for the sort.
    std::stable_sort(copy.begin(), copy.end(),
                     [](const vec2& a, const vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    benchmark::DoNotOptimize(copy);
}

void BM_ConvexHull2D(benchmark::State& state) {
    for (auto _ : state) oursHull();
    state.counters["ratio"] = bench::medianRatio(1, oursHull, peerSort);
    state.counters["aim_ratio"] = 4;
    // Counts input points, not hull corners, so the rate can be compared with the sort's.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(circlePoints().size()));
}
BENCHMARK(BM_ConvexHull2D)->Unit(benchmark::kMillisecond);

void BM_ConvexHull2D_StableSort(benchmark::State& state) {
    for (auto _ : state) peerSort();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(circlePoints().size()));
}
BENCHMARK(BM_ConvexHull2D_StableSort)->Unit(benchmark::kMillisecond);

} // namespace
