/*
 * Builds the Linux player inside a Docker container and hands back the files found in the staging
 * folder. The build first asks whether the daemon answers, then checks the image name and the
 * mount paths, builds an image with the needed packages, and runs a shell script in it. Script and
 * C++ code meet in two places: the environment variables that `dockerEnvironment` sets, and the
 * folder "/out", which is "docker" under staging on the host. A named volume keeps the build tree
 * between runs, so later exports can build incrementally.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/FNV1a.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// An empty callback is allowed and means that nobody listens; calling it unchecked would throw.
void containerReport(const GameExporter::Progress& progress, const std::string& line) {
    if (progress) progress(line);
}

// A path that lands in a "-v a:b:ro" value: "," and ":" would split it, a
// line break would end it.
std::string containerMountPath(const fs::path& path) {
    // Standardized before the check, so the text that is tested is the very text that goes into
    // the mount value.
    const std::string text = standardizedPath(path).string();
    if (text.find_first_of(",:\n\r") != std::string::npos)
        throw GameExportError::docker("Can't mount " + text + " into the container: its path holds \",\", \":\" or a line break");
    return text;
}

} // namespace

// Finds the first line that still has text after trimming spaces and tabs, for use inside a
// one-line error message. "\r\n" counts as two breaks, and the empty line between them is skipped
// like a blank one. Output without any text gives an empty string.
std::string GameExporter::firstOutputLine(std::string_view output) {
    while (!output.empty()) {
        const std::size_t end = std::min(output.find_first_of("\r\n"), output.size());
        std::string_view line = output.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // A container engine that floods its output still gives a line to read.
        if (line.size() > 400) {
            // Steps back over UTF-8 continuation bytes so that no character is split: if a
            // three-byte character starts at byte 399, the cut moves from 400 to 399. The ellipsis
            // comes on top of the 400 bytes.
            std::size_t cut = 400;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            return std::string(line.substr(0, cut)) + "…";
        }
        if (!line.empty()) return std::string(line);
        // Drops the line and its break. The last line may have no break, in which case `end`
        // equals the size and the minimum keeps the removal within the text.
        output.remove_prefix(std::min(end + 1, output.size()));
    }
    return "";
}

// A missing program is reported as a failed result rather than thrown, so callers treat it like
// any failing command and show its text.
GameExporter::DockerResult GameExporter::docker(const std::vector<std::string>& arguments, const fs::path& folder) {
    const std::optional<fs::path> program = dockerExecutable();
    if (!program) return {false, "Docker isn't installed"};
    const char* path = std::getenv("PATH");
    // The found program's own folder comes first in PATH, then two usual install folders, then the
    // inherited value, so helper programs that docker looks up by name can be found even when the
    // inherited PATH is short.
    std::vector<std::string> words{"PATH=" + program->parent_path().string() + ":/usr/local/bin:/opt/homebrew/bin:" +
                                   (path ? path : "/usr/bin:/bin"),
                                   program->string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const GameModuleBuilder::StepResult result = GameModuleBuilder::run(words, folder);
    return {result.succeeded, result.output};
}

std::string GameExporter::dockerBaseImage() {
    const char* image = std::getenv("ENGINE_DOCKER_IMAGE");
    return image && *image ? std::string(image) : std::string("debian:bookworm");
}

// The name is pasted into the Dockerfile's FROM line, where a space or line break would change the
// meaning. The first character must be a letter or digit: "debian:bookworm" passes, "-debian" and
// "my image" throw.
void GameExporter::checkDockerImage(const std::string& image) {
    auto word = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    bool fits = !image.empty() && word(image[0]);
    for (char c : image)
        fits = fits && (word(c) || c == '.' || c == '_' || c == '/' || c == ':' || c == '@' || c == '-');
    if (!fits)
        throw GameExportError::docker("The container image '" + loggable(image) +
                                      "' isn't an image name: letters, digits and . _ / : @ - only");
}

const std::vector<std::string>& GameExporter::dockerPackages() {
    static const std::vector<std::string> packages = {
        "cmake",          "ninja-build",   "g++",           "pkg-config",        "glslc",
        "libsdl2-dev",    "libvulkan-dev", "zlib1g-dev",    "libstb-dev",        "libastcenc-dev",
        "libmpg123-dev",  "libspng-dev",   "libturbojpeg0-dev", "libicu-dev",    "ca-certificates"};
    return packages;
}

// Docker's platform names differ from the project's: x86_64 is "linux/amd64" here.
std::string GameExporter::dockerPlatform() const {
    return options.architecture == BuildArchitecture::arm64 ? "linux/arm64" : "linux/amd64";
}

// A tag may not hold "/", ":" or "@", so those become "-": "debian:bookworm" for arm64 gives
// "vlk-export:debian-bookworm-arm64".
std::string GameExporter::dockerImageTag() const {
    const std::string image = dockerBaseImage();
    std::string tag = "vlk-export:";
    for (std::size_t i = 0; i < image.size();) {
        const std::size_t begin = i;
        const char32_t c = utf8::decode(image, i);
        // If decoding doesn't advance, one byte is stepped over by hand; otherwise the loop would
        // never end.
        if (i == begin) ++i;
        if (utf8::isLetter(c) || utf8::isNumber(c) || c == '.' || c == '-')
            tag += image.substr(begin, i - begin);
        else
            tag += '-';
    }
    return tag + "-" + std::string(options.architecture.name());
}

// Names the volume after the player package's path, the image tag and the architecture, so a
// change of any of them starts a separate build tree instead of reusing objects made for another
// setup.
std::string GameExporter::dockerVolume() const {
    FNV1a64 package, tag;
    package.add(standardizedPath(playerPackage()).string());
    tag.add(dockerImageTag());
    return "vlk-export-" + package.hex() + "-" + tag.hex() + "-" + std::string(options.architecture.name());
}

// Uses apt-get, so the base image has to be Debian-like. The package lists are deleted in the same
// RUN step because a later step couldn't take them out of the layer.
std::string GameExporter::dockerfile(std::string_view baseImage) {
    std::string packages;
    for (const std::string& package : dockerPackages()) packages += (packages.empty() ? "" : " ") + package;
    return "FROM " + std::string(baseImage) + "\nRUN apt-get update && apt-get install -y --no-install-recommends " +
           packages + "  && rm -rf /var/lib/apt/lists/*\n";
}

const std::string& GameExporter::dockerBuildScript() {
    // The libraries a player ships, as ldd names them (see shippedLibraryPrefixes).
    static const std::string script = [] {
        std::string pattern;
        for (const std::string& prefix : shippedLibraryPrefixes()) {
            std::string escaped;
            for (char c : prefix) {
                // The prefixes go into an awk regular expression, where a bare "." matches any
                // character and "+" repeats the one before it. "c++." becomes "c\+\+\.".
                if (c == '.' || c == '+') escaped += '\\';
                escaped += c;
            }
            pattern += (pattern.empty() ? "" : "|") + escaped;
        }
        // `$FLAGS` stays unquoted so that it splits into separate words. A bundle pattern without
        // matches stays as literal text, hence the existence test. "/out/app" is emptied first, so
        // nothing from an earlier run is left, and "lib" exists even if no library matches. `cp
        // -L` copies the real file behind a symlink under the name the executable asks for.
        // Changing the owner comes last to cover every copied file, and its failure is ignored.
        return "set -euo pipefail\n"
               "cd \"$PLAYER\"\n"
               "if [ \"$STRIP\" = 1 ]; then bin=.build/release; else bin=.build/debug; fi\n"
               "cmake -S . -B \"$bin\" -G Ninja $FLAGS\n"
               "cmake --build \"$bin\" --target \"$PRODUCT\"\n"
               "rm -rf /out/app && mkdir -p /out/app/lib\n"
               "cp \"$bin/$PRODUCT\" \"/out/app/$NAME\"\n"
               "for b in \"$bin\"/*.bundle \"$bin\"/*.resources; do\n"
               "    if [ -e \"$b\" ]; then cp -R \"$b\" /out/app/; fi\n"
               "done\n"
               "if [ \"$STRIP\" = 1 ]; then strip -g \"/out/app/$NAME\"; fi\n"
               "ldd \"/out/app/$NAME\" | awk '$2 == \"=>\" && $1 ~ /^(" + pattern +
               ")/ {print $1, $3}' | while read -r name path; do\n"
               "    cp -L \"$path\" \"/out/app/lib/$name\"\n"
               "done\n"
               "chown -R \"${HOST_IDS:-0:0}\" /out/app 2>/dev/null || true";
    }();
    return script;
}

std::vector<std::string> GameExporter::dockerMounts(const fs::path& out) const {
    // Engine, game and player are mounted at their host paths, so an absolute path means the same
    // inside and outside the container. The first two are read-only.
    const std::string engine = containerMountPath(options.enginePackage);
    const std::string player = containerMountPath(playerPackage());
    std::vector<std::string> mounts{engine + ":" + engine + ":ro"};
    if (!options.sceneOnly) {
        const std::string game = containerMountPath(options.gamePackage);
        // Docker refuses two mounts on one target, so a game living in the engine's package is
        // covered by the engine's mount.
        if (game != engine) mounts.push_back(game + ":" + game + ":ro");
    }
    mounts.push_back(player + ":" + player);
    // Lies over the player's own ".build", so the container's objects don't mix with a build tree
    // the host may have there.
    mounts.push_back(dockerVolume() + ":" + player + "/.build");
    mounts.push_back(containerMountPath(out) + ":/out");
    return mounts;
}

std::vector<std::string> GameExporter::dockerEnvironment(const std::string& hostIDs) const {
    std::string flags;
    // Joined with spaces and split at spaces again by the script, so a single flag must not
    // contain one.
    for (const std::string& flag : buildFlags()) flags += (flags.empty() ? "" : " ") + flag;
    const bool release = options.configuration == BuildConfiguration::release;
    // Already in name order.
    return {"FLAGS=" + flags,
            "HOST_IDS=" + hostIDs,
            "NAME=" + options.name,
            "PLAYER=" + standardizedPath(playerPackage()).string(),
            "PRODUCT=" + options.gameTarget + "Player",
            std::string("STRIP=") + (release ? "1" : "0")};
}

GameExporter::BuiltPlayer GameExporter::buildInDocker(const fs::path& staging, const Progress& progress) const {
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

    // Asking for the server's version needs a running daemon, not just the client. A missing
    // docker program ends up here as well.
    const DockerResult info = docker({"info", "--format", "{{.ServerVersion}}"}, staging);
    if (!info.succeeded)
        throw GameExportError::docker(
            "Docker isn't running (start Docker Desktop or the docker service): " + firstOutputLine(info.output));

    const std::string image = dockerBaseImage();
    checkDockerImage(image);
    const std::string tag = dockerImageTag();
    const fs::path out = staging / "docker";
    // Checked before anything is built: a path that can't be mounted stops here.
    const std::vector<std::string> mounts = dockerMounts(out);
    containerReport(progress, "Docker: preparing " + tag + " (" + dockerPlatform() + "; the first time downloads the build packages)");

    // A folder of its own serves as build context, so docker gets the Dockerfile and not the rest
    // of staging.
    const fs::path imageFolder = staging / "docker-image";
    fs::create_directories(imageFolder);
    {
        std::ofstream file(imageFolder / "Dockerfile", std::ios::binary | std::ios::trunc);
        file << dockerfile(image);
        // Flushed explicitly because a write error in the stream's destructor would go unnoticed,
        // and docker would then read a cut file.
        if (!file.flush())
            throw fs::filesystem_error("Couldn't write the Dockerfile", imageFolder / "Dockerfile",
                                       std::make_error_code(std::errc::io_error));
    }
    // Runs on every export; when nothing changed, docker answers from its layer cache.
    const DockerResult image_ =
        docker({"build", "--platform", dockerPlatform(), "-t", tag, imageFolder.string()}, staging);
    if (!image_.succeeded) throw GameExportError::buildFailed("docker build failed:\n" + image_.output);

    // Made before the run, since the docker daemon would otherwise create a missing mount folder
    // itself, on Linux owned by root.
    fs::create_directories(out);
    std::vector<std::string> arguments{"run", "--rm", "--platform", dockerPlatform()};
    for (const std::string& mount : mounts) arguments.insert(arguments.end(), {"-v", mount});
    const std::string hostIDs = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
    for (const std::string& variable : dockerEnvironment(hostIDs)) arguments.insert(arguments.end(), {"-e", variable});
    // The image must follow all options; whatever comes after it is the command run in the
    // container.
    arguments.insert(arguments.end(), {tag, "bash", "-c", dockerBuildScript()});

    containerReport(progress, "Docker: building " + options.gameTarget + " with Engine (" +
                                  std::string(options.configuration.name()) + ", " +
                                  std::string(options.architecture.name()) + ") in " + image +
                                  "; the first build compiles Engine: minutes, more under emulation");
    const DockerResult built = docker(arguments, staging);
    if (!built.succeeded) throw GameExportError::buildFailed(built.output);
    char line[64];
    std::snprintf(line, sizeof line, "Built in Docker in %.1f s", seconds());
    containerReport(progress, line);

    const fs::path app = out / "app";
    const fs::path executable = app / options.name;
    std::error_code error;
    // Doesn't follow symlinks, so a link in the executable's place counts as missing. With the
    // error code, an absent file gives a status instead of a filesystem exception.
    if (!fs::is_regular_file(fs::symlink_status(executable, error)))
        throw GameExportError::missingProduct(executable.string());
    BuiltPlayer player{.executable = executable, .bundles = {}, .libraries = app / "lib", .seconds = 0};
    std::vector<std::string> names;
    for (fs::directory_iterator it(app, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting makes the bundle list the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (name.ends_with(".bundle") || name.ends_with(".resources")) player.bundles.push_back(app / name);
    // Covers the whole function, image preparation included, not just the compile.
    player.seconds = seconds();
    return player;
}

} // namespace quarn
