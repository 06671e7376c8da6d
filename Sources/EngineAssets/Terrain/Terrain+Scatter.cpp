/*
 * Turns a terrain's settings and painted weights into prop placements, four-channel weight images
 * and one baked colour image. Placement walks a jittered grid and filters the spots by height,
 * slope and layer weight. Both image makers read a layer's splat bytes directly when they cover
 * the grid, one byte per vertex, and otherwise go through weight. The colour bake first works out
 * lookups per column, row and layer, then shares those tables read-only among the workers. The
 * methods are const and store no result, so a caller asks again after the terrain changes.
 */
#include "EngineAssets/Terrain/Terrain.h"

#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/SplitMix64.h"
#include "EngineCore/Threads/Concurrency.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// A grid this much larger than the candidate cap only comes from a terrain
// a million times longer than wide; walking it would take hours.
constexpr int64_t maxScatterCells = 4 * Terrain::maxScatterCandidates;

// Rounds to the nearest byte: 0.5 becomes 128, and values outside 0 to 1 end at 0 or 255. A failed
// conversion gives 0.
uint8_t unitByte(float value) {
    // 0.5 … 255.5 after the clamp, so truncation is the floor.
    return uint8_t(floorToInt64(std::clamp(value * 255 + 0.5f, 0.0f, 255.0f)).value_or(0));
}

// The negated comparison sends NaN to 0 along with zero and negatives. Sums above 1 saturate, so
// 1.2 gives 255.
uint8_t sumByte(float value) {
    if (!(value > 0)) return 0;
    return uint8_t(floorToInt64(std::min(value, 1.0f) * 255 + 0.5f).value_or(0));
}

} // namespace

// The grid has about one cell per candidate and one random spot in each, which spreads props more
// evenly than free random points. For 200 by 50 meters at density 10 there are 1000 candidates;
// the side ratio 4 gives 63 columns and 16 rows, so 1008 cells keep nearly the terrain's
// proportions.
std::vector<TerrainInstance> Terrain::instances(const TerrainScatter& rule) const {
    std::vector<TerrainInstance> props;
    // Written as negated comparisons so that NaN is turned away as well.
    if (!(rule.density > 0) || !(size.x > 0) || !(size.y > 0)) return props;
    const std::optional<int64_t> wanted = floorToInt64(rule.density * (size.x * size.y) / 100);
    if (!wanted || *wanted <= 0) return props;
    const int64_t candidates = std::min(*wanted, maxScatterCandidates);

    std::optional<int64_t> layer;
    // A rule naming a layer the terrain lacks places nothing. Treating it as a blank name would
    // scatter props everywhere.
    if (!rule.layer.empty()) {
        layer = layerIndex(rule.layer);
        if (!layer) return props;
    }

    const float ratio = size.x / size.y;
    const std::optional<int64_t> root = floorToInt64(std::sqrt(double(ratio) * double(candidates)));
    if (!root) return props;
    const int64_t columns = std::max<int64_t>(1, *root);
    const int64_t rows = std::max<int64_t>(1, candidates / columns + (candidates % columns != 0));
    // Dividing the cap by rows, which is at least 1, avoids a product of rows and columns that
    // could overflow.
    if (columns > maxScatterCells / rows) return props;

    // A negative maxCount counts as 0 and yields no props.
    const std::size_t limit = std::size_t(std::clamp<int64_t>(rule.maxCount, 0, maxScatterInstances));
    if (limit == 0) return props;
    props.reserve(std::min<std::size_t>(limit, std::size_t(candidates)));
    // Terrain seed and rule seed both enter the starting state, so changing either moves the
    // props. Unsigned arithmetic lets the product wrap for large or negative seeds.
    SplitMix64 random(uint64_t(seed) ^ (uint64_t(rule.seed) * SplitMix64::increment));
    const float c = float(columns), r = float(rows);
    const vec3 up{0, 1, 0};
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < columns; ++j) {
            // The walk runs row by row from the lowest z, so once the limit is reached the later
            // rows get nothing.
            if (props.size() >= limit) return props;
            // The four draws come before any test, so a rejected cell uses up as many numbers as
            // an accepted one. Drawing after the tests would make a changed slope or height limit
            // shuffle the props in later cells.
            const float u1 = random.unit(), u2 = random.unit(), u3 = random.unit(), u4 = random.unit();
            // The terrain is centred on the origin. With 200 meters, 63 columns, j 0 and u1 0.5, x
            // is 200 * 0.5 / 63 - 100, about -98.4.
            const float x = size.x * ((u1 + float(j)) / c) - size.x * 0.5f;
            const float z = size.y * ((u2 + float(i)) / r) - size.y * 0.5f;
            const float h = heightAt(x, z);
            if (!(rule.minHeight <= h && h <= rule.maxHeight)) continue;
            const vec3 normal = normalAt(x, z);
            // Angle between the normal and straight up, in degrees: 0 is flat, and a normal.y of
            // 0.866 is about 30. The clamp keeps a normal rounded slightly past 1 from making acos
            // return NaN.
            const float slope = std::acos(std::clamp(normal.y, -1.0f, 1.0f)) * 180.0f / pi;
            if (!(rule.minSlope <= slope && slope <= rule.maxSlope)) continue;
            // The layer has to weigh more than half here; exactly 0.5 is rejected.
            if (layer && !(weightAt(*layer, x, z) > 0.5f)) continue;

            Quat rotation(u3 * 2 * pi, up);
            if (rule.alignToNormal) {
                // The cross product of up and the normal: the horizontal axis about which up tilts
                // onto the normal.
                const vec3 axis{normal.z, 0, -normal.x};
                const float axisLength = length(axis);
                // On nearly level ground the axis has almost no length and dividing by it would be
                // meaningless, so the prop keeps its plain turn about up.
                if (axisLength > 1e-5f)
                    rotation = Quat(std::acos(std::clamp(normal.y, -1.0f, 1.0f)), axis / axisLength) * rotation;
            }
            const float scale = rule.minScale + u4 * (rule.maxScale - rule.minScale);
            // NaN and infinite bounds give the floor rather than a prop of no size.
            props.push_back({{x, h, z}, rotation, std::isfinite(scale) && scale >= 0.001f ? scale : 0.001f});
        }
    return props;
}

