/*
 * Holds a navigation mesh as convex polygons in the xz-plane, answers the geometric questions
 * asked of one polygon, and reads and writes the mesh through the coding layer. Construction and
 * decoding both end in finish(), which derives islands, bounds, flattened links, height bands and
 * the bucket grid from the polygons and the voxel size. Decoding checks the format version, reads
 * the fields, runs MeshValidator and only then calls finish(), so a refused mesh is not indexed.
 * The validator and finish() share bucketRange() and the bucket size formula, and the two must
 * stay in step.
 */
#include "EngineRendering/Navigation/NavMesh.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/JSONPlainValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <concepts>
#include <cmath>
#include <limits>

namespace quarn {

// MARK: Polygon geometry

float NavMeshPolygon::signedDoubleArea() const {
    // Shoelace sum over the outline, closing from the last vertex to the first. The unit square
    // (0,0), (1,0), (1,1), (0,1) in (x, z) gives 0 + 1 + 1 + 0 = 2, twice its area; the reverse
    // order gives -2.
    const std::size_t n = vertices.size();
    float s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const vec3& a = vertices[i];
        const vec3& b = vertices[i + 1 == n ? 0 : i + 1];
        s += a.x * b.z - a.z * b.x;
    }
    return s;
}

vec3 NavMeshPolygon::center() const {
    if (vertices.empty()) return {};
    vec3 sum;
    for (const vec3& v : vertices) sum = sum + v;
    return sum / float(vertices.size());
}

float NavMeshPolygon::area() const { return std::fabs(signedDoubleArea()) / 2; }

NavMeshFlatBounds NavMeshPolygon::flatBounds() const {
    constexpr float inf = std::numeric_limits<float>::infinity();
    NavMeshFlatBounds b{inf, inf, -inf, -inf};
    for (const vec3& v : vertices) {
        b.minX = std::min(b.minX, v.x);
        b.minZ = std::min(b.minZ, v.z);
        b.maxX = std::max(b.maxX, v.x);
        b.maxZ = std::max(b.maxZ, v.z);
    }
    return b;
}

bool NavMeshPolygon::contains(float x, float z, float margin) const {
    const std::size_t n = vertices.size();
    if (n < 3) return false;
    // Multiplying by the winding's sign makes the inner side of each edge positive for either
    // vertex order.
    const float sign = signedDoubleArea() < 0 ? -1.0f : 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const vec3& a = vertices[i];
        const vec3& b = vertices[i + 1 == n ? 0 : i + 1];
        const float ex = b.x - a.x, ez = b.z - a.z;
        // The cross product of the edge and the offset from its start: the signed distance to the
        // edge's line times the edge's length. The division by that length waits until a margin
        // has to be compared in metres.
        const float side = sign * ((z - a.z) * ex - (x - a.x) * ez);
        // On the inner side of the edge's line the distance is not negative,
        // so it passes any margin that is not negative: no root needed.
        if (side >= 0 && margin >= 0) continue;
        const float l = std::sqrt(ex * ex + ez * ez);
        // An edge between two nearly equal vertices has no usable direction, so it is passed over
        // and its neighbours bound the polygon there.
        if (!(l > 1e-7f)) continue;
        const float d = side / l;
        // Written so that a NaN distance fails the test.
        if (!(d >= -margin)) return false;
    }
    return true;
}

bool NavMeshPolygon::hasDetail() const {
    // The product goes through the overflow check because the two sizes can come from a file; a
    // wrapped product might match the number of heights by chance. Both sizes must be positive, so
    // a true result also means that detailHeights is not empty.
    int64_t count = 0;
    return detailColumns > 0 && detailRows > 0 && !__builtin_mul_overflow(detailColumns, detailRows, &count) &&
           count == int64_t(detailHeights.size());
}

