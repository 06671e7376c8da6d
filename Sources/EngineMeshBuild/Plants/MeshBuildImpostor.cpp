/*
 * Draws a set of meshes from three horizontal directions into one colour and one normal atlas, and
 * builds three crossed quads that show the pictures. bake measures the meshes and chooses one
 * square that fits each view, then calls render and write for each direction. render rasterises
 * without perspective at twice the tile's resolution, and write averages that down into the view's
 * tile. The projection in render and the quad corners in bake use the same axis, right, bottom and
 * side, so they have to change together.
 */
#include "EngineMeshBuild/Plants/MeshBuildImpostor.h"

#include "EngineCore/Math/Constants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::MeshBuildImpostor {
namespace {

// An image sampled at all: at least one texel and every byte it claims.
bool impostorImageUsable(const Image& image) {
    if (image.width() < 1 || image.height() < 1) return false;
    const uint64_t w = uint64_t(image.width()), h = uint64_t(image.height());
    if (w > (uint64_t(1) << 31) || h > (uint64_t(1) << 31)) return false;
    // Four bytes per texel, so a 2 × 2 image needs 16; a longer buffer is accepted.
    return image.pixels().size() >= w * h * 4;
}

// The texel column of a wrapped coordinate; a coordinate that is not a
// number reads the first texel.
int64_t impostorTexel(float u, int64_t size) {
    if (!std::isfinite(u)) return 0;
    // Taking the floor wraps negative values too: -0.25 becomes 0.75, texel 3 of 4. A tiny
    // negative value can round up to exactly 1, which the clamp below brings back to the last
    // texel.
    const float wrapped = u - std::floor(u);
    const int64_t t = int64_t(wrapped * float(size));
    return std::clamp<int64_t>(t, 0, size - 1);
}

uint8_t impostorByte(float v) {
    // NaN passes through a clamp unchanged and has no meaningful rounding, so it becomes 0 first.
    // A value of 0.5 gives 127.5 and rounds up to 128.
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return uint8_t(std::lround(c * 255.0f));
}

float impostorEncodeSRGB(float v) {
    // The inverse of the curve in srgbTable, so colours averaged in linear light return to the
    // encoding they were read from.
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

// Occlusion of one corner: the tangent's w magnitude when it holds one.
float impostorOcclusion(const MeshVertex& v) {
    // A w of 1 or -1 is plain handedness and 0 is an unset tangent; both count as unoccluded. -0.6
    // means an occlusion factor of 0.6.
    const float m = std::fabs(v.tangent.w);
    return m != 0 && m < 1 ? m : 1.0f;
}

// A vertex in view space: x and y in pixels with y growing downwards, depth in mesh units with
// larger values nearer the viewer.
struct ImpostorCorner {
    float x = 0, y = 0, depth = 0;
};

} // namespace

const std::array<float, 256>& srgbTable() {
    // Built once on the first call; one entry per byte value saves a power function for each
    // channel sampled.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const float x = float(i) / 255.0f;
            t[std::size_t(i)] = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

vec4 sample(const Image& image, vec2 uv) {
    // White leaves the tint unchanged when multiplied, and full alpha passes any cutoff up to 1.
    if (!impostorImageUsable(image)) return {1, 1, 1, 1};
    const int64_t x = impostorTexel(uv.x, image.width()), y = impostorTexel(uv.y, image.height());
    const uint8_t* p = image.pixels().data() + 4 * (x + image.width() * y);
    const std::array<float, 256>& table = srgbTable();
    // Nearest texel with no filtering. Colour is decoded to linear light, while alpha is a plain
    // fraction.
    return {table[p[0]], table[p[1]], table[p[2]], float(p[3]) / 255.0f};
}

View render(const std::vector<Source>& sources, vec3 axis, vec3 right, vec3 facing, float bottom, float side,
            int64_t res) {
    View view;
    // The bound keeps res * res small enough for the pixel buffers; outside it the view goes back
    // unfilled.
    if (res < 1 || res > 8192) return view;
    view.res = res;
    const std::size_t pixels = std::size_t(res * res);
    view.albedo.assign(pixels, vec3(0, 0, 0));
    view.normals.assign(pixels, vec3(0, 0, 1));
    view.covered.assign(pixels, false);
    // Larger depth is nearer, so minus infinity lets the first finite fragment win.
    std::vector<float> depth(pixels, -std::numeric_limits<float>::infinity());
    const float fres = float(res);

    std::vector<ImpostorCorner> projected;
    for (const Source& source : sources) {
        const MeshGeometry& mesh = source.geometry;
        if (mesh.indices.size() < 3) continue;
        const Image* image = source.image && impostorImageUsable(*source.image) ? &*source.image : nullptr;
        // The buffer is reused between sources; every entry is overwritten just below.
        projected.resize(mesh.vertices.size());
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            const vec3 d = mesh.vertices[i].position - axis;
            // With side 2 and res 100, a point 0.5 along right lands at x = 75. Height is flipped:
            // bottom maps to y = res and bottom + side to 0, so row 0 is the top.
            projected[i] = {(dot(d, right) / side + 0.5f) * fres,
                            (1 - (mesh.vertices[i].position.y - bottom) / side) * fres, dot(d, facing)};
        }
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const uint32_t ia = mesh.indices[t], ib = mesh.indices[t + 1], ic = mesh.indices[t + 2];
            if (ia >= projected.size() || ib >= projected.size() || ic >= projected.size()) continue;
            const ImpostorCorner A = projected[ia], B = projected[ib], C = projected[ic];
            // Twice the signed area in pixels. Both signs are drawn, so there is no back-face
            // culling; edge-on triangles and NaN corners fail the test below.
            const float area = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
            if (!(std::fabs(area) > 1e-9f)) continue;
            const float minX = std::min({A.x, B.x, C.x}), maxX = std::max({A.x, B.x, C.x});
            const float minY = std::min({A.y, B.y, C.y}), maxY = std::max({A.y, B.y, C.y});
            if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) continue;
            // Clamped first, so no conversion sees a value past the view.
            const int64_t colLo = std::max<int64_t>(0, int64_t(std::floor(std::clamp(minX, -1.0f, fres))));
            // A triangle wholly left of the view gives colHi = -1, and one wholly to the right
            // gives colLo = res, so the loops run zero times.
            const int64_t colHi = std::min<int64_t>(res - 1, int64_t(std::ceil(std::clamp(maxX, -1.0f, fres))));
            const int64_t rowLo = std::max<int64_t>(0, int64_t(std::floor(std::clamp(minY, -1.0f, fres))));
            const int64_t rowHi = std::min<int64_t>(res - 1, int64_t(std::ceil(std::clamp(maxY, -1.0f, fres))));
            const MeshVertex &va = mesh.vertices[ia], &vb = mesh.vertices[ib], &vc = mesh.vertices[ic];
            const float inverseArea = 1 / area;
            const float oa = impostorOcclusion(va), ob = impostorOcclusion(vb), oc = impostorOcclusion(vc);
            for (int64_t row = rowLo; row <= rowHi; ++row) {
                const float py = float(row) + 0.5f;
                for (int64_t col = colLo; col <= colHi; ++col) {
                    const float px = float(col) + 0.5f;
                    // The signs decide coverage before any scaling, whichever the winding.
                    const float ea = (B.x - px) * (C.y - py) - (C.x - px) * (B.y - py);
                    const float eb = (C.x - px) * (A.y - py) - (A.x - px) * (C.y - py);
                    const float ec = (A.x - px) * (B.y - py) - (B.x - px) * (A.y - py);
                    const float a = ea * inverseArea, b = eb * inverseArea, c = ec * inverseArea;
                    // Dividing by the signed area makes the weights positive inside for either
                    // winding. Zero counts as inside, so neighbouring triangles leave no gap along
                    // a shared edge, and the negated form rejects NaN.
                    if (!(a >= 0 && b >= 0 && c >= 0)) continue;
                    const std::size_t at = std::size_t(row * res + col);
                    const float z = a * A.depth + b * B.depth + c * C.depth;
                    // At equal depth the fragment drawn first stays, so source order settles ties.
                    if (!(z > depth[at])) continue;
                    vec3 colour = source.tint;
                    if (image) {
                        const vec2 uv = va.uv * a + vb.uv * b + vc.uv * c;
                        const vec4 s = sample(*image, uv);
                        // Leaves before depth is written, so the cut-out parts of a leaf do not
                        // hide what lies behind them.
                        if (source.cutoff && s.w < *source.cutoff) continue;
                        colour = source.tint * s.xyz();
                    }
                    vec3 n = va.normal * a + vb.normal * b + vc.normal * c;
                    const float len = length(n);
                    // Corner normals that cancel out have no direction, so the surface is taken to
                    // face the viewer.
                    n = len >= 1e-6f && std::isfinite(len) ? n / len : facing;
                    const float occlusion = oa * a + ob * b + oc * c;
                    depth[at] = z;
                    // Occlusion is baked into the colour: a factor of 0.5 leaves 65 percent, and
                    // full occlusion still keeps 30.
                    view.albedo[at] = colour * (1 - 0.7f * (1 - occlusion));
                    // Stored in the frame right, up, facing, the frame of the quad that will show
                    // it. A surface turned to the viewer gives (0, 0, 1), the same as the
                    // background.
                    view.normals[at] = vec3(dot(n, right), n.y, dot(n, facing));
                    view.covered[at] = true;
                }
            }
        }
    }
    return view;
}

