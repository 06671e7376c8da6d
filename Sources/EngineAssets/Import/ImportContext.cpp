#include "EngineAssets/Import/ImportContext.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineScene/JSON/HexText.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

void DependencyLog::record(LibraryIndex::Dependency dependency) { record(std::move(dependency), nullptr, nullptr); }

void DependencyLog::record(LibraryIndex::Dependency dependency, std::shared_ptr<JobHandle> job,
                           std::shared_ptr<const std::string> hash) {
    std::lock_guard lock(mutex_);
    std::string path = dependency.path;
    byPath_.insert_or_assign(std::move(path), Entry{std::move(dependency), std::move(job), std::move(hash)});
}

std::vector<LibraryIndex::Dependency> DependencyLog::all() const {
    for (;;) {
        std::vector<std::shared_ptr<JobHandle>> pending;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [path, entry] : byPath_)
                if (entry.job && !entry.job->isComplete()) pending.push_back(entry.job);
            if (pending.empty()) {
                std::vector<LibraryIndex::Dependency> list;
                list.reserve(byPath_.size());
                for (const auto& [path, entry] : byPath_) {
                    list.push_back(entry.dependency);
                    if (entry.hash) list.back().hash = *entry.hash;
                }
                return list;
            }
        }
        // Waited for without the lock: a wait runs other jobs meanwhile,
        // and those may record here.
        for (const std::shared_ptr<JobHandle>& job : pending) JobSystem::shared().wait(job);
    }
}

namespace {

std::vector<std::string> pieces(std::string_view path) {
    std::vector<std::string_view> views = pathPieces(path);
    return {views.begin(), views.end()};
}

} // namespace

std::string ImportContext::normalizedPath(std::string_view assetPath, std::string_view relativePath) {
    std::vector<std::string> folder = pieces(assetPath);
    if (!folder.empty()) folder.pop_back();
    for (std::string& piece : pieces(relativePath)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!folder.empty()) folder.pop_back();
            continue;
        }
        folder.push_back(std::move(piece));
    }
    std::string joined;
    for (const std::string& piece : folder) {
        if (!joined.empty()) joined += '/';
        joined += piece;
    }
    return joined;
}

fs::path ImportContext::assetsFolder() const {
    fs::path folder = sourceURL;
    for (std::size_t n = pieces(assetPath).size(); n > 0; --n) folder = folder.parent_path();
    return folder;
}

namespace {

// Files from this size on are hashed on a worker.
constexpr std::size_t backgroundHashSize = std::size_t(1) << 20;

// Same file, same size, same modification time: what the re-import check
// compares before it hashes.
bool sameContentState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A dependency being read, shared with the worker that hashes it.
struct OpenedDependency {
    FileDescriptor fd;
    struct stat before {};
    // Written by `hashAgain`, read once its job is complete. Until the hash
    // is known it is a text no content hashes to, so a file that changed
    // under the second read counts as changed at the next check, also once
    // it is gone ("" would read as a file that was missing all along).
    std::string hash = "changed";

