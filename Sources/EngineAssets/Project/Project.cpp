/*
 * Opens, creates and saves a project folder, and translates between asset paths and files. Opening
 * reads and decodes the project file before it makes any folder, while creating makes the folders
 * first and writes the project file last. Both answer a plain value whose `root` is the base for
 * later paths. The static version check reads the file by itself, without opening the project.
 */
#include "EngineAssets/Project/Project.h"

#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace quarn {

namespace fs = std::filesystem;

std::string ProjectSettings::format() { return FileFormat::tag("Project"); }

void ProjectSettings::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(format(), "format");
    c.encode(currentVersion, "version");
    c.encodeIfPresent(engineVersion, "engineVersion");
    c.encode(name, "name");
    c.encodeIfPresent(game, "game");
    c.encodeIfPresent(build, "build");
    // A runtime section that is set but holds nothing is left out, so it comes back from the file
    // as unset, and the settings before and after compare unequal.
    if (runtime && !runtime->isEmpty()) c.encode(*runtime, "runtime");
}

ProjectSettings ProjectSettings::decode(Decoder& decoder) {
    auto c = decoder.container();
    int64_t version = c.decodeIfPresent<int64_t>("version").value_or(1);
    // Checked before the other keys so that a newer file whose fields have changed type is
    // reported by its version and not as a decoding error.
    if (version > currentVersion) throw AssetError::unsupportedProjectVersion(version);
    ProjectSettings s;
    s.name = c.decodeIfPresent<std::string>("name").value_or("");
    s.engineVersion = c.decodeIfPresent<std::string>("engineVersion");
    s.game = c.decodeIfPresent<GameModuleSettings>("game");
    s.build = c.decodeIfPresent<GameBuildSettings>("build");
    s.runtime = c.decodeIfPresent<ProjectRuntimeSettings>("runtime");
    return s;
}

fs::path standardizedPath(const fs::path& url) {
    std::error_code ec;
    fs::path path = fs::absolute(url, ec);
    // If the path can't be made absolute, the given one is normalized as it is, so the result may
    // then be relative.
    if (ec) path = url;
    path = path.lexically_normal();
    // Normalizing keeps a trailing separator as an empty file name: "/games/demo/" has none, and
    // its parent path is "/games/demo". The root "/" has no relative part and is left alone.
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    return path;
}

namespace {

void writeText(const fs::path& path, const std::string& text) { writeFileAtomically(path, std::string_view(text)); }

// Made beneath the opened folder and never through a link: a downloaded
// project's "Assets" linking elsewhere is refused, and a link where the
// Library belongs (a cache, made again from Assets) is replaced by a folder.
void createFolders(const ConfinedFolder& root) {
    root.makeFolders(Project::assetsFolder);
    root.makeFolders(Project::libraryFolder, ConfinedFolder::InTheWay::replace);
}

} // namespace

Project Project::open(const fs::path& url) {
    fs::path folder = standardizedPath(url);
    // Compared after standardizing, so "/games/demo/Project.json" and the same path with a
    // trailing slash both lead to "/games/demo".
    if (folder.filename() == fileName) folder = folder.parent_path();
    // A regular file in the folder itself: not a link, and not a pipe that
    // would hold the reader until someone writes to it.
    std::vector<uint8_t> bytes;
    // Only the read is inside the try: a file that is there but doesn't decode passes its own
    // error on instead of being called no project.
    try {
        bytes = ConfinedFolder::open(folder).read(fileName);
    } catch (const FileError&) {
        throw AssetError::notAProject(folder.string());
    }
    Project project{folder, AssetJSON::decodeFile<ProjectSettings>(
                                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))};
    // Comes after decoding, so a project file that is refused leaves the folder without new
    // subfolders.
    createFolders(ConfinedFolder::open(folder));
    return project;
}

