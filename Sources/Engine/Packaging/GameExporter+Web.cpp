/*
 * Builds a game for WebAssembly and turns the result into a web site folder. runWeb takes over
 * from run once the assets are cooked: it configures if needed, builds, sets the module and its
 * glue apart, has the site assembled, and for a release optimizes the module and measures its
 * compressed sizes. Optimizing must come before measuring, so the report describes the module that
 * ships. A failed build ends the export, while a missing or failing optimizer or compressor
 * doesn't.
 */
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Project/Project.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed on so that a compressor inherits this
// process's environment.
extern char** environ;

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Where Debian keeps the Node modules Emscripten's optimised links load.
constexpr std::string_view debianNodeModules = "/usr/share/nodejs";

// A megabyte here is 1024 * 1024 bytes: 1572864 gives "1.5 MB".
std::string webMegabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1048576.0);
    return text;
}

// `format` must contain exactly one conversion, and it must take a double. Text beyond the buffer
// is cut off.
std::string webSeconds(const char* format, double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, format, seconds);
    return text;
}

std::string joinedWords(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

// The output's last `count` bytes, not starting inside a UTF-8 sequence.
std::string lastCharacters(const std::string& output, std::size_t count) {
    if (output.size() <= count) return output;
    // Continuation bytes have the form 10xxxxxx and are skipped. If the cut falls on the second
    // byte of a two-byte character, the result is one byte shorter than `count`.
    std::size_t from = output.size() - count;
    while (from < output.size() && (static_cast<unsigned char>(output[from]) & 0xC0) == 0x80) ++from;
    return output.substr(from);
}

} // namespace

// Assignments that runWeb puts in front of both the configure and the build command. NODE_PATH is
// added only where the Debian folder exists, and Linux builds need nothing.
std::vector<std::string> GameExporter::buildEnvironmentPrefix(CookPlatform platform) {
    if (platform == CookPlatform::web) {
        std::vector<std::string> prefix{"ENGINE_WASM=1"};
        std::error_code error;
        if (fs::is_directory(fs::path(debianNodeModules), error))
            prefix.push_back("NODE_PATH=" + std::string(debianNodeModules));
        return prefix;
    }
    if (platform == CookPlatform::macos) return {"ENGINE_DISABLE_VULKAN=1"};
    return {};
}

fs::path GameExporter::webPackagedFolder() const { return productsFolder() / "web-package"; }

fs::path GameExporter::webEngineResources(const WebToolchain&) const {
    // The products folder is the build folder, known without asking the builder.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(productsFolder(), error), end; !error && it != end; it.increment(error)) {
        // The part before the underscore isn't fixed, so the folder is recognized by the end of
        // its name.
        std::string name = it->path().filename().string();
        if (name.ends_with("_EngineCore.bundle") || name.ends_with("_EngineCore.resources"))
            names.push_back(std::move(name));
    }
    // The smallest name is chosen so that the result doesn't depend on listing order. With equal
    // beginnings, ".bundle" comes before ".resources".
    if (!names.empty()) return productsFolder() / *std::min_element(names.begin(), names.end());
    // Never the engine's source folder: it holds C++ sources, not resources.
    return standardizedPath(options.enginePackage) / "Bundle";
}

