/*
 * Takes a game from its command line to a running engine and ends the process with a status.
 * Control enters at main, which parses the options and hands prepare a callback that finds and
 * opens the pack. The steps in prepare depend on their order: component types first, then the
 * pack, then the database that holds it, then the game, and last the configured engine. The
 * mounted database is shared state, kept in the static behind assets(). Failures travel as
 * exceptions up to main, which prints the message and exits with 1, while warnings go to standard
 * error and let start-up go on.
 */
#include "Engine/GamePlayer.h"
#include "EngineAudio/Components/AudioComponents.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"

#include "Engine/Engine.h"
#include "Engine/EngineImporters.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/GameModule/GameModuleError.h"
#include "Engine/PackSceneGame.h"
#include "Engine/Viewport/Unpickable.h"
#include "Engine/VisualScript/ScriptComponentDefaults.h"
#include "EngineAssets/Packs/AssetPack.h"

#include "EngineAssets/Animation/FieldAnimator.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Decal.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/Effects/ParticleEmitter.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineAssets/PostProcessing/PostFXVolume.h"
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineAssets/Project/ProjectRuntimeSettings.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineAssets/UIBuild/UILayoutPlayer.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Animation/BuiltinAnimationSystems.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"
#include "EngineRendering/Animation/CameraPath.h"
#include "EngineRendering/Animation/CameraRig.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineRendering/Animation/LightFlicker.h"
#include "EngineRendering/Animation/Spin.h"
#include "EngineRendering/Effects/LineRenderer.h"
#include "EngineRendering/Navigation/NavigationSettings.h"
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Sprites/Sprite.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Saveable.h"
#include "EngineScene/World/Transform.h"
#include "EngineText/TextMesh.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quarn::GamePlayer {

namespace {

// Reads the whole text as a signed 64-bit number or answers none; nothing is trimmed or partly
// read. "+12" gives 12 and "-5" gives -5, while "12a" and a lone sign give none.
std::optional<int64_t> decimal(std::string_view text) {
    // One optional sign, then digits only ("+-5" is no number); from_chars
    // takes no "+", so that one is dropped by hand.
    std::string_view digits = text.starts_with('+') || text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    if (text.starts_with('+')) text.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits are already checked, so what is left to refuse here is a number outside 64 bits,
    // such as 99999999999999999999.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string withUsage(const std::string& message) { return message + "\n" + std::string(Options::usage); }

} // namespace

// Walks the list once, one or two entries per turn. The first bad entry throws, so a caller gets a
// complete set of options or none at all. Whether the pack and scene exist is not looked at here;
// that comes out when the pack is opened and in makeGame.
Options Options::parse(const std::vector<std::string>& arguments) {
    Options o;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.starts_with("-psn_")) continue;
        // The flag is noted and reading goes on, so "--version --bogus" still fails as a bad
        // command line instead of printing the version.
        if (argument == "--version") {
            o.version = true;
            continue;
        }
        // Names are checked before a value is looked for, so a stray last word is reported as
        // unknown and not as lacking a value.
        if (argument != "--pack" && argument != "--scene" && argument != "--backend" && argument != "--size")
            throw GamePlayerError::badArguments(withUsage("Unknown option '" + argument + "'"));
        if (i + 1 >= arguments.size()) throw GamePlayerError::badArguments(withUsage(argument + " needs a value"));
        // The next entry is the value whatever it looks like, and the index moves past it so that
        // it is not read again as an option: "--pack --scene" sets the pack to "--scene".
        const std::string& value = arguments[++i];
        if (argument == "--pack") {
            o.pack = value;
        } else if (argument == "--scene") {
            o.scene = value;
        } else if (argument == "--backend") {
            auto backend = GraphicsBackend::fromName(value);
            if (!backend) throw GamePlayerError::badArguments("Unknown backend '" + value + "'");
            o.backend = backend;
        } else {
            // Splits the value at each "x". For "1280x720" the first piece runs from 0 to 4 and
            // gives 1280, the second from 5 to 8 and gives 720, and start then becomes 9, past the
            // length of 8, which ends the loop.
            std::vector<int64_t> numbers;
            size_t start = 0;
            while (start <= value.size()) {
                size_t end = value.find('x', start);
                if (end == std::string::npos) end = value.size();
                std::string_view piece(value.data() + start, end - start);
                if (!piece.empty())
                    if (auto n = decimal(piece)) numbers.push_back(*n);
                start = end + 1;
            }
            // Exactly two numbers above zero are needed: "1280", "0x720" and "1280x-1" are
            // refused. No upper limit is applied here.
            if (numbers.size() != 2 || numbers[0] <= 0 || numbers[1] <= 0)
                throw GamePlayerError::badArguments("--size takes <w>x<h>");
            o.width = numbers[0];
            o.height = numbers[1];
        }
    }
    return o;
}

