#include "Engine/Packaging/GameExporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Copies the folders and regular files below `from` into `to` (made when
// missing). Links and other kinds are left behind, so nothing outside the
// tree is read through them, and nothing in the copy points back out.
void copyWebTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
        const fs::file_status status = it->symlink_status();
        const fs::path target = to / it->path().lexically_relative(from);
        if (fs::is_directory(status))
            fs::create_directory(target);
        else if (fs::is_regular_file(status))
            fs::copy_file(it->path(), target);
    }
}

// Whether `path` lies strictly inside `root`; both standardised, links resolved.
bool webPathIsInside(const fs::path& path, const fs::path& root) {
    const std::string& p = path.native();
    const std::string& r = root.native();
    if (r == "/") return p.size() > 1 && p.front() == '/';
    return p.size() > r.size() + 1 && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// The resources below the root that ship, as (relative path, resolved file),
// sorted by relative path. An entry that can't be read, a link that leaves the
// root and a folder link are passed over.
std::vector<std::pair<std::string, fs::path>> webResourceFiles(const fs::path& resources) {
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code error;
    const fs::path root = fs::canonical(resources, error);
    if (error || !fs::is_directory(root, error)) return files;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError) continue;
        const fs::path resolved = fs::canonical(it->path(), entryError);
        if (entryError || !webPathIsInside(resolved, root)) continue;
        std::string relative = resolved.native().substr(root.native() == "/" ? 1 : root.native().size() + 1);
        if (!GameExporter::shipsWebResource(relative)) continue;
        files.emplace_back(std::move(relative), resolved);
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                files.end());
    return files;
}

} // namespace

bool GameExporter::shipsWebResource(std::string_view relative) {
    if (relative == "Info.plist" || relative == ".DS_Store" || relative.ends_with("/.DS_Store")) return false;
    if (relative.starts_with("Shaders/") && !relative.ends_with(".wgsl")) return false;
    return true;
}

std::string GameExporter::json(const JSONValue& value) {
    std::optional<std::string> text = JSONWriter::write(value, JSONWriter::Options{.pretty = true, .nonFiniteAsStrings = false});
    if (!text) throw Error("A non-finite number can't be written as JSON");
    // A "/" only ever stands inside a string, and the writer leaves it bare.
    std::string escaped;
    escaped.reserve(text->size() + 16);
    for (char c : *text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    escaped += '\n';
    return escaped;
}

std::optional<int64_t> GameExporter::fileSize(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return int64_t(st.st_size);
}

std::optional<std::string> GameExporter::packHash(const fs::path& pack) {
    // Not blocking on a FIFO, not reading a folder.
    const int fd = ::open(pack.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    char header[48];
    std::size_t done = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (done < sizeof header) {
            const ssize_t got = ::read(fd, header + done, sizeof header - done);
            if (got <= 0) break;
            done += std::size_t(got);
        }
    }
    ::close(fd);
    if (done != sizeof header) return std::nullopt;
    std::string hash(header + 32, 16);
    // A byte beyond ASCII decodes to no hexadecimal digit, so checking the
    // bytes is checking the decoded text.
    if (!std::all_of(hash.begin(), hash.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }))
        return std::nullopt;
    return hash;
}

void GameExporter::writeWebPlayerConfig(const fs::path& site, const std::string& wasmName, const std::string& packName) {
    // Text that isn't UTF-8 would make the file unreadable as JSON.
    JSONObject config{{"wasm", JSONValue("app/" + utf8::repaired(wasmName))},
                      {"pack", JSONValue("game.pack")},
                      {"packName", JSONValue(utf8::repaired(packName))},
                      {"engine", JSONValue("engine/manifest.json")},
                      {"args", JSONValue(JSONArray())}};
    if (std::optional<int64_t> size = fileSize(site / "game.pack")) config.set("packSize", JSONValue(*size));
    if (std::optional<std::string> hash = packHash(site / "game.pack")) config.set("packHash", JSONValue(*hash));
    if (std::optional<int64_t> size = fileSize(site / "app" / wasmName)) config.set("wasmSize", JSONValue(*size));
    writeCacheFileAtomically(site / "player.json", json(JSONValue(std::move(config))));
}

std::string GameExporter::webReadme(const std::string& gameName) {
    return gameName + R"(: a web build (exported by the Quarn engine)

This folder is a static website. Upload all of it to any web server or static host (GitHub
Pages, Netlify, S3, nginx, Apache, ...) and open index.html there. Opening index.html from
the disk (file://) doesn't work: browsers only load WebAssembly over HTTP(S).

Hosting
- Serve .wasm files as application/wasm (most servers and hosts already do). With another
  type the browser refuses to compile the game.
- Turn on gzip or brotli compression if the host offers it: the .wasm is much smaller
  compressed.
- Nothing else is needed: no special headers (no cross-origin isolation), no server code.

Trying it locally
    python3 -m http.server 8080      (in this folder), then open http://localhost:8080/

Browsers
The game renders with WebGPU: a recent Chrome or Edge (113 or later), or Safari 26 or later,
with hardware acceleration on. Other browsers show a message instead.

Files
index.html, loader.js   the page and its loader (saves.js keeps saves in the browser)
app/                    the game (WebAssembly) and its JavaScript glue
engine/                 the engine's shaders and fonts (manifest.json lists them)
game.pack               the game's assets
player.json             what the loader starts (page options: ?scene=<path>, ?args=a,b)
)";
}

std::vector<std::string> GameExporter::assembleWebSite(const fs::path& site, const WebSiteInputs& inputs,
                                                       const std::string& wasmName, const std::string& packName,
                                                       const std::string& gameName) {
    // Only a site the exporter made is removed; an absent folder is fine.
    checkReplaceable(site);
    {
        std::error_code error;
        fs::remove_all(site, error);
    }
    fs::create_directories(site);
    // First, so that a site left half-built is still replaced next time. The
    // site is made again by every export, so no file of it is flushed to disk
    // (the copies are not either).
    writeExportMarker(site);

    for (const char* page : {"index.html", "loader.js", "saves.js"}) fs::copy_file(inputs.page / page, site / page);
    copyWebTree(inputs.packaged, site / "app");

    std::vector<std::string> copied;
    for (auto& [relative, file] : webResourceFiles(inputs.engineResources)) {
        const fs::path target = site / "engine" / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(file, target);
        copied.push_back(std::move(relative));
    }
    fs::create_directories(site / "engine");
    JSONArray files;
    for (const std::string& path : copied) files.push_back(JSONValue(path));
    writeCacheFileAtomically(site / "engine/manifest.json", json(JSONValue(JSONObject{{"files", JSONValue(std::move(files))}})));

    fs::copy_file(inputs.pack, site / "game.pack");
    writeWebPlayerConfig(site, wasmName, packName);
    writeCacheFileAtomically(site / "README.txt", webReadme(gameName));
    return copied;
}

} // namespace quarn