float NavMeshPolygon::height(float x, float z) const {
    if (hasDetail()) {
        // Clamped by "above" tests, so a NaN position reads the first sample.
        auto clamped = [](float f, int64_t count) {
            // The last sample sits at count - 1 steps from the grid's origin. Positions outside
            // the grid take the height of its border.
            const float top = float(count - 1);
            if (!(f > 0)) return 0.0f;
            return f < top ? f : top;
        };
        // Position in units of samples. With detailX 10, detailStep 0.5 and x 11.2, fx is 2.4:
        // column 2 and column 3, weighted 0.6 and 0.4.
        const float fx = clamped((x - detailX) / detailStep, detailColumns);
        const float fz = clamped((z - detailZ) / detailStep, detailRows);
        const int64_t c = floorToInt64(fx).value_or(0), r = floorToInt64(fz).value_or(0);
        // On the last column or row the next index would lie past the grid, so it falls back to
        // the same sample; both samples are then equal and the weights do not matter.
        const int64_t c1 = std::min(c + 1, detailColumns - 1), r1 = std::min(r + 1, detailRows - 1);
        const float tx = fx - float(c), tz = fz - float(r);
        auto h = [&](int64_t row, int64_t column) { return detailHeights[std::size_t(row * detailColumns + column)]; };
        return (1 - tz) * ((1 - tx) * h(r, c) + tx * h(r, c1)) + tz * ((1 - tx) * h(r1, c) + tx * h(r1, c1));
    }
    // Without a complete grid the surface is level at the mean vertex height and the position is
    // ignored; finish() relies on this when it asks for the height at (0, 0).
    if (vertices.empty()) return 0;
    float sum = 0;
    for (const vec3& v : vertices) sum += v.y;
    return sum / float(vertices.size());
}

vec2 NavMeshPolygon::closestPoint(float x, float z) const {
    // Without vertices there is no outline to move to, so the input comes back unchanged. One or
    // two vertices fail contains() and go through the edge loop, which then treats them as a point
    // or a segment.
    if (vertices.empty() || contains(x, z, 1e-4f)) return {x, z};
    const std::size_t n = vertices.size();
    vec2 best{vertices[0].x, vertices[0].z};
    float bestDistance = std::numeric_limits<float>::infinity();
    bool found = false;
    for (std::size_t i = 0; i < n; ++i) {
        const vec3& a = vertices[i];
        const vec3& b = vertices[i + 1 == n ? 0 : i + 1];
        const float ex = b.x - a.x, ez = b.z - a.z;
        const float l2 = ex * ex + ez * ez;
        float t = 0;
        // An edge of almost no length keeps t at 0, which stands for its first vertex and avoids
        // dividing by nearly zero.
        if (l2 > 1e-12f) {
            // Fraction along the edge of the point's projection, held to 0…1 so the candidate
            // stays on the edge. For an edge from x = 0 to x = 4 and a point at x = 5, t is 1.25
            // and becomes 1, the end vertex. A NaN fails the first test and gives 0.
            t = ((x - a.x) * ex + (z - a.z) * ez) / l2;
            t = t > 0 ? (t < 1 ? t : 1.0f) : 0.0f;
        }
        // The y lane of this vec2 carries a z coordinate, in the result as well.
        const vec2 candidate{a.x + ex * t, a.z + ez * t};
        const float dx = candidate.x - x, dz = candidate.y - z;
        const float d = dx * dx + dz * dz;
        // Squared distances are enough for comparing. On a tie the earlier edge wins, so the
        // result depends on vertex order.
        if (!found || d < bestDistance) {
            best = candidate;
            bestDistance = d;
            found = true;
        }
    }
    return best;
}

// MARK: Mesh

NavMesh::NavMesh(const NavigationSettings& settings, float voxelSize, std::vector<NavMeshPolygon> polygons,
                 std::vector<NavMeshOffMeshLink> offMeshLinks)
    : settings(settings), voxelSize(voxelSize), polygons(std::move(polygons)), offMeshLinks(std::move(offMeshLinks)) {
    // In this body the names polygons and offMeshLinks mean the parameters, already moved from;
    // finish() reads the members.
    finish();
}