std::vector<std::filesystem::path> packFolders() {
    std::error_code ec;
    // The link /proc/self/exe is resolved in full, so a game started through a symbolic link still
    // searches beside the real executable. If that fails, the current folder stands in for it.
    std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", ec);
    std::filesystem::path folder = ec ? std::filesystem::current_path() : executable.parent_path();
    std::vector<std::filesystem::path> folders;
    // A resources folder beside the executable counts only when it exists.
    if (std::filesystem::is_directory(folder / "Resources", ec)) folders.push_back(folder / "Resources");
    folders.push_back(folder);
    return folders;
}

// The sources are tried in strict order and the first that answers ends the search. A path from
// the command line or the environment is returned without a look at the disk, so a wrong one fails
// when the pack is opened and does not fall back to the folders.
std::filesystem::path findPack(const std::optional<std::string>& explicitPath,
                               const std::vector<std::filesystem::path>& folders) {
    assertMainThread("GamePlayer.findPack");
    if (explicitPath) return std::filesystem::path(*explicitPath);
    if (const char* environment = std::getenv("ENGINE_PACK")) return std::filesystem::path(environment);
    std::vector<std::string> searched;
    for (const auto& folder : folders) {
        searched.push_back(folder.string());
        std::vector<std::string> names;
        std::error_code ec;
        // The error code form keeps an unreadable folder from throwing: the loop is then not
        // entered, no names are gathered and the search moves to the next folder.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.ends_with(".pack")) names.push_back(name);
        }
        if (names.empty()) continue;
        // Directory order is unspecified, so sorting makes the choice repeatable. The comparison
        // is by character value: "B.pack" comes before "a.pack".
        std::sort(names.begin(), names.end());
        return folder / names.front();
    }
    throw GamePlayerError::noPack(std::move(searched));
}

// A pack that names no engine version gets no warning, since there is nothing to compare. The
// answer is only text; prepare prints it and carries on with the pack.
std::optional<std::string> packVersionWarning(const AssetPackManifest& manifest) {
    if (!manifest.engineVersion || EngineVersionMismatch::sameRelease(*manifest.engineVersion, EngineVersion::current))
        return std::nullopt;
    return "Warning: " + manifest.name + "'s asset pack was cooked by engine " + *manifest.engineVersion +
           ", but this game runs engine " + std::string(EngineVersion::current) +
           "; rebuild the game if anything looks wrong";
}

namespace {

using Window = ProjectRuntimeSettings::Window;

/// The window settings that pass their own check; each one that does not is
/// left out with a warning, so a bad value never reaches window or device.
Window checkedWindow(const Window& original, const std::string& packName, std::vector<std::string>& warnings) {
    // Starts as a full copy and loses the fields that fail, so a field missing from the list of
    // checks below would be kept unchecked.
    Window kept = original;
    // Takes a pointer to a member, which lets one body serve fields of different types. An unset
    // field is passed over and makes no warning.
    auto check = [&](auto field) {
        if (!(original.*field)) return;
        ProjectRuntimeSettings alone;
        // The field is tried in otherwise empty settings, so a problem found can only come from it
        // and one bad value does not cost the others their place.
        alone.window.emplace();
        (*alone.window).*field = original.*field;
        if (auto problem = alone.validationError()) {
            warnings.push_back("Warning: " + packName + ": " + *problem + "; that setting is ignored");
            (kept.*field).reset();
        }
    };
    // The order of these calls is the order in which the warnings appear.
    check(&Window::title);
    check(&Window::width);
    check(&Window::height);
    check(&Window::vsync);
    check(&Window::quality);
    check(&Window::showDebugOverlay);
    check(&Window::renderResolution);
    check(&Window::upscaler);
    check(&Window::upscalerSharpness);
    check(&Window::msaa);
    check(&Window::backend);
    check(&Window::minWidth);
    check(&Window::minHeight);
    check(&Window::allowLargerThanScreen);
    return kept;
}

} // namespace

