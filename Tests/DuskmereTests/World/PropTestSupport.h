#pragma once
// A booted game whose database serves the shipped prop models and
// the props' sounds, with levels built beside the backdrop from small grids
// under a chosen map's entry, and a knight to stand on them.
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "DuskmereTests/World/ModelTestSupport.h"
#include "EngineScene/World/Name.h"

#include <memory>
#include <string>

namespace duskmere::test {

inline GameProject& withPropAssets(GameProject& project) {
    for (const auto& [path, text] :
         shippedModels({"Models/Props/env_door_portcullis.meshbuild", "Models/Props/env_arena_gate.meshbuild",
                        "Models/Props/prop_crystal_switch.meshbuild", "Models/Props/prop_pressure_plate.meshbuild",
                        "Models/Props/env_boss_door.meshbuild", "Models/Props/prop_grapple_ring.meshbuild",
                        "Models/Props/prop_pot.meshbuild"}))
        project.write(path, text);
    for (const char* sound : {"sfx_plate_press", "sfx_switch_on", "sfx_switch_off", "sfx_timer_tick", "sfx_door_open",
                              "sfx_puzzle_solved", "sfx_pot_break", "sfx_arena_close", "sfx_shield_hit",
                              "sfx_grapple_fail", "sfx_grapple_fire", "sfx_grapple_latch", "sfx_shield_throw"}) {
        const fs::path to = project.assets() / "Audio" / "sfx" / (std::string(sound) + ".ogg");
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(QUARN_FIXTURES_DIR) / "Audio" / "tone.ogg", to, fs::copy_options::overwrite_existing);
    }
    return project;
}

struct PropBench {
    GameProject project;
    std::unique_ptr<Session> session;
    DuskmereGame* game = nullptr;

    PropBench() {
        withPropAssets(project);
        session = std::make_unique<Session>(openWithModels(project));
        session->load("Scenes/hub.scene");
        session->frame();
        game = session->game();
    }
    std::unique_ptr<Level> build(const std::string& map, const std::string& text) {
        return std::make_unique<Level>(map, LevelGrid(map, text), *game, false);
    }
    /// The one-shots of that name playing now.
    int64_t played(const std::string& sound) const {
        int64_t count = 0;
        session->world->query<quarn::Name>([&](quarn::Entity, const quarn::Name& name) {
            if (name.value == "sfx " + sound) ++count;
        });
        return count;
    }
};

} // namespace duskmere::test
