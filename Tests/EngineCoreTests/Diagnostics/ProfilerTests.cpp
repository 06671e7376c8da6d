/*
 * Exercises scope recording, frame filing and trace capture. The first tests each drive a
 * ProfilerCore of their own: begin and end produce events, a frame boundary files the events
 * closed so far, and orderedRing returns the kept frames oldest first. The ProfilerShared tests go
 * through the static Profiler, whose enabled flag, ring and capture outlive a single test, so the
 * fixture resets it before and after each one. Timing checks compare readings with each other and
 * don't expect exact durations.
 */
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> eventNames(const ProfilerFrame& frame) {
    std::vector<std::string> names;
    for (const auto& e : frame.events) names.push_back(e.name);
    return names;
}

std::vector<int64_t> frameIndices(const std::vector<ProfilerFrame>& frames) {
    std::vector<int64_t> indices;
    for (const auto& f : frames) indices.push_back(f.index);
    return indices;
}

void oneScope(ProfilerCore& core, const char* name) {
    core.begin(name);
    core.end();
}

// The search resumes one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

} // namespace

TEST(ProfilerCore, NestedScopesCloseInnerFirstWithDepth) {
    ProfilerCore core;
    core.begin("a");
    core.begin("b");
    core.end();
    core.end();
    core.end(); // nothing open: ignored
    core.finishFrame(core.now(), {});
    auto frames = core.orderedRing();
    ASSERT_EQ(frames.size(), 1u);
    const auto& events = frames[0].events;
    ASSERT_EQ(events.size(), 2u);
    // An event is stored when its scope closes, so the inner scope comes before the one around it.
    // Depth is the number of scopes still open around it on that thread: 1 for b, 0 for a.
    EXPECT_EQ(events[0].name, "b");
    EXPECT_EQ(events[0].depth, 1);
    EXPECT_EQ(events[1].name, "a");
    EXPECT_EQ(events[1].depth, 0);
    EXPECT_EQ(events[0].thread, 0u);
    // Not strict, since two clock readings taken this close together may be equal.
    EXPECT_LE(events[1].start, events[0].start);
    EXPECT_GE(events[1].duration, events[0].duration);
    EXPECT_GE(events[0].duration, 0.0);
}

TEST(ProfilerCore, ThreadNumbersFollowFirstUseAndAreNeverReused) {
    ProfilerCore core;
    core.nameCurrentThread("main thread"); // never listed in a frame
    // Each thread is joined before the next one starts. That fixes the order of first use, and
    // with it the numbers 1, 2 and 3.
    std::thread([&] { oneScope(core, "first"); }).join();
    std::thread([&] {
        core.nameCurrentThread("named");
        oneScope(core, "second");
    }).join();
    // A later thread may get the same OS id as a finished one, but not its number.
    std::thread([&] { oneScope(core, "third"); }).join();
    oneScope(core, "main");
    core.endFrame({});

    auto frames = core.orderedRing();
    ASSERT_EQ(frames.size(), 1u);
    std::vector<uint64_t> threads;
    for (const auto& e : frames[0].events) threads.push_back(e.thread);
    // Events stand in closing order. The main thread closes its scope last yet has number 0, so a
    // thread's number doesn't depend on when its events arrive.
    EXPECT_EQ(threads, (std::vector<uint64_t>{1, 2, 3, 0}));
    // Only the named worker has an entry; threads 1 and 3 recorded events without giving a name.
    EXPECT_EQ(frames[0].threadNames, (std::unordered_map<uint64_t, std::string>{{2, "named"}}));
}

TEST(ProfilerCore, ScopesOfConcurrentThreadsNeverPairUp) {
    ProfilerCore core;
    constexpr int threads = 4, scopes = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < scopes; ++i) {
                // Every worker uses the same two names, so an end that closed another thread's
                // scope would show up as a wrong depth below.
                core.begin("outer");
                oneScope(core, "inner");
                core.end();
            }
        });
    }
    // Frames are filed while the workers run.
    for (int i = 0; i < 50; ++i) core.endFrame({});
    for (auto& w : workers) w.join();
    // Files what the workers closed after the last boundary of the loop. It has to follow the
    // joins, or late events would be missing from the total.
    core.endFrame({});

    size_t total = 0;
    for (const auto& frame : core.orderedRing()) {
        for (const auto& e : frame.events) {
            EXPECT_EQ(e.depth, e.name == "inner" ? 1 : 0);
            // Number 0 isn't handed to a worker, although the main thread records no scope here.
            EXPECT_GE(e.thread, 1u);
            ++total;
        }
    }
    // 4 threads * 500 rounds * 2 scopes = 4000 events. At most 51 frames are filed, fewer than the
    // ring's 240, so none has been pushed out before the count.
    EXPECT_EQ(total, size_t(threads * scopes * 2));
}

