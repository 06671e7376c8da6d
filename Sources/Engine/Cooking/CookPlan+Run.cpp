#include "Engine/Cooking/AssetCooker.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Threads/Concurrency.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Navigation/NavigationBakeCache.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <variant>

#include <sys/stat.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

/// Whether the pack's file names may be made from `stem`: one plain name,
/// so "<stem>.pack" lands in the output folder and nowhere else.
bool cookPlainStem(const std::string& stem) {
    if (stem.empty() || stem == "." || stem == "..") return false;
    for (const char c : stem)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

void cookSpread(const CookPlan::ParallelLoop& loop, int64_t count, const std::function<void(int64_t)>& body) {
    if (loop) loop(count, body);
    else concurrentPerform(count, body);
}

/// The bake files of a Library folder by ascending key, read beneath the
/// project without a link and at most `limit` bytes each; a file that does
/// not read is left out.
std::vector<std::pair<std::string, std::vector<uint8_t>>> cookBakeFiles(const CookPlan& plan, std::string_view folder,
                                                                        std::vector<std::string> keys,
                                                                        std::string_view extension,
                                                                        std::size_t limit) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    if (keys.empty()) return files;
    std::sort(keys.begin(), keys.end());
    std::optional<ConfinedFolder> bakes;
    try {
        bakes = ConfinedFolder::open(plan.libraryURL.parent_path())
                    .folder(plan.libraryURL.filename().string() + "/" + std::string(folder));
    } catch (const std::exception&) {
        return files;
    }
    for (const std::string& key : keys) {
        const std::string name = key + "." + std::string(extension);
        try {
            const FileDescriptor file = bakes->openForReading(name);
            files.emplace_back(key, readToEnd(file.get(), bakes->pathOf(name), limit));
        } catch (const std::exception&) {
            continue;
        }
    }
    return files;
}

/// Encoded blobs kept between cooks, in Library/Cooked/Blobs: one file
/// per content, length and asked-for compression, holding "QCB1", the
/// encoding (0 stored raw, 1 deflate, 2 mesh1), three zero bytes, the
/// content hash of the stored bytes (64 bits, little-endian) and, unless
/// raw, those bytes. Encoding is what a warm cook would otherwise spend
/// most of its time on.
constexpr std::array<uint8_t, 4> cookBlobMagic = {'Q', 'C', 'B', '1'};
constexpr std::size_t cookBlobHeader = 16;
/// Unused blobs are kept this long after they were last used.
constexpr auto cookBlobKeep = std::chrono::hours(24 * 7);

/// The asked-for compression as text; empty for none.
std::string cookCompressionTag(const AssetPackFormat::Compression& compression) {
    using Kind = AssetPackFormat::Compression::Kind;
    switch (compression.kind) {
    case Kind::none: return {};
    case Kind::deflate: return "deflate";
    case Kind::mesh:
        return "mesh-" + std::to_string(compression.vertexCount) + "-" + std::to_string(compression.indexCount) +
               (compression.skinned ? "s" : "") + (compression.painted ? "p" : "");
    }
    return {};
}

/// The store's name for a blob; empty for one stored raw anyway.
std::string cookBlobName(const std::string& hash, int64_t rawCount, const AssetPackFormat::Compression& compression) {
    const std::string tag = cookCompressionTag(compression);
    if (tag.empty()) return {};
    return hash + "-" + std::to_string(rawCount) + "-" + tag;
}

