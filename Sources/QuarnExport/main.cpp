// quarn-export: exports a project's game as a folder that runs on its own,
// or cooks its scenes, and the assets they reach, into one asset pack.
//
//   quarn-export <project> [--out <folder>] [--scene <path>]...
//       [--platform macos|linux|windows|web] [--debug] [--arch x86_64|arm64]
//       [--docker] [--game <target or library>]
//
// builds the player with the game and the engine (natively, or inside a
// container with --docker) and writes <out>/<name> with the player, its
// pack, "lib" and "run.sh"; the output folder defaults to the project's
// build output and "<platform>-<arch>". Prints every step and the summary;
// exits 1 with the error's text when the export fails.
//
//   quarn-export --cook <project> [--out <folder>] [--scene <path>]...
//       [--include <asset path or id>]... [--platform macos|linux|windows|web]
//       [--texture-family bc|astc] [--textures compress|asImported]
//       [--texture-quality fast|normal|high] [--pack-name <name>]
//       [--manifest] [--uncompressed] [--keep-going] [--quiet]
//
// Scenes, includes, the texture family and the texture mode default to the
// project's "build" settings, the platform to this machine's, the output
// folder to the project's build output ("Build" unless the settings name
// another). The pack carries the project's runtime settings. Prints one
// line per asset cooked (not with --quiet), "Cooked: <summary>" and a
// "Warning: <text>" line per warning. Exits 0 on success, 1 with the
// error's text when the cook fails, 2 with the usage for bad arguments.
// When assets fail to import, the warnings come first, then each failing
// asset, and no pack is written; --keep-going writes it without them.
#include "Engine/Cooking/AssetCooker.h"
#include "Engine/EngineImporters.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Text/LogText.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

constexpr const char* usage =
    "usage: quarn-export <project> [--out <folder>] [--scene <path>]... [--platform macos|linux|windows|web]\n"
    "                    [--debug] [--arch x86_64|arm64] [--docker] [--game <target or library>]\n"
    "       quarn-export --cook <project> [--out <folder>] [--scene <path>]... [--include <asset>]...\n"
    "                    [--platform macos|linux|windows|web] [--texture-family bc|astc]\n"
    "                    [--textures compress|asImported] [--texture-quality fast|normal|high]\n"
    "                    [--pack-name <name>] [--manifest] [--uncompressed] [--keep-going] [--quiet]\n";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What the command line asks for. The cook's fields are left absent where
/// the project's settings decide.
struct Arguments {
    /// The project folder of a cook.
    std::optional<fs::path> cook;
    /// The project folder of an export.
    std::optional<fs::path> project;
    bool debug = false;
    std::optional<BuildArchitecture> architecture;
    bool docker = false;
    std::optional<std::string> game;
    std::optional<fs::path> out;
    std::vector<std::string> scenes;
    std::vector<std::string> include;
    std::optional<CookPlatform> platform;
    std::optional<TextureFamily> textureFamily;
    std::optional<TextureCookMode> textures;
    std::optional<TextureCompressionQuality> textureQuality;
    std::optional<std::string> packName;
    bool writesManifest = false;
    bool compressesBlobs = true;
    bool keepsGoing = false;
    bool quiet = false;
};

template <class T>
T parsedOrRefused(std::optional<T> value, std::string_view option, std::string_view text, const char* allowed) {
    if (!value)
        throw UsageError(std::string(option) + " takes " + allowed + ", not '" + loggable(text) + "'");
    return *value;
}

Arguments parse(const std::vector<std::string>& words) {
    Arguments a;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& option = words[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= words.size()) throw UsageError(option + " needs a value");
            return words[++i];
        };
        if (option == "--cook") {
            if (a.cook) throw UsageError("--cook is given twice");
            a.cook = fs::path(value());
        } else if (option == "--out") {
            a.out = fs::path(value());
        } else if (option == "--scene") {
            a.scenes.push_back(value());
        } else if (option == "--include") {
            a.include.push_back(value());
        } else if (option == "--platform") {
            const std::string& text = value();
            a.platform = parsedOrRefused(CookPlatform::fromName(text), option, text, "macos, linux, windows or web");
        } else if (option == "--texture-family") {
            const std::string& text = value();
            a.textureFamily = parsedOrRefused(TextureFamily::fromName(text), option, text, "bc or astc");
        } else if (option == "--textures") {
            const std::string& text = value();
            a.textures = parsedOrRefused(EnumText<TextureCookMode>::fromName(text), option, text,
                                         "compress or asImported");
        } else if (option == "--texture-quality") {
            const std::string& text = value();
            a.textureQuality =
                parsedOrRefused(TextureCompressionQualities::fromName(text), option, text, "fast, normal or high");
        } else if (option == "--pack-name") {
            a.packName = value();
        } else if (option == "--manifest") {
            a.writesManifest = true;
        } else if (option == "--uncompressed") {
            a.compressesBlobs = false;
        } else if (option == "--keep-going") {
            a.keepsGoing = true;
        } else if (option == "--quiet") {
            a.quiet = true;
        } else if (option == "--debug") {
            a.debug = true;
        } else if (option == "--arch") {
            const std::string& text = value();
            a.architecture = parsedOrRefused(BuildArchitecture::fromName(text), option, text, "x86_64 or arm64");
        } else if (option == "--docker") {
            a.docker = true;
        } else if (option == "--game") {
            a.game = value();
        } else if (!option.starts_with("-") && !a.project) {
            a.project = fs::path(option);
        } else {
            throw UsageError("unknown argument '" + loggable(option) + "'");
        }
    }
    if (a.cook && a.project) throw UsageError("name one project: to export, or with --cook to cook it");
    if (!a.cook && !a.project) throw UsageError("nothing to do: name a project to export, or one with --cook");
    if (a.project && (!a.include.empty() || a.textureFamily || a.textures || a.textureQuality || a.packName ||
                      a.writesManifest || !a.compressesBlobs || a.keepsGoing || a.quiet))
        throw UsageError("an export takes the project's cook settings; the cook options are for --cook");
    if (a.cook && (a.debug || a.architecture || a.docker || a.game))
        throw UsageError("--debug, --arch, --docker and --game are for an export, not --cook");
    return a;
}