int64_t NavMesh::bucketKey(int64_t kz, int64_t kx) {
    // Row in bits 24 to 47, column in bits 0 to 23, so a negative index wraps: row 1, column -1
    // gives 16777216 + 16777215 = 33554431. Indices 2^24 apart share a key. Decoded coordinates
    // stay within 1e7 and buckets are at least 2 wide, so their indices stay within ±5,000,000 and
    // do not collide.
    return ((kz & 0xFFFFFF) << 24) | (kx & 0xFFFFFF);
}

namespace {

int32_t findRoot(std::vector<int32_t>& parent, int32_t i) {
    // Each step hooks the node to its grandparent, which shortens the chain for later calls. The
    // loop ends because a root is its own parent and finish() hooks larger roots to smaller ones.
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

// Bucket rows z0 to z1 and columns x0 to x1, both ends included, so a box inside one bucket counts
// 1.
struct BucketRange {
    int64_t z0, z1, x0, x1;
    int64_t count() const { return (z1 - z0 + 1) * (x1 - x0 + 1); }
};

// The buckets a horizontal box overlaps; none when a bound is not finite or
// the floors leave the range where a product of two spans stays exact.
std::optional<BucketRange> bucketRange(float minX, float minZ, float maxX, float maxZ, float size) {
    const std::optional<int64_t> z0 = floorToInt64(minZ / size), z1 = floorToInt64(maxZ / size);
    const std::optional<int64_t> x0 = floorToInt64(minX / size), x1 = floorToInt64(maxX / size);
    if (!z0 || !z1 || !x0 || !x1 || *z1 < *z0 || *x1 < *x0) return std::nullopt;
    // With bounds within ±2^30 a span is at most 2^31 + 1, and the product of two such spans still
    // fits in 64 bits.
    constexpr int64_t limit = int64_t(1) << 30;
    for (int64_t k : {*z0, *z1, *x0, *x1})
        if (k < -limit || k > limit) return std::nullopt;
    return BucketRange{*z0, *z1, *x0, *x1};
}

} // namespace

// Each derived field is rebuilt from scratch, so this can run again. It has to run after a change
// to polygons, their links or voxelSize, otherwise islands, link ranges, height bands and buckets
// describe the old mesh.
void NavMesh::finish() {
    // Polygon ids are 32-bit, so the count is capped to what an id can hold.
    const int32_t n = int32_t(std::min<std::size_t>(polygons.size(), std::size_t(std::numeric_limits<int32_t>::max())));
    // Islands: union-find with path halving, the larger root pointing at the
    // smaller, so each set's root is its lowest index.
    std::vector<int32_t> parent(static_cast<std::size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) parent[std::size_t(i)] = i;
    for (int32_t i = 0; i < n; ++i) {
        for (const NavMeshLink& link : polygons[std::size_t(i)].links) {
            // A mesh built through the constructor has not passed MeshValidator, so link targets
            // are checked again before they index parent.
            if (link.polygon < 0 || link.polygon >= n) continue;
            // Direction plays no part: a one-way drop from polygon 0 to polygon 1 still puts both
            // on one island. Sharing an island therefore does not prove a path in both directions.
            const int32_t a = findRoot(parent, i), b = findRoot(parent, link.polygon);
            if (a != b) parent[std::size_t(std::max(a, b))] = std::min(a, b);
        }
    }
    // Islands are numbered from 0 without gaps, in the order of their lowest polygon. If 0 links
    // to 2 and 1 links to 3, the polygons get islands 0, 1, 0, 1.
    std::vector<int32_t> numbers(std::size_t(n), -1);
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t root = findRoot(parent, i);
        if (numbers[std::size_t(root)] < 0) numbers[std::size_t(root)] = count++;
        polygons[std::size_t(i)].island = numbers[std::size_t(root)];
    }
    islandCount = count;