uint64_t cookReadLE(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

/// Fills `prepared` (whose hash and count are the raw bytes') from the
/// store when it holds the blob whole: the stored bytes hash as the file
/// records, and their length fits the raw length. What the store holds is
/// the project's own, as its Library is: checked for damage, not for
/// deceit. Refreshes the file's time. False, silently, otherwise.
bool cookReadBlob(const ConfinedFolder& store, const std::string& name, std::span<const uint8_t> raw,
                  AssetPackFormat::Writer::Prepared& prepared) {
    using AssetPackFormat::Encoding;
    try {
        const FileDescriptor file = store.openForReading(name);
        const std::size_t limit = cookBlobHeader + raw.size() + raw.size() / 4 + 4096;
        std::vector<uint8_t> bytes = readToEnd(file.get(), store.pathOf(name), limit);
        if (bytes.size() < cookBlobHeader || !std::equal(cookBlobMagic.begin(), cookBlobMagic.end(), bytes.begin()))
            return false;
        const uint8_t kind = bytes[4];
        const uint64_t storedHash = cookReadLE(bytes.data() + 8, 8);
        bytes.erase(bytes.begin(), bytes.begin() + cookBlobHeader);
        std::vector<uint8_t> stored = std::move(bytes);
        if (ContentHash::value(stored) != storedHash) return false;
        if (kind == 0) {
            if (!stored.empty()) return false;
            stored.assign(raw.begin(), raw.end());
            prepared.encoding.reset();
        } else if (kind == 1 || kind == 2) {
            if (stored.empty() || !AssetPackFormat::mayExpand(stored.size(), raw.size())) return false;
            prepared.encoding = kind == 1 ? Encoding::deflate : Encoding::mesh1;
            prepared.storedHash = storedHash;
        } else {
            return false;
        }
        prepared.stored = std::move(stored);
        ::futimens(file.get(), nullptr);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void cookWriteBlob(const ConfinedFolder& store, const std::string& name,
                   const AssetPackFormat::Writer::Prepared& prepared) {
    using AssetPackFormat::Encoding;
    const bool raw = !prepared.encoding;
    std::vector<uint8_t> bytes(cookBlobHeader, 0);
    std::copy(cookBlobMagic.begin(), cookBlobMagic.end(), bytes.begin());
    bytes[4] = raw ? 0 : *prepared.encoding == Encoding::deflate ? 1 : 2;
    const std::span<const uint8_t> stored = raw ? std::span<const uint8_t>() : std::span<const uint8_t>(prepared.stored);
    uint64_t hash = prepared.storedHash && !raw ? *prepared.storedHash : ContentHash::value(stored);
    for (int i = 0; i < 8; ++i, hash >>= 8) bytes[std::size_t(8 + i)] = uint8_t(hash);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    try {
        store.writeAtomically(name, bytes, false);
    } catch (const std::exception&) {
        // The next cook encodes it again.
    }
}

/// Removes the store's files that this cook did not use and that no cook
/// used for a week.
void cookPruneBlobs(const ConfinedFolder& store, const std::vector<std::string>& used) {
    const std::unordered_set<std::string> keep(used.begin(), used.end());
    std::vector<std::string> names;
    try {
        names = store.names();
    } catch (const std::exception&) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : names) {
        if (keep.contains(name)) continue;
        const std::optional<struct stat> st = store.status(name);
        if (!st) continue;
        const auto modified = std::chrono::system_clock::from_time_t(st->st_mtim.tv_sec);
        if (now - modified < cookBlobKeep) continue;
        try {
            store.remove(name);
        } catch (const std::exception&) {
            // Tried again after the next cook.
        }
    }
}

/// Bytes to store and how.
struct CookBlobJob {
    std::span<const uint8_t> bytes;
    AssetPackFormat::Compression compression;
};

/// One blob encoded, taken from the store when it is there whole and
/// written to it otherwise; `used` gets the store's name of it (left alone
/// without a store or for a blob stored raw anyway).
AssetPackFormat::Writer::Prepared cookEncode(const CookBlobJob& job, std::string hash, const ConfinedFolder* store,
                                             std::string& used) {
    AssetPackFormat::Writer::Prepared prepared;
    prepared.rawCount = int64_t(job.bytes.size());
    const std::string name = store ? cookBlobName(hash, prepared.rawCount, job.compression) : std::string();
    if (!name.empty()) {
        used = name;
        prepared.hash = hash;
        if (cookReadBlob(*store, name, job.bytes, prepared)) return prepared;
    }
    prepared = AssetPackFormat::Writer::prepare(job.bytes, job.compression, std::move(hash));
    if (!name.empty()) cookWriteBlob(*store, name, prepared);
    return prepared;
}

/// Every job's blob, spread over `loop`: equal contents are encoded once
/// (for the first job that holds them; the others get their hash and
/// length, and the writer stores the first), the largest first, through
/// the store when there is one.
std::vector<AssetPackFormat::Writer::Prepared> cookPrepare(const std::vector<CookBlobJob>& jobs,
                                                           const CookPlan::ParallelLoop& loop,
                                                           const ConfinedFolder* store) {
    std::vector<AssetPackFormat::Writer::Prepared> prepared(jobs.size());
    // Each job writes only its own slot; the loop's end publishes them.
    cookSpread(loop, int64_t(jobs.size()), [&](int64_t i) {
        prepared[std::size_t(i)].hash = ContentHash::hex(jobs[std::size_t(i)].bytes);
        prepared[std::size_t(i)].rawCount = int64_t(jobs[std::size_t(i)].bytes.size());
    });
    std::vector<std::size_t> firsts;
    {
        std::unordered_set<std::string> seen;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (seen.insert(prepared[i].hash + ":" + std::to_string(prepared[i].rawCount)).second) firsts.push_back(i);
    }
    std::stable_sort(firsts.begin(), firsts.end(),
                     [&](std::size_t a, std::size_t b) { return prepared[a].rawCount > prepared[b].rawCount; });
    std::vector<std::string> used(firsts.size());
    cookSpread(loop, int64_t(firsts.size()), [&](int64_t n) {
        const std::size_t i = firsts[std::size_t(n)];
        prepared[i] = cookEncode(jobs[i], std::move(prepared[i].hash), store, used[std::size_t(n)]);
    });
    if (store) cookPruneBlobs(*store, used);
    return prepared;
}

/// An artifact file's job: the mesh encoding where the asset's objects
/// allow it, else deflated; raw without compression.
CookBlobJob cookArtifactJob(const CookPlan::Cooked& asset, const std::string& name, const std::vector<uint8_t>& bytes,
                            bool compresses) {
    return {bytes, compresses ? AssetPackFormat::compression(name, asset.entry.objects)
                              : AssetPackFormat::Compression::none()};
}

/// The key the writer stores a content by.
std::string cookContentKey(const std::string& hash, std::size_t count) { return hash + ":" + std::to_string(count); }

/// One content with one asked-for compression, to be encoded once.
struct CookEncoding {
    CookBlobJob job;
    std::string hash;
    AssetPackFormat::Writer::Prepared prepared;
    std::string used;
};

} // namespace

std::vector<AssetPackFormat::Writer::Prepared> CookPlan::prepareArtifacts(const std::map<AssetID, Cooked>& cooked,
                                                                          bool compresses, const ParallelLoop& loop,
                                                                          const ConfinedFolder* store) {
    std::vector<CookBlobJob> jobs;
    for (const auto& [id, asset] : cooked)
        for (const auto& [name, bytes] : asset.files) jobs.push_back(cookArtifactJob(asset, name, bytes, compresses));
    return cookPrepare(jobs, loop, store);
}

CookReport CookPlan::run(const fs::path& out, const Progress& progress, const ParallelLoop& loop) const {
    const auto start = std::chrono::steady_clock::now();
    const std::string stem = options.packName.value_or(projectName);
    if (!cookPlainStem(stem)) throw CookError::badPackName(stem);
    std::vector<std::string> warnings;
    // Scenes and roots.
    std::vector<std::vector<uint8_t>> sceneData;
    sceneData.reserve(scenes.size());
    for (const SceneFile& scene : scenes) sceneData.push_back(readWholeFile(scene.url));
    // Scanned side by side, gathered in scene order.
    std::vector<std::vector<AssetID>> found(scenes.size());
    std::vector<std::string> sceneHashes(scenes.size());
    cookSpread(loop, int64_t(scenes.size()), [&](int64_t i) {
        const std::vector<uint8_t>& bytes = sceneData[std::size_t(i)];
        std::vector<AssetID> ids = references(bytes), byPath = pathReferences(bytes, assetsByPath);
        ids.insert(ids.end(), byPath.begin(), byPath.end());
        found[std::size_t(i)] = std::move(ids);
        sceneHashes[std::size_t(i)] = ContentHash::hex(bytes);
    });
    std::vector<AssetID> roots = include;
    for (const std::vector<AssetID>& ids : found) roots.insert(roots.end(), ids.begin(), ids.end());

    std::unordered_set<AssetID> visited;
    std::map<AssetID, std::string> missing;
    std::vector<AssetID> queue;
    {
        std::string sceneList;
        for (const SceneFile& scene : scenes) sceneList += (sceneList.empty() ? "" : ", ") + scene.path;
        for (const AssetID& id : unique(roots)) {
            visited.insert(id);
            if (sources.contains(id)) queue.push_back(id);
            else missing.emplace(id, sceneList);
        }
    }

    const AssetPackFormat::Compression compression =
        options.compressesBlobs ? AssetPackFormat::Compression::deflate() : AssetPackFormat::Compression::none();
    // The cook writes nothing the bake files come from, so they are read
    // before it and encoded while it runs.
    std::vector<std::string> navigationKeys, lightingKeys;
    for (const auto& [key, url] : NavigationBakeCache::files(libraryURL / NavigationBakeCache::libraryFolder))
        navigationKeys.push_back(key);
    for (const auto& [key, url] : LightProbeBakeCache::files(libraryURL / LightProbeBakeCache::libraryFolder))
        lightingKeys.push_back(key);
    const auto navigation =
        cookBakeFiles(*this, NavigationBakeCache::libraryFolder, std::move(navigationKeys),
                      NavigationBakeCache::fileExtension, std::size_t(NavigationBakeCache::maxFileBytes));
    const auto lighting =
        cookBakeFiles(*this, LightProbeBakeCache::libraryFolder, std::move(lightingKeys),
                      LightProbeBakeCache::fileExtension, std::size_t(LightProbeBakeCache::maxFileBytes));
    std::optional<ConfinedFolder> store;
    if (options.compressesBlobs) {
        try {
            store = ConfinedFolder::open(libraryURL.parent_path())
                        .makeFolders(libraryURL.filename().string() + "/Cooked/Blobs", ConfinedFolder::InTheWay::replace);
        } catch (const std::exception&) {
            store.reset();
        }
    }

    // Encoding is what costs, so it starts as soon as a blob is known and
    // runs on past the wave that found it: the workers share one list of
    // work, a wave's cooks first (they find the blobs and the next wave),
    // then the encodings, the largest first. Equal contents asking for the
    // same compression are encoded once. The state below is guarded by
    // `lock`.
    std::mutex lock;
    std::condition_variable changed;
    // A deque, so that an encoding stays put while others are added; a
    // worker holds its own by address.
    std::deque<CookEncoding> encodings;
    std::unordered_map<std::string, std::size_t> encodingIndex;
    std::map<AssetID, std::vector<std::string>> assetHashes;
    std::vector<std::string> navigationHashes, lightingHashes;
    // Encodings not yet started, a heap with the largest on top.
    std::vector<CookEncoding*> waiting;
    auto smaller = [](const CookEncoding* a, const CookEncoding* b) {
        return a->job.bytes.size() < b->job.bytes.size();
    };
    // A new encoding, or null when it is made already.
    auto claim = [&](const CookBlobJob& job, const std::string& hash) {
        std::string key = cookContentKey(hash, job.bytes.size()) + ":" + cookCompressionTag(job.compression);
        if (!encodingIndex.emplace(std::move(key), encodings.size()).second) return;
        waiting.push_back(&encodings.emplace_back(CookEncoding{job, hash, {}, {}}));
        std::push_heap(waiting.begin(), waiting.end(), smaller);
    };
    auto encode = [&](CookEncoding& encoding) {
        encoding.prepared = cookEncode(encoding.job, encoding.hash, store ? &*store : nullptr, encoding.used);
    };
    for (std::size_t i = 0; i < scenes.size(); ++i) claim({sceneData[i], compression}, sceneHashes[i]);
    for (const auto& [key, bytes] : navigation) {
        navigationHashes.push_back(ContentHash::hex(bytes));
        claim({bytes, compression}, navigationHashes.back());
    }
    for (const auto& [key, bytes] : lighting) {
        lightingHashes.push_back(ContentHash::hex(bytes));
        claim({bytes, compression}, lightingHashes.back());
    }

    // Waves until nothing new is reached.
    std::map<AssetID, Cooked> cooked;
    // Every wave is tried whole; an asset that failed reaches nothing.
    std::vector<CookError> failures;
    std::exception_ptr otherFailure, waveFailure;
    std::sort(queue.begin(), queue.end());
    std::vector<std::variant<std::monostate, Cooked, std::exception_ptr>> slots(queue.size());
    // The wave's next asset to start, those not yet finished, and the
    // workers in the middle of a cook or an encoding.
    std::size_t nextCook = 0, cooksLeft = queue.size(), busy = 0;
    // Runs once the wave's last cook is in, under `lock`. An asset's
    // blobs may still be encoding: moving it into `cooked` keeps their
    // bytes where they are.
    auto gather = [&] {
        std::vector<AssetID> next;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (std::exception_ptr* failure = std::get_if<std::exception_ptr>(&slots[i])) {
                try {
                    std::rethrow_exception(*failure);
                } catch (const CookError& error) {
                    if (error.kind() != CookError::Kind::importFailed) throw;
                    failures.push_back(error);
                } catch (...) {
                    if (!otherFailure) otherFailure = std::current_exception();
                }
                continue;
            }
            Cooked& asset = std::get<Cooked>(slots[i]);
            for (const std::string& warning : asset.warnings) warnings.push_back(warning);
            for (const AssetID& reference : asset.references) {
                if (!visited.insert(reference).second) continue;
                if (sources.contains(reference)) next.push_back(reference);
                else missing.emplace(reference, asset.entry.path);
            }
            cooked.emplace(queue[i], std::move(asset));
        }
        std::sort(next.begin(), next.end());
        queue = std::move(next);
        slots.assign(queue.size(), {});
        nextCook = 0;
        cooksLeft = queue.size();
    };
    auto cookOne = [&](std::size_t i) {
        const Source& source = sources.at(queue[i]);
        try {
            if (progress) progress("Cooking " + source.path);
            slots[i] = cook(source);
        } catch (...) {
            slots[i] = std::current_exception();
            return;
        }
        // The slot is this call's alone until the wave is gathered.
        const Cooked& asset = std::get<Cooked>(slots[i]);
        std::vector<std::pair<CookBlobJob, std::string>> blobs;
        for (const auto& [name, bytes] : asset.files)
            blobs.emplace_back(cookArtifactJob(asset, name, bytes, options.compressesBlobs), "");
        if (asset.data) blobs.emplace_back(CookBlobJob{*asset.data, compression}, "");
        if (blobs.empty()) return;
        std::vector<std::string> hashes;
        for (auto& [job, hash] : blobs) hashes.push_back(hash = ContentHash::hex(job.bytes));
        std::lock_guard guard(lock);
        for (const auto& [job, hash] : blobs) claim(job, hash);
        assetHashes.emplace(source.id, std::move(hashes));
    };
    // One worker: takes work until there is none left and none that a
    // busy worker could still add, so a loop that runs its calls one after
    // another has the first do everything.
    // Anything thrown past a cook's own failure (which its slot keeps), as
    // running out of memory, stops the others taking work and is thrown
    // once they are all out, so none waits on a worker that left.
    std::exception_ptr workFailure;
    bool stopped = false;
    auto work = [&](int64_t) {
        std::unique_lock guard(lock);
        auto runBusy = [&](auto&& task) {
            ++busy;
            guard.unlock();
            try {
                task();
            } catch (...) {
                guard.lock();
                --busy;
                if (!workFailure) workFailure = std::current_exception();
                stopped = true;
                changed.notify_all();
                return false;
            }
            guard.lock();
            --busy;
            return true;
        };
        for (;;) {
            if (!stopped && nextCook < queue.size()) {
                const std::size_t i = nextCook++;
                if (!runBusy([&] { cookOne(i); })) continue;
                if (--cooksLeft == 0) {
                    try {
                        gather();
                    } catch (...) {
                        // The wave's failure ends the waves; what it
                        // started is still encoded, from its slots.
                        waveFailure = std::current_exception();
                        queue.clear();
                        nextCook = cooksLeft = 0;
                    }
                }
                changed.notify_all();
            } else if (!stopped && !waiting.empty()) {
                std::pop_heap(waiting.begin(), waiting.end(), smaller);
                CookEncoding& encoding = *waiting.back();
                waiting.pop_back();
                runBusy([&] { encode(encoding); });
            } else if (busy == 0) {
                changed.notify_all();
                return;
            } else {
                changed.wait(guard);
            }
        }
    };
    cookSpread(loop, processorCount(), work);
    if (workFailure) std::rethrow_exception(workFailure);
    if (waveFailure) std::rethrow_exception(waveFailure);

    for (const auto& [id, referrer] : missing)
        warnings.push_back(referrer + " references asset " + id.description() +
                           ", which isn't in the project; the pack won't have it");
    if (otherFailure) std::rethrow_exception(otherFailure);
    if (!failures.empty()) {
        std::sort(failures.begin(), failures.end(),
                  [](const CookError& a, const CookError& b) { return a.path() < b.path(); });
        if (!options.keepsGoing) {
            if (failures.size() == 1) throw CookError(failures.front()).withWarnings(std::move(warnings));
            throw CookError::importsFailed(std::move(failures)).withWarnings(std::move(warnings));
        }
        for (const CookError& failure : failures) warnings.push_back(failure.what());
        warnings.push_back("the pack goes without " + std::to_string(failures.size()) +
                           (failures.size() == 1 ? " asset that" : " assets that") + " failed to import");
    }

    if (progress) progress("Writing the pack");
    AssetPackManifest manifest(projectName, options.target.platform, options.target.textureFamily, 64, {}, {});
    if (options.runtime && !options.runtime->isEmpty()) manifest.runtime = options.runtime;
    manifest.engineVersion = std::string(EngineVersion::current);

    // Every blob in the order it is added: the scenes, the bake files, then
    // each asset's artifact files by name and its source. A content's first
    // blob takes its encoding, made for that blob's compression; a later
    // one only names it, and the writer stores the first.
    std::vector<AssetPackFormat::Writer::Prepared> prepared;
    std::unordered_set<std::string> seen;
    auto take = [&](const CookBlobJob& job, const std::string& hash) {
        std::string key = cookContentKey(hash, job.bytes.size());
        if (seen.insert(key).second) {
            prepared.push_back(std::move(
                encodings[encodingIndex.at(key + ":" + cookCompressionTag(job.compression))].prepared));
        } else {
            prepared.emplace_back();
            prepared.back().hash = hash;
            prepared.back().rawCount = int64_t(job.bytes.size());
        }
    };
    for (std::size_t i = 0; i < scenes.size(); ++i) take({sceneData[i], compression}, sceneHashes[i]);
    for (std::size_t i = 0; i < navigation.size(); ++i) take({navigation[i].second, compression}, navigationHashes[i]);
    for (std::size_t i = 0; i < lighting.size(); ++i) take({lighting[i].second, compression}, lightingHashes[i]);
    for (const auto& [id, asset] : cooked) {
        const auto hashes = assetHashes.find(id);
        std::size_t n = 0;
        for (const auto& [name, bytes] : asset.files)
            take(cookArtifactJob(asset, name, bytes, options.compressesBlobs), hashes->second[n++]);
        if (asset.data) take({*asset.data, compression}, hashes->second[n++]);
    }
    if (store) {
        std::vector<std::string> used;
        for (const CookEncoding& encoding : encodings)
            if (!encoding.used.empty()) used.push_back(encoding.used);
        cookPruneBlobs(*store, used);
    }
    encodings.clear();

    AssetPackFormat::Writer writer;
    std::size_t job = 0;
    // Each blob is added in job order, and its prepared copy let go.
    auto add = [&] {
        AssetPackBlob blob = writer.add(prepared[job]);
        prepared[job++] = {};
        return blob;
    };
    for (const SceneFile& scene : scenes) manifest.scenes.push_back({scene.path, add()});
    for (const auto& [key, bytes] : navigation) {
        if (!manifest.navigation) manifest.navigation.emplace();
        manifest.navigation->emplace(key, add());
    }
    for (const auto& [key, bytes] : lighting) {
        if (!manifest.lighting) manifest.lighting.emplace();
        manifest.lighting->emplace(key, add());
    }
    CookReport report;
    for (auto& [id, asset] : cooked) {
        AssetPackManifest::Asset entry = std::move(asset.entry);
        for (const auto& [name, bytes] : asset.files) {
            AssetPackBlob stored = add();
            const bool texture = name.starts_with("texture");
            (texture ? report.textureBytes : report.meshBytes) += int64_t(bytes.size());
            (texture ? report.storedTextureBytes : report.storedMeshBytes) += int64_t(stored.size);
            entry.files.emplace(name, std::move(stored));
        }
        if (asset.data) {
            AssetPackBlob stored = add();
            report.fileBytes += int64_t(asset.data->size());
            report.storedFileBytes += int64_t(stored.size);
            entry.data = std::move(stored);
        }
        asset.files.clear();
        asset.data.reset();
        manifest.assets.push_back(std::move(entry));
        switch (asset.origin) {
        case Cooked::Origin::library: ++report.fromLibrary; break;
        case Cooked::Origin::cookCache: ++report.fromCookCache; break;
        case Cooked::Origin::file: ++report.files; break;
        case Cooked::Origin::imported: report.imported.push_back(manifest.assets.back().path); break;
        }
    }
    prepared.clear();
    sceneData.clear();

    const std::vector<uint8_t> pack = writer.finish(manifest);
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) throw FileError(out, ec.value(), "couldn't create " + out.string() + ": " + ec.message());
    const fs::path packPath = out / (stem + ".pack");
    writeFileAtomically(packPath, pack);
    report.packPath = packPath.string();
    if (options.writesManifest) {
        const fs::path manifestPath = out / (stem + ".manifest.json");
        writeFileAtomically(manifestPath, AssetJSON::encode(manifest));
        report.manifestPath = manifestPath.string();
    }

    report.scenes.reserve(scenes.size());
    for (const SceneFile& scene : scenes) report.scenes.push_back(scene.path);
    report.assetCount = int64_t(cooked.size());
    std::sort(report.imported.begin(), report.imported.end());
    report.packBytes = int64_t(pack.size());
    report.warnings = std::move(warnings);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

CookReport AssetCooker::cook(const fs::path& projectAt, const CookOptions& options, const fs::path& out,
                             const CookPlan::Progress& progress) {
    assertMainThread("AssetCooker::cook");
    AssetDatabase database(Project::open(projectAt));
    database.scan();
    return plan(database, options).run(out, progress);
}

} // namespace quarn
