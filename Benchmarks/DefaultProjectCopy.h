#pragma once
// The default project copied into a scratch folder and cooked there, for the
// benchmarks that play Duskmere's scenes through the player.
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Engine/GamePlayer.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace quarn::bench {

/// A fresh temporary folder holding a copy of the default project in
/// "Project", with the engine's and the game's components registered;
/// removed with everything in it. `root` is empty when the folder could not
/// be made.
struct DefaultProjectCopy {
    std::filesystem::path root, project;

    explicit DefaultProjectCopy(const std::string& prefix) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return;
        root = pattern;
        project = root / "Project";
        const fs::path from = QUARN_DEFAULT_PROJECT;
        fs::create_directories(project);
        fs::copy_file(from / "Project.json", project / "Project.json");
        fs::copy(from / "Assets", project / "Assets", fs::copy_options::recursive);
        GamePlayer::registerEngineComponents();
        ComponentRegistry::registerTypes<duskmere::DuskmereGameRoot>();
    }
    ~DefaultProjectCopy() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    DefaultProjectCopy(const DefaultProjectCopy&) = delete;
    DefaultProjectCopy& operator=(const DefaultProjectCopy&) = delete;

    /// The hub's scene text with every game root set to `playing`; empty
    /// when the hub has no game root.
    std::string hubStartingAs(const duskmere::DuskmereGameRoot& playing) const {
        World world;
        std::ifstream in(project / "Assets/Scenes/hub.scene", std::ios::binary);
        world.load(std::string(std::istreambuf_iterator<char>(in), {}));
        std::vector<Entity> roots;
        world.query<duskmere::DuskmereGameRoot>(
            [&](Entity e, const duskmere::DuskmereGameRoot&) { roots.push_back(e); });
        if (roots.empty()) return {};
        for (Entity e : roots) world.add(playing, e);
        return world.save();
    }

    /// Cooks the game's own scenes and then `more` into "<name>.pack" in
    /// `root`: the pack's path, or empty when the cook failed.
    std::filesystem::path cook(const std::string& name, const std::vector<std::string>& more = {}) const {
        std::string command = std::string(QUARN_EXPORT_PATH) + " --cook '" + project.string() + "' --out '" +
                              root.string() + "' --pack-name " + name + " --quiet";
        for (const char* scene : {"Scenes/hub.scene", "Scenes/boss.scene", "Scenes/zone1.scene", "Scenes/zone2.scene",
                                  "Scenes/zone3.scene"})
            command += std::string(" --scene ") + scene;
        for (const std::string& scene : more) command += " --scene " + scene;
        if (std::system((command + " > /dev/null").c_str()) != 0) return {};
        return root / (name + ".pack");
    }
};

} // namespace quarn::bench
