/*
 * Turns the blend groups of each split sculpt inside out, so a layer part's number leads to its
 * piece and that piece's neighbours.
 */
#include "EngineMeshBuild/Bakes/MeshBuildSculptPieces.h"

namespace quarn {

std::map<int64_t, MeshBuildSculptPieces::Layer> MeshBuildSculptPieces::layerSurfaces() const {
    std::map<int64_t, Layer> result;
    for (const auto& [key, group] : blends) {
        // The arrays should be aligned; only members present in both count.
        const std::size_t members = std::min(group.layers.size(), group.pieces.size());
        for (std::size_t j = 0; j < members; ++j) {
            // A group without a layer gets no entry, yet its piece still counts as a surface for
            // the others.
            if (!group.layers[j] || !group.pieces[j]) continue;
            const int64_t piece = *group.pieces[j];
            Layer layer{piece, {}};
            // Pieces {7, none, 9} with a layer at index 0 give piece 7, surfaces {9}.
            for (const std::optional<int64_t>& other : group.pieces)
                if (other && *other != piece) layer.surfaces.push_back(*other);
            result[*group.layers[j]] = std::move(layer);
        }
    }
    return result;
}

} // namespace quarn
