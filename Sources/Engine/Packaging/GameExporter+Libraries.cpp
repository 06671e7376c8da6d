/*
 * Decides which shared libraries travel with an exported game and measures what was exported. For
 * Linux, the output of ldd is parsed into name and path pairs, filtered by a fixed list of
 * prefixes, and the matches are copied into a folder. For Windows, DLLs are gathered from the
 * products folder, the runtime's folder and zlib's, in that order, and the first of two equal
 * names wins. The Windows search only returns paths; copying them is left to the caller.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

#include <sys/stat.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

std::string librariesLowercased(std::string_view text) {
    std::string lower(text);
    // The cast matters: tolower is undefined for a negative char, which a UTF-8 byte can be where
    // char is signed.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The value of the first variable whose upper-case name is `name`.
std::optional<std::string> librariesVariable(const ToolEnvironment& environment, std::string_view name) {
    for (const auto& [key, value] : environment) {
        // Windows treats variable names as case-insensitive and often spells this one "Path", so
        // the key is raised to upper case before comparing. `name` must already be in upper case
        // to match.
        std::string upper(key);
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (upper == name) return value;
    }
    return std::nullopt;
}

// The DLLs of a folder, by name, that pass the test.
std::vector<fs::path> librariesDLLs(const fs::path& folder, const std::function<bool(const std::string&)>& accepts) {
    // A missing or unreadable folder gives an empty list, not an exception. An empty `accepts`
    // lets every DLL through.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting makes the result the same from run to run.
    std::sort(names.begin(), names.end());
    std::vector<fs::path> dlls;
    for (const std::string& name : names)
        if (librariesLowercased(name).ends_with(".dll") && (!accepts || accepts(name))) dlls.push_back(folder / name);
    return dlls;
}

} // namespace

const std::vector<std::string>& GameExporter::shippedLibraryPrefixes() {
    // Matched as prefixes because the real names go on with a version: "libspng.so" covers
    // "libspng.so.0". A library outside the list is expected on the player's system and isn't
    // copied.
    static const std::vector<std::string> prefixes = {"libSDL2-2.0.so", "libastcenc.so", "libmpg123.so", "libspng.so",
                                                      "libturbojpeg.so", "libicuuc.so", "libicudata.so"};
    return prefixes;
}

// Keeps lines such as "libspng.so.0 => /usr/lib/libspng.so.0 (0x7f00)", where the words are the
// name, the arrow and an absolute path. "libfoo.so => not found" drops out because its third word
// is "not", and a loader line without an arrow fails the second test.
std::vector<GameExporter::SharedLibrary> GameExporter::sharedLibraries(std::string_view lddOutput) {
    std::vector<SharedLibrary> libraries;
    std::size_t start = 0;
    while (start < lddOutput.size()) {
        std::size_t end = lddOutput.find('\n', start);
        if (end == std::string_view::npos) end = lddOutput.size();
        const std::string_view line = lddOutput.substr(start, end - start);
        // Without a final newline `end` is the size, so `start` lands one past it and the loop
        // ends.
        start = end + 1;
        // The first three words; a carriage return counts as a space, so a
        // line ending in CRLF names the same path.
        std::string_view words[3];
        std::size_t count = 0;
        for (std::size_t i = 0; i < line.size() && count < 3;) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            const std::size_t wordStart = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
            // Trailing blanks leave `i` at the end with an empty word, which must not be counted.
            if (i > wordStart) words[count++] = line.substr(wordStart, i - wordStart);
        }
        if (count == 3 && words[1] == "=>" && words[2].starts_with('/'))
            libraries.push_back({std::string(words[0]), std::string(words[2])});
    }
    return libraries;
}

std::vector<std::string> GameExporter::bundleSharedLibraries(const fs::path& executable, const fs::path& folder,
                                                             const Progress& failed) const {
    // The executable has to exist already and be one that ldd on this machine can read. A failed
    // listing is passed to `failed`, if set, and yields no names, so the export can go on without
    // bundled libraries.
    const GameModuleBuilder::StepResult listed = GameModuleBuilder::run({"ldd", executable.string()}, options.output);
    if (!listed.succeeded) {
        if (failed) failed(firstOutputLine(listed.output));
        return {};
    }
    return copySharedLibraries(sharedLibraries(listed.output), folder);
}

std::vector<std::string> GameExporter::copySharedLibraries(const std::vector<SharedLibrary>& libraries,
                                                           const fs::path& folder) {
    std::vector<std::string> copied;
    const auto& prefixes = shippedLibraryPrefixes();
    for (const SharedLibrary& library : libraries) {
        if (std::none_of(prefixes.begin(), prefixes.end(),
                         [&](const std::string& prefix) { return library.name.starts_with(prefix); }))
            continue;
        // The name becomes a file name in the folder: one plain component.
        if (library.name.find('/') != std::string::npos || library.name == "." || library.name == "..") continue;
        fs::create_directories(folder);
        // The copy takes the name the loader asks for, not the name of the file that a chain of
        // links ends at. A path that doesn't resolve throws, as does a name already present in the
        // folder.
        fs::copy_file(fs::canonical(library.path), folder / library.name);
        copied.push_back(library.name);
    }
    return copied;
}

std::vector<fs::path> GameExporter::windowsLibraries(const fs::path& productsFolder,
                                                     const ToolEnvironment& environment) {
    std::vector<fs::path> searchPath;
    // "C:\a;;C:\b" gives two folders: the first semicolon is at 4, the second at 0 and is skipped,
    // and the rest has none and is taken whole. The break is needed there, since npos + 1 wraps to
    // 0 and nothing would be removed.
    if (std::optional<std::string> path = librariesVariable(environment, "PATH")) {
        std::string_view rest = *path;
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            if (semicolon != 0) searchPath.emplace_back(rest.substr(0, semicolon));
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    // The first folder on the path that has the file wins; a folder that can't be examined counts
    // as not having it.
    auto onPath = [&](const std::string& name) -> std::optional<fs::path> {
        for (const fs::path& folder : searchPath) {
            std::error_code error;
            if (fs::exists(folder / name, error)) return folder / name;
        }
        return std::nullopt;
    };

    std::vector<fs::path> dlls = librariesDLLs(productsFolder, {});
    // Every DLL beside the runtime library is taken, not just the one that was searched for.
    if (std::optional<fs::path> runtime = onPath(std::string(windowsRuntimeLibrary))) {
        std::vector<fs::path> more = librariesDLLs(runtime->parent_path(), {});
        dlls.insert(dlls.end(), more.begin(), more.end());
    }
    std::vector<fs::path> zlib;
    if (std::optional<std::string> zlibFolder = librariesVariable(environment, "ZLIB_DIR"))
        zlib = librariesDLLs(fs::path(*zlibFolder) / "bin", [](const std::string& name) {
            const std::string lower = librariesLowercased(name);
            return lower.starts_with("z") || lower.starts_with("libz");
        });
    // The path is tried only when ZLIB_DIR gave nothing.
    if (zlib.empty())
        for (const char* name : {"zlib1.dll", "z.dll", "libz.dll"})
            if (std::optional<fs::path> found = onPath(name)) zlib.push_back(*found);
    dlls.insert(dlls.end(), zlib.begin(), zlib.end());

    // Names are compared in lower case because Windows would treat "Z.dll" and "z.dll" as one
    // file. The first stays, so a DLL built with the game beats one found elsewhere.
    std::vector<fs::path> unique;
    std::set<std::string> names;
    for (const fs::path& dll : dlls)
        if (names.insert(librariesLowercased(dll.filename().string())).second) unique.push_back(dll);
    return unique;
}

fs::path GameExporter::outputURL() const {
    return options.output / (options.name + (options.platform() == CookPlatform::macos ? ".app" : ""));
}

int64_t GameExporter::size(const fs::path& path) {
    // lstat keeps links from being followed: a link counts as 0 bytes, and so does a missing path.
    // For a folder the sizes of its regular files are summed, and a listing error ends the sum
    // early with what was counted so far.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return int64_t(st.st_size);
    if (!S_ISDIR(st.st_mode)) return 0;
    int64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        struct stat item {};
        if (::lstat(it->path().c_str(), &item) == 0 && S_ISREG(item.st_mode)) total += int64_t(item.st_size);
    }
    return total;
}

} // namespace quarn
