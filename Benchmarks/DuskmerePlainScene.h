/*
 * Turns a character grid into the text of a scene made of ordinary entities. A table pairs grid
 * characters with a mesh, colour and size, and each kind's cells are covered by rectangles that do
 * not overlap. Each rectangle becomes one entity whose MeshArray repeats the tile mesh across it,
 * so the entity count follows the rectangles and not the cells. The world is built only to be
 * saved as text, and is gone when the call returns.
 */
#pragma once
// The plain-entity bake of a Duskmere map, as the level bake wrote scenes
// before they instanced the grid maps: the baseline the grid-map benchmarks
// set beside.
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <string>
#include <vector>

namespace quarn::bench {

struct PlainTileKind {
    std::string name;
    // Every grid character that gets this tile. Kinds are covered separately, so a character
    // listed under two kinds gets both.
    std::string chars;
    MeshHandle mesh;
    std::string color;
    // Height and centre y are used as given, while width is a fraction of the tile size: 0.9
    // leaves a gap between neighbours.
    float height, y, width;
    bool shadows;
    float glow, variation;
};

inline std::vector<PlainTileKind> plainTileKinds(const duskmere::Tuning& tuning) {
    const float wall = tuning.world.wallHeightM, low = tuning.world.lowWallHeightM;
    std::string ground;
    // Walls, pillars and other legend characters also get a floor slab beneath them; only water
    // and pits go without. A character added to the legend gets floor unless it is excluded here.
    for (char c : duskmere::LevelGrid::legend)
        if (c != '~' && c != '_') ground.push_back(c);
    return {
        {"floor", ground, MeshHandle::cube, "stone_mid", 0.2f, -0.1f, 1, false, 0, 0.12f},
        {"grass", ",", MeshHandle::cube, "moss_dark", 0.2f, -0.08f, 1, false, 0, 0.2f},
        {"water", "~", MeshHandle::cube, "water", 0.1f, -0.35f, 1, false, 0, 0.1f},
        {"pit", "_", MeshHandle::cube, "void", 0.2f, -4, 1, false, 0, 0},
        {"wall", "#", MeshHandle::cube, "stone_dark", wall, wall / 2, 1, true, 0, 0.15f},
        {"low wall", "|", MeshHandle::cube, "stone_light", low, low / 2, 0.9f, true, 0, 0.1f},
        {"pillar", "T", MeshHandle::cylinder, "stone_light", 2.4f, 1.2f, 0.7f, true, 0, 0},
        {"crystal", "*", MeshHandle::cone, "crystal_cyan", 2.2f, 1.1f, 0.7f, true, 0.6f, 0},
    };
}

struct PlainSpan {
    int64_t x, y, w, h;
};

// Greedy cover in row order: each free cell grows right as far as it can, then down while whole
// rows match. Rows "##." and "###" searched for '#' give {0,0,2,2}, then {2,1,1,1}.
inline std::vector<PlainSpan> plainRectangles(const duskmere::LevelGrid& grid, const std::string& chars) {
    std::vector<char> taken(std::size_t(grid.width * grid.height), 0);
    // Does no bounds check, so callers test x and y first; x equal to the width would read the
    // next row's first cell.
    auto wanted = [&](int64_t x, int64_t y) {
        const std::size_t i = std::size_t(y * grid.width + x);
        return !taken[i] && chars.find(grid.cells[i]) != std::string::npos;
    };
    std::vector<PlainSpan> out;
    for (int64_t y = 0; y < grid.height; ++y)
        for (int64_t x = 0; x < grid.width; ++x) {
            if (!wanted(x, y)) continue;
            int64_t w = 1;
            while (x + w < grid.width && wanted(x + w, y)) ++w;
            int64_t h = 1;
            for (;; ++h) {
                if (y + h >= grid.height) break;
                bool full = true;
                for (int64_t i = 0; i < w && full; ++i) full = wanted(x + i, y + h);
                if (!full) break;
            }
            // Marking the cells keeps later rectangles from covering them again.
            for (int64_t j = 0; j < h; ++j)
                for (int64_t i = 0; i < w; ++i) taken[std::size_t((y + j) * grid.width + x + i)] = 1;
            out.push_back({x, y, w, h});
        }
    return out;
}

/// The map's scene as the level bake wrote it before the grid maps: the game
/// root (its settings given) over "Static geometry", one render entity per
/// rectangle of tiles of one kind, repeated by a MeshArray.
inline std::string plainSceneText(const std::string& map, const duskmere::GameData& data,
                                  const duskmere::DuskmereGameRoot& game) {
    const duskmere::LevelGrid& grid = data.grids.at(map);
    const float size = data.tuning.world.tileSizeM;
    World world;
    const Entity root =
        world.spawn(Name("Duskmere " + map), Transform(vec3(0, 0, 0)), game);
    const Entity statics = world.spawn(Name("Static geometry"), Transform(vec3(0, 0, 0)));
    world.setParent(statics, root);
    for (const PlainTileKind& kind : plainTileKinds(data.tuning)) {
        const vec3 color = data.color(kind.color);
        for (const PlainSpan& s : plainRectangles(grid, kind.chars)) {
            // Centre of the rectangle's first cell, with grid rows running along z: column 3 at a
            // tile size of 2 gives x = 7.
            Transform transform(vec3((float(s.x) + 0.5f) * size, kind.y, (float(s.y) + 0.5f) * size));
            transform.scale = vec3(kind.width * size, kind.height, kind.width * size);
            const MeshRenderer look(kind.mesh, MaterialHandle::default_, color, 1, kind.shadows, true, true, color,
                                    kind.glow);
            // Copies are spaced by the full tile size, whatever the mesh's width.
            const MeshArray array(s.w, 1, s.h, vec3(size, 1, size), false, 1 + s.x + 1000 * s.y, kind.variation, 0,
                                  MeshArray::OffMode::hidden, vec3(0.1f, 0.1f, 0.1f));
            const Entity e = world.spawn(Name(kind.name + " " + std::to_string(s.x) + "," + std::to_string(s.y)),
                                         transform, look, array);
            world.setParent(e, statics);
        }
    }
    return world.save();
}

/// The map's plain scene with the game root a level bake gives it.
inline std::string plainSceneText(const std::string& map, const duskmere::GameData& data) {
    return plainSceneText(map, data, duskmere::DuskmereGameRoot{map, false, ""});
}

} // namespace quarn::bench