// Channel k holds layer firstLayer + k, so firstLayer 4 puts layer 4 in red and layer 7 in alpha.
// Channels without a layer, or whose layer is in skipping, stay 0, alpha included.
Image Terrain::splatImage(int64_t firstLayer, const std::set<int64_t>& skipping) const {
    const int64_t n = res();
    const std::size_t count = std::size_t(n * n);
    std::vector<uint8_t> pixels(count * 4, 0);
    for (int64_t k = 0; k < 4; ++k) {
        int64_t index = 0;
        if (__builtin_add_overflow(firstLayer, k, &index)) continue;
        if (index < 0 || index >= int64_t(layers.size()) || skipping.contains(index)) continue;
        const bool full = index < int64_t(splatData.size()) && splatData[std::size_t(index)].size() == count;
        for (int64_t z = 0; z < n; ++z)
            for (int64_t x = 0; x < n; ++x) {
                const std::size_t at = std::size_t(z * n + x);
                // A stored byte survives the trip through float unchanged: 128 / 255 * 255 + 0.5
                // is 128.5, which floors to 128.
                const float w = full ? float(splatData[std::size_t(index)][at]) / 255.0f : weight(index, x, z);
                pixels[at * 4 + std::size_t(k)] = unitByte(w);
            }
    }
    return Image(n, n, std::move(pixels));
}

// A positive albedoSize is taken as given. Otherwise the side doubles from 16 until it offers four
// texels per meter of the longer edge: 100 meters want 400 texels and get 512.
int64_t Terrain::albedoSide() const {
    int64_t side = 2048;
    if (albedoSize > 0) {
        side = albedoSize;
    } else {
        // Not finite, or too large for four texels per meter: the largest side.
        const std::optional<int64_t> wanted = floorToInt64(std::max(size.x, size.y) * 4);
        // Both sizes are tested because std::max can drop a NaN, depending on the argument order.
        if (std::isfinite(size.x) && std::isfinite(size.y) && wanted) {
            side = 16;
            while (side < *wanted && side < (int64_t(1) << 12)) side *= 2;
        }
    }
    // Applies to both ways of choosing: an albedoSize of 1 becomes 4, and 800 meters, which double
    // up to 4096, end at 2048.
    return std::clamp<int64_t>(side, 4, 2048);
}