void write(const View& view, std::vector<uint8_t>& albedo, std::vector<uint8_t>& normals, int64_t rowLength,
           int64_t x0, int64_t y0) {
    const int64_t tile = view.res / 2;
    const std::size_t viewPixels = std::size_t(view.res * view.res);
    // A view that was refused or has mismatched buffers leaves both atlases untouched.
    if (tile < 1 || view.albedo.size() != viewPixels || view.normals.size() != viewPixels ||
        view.covered.size() != viewPixels)
        return;
    // The tile must lie inside both atlases.
    if (x0 < 0 || y0 < 0 || rowLength < x0 + tile) return;
    const uint64_t needed = 4 * uint64_t(rowLength) * uint64_t(y0 + tile);
    if (albedo.size() < needed || normals.size() < needed) return;

    const std::size_t texels = std::size_t(tile * tile);
    std::vector<vec3> colour(texels, vec3(0, 0, 0)), normal(texels, vec3(0, 0, 1));
    // samples keeps the true coverage for alpha, while covered also grows with the filling below.
    std::vector<uint8_t> samples(texels, 0);
    std::vector<bool> covered(texels, false);
    for (int64_t ty = 0; ty < tile; ++ty)
        for (int64_t tx = 0; tx < tile; ++tx) {
            vec3 sum{0, 0, 0}, nsum{0, 0, 0};
            uint8_t count = 0;
            for (int64_t dy = 0; dy < 2; ++dy)
                for (int64_t dx = 0; dx < 2; ++dx) {
                    const std::size_t p = std::size_t((2 * ty + dy) * view.res + 2 * tx + dx);
                    if (!view.covered[p]) continue;
                    ++count;
                    sum += view.albedo[p];
                    nsum += view.normals[p];
                }
            const std::size_t t = std::size_t(ty * tile + tx);
            samples[t] = count;
            // The averages divide by the covered samples alone, so the black background does not
            // darken the plant's edges.
            if (count == 0) continue;
            covered[t] = true;
            colour[t] = sum / float(count);
            const float len = length(nsum);
            normal[t] = len >= 1e-6f ? nsum / len : vec3(0, 0, 1);
        }

    std::vector<bool> before;
    // Spreads colour and normal outwards by up to 12 texels, one per pass. Alpha stays 0 there,
    // but filtering across the outline then picks up plant colours instead of black.
    for (int pass = 0; pass < 12; ++pass) {
        // Each pass reads the coverage from before it began. Without the copy, a texel filled a
        // moment ago would feed the next one and smear along the scan direction.
        before = covered;
        bool filled = false;
        for (int64_t ty = 0; ty < tile; ++ty)
            for (int64_t tx = 0; tx < tile; ++tx) {
                const std::size_t t = std::size_t(ty * tile + tx);
                if (before[t]) continue;
                vec3 sum{0, 0, 0}, nsum{0, 0, 0};
                int count = 0;
                const int64_t nx[4] = {tx - 1, tx + 1, tx, tx}, ny[4] = {ty, ty, ty - 1, ty + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= tile || ny[k] >= tile) continue;
                    const std::size_t u = std::size_t(ny[k] * tile + nx[k]);
                    if (!before[u]) continue;
                    ++count;
                    sum += colour[u];
                    nsum += normal[u];
                }
                if (count == 0) continue;
                colour[t] = sum / float(count);
                const float len = length(nsum);
                normal[t] = len >= 1e-6f ? nsum / len : vec3(0, 0, 1);
                covered[t] = true;
                filled = true;
            }
        // Nothing changes once the tile is full, or when it was empty from the start.
        if (!filled) break;
    }

    // Averages just the texels that were really drawn, not those filled in by spreading; an empty
    // tile falls back to dark grey.
    vec3 meanSum{0, 0, 0};
    int64_t meanCount = 0;
    for (std::size_t t = 0; t < texels; ++t)
        if (samples[t] > 0) {
            meanSum += colour[t];
            ++meanCount;
        }
    const vec3 mean = meanCount > 0 ? meanSum / float(meanCount) : vec3(0.2f, 0.2f, 0.2f);

    for (int64_t ty = 0; ty < tile; ++ty)
        for (int64_t tx = 0; tx < tile; ++tx) {
            const std::size_t t = std::size_t(ty * tile + tx);
            const vec3 c = covered[t] ? colour[t] : mean;
            const vec3 n = covered[t] ? normal[t] : vec3(0, 0, 1);
            const std::size_t at = std::size_t(4 * (x0 + tx + rowLength * (y0 + ty)));
            for (int k = 0; k < 3; ++k) {
                // Encoded last, since all averaging above is done in linear light. Normals are
                // mapped straight from -1..1, so (0, 0, 1) is stored as 128, 128, 255.
                albedo[at + std::size_t(k)] = impostorByte(impostorEncodeSRGB(c[k]));
                normals[at + std::size_t(k)] = impostorByte(0.5f * n[k] + 0.5f);
            }
            // Three covered samples out of four give 0.75, stored as 191. Spread texels have no
            // samples and stay transparent.
            albedo[at + 3] = impostorByte(float(samples[t]) / 4.0f);
            normals[at + 3] = 255;
        }
}