    bool any = false;
    boundsMin = boundsMax = vec3();
    for (const NavMeshPolygon& polygon : polygons)
        for (const vec3& v : polygon.vertices) {
            // The first vertex seeds both corners, so the origin does not stretch the bounds of a
            // mesh that lies away from it. A mesh without vertices keeps zero bounds.
            if (!any) {
                boundsMin = boundsMax = v;
                any = true;
                continue;
            }
            boundsMin = vec3(std::min(boundsMin.x, v.x), std::min(boundsMin.y, v.y), std::min(boundsMin.z, v.z));
            boundsMax = vec3(std::max(boundsMax.x, v.x), std::max(boundsMax.y, v.y), std::max(boundsMax.z, v.z));
        }

    // One entry more than there are polygons: the links of polygon t fill linkStart_[t] up to, not
    // including, linkStart_[t + 1]. Link counts 2, 0, 3 give 0, 2, 2, 5. The links are copies, so
    // later edits to a polygon's own list do not reach them.
    linkStart_.assign(std::size_t(n) + 1, 0);
    allLinks_.clear();
    for (int32_t t = 0; t < n; ++t) {
        const std::vector<NavMeshLink>& links = polygons[std::size_t(t)].links;
        allLinks_.insert(allLinks_.end(), links.begin(), links.end());
        linkStart_[std::size_t(t) + 1] = allLinks_.size();
    }

    heightBands_.assign(std::size_t(n), vec2());
    for (int32_t t = 0; t < n; ++t) {
        const NavMeshPolygon& polygon = polygons[std::size_t(t)];
        vec2& band = heightBands_[std::size_t(t)];
        if (polygon.hasDetail()) {
            // hasDetail() guarantees at least one height, so both iterators can be dereferenced.
            // Bilinear samples are weighted means of grid heights, so the grid's extremes bound
            // the surface.
            const auto [low, high] = std::minmax_element(polygon.detailHeights.begin(), polygon.detailHeights.end());
            band = {*low, *high};
        } else {
            const float mean = polygon.height(0, 0);
            band = {mean, mean};
        }
    }

    // Buckets are 16 voxels wide but at least 2: voxel size 0.25 gives 4, while 0.1 gives 1.6 and
    // so 2. MeshValidator::run() repeats this formula and must change with it.
    const float scaled = voxelSize * 16;
    bucketSize = scaled > 2 ? scaled : 2.0f;
    buckets.clear();
    int64_t entries = 0;
    for (int32_t t = 0; t < n; ++t) {
        const NavMeshFlatBounds b = polygons[std::size_t(t)].flatBounds();
        const std::optional<BucketRange> range = bucketRange(b.minX, b.minZ, b.maxX, b.maxZ, bucketSize);
        // A polygon skipped here stays in the mesh but cannot be found through the buckets.
        if (!range || range->count() > maxBucketsPerPolygon) continue;
        // Tested before anything is added, so a polygon is listed in full or not at all. The first
        // one over the total ends the listing for those after it too.
        if (entries + range->count() > maxBucketEntries) break;
        entries += range->count();
        // Polygons come in rising order, which keeps each bucket's ids ascending. The per-polygon
        // cap also keeps a span far below 2^24, so the wrapped keys cannot list one polygon twice
        // in a bucket.
        for (int64_t kz = range->z0; kz <= range->z1; ++kz)
            for (int64_t kx = range->x0; kx <= range->x1; ++kx) buckets[bucketKey(kz, kx)].push_back(t);
    }
}

float NavMesh::voxelSizeFor(const NavigationSettings& s) {
    // An explicit size wins, held to at least 0.02. Otherwise the smaller of the cell size and
    // half the agent radius is used, each held to at least 0.1: cell size 0.3 and radius 0.4 give
    // 0.2. A NaN setting fails its comparison and falls through to the derived size or the floor.
    if (s.voxelSize > 0) return s.voxelSize > 0.02f ? s.voxelSize : 0.02f;
    const float cell = s.cellSize > 0.1f ? s.cellSize : 0.1f;
    const float half = s.agentRadius * 0.5f;
    const float radius = half > 0.1f ? half : 0.1f;
    return std::min(cell, radius);
}

