#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/EnumSet.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/DebugDraw.h"
#include "EnginePhysics/World/PhysicsMath.h"
#include "EngineRendering/Navigation/NavigationLink.h"
#include "EngineRendering/Navigation/NavigationPath.h"
#include "EngineRendering/Navigation/NavigationSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

class PhysicsWorld;
struct NavMeshBakeReport;

/// What `NavMesh::drawDebug` draws: polygons filled by region, their
/// outlines, off-mesh links, and (with polygons) islands cut off from the
/// main one in warning red.
enum class NavMeshDebugOption : uint8_t { polygons, edges, links, islands };
using NavMeshDebugOptions = EnumSet<NavMeshDebugOption, 4>;
inline constexpr NavMeshDebugOptions allNavMeshDebugOptions{NavMeshDebugOption::polygons, NavMeshDebugOption::edges,
                                                            NavMeshDebugOption::links, NavMeshDebugOption::islands};

/// A way out of a polygon: across a shared edge (`offMesh` < 0) or over an
/// off-mesh link (`edge` < 0). `left` and `right` are the portal's ends as
/// seen moving from the owning polygon into `polygon`; for an off-mesh link
/// both are this end's point.
struct NavMeshLink {
    int32_t polygon = -1;
    vec3 left, right;
    int32_t edge = -1;
    int32_t offMesh = -1;

    bool isOffMesh() const { return offMesh >= 0; }
    bool operator==(const NavMeshLink&) const = default;
    void encode(Encoder& encoder) const;
    static NavMeshLink decode(Decoder& decoder);
};

/// A jump, drop or ladder joining two places of the mesh.
struct NavMeshOffMeshLink {
    vec3 start, end;
    int32_t startPolygon = -1;
    int32_t endPolygon = -1;
    /// Usable from `end` to `start` as well.
    bool bidirectional = false;
    NavigationLinkKind kind = NavigationLinkKind::walk;
    /// Extra path cost in metres; a negative cost counts as 0.
    float cost = 0;

    bool operator==(const NavMeshOffMeshLink&) const = default;
    void encode(Encoder& encoder) const;
    static NavMeshOffMeshLink decode(Decoder& decoder);
};

/// The horizontal extent of a polygon.
struct NavMeshFlatBounds {
    float minX, minZ, maxX, maxZ;
    bool operator==(const NavMeshFlatBounds&) const = default;
};

/// A convex walkable polygon (in the xz-plane, either winding) with an
/// optional height grid for its surface detail.
struct NavMeshPolygon {
    std::vector<vec3> vertices;
    std::vector<NavMeshLink> links;
    int32_t region = 0;
    /// Set by `NavMesh::finish()`.
    int32_t island = 0;
    float detailX = 0, detailZ = 0;
    float detailStep = 0;
    int64_t detailColumns = 0;
    int64_t detailRows = 0;
    /// Row by row: column c of row r at r × detailColumns + c.
    std::vector<float> detailHeights;

    /// The mean of the vertices; zero without vertices.
    vec3 center() const;
    /// The horizontal area.
    float area() const;
    /// The signed doubled horizontal area; its sign is the winding.
    float signedDoubleArea() const;
    /// (+inf, +inf, -inf, -inf) without vertices.
    NavMeshFlatBounds flatBounds() const;
    /// Inside every edge's line or at most `margin` outside it; false for
    /// fewer than three vertices.
    bool contains(float x, float z, float margin) const;
    /// Bilinear over a complete height grid, else the mean vertex height.
    float height(float x, float z) const;
    /// The point itself when contained (margin 1e-4), else the nearest point
    /// of the outline.
    vec2 closestPoint(float x, float z) const;
    /// Whether the height grid is complete, so `height` samples it.
    bool hasDetail() const;

    bool operator==(const NavMeshPolygon&) const = default;
    void encode(Encoder& encoder) const;
    static NavMeshPolygon decode(Decoder& decoder);
};

/// A point on the surface of a polygon.
struct NavMeshLocation {
    int32_t polygon = -1;
    vec3 point;

    NavMeshLocation() = default;
    NavMeshLocation(int32_t polygon, vec3 point) : polygon(polygon), point(point) {}
    bool operator==(const NavMeshLocation&) const = default;
};