std::optional<Baked> bake(const std::vector<Source>& sources) {
    const float inf = std::numeric_limits<float>::infinity();
    vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const Source& s : sources) {
        // Without indices a source draws nothing, so it must not enlarge the box.
        if (s.geometry.indices.empty()) continue;
        for (const MeshVertex& v : s.geometry.vertices)
            for (int a = 0; a < 3; ++a) {
                // Infinite lanes are skipped like NaN ones, so the quads stay finite.
                if (!std::isfinite(v.position[a])) continue;
                lo[a] = std::min(lo[a], v.position[a]);
                hi[a] = std::max(hi[a], v.position[a]);
            }
    }
    // An axis with no finite value still has its starting infinities here, so empty input ends
    // without a result.
    if (hi.x < lo.x || hi.y < lo.y || hi.z < lo.z) return std::nullopt;

    const float cx = (lo.x + hi.x) / 2, cz = (lo.z + hi.z) / 2;
    const vec3 axis{cx, 0, cz};
    const float height = hi.y - lo.y;
    // The farthest horizontal distance from the axis. Turning the view does not change it, so a
    // width of 2 * w fits all three directions.
    float w = 0;
    for (const Source& s : sources)
        for (const MeshVertex& v : s.geometry.vertices) {
            const float dx = v.position.x - cx, dz = v.position.z - cz;
            float d = std::sqrt(dx * dx + dz * dz);
            // A plant so wide that the squares overflow is measured without them.
            if (!std::isfinite(d)) d = std::hypot(dx, dz);
            if (std::isfinite(d) && d > w) w = d;
        }
    // The floor keeps render from dividing by zero. A height of 3 with w = 1 gives 3, then 3.06
    // with the margin.
    float side = height <= 0.001f ? std::max(2 * w, 0.001f) : std::max(2 * w, height);
    side *= 1.02f;
    // Splits the spare height evenly above and below; in that example bottom lies 0.03 under the
    // lowest point.
    const float bottom = lo.y - (side - std::max(height, 0.001f)) / 2;
    // Boxes so wide that their size overflows make no picture.
    if (!std::isfinite(side) || !std::isfinite(bottom) || !std::isfinite(cx) || !std::isfinite(cz)) return std::nullopt;

    const std::size_t bytes = std::size_t(atlasSize * atlasSize * 4);
    std::vector<uint8_t> albedo(bytes, 0), normals(bytes, 0);
    Baked baked;
    const int64_t tile = renderResolution / 2;
    for (int j = 0; j < 3; ++j) {
        // Views stand at 0, 60 and 120 degrees; the quads' planes are then evenly spread around
        // the axis.
        const float theta = float(j) * pi / 3;
        const vec3 facing{std::sin(theta), 0, std::cos(theta)};
        const vec3 right{std::cos(theta), 0, -std::sin(theta)};
        const View view = render(sources, axis, right, facing, bottom, side, renderResolution);
        // Tiles go to the upper left, upper right and lower left; no view is written to the fourth
        // place.
        const int64_t tileX = tile * (j % 2), tileY = tile * (j / 2);
        write(view, albedo, normals, atlasSize, tileX, tileY);
        const uint32_t b = uint32_t(baked.mesh.vertices.size());
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& corner : corners) {
            const float J = corner[0], K = corner[1];
            const vec3 position = axis + right * (side * (J - 0.5f)) + vec3(0, bottom + side * K, 0);
            // Halving J and K relies on a tile being half the atlas wide. K is flipped because
            // image rows run downwards while the quad's corners run up.
            const vec2 uv{float(tileX) / float(atlasSize) + J / 2, float(tileY) / float(atlasSize) + (1 - K) / 2};
            // Normal and tangent repeat the view's facing and right, which is the frame the baked
            // normals are expressed in.
            baked.mesh.vertices.emplace_back(position, facing, uv, vec4(right.x, right.y, right.z, 1));
        }
        baked.mesh.indices.insert(baked.mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    baked.albedo = Image(atlasSize, atlasSize, std::move(albedo));
    baked.normal = Image(atlasSize, atlasSize, std::move(normals));
    // One leafy source is enough to mark the whole picture.
    baked.leafy = std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.leafy; });
    return baked;
}

} // namespace quarn::MeshBuildImpostor
