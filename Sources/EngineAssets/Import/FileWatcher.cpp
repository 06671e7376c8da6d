/*
 * Finds changes in a folder tree by comparing listings taken at intervals. One polling thread
 * sleeps until a tick is due, lists the tree, compares it with the stored snapshot, replaces that
 * and passes the changes to the current delivery function. A manual poll uses the same snapshot,
 * so a change it returns is not delivered again by the timer. One mutex guards all changing state
 * and is held through scan and delivery; starting, stopping and destroying the watcher wake the
 * thread through one condition variable.
 */
#include "EngineAssets/Import/FileWatcher.h"

#include "EngineAssets/Database/AssetFileStatus.h"

#include "EngineCore/Threads/Clock.h"
#include "EngineCore/Threads/MainThreadQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

std::string FileChange::description() const {
    switch (kind) {
    case Kind::created: return "created " + path;
    case Kind::modified: return "modified " + path;
    case Kind::deleted: return "deleted " + path;
    case Kind::renamed: return "renamed " + from + " -> " + path;
    }
    return path;
}

// The folder is declared before the snapshot and so is initialized first, which the listing relies
// on. Files already there are the baseline and are not reported as created.
FileWatcher::FileWatcher(fs::path directory) : directory_(std::move(directory)), snapshot_(list(directory_)) {}

FileWatcher::~FileWatcher() {
    {
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep. The lock must be released before the join, because the thread needs it
        // to wake up and leave.
        std::lock_guard lock(mutex_);
        quitting_ = true;
        timerRunning_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

FileWatcher::Snapshot FileWatcher::list(const fs::path& directory) {
    Snapshot snapshot;
    walkAssetTree(directory, [&](const AssetTreeItem& item) {
        if (!S_ISREG(item.status.st_mode)) return;
        snapshot[item.path] = Entry{int64_t(item.status.st_size), AssetFileStatus::of(item.status).modified,
                                    uint64_t(item.status.st_dev), uint64_t(item.status.st_ino)};
    });
    return snapshot;
}

// Old {a, c} against new {b, c} gives a as removed, b as added, and c compared by its entry. Only
// removed and added paths can pair up as a rename, so two files that swap names come out as two
// modifications.
std::vector<FileChange> FileWatcher::diff(const Snapshot& old, const Snapshot& now) {
    // Both snapshots are sorted: one pass over the two finds what went, what
    // came and what changed.
    std::vector<FileChange> changes;
    std::vector<Snapshot::const_iterator> removed, added;
    auto before = old.begin(), after = now.begin();
    while (before != old.end() || after != now.end()) {
        if (after == now.end() || (before != old.end() && before->first < after->first)) {
            removed.push_back(before++);
        } else if (before == old.end() || after->first < before->first) {
            added.push_back(after++);
        } else {
            // Device and file number count as well, so a file replaced by another at the same path
            // is modified even with equal size and time.
            if (!(before->second == after->second)) changes.emplace_back(FileChange::Kind::modified, after->first);
            ++before;
            ++after;
        }
    }
    for (Snapshot::const_iterator path : added) {
        const Entry& entry = path->second;
        auto match = std::find_if(removed.begin(), removed.end(), [&](Snapshot::const_iterator gone) {
            const Entry& o = gone->second;
            // When both file numbers are known they alone decide: a file moved and then edited is
            // still a rename, and a different file of equal size and time is not.
            if (o.fileNumber != 0 && entry.fileNumber != 0) return o.fileNumber == entry.fileNumber && o.device == entry.device;
            return o.size == entry.size && o.modified == entry.modified;
        });
        if (match != removed.end()) {
            changes.push_back(FileChange::renamed((*match)->first, path->first));
            // Each removed path serves one rename at most; those left over are reported as
            // deleted.
            removed.erase(match);
        } else {
            changes.emplace_back(FileChange::Kind::created, path->first);
        }
    }
    for (Snapshot::const_iterator path : removed) changes.emplace_back(FileChange::Kind::deleted, path->first);
    std::stable_sort(changes.begin(), changes.end(),
                     [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
    return changes;
}

// With 1 s requested and current, a scan of 0.1 s gives a target of 2 s, which is taken. A scan of
// 0.06 s gives 1.2 s, within a quarter of the current 1 s, so the interval stays.
double FileWatcher::adaptedInterval(double requested, double current, double scanSeconds) {
    double target = std::min(std::max(requested, 20.0 * scanSeconds), 10.0);
    return std::abs(target - current) > 0.25 * current ? target : current;
}

// Needs the lock held by the caller.
std::vector<FileChange> FileWatcher::pollLocked() {
    Snapshot now = list(directory_);
    std::vector<FileChange> changes = diff(snapshot_, now);
    snapshot_ = std::move(now);
    return changes;
}

std::vector<FileChange> FileWatcher::poll() {
    std::lock_guard lock(mutex_);
    return pollLocked();
}

std::vector<FileChange> FileWatcher::takeChanges() {
    std::lock_guard lock(mutex_);
    std::vector<FileChange> taken;
    taken.swap(collected_);
    return taken;
}

void FileWatcher::startCollecting(double interval) {
    startTimer(interval, [this](std::vector<FileChange> batch) {
        // Called on the polling thread with the lock held.
        for (FileChange& change : batch) collected_.push_back(std::move(change));
    });
}

void FileWatcher::start(double interval, std::function<void(std::vector<FileChange>)> handler) {
    startTimer(interval, [handler = std::move(handler)](std::vector<FileChange> batch) {
        // The posted closure owns copies of the handler and the batch and does not refer to the
        // watcher, so it can still run after a stop.
        MainThreadQueue::shared().post([handler, batch = std::move(batch)] { handler(batch); });
    });
}

// Starting again replaces interval and delivery and reuses the thread. The snapshot is not taken
// anew, so changes made while stopped arrive with the first tick.
void FileWatcher::startTimer(double interval, std::function<void(std::vector<FileChange>)> deliver) {
    {
        std::lock_guard lock(mutex_);
        requested_ = current_ = interval;
        deliver_ = std::move(deliver);
        timerRunning_ = true;
        ++generation_;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void FileWatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        // The thread is not ended here; it goes back to sleep in `run` until the next start or the
        // destructor.
        timerRunning_ = false;
        ++generation_;
    }
    wake_.notify_all();
}

bool FileWatcher::isRunning() const {
    std::lock_guard lock(mutex_);
    return timerRunning_;
}

void FileWatcher::run() {
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        if (!timerRunning_) {
            wake_.wait(lock, [this] { return quitting_ || timerRunning_; });
            continue;
        }
        uint64_t generation = generation_;
        // Counted from the end of the previous round, so a slow scan delays the next tick and
        // ticks never pile up.
        auto due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(current_));
        wake_.wait_until(lock, due, [&] { return quitting_ || generation_ != generation; });
        // A restart during the wait comes through here and begins a full wait with the new
        // interval.
        if (quitting_ || generation_ != generation || !timerRunning_) continue;
        uint64_t begin = monotonicNanoseconds();
        std::vector<FileChange> changes = pollLocked();
        double scan = double(monotonicNanoseconds() - begin) * 1e-9;
        current_ = adaptedInterval(requested_, current_, scan);
        // Runs with the lock held, so a delivery function that called a locking operation of this
        // watcher would deadlock.
        if (!changes.empty() && deliver_) deliver_(std::move(changes));
    }
}

} // namespace quarn
