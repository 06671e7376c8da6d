/*
 * Loads assets in the background and applies the results on the main thread. request() and
 * refreshAsync() hand work to submit(), which queues at most one job per asset; pump() collects
 * finished jobs and passes them to record(). pendingJobs_ maps each outstanding job to the source
 * hash it was built from, cancelledJobs_ marks those whose result is to be dropped, and rerun_
 * those to be submitted again. Results arrive only through pump(), so it must be called regularly,
 * or waitForAll() used instead.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineCore/Threads/Clock.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quarn {

AssetLoadState AssetDatabase::loadState(const AssetID& id) const {
    const AssetRecord* r = record(id);
    if (!r) return AssetLoadState::missing;
    // Tested before the pending jobs, so an asset that is being imported again still counts as
    // loaded.
    if (loaded_.contains(id)) return AssetLoadState::loaded;
    if (pack_) return packLoadFailures_.contains(id) ? AssetLoadState::failed : AssetLoadState::unloaded;
    if (pendingJobs_.contains(id) && !cancelledJobs_.contains(id)) return AssetLoadState::loading;
    if (!r->importer) return AssetLoadState::failed;
    if (!r->importError) return AssetLoadState::unloaded;
    // An old error counts only while the record is current; once an import is needed again, the
    // asset is unloaded and request() will retry it.
    return needsImport(*r) ? AssetLoadState::unloaded : AssetLoadState::failed;
}

AssetLoadState AssetDatabase::request(const AssetID& id, AssetLoadPriority priority) {
    assertMainThread("AssetDatabase::request");
    AssetLoadState state = loadState(id);
    if (pack_) {
        if (state == AssetLoadState::unloaded) packAsset(id);
        return loadState(id);
    }
    if (state == AssetLoadState::unloaded) {
        // The unloaded state implies that a record exists, so the dereference needs no check. An
        // asset whose import is current is submitted as cache only.
        submit(id, !needsImport(*record(id)), priority);
        return loadState(id);
    }
    if (state == AssetLoadState::loading && priority == AssetLoadPriority::high) loadQueue_->prioritize(id);
    return state;
}

void AssetDatabase::beginLoad() {
    // A finished batch is cleared before the next one starts: 3 of 3 becomes 0 of 1, not 3 of 4.
    if (loadProgress_.completed == loadProgress_.total) loadProgress_ = AssetLoadProgress();
    ++loadProgress_.total;
}

void AssetDatabase::submit(const AssetID& id, bool cacheOnly, AssetLoadPriority priority) {
    if (auto pending = pendingJobs_.find(id); pending != pendingJobs_.end()) {
        // cancelLoading() already counted this job as completed, so taking it back counts as a new
        // load.
        if (cancelledJobs_.erase(id) > 0) {
            beginLoad();
            const AssetRecord* r = record(id);
            // The running job is wanted again.
            if (r && r->sourceHash == pending->second) return;
        }
        // The running job was built from other contents or is asked for again; pump() will discard
        // its result and submit the asset anew.
        rerun_.insert(id);
        return;
    }
    std::optional<AssetImportJob> job = importJob(id);
    if (!job) return;
    job->cacheOnly = cacheOnly;
    beginLoad();
    pendingJobs_[id] = job->sourceHash;
    loadQueue_->submit(std::move(*job), priority);
}

bool AssetDatabase::cancelLoading(const AssetID& id) {
    assertMainThread("AssetDatabase::cancelLoading");
    if (!pendingJobs_.contains(id) || cancelledJobs_.contains(id)) return false;
    // A job the queue can no longer withdraw still delivers a result, so its ID stays pending and
    // is marked until pump() drops that result.
    if (loadQueue_->cancel(id))
        pendingJobs_.erase(id);
    else
        cancelledJobs_.insert(id);
    rerun_.erase(id);
    // Counted here and not again in pump(), so that completed can still reach total.
    ++loadProgress_.completed;
    ++loadProgress_.cancelled;
    if (onLoadProgress) onLoadProgress(loadProgress_);
    return true;
}

int64_t AssetDatabase::cancelAllLoading() {
    std::vector<AssetID> ids;
    // The IDs are copied first because cancelLoading() erases from pendingJobs_.
    for (const auto& [id, hash] : pendingJobs_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    int64_t count = 0;
    for (const AssetID& id : ids)
        if (cancelLoading(id)) ++count;
    return count;
}

AssetScanReport AssetDatabase::pump(double timeBudget) { return pump(timeBudget, true); }

AssetScanReport AssetDatabase::pump(double timeBudget, bool savesIndex) {
    assertMainThread("AssetDatabase::pump");
    AssetScanReport report;
    if (watcher_) {
        std::vector<FileChange> changes = watcher_->takeChanges();
        if (!changes.empty()) {
            AssetScanReport rescan = refreshAsync();
            if (logsHotReloads)
                printLine("AssetDatabase: " + std::to_string(changes.size()) + " file change(s) in " + project_.name() +
                          ": " + rescan.summary());
        }
    }
    // ready_ may still hold results that an earlier pump had no time for; new ones go behind them.
    for (AssetImportResult& result : loadQueue_->takeFinished()) ready_.push_back(std::move(result));
    if (ready_.empty()) return report;

    uint64_t start = monotonicNanoseconds();
    std::size_t handled = 0;
    for (; handled < ready_.size(); ++handled) {
        // The first result is handled whatever the budget, so even a budget of 0 makes progress.
        // With 0.002, a first result taking 0.005 seconds is applied and the rest wait in ready_.
        if (handled > 0 && double(monotonicNanoseconds() - start) * 1e-9 > timeBudget) break;
        AssetImportResult& result = ready_[handled];
        const AssetID id = result.id;
        // Must come before the submit() below, which would otherwise find the asset pending and
        // only mark it for a rerun.
        pendingJobs_.erase(id);
        if (cancelledJobs_.erase(id) > 0) continue;
        ++loadProgress_.completed;
        const AssetRecord* r = record(id);
        if (!r) {
            rerun_.erase(id);
            continue;
        }
        // The source changed while the job ran, or a rerun was asked for, so this result is
        // dropped and a new job is queued.
        if (rerun_.erase(id) > 0 || r->sourceHash != result.sourceHash) {
            submit(id, false, AssetLoadPriority::normal);
            continue;
        }
        record(result, report);
    }
    ready_.erase(ready_.begin(), ready_.begin() + std::ptrdiff_t(handled));

    if (onLoadProgress) onLoadProgress(loadProgress_);
    // Reset only after the callback, which thus sees the final count, such as 3 of 3.
    if (loadProgress_.completed == loadProgress_.total) loadProgress_ = AssetLoadProgress();
    // Once per pump, whatever the number of results it applied.
    if (savesIndex) saveIndex(report);
    if (report.hasChanges()) {
        if (logsHotReloads && watcher_) {
            for (const AssetID& id : report.imported)
                if (const AssetRecord* r = record(id)) printLine("AssetDatabase: reloaded " + r->path);
            for (const AssetScanReport::Failure& failure : report.errors)
                printLine("AssetDatabase: " + failure.path + ": " + failure.message);
        }
        if (onChange) onChange(report);
    }
    return report;
}

bool AssetDatabase::waitForAll(double timeout) {
    assertMainThread("AssetDatabase::waitForAll");
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
    const double unlimited = 1e300;
    // The index is written once, after the last result: the pumps in
    // between would write it whole for each import that finished.
    pump(unlimited, false);
    while (loadProgress_.total != loadProgress_.completed) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // Waits in slices of at most 50 milliseconds, cut short at the deadline, so that pump()
        // runs between them.
        loadQueue_->waitForFinished(std::min(deadline, now + std::chrono::milliseconds(50)));
        pump(unlimited, false);
    }
    AssetScanReport saved;
    saveIndex(saved);
    for (const std::string& warning : saved.warnings) printLine("AssetDatabase: " + warning);
    // True means nothing is outstanding, not that everything succeeded: failed and cancelled loads
    // count as completed too.
    return loadProgress_.total == loadProgress_.completed;
}

AssetScanReport AssetDatabase::refreshAsync() {
    assertMainThread("AssetDatabase::refreshAsync");
    if (pack_) return AssetScanReport();
    AssetScanReport report = scanFiles();
    std::vector<AssetID> ids;
    for (const AssetRecord& r : allRecords())
        if (r.importer) ids.push_back(r.id);
    std::optional<ConfinedFolder> artifacts = artifactsFolder();
    for (const AssetID& id : ids) {
        const AssetRecord* r = record(id);
        if (!r) continue;
        // A job already running on the same contents is left alone; submitting again would only
        // force a rerun.
        if (auto pending = pendingJobs_.find(id);
            pending != pendingJobs_.end() && pending->second == r->sourceHash && !cancelledJobs_.contains(id))
            continue;
        if (needsImport(*r)) {
            submit(id, false, AssetLoadPriority::normal);
            continue;
        }
        const LibraryIndex::Entry* entry = libraryEntry(id);
        // A recorded error counts as up to date, so a broken file is not imported again on each
        // refresh. With neither a manifest nor an error, the asset is submitted although its
        // record is current.
        if (hasManifest(artifacts, id) || (entry && entry->error))
            ++report.upToDate;
        else
            submit(id, false, AssetLoadPriority::normal);
    }
    saveIndex(report);
    if (report.hasChanges() && onChange) onChange(report);
    return report;
}

} // namespace quarn