// Runs a compressor on the file and counts what it prints, without storing it. The command must
// write to standard output, as "gzip -9 -c" does. Any failure to start or finish gives no size,
// which the report can leave out.
std::optional<int64_t> GameExporter::compressedSize(const fs::path& file, const std::vector<std::string>& command) {
    if (command.empty()) return std::nullopt;
    std::vector<std::string> words = command;
    // An absolute path starts with '/', so the compressor can't mistake it for an option.
    words.push_back(fs::absolute(file).string());
    std::vector<char*> argv;
    // These pointers refer to the strings in `words`, which must not change or go away before the
    // process is spawned.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeFDs[2];
    // Close-on-exec keeps the pipe's original descriptors out of the child; only the copy made as
    // its standard output survives. The parent must also close its own write end before reading,
    // or the read would never see the end of the data.
    if (::pipe2(pipeFDs, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input the compressor can't wait for a terminal, and its messages are dropped so they
    // don't mix with the export's progress.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // A plain command name is searched for in PATH; one with a slash is used as a path.
    const int started = words[0].find('/') == std::string::npos
                            ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                            : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFDs[1]);
    if (started != 0) {
        ::close(pipeFDs[0]);
        return std::nullopt;
    }
    // Counted as it comes: memory stays flat whatever the compressor prints.
    int64_t bytes = 0;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(pipeFDs[0], block, sizeof block);
        if (got > 0) {
            // An interrupted read is simply repeated. End of data or another error leaves the
            // loop, and the child is still waited for.
            bytes += got;
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipeFDs[0]);
    int status = 0;
    // Waiting also reaps the child, which would otherwise remain as a zombie for as long as the
    // exporter runs.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output from a compressor that crashed or failed may be incomplete, so its count is
    // discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return bytes;
}

// `cook` must still point at a pack in the staging folder, which run removes after this returns.
// `start` comes from run, so the total time includes the cooking.
GameExportReport GameExporter::runWeb(const CookReport& cook, std::chrono::steady_clock::time_point start,
                                      const Progress& progress) const {
    auto report = [&](const std::string& line) {
        if (progress) progress(line);
    };
    // Supplies the tool paths used below as well as the check, which stops the export before a
    // build is attempted.
    const WebToolchain toolchain = WebToolchain::find();
    if (toolchain.problem) throw GameExportError::webToolchain(*toolchain.problem);
    const fs::path site = outputURL();
    const fs::path package = playerPackage();
    const bool release = options.configuration == BuildConfiguration::release;

    // Configured once per build folder; afterwards the build alone runs.
    const std::vector<std::string> prefix = buildEnvironmentPrefix(CookPlatform::web);
    std::vector<std::vector<std::string>> steps;
    std::error_code error;
    // CMake writes this cache when it configures, so its presence stands for an already configured
    // build folder.
    if (!fs::exists(package / buildFolder() / "CMakeCache.txt", error)) steps.push_back(configureCommand());
    steps.push_back(buildCommand());
    std::string shown;
    for (std::vector<std::string>& step : steps) {
        // The prefix is put into the step itself, so the command shown in the progress is the
        // command that runs.
        step.insert(step.begin(), prefix.begin(), prefix.end());
        shown += (shown.empty() ? "" : " && ") + joinedWords(step);
    }
    report("Building " + options.gameTarget + " with Engine for WebAssembly (" + (release ? "release" : "debug") +
           ") (in " + package.string() + ": " + shown + ")");
    std::string output;
    double buildSeconds = 0;
    for (const std::vector<std::string>& step : steps) {
        GameModuleBuilder::StepResult run = GameModuleBuilder::run(step, package);
        // Output is collected over the steps, so a failed build is reported together with what
        // configuring printed.
        output += run.output;
        buildSeconds += run.seconds;
        if (!run.succeeded) throw GameExportError::buildFailed(output);
    }
    report(webSeconds("Built and packaged in %.1f s", buildSeconds));

    // The module and its glue alone: the build folder also holds the
    // engine's objects and the builder's own files, which never ship.
    const std::string wasmName = options.gameTarget + "Player.wasm";
    const std::string glueName = options.gameTarget + "Player.js";
    for (const std::string& name : {wasmName, glueName}) {
        const fs::path product = productsFolder() / name;
        // symlink_status doesn't follow links, so only a real file counts as a product.
        if (!fs::is_regular_file(fs::symlink_status(product, error))) throw GameExportError::missingProduct(product.string());
    }
    const fs::path packaged = webPackagedFolder();
    // Emptied on each run: copy_file refuses to overwrite, and files from an earlier build must
    // not reach the site.
    fs::remove_all(packaged, error);
    fs::create_directories(packaged);
    for (const std::string& name : {wasmName, glueName}) fs::copy_file(productsFolder() / name, packaged / name);

    // The page comes from the engine package, the module from the build, and the pack straight
    // from staging.
    WebSiteInputs inputs{.page = standardizedPath(options.enginePackage) / "Web",
                         .packaged = packaged,
                         .engineResources = webEngineResources(toolchain),
                         .pack = fs::path(cook.packPath)};
    report("Writing " + site.string());
    const std::string packName = options.name + ".pack";
    const std::vector<std::string> resources = assembleWebSite(site, inputs, wasmName, packName, options.name);
    report("Engine resources: " + std::to_string(resources.size()) + " files (WGSL shaders, fonts)");

    // From here on the work is on the site's copy; the linked module in the build folder stays as
    // it was for the next build.
    const fs::path module = site / "app" / wasmName;
    if (release) {
        if (toolchain.wasmOpt && toolchain.optimizationLevel) {
            const int64_t before = size(module);
            fs::path optimised = module;
            // The optimizer writes to a second file next to the module,
            // "PongScenesPlayer.wasm.opt" for instance. The shipped module is replaced only by a
            // complete result, through a rename.
            optimised += ".opt";
            GameModuleBuilder::StepResult run = GameModuleBuilder::run(
                {toolchain.wasmOpt->string(), *toolchain.optimizationLevel, "--strip-debug", "--strip-producers",
                 module.string(), "-o", optimised.string()},
                site);
            buildSeconds += run.seconds;
            if (run.succeeded) {
                fs::rename(optimised, module);
                // Written again after the rename, because the module on disk is no longer the one
                // the site was assembled with.
                writeWebPlayerConfig(site, wasmName, packName);
                report("wasm-opt " + *toolchain.optimizationLevel + ": " + webMegabytes(before) + " \u2192 " +
                       webMegabytes(size(module)) + " in " + webSeconds("%.0f", run.seconds) + " s");
            } else {
                // The partial result goes and the unoptimized module stays, so the site still
                // works. Only the end of the output is shown, where tools usually print their
                // error.
                fs::remove(optimised, error);
                report("Warning: wasm-opt failed, the module ships unoptimized: " + lastCharacters(run.output, 500));
            }
        } else if (!toolchain.wasmOpt) {
            report("Note: wasm-opt isn't installed, so the module isn't optimized for size (install binaryen: "
                   "`apt-get install binaryen`)");
        }
    }

    std::optional<int64_t> gzipBytes, brotliBytes;
    // Sizes are measured for a release only, and a missing tool leaves its size unset. The
    // compressed data itself is not kept.
    if (release) {
        if (toolchain.brotli) report("Measuring the compressed sizes (gzip -9, brotli -q 11)");
        if (toolchain.gzip) gzipBytes = compressedSize(module, {toolchain.gzip->string(), "-9", "-c"});
        if (toolchain.brotli) brotliBytes = compressedSize(module, {toolchain.brotli->string(), "-q", "11", "-c"});
    }

    GameExportReport result;
    result.outputPath = site.string();
    result.executablePath = module.string();
    result.packPath = (site / "game.pack").string();
    result.cook = cook;
    result.buildSeconds = buildSeconds;
    result.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Measured again here, since optimizing may have changed the module's size.
    result.executableBytes = size(module);
    result.totalBytes = size(site);
    result.linking = "static";
    result.wasmGzipBytes = gzipBytes;
    result.wasmBrotliBytes = brotliBytes;
    report(result.summary());
    return result;
}

} // namespace quarn