TEST(ProfilerCore, EmptyBoundaryFilesNothingButStartsTheNextFrame) {
    ProfilerCore core;
    core.endFrame({});
    EXPECT_TRUE(core.orderedRing().empty());
    oneScope(core, "work");
    core.endFrame({});
    auto frames = core.orderedRing();
    ASSERT_EQ(frames.size(), 1u);
    // A start above 0 shows that the boundary which filed nothing still moved the start of the
    // next frame.
    EXPECT_GT(frames[0].start, 0.0);
    EXPECT_LE(frames[0].start, frames[0].events[0].start);
    EXPECT_GE(frames[0].duration(), 0.0);

    // GPU pass times alone make a frame.
    core.endFrame({GPUPassTime("shadow", 0.001)});
    frames = core.orderedRing();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1].events.empty());
    EXPECT_EQ(frames[1].gpuPasses, (std::vector<GPUPassTime>{GPUPassTime("shadow", 0.001)}));
}

TEST(ProfilerCore, RingKeepsTheNewestFrames) {
    ProfilerCore core;
    // Indices 0 to 240 make 241 frames, one more than the ring holds by default, so frame 0 is
    // dropped.
    for (int64_t i = 0; i < 241; ++i) {
        core.beginFrame(i);
        oneScope(core, "work");
        core.endFrame({});
    }
    auto frames = core.orderedRing();
    ASSERT_EQ(frames.size(), 240u);
    EXPECT_EQ(frames.front().index, 1);
    EXPECT_EQ(frames.back().index, 240);

    // Shrinking drops the oldest frames at once, not at the next boundary.
    core.setCapacity(3);
    EXPECT_EQ(frameIndices(core.orderedRing()), (std::vector<int64_t>{238, 239, 240}));
    // A capacity of 0 is raised to 1, so the newest frame survives.
    core.setCapacity(0);
    EXPECT_EQ(core.capacity(), 1);
    EXPECT_EQ(frameIndices(core.orderedRing()), (std::vector<int64_t>{240}));
    // Growing again brings nothing back: frame 240 is the only one left, and frame 500 joins it.
    core.setCapacity(2);
    core.beginFrame(500);
    oneScope(core, "work");
    core.endFrame({});
    EXPECT_EQ(frameIndices(core.orderedRing()), (std::vector<int64_t>{240, 500}));

    core.clear();
    EXPECT_TRUE(core.orderedRing().empty());
}

TEST(ProfilerCore, BeginFrameFilesWorkDoneSinceTheLastEnd) {
    ProfilerCore core;
    core.beginFrame(4);
    oneScope(core, "update");
    core.endFrame({});
    oneScope(core, "between");
    // The scope closed after endFrame would otherwise belong to no frame, so beginFrame files it
    // first, as a frame of its own.
    core.beginFrame(5);
    auto frames = core.orderedRing();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].index, 4);
    EXPECT_EQ(eventNames(frames[1]), (std::vector<std::string>{"between"}));
    EXPECT_EQ(frames[1].index, 4); // filed before the new index applies
    // Frames touch: the next one starts at the moment the previous one ended, leaving no gap.
    EXPECT_EQ(frames[1].start, frames[0].end);
}

TEST(ProfilerCore, ScopeOpenOverABoundaryIsFiledWhereItCloses) {
    ProfilerCore core;
    core.begin("long");
    // No scope has closed yet; the GPU pass is what makes this boundary file a frame.
    core.endFrame({GPUPassTime("main", 0.002)});
    core.end();
    core.endFrame({});
    auto frames = core.orderedRing();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].events.empty());
    ASSERT_EQ(frames[1].events.size(), 1u);
    // The event keeps its real start, which lies before its frame's start. Code that reads frames
    // can't assume that events lie within their frame's bounds.
    EXPECT_LT(frames[1].events[0].start, frames[1].start);
}