float NavMesh::area() const {
    float sum = 0;
    for (const NavMeshPolygon& polygon : polygons) sum += polygon.area();
    return sum;
}

bool NavMesh::operator==(const NavMesh& other) const {
    // Polygons compare by all their fields, the island number that finish() writes included.
    return settings == other.settings && voxelSize == other.voxelSize && polygons == other.polygons &&
           offMeshLinks == other.offMeshLinks;
}

// MARK: Coding

void NavMeshLink::encode(Encoder& encoder) const {
    // These keys are the stored format. A field added here must also be read in decode() below and
    // in takeLink(), the shortcut for parsed JSON.
    KeyedEncodingContainer c = encoder.container();
    c.encode(polygon, "polygon");
    c.encode(left, "left");
    c.encode(right, "right");
    c.encode(edge, "edge");
    c.encode(offMesh, "offMesh");
}

NavMeshLink NavMeshLink::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    NavMeshLink link;
    link.polygon = c.decode<int32_t>("polygon");
    link.left = c.decode<vec3>("left");
    link.right = c.decode<vec3>("right");
    link.edge = c.decode<int32_t>("edge");
    link.offMesh = c.decode<int32_t>("offMesh");
    return link;
}

void NavMeshOffMeshLink::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(start, "start");
    c.encode(end, "end");
    c.encode(startPolygon, "startPolygon");
    c.encode(endPolygon, "endPolygon");
    c.encode(bidirectional, "bidirectional");
    c.encode(kind, "kind");
    c.encode(cost, "cost");
}

NavMeshOffMeshLink NavMeshOffMeshLink::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    NavMeshOffMeshLink link;
    link.start = c.decode<vec3>("start");
    link.end = c.decode<vec3>("end");
    link.startPolygon = c.decode<int32_t>("startPolygon");
    link.endPolygon = c.decode<int32_t>("endPolygon");
    link.bidirectional = c.decode<bool>("bidirectional");
    link.kind = c.decode<NavigationLinkKind>("kind");
    link.cost = c.decode<float>("cost");
    return link;
}

void NavMeshPolygon::encode(Encoder& encoder) const {
    // decode() and plainPolygon() both read these keys and have to agree on them. The stored
    // island is only a placeholder for a whole mesh, since finish() numbers islands anew after
    // decoding.
    KeyedEncodingContainer c = encoder.container();
    c.encode(vertices, "vertices");
    c.encode(links, "links");
    c.encode(region, "region");
    c.encode(island, "island");
    c.encode(detailX, "detailX");
    c.encode(detailZ, "detailZ");
    c.encode(detailStep, "detailStep");
    c.encode(detailColumns, "detailColumns");
    c.encode(detailRows, "detailRows");
    c.encode(detailHeights, "detailHeights");
}

