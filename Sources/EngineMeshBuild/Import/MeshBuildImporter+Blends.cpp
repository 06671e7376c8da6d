/*
 * Turns the sculptor's per-vertex group weights into paint that multiplies a single material per
 * piece. For each sculpt it first reads the surface values of all groups, then mixes each piece's
 * own values with those of the partners painted over it. The largest mixed values become the
 * material's factors and each vertex keeps its share of them, so factor times paint gives the mix
 * back. Layer meshes are handled afterwards and take one weight as their opacity. Weights and
 * finished paint share the same eight lanes, so a mesh must pass through here only once.
 */
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include <cmath>

namespace quarn {

namespace {

// Groups past this one have no weight lane in the paint.
constexpr std::size_t blendWeightLanes = 8;

// Lanes 0 to 3 lie in the colour and 4 to 7 in the surface, so group 5 reads surface[1].
float blendWeightOf(const VertexPaint& paint, std::size_t group) {
    if (group >= blendWeightLanes) return 0;
    return group < 4 ? paint.color[int(group)] : paint.surface[int(group - 4)];
}

// Rec. 709 weights for linear colour; they add up to 1, so a grey of 0.5 has luminance 0.5.
float blendLuminance(vec3 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// A maximum of 0 means that no vertex has the value, so the share is 0 instead of a division by
// zero.
float blendShare(float value, float maximum) { return maximum > 0 ? value / maximum : 0.0f; }

// One vertex's mix in absolute values, kept until the maxima of the whole mesh are known.
struct BlendMixed {
    vec3 color;
    float roughness = 0, metallic = 0;
    vec3 emission;
};

// Tested before the index is cast to unsigned, where a negative one would turn into a huge number.
bool blendHasPart(const std::optional<int64_t>& part, std::size_t count) {
    return part && *part >= 0 && std::size_t(*part) < count;
}

} // namespace

// Emission is colour times strength, so that glows of different strengths can be mixed by weight.
// Alpha takes no part in the mix.
MeshBuildImporter::BlendValues MeshBuildImporter::blendValues(const MaterialAsset& material) {
    return {material.baseColor.xyz(), material.roughness, material.metallic,
            material.emissiveColor * material.emissiveStrength};
}

void MeshBuildImporter::finishBlends(const MeshBuildSculptPieces& pieces, Geometries& geometries,
                                     Materials& materials) {
    const std::size_t count = std::min(geometries.size(), materials.size());
    for (const auto& [sculpt, groups] : pieces.blends) {
        const std::size_t groupCount = groups.pieces.size();
        // A group without a class gets a negative one of its own, -3 for group 2, so two unclassed
        // groups don't match each other.
        const auto classOf = [&](std::size_t g) { return g < groups.classes.size() ? groups.classes[g] : -1 - int64_t(g); };
        const auto blendsOf = [&](std::size_t g) { return g < groups.blends.size() && groups.blends[g]; };

        // Copied before any piece is finished: the loop below overwrites the materials, and later
        // groups would otherwise mix in values already raised to a maximum.
        std::vector<std::optional<BlendValues>> values(groupCount);
        for (std::size_t g = 0; g < groupCount; ++g)
            if (blendHasPart(groups.pieces[g], count) && materials[std::size_t(*groups.pieces[g])])
                values[g] = blendValues(*materials[std::size_t(*groups.pieces[g])]);

        for (std::size_t j = 0; j < groupCount; ++j) {
            if (!blendHasPart(groups.pieces[j], count)) continue;
            const std::size_t p = std::size_t(*groups.pieces[j]);
            std::optional<MeshGeometry>& geometry = geometries[p];
            if (!geometry || !geometry->paint) continue;
            // Without a material there is nothing to mix, and the weights must not stay behind to
            // be read as colour.
            if (!materials[p] || !values[j]) {
                geometry->paint.reset();
                continue;
            }
            std::vector<std::size_t> partners;
            // Both groups have to allow blending and be of the same class. Groups from the ninth
            // on have no lane and can't be partners, though they can still receive others.
            for (std::size_t k = 0; k < groupCount && k < blendWeightLanes; ++k)
                if (k != j && values[k] && blendsOf(k) && blendsOf(j) && classOf(k) == classOf(j))
                    partners.push_back(k);

            const BlendValues& own = *values[j];
            const std::vector<VertexPaint>& paint = *geometry->paint;
            const std::size_t vertices = geometry->vertices.size();
            std::vector<BlendMixed> mixed(vertices);
            bool anyShare = false;
            for (std::size_t v = 0; v < vertices; ++v) {
                float Q = 0, R = 0, K = 0;
                vec3 C{0, 0, 0}, E{0, 0, 0};
                // Paint shorter than the vertices gives the missing ones no weight.
                if (v < paint.size())
                    for (std::size_t k : partners) {
                        const float w = blendWeightOf(paint[v], k);
                        // Written so that NaN fails as well as zero and negative weights; infinity
                        // needs the second test.
                        if (!(w > 0) || !std::isfinite(w)) continue;
                        Q += w;
                        C += values[k]->color * w;
                        R += values[k]->roughness * w;
                        K += values[k]->metallic * w;
                        E += values[k]->emission * w;
                    }
                // Overlapping weights are scaled back to a sum of 1: two of 0.75 count as one half
                // each and leave nothing of the piece's own surface. A lone 0.25 is kept, and the
                // own surface fills the other 0.75.
                if (Q > 1) {
                    C = C / Q;
                    R /= Q;
                    K /= Q;
                    E = E / Q;
                    Q = 1;
                }
                if (Q > 0) anyShare = true;
                const float rest = 1 - Q;
                mixed[v] = {C + own.color * rest, R + own.roughness * rest, K + own.metallic * rest,
                            E + own.emission * rest};
            }
            // No partner reaches this piece, so its material stays as it was and only the weights
            // go.
            if (!anyShare) {
                geometry->paint.reset();
                continue;
            }

            // Colour maxima are taken per channel and may come from different vertices. Red values
            // of 0.2 and 0.8 give a factor of 0.8 and shares of 0.25 and 1.
            vec3 maxC{0, 0, 0}, brightest{0, 0, 0};
            float maxR = 0, maxK = 0, maxL = 0;
            for (const BlendMixed& m : mixed) {
                for (int c = 0; c < 3; ++c)
                    if (m.color[c] > maxC[c]) maxC[c] = m.color[c];
                if (m.roughness > maxR) maxR = m.roughness;
                if (m.metallic > maxK) maxK = m.metallic;
                const float l = blendLuminance(m.emission);
                if (l > maxL) {
                    maxL = l;
                    brightest = m.emission;
                }
            }
            std::vector<VertexPaint> painted(vertices);
            for (std::size_t v = 0; v < vertices; ++v) {
                const BlendMixed& m = mixed[v];
                painted[v].color = vec4(blendShare(m.color.x, maxC.x), blendShare(m.color.y, maxC.y),
                                        blendShare(m.color.z, maxC.z), 1);
                // Paint has one lane for glow, so it holds only brightness; the hue comes from the
                // brightest vertex for the whole mesh.
                painted[v].surface = vec4(blendShare(m.roughness, maxR), blendShare(m.metallic, maxK),
                                          blendShare(blendLuminance(m.emission), maxL), 0);
            }
            geometry->paint = std::move(painted);

            MaterialAsset& material = *materials[p];
            material.baseColor = vec4(maxC, material.baseColor.w);
            material.metallic = maxK;
            material.roughness = maxR;
            // The strongest channel moves into the strength: an emission of (2, 1, 0) becomes
            // colour (1, 0.5, 0) at strength 2.
            const float strongest = std::max({brightest.x, brightest.y, brightest.z});
            if (strongest > 0) {
                material.emissiveColor = brightest / strongest;
                material.emissiveStrength = strongest;
            }
        }

        // After the pieces, so coverage comes from the sculptor's weights.
        for (std::size_t j = 0; j < groups.layers.size(); ++j) {
            // Layer j is covered by the weight in lane j; a layer beyond the eight lanes gets 0
            // and is fully transparent.
            if (!blendHasPart(groups.layers[j], count)) continue;
            const std::size_t l = std::size_t(*groups.layers[j]);
            std::optional<MeshGeometry>& geometry = geometries[l];
            if (!geometry || !geometry->paint || !materials[l]) continue;
            std::vector<VertexPaint>& paint = *geometry->paint;
            if (!paint.empty()) {
                std::vector<VertexPaint> coverage(geometry->vertices.size());
                for (std::size_t v = 0; v < coverage.size(); ++v) {
                    const float w = v < paint.size() ? blendWeightOf(paint[v], j) : 0.0f;
                    // White and full surface shares leave the layer's material unchanged, so only
                    // alpha varies.
                    coverage[v] = {vec4(1, 1, 1, std::isfinite(w) ? w : 0.0f), vec4(1, 1, 1, 0)};
                }
                paint = std::move(coverage);
            }
            materials[l]->alphaMode = AlphaMode::blend;
            materials[l]->edgeWear.reset();
        }
    }
}

} // namespace quarn