/// The baked walkable surface of a world: a plain value; no query changes
/// it. Derived fields (islands, bounds, buckets) hold after `finish()`,
/// which construction and decoding run.
class NavMesh : public NavigationSurface {
public:
    static constexpr int64_t formatVersion = 1;
    /// Decoding refuses a polygon that would be listed in more buckets than
    /// this, or a mesh of more bucket entries in all.
    static constexpr int64_t maxBucketsPerPolygon = int64_t(1) << 16;
    static constexpr int64_t maxBucketEntries = int64_t(1) << 24;
    /// Decoding refuses coordinates, heights and costs beyond this.
    static constexpr float maxCoordinate = 1e7f;

    NavigationSettings settings;
    float voxelSize = 0;
    std::vector<NavMeshPolygon> polygons;
    std::vector<NavMeshOffMeshLink> offMeshLinks;
    int64_t islandCount = 0;
    vec3 boundsMin, boundsMax;
    /// The messages of the bake that made the mesh.
    std::vector<std::string> warnings;
    /// Polygon ids by bucket key, ascending in each bucket.
    std::unordered_map<int64_t, std::vector<int32_t>> buckets;
    float bucketSize = 4;

    NavMesh() = default;
    /// Empty warnings; runs `finish()`.
    NavMesh(const NavigationSettings& settings, float voxelSize, std::vector<NavMeshPolygon> polygons,
            std::vector<NavMeshOffMeshLink> offMeshLinks = {});

    /// Recomputes islands, `islandCount`, bounds, `bucketSize` and `buckets`.
    /// A polygon without usable bounds (no vertices, a coordinate that is not
    /// finite, or more than `maxBucketsPerPolygon` buckets) is left out of
    /// the buckets, and so are entries past `maxBucketEntries`; decoding
    /// refuses such meshes before they get here.
    void finish();

    /// The voxel size a bake uses for these settings (named apart from the
    /// field it would clash with).
    static float voxelSizeFor(const NavigationSettings& settings);
    /// The bucket key of bucket row kz and column kx: their low 24 bits each.
    static int64_t bucketKey(int64_t kz, int64_t kx);

    int64_t polygonCount() const { return int64_t(polygons.size()); }
    float resolution() const override { return voxelSize; }
    float area() const;

    /// Settings, voxel size, polygons and off-mesh links; warnings and the
    /// derived fields take no part.
    bool operator==(const NavMesh& other) const;

    /// "version" 1 and every key but an empty "warnings".
    void encode(Encoder& encoder) const;
    /// Validates everything a query relies on before running `finish()`;
    /// fails with corrupted data (see NavMesh.cpp for the list) or the
    /// decoder's own errors.
    static NavMesh decode(Decoder& decoder);

    // MARK: Bake

    /// Bakes the static geometry of `physics` inside `bounds` on the calling
    /// thread, joining `links` to it. Never fails: problems become the
    /// report's warnings, and inputs that are not finite give a mesh within
    /// the cell limit or an empty one.
    static NavMeshBakeReport bake(const PhysicsWorld& physics, const AABB& bounds, const NavigationSettings& settings,
                                  const std::vector<NavigationLinkPlacement>& links = {},
                                  const NavigationObstacleTest& isObstacle = {});
    /// The most spans a bake records; sampling stops there with a warning.
    static constexpr int64_t maxBakeSpans = int64_t(INT32_MAX);
    /// The point of a crossing from `from` to `to` at fraction `t` (held to
    /// 0…1): a line, a jump or drop arc, or a ladder's climb and step over.
    static vec3 linkPoint(vec3 from, vec3 to, NavigationLinkKind kind, float t);

    // MARK: Queries

    /// The outcome of a walk: where it ended, the fraction walked and the
    /// edge of `polygon` that stopped it.
    struct WalkResult {
        int32_t polygon = -1;
        float t = 0;
        std::optional<int32_t> wallEdge;
        bool operator==(const WalkResult&) const = default;
    };

    /// Ids listed in the buckets overlapping the square of half-size
    /// `radius` around (x, z), each once, ascending. Empty for a point or
    /// radius that is not finite, or a negative radius.
    std::vector<int32_t> candidates(float x, float z, float radius) const;
    /// The polygon under a point within the vertical window widened by
    /// `vertical`.
    std::optional<NavMeshLocation> locate(vec3 point, float vertical) const;
    /// The point when it is on the mesh, else the best point within a
    /// horizontal distance.
    std::optional<NavMeshLocation> nearest(vec3 point, float maxDistance) const;
    /// The best point of one island; every polygon is a candidate when the
    /// distance is not finite.
    std::optional<NavMeshLocation> nearestOnIsland(vec3 point, int32_t island, float maxDistance) const;
    /// The surface height under a point.
    std::optional<float> height(vec3 at) const;
    std::optional<vec3> nearestWalkablePoint(vec3 point, float maxDistance) const override;
    bool areConnected(vec3 a, vec3 b) const override;
    /// Walks the horizontal segment over the polygons from `from`; at most
    /// polygon count + 8 polygons. An invalid `from` walks nothing.
    WalkResult walk(int32_t from, vec3 start, vec3 end) const;
    bool isClear(vec3 from, vec3 to) const override;
    /// Moves towards a target, backing off and sliding along walls, in at
    /// most three walks. A location of an invalid polygon stays where it is.
    NavMeshLocation move(const NavMeshLocation& from, vec3 to) const;
    /// The island of the largest area; the lower number on equal areas.
    int32_t mainIsland() const;

