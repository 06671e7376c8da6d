#pragma once
// A project from the test fixtures, copied into a scratch folder, playing one
// of its scenes in a fresh world the way the player does.
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

struct FixturePlayback {
    TemporaryFolder folder;
    std::filesystem::path project;
    std::shared_ptr<AssetDatabase> db;
    Input input;
    /// The playback's messages, and the game's log lines when they are kept.
    std::vector<std::string> logged;
    std::shared_ptr<GameContext> context;
    std::shared_ptr<World> world = std::make_shared<World>();
    std::shared_ptr<ScenePlayback> playback;

    /// Copies the fixture project at `fixture` (a folder below the fixtures)
    /// into the scratch folder; `open` starts the playback once the test has
    /// put in what else it needs.
    explicit FixturePlayback(const std::filesystem::path& fixture) {
        namespace fs = std::filesystem;
        project = folder.path() / fixture.filename();
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / fixture, project, fs::copy_options::recursive);
    }
    FixturePlayback(const FixturePlayback&) = delete;
    FixturePlayback& operator=(const FixturePlayback&) = delete;

    /// The asset database of the project holding "Assets/<scene>" and a
    /// playback over it, reading scenes from the copy; false when the
    /// project doesn't open. The scene is not loaded yet.
    bool open(const std::string& scene, bool keepGameLog = true) {
        db = ScenePlayback::projectAssets(project / "Assets" / scene);
        if (!db) return false;
        context = keepGameLog
                      ? std::make_shared<GameContext>(input, [this](const std::string& line) { logged.push_back(line); })
                      : std::make_shared<GameContext>(input);
        std::shared_ptr<AssetDatabase> assets = db;
        playback = std::make_shared<ScenePlayback>(
            std::make_shared<GameModule>(), context, world, ProjectRuntimeSettings(), [assets] { return assets; },
            [this](const std::string& path) {
                const std::string text = readText(project / "Assets" / path);
                return std::vector<uint8_t>(text.begin(), text.end());
            },
            [this](const std::string& message) { logged.push_back(message); });
        return true;
    }

    /// The first entity named `name`.
    std::optional<Entity> entity(const std::string& name) const {
        std::optional<Entity> found;
        world->query<Name>([&](Entity e, const Name& n) {
            if (n.value == name && !found) found = e;
        });
        return found;
    }

    void run(int frames) {
        for (int i = 0; i < frames; ++i) world->update(1.0 / 60.0);
    }
};

} // namespace quarn::test
