#pragma once
// The sculpted pieces of a build, as far as the bakes read them: blend groups
// and the layer numbers. The sculptor fills these when it gathers a build.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quarn {

/// The members of one blend group, listed index for index in four arrays.
struct MeshBuildSculptBlendGroups {
    std::vector<std::optional<int64_t>> pieces;
    std::vector<std::optional<int64_t>> layers;
    std::vector<int64_t> classes;
    std::vector<bool> blends;

    friend bool operator==(const MeshBuildSculptBlendGroups&, const MeshBuildSculptBlendGroups&) = default;
};

struct MeshBuildSculptPieces {
    /// The piece a layer belongs to and the other pieces of its blend group.
    struct Layer {
        int64_t piece = 0;
        std::vector<int64_t> surfaces;

        friend bool operator==(const Layer&, const Layer&) = default;
    };

    /// By group key; an ordered map, so groups are visited in key order.
    std::map<int64_t, MeshBuildSculptBlendGroups> blends;
    std::set<int64_t> layers;

    /// Every layer's piece and surfaces. A layer number found in two groups
    /// takes the group of the larger key.
    std::map<int64_t, Layer> layerSurfaces() const;
};

} // namespace quarn