// Builds the configuration in layers, each written over the one before. With a pack width of 1280
// and "--size 1920x1080" the result is 1920 wide; without "--size" the pack's 1280 stays. Warnings
// are added to the caller's list and not printed here.
EngineConfig configuration(const std::string& moduleName, const AssetPackManifest& manifest,
                           const std::string& packName, const Options& options, std::vector<std::string>& warnings) {
    EngineConfig config;
    config.title = moduleName.empty() ? manifest.name : moduleName;
    if (manifest.runtime) {
        // The manifest is const, so the window check works on a copy and the pack's own settings
        // stay as they were read.
        ProjectRuntimeSettings runtime = *manifest.runtime;
        if (runtime.window) runtime.window = checkedWindow(*runtime.window, packName, warnings);
        apply(runtime, config);
    }
    if (options.width) config.width = *options.width;
    if (options.height) config.height = *options.height;
    if (options.backend) config.backend = *options.backend;
    return config;
}

// Has to run before a scene is read, because scenes are decoded through the registered types. That
// is why prepare calls it first, ahead of the module's own types and the opening of the pack.
void registerEngineComponents() {
    // The built-in types in their fixed order; each subsystem's types join
    // this list where they belong as their subsystem lands.
    ComponentRegistry::registerTypes<Transform, Name, Camera, DirectionalLight, PointLight, SpotLight,
                                     SceneEnvironment, MeshRenderer, LineRenderer, MeshArray, MeshLOD, Saveable,
                                     PrefabInstance, GroomRenderer, Decal, ScreenFade, PostProcessSettings>();
    registerLightingComponents();
    ComponentRegistry::registerTypes<TimelinePlayer, PathFollower, UILayoutPlayer, ParticleEmitter>();
    ComponentRegistry::registerTypes<Sprite, SpriteAnimator>();
    ComponentRegistry::registerTypes<DialoguePlayer>();
    SkeletalAnimation::registerComponents();
    ComponentRegistry::registerTypes<TilemapMotion>();
    ComponentRegistry::registerTypes<Spin, FieldAnimator, LightFlicker, CameraPath>();
    CameraRig::registerType();
    TextMeshComponents::registerComponents();
    PhysicsWorld::registerComponents();
    PhysicsWorld2D::registerComponents();
    registerAudioComponents();
    // Scenes hold health, doors and hit volumes from the first one read, so
    // their types are known before any scene is.
    GameplayComponents::registerComponents();
    Navigation::registerComponents();
    // Agents' runners and states too: scene playback adds the tree system
    // only after it has read the first scene.
    BehaviorTreeComponents::registerComponents();
    // Scripted entities likewise: the script runtime comes with the systems.
    ComponentRegistry::registerTypes<VisualScript>();
    // Editor-made scenes keep their unpickable markers typed.
    ComponentRegistry::registerTypes<Unpickable>();
    // Not a built-in type, but the player loads scenes that hold volumes.
    PostFXVolume::registerComponents();
    // What "component.add" gives a script: the types' own defaults, even
    // where their files must spell out every key.
    ScriptComponentDefaults::addTypes<Transform, Name, Camera, DirectionalLight, PointLight, SpotLight,
                                      SceneEnvironment, MeshRenderer, Decal, ScreenFade, PostProcessSettings,
                                      RigidBody, AudioEmitter, AudioListener, Spin, LightFlicker>();
}

// Answers a reference to the pointer itself, so prepare can put the database in place through it.
// It is null until then, and a second prepare replaces the database for later callers.
std::shared_ptr<AssetDatabase>& assets() {
    static std::shared_ptr<AssetDatabase> database;
    return database;
}