namespace {

// The plain form of a polygon straight from a parsed tree: numbers as
// numbers, ids that fit 32 bits. Anything else is left to the coding layer,
// which reads "nan" texts and names the failure.
bool takeVector(const JSONValue* value, vec3& out) {
    // Exactly three lanes are accepted. On failure out may be partly written, so callers drop the
    // whole polygon.
    const JSONArray* lanes = value ? value->asArray() : nullptr;
    return lanes && lanes->size() == 3 && plainJSON::take((*lanes)[0], out.x) &&
           plainJSON::take((*lanes)[1], out.y) && plainJSON::take((*lanes)[2], out.z);
}

bool takeId(const JSONValue* value, int32_t& out) {
    // Read as 64 bits first, so a number too large for an id is turned down instead of being cut
    // to its low bits.
    int64_t n = 0;
    if (!value || !plainJSON::take(*value, n) || n < std::numeric_limits<int32_t>::min() ||
        n > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(n);
    return true;
}

template <class T>
bool takePlain(const JSONValue* value, T& out) {
    return value && plainJSON::take(*value, out);
}

bool takeLink(const JSONValue& value, NavMeshLink& out) {
    const JSONObject* o = value.asObject();
    return o && takeId(o->find("polygon"), out.polygon) && takeVector(o->find("left"), out.left) &&
           takeVector(o->find("right"), out.right) && takeId(o->find("edge"), out.edge) &&
           takeId(o->find("offMesh"), out.offMesh);
}

// All or nothing: the first value that is missing or not plain gives up the whole polygon, and
// decode() starts over with a fresh one on the general route.
std::optional<NavMeshPolygon> plainPolygon(const JSONValue& value) {
    const JSONObject* o = value.asObject();
    if (!o) return std::nullopt;
    NavMeshPolygon p;
    const JSONValue* vertices = o->find("vertices");
    const JSONValue* links = o->find("links");
    const JSONValue* heights = o->find("detailHeights");
    // Settles that the three lists are arrays, so the loops below can dereference asArray()
    // without further tests.
    if (!vertices || !vertices->asArray() || !links || !links->asArray() || !heights || !heights->asArray())
        return std::nullopt;
    p.vertices.resize(vertices->asArray()->size());
    for (std::size_t i = 0; i < p.vertices.size(); ++i)
        if (!takeVector(&(*vertices->asArray())[i], p.vertices[i])) return std::nullopt;
    p.links.resize(links->asArray()->size());
    for (std::size_t i = 0; i < p.links.size(); ++i)
        if (!takeLink((*links->asArray())[i], p.links[i])) return std::nullopt;
    p.detailHeights.resize(heights->asArray()->size());
    for (std::size_t i = 0; i < p.detailHeights.size(); ++i)
        if (!plainJSON::take((*heights->asArray())[i], p.detailHeights[i])) return std::nullopt;
    if (!takeId(o->find("region"), p.region) || !takeId(o->find("island"), p.island) ||
        !takePlain(o->find("detailX"), p.detailX) || !takePlain(o->find("detailZ"), p.detailZ) ||
        !takePlain(o->find("detailStep"), p.detailStep) || !takePlain(o->find("detailColumns"), p.detailColumns) ||
        !takePlain(o->find("detailRows"), p.detailRows))
        return std::nullopt;
    return p;
}

} // namespace

NavMeshPolygon NavMeshPolygon::decode(Decoder& decoder) {
    // A decoder over a parsed JSON tree is tried directly, without a container for each number.
    // Both routes must give the same polygon for the same input, so a new field belongs in both.
    if (const auto* tree = dynamic_cast<const JSONTreeDecoder*>(&decoder))
        if (std::optional<NavMeshPolygon> plain = plainPolygon(tree->value())) return std::move(*plain);
    KeyedDecodingContainer c = decoder.container();
    NavMeshPolygon p;
    p.vertices = c.decode<std::vector<vec3>>("vertices");
    p.links = c.decode<std::vector<NavMeshLink>>("links");
    p.region = c.decode<int32_t>("region");
    p.island = c.decode<int32_t>("island");
    p.detailX = c.decode<float>("detailX");
    p.detailZ = c.decode<float>("detailZ");
    p.detailStep = c.decode<float>("detailStep");
    p.detailColumns = c.decode<int64_t>("detailColumns");
    p.detailRows = c.decode<int64_t>("detailRows");
    p.detailHeights = c.decode<std::vector<float>>("detailHeights");
    return p;
}

void NavMesh::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(formatVersion, "version");
    c.encode(settings, "settings");
    c.encode(voxelSize, "voxelSize");
    c.encode(polygons, "polygons");
    c.encode(offMeshLinks, "offMeshLinks");
    // Left out when empty; decode() reads a missing key as an empty list.
    if (!warnings.empty()) c.encode(warnings, "warnings");
}

