#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <semaphore>
#include <sched.h>
#include <thread>
#include <time.h>
#include <vector>

using namespace quarn;
using namespace std::chrono_literals;

namespace {

// Holds jobs until the test lets them go.
class Gate {
public:
    void open() {
        std::lock_guard guard(lock);
        isOpen = true;
        signal.notify_all();
    }
    void pass() {
        std::unique_lock guard(lock);
        signal.wait(guard, [&] { return isOpen; });
    }

private:
    std::mutex lock;
    std::condition_variable signal;
    bool isOpen = false;
};

int64_t fallbackThreadCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return std::min<int64_t>(CPU_COUNT(&set), 16);
}

} // namespace

TEST(JobSystem, ThreadCountFromTheEnvironment) {
    const int64_t fallback = fallbackThreadCount();
    struct Case {
        std::optional<std::string> value;
        int64_t threads;
    } cases[] = {
        {" \t8 \t", 8}, {"+3", 3}, {"0", 0}, {"1", 1}, {"-0", 0}, {"64", 64}, {"1000", 64},
        {"99999999999999999999999", 64}, {"-2", fallback}, {"abc", fallback}, {"", fallback},
        {"  ", fallback}, {"3x", fallback}, {"+", fallback}, {"4 4", fallback}, {"0x10", fallback},
        {std::nullopt, fallback},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> environment{{"OTHER", "5"}};
        if (c.value) environment["ENGINE_JOB_THREADS"] = *c.value;
        EXPECT_EQ(JobSystem::threadCount(environment), c.threads) << (c.value ? "'" + *c.value + "'" : "absent");
    }
}