// The entry gets a bare pointer it does not own; the shared pointer here keeps the module alive
// during the call and passes it on afterwards.
std::shared_ptr<GameModule> registerModule(const ModuleEntry& entry) {
    assertMainThread("GamePlayer.register");
    auto module = std::make_shared<GameModule>();
    int32_t status = entry(module.get());
    // The version is known only once the entry has run. On a mismatch the throw drops the filled
    // module, so its contents are not used.
    if (status != GameModuleABI::version) throw GameModuleError::versionMismatch(status);
    return module;
}

// Decides in order: no pack is an error, then a named scene or a pack with scenes picks the scene
// game, then the module's own game is tried. A module that makes its own game is therefore passed
// over when the pack lists even one scene.
std::shared_ptr<Game> makeGame(const std::shared_ptr<GameModule>& module, const std::shared_ptr<AssetDatabase>& assets,
                               const std::optional<std::string>& scene) {
    // A null database and a database without a pack end in the same error.
    std::shared_ptr<const AssetPack> pack = assets ? assets->pack() : nullptr;
    if (!pack) throw GamePlayerError::noPack({});
    if (scene || !pack->manifest().scenes.empty()) {
        (void)pack->scene(scene);  // only to refuse a scene the pack does not hold
        return std::make_shared<PackSceneGame>(module, assets, scene);
    }
    if (module->makeGame) return module->makeGame();
    throw GamePlayerError::nothingToRun(pack->name() + " has no scenes and " + module->name +
                                        " has no Game of its own");
}

// Each step needs what the earlier ones left behind, so they cannot be freely reordered. The pack
// is opened through a callback, which leaves the caller to decide where it comes from.
std::pair<std::shared_ptr<Engine>, std::shared_ptr<Game>> prepare(const Options& options, const ModuleEntry& entry,
                                                                  const OpenPack& openPack,
                                                                  const EnginePlatform& platform) {
    registerEngineComponents();
    std::shared_ptr<GameModule> module = registerModule(entry);
    // The module's types join after the built-in ones and before the pack is opened, so scenes can
    // hold them. A type without a default maker is registered but gets no script default.
    for (const GameComponent& component : module->components()) {
        ComponentRegistry::registerType(*component.type);
        if (component.makeDefault) ScriptComponentDefaults::add(component.name(), component.makeDefault);
    }
    std::shared_ptr<const AssetPack> pack = openPack();
    if (auto warning = packVersionWarning(pack->manifest())) std::fputs((*warning + "\n").c_str(), stderr);
    // The database must be in place before makeGame, which takes the pack from it.
    assets() = std::make_shared<AssetDatabase>(pack);
    std::shared_ptr<Game> game = makeGame(module, assets(), options.scene);
    std::vector<std::string> warnings;
    EngineConfig config = configuration(module->name, pack->manifest(), pack->name(), options, warnings);
    // The module has the last word: it sees the configuration with the pack's settings and the
    // command line applied, and can change either.
    if (module->configureEngine) module->configureEngine(config);
    for (const auto& warning : warnings) std::fputs((warning + "\n").c_str(), stderr);
    auto engine = std::make_shared<Engine>(config, platform);
    return {engine, game};
}

// Does not return. Exceptions derived from std::exception end in one printed message and status 1,
// whether they come from parsing, start-up or the run itself.
void main(const ModuleEntry& entry, const std::vector<std::string>& arguments) {
    installEngineImporters();
    try {
        Options options = Options::parse(arguments);
        // Answered before anything is registered or opened, so the version can be printed even
        // where no pack is found.
        if (options.version) {
            std::fputs((std::string(EngineVersion::displayName) + "\n").c_str(), stdout);
            std::exit(0);
        }
        // The pack search sits inside the callback, so it runs only when prepare asks for the
        // pack, after the component types are registered. The lambda borrows options, which
        // outlives the call.
        auto [engine, game] = prepare(
            options, entry,
            [&] { return std::make_shared<const AssetPack>(findPack(options.pack), true); },
            EnginePlatform::sdlVulkan());
        engine->run(game);
    } catch (const std::exception& e) {
        std::fputs((std::string(e.what()) + "\n").c_str(), stderr);
        std::exit(1);
    }
    // Reached after the run; the local engine and game pointers have been released at the end of
    // the try block, before static objects such as the database pointer are destroyed by exit.
    std::exit(0);
}

} // namespace quarn::GamePlayer