/// The cook the arguments ask of the project: what they leave open comes
/// from the project's build settings.
CookOptions cookOptions(const Arguments& a, const Project& project) {
    const GameBuildSettings build = project.settings.build.value_or(GameBuildSettings());
    const CookPlatform platform = a.platform.value_or(CookPlatform::current());
    CookOptions options;
    options.scenes = !a.scenes.empty() ? a.scenes : build.scenes.value_or(std::vector<std::string>());
    options.include = !a.include.empty() ? a.include : build.include.value_or(std::vector<std::string>());
    options.target = CookTarget(platform, a.textureFamily ? a.textureFamily : build.textureFamily);
    options.textures = a.textures.value_or(build.textures.value_or(TextureCookMode::compress));
    options.textureQuality = a.textureQuality;
    options.packName = a.packName;
    options.writesManifest = a.writesManifest;
    options.runtime = project.settings.runtime;
    options.compressesBlobs = a.compressesBlobs;
    options.keepsGoing = a.keepsGoing;
    return options;
}

int cook(const Arguments& a) {
    const Project project = Project::open(*a.cook);
    const CookOptions options = cookOptions(a, project);
    const GameBuildSettings build = project.settings.build.value_or(GameBuildSettings());
    const fs::path out = a.out ? *a.out : project.root / build.output.value_or("Build");

    // Workers report at once; each line is printed whole.
    std::mutex printing;
    CookPlan::Progress progress;
    if (!a.quiet)
        progress = [&printing](const std::string& line) {
            const std::string shown = loggable(line, 4096) + "\n";
            std::lock_guard lock(printing);
            std::fwrite(shown.data(), 1, shown.size(), stdout);
            std::fflush(stdout);
        };
    const CookReport report = AssetCooker::cook(project.root, options, out, progress);
    std::string lines = "Cooked: " + report.summary() + "\n";
    for (const std::string& warning : report.warnings) lines += "Warning: " + loggable(warning, 4096) + "\n";
    std::lock_guard lock(printing);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
    return 0;
}

int exportGame(const Arguments& a) {
    const Project project = Project::open(*a.project);
    std::optional<GameModuleSettings> game;
    if (a.game) game = GameModuleSettings::fromArgument(*a.game);
    std::optional<std::vector<std::string>> scenes;
    if (!a.scenes.empty()) scenes = a.scenes;
    std::optional<CookTarget> target;
    if (a.platform) {
        const GameBuildSettings build = project.settings.build.value_or(GameBuildSettings());
        target = CookTarget(*a.platform, *a.platform == CookPlatform::current() ? build.textureFamily : std::nullopt);
    }
    GameExportOptions options = GameExporter::optionsFor(
        project, game, fs::current_path(), scenes, a.out ? std::optional<fs::path>(fs::absolute(*a.out)) : std::nullopt,
        target, a.debug ? BuildConfiguration::debug : BuildConfiguration::release,
        a.architecture.value_or(BuildArchitecture::current()));
    options.useDocker = a.docker;
    // The exported player starts as the project says, like a cooked pack.
    options.cook.runtime = project.settings.runtime;

    AssetDatabase database(project);
    database.scan();
    const GameExporter exporter = GameExporter::prepare(database, options);
    exporter.run([](const std::string& line) {
        const std::string shown = loggable(line, 4096) + "\n";
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        std::fflush(stdout);
    });
    return 0;
}

/// The warnings of a cook that failed on imports, each failing asset, and
/// what became of the pack.
void tellFailedImports(const CookError& error) {
    std::string lines;
    for (const std::string& warning : error.warnings()) lines += "Warning: " + loggable(warning, 4096) + "\n";
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
    const std::vector<CookError> single{error};
    const std::vector<CookError>& failures = error.kind() == CookError::Kind::importsFailed ? error.failures() : single;
    std::string names;
    lines.clear();
    for (const CookError& failure : failures) {
        lines += loggable(failure.what(), 4096) + "\n";
        names += (names.empty() ? "" : ", ") + loggable(failure.path());
    }
    const bool one = failures.size() == 1;
    lines += std::to_string(failures.size()) + (one ? " asset" : " assets") + " failed to import (" + names +
             "); no pack written (--keep-going writes one without " + (one ? "it" : "them") + ")\n";
    std::fwrite(lines.data(), 1, lines.size(), stderr);
}

} // namespace

int main(int argc, char** argv) {
    installEngineImporters();
    Arguments arguments;
    try {
        arguments = parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "quarn-export: %s\n%s", error.what(), usage);
        return 2;
    }
    try {
        if (arguments.cook) return cook(arguments);
        if (arguments.project) return exportGame(arguments);
    } catch (const CookError& error) {
        if (error.kind() != CookError::Kind::importFailed && error.kind() != CookError::Kind::importsFailed) {
            std::fprintf(stderr, "%s\n", loggable(error.what(), 4096).c_str());
            return 1;
        }
        tellFailedImports(error);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", loggable(error.what(), 4096).c_str());
        return 1;
    }
    std::fputs(usage, stderr);
    return 2;
}
