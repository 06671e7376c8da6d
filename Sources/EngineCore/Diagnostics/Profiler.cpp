/*
 * Gathers closed scopes from all threads in one pending list and cuts that list into frames at
 * each frame boundary. `begin` pushes onto the calling thread's stack, `end` pops from it into the
 * list, and the frame calls move the list into the ring and into a capture that is running. One
 * mutex guards this state; helpers ending in `Locked` expect it to be held already, and taking it
 * again would deadlock. The `Profiler` functions at the end forward to the shared core, and those
 * that mark frames first test the enabled flag.
 */
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Threads/Clock.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>

namespace quarn {

namespace {

// A number per thread that no later thread ever gets, unlike OS thread ids.
uint64_t threadSerial() {
    static std::atomic<uint64_t> next{1};
    thread_local const uint64_t serial = next.fetch_add(1, std::memory_order_relaxed);
    return serial;
}

} // namespace

ProfilerCore& ProfilerCore::shared() {
    // Leaked: workers and exit paths may still close scopes while statics die.
    static ProfilerCore* core = new ProfilerCore();
    return *core;
}

ProfilerCore::ProfilerCore() : epoch(monotonicNanoseconds()) {}

double ProfilerCore::now() const {
    // Signed: a clock read just before a restart lies before the new epoch.
    auto ticks = int64_t(monotonicNanoseconds() - epoch.load(std::memory_order_relaxed));
    return double(ticks) * 1e-9;
}

uint64_t ProfilerCore::threadIDLocked() {
    if (isMainThread()) return 0;
    // The counter advances only when the thread is new, so the first worker gets 1, the next 2,
    // and a known thread keeps its number.
    auto [it, inserted] = threadNumbers.try_emplace(threadSerial(), nextThreadNumber);
    if (inserted) ++nextThreadNumber;
    return it->second;
}

uint64_t ProfilerCore::threadID() {
    std::lock_guard guard(lock);
    return threadIDLocked();
}

void ProfilerCore::begin(std::string_view name) {
    // Read before the lock, so the time is that of the call and not of the moment the lock came
    // free.
    double t = now();
    std::lock_guard guard(lock);
    openScopes[threadIDLocked()].push_back({std::string(name), t});
}

void ProfilerCore::end() {
    double t = now();
    std::lock_guard guard(lock);
    uint64_t thread = threadIDLocked();
    auto it = openScopes.find(thread);
    // The stack can be missing or empty when `restartClock` dropped the scope in between; the
    // close is then ignored.
    if (it == openScopes.end() || it->second.empty()) return;
    OpenScope top = std::move(it->second.back());
    it->second.pop_back();
    double duration = t - top.start;
    // The depth is the stack's size after the pop. With B inside A, B is filed first with depth 1,
    // then A with depth 0.
    pending.push_back(ProfilerEvent{std::move(top.name), thread, int64_t(it->second.size()), top.start,
                                    duration > 0 ? duration : 0});
}

void ProfilerCore::nameCurrentThread(std::string_view name) {
    std::lock_guard guard(lock);
    threadNames[threadIDLocked()] = std::string(name);
}

void ProfilerCore::finishFrameLocked(double time, const std::vector<GPUPassTime>& gpuPasses) {
    // No empty frame is filed, so a `beginFrame` right after `endFrame` adds nothing if no scope
    // closed between them.
    if (pending.empty() && gpuPasses.empty()) return;
    ProfilerFrame frame;
    for (const ProfilerEvent& event : pending) {
        if (event.thread == 0 || frame.threadNames.contains(event.thread)) continue;
        // Names are copied as they stand now, so renaming a thread later does not change frames
        // already filed.
        if (auto name = threadNames.find(event.thread); name != threadNames.end())
            frame.threadNames.emplace(event.thread, name->second);
    }
    frame.index = currentIndex;
    frame.start = currentStart;
    frame.end = time;
    frame.events = std::move(pending);
    frame.gpuPasses = gpuPasses;
    // A moved-from vector has unspecified content; clearing it makes sure the next frame starts
    // empty.
    pending.clear();

    if (int64_t(ring.size()) < ringCapacity) {
        ring.push_back(frame);
    } else {
        // When full, the oldest frame is overwritten and the start moves on. With capacity 3, the
        // fourth frame takes slot 0 and the order becomes 1, 2, 0. Until the ring is full,
        // `ringStart` stays 0.
        ring[size_t(ringStart)] = frame;
        ringStart = (ringStart + 1) % ringCapacity;
    }
    // A full capture stays active but takes no more, so it keeps the first frames where the ring
    // keeps the newest.
    if (capture && int64_t(capture->size()) < captureLimit) capture->push_back(std::move(frame));
}

void ProfilerCore::finishFrame(double time, const std::vector<GPUPassTime>& gpuPasses) {
    std::lock_guard guard(lock);
    finishFrameLocked(time, gpuPasses);
}

void ProfilerCore::beginFrame(int64_t index) {
    double t = now();
    std::lock_guard guard(lock);
    // Leftover work is filed before the index changes, so it still carries the previous frame's
    // index.
    finishFrameLocked(t, {});
    currentIndex = index;
    currentStart = t;
}

void ProfilerCore::endFrame(const std::vector<GPUPassTime>& gpuPasses) {
    double t = now();
    std::lock_guard guard(lock);
    finishFrameLocked(t, gpuPasses);
    currentStart = t;
}

void ProfilerCore::startCapture(int64_t maxFrames) {
    std::lock_guard guard(lock);
    capture.emplace();
    captureLimit = maxFrames;
}

std::vector<ProfilerFrame> ProfilerCore::finishCapture() {
    double t = now();
    std::lock_guard guard(lock);
    // Filing comes before the capture is taken, so that the last pending scopes are part of it.
    finishFrameLocked(t, {});
    std::vector<ProfilerFrame> frames;
    if (capture) frames = std::move(*capture);
    capture.reset();
    return frames;
}

void ProfilerCore::clear() {
    // Open scopes are left alone and are still recorded when they close.
    std::lock_guard guard(lock);
    ring.clear();
    pending.clear();
    ringStart = 0;
}

std::vector<ProfilerFrame> ProfilerCore::orderedRingLocked() const {
    if (int64_t(ring.size()) < ringCapacity || ringStart == 0) return ring;
    std::vector<ProfilerFrame> ordered;
    ordered.reserve(ring.size());
    ordered.insert(ordered.end(), ring.begin() + ringStart, ring.end());
    ordered.insert(ordered.end(), ring.begin(), ring.begin() + ringStart);
    return ordered;
}

std::vector<ProfilerFrame> ProfilerCore::orderedRing() {
    std::lock_guard guard(lock);
    return orderedRingLocked();
}

void ProfilerCore::copyOrderedRing(std::vector<ProfilerFrame>& into) {
    std::lock_guard guard(lock);
    size_t count = ring.size();
    size_t start = int64_t(count) < ringCapacity ? 0 : size_t(ringStart);
    into.resize(count);
    // Assigning into existing elements lets their strings and vectors reuse storage. An empty ring
    // never reaches the modulo by zero.
    for (size_t i = 0; i < count; ++i) into[i] = ring[(start + i) % count];
}

int64_t ProfilerCore::capacity() {
    std::lock_guard guard(lock);
    return ringCapacity;
}

void ProfilerCore::setCapacity(int64_t n) {
    std::lock_guard guard(lock);
    // The order is taken before the capacity changes, because `orderedRingLocked` compares the
    // size with the capacity to tell whether the ring is full. Shrinking to 2 turns frames 5, 6, 7
    // into 6, 7.
    std::vector<ProfilerFrame> ordered = orderedRingLocked();
    ringCapacity = std::max<int64_t>(n, 1);
    if (int64_t(ordered.size()) > ringCapacity)
        ordered.erase(ordered.begin(), ordered.end() - ringCapacity);
    ring = std::move(ordered);
    ringStart = 0;
}

void ProfilerCore::restartClock() {
    std::lock_guard guard(lock);
    // Times measured from the old epoch cannot be compared with new ones, so the scopes, events
    // and ring frames that hold them are dropped below.
    epoch.store(monotonicNanoseconds(), std::memory_order_relaxed);
    openScopes.clear();
    pending.clear();
    ring.clear();
    ringStart = 0;
    currentStart = 0;
}

void Profiler::setEnabled(bool on) {
    // Enabling twice must not restart the clock, which would wipe the ring.
    if (on == isEnabled()) return;
    // The restart precedes raising the flag; the other way round it could wipe scopes just
    // recorded.
    if (on) ProfilerCore::shared().restartClock();
    enabled.store(on, std::memory_order_relaxed);
}

void Profiler::nameCurrentThread(std::string_view name) { ProfilerCore::shared().nameCurrentThread(name); }

void Profiler::beginFrame(int64_t index) {
    if (isEnabled()) ProfilerCore::shared().beginFrame(index);
}

void Profiler::endFrame(const std::vector<GPUPassTime>& gpuPasses) {
    if (isEnabled()) ProfilerCore::shared().endFrame(gpuPasses);
}

std::vector<ProfilerFrame> Profiler::frames() { return ProfilerCore::shared().orderedRing(); }
void Profiler::copyFrames(std::vector<ProfilerFrame>& into) { ProfilerCore::shared().copyOrderedRing(into); }
int64_t Profiler::frameCapacity() { return ProfilerCore::shared().capacity(); }
void Profiler::setFrameCapacity(int64_t n) { ProfilerCore::shared().setCapacity(n); }
void Profiler::clear() { ProfilerCore::shared().clear(); }

void Profiler::startTraceCapture(int64_t maxFrames) {
    // If profiling was already on, nothing is reset, and scopes closed but not yet filed land in
    // the capture's first frame.
    setEnabled(true);
    ProfilerCore::shared().startCapture(maxFrames);
}

} // namespace quarn
