#include "EngineAssets/Models/GLTFParser.h"

#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quarn {

namespace {

using ElementType = GLTFParser::ElementType;

constexpr int64_t primitiveVertexLimit = int64_t(1) << 32;

// x² + y², then + z², as the normals are specified.
float primitiveSquaredLength(const vec3& v) { return (v.x * v.x + v.y * v.y) + v.z * v.z; }

vec3 primitiveCross(const vec3& a, const vec3& b) {
    return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

vec3 primitiveMinus(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }

// The unit vector of a sum, or straight up when it has no finite length.
vec3 unitNormalOrUp(const vec3& n) {
    float squared = primitiveSquaredLength(n);
    float length = std::sqrt(squared);
    if (squared > 0 && std::isfinite(length)) return vec3(n.x / length, n.y / length, n.z / length);
    return vec3(0, 1, 0);
}

const char* primitiveModeWords(int64_t mode) {
    switch (mode) {
    case 0: return "points";
    case 1: return "lines";
    case 2: return "line loops";
    default: return "line strips";
    }
}

// Position bits for grouping: +0 and -0 differ, equal NaN bits group.
struct PositionBits {
    uint32_t x, y, z;
    bool operator==(const PositionBits&) const = default;
};

PositionBits primitivePositionBits(const vec3& p) {
    return {std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y), std::bit_cast<uint32_t>(p.z)};
}

// Whole floats have many low zero bits, so every bit is mixed down.
uint64_t primitivePositionHash(const PositionBits& b) {
    uint64_t h = (uint64_t(b.x) | uint64_t(b.y) << 32) ^ (uint64_t(b.z) * 0x9E3779B97F4A7C15ULL);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 33);
}

// Four vertices worked on at once, one per lane. Each lane does exactly the
// single-precision operations of the one-vertex forms in the same order (no
// fused multiply-add), so results equal them bit for bit.
using PrimitiveLanes = float __attribute__((vector_size(16)));
using PrimitiveMask = int32_t __attribute__((vector_size(16)));

constexpr PrimitiveLanes primitiveSplat(float s) { return PrimitiveLanes{s, s, s, s}; }

// `a` where `mask` is set, else `b`.
PrimitiveLanes primitiveSelect(PrimitiveMask mask, PrimitiveLanes a, PrimitiveLanes b) {
    return PrimitiveLanes((PrimitiveMask(a) & mask) | (PrimitiveMask(b) & ~mask));
}

