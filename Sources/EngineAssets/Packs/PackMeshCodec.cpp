/*
 * Packs a raw mesh into a compact stream and rebuilds it. encode quantises positions, texture
 * coordinates, normals, tangents and weights, while indices, joints and paint words are kept
 * exactly, so a decoded mesh has the same size and layout but not always the same bytes. The
 * values are regrouped by component, and each component goes through appendStream, which writes
 * small numbers as few byte planes. StreamReader undoes this. The streams carry no names, so
 * encode and decode must visit them in the same order.
 */
#include "EngineAssets/Packs/PackMeshCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace quarn::PackMeshCodec {

static_assert(std::endian::native == std::endian::little, "records are read as little-endian memory");

namespace {

constexpr std::size_t headerSize = 18;
// A vertex record has its position at 0, normal at 16, texture coordinates at 32 and tangent with
// its sign at 48. Bytes 12 to 15, 28 to 31 and 40 to 47 are not carried and come back as zero. A
// skin record is four 16-bit joints and then four float weights; a paint record is eight 32-bit
// words.
constexpr std::size_t vertexSize = 64, skinSize = 24, paintSize = 32;
// The largest value of a signed 12-bit number. It belongs with the 12 that encode writes into the
// header, from which decode works out the same 2047.
constexpr int32_t octMax = 2047;
constexpr uint8_t flagSkinned = 1, flagPainted = 2, flagTangents = 4;
constexpr int64_t maxCount = 2147483647;

// The bytes come from a span with no promised alignment, so they are copied out rather than read
// through a float pointer.
float readFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
void writeFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void writeU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Rounds half away from zero into the 32-bit range (the exponents keep every
// quantised value within it; the clamp only guards the conversion).
int32_t roundToInt(double v) {
    double r = std::round(v);
    // Written as a negated comparison so that NaN lands here too instead of reaching the
    // conversion.
    if (!(r >= -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (r > 2147483647.0) return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

// The finest step that still covers the range in 65535 steps (a step of at most
// 2^cap), made coarser only as far as needed to keep every quantised
// value within +-2^30.
int exponentFor(double range, double magnitude, int cap) {
    // A range of 10 gives log2(10 / 65535) = -12.68, rounded up to -12: steps of 1/4096, and 40960
    // of them across the range. A range of zero starts at -24.
    double e = range > 0 ? std::min(std::ceil(std::log2(range / 65535.0)), double(cap)) : -24.0;
    if (magnitude > 0) e = std::max(e, std::ceil(std::log2(magnitude * std::ldexp(1.0, -30))));
    // The clamp also keeps the exponent within the signed byte that holds it in the header.
    return int(std::clamp(e, -100.0, 100.0));
}

// Zero counts as positive. The direction (0, 0, -1) folds to the corner (1, 1) because of this; a
// sign of zero would fold it to (0, 0), which means (0, 0, 1).
float signOf(float t) { return t >= 0 ? 1.0f : -1.0f; }

// The unit vector of an octahedral pair, K being the pair's largest value.
void fromOctahedral(int32_t a, int32_t b, float k, float out[3]) {
    float x = std::clamp(float(a) / k, -1.0f, 1.0f);
    float y = std::clamp(float(b) / k, -1.0f, 1.0f);
    float z = 1 - std::fabs(x) - std::fabs(y);
    if (z < 0) {
        // Both new values need the old x and y, so neither may be assigned before both are
        // computed.
        float nx = (1 - std::fabs(y)) * signOf(x);
        float ny = (1 - std::fabs(x)) * signOf(y);
        x = nx, y = ny;
    }
    float length2 = x * x + y * y + z * z;
    if (length2 > 0) {
        float length = std::sqrt(length2);
        x /= length, y /= length, z /= length;
    }
    out[0] = x, out[1] = y, out[2] = z;
}

} // namespace

// Three skinned vertices with three indices take 3 * (64 + 24) + 3 * 4 = 276 bytes.
uint64_t rawSize(uint64_t vertexCount, uint64_t indexCount, bool skinned, bool painted) {
    uint64_t perVertex = vertexSize + (skinned ? skinSize : 0) + (painted ? paintSize : 0);
    // Counts come from 32-bit fields, so neither product can wrap.
    return vertexCount * perVertex + indexCount * 4;
}

// Projects the direction onto the octahedron |x| + |y| + |z| = 1 and folds the lower half outwards
// over the upper. For (0.6, 0, 0.8) the sum is 1.4, so x becomes 0.4286 and the pair is (877, 0).
// Vectors that are not close to unit length are refused, since the pair cannot carry a length;
// this also rules out a division by zero.
std::optional<std::array<int32_t, 2>> octahedral(float x, float y, float z) {
    float length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || !(length > 0.95f && length < 1.05f)) return std::nullopt;
    float s = std::fabs(x) + std::fabs(y) + std::fabs(z);
    float p = x / s, q = y / s;
    if (z < 0) {
        float np = (1 - std::fabs(q)) * signOf(p);
        float nq = (1 - std::fabs(p)) * signOf(q);
        p = np, q = nq;
    }
    return std::array<int32_t, 2>{int32_t(std::round(float(octMax) * p)), int32_t(std::round(float(octMax) * q))};
}

// Writes one header byte, with the number of planes in the low three bits and 8 for delta, and
// then the planes. With delta, 5, 7, 4 become the differences 5, 2, -3, then 10, 4, 5 after the
// sign moves to the lowest bit; one plane is enough, so the bytes are 9, 10, 4, 5.
void appendStream(std::span<const int32_t> values, bool delta, std::vector<uint8_t>& out) {
    std::vector<uint32_t> coded(values.size());
    uint32_t previous = 0, all = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        uint32_t value = uint32_t(values[i]);
        // Unsigned subtraction wraps, so even the widest jump between two 32-bit values is undone
        // exactly by the reader's sum.
        uint32_t d = delta ? value - previous : value;
        previous = value;
        uint32_t c = (d << 1) ^ uint32_t(int32_t(d) >> 31);
        coded[i] = c;
        all |= c;
    }
    // The OR of all values has the same top bit as the largest one, which is all the plane count
    // depends on. If every value is zero, the header byte stands alone.
    uint8_t planes = all == 0 ? 0 : all < (1u << 8) ? 1 : all < (1u << 16) ? 2 : all < (1u << 24) ? 3 : 4;
    out.push_back(uint8_t(planes | (delta ? 8 : 0)));
    std::size_t at = out.size();
    out.resize(at + planes * coded.size());
    // All the low bytes come first, then the next higher ones, so similar bytes lie together for
    // the deflate step in Writer::prepare.
    for (uint8_t plane = 0; plane < planes; ++plane) {
        uint8_t* p = out.data() + at + plane * coded.size();
        for (std::size_t i = 0; i < coded.size(); ++i) p[i] = uint8_t(coded[i] >> (8 * plane));
    }
}

bool StreamReader::skip(std::size_t count) {
    if (offset_ >= bytes_.size()) return false;
    uint8_t header = bytes_[offset_];
    if (header > 15 || (header & 7) > 4) return false;
    std::size_t planes = header & 7;
    std::size_t remaining = bytes_.size() - offset_ - 1;
    // Dividing the remaining bytes avoids a product of planes and count that could overflow. A
    // stream without planes passes for any count, as it has no bytes to hold. The offset moves
    // only on success.
    if (planes > 0 && remaining / planes < count) return false;
    offset_ += 1 + planes * count;
    return true;
}

bool StreamReader::read(std::size_t count, std::vector<int32_t>& into) {
    std::size_t start = offset_;
    if (!skip(count)) return false;
    // skip is used as the check, so that nothing is allocated for a count the planes do not hold;
    // the offset then goes back to read the same stream.
    offset_ = start;
    uint8_t header = bytes_[offset_];
    std::size_t planes = header & 7;
    const uint8_t* p = bytes_.data() + offset_ + 1;
    into.assign(count, 0);
    uint32_t* values = reinterpret_cast<uint32_t*>(into.data());
    for (std::size_t plane = 0; plane < planes; ++plane) {
        const uint8_t* row = p + plane * count;
        for (std::size_t i = 0; i < count; ++i) values[i] |= uint32_t(row[i]) << (8 * plane);
    }
    offset_ += 1 + planes * count;
    // Brings the sign back from the lowest bit: 5 becomes 2 with all bits flipped, which is -3.
    for (std::size_t i = 0; i < count; ++i) values[i] = (values[i] >> 1) ^ (0u - (values[i] & 1));
    if (header & 8) {
        uint32_t sum = 0;
        for (std::size_t i = 0; i < count; ++i) values[i] = sum += values[i];
    }
    return true;
}

// Returns nothing when the counts do not match the bytes or a value cannot be represented;
// Writer::prepare then falls back to deflate. The first pass finds the ranges that fix the steps,
// so it must end before anything is quantised.
std::optional<std::vector<uint8_t>> encode(std::span<const uint8_t> raw, int64_t vertexCount, int64_t indexCount,
                                           bool skinned, bool painted) {
    if (vertexCount < 1 || vertexCount > maxCount || indexCount < 0 || indexCount > maxCount) return std::nullopt;
    if (raw.size() != rawSize(uint64_t(vertexCount), uint64_t(indexCount), skinned, painted)) return std::nullopt;
    const std::size_t v = std::size_t(vertexCount), n = std::size_t(indexCount);
    const uint8_t* vertices = raw.data();

    // First pass: finiteness, ranges, and whether any vertex has a tangent.
    double low[5], high[5];
    std::fill(low, low + 5, std::numeric_limits<double>::infinity());
    std::fill(high, high + 5, -std::numeric_limits<double>::infinity());
    bool hasTangents = false;
    for (std::size_t i = 0; i < v; ++i) {
        const uint8_t* r = vertices + i * vertexSize;
        const float lanes[5] = {readFloat(r), readFloat(r + 4), readFloat(r + 8), readFloat(r + 32), readFloat(r + 36)};
        for (int k = 0; k < 5; ++k) {
            if (!std::isfinite(lanes[k])) return std::nullopt;
            low[k] = std::min(low[k], double(lanes[k]));
            high[k] = std::max(high[k], double(lanes[k]));
        }
        // NaN is unequal to zero as well, so it counts as a tangent here and is refused in the
        // second pass.
        if (readFloat(r + 60) != 0) hasTangents = true;
    }
    double range = 0, magnitude = 0;
    for (int k = 0; k < 3; ++k) {
        range = std::max(range, high[k] - low[k]);
        magnitude = std::max({magnitude, std::fabs(low[k]), std::fabs(high[k])});
    }
    // Positions share one step, over the widest axis and the largest magnitude.
    int positionExponent = exponentFor(range, magnitude, -10);
    // Each texture axis has its own step, so a wide range in one does not coarsen the other.
    int uExponent = exponentFor(high[3] - low[3], std::max(std::fabs(low[3]), std::fabs(high[3])), -14);
    int vExponent = exponentFor(high[4] - low[4], std::max(std::fabs(low[4]), std::fabs(high[4])), -14);

    // Second pass: the per-vertex streams.
    std::vector<std::vector<int32_t>> streams(hasTangents ? 10 : 7, std::vector<int32_t>(v));
    double positionScale = std::ldexp(1.0, -positionExponent);
    double uScale = std::ldexp(1.0, -uExponent), vScale = std::ldexp(1.0, -vExponent);
    for (std::size_t i = 0; i < v; ++i) {
        const uint8_t* r = vertices + i * vertexSize;
        for (int k = 0; k < 3; ++k) streams[k][i] = roundToInt(double(readFloat(r + 4 * k)) * positionScale);
        auto normal = octahedral(readFloat(r + 16), readFloat(r + 20), readFloat(r + 24));
        if (!normal) return std::nullopt;
        streams[3][i] = (*normal)[0];
        streams[4][i] = (*normal)[1];
        streams[5][i] = roundToInt(double(readFloat(r + 32)) * uScale);
        streams[6][i] = roundToInt(double(readFloat(r + 36)) * vScale);
        if (!hasTangents) continue;
        float w = readFloat(r + 60);
        if (!std::isfinite(w) || std::fabs(w) > 1.0001f) return std::nullopt;
        // Zero marks a vertex without a tangent. Its three streams keep their initial zeros, and
        // decode then leaves the whole tangent zero.
        if (w == 0) continue;
        auto tangent = octahedral(readFloat(r + 48), readFloat(r + 52), readFloat(r + 56));
        if (!tangent) return std::nullopt;
        int32_t sign = w <= -1 ? -32767 : int32_t(std::round(std::min(w, 1.0f) * 32767.0f));
        // A tiny w such as 0.00001 rounds to 0, which would read as no tangent, so it is moved to
        // the nearest value that keeps its sign.
        if (sign == 0) sign = w < 0 ? -1 : 1;
        streams[7][i] = (*tangent)[0];
        streams[8][i] = (*tangent)[1];
        streams[9][i] = sign;
    }

    std::vector<uint8_t> out(headerSize);
    std::memcpy(out.data(), magic.data(), 4);
    writeU32(out.data() + 4, uint32_t(vertexCount));
    writeU32(out.data() + 8, uint32_t(indexCount));
    out[12] = uint8_t((skinned ? flagSkinned : 0) | (painted ? flagPainted : 0) | (hasTangents ? flagTangents : 0));
    out[13] = 12;
    out[14] = uint8_t(int8_t(positionExponent));
    out[15] = uint8_t(int8_t(uExponent));
    out[16] = uint8_t(int8_t(vExponent));
    out[17] = 0;
    for (const auto& stream : streams) appendStream(stream, true, out);
    // Frees the quantised copies before the index and skin streams are built.
    streams.clear();

    std::vector<int32_t> scratch(n);
    const uint8_t* indices = vertices + v * vertexSize;
    for (std::size_t i = 0; i < n; ++i) scratch[i] = int32_t(readU32(indices + 4 * i));
    appendStream(scratch, true, out);

    const uint8_t* after = indices + n * 4;
    scratch.resize(v);
    if (skinned) {
        for (std::size_t j = 0; j < 4; ++j) {
            for (std::size_t i = 0; i < v; ++i) {
                uint16_t joint;
                std::memcpy(&joint, after + i * skinSize + 2 * j, 2);
                scratch[i] = joint;
            }
            appendStream(scratch, true, out);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            for (std::size_t i = 0; i < v; ++i) {
                float weight = readFloat(after + i * skinSize + 8 + 4 * j);
                // -0.0 passes: it is not below zero.
                if (!std::isfinite(weight) || weight < 0 || weight > 1.0001f) return std::nullopt;
                // 0.25 becomes 16384 and is read back as about 0.250004; the four weights are
                // rounded separately and not rebalanced to a sum of one.
                scratch[i] = int32_t(std::round(double(std::min(weight, 1.0f)) * 65535.0));
            }
            appendStream(scratch, true, out);
        }
        after += v * skinSize;
    }
    if (painted) {
        for (std::size_t word = 0; word < 8; ++word) {
            // The words are taken as bit patterns and written without delta, so the reader does no
            // summing.
            for (std::size_t i = 0; i < v; ++i) scratch[i] = int32_t(readU32(after + i * paintSize + 4 * word));
            appendStream(scratch, false, out);
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> stream, uint64_t size) {
    if (stream.size() < headerSize || std::memcmp(stream.data(), magic.data(), 4) != 0) return std::nullopt;
    const uint64_t v = readU32(stream.data() + 4), n = readU32(stream.data() + 8);
    const uint8_t flags = stream[12], bits = stream[13];
    const bool skinned = flags & flagSkinned, painted = flags & flagPainted, tangents = flags & flagTangents;
    // Any width from 2 to 16 bits is accepted, not just the 12 that encode writes. One bit would
    // make k zero, and fromOctahedral divides by it.
    if (v == 0 || bits < 2 || bits > 16 || size == 0 || size != rawSize(v, n, skinned, painted)) return std::nullopt;
    const double positionScale = std::ldexp(1.0, int8_t(stream[14]));
    const double uScale = std::ldexp(1.0, int8_t(stream[15])), vScale = std::ldexp(1.0, int8_t(stream[16]));
    const float k = float((1 << (bits - 1)) - 1);

    // The streams' headers and planes first, in their order, with nothing
    // allocated: a header that claims more than its streams hold fails here.
    {
        StreamReader probe(stream);
        probe.seek(headerSize);
        // Ten is three position, two normal, two texture and three tangent streams. Skin adds four
        // joint and four weight streams, paint one for each word. A change to encode's streams
        // must be made here and in the reads below.
        const int before = tangents ? 10 : 7, after = (skinned ? 8 : 0) + (painted ? 8 : 0);
        bool fits = true;
        for (int i = 0; i < before; ++i) fits = fits && probe.skip(v);
        fits = fits && probe.skip(n);
        for (int i = 0; i < after; ++i) fits = fits && probe.skip(v);
        if (!fits || !probe.atEnd()) return std::nullopt;
    }

    {
        // The zero fill matters: bytes the stream does not carry, and tangents marked absent, are
        // not written later.
        std::vector<uint8_t> out(size, 0);
        uint8_t* vertices = out.data();
        StreamReader reader(stream);
        reader.seek(headerSize);
        std::vector<int32_t> a, b, c;
        for (int axis = 0; axis < 3; ++axis) {
            if (!reader.read(v, a)) return std::nullopt;
            for (uint64_t i = 0; i < v; ++i) writeFloat(vertices + i * vertexSize + 4 * axis, float(double(a[i]) * positionScale));
        }
        if (!reader.read(v, a) || !reader.read(v, b)) return std::nullopt;
        for (uint64_t i = 0; i < v; ++i) {
            float normal[3];
            fromOctahedral(a[i], b[i], k, normal);
            std::memcpy(vertices + i * vertexSize + 16, normal, 12);
        }
        if (!reader.read(v, a)) return std::nullopt;
        for (uint64_t i = 0; i < v; ++i) writeFloat(vertices + i * vertexSize + 32, float(double(a[i]) * uScale));
        if (!reader.read(v, a)) return std::nullopt;
        for (uint64_t i = 0; i < v; ++i) writeFloat(vertices + i * vertexSize + 36, float(double(a[i]) * vScale));
        if (tangents) {
            if (!reader.read(v, a) || !reader.read(v, b) || !reader.read(v, c)) return std::nullopt;
            for (uint64_t i = 0; i < v; ++i) {
                if (c[i] == 0) continue;
                float tangent[4];
                fromOctahedral(a[i], b[i], k, tangent);
                tangent[3] = std::max(float(c[i]) / 32767.0f, -1.0f);
                std::memcpy(vertices + i * vertexSize + 48, tangent, 16);
            }
        }
        uint8_t* indices = vertices + v * vertexSize;
        if (!reader.read(n, a)) return std::nullopt;
        // With no indices the vector may have a null data pointer, which memcpy must not be given
        // even for zero bytes.
        if (n > 0) std::memcpy(indices, a.data(), n * 4);
        uint8_t* after = indices + n * 4;
        if (skinned) {
            for (int j = 0; j < 4; ++j) {
                if (!reader.read(v, a)) return std::nullopt;
                for (uint64_t i = 0; i < v; ++i) {
                    uint16_t joint = uint16_t(uint32_t(a[i]) & 0xFFFF);
                    std::memcpy(after + i * skinSize + 2 * j, &joint, 2);
                }
            }
            for (int j = 0; j < 4; ++j) {
                if (!reader.read(v, a)) return std::nullopt;
                for (uint64_t i = 0; i < v; ++i) writeFloat(after + i * skinSize + 8 + 4 * j, float(a[i]) / 65535.0f);
            }
            after += v * skinSize;
        }
        if (painted) {
            for (int word = 0; word < 8; ++word) {
                if (!reader.read(v, a)) return std::nullopt;
                for (uint64_t i = 0; i < v; ++i) writeU32(after + i * paintSize + 4 * word, uint32_t(a[i]));
            }
        }
        if (!reader.atEnd()) return std::nullopt;
        return out;
    }
}

} // namespace quarn::PackMeshCodec