    // The hash of the file read again in pieces, which are the bytes the
    // import read as long as its state stays `before` throughout that read
    // and this one (the import checks its own read).
    void hashAgain() {
        const std::size_t size = std::size_t(before.st_size);
        ContentHash::Hasher hasher(size);
        uint8_t piece[1 << 16];
        for (std::size_t done = 0; done < size;) {
            ssize_t n = ::pread(fd.get(), piece, std::min(sizeof piece, size - done), off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            hasher.add({piece, std::size_t(n)});
            done += std::size_t(n);
        }
        struct stat after {};
        if (::fstat(fd.get(), &after) != 0 || !sameContentState(before, after)) return;
        hash = hex::text64(hasher.value());
    }
};

// The Assets folder opened from its parent, itself not a link.
ConfinedFolder openAssets(const fs::path& assets) {
    return ConfinedFolder::open(assets.parent_path()).folder(assets.filename().string());
}

} // namespace

FileDescriptor ImportContext::openSource() const {
    // A source of the project is opened beneath its Assets folder, so a
    // folder or the file swapped for a link since the scan leads nowhere else.
    fs::path assets = assetsFolder();
    fs::path expected = assets;
    for (const std::string& piece : pieces(assetPath)) expected /= piece;
    if (assetPath.empty() || expected != sourceURL) return openRegularFile(sourceURL);
    return openAssets(assets).openForReading(assetPath);
}

std::vector<uint8_t> ImportContext::data() const {
    FileDescriptor fd = openSource();
    return readToEnd(fd.get(), sourceURL);
}

std::optional<AssetID> AssetPathTable::find(std::string_view path) const {
    if (!paths_) return std::nullopt;
    // The renderer looks paths up every frame: reuse one key buffer per
    // thread rather than allocating a string per look-up.
    thread_local std::string key;
    key.assign(path);
    auto found = paths_->find(key);
    if (found == paths_->end()) return std::nullopt;
    return found->second;
}

const AssetPathTable::Map& AssetPathTable::all() const {
    static const Map none;
    return paths_ ? *paths_ : none;
}

bool AssetValueTest::operator()(std::string_view value) {
    if (value.starts_with(AssetReference::scheme)) {
        std::optional<AssetReference> reference = AssetReference::parse(value);
        if (!reference) return false;
        if (!ids_) {
            ids_.emplace();
            for (const auto& [path, id] : paths_.all()) ids_->insert(id);
        }
        return ids_->contains(reference->asset);
    }
    value = withoutAssetsFolder(value);
    return paths_.contains(value);
}

std::optional<AssetID> ImportContext::asset(std::string_view relativePath) const {
    return assetsByPath.find(normalizedPath(assetPath, relativePath));
}

std::vector<uint8_t> ImportContext::readDependency(std::string_view relativePath) {
    std::string path = normalizedPath(assetPath, relativePath);
    auto missing = [&] { dependencyLog->record({path, "", -1, 0}); };
    // Exactly the recorded file, beneath Assets and reached without a link,
    // a regular file and no pipe: what the re-import check looks at too.
    std::vector<uint8_t> bytes;
    auto file = std::make_shared<OpenedDependency>();
    struct stat& st = file->before;
    std::shared_ptr<JobHandle> job;
    bool unchanged = false;
    try {
        fs::path assets = assetsFolder();
        ConfinedFolder folder = openAssets(assets);
        file->fd = folder.openForReading(path);
        if (::fstat(file->fd.get(), &st) != 0) st = {};
        // The hash is a serial chain several times slower than the read, so
        // a large file is hashed by a worker from a read of its own, which
        // starts at once.
        if (S_ISREG(st.st_mode) && st.st_size >= off_t(backgroundHashSize) && !JobSystem::shared().isInline())
            job = JobSystem::shared().schedule("Dependency hash", [file] { file->hashAgain(); });
        bytes = readToEnd(file->fd.get(), folder.pathOf(path));
        struct stat after {};
        unchanged = bytes.size() == std::size_t(st.st_size) && ::fstat(file->fd.get(), &after) == 0 &&
                    sameContentState(st, after);
    } catch (const FileError& error) {
        missing();
        if (error.code == ELOOP) throw AssetError::unreadable(path + ": " + error.reason);
        throw;
    } catch (...) {
        missing();
        throw;
    }
    AssetFileStatus status = AssetFileStatus::of(st);
    LibraryIndex::Dependency dependency{path, "", st.st_mode ? status.size : int64_t(bytes.size()),
                                        st.st_mode ? status.modified : 0};
    if (job && unchanged) {
        dependencyLog->record(std::move(dependency), std::move(job), std::shared_ptr<const std::string>(file, &file->hash));
    } else {
        // Changed while it was read: the hash is of the bytes read.
        dependency.hash = ContentHash::hex(bytes);
        dependencyLog->record(std::move(dependency));
    }
    return bytes;
}

} // namespace quarn