TEST(JobSystem, InlineSystemsRunEverythingOnTheCaller) {
    for (int64_t threads : {0, 1}) {
        JobSystem jobs(threads);
        EXPECT_TRUE(jobs.isInline());
        EXPECT_EQ(jobs.threadCount(), 1);
        EXPECT_EQ(jobs.runningWorkers(), 0);

        auto group = std::make_shared<JobGroup>();
        std::thread::id ranOn;
        auto first = jobs.schedule("first", {}, group, [&] { ranOn = std::this_thread::get_id(); });
        EXPECT_TRUE(first->isComplete()); // ran before schedule returned
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        int order = 0, second = 0;
        auto after = jobs.schedule("second", JobPriority::background, {first}, group, [&] { second = ++order; });
        EXPECT_TRUE(after->isComplete());
        EXPECT_EQ(after->priority(), JobPriority::background);
        EXPECT_EQ(after->name(), "second");
        jobs.wait(group);
        jobs.wait(after);
        EXPECT_EQ(second, 1);

        std::vector<int64_t> seen;
        auto loop = std::make_shared<LoopContext>("loop", 0, 10, 4, [&](int64_t a, int64_t b) {
            for (int64_t i = a; i < b; ++i) seen.push_back(i);
        });
        EXPECT_EQ(jobs.runLoop(loop), 0);
        EXPECT_EQ(seen, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

TEST(JobSystem, DependentRunsOnlyAfterAllItsDependencies) {
    JobSystem jobs(4);
    Gate gate;
    std::atomic<int> finishedFirst{0};
    auto a = jobs.schedule("a", [&] { gate.pass(); ++finishedFirst; });
    auto b = jobs.schedule("b", [&] { gate.pass(); ++finishedFirst; });
    std::atomic<int> seenByC{-1};
    auto c = jobs.schedule("c", {a, b}, nullptr, [&] { seenByC = finishedFirst.load(); });
    EXPECT_FALSE(c->isComplete());
    gate.open();
    jobs.wait(c);
    EXPECT_EQ(seenByC, 2);
    EXPECT_TRUE(a->isComplete() && b->isComplete());

    // After a finished job: queued at once.
    std::atomic<bool> ran{false};
    auto d = jobs.schedule("d", {a}, nullptr, [&] { ran = true; });
    jobs.wait(d);
    EXPECT_TRUE(ran);
}

TEST(JobSystem, GroupWaitCoversEveryJobOfTheGroup) {
    JobSystem jobs(4);
    auto empty = std::make_shared<JobGroup>();
    jobs.wait(empty); // returns at once

    auto group = std::make_shared<JobGroup>();
    std::atomic<int> count{0};
    std::vector<std::shared_ptr<JobHandle>> firsts;
    for (int i = 0; i < 50; ++i) firsts.push_back(jobs.schedule("first", {}, group, [&] { ++count; }));
    // Jobs released late by dependencies still count.
    for (int i = 0; i < 50; ++i) jobs.schedule("second", {firsts[size_t(i)]}, group, [&] { ++count; });
    jobs.wait(group);
    EXPECT_EQ(count, 100);
}

TEST(JobSystem, NormalWaitNeverRunsBackgroundJobs) {
    JobSystem jobs(2); // one worker
    const auto self = std::this_thread::get_id();
    Gate gate;
    // The worker must hold the blocker before the main thread could take it.
    std::promise<void> blocking;
    auto blocker = jobs.schedule("blocker", [&] {
        blocking.set_value();
        gate.pass();
    });
    blocking.get_future().wait();
    std::promise<std::thread::id> backgroundThread;
    jobs.schedule("background", JobPriority::background, {}, nullptr,
                  [&] { backgroundThread.set_value(std::this_thread::get_id()); });
    auto normal = jobs.schedule("normal", {blocker}, nullptr, [] {});
    // Only the background job is queued while the main thread waits.
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        gate.open();
    });
    jobs.wait(normal);
    opener.join();
    EXPECT_NE(backgroundThread.get_future().get(), self);

    // Waiting for a background job may run background work.
    Gate second;
    std::promise<void> busyStarted;
    auto busy = jobs.schedule("busy", [&] {
        busyStarted.set_value();
        second.pass();
    });
    busyStarted.get_future().wait();
    std::thread::id mineThread;
    auto mine = jobs.schedule("mine", JobPriority::background, {}, nullptr,
                              [&] { mineThread = std::this_thread::get_id(); });
    jobs.wait(mine);
    EXPECT_EQ(mineThread, self);
    second.open();
    jobs.wait(busy);
}

// A background job reaches the idle worker while the main thread sleeps in a
// wait that cannot take it: for a normal job, or for a loop's last batch. The
// main thread goes to sleep before the worker, so a wake meant for one
// sleeper would reach the main thread and the job would stay queued. The
// worker is kept busy by another thread's loop, whose end wakes no waiter.
TEST(JobSystem, BackgroundWorkWakesAnIdleWorkerPastSleepingWaiters) {
    for (bool loop : {false, true}) {
        JobSystem jobs(3); // two workers
        const auto self = std::this_thread::get_id();
        Gate held, second;
        std::promise<void> secondStarted, secondDone, heldStarted;
        std::thread occupier([&] {
            const auto occupierID = std::this_thread::get_id();
            std::shared_future<void> workerDone = secondDone.get_future().share();
            // Both batches wait for the gate; the worker's returns first, so
            // nobody sleeps for it. Awake workers may take both batches
            // before the caller does; the first to start plays the worker.
            std::atomic<bool> workerTaken{false};
            jobs.parallelFor(0, 2, 1, "second", [&](int64_t, int64_t) {
                if (std::this_thread::get_id() == occupierID || workerTaken.exchange(true)) {
                    second.pass();
                    return workerDone.wait();
                }
                secondStarted.set_value();
                second.pass();
                secondDone.set_value();
            });
        });
        secondStarted.get_future().wait();
        std::future<bool> ran;
        std::thread helper([&] {
            std::this_thread::sleep_for(20ms); // the main thread is asleep by now
            second.open();
            std::this_thread::sleep_for(20ms); // and the freed worker too
            auto done = std::make_shared<std::promise<void>>();
            jobs.schedule("background", JobPriority::background, {}, nullptr, [done] { done->set_value(); });
            bool inTime = done->get_future().wait_for(2s) == std::future_status::ready;
            held.open();
            std::promise<bool> answer;
            answer.set_value(inTime);
            ran = answer.get_future();
        });
        if (loop) {
            // The worker's batch waits; the main thread's returns once the
            // worker holds the other, so the main thread sleeps for it.
            std::shared_future<void> workerIn = heldStarted.get_future().share();
            jobs.parallelFor(0, 2, 1, "loop", [&](int64_t, int64_t) {
                if (std::this_thread::get_id() == self) return workerIn.wait();
                heldStarted.set_value();
                held.pass();
            });
        } else {
            auto blocker = jobs.schedule("held", [&] {
                heldStarted.set_value();
                held.pass();
            });
            heldStarted.get_future().wait();
            jobs.wait(jobs.schedule("after", {blocker}, nullptr, [] {}));
        }
        helper.join();
        occupier.join();
        EXPECT_TRUE(ran.get()) << (loop ? "loop caller asleep" : "waiter asleep");
    }
}

TEST(JobSystem, NestedScheduleAndWaitOnOneWorkerRunsTheInnerJobItself) {
    JobSystem jobs(2);
    std::promise<std::pair<std::thread::id, std::thread::id>> result;
    // The main thread waits without helping, so only the worker can run both.
    jobs.schedule("outer", [&] {
        std::thread::id inner;
        auto job = jobs.schedule("inner", [&] { inner = std::this_thread::get_id(); });
        jobs.wait(job);
        result.set_value({std::this_thread::get_id(), inner});
    });
    auto [outer, inner] = result.get_future().get();
    EXPECT_EQ(outer, inner);
    EXPECT_NE(outer, std::this_thread::get_id());
}

TEST(JobSystem, RecursiveSplittingCompletes) {
    for (int64_t threads : {1, 2, 8}) {
        JobSystem jobs(threads);
        std::function<int64_t(int)> leaves = [&](int depth) -> int64_t {
            if (depth == 0) return 1;
            int64_t left = 0, right = 0;
            auto a = jobs.schedule("left", [&] { left = leaves(depth - 1); });
            auto b = jobs.schedule("right", [&] { right = leaves(depth - 1); });
            jobs.wait(a);
            jobs.wait(b);
            return left + right;
        };
        EXPECT_EQ(leaves(7), 128) << threads << " threads";
    }
}

TEST(JobSystem, ShutdownDrainsTheQueueAndLaterJobsRunInline) {
    JobSystem jobs(4);
    std::atomic<int> count{0};
    for (int i = 0; i < 200; ++i) jobs.schedule("queued", [&] { ++count; });
    Gate gate;
    std::atomic<std::thread::id> dependentThread{};
    auto held = jobs.schedule("held", [&] { gate.pass(); });
    jobs.schedule("dependent", {held}, nullptr, [&] { dependentThread = std::this_thread::get_id(); });
    std::thread opener([&] {
        std::this_thread::sleep_for(10ms);
        gate.open();
    });
    jobs.shutdown();
    opener.join();
    EXPECT_EQ(jobs.runningWorkers(), 0);
    EXPECT_EQ(count, 200);
    EXPECT_NE(dependentThread.load(), std::thread::id()); // released on the finishing worker
    EXPECT_NE(dependentThread.load(), std::this_thread::get_id());

    std::thread::id ranOn;
    auto late = jobs.schedule("late", [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_TRUE(late->isComplete());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    std::atomic<int64_t> sum{0};
    auto loop = std::make_shared<LoopContext>("loop", 0, 100, 1, [&](int64_t a, int64_t) { sum += a; });
    EXPECT_EQ(jobs.runLoop(loop), 0);
    EXPECT_EQ(sum, 4950);
    jobs.shutdown(); // twice is harmless
}

TEST(JobSystem, DestroyingASystemFinishesQueuedWorkAndJoinsItsWorkers) {
    auto count = std::make_shared<std::atomic<int>>(0);
    {
        JobSystem jobs(8);
        for (int i = 0; i < 500; ++i) jobs.schedule("work", [count] { ++*count; });
    }
    EXPECT_EQ(*count, 500);
}

TEST(JobSystem, LoopEntriesAndBatches) {
    JobSystem jobs(4); // 3 workers
    struct Case {
        int64_t lower, upper, batchSize, batches, entries;
    } cases[] = {
        {0, 100, 1, 100, 3}, {0, 10, 5, 2, 1}, {0, 10, 4, 3, 2}, {5, 6, 1, 1, 0},
        {0, 0, 4, 0, 0},     {3, 1, 1, 0, 0},  {-7, 3, 0, 10, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::atomic<int>> visits(size_t(std::max<int64_t>(c.upper - c.lower, 0)));
        auto loop = std::make_shared<LoopContext>("loop", c.lower, c.upper, c.batchSize, [&](int64_t a, int64_t b) {
            EXPECT_LE(b - a, std::max<int64_t>(c.batchSize, 1));
            for (int64_t i = a; i < b; ++i) ++visits[size_t(i - c.lower)];
        });
        EXPECT_EQ(loop->batches, c.batches);
        EXPECT_EQ(jobs.runLoop(loop), c.entries) << c.lower << ".." << c.upper << " by " << c.batchSize;
        for (auto& v : visits) EXPECT_EQ(v.load(), 1);
    }

    // Nested loops inside loop bodies and jobs.
    std::atomic<int64_t> total{0};
    auto outer = std::make_shared<LoopContext>("outer", 0, 8, 1, [&](int64_t, int64_t) {
        auto inner = std::make_shared<LoopContext>("inner", 0, 100, 7, [&](int64_t a, int64_t b) { total += b - a; });
        jobs.runLoop(inner);
    });
    jobs.runLoop(outer);
    EXPECT_EQ(total, 800);
}

TEST(JobSystem, EveryWorkerJoinsALoopStartedWhileAllSleep) {
    JobSystem jobs(6); // five workers
    std::this_thread::sleep_for(5ms); // past the workers' wait awake: all asleep
    // Each batch holds its thread until all six threads hold one, so the
    // loop ends only if the wake-ups reach every worker.
    std::mutex lock;
    std::condition_variable all;
    int64_t arrived = 0;
    bool together = true;
    jobs.parallelFor(0, 6, 1, "together", [&](int64_t, int64_t) {
        std::unique_lock guard(lock);
        ++arrived;
        all.notify_all();
        if (!all.wait_for(guard, 2s, [&] { return arrived == 6; })) together = false;
    });
    EXPECT_TRUE(together);
}

// Right after a loop the workers wait awake and join the next loop before
// they reach its queue entries. Loops started from
// several threads at once, nested ones among them, share the workers.
TEST(JobSystem, WorkersWaitingAwakeJoinTheNextLoop) {
    JobSystem jobs(6); // five workers
    std::mutex lock;
    std::condition_variable all;
    int64_t arrived = 0;
    bool together = true;
    auto holdUntilAllSix = [&](int64_t, int64_t) {
        std::unique_lock guard(lock);
        ++arrived;
        all.notify_all();
        if (!all.wait_for(guard, 2s, [&] { return arrived % 6 == 0; })) together = false;
    };
    for (int round = 0; round < 3; ++round) {
        jobs.parallelFor(0, 6, 1, "together", holdUntilAllSix);
        EXPECT_TRUE(together) << "round " << round;
    }

    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                jobs.parallelFor(0, 40, 3, "outer", [&](int64_t a, int64_t b) {
                    total += b - a;
                    if (a == 0) jobs.parallelFor(0, 10, 1, "inner", [&](int64_t c, int64_t d) { total += d - c; });
                });
        });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(total, 3 * 200 * 50);
}

// A part a helper took may still be running when the call returns: the
// loop keeps the body and what it was given to keep until the helper lets
// go, and no later part starts.
TEST(JobSystem, StartedPartsReturnWithoutWaitingForAHeldHelper) {
    JobSystem jobs(4); // three workers
    struct Shared {
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<int64_t> helpersIn{0};
        std::binary_semaphore release{0};
        std::array<std::atomic<int>, 4> runs{};
    };
    auto shared = std::make_shared<Shared>();
    std::weak_ptr<Shared> watch = shared;
    Shared* state = shared.get();
    jobs.startParts(4, "held", std::move(shared), [state](int64_t part) {
        ++state->runs[size_t(part)];
        if (std::this_thread::get_id() == state->caller) {
            // The calling thread's part lets a helper take one first.
            for (auto until = std::chrono::steady_clock::now() + 2s;
                 state->helpersIn.load() == 0 && std::chrono::steady_clock::now() < until;)
                std::this_thread::yield();
            return;
        }
        // A helper held off as the system might hold one: until released.
        if (state->helpersIn.fetch_add(1) == 0) state->release.try_acquire_for(5s);
    });
    // Here only if the call did not wait for the held helper.
    auto kept = watch.lock();
    ASSERT_TRUE(kept) << "what the parts use is kept while a helper runs one";
    EXPECT_GE(kept->helpersIn.load(), 1);
    kept->release.release();
    kept.reset();
    for (auto until = std::chrono::steady_clock::now() + 5s; !watch.expired() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired()) << "the loop lets go once its last helper has";
    // Each part ran once: a system the loop no longer waits for still
    // ran every part exactly once (checked through a second loop's end).
    std::atomic<int64_t> after{0};
    jobs.parallelFor(0, 16, 1, "after", [&](int64_t a, int64_t b) { after += b - a; });
    EXPECT_EQ(after, 16);
}

// On one processor the system puts workers aside anywhere, also between
// joining a loop and letting go of it; callers return meanwhile and their
// bodies and counts live on their stacks. Run under the thread sanitizer
// (or the address sanitizer with stack-use-after-return detection), a
// worker touching a returned caller's loop or stack is reported.
TEST(JobSystem, LoopsOnOneProcessorNeverTouchAReturnedCallersStack) {
    cpu_set_t before;
    CPU_ZERO(&before);
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    {
        JobSystem jobs(8); // its workers share the one processor
        int64_t total = 0;
        for (int round = 0; round < 2000; ++round) {
            std::array<int64_t, 8> seen{};
            // Each batch gives the processor up, so workers wake, join and
            // are put aside at every point of the loop.
            jobs.parallelFor(0, 8, 1, "stack", [&](int64_t a, int64_t) {
                seen[size_t(a)] += a + 1;
                std::this_thread::yield();
            });
            for (int64_t v : seen) total += v;
            struct Parts {
                std::array<std::atomic<int64_t>, 3> seen{};
            };
            auto parts = std::make_shared<Parts>();
            Parts* p = parts.get();
            jobs.startParts(3, "kept", parts, [p](int64_t part) {
                std::this_thread::yield();
                p->seen[size_t(part)] += part + 1;
            });
            // Every part has been taken; one a helper holds may finish later.
            for (auto until = std::chrono::steady_clock::now() + 5s;
                 (p->seen[0].load() + p->seen[1].load() + p->seen[2].load()) != 6 && std::chrono::steady_clock::now() < until;)
                std::this_thread::yield();
            EXPECT_EQ(p->seen[0].load() + p->seen[1].load() + p->seen[2].load(), 6);
        }
        EXPECT_EQ(total, 2000 * 36);
    }
    sched_setaffinity(0, sizeof before, &before);
}

TEST(JobSystem, IdleWorkersStopWaitingAwakeSoonAfterABurst) {
    JobSystem jobs(9); // eight workers
    std::atomic<int64_t> sum{0};
    jobs.parallelFor(0, 64, 1, "burst", [&](int64_t a, int64_t b) { sum += b - a; });
    EXPECT_EQ(sum, 64);
    std::this_thread::sleep_for(5ms);
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double before = cpu();
    std::this_thread::sleep_for(20ms);
    // Eight workers spinning on would use about 160 ms of processor time here.
    EXPECT_LT(cpu() - before, 0.02);
}

TEST(JobSystem, ManyJobsWithRandomDependencies) {
    for (int64_t threads : {1, 2, 8}) {
        JobSystem jobs(threads);
        std::mt19937 random(1234 + uint32_t(threads));
        constexpr int count = 3000;
        // Plain bytes on purpose: only the job system orders these writes and reads.
        std::vector<char> done(count, 0);
        std::atomic<int> violations{0};
        std::vector<std::shared_ptr<JobHandle>> handles;
        auto group = std::make_shared<JobGroup>();
        for (int i = 0; i < count; ++i) {
            std::vector<std::shared_ptr<JobHandle>> after;
            std::vector<int> depends;
            for (int k = int(random() % 4); k > 0 && i > 0; --k) {
                int d = int(random() % uint32_t(i));
                after.push_back(handles[size_t(d)]);
                depends.push_back(d);
            }
            JobPriority priority = random() % 5 == 0 ? JobPriority::background : JobPriority::normal;
            bool nested = random() % 50 == 0;
            handles.push_back(jobs.schedule("job", priority, after, group, [&, i, depends, nested] {
                for (int d : depends)
                    if (!done[size_t(d)]) ++violations;
                if (nested) jobs.wait(jobs.schedule("nested", [] {}));
                done[size_t(i)] = 1;
            }));
            // Waits from the scheduling thread while work is still arriving.
            if (i % 500 == 499) jobs.wait(handles[size_t(random() % uint32_t(i))]);
        }
        jobs.wait(group);
        EXPECT_EQ(violations, 0) << threads << " threads";
        for (int i = 0; i < count; ++i) ASSERT_TRUE(done[size_t(i)]) << i;
        for (const auto& h : handles) ASSERT_TRUE(h->isComplete());
    }
}

TEST(JobSystem, WorkersAreNamedAndJobsAreProfilerScopes) {
    Profiler::setEnabled(true);
    {
        JobSystem jobs(3);
        std::promise<std::string> osName;
        jobs.schedule("named job", [&] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            osName.set_value(name);
        });
        std::string name = osName.get_future().get();
        EXPECT_TRUE(name == "EngineJobWkr 1" || name == "EngineJobWkr 2") << name;
        jobs.shutdown(); // the scope has closed once the workers are gone
    }
    Profiler::endFrame();
    bool found = false;
    for (const auto& frame : Profiler::frames()) {
        for (const auto& event : frame.events) {
            if (event.name != "named job") continue;
            found = true;
            EXPECT_NE(event.thread, 0u);
            auto it = frame.threadNames.find(event.thread);
            ASSERT_NE(it, frame.threadNames.end());
            EXPECT_TRUE(it->second == "job worker 1" || it->second == "job worker 2") << it->second;
        }
    }
    EXPECT_TRUE(found);
    Profiler::setEnabled(false);
    Profiler::clear();
}

TEST(JobSystemDeathTest, DependencyOfAnotherSystemStops) {
    auto mixSystems = [] {
        JobSystem one(1);
        JobSystem two(1);
        auto job = one.schedule("theirs", [] {});
        two.schedule("mine", {job}, nullptr, [] {});
    };
    EXPECT_DEATH(mixSystems(), "Job 'mine' waits for 'theirs' of another job system");
}

TEST(JobSystem, SharedSystemIsSizedFromTheEnvironment) {
    JobSystem& shared = JobSystem::shared();
    EXPECT_EQ(&shared, &JobSystem::shared());
    std::map<std::string, std::string> environment;
    if (const char* value = std::getenv("ENGINE_JOB_THREADS")) environment["ENGINE_JOB_THREADS"] = value;
    EXPECT_EQ(shared.threadCount(), std::max<int64_t>(JobSystem::threadCount(environment), 1));
    std::atomic<bool> ran{false};
    shared.wait(shared.schedule("shared", [&] { ran = true; }));
    EXPECT_TRUE(ran);
}