namespace {

// Everything the queries index by or convert from a file, checked before a
// query sees the mesh. Messages name the place of the fault.
class MeshValidator {
public:
    // Keeps a reference to the mesh, which must outlive the validator; decode() uses it as a
    // temporary within one statement.
    MeshValidator(const NavMesh& mesh, CodingPath path) : mesh_(mesh), path_(std::move(path)) {}

    void run() {
        number(mesh_.voxelSize, {"voxelSize"});
        // The previous line has already refused NaN and infinity, so this leaves a positive finite
        // size for the bucket width below.
        if (!(mesh_.voxelSize > 0)) fail({"voxelSize"}, "voxel size must be above 0");
        const int64_t polygonCount = int64_t(mesh_.polygons.size());
        const int64_t linkCount = int64_t(mesh_.offMeshLinks.size());
        if (polygonCount > std::numeric_limits<int32_t>::max() || linkCount > std::numeric_limits<int32_t>::max())
            fail({"polygons"}, "too many polygons or links");
        // The same width finish() will compute. With another one, a mesh could pass here and still
        // lose polygons from its buckets.
        const float scaled = mesh_.voxelSize * 16;
        const float size = scaled > 2 ? scaled : 2.0f;
        int64_t entries = 0;
        for (int64_t i = 0; i < polygonCount; ++i) {
            const NavMeshPolygon& p = mesh_.polygons[std::size_t(i)];
            const CodingKey at = CodingKey::index(i);
            // contains() answers false below three vertices, so such a polygon could not hold a
            // point.
            if (p.vertices.size() < 3) fail({"polygons", at, "vertices"}, "a polygon needs at least 3 vertices");
            for (const vec3& v : p.vertices)
                vector(v, [&] { return std::vector<CodingKey>{"polygons", at, "vertices"}; });
            for (std::size_t k = 0; k < p.links.size(); ++k) {
                const NavMeshLink& link = p.links[k];
                const auto where = [&] {
                    return std::vector<CodingKey>{"polygons", at, "links", CodingKey::index(int64_t(k))};
                };
                vector(link.left, where);
                vector(link.right, where);
                if (link.polygon < 0 || link.polygon >= polygonCount) fail(where(), "link polygon out of range");
                // The sign of offMesh decides which index counts: an off-mesh link needs a valid
                // offMeshLinks entry and its edge is not looked at, while any other link needs an
                // edge of this polygon. Edge i runs from vertex i to the next, so there are as
                // many edges as vertices.
                if (link.offMesh >= 0) {
                    if (link.offMesh >= linkCount) fail(where(), "off-mesh link index out of range");
                } else if (link.edge < 0 || link.edge >= int64_t(p.vertices.size())) {
                    fail(where(), "link edge out of range");
                }
            }
            number(p.detailX, {"polygons", at, "detailX"});
            number(p.detailZ, {"polygons", at, "detailZ"});
            number(p.detailStep, {"polygons", at, "detailStep"});
            for (float h : p.detailHeights)
                number(h, [&] { return std::vector<CodingKey>{"polygons", at, "detailHeights"}; });
            if (p.detailColumns < 0 || p.detailRows < 0) fail({"polygons", at, "detailColumns"}, "negative grid size");
            // If either size is 0 the polygon has no grid and height() uses the vertex mean, so
            // only two positive sizes must match the heights. The step must then be positive
            // because height() divides by it.
            if (p.detailColumns > 0 && p.detailRows > 0) {
                int64_t product = 0;
                if (__builtin_mul_overflow(p.detailColumns, p.detailRows, &product) ||
                    product != int64_t(p.detailHeights.size()))
                    fail({"polygons", at, "detailHeights"}, "height grid size does not match its heights");
                if (!(p.detailStep > 0)) fail({"polygons", at, "detailStep"}, "height grid step must be above 0");
            }
            // Coordinates are within ±1e7 here, so the ranges are finite.
            const NavMeshFlatBounds b = p.flatBounds();
            const std::optional<BucketRange> range = bucketRange(b.minX, b.minZ, b.maxX, b.maxZ, size);
            if (!range || range->count() > NavMesh::maxBucketsPerPolygon)
                fail({"polygons", at, "vertices"}, "polygon too wide for the bucket grid");
            // Each count is at most 2^16 and the sum is tested at every polygon, so it cannot
            // overflow. Passing both limits means that finish() lists every polygon of the mesh.
            entries += range->count();
            if (entries > NavMesh::maxBucketEntries) fail({"polygons", at}, "too many bucket entries in all");
        }
        for (int64_t i = 0; i < linkCount; ++i) {
            const NavMeshOffMeshLink& link = mesh_.offMeshLinks[std::size_t(i)];
            const std::vector<CodingKey> where{"offMeshLinks", CodingKey::index(i)};
            vector(link.start, where);
            vector(link.end, where);
            number(link.cost, where);
            // Both ends must name existing polygons, whether or not the link works in both
            // directions.
            if (link.startPolygon < 0 || link.startPolygon >= polygonCount || link.endPolygon < 0 ||
                link.endPolygon >= polygonCount)
                fail(where, "off-mesh link polygon out of range");
        }
    }

private:
    const NavMesh& mesh_;
    CodingPath path_;

