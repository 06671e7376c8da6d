#pragma once
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Mat4.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace quarn {

class JobSystem;
class RenderPass;
class World;
struct PointLight;
struct SpotLight;

/// One point or spot light of the frame, in world space.
struct PunctualLight {
    /// 89 degrees: the widest spot cone.
    static constexpr float maxConeAngle = 1.553343f;

    vec3 position{0, 0, 0};
    /// Unit axis of a spot light; zero for a point light.
    vec3 direction{0, 0, 0};
    /// Already multiplied by the intensity.
    vec3 color{0, 0, 0};
    float range = 1;
    float cosInner = -1;
    float cosOuter = -1;
    bool castsShadows = false;
    /// Among the spot or among the point shadows; −1 for none.
    int64_t shadowSlot = -1;

    PunctualLight() = default;
    PunctualLight(const PointLight& light, const vec3& position);
    PunctualLight(const SpotLight& light, const vec3& position, const vec3& direction);

    bool isSpot() const { return direction.x != 0 || direction.y != 0 || direction.z != 0; }
    struct Sphere {
        vec3 center;
        float radius;
    };
    Sphere boundingSphere() const;
    bool operator==(const PunctualLight&) const = default;

    /// The world's point lights, then its spot lights; lights that cannot
    /// light anything are left out.
    static void gather(World& world, std::vector<PunctualLight>& into);
    static std::vector<PunctualLight> gather(World& world);
};

/// Point and spot lights binned into 16 × 9 screen tiles and 16 depth
/// slices of one view.
class LightClusters {
public:
    static constexpr int64_t tilesX = 16;
    static constexpr int64_t tilesY = 9;
    static constexpr int64_t slices = 16;
    static constexpr int64_t clusterCount = 2304;
    static constexpr int64_t maxLights = 1024;
    static constexpr int64_t maxReferences = 12288;
    static constexpr int64_t maxLightsPerCluster = 255;
    static constexpr float minimumNear = 0.1f;

    struct Stats {
        int64_t lights = 0;
        int64_t references = 0;
        int64_t droppedReferences = 0;
        int64_t maxClusterLights = 0;
        bool operator==(const Stats&) const = default;
    };

    /// The five light arrays the lit shaders read, 16,384 bytes each.
    struct GPUData {
        static constexpr size_t entries = 1024;
        std::array<vec4, entries> positions{};
        std::array<vec4, entries> colors{};
        std::array<vec4, entries> directions{};
        /// Word c: count << 16 | first.
        std::array<uint32_t, entries * 4> cells{};
        /// Word w: light indices 3w, 3w+1, 3w+2 in 10-bit fields.
        std::array<uint32_t, entries * 4> indices{};
        /// How many leading entries hold this frame's lights (not uploaded).
        size_t count = 0;
    };

    std::vector<PunctualLight> lights;
    int64_t shadowedSpots = 0;
    int64_t shadowedPoints = 0;
    Stats stats;
    float near = 1;
    float sliceScale = 1;
    std::vector<uint16_t> cellFirst;
    std::vector<uint16_t> cellCount;
    std::vector<uint16_t> indices;
    JobSystem* jobs;

    LightClusters();
    bool isEmpty() const { return lights.empty(); }

    /// The lights must carry this frame's shadow slots.
    void build(const std::vector<PunctualLight>& input, const Mat4& view, const Mat4& projection);
    void write(GPUData& data) const;

    static int64_t clusterIndex(int64_t tileX, int64_t tileY, int64_t slice) {
        return tileX + tilesX * (tileY + tilesY * slice);
    }
    int64_t slice(float depth) const;
    struct Tile {
        int64_t x;
        int64_t y;
    };
    static Tile tile(vec2 ndc);
    /// None (−1) when the point is not in front of the projection.
    int64_t cluster(const vec3& viewPosition, const Mat4& projection) const;
    std::vector<int64_t> lightsInCluster(int64_t cluster) const;

private:
    /// Lights per gathering item.
    static constexpr int64_t gatherBatch = 16;
    /// At most so many binning items share one slice.
    static constexpr int64_t maxSharesPerSlice = 12;
    /// Fewer lights are binned on the calling thread: waking the workers
    /// costs more than the build (a capture builds once per face).
    static constexpr size_t workerLights = 128;

    struct Candidate {
        int32_t light;
        vec3 center;
        float radius;
        /// Shadowed lights first by their slots, then nearest first: the
        /// slot key above the distance's bits.
        uint64_t order;
    };
    struct Span {
        float lo;
        float hi;
    };
    /// Per candidate, the depths whose slices bound the slices it reaches;
    /// not numbers for one over the light limit, which reaches none.
    struct Reach {
        float nearEnd;
        float farEnd;
    };
    /// What one gathering item found: its candidates sit at the start of
    /// its own range of `gathered_` (their slots).
    struct GatherPart {
        int64_t count = 0;
        float nearest = 0;
        float farthest = 0;
        int64_t shadowedSpots = 0;
        int64_t shadowedPoints = 0;
    };
    /// A candidate's order and where it was gathered.
    struct SortKey {
        uint64_t order;
        int32_t light;
        uint32_t slot;
    };
    /// What one binning item found in its share of one slice's candidates:
    /// those it binned (their gathered slots), where each one's clusters
    /// end in `clusters` (the slice's own cluster numbers), and per cluster
    /// how many it reached.
    struct alignas(64) BinPart {
        std::array<uint16_t, tilesX * tilesY> counts{};
        std::vector<uint32_t> binned;
        std::vector<uint32_t> ends;
        std::vector<uint8_t> clusters;
        uint16_t most = 0;
        /// The candidates of its share that may reach the slice.
        uint16_t listed = 0;
    };
    /// One slice's references: where its indices start, how many the
    /// per-cluster limit keeps, whether it may refuse any, and what it
    /// refused.
    struct alignas(64) SlicePart {
        int64_t offset = 0;
        int64_t kept = 0;
        bool limited = false;
        int64_t dropped = 0;
        uint16_t most = 0;
    };
    /// One stage of the build's loop: items go to whoever claims them, and
    /// the last to finish one runs the stage's tail before anyone goes on.
    /// A thread `alone` runs them in order without counting.
    struct alignas(64) Stage {
        std::atomic<size_t> next{0};
        alignas(64) std::atomic<size_t> done{0};
        template <class Item, class Tail>
        void run(bool alone, size_t items, Item&& item, Tail&& tail);
    };
    struct Stages {
        Stage gather, bin, place;
        void reset();
    };

    std::vector<Candidate> gathered_;
    std::vector<Reach> gatheredReaches_;
    std::vector<SortKey> gatheredKeys_;
    std::vector<GatherPart> gatherParts_;
    /// The candidates in order; past `stats.lights` those over the limit.
    std::vector<SortKey> sorted_;
    std::vector<SortKey> sortScratch_;
    /// Per gathered slot, the candidate's place in the order, or `maxLights`
    /// for one over the limit.
    std::vector<uint16_t> rankOf_;
    std::vector<BinPart> binParts_;
    std::array<SlicePart, slices> sliceParts_;
    /// Per slice, its candidates in the last build.
    std::array<uint16_t, slices> sliceLoad_{};
    Stages stages_;
    /// Per candidate, the clusters its sphere reaches; only for builds over
    /// the reference limit, which accept in one pass in candidate order.
    std::vector<std::vector<uint16_t>> binned_;
    std::vector<uint16_t> fill_;
};

} // namespace quarn
