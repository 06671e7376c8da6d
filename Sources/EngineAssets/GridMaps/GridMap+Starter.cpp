// The starter kit of a new grid map: nine box builds sized to the cell and
// the ten pieces naming them, with an auto wall over the six wall variants.
// Only values are made; the caller writes the files.
#include "EngineAssets/GridMaps/GridMap.h"

#include "EngineAssets/MeshBuilds/MeshBuild.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// The names are the link to `starterPieces`, which derives each asset path from the piece's name,
// so a build renamed here must be renamed there.
std::vector<std::pair<std::string, MeshBuild>> GridMap::starterBuilds(vec3 cellSize) {
    // The map's own rule for cell sizes, non-finite ones included.
    auto least = [](float v) { return std::isfinite(v) && v > 0.01f ? v : 0.01f; };
    const float X = least(cellSize.x), Y = least(cellSize.y), Z = least(cellSize.z);
    // Walls are a fifth of the shorter ground side thick: a cell of 2 by 3 by 4 gives 0.4.
    const float T = 0.2f * std::min(X, Z);
    const vec3 W{0.62f, 0.6f, 0.56f};

    auto box = [&](const char* name, vec3 position, vec3 size) {
        return MeshBuildPart{.name = name, .position = position, .size = size, .color = W, .roughness = 0.5f};
    };
    auto post = [&] { return box("Post", {0, Y / 2, 0}, {T, Y, T}); };
    // An arm runs from the cell's middle to its edge: with X = 2 the east one is 1 long around x =
    // 0.5, so it meets the arm of the next cell at the shared edge.
    const MeshBuildPart east = box("East", {X / 4, Y / 2, 0}, {X / 2, Y, T});
    const MeshBuildPart west = box("West", {-X / 4, Y / 2, 0}, {X / 2, Y, T});
    const MeshBuildPart south = box("South", {0, Y / 2, Z / 4}, {T, Y, Z / 2});
    const MeshBuildPart north = box("North", {0, Y / 2, -Z / 4}, {T, Y, Z / 2});

    auto build = [](std::vector<MeshBuildPart> parts) {
        MeshBuild b;
        b.parts = std::move(parts);
        return b;
    };
    std::vector<std::pair<std::string, MeshBuild>> out;
    out.emplace_back("Floor", build({MeshBuildPart{.name = "Tile",
                                                   .position = {0, -0.1f, 0},
                                                   .size = {X, 0.2f, Z},
                                                   .color = {0.42f, 0.4f, 0.38f},
                                                   .roughness = 0.9f}}));
    out.emplace_back("Wall Single", build({post()}));
    // The open sides must match the unturned masks in `joinShape`: the end opens to +x (1), the
    // straight to both x sides (5), the corner to +x and +z (9), the tee to all but -z (13). An
    // arm on another side would leave turned walls facing away from their neighbours.
    out.emplace_back("Wall End", build({post(), east}));
    out.emplace_back("Wall Straight", build({box("Wall", {0, Y / 2, 0}, {X, Y, T})}));
    out.emplace_back("Wall Corner", build({post(), east, south}));
    out.emplace_back("Wall Tee", build({post(), east, west, south}));
    out.emplace_back("Wall Cross", build({post(), east, west, south, north}));
    // All three sides come from X, so the crate stays a cube in cells of any shape.
    out.emplace_back("Crate", build({MeshBuildPart{.name = "Crate",
                                                   .position = {0, X / 4, 0},
                                                   .size = {X / 2, X / 2, X / 2},
                                                   .color = {0.55f, 0.38f, 0.2f},
                                                   .roughness = 0.8f}}));
    out.emplace_back("Pillar", build({MeshBuildPart{.name = "Pillar",
                                                    .shape = MeshBuildShape::cylinder,
                                                    .position = {0, Y / 2, 0},
                                                    .size = {0.35f * X, Y, 0.35f * Z},
                                                    .color = W,
                                                    .roughness = 0.5f}}));
    return out;
}

std::vector<GridPiece> GridMap::starterPieces(std::string_view folder) {
    // The slash is added here, so the folder comes without one; an empty folder gives bare names
    // such as Floor.meshbuild.
    auto path = [&](const std::string& name) {
        return (folder.empty() ? std::string() : std::string(folder) + "/") + name + ".meshbuild";
    };
    auto make = [&](std::string name, std::string layer, GridPieceCollider collider, bool asset = true) {
        GridPiece p;
        // Must come before the name is moved from on the next line.
        p.asset = asset ? path(name) : std::string();
        p.name = std::move(name);
        p.layer = std::move(layer);
        p.collider = collider;
        return p;
    };
    std::vector<GridPiece> out;
    GridPiece floor = make("Floor", "floor", GridPieceCollider::auto_);
    // The zero sides make `box` use the cell's own width and depth; only the height is fixed.
    floor.size = {0, 0.2f, 0};
    out.push_back(floor);
    std::vector<std::string> walls;
    for (const char* variant : {"Single", "End", "Straight", "Corner", "Tee", "Cross"}) {
        walls.push_back(std::string("Wall ") + variant);
        out.push_back(make(walls.back(), "walls", GridPieceCollider::auto_));
    }
    GridPiece wall = make("Wall", "walls", GridPieceCollider::auto_, false);
    // Filled by position, so the order of the list above decides which wall serves which shape.
    // The empty last field adds no further names: the wall still joins itself and its six
    // variants.
    wall.join = GridJoin{walls[0], walls[1], walls[2], walls[3], walls[4], walls[5], {}};
    out.push_back(wall);
    out.push_back(make("Crate", "props", GridPieceCollider::box));
    out.push_back(make("Pillar", "props", GridPieceCollider::auto_));
    return out;
}

} // namespace quarn
