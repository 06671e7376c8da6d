#pragma once
// A temporary game project with the fixture data, one scene per map, sounds
// and the baked-level record, and a headless session that plays its scenes
// with the game module linked in.
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputEvent.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace duskmere::test {

/// A scene holding one root entity for the map.
inline std::string rootScene(const std::string& map, bool skipTitle = false, const std::string& startMap = "") {
    return "{\"entities\":[{\"components\":{\"DuskmereGameRoot\":{\"map\":\"" + map +
           "\",\"skipTitle\":" + (skipTitle ? "true" : "false") + ",\"startMap\":\"" + startMap +
           "\"},\"Name\":{\"value\":\"Game\"}},\"id\":0}],\"format\":\"Quarn.Scene\",\"version\":2}";
}

/// A scene without any root.
inline std::string plainScene() {
    return "{\"entities\":[{\"components\":{\"Name\":{\"value\":\"Empty\"}},\"id\":0}],"
           "\"format\":\"Quarn.Scene\",\"version\":2}";
}

/// The record "Levels/levels_build.json" holding the hashes of the texts.
/// With `gridMaps`, the record also holds the hashes of the grid maps.
inline std::string levelRecord(const std::map<std::string, std::string>& hashes,
                               const std::map<std::string, std::string>& gridMaps = {}) {
    auto object = [](const std::map<std::string, std::string>& of) {
        std::string members;
        for (const auto& [map, hash] : of) members += (members.empty() ? "" : ",") + ("\"" + map + "\":\"" + hash + "\"");
        return "{" + members + "}";
    };
    return "{\"grids\":" + object(hashes) + (gridMaps.empty() ? "" : ",\"gridmaps\":" + object(gridMaps)) +
           ",\"tool\":\"test\"}";
}

class GameProject {
public:
    GameProject() {
        quarn::Project::create(root());
        fs::copy(fixtureData(), assets() / "Data", fs::copy_options::recursive);
        std::map<std::string, std::string> hashes;
        for (std::string_view map : GameData::mapNames) {
            const std::string name(map);
            hashes[name] = DuskmereGame::levelHash(fixtureText("levels/" + name + ".txt"));
            write("Scenes/" + name + ".scene", rootScene(name));
        }
        write("Levels/levels_build.json", levelRecord(hashes));
        write("Scenes/Empty.scene", plainScene());
        for (const char* sound : {"music/mus_title.ogg", "music/music_hub.ogg", "music/music_moss.ogg",
                                  "amb/amb_courtyard.ogg", "amb/amb_wind.ogg", "sfx/sfx_ui_confirm.ogg",
                                  "sfx/sfx_shard_pickup.ogg", "music/stg_victory.ogg"}) {
            fs::create_directories((assets() / "Audio" / sound).parent_path());
            fs::copy_file(fs::path(QUARN_FIXTURES_DIR) / "Audio" / "tone.ogg", assets() / "Audio" / sound);
        }
    }

    fs::path root() const { return scratch_.path() / "Game"; }
    fs::path assets() const { return root() / "Assets"; }
    void write(const std::string& path, const std::string& text) const {
        fs::create_directories((assets() / path).parent_path());
        quarn::test::writeText(assets() / path, text);
    }
    void remove(const std::string& path) const { fs::remove(assets() / path); }

    /// A database over the project as it is now.
    std::shared_ptr<quarn::AssetDatabase> open() const {
        auto db = std::make_shared<quarn::AssetDatabase>(quarn::Project::open(root()));
        db->refresh();
        return db;
    }

private:
    quarn::test::TemporaryFolder scratch_;
};

/// A scratch copy of some folders of the default project's assets; the
/// database it opens writes its records there, not into the sources.
class DefaultProjectCopy {
public:
    explicit DefaultProjectCopy(std::initializer_list<const char*> folders) {
        quarn::Project::create(root());
        const fs::path from = fs::path(DUSKMERE_PROJECT_DIR) / "Assets";
        for (const char* folder : folders) {
            fs::create_directories((root() / "Assets" / folder).parent_path());
            fs::copy(from / folder, root() / "Assets" / folder, fs::copy_options::recursive);
        }
    }
    fs::path root() const { return scratch_.path() / "Game"; }
    std::shared_ptr<quarn::AssetDatabase> open() const {
        auto db = std::make_shared<quarn::AssetDatabase>(quarn::Project::open(root()));
        db->refresh();
        return db;
    }

private:
    quarn::test::TemporaryFolder scratch_;
};

/// The engine's scene playback on one world with the module, the offline
/// audio device and scripted input; one `frame` is one engine frame.
class Session {
public:
    explicit Session(std::shared_ptr<quarn::AssetDatabase> db, bool withAudio = false) : db_(std::move(db)) {
        quarn_module_v1(module.get());
        for (const quarn::GameComponent& component : module->components())
            quarn::ComponentRegistry::registerType(*component.type);
        context = std::make_shared<quarn::GameContext>(input, [this](const std::string& line) { logged.push_back(line); });
        std::shared_ptr<quarn::AssetDatabase> assets = db_;
        playback = std::make_shared<quarn::ScenePlayback>(
            module, context, world, quarn::ProjectRuntimeSettings(), [assets] { return assets; },
            [assets](const std::string& path) {
                // A pack holds its scenes beside its assets.
                if (assets->isMounted()) return assets->pack()->scene(path).vector();
                std::optional<quarn::AssetID> id = assets->idForPath(path);
                if (!id) throw std::runtime_error("no scene " + path);
                quarn::PackBytes bytes = assets->fileData(*id);
                return std::vector<uint8_t>(bytes.begin(), bytes.end());
            },
            [this](const std::string& line) { logged.push_back(line); });
        if (withAudio) {
            audio = quarn::AudioSystem::make(std::make_shared<quarn::OfflineAudioDevice>(), 32);
            playback->audio = audio;
        }
    }
    ~Session() {
        DuskmereGame::current.reset();
        playback->removeSystems();
        if (audio) audio->shutdown();
        fs::remove_all(SaveStore::directory());
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void load(const std::string& path) { playback->load(path); }

    /// One frame: the events, a pending scene, then the world's stages; with
    /// audio, the frame's sound is rendered and kept.
    void frame(std::initializer_list<quarn::InputEvent> events = {}) { frame(std::vector<quarn::InputEvent>(events)); }
    void frame(const std::vector<quarn::InputEvent>& events) {
        input.beginFrame();
        for (const quarn::InputEvent& e : events) input.inject(e);
        input.endEvents();
        playback->applyPendingScene();
        world->update(1.0 / 60.0);
        if (audio) {
            std::vector<float> sound = audio->render(800);
            rendered.insert(rendered.end(), sound.begin(), sound.end());
        }
    }
    /// A key down for one frame and up in the next.
    void tap(quarn::Key key) {
        frame({quarn::InputEvent::key(key, true)});
        frame({quarn::InputEvent::key(key, false)});
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }

    DuskmereGame* game() const { return DuskmereGame::current.get(); }
    bool logs(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }
    int64_t logCount(const std::string& start) const {
        return std::count_if(logged.begin(), logged.end(),
                             [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        if (game())
            for (const Overlay::Toast& t : game()->ui->toasts) out.push_back(t.text);
        return out;
    }

    quarn::Input input;
    std::shared_ptr<quarn::GameModule> module = std::make_shared<quarn::GameModule>();
    std::shared_ptr<quarn::GameContext> context;
    std::shared_ptr<quarn::World> world = std::make_shared<quarn::World>();
    std::shared_ptr<quarn::AudioSystem> audio;
    std::shared_ptr<quarn::ScenePlayback> playback;
    std::vector<std::string> logged;
    std::vector<float> rendered;

private:
    std::shared_ptr<quarn::AssetDatabase> db_;
};

} // namespace duskmere::test