PrimitiveLanes primitiveSqrt(PrimitiveLanes x) {
#if defined(__SSE__)
    return PrimitiveLanes(_mm_sqrt_ps(__m128(x)));
#else
    return PrimitiveLanes{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// Component `c` of four elements of `n` floats each, from bytes at any
// address, and back into floats.
// Each float is loaded on its own: lanes read back from floats just
// stored together would wait for the stores.
float primitiveFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

PrimitiveLanes primitiveGather(const uint8_t* p, int n, int c) {
    return PrimitiveLanes{primitiveFloat(p + 4 * c), primitiveFloat(p + 4 * (n + c)), primitiveFloat(p + 4 * (2 * n + c)),
                          primitiveFloat(p + 4 * (3 * n + c))};
}
void primitiveScatter(float* p, int n, int c, PrimitiveLanes v) {
    p[c] = v[0];
    p[n + c] = v[1];
    p[2 * n + c] = v[2];
    p[3 * n + c] = v[3];
}

// The first `n` floats at `p` (any address) as lanes, the rest 0.
PrimitiveLanes primitiveFirst(const uint8_t* p, int n) {
    return PrimitiveLanes{primitiveFloat(p), primitiveFloat(p + 4), n > 2 ? primitiveFloat(p + 8) : 0.0f,
                          n > 3 ? primitiveFloat(p + 12) : 0.0f};
}

constexpr float primitiveFloatMax = std::numeric_limits<float>::max();

// Whether an index is `limit` or more, four at a time.
bool primitiveAnyIndexAtLeast(const std::vector<uint32_t>& indices, int64_t limit) {
    if (limit > int64_t(UINT32_MAX)) return false;
    using IndexLanes = uint32_t __attribute__((vector_size(16)));
    const uint32_t bound = uint32_t(limit);
    const IndexLanes bounds{bound, bound, bound, bound};
    PrimitiveMask beyond{};
    std::size_t k = 0;
    for (; k + 4 <= indices.size(); k += 4) {
        IndexLanes v;
        std::memcpy(&v, indices.data() + k, sizeof v);
        beyond |= PrimitiveMask(v >= bounds);
    }
    bool any = (beyond[0] | beyond[1] | beyond[2] | beyond[3]) != 0;
    for (; k < indices.size(); ++k) any = any || indices[k] >= bound;
    return any;
}

// Vertices are converted in runs small enough to stay in the cache, the
// accessors read straight into them.
constexpr int64_t primitiveRun = 128;
static_assert(primitiveRun % 4 == 0);
static_assert(sizeof(vec2) == 2 * sizeof(float) && sizeof(vec4) == 4 * sizeof(float));

// File normals (xyz per vertex) made unit where their squared length is
// above 0, else kept; `count` is a multiple of 4.
void primitiveUnitNormals(const uint8_t* n, float* out, int64_t count) {
    for (int64_t g = 0; g < count; g += 4) {
        const uint8_t* at = n + 12 * g;
        const PrimitiveLanes x = primitiveGather(at, 3, 0), y = primitiveGather(at, 3, 1), z = primitiveGather(at, 3, 2);
        const PrimitiveLanes squared = (x * x + y * y) + z * z;
        const PrimitiveLanes length = primitiveSqrt(squared);
        const PrimitiveMask keep = squared > primitiveSplat(0);
        float* to = out + 3 * g;
        primitiveScatter(to, 3, 0, primitiveSelect(keep, x / length, x));
        primitiveScatter(to, 3, 1, primitiveSelect(keep, y / length, y));
        primitiveScatter(to, 3, 2, primitiveSelect(keep, z / length, z));
    }
}

// The drawn tangents of file tangents (xyzw per vertex): the unit direction
// and the handedness sign where the direction has a finite length above 0,
// else all 0.
void primitiveTangentFrames(const uint8_t* raw, float* out, int64_t count) {
    for (int64_t g = 0; g < count; g += 4) {
        const uint8_t* at = raw + 16 * g;
        const PrimitiveLanes x = primitiveGather(at, 4, 0), y = primitiveGather(at, 4, 1), z = primitiveGather(at, 4, 2),
                             w = primitiveGather(at, 4, 3);
        const PrimitiveLanes length = primitiveSqrt((x * x + y * y) + z * z);
        const PrimitiveMask usable = (length > primitiveSplat(0)) & (length <= primitiveSplat(primitiveFloatMax));
        const PrimitiveLanes zero = primitiveSplat(0);
        const PrimitiveLanes sign = primitiveSelect(w < zero, primitiveSplat(-1), primitiveSplat(1));
        float* to = out + 4 * g;
        primitiveScatter(to, 4, 0, primitiveSelect(usable, x / length, zero));
        primitiveScatter(to, 4, 1, primitiveSelect(usable, y / length, zero));
        primitiveScatter(to, 4, 2, primitiveSelect(usable, z / length, zero));
        primitiveScatter(to, 4, 3, primitiveSelect(usable, sign, zero));
    }
}

// One vertex's influence: negative weights cleared, the four divided by
// their sum where it is finite and above 0, else weight (1, 0, 0, 0) on
// joint 0. `largest` keeps per lane the largest joint given a weight above
// 0, so no vertex waits on the one before.
void primitiveSkinInfluence(const uint8_t* weights, const uint16_t* joints, SkinInfluence& to, PrimitiveMask& largest) {
    const PrimitiveLanes zero = primitiveSplat(0);
    PrimitiveLanes w;
    std::memcpy(&w, weights, sizeof w);
    w = primitiveSelect(w < zero, zero, w);
    const float sum = ((w[0] + w[1]) + w[2]) + w[3];
    PrimitiveLanes unit{1, 0, 0, 0};
    PrimitiveMask joint{0, 0, 0, 0};
    if (sum > 0 && sum <= primitiveFloatMax) {
        unit = w / primitiveSplat(sum);
        joint = PrimitiveMask{joints[0], joints[1], joints[2], joints[3]};
    }
    // Unweighted lanes offer -1.
    const PrimitiveMask offered = joint | ~PrimitiveMask(unit > zero);
    const PrimitiveMask above = offered > largest;
    largest = (offered & above) | (largest & ~above);
    const uint16_t kept[4] = {uint16_t(joint[0]), uint16_t(joint[1]), uint16_t(joint[2]), uint16_t(joint[3])};
    std::memcpy(to.joints.data(), kept, sizeof kept);
    std::memcpy(static_cast<void*>(&to.weights), &unit, sizeof unit);
}

// Vertices of a large primitive are converted in batches of this many on
// the job workers; each vertex's result depends on it alone.
constexpr int64_t primitiveBatch = 2048;
static_assert(primitiveBatch % primitiveRun == 0);

} // namespace

std::vector<uint32_t> GLTFParser::triangulate(const std::vector<uint32_t>& e, int64_t mode) {
    if (mode != 5 && mode != 6) return e;
    std::vector<uint32_t> out;
    if (e.size() < 3) return out;
    const std::size_t n = e.size();
    out.reserve(3 * (n - 2));
    for (std::size_t j = 0; j + 2 < n; ++j) {
        if (mode == 5) {
            if (j % 2 == 0) {
                out.insert(out.end(), {e[j], e[j + 1], e[j + 2]});
            } else {
                out.insert(out.end(), {e[j + 1], e[j], e[j + 2]});
            }
        } else {
            out.insert(out.end(), {e[j + 1], e[j + 2], e[0]});
        }
    }
    return out;
}

vec3 GLTFParser::faceNormal(const vec3& a, const vec3& b, const vec3& c) {
    return unitNormalOrUp(primitiveCross(primitiveMinus(b, a), primitiveMinus(c, a)));
}

void GLTFParser::smoothNormals(std::vector<MeshVertex>& vertices, const std::vector<uint32_t>& indices) {
    const std::size_t n = vertices.size();
    if (n == 0) return;
    // Vertices are welded by position bits. One table over a large mesh
    // misses the cache on every probe, so the vertices are first spread by
    // the top bits of their hash into buckets of about 2,000, whose tables
    // stay in the cache. A group is named by its first vertex (the sums do
    // not depend on how groups are numbered).
    int bucketBits = 0;
    while (bucketBits < 16 && (n >> bucketBits) > 2048) ++bucketBits;
    const std::size_t buckets = std::size_t(1) << bucketBits;
    auto bucketOf = [bucketBits](uint64_t hash) { return bucketBits ? std::size_t(hash >> (64 - bucketBits)) : 0; };
    std::vector<uint16_t> bucket(n);
    std::vector<uint32_t> starts(buckets + 1, 0);
    // Each group sums its faces in its first vertex's normal, cleared here
    // while the vertex is at hand.
    for (std::size_t i = 0; i < n; ++i) {
        bucket[i] = uint16_t(bucketOf(primitivePositionHash(primitivePositionBits(vertices[i].position))));
        ++starts[bucket[i] + 1];
        vertices[i].normal = vec3(0, 0, 0);
    }
    for (std::size_t b = 0; b < buckets; ++b) starts[b + 1] += starts[b];
    struct Entry {
        PositionBits key;
        uint32_t vertex;
    };
    std::vector<Entry> entries(n);
    {
        std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < n; ++i) entries[fill[bucket[i]]++] = Entry{primitivePositionBits(vertices[i].position), uint32_t(i)};
    }
    std::vector<uint16_t>().swap(bucket);
    std::vector<uint32_t> group(n);
    std::vector<uint32_t> table;
    constexpr uint32_t empty = ~uint32_t(0);
    for (std::size_t b = 0; b < buckets; ++b) {
        const uint32_t first = starts[b], count = starts[b + 1] - first;
        if (count == 0) continue;
        const std::size_t mask = std::bit_ceil(std::size_t(count) * 2) - 1;
        table.assign(mask + 1, empty);
        // Entries of a bucket keep vertex order, so the first one met of a
        // key is its group's first vertex.
        for (uint32_t k = first; k < first + count; ++k) {
            const Entry& e = entries[k];
            std::size_t slot = std::size_t(primitivePositionHash(e.key)) & mask;
            for (;;) {
                const uint32_t at = table[slot];
                if (at == empty) {
                    table[slot] = k;
                    group[e.vertex] = e.vertex;
                    break;
                }
                if (entries[at].key == e.key) {
                    group[e.vertex] = entries[at].vertex;
                    break;
                }
                slot = (slot + 1) & mask;
            }
        }
    }
    std::vector<Entry>().swap(entries);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        const vec3& p0 = vertices[i0].position;
        const vec3 face = primitiveCross(primitiveMinus(vertices[i1].position, p0), primitiveMinus(vertices[i2].position, p0));
        for (uint32_t g : {group[i0], group[i1], group[i2]}) {
            vec3& sum = vertices[g].normal;
            sum = vec3(sum.x + face.x, sum.y + face.y, sum.z + face.z);
        }
    }
    // A group's first vertex comes before its others, so its sum is
    // already a normal when they copy it.
    for (std::size_t i = 0; i < n; ++i)
        vertices[i].normal = group[i] == i ? unitNormalOrUp(vertices[i].normal) : vertices[group[i]].normal;
}

