#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/SecureRandom.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

/// Something, even a dangling link, is at the asset path, reached from the
/// open Assets folder without a link.
bool existsAt(const ConfinedFolder& assets, const std::string& path) { return assets.status(path).has_value(); }

bool isRealFolder(const ConfinedFolder& assets, const std::string& path) {
    std::optional<struct stat> status = assets.status(path);
    return status && S_ISDIR(status->st_mode);
}

FileError fileError(const fs::path& path, int code, const std::string& what) {
    return FileError(path, code, what + ": " + std::strerror(code));
}

/// The folder with plain name pieces appended one at a time: never an
/// absolute part, which would replace the folder.
std::optional<fs::path> joinedInside(const fs::path& folder, std::string_view relative) {
    fs::path result = folder;
    for (std::string_view piece : pathPieces(relative)) {
        if (piece == "." || piece == ".." || piece.find('\0') != std::string_view::npos) return std::nullopt;
        fs::path part{std::string(piece)};
        if (part.is_absolute() || part.has_root_path()) return std::nullopt;
        result /= part;
    }
    return result;
}

/// Copies a file to a new asset path: the target is created exclusively
/// beneath the open Assets folder and never through a link, so nothing
/// planted there is followed or replaced; a failed copy leaves no
/// half-written target. False when something is at the target already.
bool copyToNewFile(const fs::path& source, const ConfinedFolder& assets, const std::string& path) {
    int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) throw fileError(source, errno, "couldn't read " + source.string());
    FileDescriptor input(in);
    struct stat st {};
    if (::fstat(in, &st) != 0) throw fileError(source, errno, "couldn't read " + source.string());
    if (!S_ISREG(st.st_mode)) throw fileError(source, EINVAL, "couldn't read " + source.string());
    fs::path target = assets.pathOf(path);
    FileDescriptor output;
    try {
        output = assets.createNew(path, st.st_mode & 0777);
    } catch (const FileError& error) {
        if (error.code == EEXIST) return false;
        throw;
    }
    int out = output.get();
    int code = 0;
    off_t remaining = st.st_size;
    bool kernelCopy = true;
    while (remaining > 0 && code == 0) {
        ssize_t n = kernelCopy ? ::copy_file_range(in, nullptr, out, nullptr, std::size_t(remaining), 0) : -1;
        if (n < 0 && kernelCopy && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            kernelCopy = false;
            continue;
        }
        if (!kernelCopy) {
            char buffer[65536];
            n = ::read(in, buffer, sizeof buffer);
            if (n > 0 && !writeAllToDescriptor(out, std::string_view(buffer, std::size_t(n)))) n = -1;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = errno;
        else if (n == 0) break;
        else remaining -= n;
    }
    if (::close(output.release()) != 0 && code == 0) code = errno;
    if (code != 0) {
        try {
            assets.removeFile(path);
        } catch (const FileError&) {
        }
        throw fileError(target, code, "couldn't copy " + source.string() + " to " + target.string());
    }
    return true;
}

bool sameFiles(const fs::path& a, const fs::path& b) {
    try {
        return readWholeFile(a) == readWholeFile(b);
    } catch (const std::exception&) {
        return false;
    }
}

bool sameContents(const fs::path& outside, const ConfinedFolder& assets, const std::string& path) {
    try {
        return readWholeFile(outside) == assets.read(path);
    } catch (const std::exception&) {
        return false;
    }
}

