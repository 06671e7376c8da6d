#include "EngineAssets/Models/GLTFParser.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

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

std::optional<std::vector<SkinInfluence>> GLTFParser::skinInfluences(const GLTFDocument::Primitive& primitive,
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
    FloatData j = readFloats(joints->second, {ElementType::vec4}, label + " JOINTS_0");
    FloatData w = readFloats(weights->second, {ElementType::vec4}, label + " WEIGHTS_0");
    if (int64_t(j.values.size()) != 4 * vertexCount || int64_t(w.values.size()) != 4 * vertexCount)
        throw GLTFError::invalidData(label + " JOINTS_0 / WEIGHTS_0 don't have one element per vertex (" +
                                     std::to_string(vertexCount) + ")");
    budget.charge(uint64_t(vertexCount), sizeof(SkinInfluence));
    std::vector<SkinInfluence> out(static_cast<std::size_t>(vertexCount));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float* jw = &j.values[4 * i];
        const float* ww = &w.values[4 * i];
        float v[4];
        for (int k = 0; k < 4; ++k) v[k] = ww[k] < 0 ? 0.0f : ww[k];
        const float sum = ((v[0] + v[1]) + v[2]) + v[3];
        if (sum > 0 && std::isfinite(sum)) {
            // Joint values come from unsigned bytes or shorts: whole and in range.
            out[i] = SkinInfluence({uint16_t(jw[0]), uint16_t(jw[1]), uint16_t(jw[2]), uint16_t(jw[3])},
                                   vec4(v[0] / sum, v[1] / sum, v[2] / sum, v[3] / sum));
        } else {
            out[i] = SkinInfluence({0, 0, 0, 0}, vec4(1, 0, 0, 0));
        }
    }
    return out;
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
    FloatData positions = readFloats(position->second, {ElementType::vec3}, label + " POSITION");
    if (int64_t(positions.values.size()) / 3 >= primitiveVertexLimit)
        throw GLTFError::invalidData(label + " has too many vertices");
    const int64_t vertexCount = int64_t(positions.values.size()) / 3;

    auto readAttribute = [&](const char* name, std::initializer_list<ElementType> allowed) -> std::optional<FloatData> {
        auto found = attributes.find(name);
        if (found == attributes.end()) return std::nullopt;
        FloatData data = readFloats(found->second, allowed, label + " " + name);
        const int64_t elements = int64_t(data.values.size()) / data.components;
        if (elements != vertexCount)
            throw GLTFError::invalidData(label + " " + name + " has " + std::to_string(elements) +
                                         " elements, POSITION has " + std::to_string(vertexCount));
        return data;
    };
    const std::optional<FloatData> normal = readAttribute("NORMAL", {ElementType::vec3});
    const std::optional<FloatData> texCoord0 = readAttribute("TEXCOORD_0", {ElementType::vec2});
    const std::optional<FloatData> texCoord1 = readAttribute("TEXCOORD_1", {ElementType::vec2});
    const std::optional<FloatData> tangent = readAttribute("TANGENT", {ElementType::vec4});
    const std::optional<FloatData> color = readAttribute("COLOR_0", {ElementType::vec3, ElementType::vec4});

    std::optional<std::vector<SkinInfluence>> skin = skinInfluences(primitive, what, vertexCount);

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
    std::vector<MeshVertex>& vertices = out.geometry.vertices;
    vertices.resize(n);
    const float* p = positions.values.data();
    const float* t = texCoord0 ? texCoord0->values.data() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        vertices[i].position = vec3(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        if (t) vertices[i].uv = vec2(t[2 * i], t[2 * i + 1]);
    }
    if (tangent) {
        budget.charge(uint64_t(n), sizeof(vec4));
        const float* v = tangent->values.data();
        out.tangents.emplace(n);
        for (std::size_t i = 0; i < n; ++i) (*out.tangents)[i] = vec4(v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]);
    }
    if (texCoord1) {
        budget.charge(uint64_t(n), sizeof(vec2));
        const float* v = texCoord1->values.data();
        out.texCoords1.emplace(n);
        for (std::size_t i = 0; i < n; ++i) (*out.texCoords1)[i] = vec2(v[2 * i], v[2 * i + 1]);
    }
    if (color) {
        budget.charge(uint64_t(n), sizeof(vec4));
        const float* v = color->values.data();
        const bool rgba = color->components == 4;
        out.colors.emplace(n);
        for (std::size_t i = 0; i < n; ++i)
            (*out.colors)[i] = rgba ? vec4(v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3])
                                    : vec4(v[3 * i], v[3 * i + 1], v[3 * i + 2], 1.0f);
    }
    out.material = primitive.material;

    if (normal) {
        const float* v = normal->values.data();
        for (std::size_t i = 0; i < n; ++i) {
            vec3 file(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
            float squared = primitiveSquaredLength(file);
            if (squared > 0) {
                float length = std::sqrt(squared);
                file = vec3(file.x / length, file.y / length, file.z / length);
            }
            vertices[i].normal = file;
        }
        if (tangent) {
            for (std::size_t i = 0; i < n; ++i) {
                const vec4& raw = (*out.tangents)[i];
                vec3 direction(raw.x, raw.y, raw.z);
                float length = std::sqrt(primitiveSquaredLength(direction));
                if (length > 0 && std::isfinite(length))
                    vertices[i].tangent = vec4(direction.x / length, direction.y / length, direction.z / length,
                                               raw.w < 0 ? -1.0f : 1.0f);
            }
        }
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