std::optional<GLTFParser::SkinSources> GLTFParser::skinSources(const GLTFDocument::Primitive& primitive,
                                                               std::string_view what, int64_t vertexCount) {
    const auto& attributes = primitive.attributes;
    auto joints = attributes.find("JOINTS_0");
    auto weights = attributes.find("WEIGHTS_0");
    if (joints == attributes.end() && weights == attributes.end()) return std::nullopt;
    const std::string label(what);
    if (joints == attributes.end() || weights == attributes.end()) {
        warn(label + ": JOINTS_0 without WEIGHTS_0 (or the reverse) is ignored");
        return std::nullopt;
    }
    AccessorDescription d = accessorDescription(joints->second);
    if (!(d.componentType == ComponentType::unsignedByte || d.componentType == ComponentType::unsignedShort) ||
        d.accessor->normalized.value_or(false))
        throw GLTFError::invalidData(label + " JOINTS_0 must be unsigned byte or short, not normalized");
    SkinSources skin{floatSource(joints->second, {ElementType::vec4}, label + " JOINTS_0"),
                     floatSource(weights->second, {ElementType::vec4}, label + " WEIGHTS_0")};
    if (skin.joints.count != vertexCount || skin.weights.count != vertexCount)
        throw GLTFError::invalidData(label + " JOINTS_0 / WEIGHTS_0 don't have one element per vertex (" +
                                     std::to_string(vertexCount) + ")");
    budget.charge(uint64_t(vertexCount), sizeof(SkinInfluence));
    return skin;
}

