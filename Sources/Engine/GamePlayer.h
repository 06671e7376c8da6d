#pragma once
#include "Engine/EngineConfig.h"
#include "Engine/GamePlayerError.h"
#include "EngineGraphics/GraphicsEnums.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class AssetDatabase;
class AssetPack;
class Engine;
class Game;
class GameModule;
struct AssetPackManifest;
struct EnginePlatform;

/// The way into a game: options, the pack search, component registration,
/// the player's configuration and its start-up checks. Static operations on
/// the main thread; every failure is one line for standard error.
namespace GamePlayer {

/// The command line.
struct Options {
    std::optional<std::string> pack;
    std::optional<std::string> scene;
    std::optional<GraphicsBackend> backend;
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    bool version = false;

    static constexpr std::string_view usage =
        "Usage: <game> [--pack <file.pack>] [--scene <path>] [--backend metal|vulkan] [--size <w>x<h>] [--version]";

    /// Reads the arguments (the program path left out) from left to right; a
    /// later option wins; "-psn_..." is ignored. Throws
    /// `GamePlayerError::badArguments` with the message the player prints.
    static Options parse(const std::vector<std::string>& arguments);

    bool operator==(const Options&) const = default;
};

/// Where a pack is looked for when none is named: "<executable's
/// folder>/Resources" when that folder exists, then the executable's folder.
std::vector<std::filesystem::path> packFolders();
/// The pack to open: `explicitPath` as it is; else ENGINE_PACK; else the
/// first "*.pack" by name (case matters) in the first of `folders` that has
/// one (a folder that cannot be listed counts as empty). Throws
/// `GamePlayerError::noPack` naming the folders otherwise.
std::filesystem::path findPack(const std::optional<std::string>& explicitPath,
                               const std::vector<std::filesystem::path>& folders = packFolders());

/// "Warning: <name>'s asset pack was cooked by engine <v>, but this game runs
/// engine <current>; rebuild the game if anything looks wrong" when the pack
/// names an engine of another release (first two numbers); else nothing.
std::optional<std::string> packVersionWarning(const AssetPackManifest& manifest);

/// The player's engine configuration: its defaults with the title (the
/// module's name, else the pack's), the pack's runtime window settings,
/// then the command line's size and backend. A runtime window setting that
/// fails its check is left out with one line on `warnings` ("Warning:
/// <pack>: <problem>; that setting is ignored").
EngineConfig configuration(const std::string& moduleName, const AssetPackManifest& manifest,
                           const std::string& packName, const Options& options, std::vector<std::string>& warnings);

/// Registers the engine's built-in component types in their fixed order,
/// then the post-processing volume that scenes may hold.
void registerEngineComponents();

/// The database start-up mounted the pack in; none before that.
std::shared_ptr<AssetDatabase>& assets();


/// The game module's C entry: fills the module it is lent and answers its
/// interface version.
using ModuleEntry = std::function<int32_t(void* module)>;
/// Opens the pack start-up mounts; throws the pack's error.
using OpenPack = std::function<std::shared_ptr<const AssetPack>()>;

/// A new module filled by `entry` on the main thread. Throws
/// `GameModuleError::versionMismatch` when the entry answers anything but 1.
std::shared_ptr<GameModule> registerModule(const ModuleEntry& entry);

/// The game to run: the built-in scene game when a scene was named or the
/// pack has scenes (a named scene must exist in the pack), else the module's
/// own game, else `GamePlayerError::nothingToRun`. Without a mounted pack,
/// `noPack` with no folders.
std::shared_ptr<Game> makeGame(const std::shared_ptr<GameModule>& module,
                               const std::shared_ptr<AssetDatabase>& assets, const std::optional<std::string>& scene);

/// Start-up: registers the engine's and the module's component types, opens
/// the pack (printing its version warning and the runtime settings it
/// ignores on standard error), mounts it in `assets()`, makes the game and
/// the engine on `platform`. The first failing step's error passes on;
/// nothing made before it is undone.
std::pair<std::shared_ptr<Engine>, std::shared_ptr<Game>> prepare(const Options& options, const ModuleEntry& entry,
                                                                  const OpenPack& openPack,
                                                                  const EnginePlatform& platform);

/// The whole program: parse, `--version`, start-up with the pack found by
/// `findPack` and opened with blob verification, run. Ends the process:
/// status 0 after a run or the version line, 1 after printing the failure.
[[noreturn]] void main(const ModuleEntry& entry, const std::vector<std::string>& arguments);


} // namespace GamePlayer

} // namespace quarn