Project Project::create(const fs::path& url, const std::optional<std::string>& name) {
    fs::path folder = standardizedPath(url);
    if (exists(folder)) throw AssetError::projectExists(folder.string());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw FileError(folder, ec.value(), "couldn't create " + folder.string() + ": " + ec.message());

    // A name given as "" is stored as such, and name() then falls back to the folder's name.
    Project project{folder, ProjectSettings(name.value_or(folder.filename().string()))};
    project.settings.engineVersion = std::string(EngineVersion::current);
    ConfinedFolder root = ConfinedFolder::open(folder);
    createFolders(root);

    // Made new, so an existing ".gitignore" (or a link by that name) stays.
    std::optional<FileDescriptor> gitignore;
    try {
        gitignore = root.createNew(".gitignore");
    } catch (const FileError& error) {
        // An existing entry leaves `gitignore` unset, which skips the write below; any other
        // failure ends the creation.
        if (error.code != EEXIST) throw;
    }
    if (gitignore && !writeAllToDescriptor(gitignore->get(), "# Import cache, rebuilt from Assets/.\n/Library/\n")) {
        // Saved at once, because building the path and message strings may change errno.
        int code = errno;
        throw FileError(folder / ".gitignore", code,
                        "couldn't write " + (folder / ".gitignore").string() + ": " + std::strerror(code));
    }
    // Last on purpose: if an earlier step throws, no project file exists yet, so create() can be
    // run again on the same folder.
    project.saveSettings();
    return project;
}

bool Project::exists(const fs::path& folder) {
    std::error_code ec;
    // The link itself is examined, so a dangling link named like the project file still counts.
    // When the status can't be read, the answer is false.
    return fs::exists(fs::symlink_status(folder / fileName, ec));
}

std::string Project::name() const { return settings.name.empty() ? root.filename().string() : settings.name; }

fs::path Project::url(std::string_view assetPath) const {
    // "." and ".." are resolved in the text and never climb above Assets, so
    // the answer names something inside the folder whatever the text holds.
    std::vector<std::string_view> pieces;
    for (std::string_view piece : pathPieces(assetPath)) {
        if (piece == "..") {
            // With nothing left to remove, ".." is ignored: "Textures/../../a.png" pushes
            // "Textures", pops it, skips the second ".." and ends as "a.png" directly under
            // Assets.
            if (!pieces.empty()) pieces.pop_back();
        } else if (piece != ".") {
            pieces.push_back(piece);
        }
    }
    fs::path result = assetsURL();
    for (std::string_view piece : pieces) result /= fs::path(std::string(piece));
    return result;
}

std::optional<std::string> Project::assetPath(const fs::path& url) const {
    std::error_code ec;
    // The weak form resolves the part of a path that exists and keeps the rest, so a file that is
    // yet to be written gets an asset path too.
    fs::path base = fs::weakly_canonical(standardizedPath(assetsURL()), ec);
    if (ec) return std::nullopt;
    fs::path target = fs::weakly_canonical(standardizedPath(url), ec);
    if (ec) return std::nullopt;
    // Compared component by component and not as text, so "/demo/Assets2/a.png" isn't taken to be
    // inside "/demo/Assets".
    auto b = base.begin(), t = target.begin();
    for (; b != base.end(); ++b, ++t)
        if (t == target.end() || *b != *t) return std::nullopt;
    if (t == target.end()) return std::nullopt;
    std::string path;
    for (; t != target.end(); ++t) {
        // A trailing separator shows up as an empty component, which must not add a "/" to the
        // result.
        if (t->empty()) continue;
        if (!path.empty()) path += '/';
        path += t->string();
    }
    if (path.empty()) return std::nullopt;
    return path;
}

void Project::saveSettings() const { writeText(settingsURL(), AssetJSON::encode(settings)); }

void Project::stampEngineVersion() {
    // An unset version never equals the running one, so a project without a stamp gets its first
    // one here.
    if (settings.engineVersion == EngineVersion::current) return;
    settings.engineVersion = std::string(EngineVersion::current);
    saveSettings();
}

std::optional<EngineVersionMismatch> Project::engineVersionMismatch() const {
    return EngineVersionMismatch::check(settings.engineVersion);
}

std::optional<EngineVersionMismatch> Project::engineVersionMismatch(const fs::path& url) {
    fs::path file = url.filename() == fileName ? url : url / fileName;
    try {
        // A bare "Project.json" has an empty parent path, which stands for the current folder.
        std::vector<uint8_t> bytes = ConfinedFolder::open(file.parent_path().empty() ? "." : file.parent_path())
                                         .read(fileName);
        // Parsed as a plain tree and not as ProjectSettings, so the check also answers for
        // projects that open() would refuse, such as one with a newer "version" or a wrong type in
        // another section.
        JSONValue tree = JSONValue::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!tree.isObject()) return std::nullopt;
        const JSONValue* version = tree.member("engineVersion");
        if (!version || version->isNull() || !version->isString()) return std::nullopt;
        return EngineVersionMismatch::check(*version->asString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quarn