// Gives each test a disabled Profiler with an empty ring of 240 frames. Resetting in TearDown too
// keeps a test that enables recording from affecting whatever runs after it in the same process.
class ProfilerShared : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        Profiler::setEnabled(false);
        Profiler::clear();
        Profiler::setFrameCapacity(240);
    }
};

TEST_F(ProfilerShared, DisabledRecordsNothingAndReEnablingEmptiesTheRing) {
    Profiler::begin("skipped");
    Profiler::end();
    Profiler::endFrame();
    EXPECT_TRUE(Profiler::frames().empty());

    Profiler::setEnabled(true);
    // scope hands back what its body returns, so it can wrap an expression.
    EXPECT_EQ(Profiler::scope("value", [] { return 42; }), 42);
    Profiler::endFrame();
    ASSERT_EQ(Profiler::frames().size(), 1u);

    Profiler::setEnabled(false);
    EXPECT_EQ(Profiler::frames().size(), 1u); // frozen, not lost
    int ran = 0;
    // Turning the profiler off skips the recording only; the body still runs, once.
    Profiler::scope("off", [&] { ++ran; });
    Profiler::endFrame();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(Profiler::frames().size(), 1u);

    // Going from off to on empties the ring, so frames from before the pause don't mix with new
    // ones.
    Profiler::setEnabled(true);
    EXPECT_TRUE(Profiler::frames().empty());
}

TEST_F(ProfilerShared, ScopeWhoseBodyThrowsIsRecorded) {
    Profiler::setEnabled(true);
    // The exception passes through scope to the caller, and the scope is still closed on the way
    // out.
    EXPECT_THROW(Profiler::scope("failing", []() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    Profiler::endFrame();
    auto frames = Profiler::frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(eventNames(frames[0]), (std::vector<std::string>{"failing"}));
}

TEST_F(ProfilerShared, CaptureKeepsTheFirstFramesAndFilesPendingWork) {
    test::TemporaryFolder scratch;
    const fs::path& folder = scratch.path();
    Profiler::startTraceCapture(3);
    // Starting a capture turns recording on by itself; the fixture left it off.
    EXPECT_TRUE(Profiler::isEnabled());
    for (int i = 0; i < 5; ++i) {
        Profiler::beginFrame(i);
        Profiler::scope("work", [] {});
        Profiler::endFrame();
    }
    Profiler::finishTraceCapture(folder / "first.json");
    std::string trace = test::readText(folder / "first.json");
    // Of frames 0 to 4 the capture takes the first three, 0, 1 and 2, and ignores the rest.
    EXPECT_EQ(count(trace, R"("cat":"frame")"), 3u);
    EXPECT_NE(trace.find(R"("name":"Frame 2")"), std::string::npos);
    EXPECT_EQ(trace.find(R"("name":"Frame 3")"), std::string::npos);
    EXPECT_EQ(Profiler::frames().size(), 5u); // the ring kept them all

    Profiler::startTraceCapture(3);
    Profiler::beginFrame(10);
    Profiler::scope("work", [] {});
    Profiler::endFrame();
    // No endFrame follows this scope, so finishTraceCapture has to file it itself.
    Profiler::scope("pending", [] {});
    Profiler::finishTraceCapture(folder / "second.json");
    trace = test::readText(folder / "second.json");
    // Frame 10 and the one holding the pending scope. Nothing from the first capture is carried
    // over, and a capture may finish below its limit.
    EXPECT_EQ(count(trace, R"("cat":"frame")"), 2u);
    EXPECT_NE(trace.find(R"("name":"pending")"), std::string::npos);
}

TEST_F(ProfilerShared, FailedTraceWriteReachesTheCallerAndEndsTheCapture) {
    test::TemporaryFolder scratch;
    const fs::path& folder = scratch.path();
    std::ofstream(folder / "file") << "not a folder";
    Profiler::startTraceCapture(10);
    Profiler::scope("work", [] {});
    Profiler::endFrame();
    // A regular file stands where the trace's parent folder would have to be, so the write can't
    // succeed.
    EXPECT_THROW(Profiler::finishTraceCapture(folder / "file" / "trace.json"), FileError);

    // The capture is over: finishing again writes an empty trace.
    Profiler::scope("later", [] {});
    Profiler::finishTraceCapture(folder / "after.json");
    // The later scope is absent too: with no capture running, finishing doesn't collect it.
    EXPECT_EQ(count(test::readText(folder / "after.json"), R"("cat":"frame")"), 0u);
}
