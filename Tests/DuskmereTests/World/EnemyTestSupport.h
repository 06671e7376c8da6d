#pragma once
// A booted game on a small map of its own with the knight, for the enemy
// tests.
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "DuskmereTests/World/ModelTestSupport.h"

#include <map>
#include <memory>
#include <string>

namespace duskmere::test {

inline constexpr float dt = 1.0f / 60;

struct EnemyBench {
    ModelBench bench;
    DuskmereGame* game = nullptr;
    Level* level = nullptr;
    Player* player = nullptr;

    /// The grid's enemies spawn with the map; the knight stands on (0, 0).
    explicit EnemyBench(const std::string& grid, const std::map<std::string, std::string>& models = {})
        : bench(withKnight(models)) {
        game = bench.game;
        if (!game) return;
        player = &standOnMap(*game, grid, {0, 0});
        level = game->level.get();
    }

    static std::map<std::string, std::string> withKnight(std::map<std::string, std::string> models) {
        models.merge(shippedModels({"Models/Characters/chr_knight.meshbuild"}));
        return models;
    }

    /// The centre of a tile on the ground plane.
    static quarn::vec2 centre(int64_t x, int64_t y) {
        const float size = TileMath::size();
        return {(float(x) + 0.5f) * size, (float(y) + 0.5f) * size};
    }

    /// A new enemy on the map, its id from the level's counter.
    std::shared_ptr<Enemy> add(Enemy::Kind kind, quarn::vec2 at) {
        level->nextID += 1;
        auto e = std::make_shared<Enemy>(kind, level->nextID, quarn::vec3(at.x, 0, at.y), *game);
        level->enemies.push_back(e);
        return e;
    }

    /// One fixed step of the map and the knight, as the game runs them.
    void step() {
        player->step(dt, *game, *level);
        level->step(dt, *game);
    }
};

} // namespace duskmere::test
