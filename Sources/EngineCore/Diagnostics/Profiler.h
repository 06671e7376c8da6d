#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

/// The GPU duration of one render pass, handed to the profiler at a frame's end.
struct GPUPassTime {
    std::string name;
    double seconds = 0;

    GPUPassTime() = default;
    GPUPassTime(std::string name, double seconds) : name(std::move(name)), seconds(seconds) {}
    bool operator==(const GPUPassTime&) const = default;
};

/// One closed scope.
struct ProfilerEvent {
    std::string name;
    /// The profiler's number for the thread: 0 is the main thread, others
    /// count from 1 in order of first use and are never reused.
    uint64_t thread = 0;
    /// Scopes of the same thread still open around this one (0: outermost).
    int64_t depth = 0;
    /// Seconds from the profiler's epoch to the opening.
    double start = 0;
    /// Seconds from opening to closing, never negative.
    double duration = 0;

    bool operator==(const ProfilerEvent&) const = default;
};

/// Everything filed between two frame boundaries.
struct ProfilerFrame {
    /// The index given to `beginFrame` (0 when it was never called).
    int64_t index = 0;
    double start = 0;
    double end = 0;
    /// Every scope closed during the frame, on any thread, in closing order.
    std::vector<ProfilerEvent> events;
    std::vector<GPUPassTime> gpuPasses;
    /// Names of the frame's threads other than the main thread that had names.
    std::unordered_map<uint64_t, std::string> threadNames;

    double duration() const { return end - start; }
    bool operator==(const ProfilerFrame&) const = default;
};

/// The profiler's state: per-thread scope stacks, the frame ring and a trace
/// capture, all behind one non-recursive mutex that no caller code runs
/// under. `shared()` is made on first use and never destroyed; other
/// instances serve tests. These operations record whatever they are given:
/// the `isEnabled` test lives in `Profiler`.
class ProfilerCore {
public:
    static ProfilerCore& shared();
    ProfilerCore();
    ProfilerCore(const ProfilerCore&) = delete;
    ProfilerCore& operator=(const ProfilerCore&) = delete;

    /// Seconds since the epoch. Taken before the lock is entered.
    double now() const;

    /// Opens a scope on the calling thread.
    void begin(std::string_view name);
    /// Closes the calling thread's innermost open scope; ignored when none is open.
    void end();
    /// Names the calling thread (the name shows in frames and traces).
    void nameCurrentThread(std::string_view name);
    /// Files pending work as a frame and starts frame `index`.
    void beginFrame(int64_t index);
    /// Files the frame with these GPU pass times; the next frame starts now.
    void endFrame(const std::vector<GPUPassTime>& gpuPasses);
    /// Files `pending` and `gpuPasses` as a frame ending at `time` (nothing
    /// when both are empty) into the ring and a running capture.
    void finishFrame(double time, const std::vector<GPUPassTime>& gpuPasses);
    /// Files pending work as a frame, ends the capture and answers its frames
    /// (empty when none ran).
    std::vector<ProfilerFrame> finishCapture();
    /// Starts capturing up to `maxFrames` frames, replacing a running capture.
    void startCapture(int64_t maxFrames);
    /// Forgets the ring's frames and the pending events.
    void clear();
    /// The calling thread's number (0 for the main thread).
    uint64_t threadID();
    /// The ring's frames, oldest first.
    std::vector<ProfilerFrame> orderedRing();
    /// The same frames copied into `into`, reusing its storage, so that a
    /// caller asking every frame allocates nothing once it has grown.
    void copyOrderedRing(std::vector<ProfilerFrame>& into);
    int64_t capacity();
    /// Keeps the newest max(n, 1) frames.
    void setCapacity(int64_t n);
    /// A fresh time base: empties open scopes, pending events and the ring.
    /// Thread numbers and names, the frame index and a capture stay.
    void restartClock();

    /// The Chrome trace-event text of `frames`, or of the ring when absent.
    std::string chromeTrace(const std::optional<std::vector<ProfilerFrame>>& frames);
    /// A name as a JSON string literal, quotes included.
    static std::string quoted(std::string_view name);

private:
    struct OpenScope {
        std::string name;
        double start;
    };
    uint64_t threadIDLocked();
    void finishFrameLocked(double time, const std::vector<GPUPassTime>& gpuPasses);
    std::vector<ProfilerFrame> orderedRingLocked() const;