int64_t GLTFParser::skinInfluences(const SkinSources& skin, int64_t from, int64_t to, SkinInfluence* out) {
    const FloatSource& j = skin.joints;
    const FloatSource& w = skin.weights;
    // Weights are read in place where the buffer holds packed floats, joints
    // where it holds packed integers; others are converted a run at a time.
    const bool packedJoints = j.inBuffer && j.stride == 4 * componentBytes(j.componentType);
    const int64_t jointBytes = componentBytes(j.componentType);
    float jointRun[4 * primitiveRun], weightRun[4 * primitiveRun];
    PrimitiveMask largest{-1, -1, -1, -1};
    for (int64_t first = from; first < to; first += primitiveRun) {
        const int64_t n = std::min(primitiveRun, to - first);
        const uint8_t* weightStart = w.start + first * w.stride;
        if (!w.packedFloats()) {
            w.convert(first, n, weightRun);
            weightStart = reinterpret_cast<const uint8_t*>(weightRun);
        }
        if (!packedJoints) j.convert(first, n, jointRun);
        const uint8_t* jointStart = j.start + first * j.stride;
        SkinInfluence* into = out + first;
        for (int64_t i = 0; i < n; ++i) {
            // Joint values come from unsigned bytes or shorts: whole and in range.
            uint16_t joint[4];
            if (!packedJoints) {
                for (int k = 0; k < 4; ++k) joint[k] = uint16_t(jointRun[4 * i + k]);
            } else if (jointBytes == 2) {
                std::memcpy(joint, jointStart + 8 * i, sizeof joint);
            } else {
                for (int k = 0; k < 4; ++k) joint[k] = jointStart[4 * i + k];
            }
            primitiveSkinInfluence(weightStart + 16 * i, joint, into[i], largest);
        }
    }
    return std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
}