    // MARK: Debug drawing (NavMesh+Debug.cpp)

    /// Queues the mesh for one frame, every y raised by `lift`: polygon fills
    /// (fill opacity `alpha`) and outlines with `depth`; links always on top.
    void drawDebug(DebugDraw& into, NavMeshDebugOptions options, float lift, float alpha, DebugDepth depth) const;
    /// The path as an on-top line with a small circle at every point.
    static void drawPath(const std::vector<vec3>& points, DebugDraw& into, vec4 color, float lift);
    /// A colour per region from a hue wheel, 37° a region.
    static vec3 regionColor(int32_t region);
    /// The report of the islands cut off from the largest one.
    std::vector<std::string> islandWarnings() const;

    // MARK: Paths

    /// The polygons from the start polygon to the last one reached, and the
    /// link followed from each to the next.
    struct Corridor {
        std::vector<int32_t> polygons;
        std::vector<NavMeshLink> links;
        bool partial = false;
        bool operator==(const Corridor&) const = default;
    };

    static constexpr int64_t maxSearchExpansions = 65536;

    std::optional<std::vector<vec3>> findPath(vec3 from, vec3 to, bool partial = false,
                                              float snapDistance = 3) const;
    std::optional<NavigationPath> navigationPath(vec3 from, vec3 to, bool partial, float snapDistance) const;
    std::optional<NavigationPath> navigationPath(vec3 from, vec3 to, bool partial) const override {
        return navigationPath(from, to, partial, 3);
    }
    /// A* over the polygons through portal midpoints and off-mesh links.
    std::optional<Corridor> search(const NavMeshLocation& from, const NavMeshLocation& to, bool partial) const;
    /// Funnels and drapes the corridor's runs into a path.
    NavigationPath stringPull(const Corridor& corridor, vec3 start, vec3 goal) const;
    /// The taut line from start to end through (left, right) portals, in the
    /// xz-plane; at most n² + 16 portal visits for n portals with the ends.
    static std::vector<vec3> funnel(vec3 start, vec3 end, const std::vector<std::pair<vec3, vec3>>& portals);
    /// The points laid onto the surface of the listed polygons, with samples
    /// kept where the surface leaves the straight line by more than 0.08 m.
    std::vector<vec3> drape(const std::vector<vec3>& points, const std::vector<int32_t>& over) const;

private:
    bool validPolygon(int64_t id) const { return id >= 0 && id < int64_t(polygons.size()); }
    bool inWindow(float dy, float reach) const;
    // `walk`, which with `grazeWalls` also passes walls whose line the rest
    // of the segment strays past by no more than the walk's tolerance.
    WalkResult walkOver(int32_t from, vec3 start, vec3 end, bool grazeWalls) const;
    void forEachCandidate(float x, float z, float radius, std::vector<int32_t>& out) const;
    // The polygons a drape lays points on, each with its first place in the
    // drape's list (NavMesh+Path.cpp).
    struct DrapeRun;
    std::optional<float> surfaceHeight(float x, float z, float reference, const DrapeRun& run) const;
    // Derived by `finish()`: every polygon's links side by side (those of
    // polygon i from linkStart_[i] on), which the path search reads through
    // many times a query.
    std::vector<std::size_t> linkStart_;
    std::vector<NavMeshLink> allLinks_;
    // Derived by `finish()`: the lowest (x) and highest (y) height each
    // polygon's surface takes, so that a drape over level ground knows no
    // sample of it can survive without taking them.
    std::vector<vec2> heightBands_;
};

/// What a navigation mesh bake produced.
struct NavMeshBakeReport {
    NavMesh navMesh;
    double seconds = 0;
    /// The mesh came from the bake cache.
    bool cached = false;
    std::vector<std::string> warnings;
    int64_t walkableSpans = 0;
    int64_t regionCount = 0;

    int64_t polygonCount() const { return navMesh.polygonCount(); }
};

} // namespace quarn