    std::mutex lock;
    // Atomic so clocks can be read before the lock; written under it.
    std::atomic<uint64_t> epoch;
    std::unordered_map<uint64_t, std::vector<OpenScope>> openScopes;
    // Keyed by a per-thread serial that is never reused, unlike OS thread ids.
    std::unordered_map<uint64_t, uint64_t> threadNumbers;
    uint64_t nextThreadNumber = 1;
    std::unordered_map<uint64_t, std::string> threadNames;
    std::vector<ProfilerEvent> pending;
    int64_t currentIndex = 0;
    double currentStart = 0;
    std::vector<ProfilerFrame> ring;
    int64_t ringStart = 0;
    int64_t ringCapacity = 240;
    std::optional<std::vector<ProfilerFrame>> capture;
    int64_t captureLimit = 0;
};

/// Measures where frame time goes. Code on any thread wraps work in named
/// scopes; the engine closes each frame, and the closed scopes of the frame
/// land in a ring of recent frames (and in a trace capture while one runs).
/// While disabled a scope costs one relaxed flag load.
class Profiler {
public:
    static bool isEnabled() { return enabled.load(std::memory_order_relaxed); }
    /// Switching on (from off) restarts the clock and empties the ring;
    /// switching off keeps what was recorded. Meant for the main thread: a
    /// worker that still sees the old value records or skips only the scope
    /// it is opening or closing.
    static void setEnabled(bool on);

    /// Runs `body` inside a scope named `name` when enabled, else just runs
    /// it. The scope also closes when the body throws; the exception passes on.
    template <class Body>
    static decltype(auto) scope(std::string_view name, Body&& body);

    /// Opens a scope on the calling thread (when enabled).
    static void begin(std::string_view name) {
        if (isEnabled()) ProfilerCore::shared().begin(name);
    }
    /// Closes the calling thread's innermost scope (when enabled); ignored
    /// when none is open.
    static void end() {
        if (isEnabled()) ProfilerCore::shared().end();
    }
    /// Names the calling thread, whether or not profiling is enabled.
    static void nameCurrentThread(std::string_view name);
    /// Files pending work as a frame and starts frame `index` (when enabled).
    static void beginFrame(int64_t index);
    /// Files the frame with the GPU pass times of its render passes (when enabled).
    static void endFrame(const std::vector<GPUPassTime>& gpuPasses = {});
    /// The ring's frames, oldest first.
    static std::vector<ProfilerFrame> frames();
    /// `frames()` into existing storage (see `ProfilerCore::copyOrderedRing`).
    static void copyFrames(std::vector<ProfilerFrame>& into);
    static int64_t frameCapacity();
    /// Sets the ring's capacity to max(n, 1), keeping the newest frames.
    static void setFrameCapacity(int64_t n);
    /// Forgets the ring's frames and the pending events.
    static void clear();

    /// Enables profiling and captures up to `maxFrames` frames.
    static void startTraceCapture(int64_t maxFrames);
    /// Ends the capture (filing the work pending since the last frame end)
    /// and writes its frames as a trace to `path`. The capture is over even
    /// when the write fails; the FileError reaches the caller.
    static void finishTraceCapture(const std::filesystem::path& path);
    /// The Chrome trace-event text of `frames`, or of the ring when absent.
    static std::string chromeTrace(const std::optional<std::vector<ProfilerFrame>>& frames = std::nullopt);
    /// Writes `chromeTrace(frames)` to `path` atomically, creating missing
    /// folders. Throws FileError naming the path; nothing is half-written.
    static void exportChromeTrace(const std::filesystem::path& path,
                                  const std::optional<std::vector<ProfilerFrame>>& frames = std::nullopt);
    /// Where a trace asked for without a path goes: "profile-yyyyMMdd-HHmmss.json"
    /// (local time) in the per-user "EngineProfiles" folder of the temporary
    /// directory, which this creates and checks. Throws FileError when the
    /// folder is unsafe or cannot be made.
    static std::filesystem::path defaultTracePath();

private:
    static inline std::atomic<bool> enabled{false};
};

template <class Body>
decltype(auto) Profiler::scope(std::string_view name, Body&& body) {
    if (!isEnabled()) return std::forward<Body>(body)();
    // The flag is read once: the scope closes even if profiling was switched
    // off meanwhile.
    struct Closer {
        ProfilerCore& core;
        ~Closer() { core.end(); }
    };
    ProfilerCore& core = ProfilerCore::shared();
    core.begin(name);
    Closer closer{core};
    return std::forward<Body>(body)();
}

} // namespace quarn