    [[noreturn]] void fail(std::vector<CodingKey> keys, const std::string& message) const {
        // Works on a copy of the base path, so the error names the full place from the document's
        // root down to the faulty value.
        CodingPath path = path_;
        path.insert(path.end(), keys.begin(), keys.end());
        throw DecodingError::dataCorrupted(path, "navmesh " + message);
    }
    void number(float value, std::vector<CodingKey> keys) const {
        // The negated comparison also catches NaN, which fails every ordering test. Exactly 1e7
        // passes.
        if (!(std::fabs(value) <= NavMesh::maxCoordinate)) fail(std::move(keys), "number not finite or beyond 1e7");
    }
    // The place is built only on failure: a mesh holds many thousands of
    // numbers, and a path per number cost more than the rest of the checks.
    template <std::invocable Keys> void number(float value, const Keys& keys) const {
        if (!(std::fabs(value) <= NavMesh::maxCoordinate)) fail(keys(), "number not finite or beyond 1e7");
    }
    template <class Keys> void vector(const vec3& v, const Keys& keys) const {
        number(v.x, keys);
        number(v.y, keys);
        number(v.z, keys);
    }
};

} // namespace

NavMesh NavMesh::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // A missing version reads as 0 and is refused like any other mismatch, newer formats included,
    // before the remaining keys are read.
    const int64_t version = c.decodeIfPresent<int64_t>("version").value_or(0);
    if (version != formatVersion) {
        CodingPath path = c.codingPath();
        path.emplace_back("version");
        throw DecodingError::dataCorrupted(path, "navmesh format " + std::to_string(version) + ", expected " +
                                                     std::to_string(formatVersion));
    }
    NavMesh mesh;
    mesh.settings = c.decode<NavigationSettings>("settings");
    mesh.voxelSize = c.decode<float>("voxelSize");
    mesh.polygons = c.decode<std::vector<NavMeshPolygon>>("polygons");
    mesh.offMeshLinks = c.decodeIfPresent<std::vector<NavMeshOffMeshLink>>("offMeshLinks").value_or(
        std::vector<NavMeshOffMeshLink>{});
    mesh.warnings = c.decodeIfPresent<std::vector<std::string>>("warnings").value_or(std::vector<std::string>{});
    // Must come before finish(): it throws on bad ids, sizes and coordinates, so that the derived
    // data is built only from values that passed.
    MeshValidator(mesh, c.codingPath()).run();
    // Replaces the island numbers read from the file and fills the fields that are not stored.
    mesh.finish();
    return mesh;
}

} // namespace quarn
