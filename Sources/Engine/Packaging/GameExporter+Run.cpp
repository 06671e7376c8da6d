/*
 * Runs a planned export: cooks the assets into a staging folder, builds the player, assembles a
 * complete game folder and swaps it into place. Web exports share the cooking and the player
 * package, then continue in runWeb. Marker files tell folders made by an exporter from a user's
 * own, and run checks them before it removes or replaces anything. The staging folder sits next to
 * the final one, so large files move by renaming, and it is removed however the run ends.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include <sys/stat.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

using RunClock = std::chrono::steady_clock;

double runSecondsSince(RunClock::time_point start) {
    return std::chrono::duration<double>(RunClock::now() - start).count();
}

void runReport(const GameExporter::Progress& progress, const std::string& line) {
    if (progress) progress(line);
}

std::string runJoined(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
    return text;
}

bool runExists(const fs::path& path) {
    // lstat also sees a link whose target is gone. Such a link still occupies the name, though
    // fs::exists would call it absent.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted; an unlistable folder has none.
std::vector<std::string> runSortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Removes the staging folder when the run ends, however it ends.
struct RunStaging {
    fs::path folder;
    ~RunStaging() {
        // The error code keeps this destructor from throwing, which would end the program if it
        // ran while another exception was being handled.
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

} // namespace

// Accepts a free path or a real folder holding a regular marker file, and throws for anything
// else. A link to an exported folder is refused too, since lstat looks at the link itself.
void GameExporter::checkReplaceable(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    struct stat marker {};
    const fs::path markerPath = path / exportMarker;
    if (!S_ISDIR(st.st_mode) || ::lstat(markerPath.c_str(), &marker) != 0 || !S_ISREG(marker.st_mode))
        throw GameExportError::notAnExport(path.string());
}

// Only the marker's presence and type are tested later; its text is for someone who opens the
// folder.
void GameExporter::writeExportMarker(const fs::path& folder) {
    writeCacheFileAtomically(folder / exportMarker, "Made by the exporter: its next export of this game replaces this folder.\n");
}

// For the name "Pong" this is ".Pong-export" inside the output folder, which keeps it on the same
// file system as the result. Two exports of one name to one output folder would share it, so they
// must not run at the same time.
fs::path GameExporter::stagingFolder() const { return options.output / ("." + options.name + "-export"); }

// The order is what protects the previous export: check both places, clear and mark staging, cook,
// build, assemble, then swap. An exception before the swap leaves the old folder as it was.
GameExportReport GameExporter::run(const Progress& progress) const {
    const RunClock::time_point start = RunClock::now();
    // Checked again although prepare did so, because the paths that are removed and renamed below
    // are built from this name.
    checkName(options.name);
    // Linux folders and web sites are made here; the other layouts need
    // their own machines.
    if (options.platform() != CookPlatform::linux && options.platform() != CookPlatform::web)
        throw GameExportError::wrongPlatform(options.platform());

    const fs::path staging = stagingFolder();
    const fs::path output = outputURL();
    // Neither place is touched unless an earlier export made it.
    checkReplaceable(staging);
    checkReplaceable(output);
    {
        std::error_code error;
        // Clears what an interrupted run left behind. It must come after the marker checks, which
        // show that the folder is an exporter's.
        fs::remove_all(staging, error);
    }
    fs::create_directories(staging);
    // Created only after those checks, so a refused folder is never deleted by the guard.
    const RunStaging removal{staging};
    // Marked before the long work starts: if the process is killed, the next run recognizes the
    // leftover and can clear it.
    writeExportMarker(staging);

    const CookTarget& target = options.cook.target;
    runReport(progress, "Cooking " + runJoined(options.cook.scenes, ", ") + " for " + std::string(target.platform.name()) +
                            " (" + std::string(target.textureFamily.name()) + " textures)");
    const CookReport cook = cookPlan.run(staging);
    runReport(progress, "Cooked: " + cook.summary());
    for (const std::string& warning : cook.warnings) runReport(progress, "Warning: " + warning);

    writePlayerPackage();
    // The guard is still in force during runWeb, so the cooked pack stays available in staging
    // until that returns and is removed afterwards.
    if (options.platform() == CookPlatform::web) return runWeb(cook, start, progress);
    const BuiltPlayer built = options.useDocker ? buildInDocker(staging, progress) : buildNatively(progress);

    // The new folder is assembled inside the staging folder, then renamed
    // into place: until then the previous export stays whole.
    runReport(progress, "Writing " + output.string());
    // The folder already has its final layout here, so putting it in place takes a single rename.
    const fs::path assembly = staging / "output" / options.name;
    fs::create_directories(assembly);
    writeExportMarker(assembly);
    const fs::path executable = assembly / options.name;
    // Copied, not moved, so the build folder keeps its product for the next build. The pack can be
    // moved because it was cooked for this run alone.
    fs::copy_file(built.executable, executable);
    // Links inside a bundle stay links and aren't expanded into second copies of their targets.
    for (const fs::path& bundle : built.bundles)
        fs::copy(bundle, assembly / bundle.filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Same file system: a rename, however large the pack.
    fs::rename(cook.packPath, assembly / (options.name + ".pack"));

    const fs::path lib = assembly / "lib";
    // A build that brought its own folder of libraries has them copied whole. buildNatively leaves
    // it unset, and the executable's needs are then listed on this machine.
    if (built.libraries) {
        for (const std::string& name : runSortedNames(*built.libraries)) {
            // Created inside the loop, so a game without bundled libraries gets no empty lib
            // folder.
            fs::create_directories(lib);
            fs::copy(*built.libraries / name, lib / name, fs::copy_options::recursive);
            runReport(progress, "Bundled " + name);
        }
    } else {
        // Works on the copy, so the build folder keeps its debug info. A failed strip isn't an
        // error: the larger executable runs just as well.
        if (options.configuration == BuildConfiguration::release &&
            GameModuleBuilder::run({"strip", "-g", executable.string()}, options.output).succeeded)
            runReport(progress, "Stripped debug info from " + options.name);
        // Messages name the final path, because the one in staging is gone by the time someone
        // reads them.
        const fs::path shown = output / options.name;
        const std::vector<std::string> bundled =
            bundleSharedLibraries(executable, lib, [&](const std::string& firstLine) {
                runReport(progress, "Warning: couldn't list the shared libraries of " + shown.string() + ": " + firstLine);
            });
        for (const std::string& name : bundled) runReport(progress, "Bundled " + name);
    }
    const fs::path script = assembly / "run.sh";
    {
        // A stream doesn't throw by default, so the flush below is what reveals a full disk. The
        // inner scope closes the file before its permissions change.
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << launcher();
        if (!out.flush())
            throw fs::filesystem_error("Couldn't write the launcher", script, std::make_error_code(std::errc::io_error));
    }
    fs::permissions(script, fs::perms(0755), fs::perm_options::replace);

    // The swap: the previous export aside, the new one in, the old one gone
    // with the staging folder. A failed second rename puts the old one back.
    checkReplaceable(output);
    // This lies inside staging and so on the same file system as the output; moving the old export
    // aside is a rename, not a copy.
    const fs::path previous = staging / "previous";
    const bool replacing = runExists(output);
    if (replacing) fs::rename(output, previous);
    try {
        fs::rename(assembly, output);
    } catch (...) {
        // Using an error code here keeps a failed restore from hiding the first error, which is
        // rethrown below.
        std::error_code error;
        if (replacing) fs::rename(previous, output, error);
        throw;
    }

    GameExportReport report;
    report.outputPath = output.string();
    report.executablePath = (output / options.name).string();
    report.packPath = (output / (options.name + ".pack")).string();
    report.cook = cook;
    report.buildSeconds = built.seconds;
    // Sizes are read after the swap, from the stripped executable and the finished folder with its
    // pack, libraries and launcher.
    report.executableBytes = size(report.executablePath);
    report.totalBytes = size(output);
    report.totalSeconds = runSecondsSince(start);
    report.linking = "static";
    runReport(progress, report.summary());
    return report;
}

// Builds the player package with this machine's tools and collects what the assembly needs: the
// executable, the resource bundles and the build time. Nothing is copied; the paths point into the
// build folder. writePlayerPackage must have run before.
GameExporter::BuiltPlayer GameExporter::buildNatively(const Progress& progress) const {
    const fs::path package = playerPackage();
    runReport(progress, "Building " + options.gameTarget + " with Engine (" + std::string(options.configuration.name()) +
                            ", " + std::string(options.architecture.name()) + ") (in " + package.string() + ": " +
                            runJoined(buildCommand(), " ") + ")");
    const GameModuleBuilder::StepResult built = build();
    char line[64];
    std::snprintf(line, sizeof line, "Built in %.1f s", built.seconds);
    runReport(progress, line);

    std::error_code error;
    // Links are resolved where possible. If the folder doesn't exist the plain path is kept, and
    // the test below then fails with a path that can be shown.
    fs::path products = fs::canonical(productsFolder(), error);
    if (error) products = productsFolder();
    const fs::path executable = products / (options.gameTarget + "Player");
    // A build that reports success may still not have produced this file, for example
    // "PongScenesPlayer" for the target "PongScenes".
    if (!fs::is_regular_file(executable, error)) throw GameExportError::missingProduct(executable.string());
    BuiltPlayer player{.executable = executable, .bundles = {}, .libraries = std::nullopt, .seconds = built.seconds};
    for (const std::string& name : runSortedNames(products))
        if (name.ends_with(".bundle") || name.ends_with(".resources")) player.bundles.push_back(products / name);
    return player;
}

// The name goes in as XML text, where '&' and angle brackets must be escaped but quotes need not
// be. The identifier keeps only letters and digits: "Cats & Dogs" ends as "local.quarn.catsdogs".
std::string GameExporter::infoPlist() const {
    std::string xml;
    for (char c : options.name) {
        if (c == '&')
            xml += "&amp;";
        else if (c == '<')
            xml += "&lt;";
        else if (c == '>')
            xml += "&gt;";
        else
            xml += c;
    }
    // Letters and digits in the Unicode sense, lowercased.
    std::string identifier;
    for (std::size_t i = 0; i < options.name.size();) {
        const std::size_t begin = i;
        const char32_t c = utf8::decode(options.name, i);
        // decode moves `i` past the character it read. If it didn't move, one byte is skipped so
        // the loop can't hang.
        if (i == begin) ++i;
        if (!utf8::isLetter(c) && !utf8::isNumber(c)) continue;
        identifier += utf8::lowercased(std::string_view(options.name).substr(begin, i - begin));
    }
    // Used for both the executable and the display name, so the program inside the app must be
    // called exactly options.name.
    const std::string name = "\t<string>" + xml + "</string>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>CFBundleDevelopmentRegion</key>\n"
           "\t<string>en</string>\n"
           "\t<key>CFBundleExecutable</key>\n" +
           name +
           "\t<key>CFBundleIdentifier</key>\n"
           "\t<string>local.quarn." +
           identifier +
           "</string>\n"
           "\t<key>CFBundleInfoDictionaryVersion</key>\n"
           "\t<string>6.0</string>\n"
           "\t<key>CFBundleName</key>\n" +
           name +
           "\t<key>CFBundlePackageType</key>\n"
           "\t<string>APPL</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n"
           "\t<string>1.0</string>\n"
           "\t<key>CFBundleVersion</key>\n"
           "\t<string>1</string>\n"
           "\t<key>LSMinimumSystemVersion</key>\n"
           "\t<string>14.0</string>\n"
           "\t<key>NSHighResolutionCapable</key>\n"
           "\t<true/>\n"
           "</dict>\n"
           "</plist>\n";
}

// Inside double quotes the shell still interprets backslash, quote, dollar and backtick, so each
// gets a backslash: A$B is written A\$B. Line breaks can't occur, as checkName refuses control
// characters.
std::string GameExporter::launcher() const {
    std::string name;
    for (char c : options.name) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') name += '\\';
        name += c;
    }
    // The script finds its own folder, so it works from any current folder. exec replaces the
    // shell with the game, which then receives signals and sets the exit status directly; the
    // user's arguments follow the pack.
    return "#!/bin/sh\n"
           "# Runs " + name + " with its pack (generated by GameExporter).\n"
           "here=\"$(cd \"$(dirname \"$0\")\" && pwd)\"\n"
           "exec \"$here/" + name + "\" --pack \"$here/" + name + ".pack\" \"$@\"\n";
}

} // namespace quarn