std::optional<ImportedPrimitive> GLTFParser::primitive(const GLTFDocument::Primitive& primitive,
                                                       std::string_view what, int64_t materialCount) {
    const std::string label(what);
    const int64_t mode = primitive.mode.value_or(4);
    if (mode >= 0 && mode <= 3) {
        warn(label + ": " + primitiveModeWords(mode) + " are not supported and were skipped");
        return std::nullopt;
    }
    if (mode < 0 || mode > 6) throw GLTFError::invalidData(label + " has unknown mode " + std::to_string(mode));
    if (primitive.material && (*primitive.material < 0 || *primitive.material >= materialCount))
        throw GLTFError::invalidData(label + " uses material " + std::to_string(*primitive.material) +
                                     ", which doesn't exist");
    const auto& attributes = primitive.attributes;
    auto position = attributes.find("POSITION");
    if (position == attributes.end()) {
        warn(label + " has no POSITION attribute and was skipped");
        return std::nullopt;
    }
    const FloatSource positions = floatSource(position->second, {ElementType::vec3}, label + " POSITION");
    if (positions.count >= primitiveVertexLimit) throw GLTFError::invalidData(label + " has too many vertices");
    const int64_t vertexCount = positions.count;

    auto readAttribute = [&](const char* name, std::initializer_list<ElementType> allowed) -> std::optional<FloatSource> {
        auto found = attributes.find(name);
        if (found == attributes.end()) return std::nullopt;
        FloatSource data = floatSource(found->second, allowed, label + " " + name);
        if (data.count != vertexCount)
            throw GLTFError::invalidData(label + " " + name + " has " + std::to_string(data.count) +
                                         " elements, POSITION has " + std::to_string(vertexCount));
        return data;
    };
    const std::optional<FloatSource> normal = readAttribute("NORMAL", {ElementType::vec3});
    const std::optional<FloatSource> texCoord0 = readAttribute("TEXCOORD_0", {ElementType::vec2});
    const std::optional<FloatSource> texCoord1 = readAttribute("TEXCOORD_1", {ElementType::vec2});
    const std::optional<FloatSource> tangent = readAttribute("TANGENT", {ElementType::vec4});
    const std::optional<FloatSource> color = readAttribute("COLOR_0", {ElementType::vec3, ElementType::vec4});

    const std::optional<SkinSources> skinSource = skinSources(primitive, what, vertexCount);

    for (const auto& [name, accessor] : attributes) {
        if ((name.starts_with("JOINTS_") || name.starts_with("WEIGHTS_")) && !name.ends_with("_0")) {
            warn(label + ": joints beyond the first four per vertex (JOINTS_1, WEIGHTS_1, \xE2\x80\xA6) are ignored");
            break;
        }
    }
    if (primitive.targets && !primitive.targets->empty())
        warn(label + ": morph targets are not supported and were ignored");

    std::vector<uint32_t> indices;
    if (primitive.indices) {
        indices = readIndices(*primitive.indices, label + " indices");
        // The first index out of range is looked for only when there is one.
        if (primitiveAnyIndexAtLeast(indices, vertexCount))
            for (uint32_t index : indices)
                if (int64_t(index) >= vertexCount)
                    throw GLTFError::invalidData(label + " index " + std::to_string(index) + " is out of range (" +
                                                 std::to_string(vertexCount) + " vertices)");
    } else {
        budget.charge(uint64_t(vertexCount), sizeof(uint32_t));
        indices.resize(std::size_t(vertexCount));
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i);
    }
    if (mode == 5 || mode == 6) {
        if (indices.size() >= 3) budget.charge(3 * uint64_t(indices.size() - 2), sizeof(uint32_t));
        indices = triangulate(indices, mode);
    }
    if (std::size_t extra = indices.size() % 3) {
        warn(label + ": index count isn't a multiple of 3; the extra indices were dropped");
        indices.resize(indices.size() - extra);
    }

    const std::size_t n = std::size_t(vertexCount);
    ImportedPrimitive out;
    budget.charge(uint64_t(n), sizeof(MeshVertex));
    if (tangent) budget.charge(uint64_t(n), sizeof(vec4));
    if (texCoord1) budget.charge(uint64_t(n), sizeof(vec2));
    if (color) budget.charge(uint64_t(n), sizeof(vec4));
    std::vector<MeshVertex>& vertices = out.geometry.vertices;
    std::optional<std::vector<SkinInfluence>> skin;
    if (skinSource) skin.emplace();
    // A list that cannot be made fails the read on this thread, as a job
    // that throws would stop the program.
    std::exception_ptr unmade[3];
    auto makeLists = [&](int64_t from, int64_t end) {
        for (int64_t list = from; list < end; ++list) {
            try {
                if (list == 0) vertices.resize(n);
                if (list == 1 && skin) skin->resize(n);
                if (list == 2) {
                    if (tangent) out.tangents.emplace(n);
                    if (texCoord1) out.texCoords1.emplace(n);
                    if (color) out.colors.emplace(n);
                }
            } catch (...) {
                unmade[list] = std::current_exception();
            }
        }
    };
    // A large primitive's lists are cleared side by side.
    if (vertexCount > primitiveBatch) {
        JobSystem::shared().parallelFor(0, 3, 1, "glTF primitive lists", makeLists);
    } else {
        makeLists(0, 3);
    }
    for (const std::exception_ptr& failure : unmade)
        if (failure) std::rethrow_exception(failure);
    const bool rgba = color && color->components == 4;
    const PrimitiveLanes zero = primitiveSplat(0);
    std::atomic<int64_t> largest{-1};
    // A position or normal that is NaN or infinite would reach the mesh,
    // its bounds and its drawn normals; each batch notes whether it met one.
    std::atomic<bool> nonFinitePosition{false}, nonFiniteNormal{false};
    auto convert = [&](int64_t from, int64_t end) {
        if (skin) {
            const int64_t found = skinInfluences(*skinSource, from, end, skin->data());
            int64_t seen = largest.load(std::memory_order_relaxed);
            while (found > seen && !largest.compare_exchange_weak(seen, found, std::memory_order_relaxed)) {
            }
        }
        // Each run of vertices is worked on four at a time, read in place
        // where the buffer holds packed floats, else converted into these
        // first. A short run's lanes past its end are cleared, worked on and
        // never copied.
        float positionRun[3 * primitiveRun], normalRun[3 * primitiveRun], uvRun[2 * primitiveRun],
            tangentRun[4 * primitiveRun], unitNormalRun[3 * primitiveRun], frameRun[4 * primitiveRun],
            uv1Run[2 * primitiveRun], colorRun[4 * primitiveRun];
        for (int64_t first = from; first < end; first += primitiveRun) {
            const int64_t count = std::min(primitiveRun, end - first);
            const int64_t lanes = (count + 3) & ~int64_t(3);
            auto read = [&](const FloatSource& source, float* scratch) -> const uint8_t* {
                if (source.packedFloats() && count == lanes) return source.start + first * source.stride;
                source.convert(first, count, scratch);
                std::fill(scratch + count * source.components, scratch + lanes * source.components, 0.0f);
                return reinterpret_cast<const uint8_t*>(scratch);
            };
            const uint8_t* p = read(positions, positionRun);
            const uint8_t* uv = texCoord0 ? read(*texCoord0, uvRun) : nullptr;
            if (normal) primitiveUnitNormals(read(*normal, normalRun), unitNormalRun, lanes);
            if (tangent) {
                const uint8_t* raw = read(*tangent, tangentRun);
                // Drawn tangents only go with the file's normals.
                if (normal) primitiveTangentFrames(raw, frameRun, lanes);
                std::memcpy(out.tangents->data() + first, raw, std::size_t(count) * sizeof(vec4));
            }
            // Whole vertices, spare lanes cleared. x - x is 0 exactly for a
            // finite x, so a lane that is not 0 there marks NaN or infinity
            // (a normal made unit from either is NaN).
            MeshVertex* to = vertices.data() + first;
            PrimitiveMask badPosition{0, 0, 0, 0}, badNormal{0, 0, 0, 0};
            for (int64_t i = 0; i < count; ++i) {
                const PrimitiveLanes vertex[4] = {
                    primitiveFirst(p + 12 * i, 3),
                    normal ? primitiveFirst(reinterpret_cast<const uint8_t*>(unitNormalRun + 3 * i), 3) : zero,
                    uv ? primitiveFirst(uv + 8 * i, 2) : zero,
                    normal && tangent ? primitiveFirst(reinterpret_cast<const uint8_t*>(frameRun + 4 * i), 4) : zero,
                };
                badPosition |= PrimitiveMask(vertex[0] - vertex[0] != zero);
                badNormal |= PrimitiveMask(vertex[1] - vertex[1] != zero);
                std::memcpy(static_cast<void*>(to + i), vertex, sizeof(MeshVertex));
            }
            if ((badPosition[0] | badPosition[1] | badPosition[2]) != 0)
                nonFinitePosition.store(true, std::memory_order_relaxed);
            if ((badNormal[0] | badNormal[1] | badNormal[2]) != 0) nonFiniteNormal.store(true, std::memory_order_relaxed);
            if (texCoord1) {
                texCoord1->convert(first, count, uv1Run);
                std::memcpy(out.texCoords1->data() + first, uv1Run, std::size_t(count) * sizeof(vec2));
            }
            if (color) {
                color->convert(first, count, colorRun);
                if (rgba) {
                    std::memcpy(out.colors->data() + first, colorRun, std::size_t(count) * sizeof(vec4));
                } else {
                    for (int64_t i = 0; i < count; ++i) {
                        const float* c = colorRun + 3 * i;
                        (*out.colors)[std::size_t(first + i)] = vec4(c[0], c[1], c[2], 1.0f);
                    }
                }
            }
        }
    };
    JobSystem::shared().parallelFor(0, vertexCount, primitiveBatch, "glTF vertices", convert);
    largestWeightedJoint_ = largest.load();
    if (nonFinitePosition.load())
        throw GLTFError::invalidData(label + " POSITION (accessor " + std::to_string(position->second) +
                                     ") holds a value that is not finite");
    if (nonFiniteNormal.load())
        throw GLTFError::invalidData(label + " NORMAL (accessor " + std::to_string(attributes.at("NORMAL")) +
                                     ") holds a value that is not finite");
    out.material = primitive.material;

    if (normal) {
        out.generatedNormals = false;
        out.geometry.indices = std::move(indices);
        out.geometry.skin = std::move(skin);
        return out;
    }

    out.generatedNormals = true;
    if (options.normals == GLTFReader::NormalGeneration::smooth) {
        // The table, groups and sums of the welding pass.
        budget.charge(uint64_t(n), sizeof(PositionBits) + 4 * sizeof(uint32_t));
        smoothNormals(vertices, indices);
        out.geometry.indices = std::move(indices);
        out.geometry.skin = std::move(skin);
        return out;
    }
    // Flat: every corner becomes a vertex of its own.
    const std::size_t corners = indices.size();
    if (int64_t(corners) >= primitiveVertexLimit) throw GLTFError::invalidData(label + " has too many vertices");
    uint64_t perCorner = sizeof(MeshVertex) + sizeof(uint32_t);
    if (out.tangents) perCorner += sizeof(vec4);
    if (out.texCoords1) perCorner += sizeof(vec2);
    if (out.colors) perCorner += sizeof(vec4);
    if (skin) perCorner += sizeof(SkinInfluence);
    budget.charge(uint64_t(corners), perCorner);
    std::vector<MeshVertex> flat;
    flat.reserve(corners);
    for (uint32_t i : indices) flat.push_back(vertices[i]);
    for (std::size_t c = 0; c + 2 < corners; c += 3) {
        vec3 face = faceNormal(flat[c].position, flat[c + 1].position, flat[c + 2].position);
        flat[c].normal = flat[c + 1].normal = flat[c + 2].normal = face;
    }
    out.tangents = unweld(out.tangents, indices);
    out.texCoords1 = unweld(out.texCoords1, indices);
    out.colors = unweld(out.colors, indices);
    out.geometry.skin = unweld(skin, indices);
    out.geometry.vertices = std::move(flat);
    std::vector<uint32_t> sequence(corners);
    for (std::size_t i = 0; i < corners; ++i) sequence[i] = uint32_t(i);
    out.geometry.indices = std::move(sequence);
    return out;
}

} // namespace quarn