// Entries of images pair with layers by index; a layer without a usable image is painted in its
// flat colour. The bake keeps pointers into images and splatData, so neither may change until it
// returns. It needs a grid of at least 2 vertices per side, since it blends between neighbours.
Image Terrain::bakeAlbedo(std::span<const std::optional<Image>> images) const {
    const int64_t n = res(), s = albedoSide();
    const std::size_t side = std::size_t(s), count = std::size_t(n * n);

    // Per column and per row: the world coordinate, the cell corner and the
    // fraction, as the height sampling finds them.
    struct Line {
        float world = 0, fraction = 0;
        int64_t corner = 0;
    };
    auto line = [&](int64_t k, float extent, bool alongX) {
        Line l;
        // Samples at the pixel centre: with 100 meters over 512 pixels, pixel 0 lies at about
        // -49.9.
        l.world = extent * ((float(k) + 0.5f) / float(s) - 0.5f);
        const vec2 g = alongX ? gridPosition(l.world, 0) : gridPosition(0, l.world);
        const float raw = alongX ? g.x : g.y;
        // std::clamp would let NaN through, so it is replaced first.
        const float clamped = std::isnan(raw) ? 0.0f : std::clamp(raw, 0.0f, float(n - 1));
        // Stopping at n - 2 keeps corner + 1 inside the grid. On the far edge of a 5-vertex grid,
        // position 4 becomes corner 3 with fraction 1.
        l.corner = std::min(n - 2, floorToInt64(clamped).value_or(0));
        l.fraction = clamped - float(l.corner);
        return l;
    };
    std::vector<Line> columns(side), rows(side);
    for (int64_t k = 0; k < s; ++k) {
        columns[std::size_t(k)] = line(k, size.x, true);
        rows[std::size_t(k)] = line(k, size.y, false);
    }

    // A layer's colour source: a full texture with its texel column per
    // pixel column and texel row per pixel row, or the flat colour.
    struct Source {
        // Borrowed from the caller's images; null means the flat colour is used.
        const Image* image = nullptr;
        std::vector<int64_t> texelColumn, texelRow;
        vec3 color;
        const uint8_t* splat = nullptr;
        // A short entry reads per vertex where it reaches, as `weight` does.
        bool partial = false;
        // Stands for the whole layer when it has no splat bytes, taken from weight at vertex 0, 0.
        float constantWeight = 0;
    };
    // Subtracting the floor makes tiling continue across the origin: world -1 with tile 4 gives
    // 0.75, texel 192 of 256. The min catches a tiny negative repeat whose fraction rounds up to
    // 1.
    auto texel = [](float world, float tile, int64_t extent) {
        const float repeat = world / tile;
        const float frac = repeat - std::floor(repeat);
        return std::min(extent - 1, floorToInt64(frac * float(extent)).value_or(0));
    };
    std::vector<Source> sources(layers.size());
    for (std::size_t l = 0; l < layers.size(); ++l) {
        Source& src = sources[l];
        src.color = layers[l].color;
        const std::size_t entry = l < splatData.size() ? splatData[l].size() : 0;
        if (entry >= count)
            src.splat = splatData[l].data();
        else if (entry > 0)
            src.partial = true;
        else
            src.constantWeight = weight(int64_t(l), 0, 0);
        if (l >= images.size() || !images[l]) continue;
        const Image& image = *images[l];
        // An image with fewer pixel bytes than its dimensions call for is passed over. The width
        // test must come first because the width is a divisor here.
        if (image.width() < 1 || image.height() < 1 ||
            image.pixels().size() / 4 / std::size_t(image.width()) < std::size_t(image.height()))
            continue;
        src.image = &image;
        // The lower bound avoids division by zero, and a NaN tileSize lands on it too.
        const float tile = layers[l].tileSize > 0.01f ? layers[l].tileSize : 0.01f;
        src.texelColumn.resize(side);
        src.texelRow.resize(side);
        for (std::size_t k = 0; k < side; ++k) {
            src.texelColumn[k] = texel(columns[k].world, tile, image.width());
            src.texelRow[k] = texel(rows[k].world, tile, image.height());
        }
    }

    // Starting at 255 makes the image opaque, as the loops below write just red, green and blue.
    std::vector<uint8_t> pixels(side * side * 4, 255);
    // Rows are independent: spread them over the workers, the same bytes
    // whichever thread writes them.
    const int64_t bands = std::min<int64_t>(s, 64);
    concurrentPerform(bands, [&](int64_t band) {
        std::vector<vec3> sums(side);
        // Each band ends where the next begins, so no row is missed or written twice: 100 rows in
        // 64 bands give band 0 row 0 and band 1 rows 1 and 2.
        const std::size_t firstRow = std::size_t(band) * side / std::size_t(bands);
        const std::size_t lastRow = std::size_t(band + 1) * side / std::size_t(bands);
        for (std::size_t j = firstRow; j < lastRow; ++j) {
            const Line& row = rows[j];
            std::fill(sums.begin(), sums.end(), vec3{0, 0, 0});
            for (std::size_t l = 0; l < sources.size(); ++l) {
                const Source& src = sources[l];
                const std::size_t top = std::size_t(row.corner * n), below = top + std::size_t(n);
                const uint8_t* texels = src.image ? src.image->pixels().data() : nullptr;
                const std::size_t texelRow =
                    src.image ? std::size_t(src.texelRow[j]) * std::size_t(src.image->width()) : 0;
                for (std::size_t k = 0; k < side; ++k) {
                    const Line& column = columns[k];
                    float w = src.constantWeight;
                    if (src.splat) {
                        const std::size_t at = top + std::size_t(column.corner);
                        const float fx = column.fraction, fz = row.fraction;
                        const float w00 = float(src.splat[at]) / 255.0f, w10 = float(src.splat[at + 1]) / 255.0f;
                        const float w01 = float(src.splat[below + std::size_t(column.corner)]) / 255.0f;
                        const float w11 = float(src.splat[below + std::size_t(column.corner) + 1]) / 255.0f;
                        // Bilinear blend of the cell's four vertices: with fx 0.25, fz 0, w00 1
                        // and w10 0 the weight is 0.75.
                        w = (1 - fz) * ((1 - fx) * w00 + fx * w10) + fz * ((1 - fx) * w01 + fx * w11);
                    } else if (src.partial) {
                        const int64_t i0 = column.corner, j0 = row.corner, layer = int64_t(l);
                        const float fx = column.fraction, fz = row.fraction;
                        w = (1 - fz) * ((1 - fx) * weight(layer, i0, j0) + fx * weight(layer, i0 + 1, j0)) +
                            fz * ((1 - fx) * weight(layer, i0, j0 + 1) + fx * weight(layer, i0 + 1, j0 + 1));
                    }
                    // Skips layers that add next to nothing, and NaN weights with them.
                    if (!(w > 0.001f)) continue;
                    vec3 color = src.color;
                    if (texels) {
                        const uint8_t* t = texels + (texelRow + std::size_t(src.texelColumn[k])) * 4;
                        color = {float(t[0]) / 255.0f, float(t[1]) / 255.0f, float(t[2]) / 255.0f};
                    }
                    // Weights are added as they are, not divided by their total. Two layers at
                    // full weight with red 0.6 sum to 1.2, which sumByte caps at 255.
                    sums[k] = sums[k] + w * color;
                }
            }
            uint8_t* out = pixels.data() + j * side * 4;
            for (std::size_t k = 0; k < side; ++k) {
                out[k * 4] = sumByte(sums[k].x);
                out[k * 4 + 1] = sumByte(sums[k].y);
                out[k * 4 + 2] = sumByte(sums[k].z);
            }
        }
    });
    return Image(s, s, std::move(pixels));
}

} // namespace quarn