/// The relative reference a glTF names, in the form it is copied under, or
/// none when it must not be followed. Decoding comes first, so no encoded
/// form slips past the checks.
std::optional<std::string> safeReference(const std::string& uri) {
    std::string text = percentDecoded(uri).value_or(uri);
    if (text.empty() || text.front() == '/' || text.find('\0') != std::string::npos) return std::nullopt;
    // Any scheme ("data:", "file:", "https://"): a relative reference keeps
    // ":" out of its first piece.
    if (text.find("://") != std::string::npos) return std::nullopt;
    if (text.substr(0, text.find('/')).find(':') != std::string::npos) return std::nullopt;
    std::string joined;
    for (std::string_view piece : pathPieces(text)) {
        if (piece == "." || piece == "..") return std::nullopt;
        if (!joined.empty()) joined += '/';
        joined += piece;
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

} // namespace

// MARK: Paths

std::string AssetDatabase::validated(std::string_view given) {
    std::string_view text = given;
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    // No control byte (NUL, line breaks, escapes, DEL): names must print
    // and log as the text they are.
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    bool valid = !text.empty() && !text.ends_with(".meta") && plain;
    std::size_t start = 0;
    while (valid && start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        // Empty, ".", ".." and hidden pieces alike.
        if (end == start || text[start] == '.') valid = false;
        start = end + 1;
    }
    if (!valid) throw AssetFileError::invalidPath(std::string(given));
    return std::string(text);
}

std::vector<std::string> AssetDatabase::folders() const {
    assertMainThread("AssetDatabase::folders");
    std::vector<std::string> list;
    walkAssetTree(standardizedPath(project_.assetsURL()), [&](const AssetTreeItem& item) {
        if (S_ISDIR(item.status.st_mode)) list.push_back(item.path);
    });
    std::sort(list.begin(), list.end());
    return list;
}

bool AssetDatabase::isFolder(std::string_view path) const {
    struct stat st {};
    return ::stat(project_.url(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AssetDatabase::uniquePath(std::string_view path) const { return uniquePath(path, {}); }

std::string AssetDatabase::uniquePath(std::string_view path, const std::unordered_set<std::string>& excluding) const {
    std::optional<ConfinedFolder> assets;
    try {
        assets = assetsFolder();
    } catch (const FileError&) {
    }
    // Only what is there, reached without a link, is taken: a path beyond a
    // link is free here and refused by the operation that would use it.
    auto isFree = [&](const std::string& candidate) {
        return !excluding.contains(candidate) && !(assets && existsAt(*assets, candidate));
    };
    std::string original(path);
    if (isFree(original)) return original;
    std::string extension = pathFileExtension(original);
    std::string stem = extension.empty() ? original : pathDeletingExtension(original);
    std::string suffix = extension.empty() ? "" : "." + extension;
    for (int64_t n = 2;; ++n) {
        std::string candidate = stem + " " + std::to_string(n) + suffix;
        if (isFree(candidate)) return candidate;
    }
}

void AssetDatabase::requireConfined(const std::string& path, std::string_view given) const {
    // Each folder on the way that exists must be a real folder (a link there
    // is its own status, not a folder's); the missing rest are plain names
    // that will be made as real folders. The change itself goes through the
    // open Assets folder too, so a folder swapped for a link after this look
    // is refused there.
    try {
        ConfinedFolder assets = assetsFolder();
        std::string prefix;
        bool confined = true;
        const std::string parent = pathDeletingLastComponent(path);
        for (std::string_view piece : pathPieces(parent)) {
            if (!prefix.empty()) prefix += '/';
            prefix += piece;
            std::optional<struct stat> status = assets.status(prefix);
            if (!status) break;
            if (!S_ISDIR(status->st_mode)) {
                confined = false;
                break;
            }
        }
        if (confined) return;
    } catch (const FileError&) {
    }
    throw AssetFileError::invalidPath(std::string(given));
}

// MARK: Changing the tree

AssetScanReport AssetDatabase::createFolder(std::string_view given) {
    assertMainThread("AssetDatabase::createFolder");
    std::string path = validated(given);
    requireConfined(path, given);
    ConfinedFolder assets = assetsFolder();
    if (existsAt(assets, path)) throw AssetFileError::exists(path);
    if (willChange) willChange(project_.url(path));
    assets.makeFolders(path);
    return refresh();
}

void AssetDatabase::renameItem(const ConfinedFolder& assets, const std::string& from, const std::string& to,
                               bool replace) {
    if (willRename) willRename(project_.url(from), project_.url(to));
    assets.rename(from, to, replace);
}

AssetScanReport AssetDatabase::move(std::string_view givenFrom, std::string_view givenTo) {
    assertMainThread("AssetDatabase::move");
    std::string from = validated(givenFrom);
    std::string to = validated(givenTo);
    if (from == to) return AssetScanReport();
    requireConfined(from, givenFrom);
    requireConfined(to, givenTo);
    ConfinedFolder assets = assetsFolder();
    std::optional<struct stat> sourceStatus = assets.status(from);
    if (!sourceStatus) throw AssetFileError::notFound(from);
    bool caseOnly = utf8::lowercased(from) == utf8::lowercased(to);
    if (std::optional<struct stat> destinationStatus = assets.status(to)) {
        // On a case-sensitive file system the other spelling may be another
        // file, which a case-only rename must not replace.
        bool sameItem =
            destinationStatus->st_dev == sourceStatus->st_dev && destinationStatus->st_ino == sourceStatus->st_ino;
        if (!caseOnly || !sameItem) throw AssetFileError::exists(to);
    }
    if (to.starts_with(from + "/")) throw AssetFileError::intoItself(from);

    if (willChange) willChange(project_.url(to));
    std::string parent = pathDeletingLastComponent(to);
    if (!parent.empty()) assets.makeFolders(parent);
    if (caseOnly) {
        // Through a temporary name, for file systems that ignore case.
        std::string folder = pathDeletingLastComponent(from);
        std::string temporary = (folder.empty() ? "" : folder + "/") + ".rename-" + randomUUIDString();
        renameItem(assets, from, temporary, false);
        try {
            renameItem(assets, temporary, to, false);
        } catch (...) {
            // Left under the hidden name, the next scan would orphan the
            // sidecar and lose the asset's id.
            try {
                assets.rename(temporary, from, false);
            } catch (const FileError&) {
            }
            throw;
        }
    } else {
        // The rename itself refuses a name taken since the look above.
        renameItem(assets, from, to, false);
    }
    if (!isRealFolder(assets, to)) {
        std::string sidecar = from + ".meta";
        if (existsAt(assets, sidecar)) renameItem(assets, sidecar, to + ".meta", true);
    }
    return refresh();
}

AssetScanReport AssetDatabase::deleteItem(std::string_view given) {
    assertMainThread("AssetDatabase::deleteItem");
    std::string path = validated(given);
    requireConfined(path, given);
    ConfinedFolder assets = assetsFolder();
    if (!existsAt(assets, path)) throw AssetFileError::notFound(path);
    // A link is removed itself, never followed; so are links inside a folder.
    bool folder = isRealFolder(assets, path);
    if (willChange) willChange(project_.url(path));
    assets.remove(path);
    if (!folder) {
        std::string sidecar = path + ".meta";
        if (existsAt(assets, sidecar)) assets.removeFile(sidecar);
    }
    return refresh();
}

// MARK: Bringing files in

std::vector<std::string> AssetDatabase::gltfExternalURIs(const fs::path& url) {
    std::vector<uint8_t> bytes;
    try {
        bytes = readWholeFile(url);
    } catch (const std::exception&) {
        return {};
    }
    return gltfExternalURIsOfText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> AssetDatabase::gltfExternalURIsOfText(std::string_view text) {
    JSONValue document;
    try {
        document = JSONValueParser::parse(text, {.entityReferences = false});
    } catch (const std::exception&) {
        return {};
    }
    const JSONObject* root = document.asObject();
    if (!root) return {};
    std::vector<std::string> candidates;
    for (std::string_view key : {"buffers", "images"}) {
        const JSONValue* list = root->find(key);
        if (!list || list->isNull()) continue;
        const JSONArray* items = list->asArray();
        if (!items) return {};
        for (const JSONValue& item : *items) {
            const JSONObject* fields = item.asObject();
            if (!fields) return {};
            const JSONValue* uri = fields->find("uri");
            if (!uri || uri->isNull()) continue;
            if (!uri->asString()) return {};
            candidates.push_back(*uri->asString());
        }
    }
    std::vector<std::string> taken;
    std::unordered_set<std::string> seen;
    for (const std::string& candidate : candidates) {
        std::optional<std::string> reference = safeReference(candidate);
        if (reference && seen.insert(*reference).second) taken.push_back(std::move(*reference));
    }
    return taken;
}

std::vector<std::string> AssetDatabase::importFiles(const std::vector<fs::path>& files, std::string_view givenFolder) {
    assertMainThread("AssetDatabase::importFiles");
    std::string folder = givenFolder.empty() ? std::string() : validated(givenFolder);
    ConfinedFolder assets = assetsFolder();
    std::error_code ec;
    fs::path assetsPath = fs::weakly_canonical(standardizedPath(project_.assetsURL()), ec);
    std::string prefix = assetsPath.native() + "/";

    struct Copy {
        fs::path source;
        std::string path;
    };
    struct Entry {
        std::optional<std::string> path;
        /// The file itself first, then its companions; empty when it lies
        /// in Assets already.
        std::vector<Copy> copies;
    };
    std::vector<Entry> entries;
    entries.reserve(files.size());
    // One set of taken names for the files and their companions alike, so a
    // file never lands where a companion of the same call goes; the files
    // by the place they take, to compare a companion landing there.
    std::unordered_set<std::string> chosen;
    std::unordered_map<std::string, fs::path> filesByTarget;
    std::unordered_set<std::string> confinedFolders;
    auto confine = [&](const std::string& target, std::string_view given) {
        if (confinedFolders.insert(pathDeletingLastComponent(target)).second) requireConfined(target, given);
    };

    // Plan everything first: a refusal leaves the disk as it was.
    for (const fs::path& given : files) {
        fs::path standardized = standardizedPath(given);
        char* real = ::realpath(standardized.c_str(), nullptr);
        if (!real) throw AssetFileError::missingSource(standardized.string());
        fs::path url(real);
        std::free(real);
        struct stat st {};
        if (::stat(url.c_str(), &st) != 0) throw AssetFileError::missingSource(url.string());
        if (url.native().starts_with(prefix)) {
            entries.push_back(Entry{url.native().substr(prefix.size()), {}});
            continue;
        }
        std::string name = url.filename().string();
        if (name.starts_with('.') || pathFileExtension(name) == "meta") throw AssetFileError::invalidPath(name);
        // Only regular files are copied: no folder trees, devices or pipes.
        if (!S_ISREG(st.st_mode)) throw AssetFileError::missingSource(url.string());
        std::string target = uniquePath(folder.empty() ? name : folder + "/" + name, chosen);
        chosen.insert(target);
        filesByTarget.emplace(target, url);
        confine(target, name);
        Entry entry{target, {Copy{url, target}}};

        std::string extension = pathFileExtension(name);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (extension == "gltf") {
            fs::path modelFolder = url.parent_path();
            std::string targetFolder = pathDeletingLastComponent(target);
            for (const std::string& reference : gltfExternalURIs(url)) {
                std::optional<fs::path> source = joinedInside(modelFolder, reference);
                if (!source) continue;
                // A companion must stay in the model's folder once links are
                // resolved, and be a regular file.
                fs::path resolved = fs::canonical(*source, ec);
                struct stat companion {};
                if (ec || !isPathInside(resolved, modelFolder) || ::stat(resolved.c_str(), &companion) != 0 ||
                    !S_ISREG(companion.st_mode))
                    continue;
                std::string path = targetFolder.empty() ? reference : targetFolder + "/" + reference;
                // Never a hidden file or a sidecar of another asset.
                try {
                    path = validated(path);
                } catch (const AssetFileError&) {
                    continue;
                }
                confine(path, path);
                if (chosen.contains(path)) {
                    // Planned in this call already: a companion another model
                    // brings keeps its first copy; a file of the call there
                    // must hold the same bytes, or the call stops.
                    auto file = filesByTarget.find(path);
                    if (file == filesByTarget.end() || sameFiles(resolved, file->second)) continue;
                    throw AssetFileError::exists(path);
                }
                if (existsAt(assets, path)) {
                    if (sameContents(resolved, assets, path)) continue;
                    throw AssetFileError::exists(path);
                }
                chosen.insert(path);
                entry.copies.push_back(Copy{resolved, path});
            }
        }
        entries.push_back(std::move(entry));
    }

    std::unordered_set<std::string> madeFolders;
    for (const Entry& entry : entries) {
        for (const Copy& copy : entry.copies) {
            if (willChange) willChange(project_.url(copy.path));
            std::string parent = pathDeletingLastComponent(copy.path);
            if (!parent.empty() && madeFolders.insert(parent).second) assets.makeFolders(parent);
            // An existing target stays, such as a buffer two models share.
            copyToNewFile(copy.source, assets, copy.path);
        }
    }
    refreshAsync();

    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (Entry& entry : entries)
        if (entry.path) paths.push_back(std::move(*entry.path));
    return paths;
}

// MARK: Source bytes and authoring

PackBytes AssetDatabase::fileData(const AssetID& id) const {
    if (pack_) return pack_->data(id);
    FileDescriptor fd = openSource(id);
    return PackBytes(readToEnd(fd.get(), project_.url(record(id)->path)));
}

FileDescriptor AssetDatabase::openSource(const AssetID& id) const {
    if (pack_) throw AssetError::unreadable(id.description() + ": a pack holds no files to open");
    const AssetRecord* r = record(id);
    if (!r) throw AssetError::noSuchAsset(id.description());
    try {
        return assetsFolder().openForReading(r->path);
    } catch (const FileError& error) {
        if (error.code == ELOOP) throw AssetError::unreadable(r->path + ": " + error.reason);
        throw;
    }
}

std::optional<AssetID> AssetDatabase::assetIDForTableValue(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    if (text.starts_with(AssetReference::scheme)) {
        std::optional<AssetReference> reference = AssetReference::parse(text);
        if (!reference || !record(reference->asset)) return std::nullopt;
        return reference->asset;
    }
    text = withoutAssetsFolder(text);
    return idForPath(text);
}

std::optional<AssetID> AssetDatabase::assetIDForScriptValue(std::string_view text) const {
    return assetIDForTableValue(utf8::trimmingWhiteSpace(text));
}

AssetID AssetDatabase::createFile(std::string_view given, const std::function<std::string()>& encode,
                                  std::optional<std::string_view> importer) {
    assertMainThread("AssetDatabase::create");
    std::string path = validated(given);
    requireConfined(path, given);
    fs::path url = project_.url(path);
    if (existsAt(assetsFolder(), path)) throw AssetFileError::exists(path);
    // A file another importer would take must not be written as this kind.
    if (importer) {
        const AnyAssetImporter* claimant = importers.importerForExtension(pathFileExtension(path));
        if (!claimant || claimant->name != *importer) throw AssetError::noSuchAsset(path);
    }
    std::string bytes = encode();
    if (willChange) willChange(url);
    ConfinedFolder assets = assetsFolder();
    std::string parent = pathDeletingLastComponent(path);
    if (!parent.empty()) assets.makeFolders(parent);
    // Written beside the name and moved in without replacing, so a file
    // that appeared since the check above is never lost.
    std::string staged = (parent.empty() ? std::string() : parent + "/") + "." + pathLastComponent(path) +
                         ".new-" + AssetID::random().description();
    assets.writeAtomically(staged, std::string_view(bytes));
    try {
        assets.rename(staged, path, false);
    } catch (const FileError& error) {
        try {
            assets.removeFile(staged);
        } catch (const std::exception&) {
        }
        if (error.code == EEXIST) throw AssetFileError::exists(path);
        throw;
    }
    refresh();
    std::optional<AssetID> id = idForPath(path);
    if (!id) throw AssetError::noSuchAsset(path);
    if (importer && record(*id)->importer != *importer) throw AssetError::noSuchAsset(path);
    return *id;
}

std::vector<std::string> AssetDatabase::writeFile(const AssetID& id, const std::function<std::string()>& encode,
                                                  std::optional<std::string_view> importer) {
    assertMainThread("AssetDatabase::write");
    const AssetRecord* r = record(id);
    if (!r || (importer && r->importer != *importer)) throw AssetError::noSuchAsset(id.description());
    std::string path = r->path;
    std::string bytes = encode();
    requireConfined(path, path);
    if (willChange) willChange(project_.url(path));
    assetsFolder().writeAtomically(path, std::string_view(bytes));
    AssetScanReport report = refresh();

    std::vector<std::string> messages;
    std::string prefix = path + ": ";
    for (const std::string& warning : report.warnings)
        if (warning.starts_with(prefix)) messages.push_back(warning.substr(prefix.size()));
    for (const AssetScanReport::Failure& failure : report.errors)
        if (failure.path == path) messages.push_back("import failed: " + failure.message);
    return messages;
}

std::optional<std::string> AssetDatabase::authoredBytes(const AssetID& id, std::string_view importer,
                                                        bool fromPack) const {
    const AssetRecord* r = record(id);
    if (!r || r->importer != importer) return std::nullopt;
    try {
        if (fromPack && pack_) {
            PackBytes bytes = pack_->data(id);
            return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        std::vector<uint8_t> bytes = assetsFolder().read(r->path);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

AssetID AssetDatabase::createPrefab(std::span<const uint8_t> bytes, std::string_view path) {
    return createFile(path, [&] { return std::string(bytes.begin(), bytes.end()); });
}

void AssetDatabase::writePrefab(std::span<const uint8_t> bytes, const AssetID& id) {
    writeFile(id, [&] { return std::string(bytes.begin(), bytes.end()); });
}

} // namespace quarn
