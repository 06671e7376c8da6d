// The rigid-body world on three scenes, beside Bullet's discrete dynamics
// world (sequential-impulse solver, one thread, one internal step per call)
// doing the same work in the same run:
// - the pyramid: 1,240 unit boxes in 15 square layers on a static ground,
//   500 steps of 1/60 s, awake throughout on one thread beside Bullet and
//   on eight threads beside one ("speedup_vs_one_thread" wants 2 or more in
//   every round: the one island is coloured and solved in parallel), and
//   with sleeping at its defaults (the step at which the last body falls
//   asleep, the top box's drop, and a step of the asleep pyramid beside one
//   of Bullet's asleep pyramid, in alternating rounds);
// - the piles: 16 separate pyramids of 91 boxes, one thread against eight
//   ("speedup_vs_one_thread" wants 3 or more in every round), and the
//   pyramid asleep ("fraction_of_awake" wants 0.001 or less);
// - the chain: 1,024 boxes joined end to end, one island of joints, one
//   thread against eight.
// The speedups time both sides in alternating rounds of the same run after
// a warm-up round, each world stepped on from one round to the next, and
// report the median, the slowest and the fastest of the rounds' ratios, so
// drift of the machine meets both sides alike. The "Loaded" runs do the same
// while eight busy processes hold the eight processors the benchmark is
// pinned to, as another program would ("load_average" is the machine's
// one-minute load when they start); eight threads must then still be no
// slower than one.
// The state hash after 300 steps goes to standard error: the same on every
// thread count and in every run. "allocations_per_step" counts heap
// allocations of a warm world's steps.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "EnginePhysicsTests/PhysicsScenes.h"
#include "StageTimes.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include <sched.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace quarn;
using namespace quarn::testing;
using Clock = std::chrono::steady_clock;

constexpr int pyramidBase = 15;
const int awakeSteps = bench::briefOr(500);
const int hashSteps = bench::briefOr(300);
const int rounds = bench::briefOr(10);
constexpr float step = 1.0f / 60.0f;

// Milliseconds per step of an earlier benchmark in this run, for the ratios.
double oursAwakeOneThread = 0;

double msSince(Clock::time_point start, int steps) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(steps);
}

std::unique_ptr<PhysicsWorld> pyramidWorld(const std::shared_ptr<JobSystem>& jobs, bool sleeping) {
    auto world = std::make_unique<PhysicsWorld>();
    world->jobs = jobs;
    if (!sleeping) world->timeToSleep = std::numeric_limits<float>::infinity();
    world->addBody(groundBody());
    addPyramid(*world, pyramidBase);
    return world;
}

double meanMs(const std::vector<double>& seconds) {
    double sum = 0;
    for (double s : seconds) sum += s;
    return sum * 1000 / double(seconds.size());
}

/// Main-thread milliseconds per step of each stage, from the profiler's
/// frames over a few more steps, as counters named "<prefix><scope>".
void addStageTimes(benchmark::State& state, PhysicsWorld& world, const std::string& prefix = "stage ") {
    const int steps = bench::briefOr(20);
    Profiler::clear();
    Profiler::setEnabled(true);
    for (int i = 0; i < steps; ++i) {
        Profiler::beginFrame(i);
        world.step(step);
        Profiler::endFrame();
    }
    Profiler::setEnabled(false);
    std::map<std::string, double> total;
    for (const ProfilerFrame& frame : Profiler::frames())
        for (const ProfilerEvent& e : frame.events)
            if (e.thread == 0) total[e.name] += e.duration;
    for (const auto& [name, seconds] : total) state.counters[prefix + name] = seconds * 1000 / steps;
    Profiler::clear();
}

void printHash(const char* scene, int64_t threads, uint64_t hash) {
    std::fprintf(stderr, "state hash after %d steps, %s, %" PRId64 " threads: %016" PRIx64 "\n", hashSteps, scene,
                 threads, hash);
}

/// One step, with the state hash printed once the world has taken `hashSteps`.
void stepAndHash(PhysicsWorld& world, const char* scene, int64_t threads) {
    world.step(step);
    if (world.stepCount() == hashSteps) printHash(scene, threads, stateHash(world));
}

double allocationsPerStep(PhysicsWorld& world) {
    const int steps = bench::briefOr(20);
    const int64_t before = bench::allocations.load();
    for (int i = 0; i < steps; ++i) world.step(step);
    return double(bench::allocations.load() - before) / steps;
}

void countContacts(benchmark::State& state, const PhysicsWorld& world) {
    int64_t points = 0;
    for (const Contact& c : world.contacts) points += int64_t(c.points.size());
    state.counters["contacts"] = double(world.touchingContactCount());
    state.counters["points"] = double(points);
}

/// The speedup of the second side over the first, per round: median,
/// slowest and fastest.
void reportSpeedup(benchmark::State& state, const bench::AlternatingRounds& timed) {
    state.counters["speedup_vs_one_thread"] = timed.medianRatio();
    state.counters["speedup_slowest_round"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["speedup_fastest_round"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["ms_per_step_one_thread"] = meanMs(timed.first);
    state.counters["ms_per_step"] = meanMs(timed.second);
}

/// While alive, `count` busy processes, each pinned to one of the first
/// `count` processors this thread may run on, and this thread pinned to the
/// same ones, so job systems made meanwhile share them with the load.
class BusyProcessors {
public:
    explicit BusyProcessors(int count) {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        std::vector<cpu_set_t> each;
        for (int cpu = 0; cpu < CPU_SETSIZE && int(each.size()) < count; ++cpu) {
            if (!CPU_ISSET(cpu, &before_)) continue;
            CPU_SET(cpu, &chosen);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            each.push_back(one);
        }
        sched_setaffinity(0, sizeof chosen, &chosen);
        loadAverage = bench::loadAverage();
        const pid_t parent = getpid();
        for (const cpu_set_t& one : each) {
            const pid_t child = fork();
            if (child == 0) {
                // Only system calls here: the parent has other threads.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                sched_setaffinity(0, sizeof one, &one);
                volatile uint64_t spin = 0;
                for (;;) spin = spin + 1;
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~BusyProcessors() {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
        sched_setaffinity(0, sizeof before_, &before_);
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

    double loadAverage = 0;

private:
    cpu_set_t before_;
    std::vector<pid_t> children_;
};

/// The same pyramid in Bullet. Bullet multiplies frictions where the world
/// takes their geometric mean, so each side gets √0.5 for a pair value of 0.5.
struct BulletPyramid {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape groundShape{btVector3(50, 0.5f, 50)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    explicit BulletPyramid(bool sleeping) {
        world.setGravity(btVector3(0, -9.81f, 0));
        add(&groundShape, 0, btVector3(0, -0.5f, 0), sleeping);
        btScalar mass = 1000;
        for (int layer = 0; layer < pyramidBase; ++layer) {
            int n = pyramidBase - layer;
            float start = -0.5f * float(n - 1);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < n; ++k)
                    add(&boxShape, mass, btVector3(start + float(i), 0.5f + float(layer), start + float(k)), sleeping);
        }
    }
    ~BulletPyramid() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }
    void add(btCollisionShape* shape, btScalar mass, const btVector3& at, bool sleeping) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btTransform pose;
        pose.setIdentity();
        pose.setOrigin(at);
        motions.push_back(std::make_unique<btDefaultMotionState>(pose));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shape, inertia);
        info.m_friction = std::sqrt(0.5f);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        if (!sleeping && mass > 0) bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(bodies.back().get());
    }
    bool anyActive() const {
        for (const auto& body : bodies)
            if (body->getInvMass() > 0 && body->isActive()) return true;
        return false;
    }
};

/// One thread: ours and Bullet's, 50 steps each per round; "ms_per_step"
/// and "bullet_ms_per_step" are the means over the timed rounds. Eight
/// threads: ours on eight beside ours on one.
void PyramidAwake(benchmark::State& state) {
    const int64_t threads = state.range(0);
    auto jobs = std::make_shared<JobSystem>(threads);
    const int perRound = std::max(awakeSteps / rounds, 1);
    for (auto _ : state) {
        auto world = pyramidWorld(jobs, false);
        auto ours = [&] { stepAndHash(*world, "pyramid", threads); };
        if (threads == 1) {
            BulletPyramid bullet(false);
            auto theirs = [&] { bullet.world.stepSimulation(step, 0); };
            auto timed = bench::alternatingRounds(rounds, perRound, theirs, ours);
            oursAwakeOneThread = meanMs(timed.second);
            state.counters["ms_per_step"] = oursAwakeOneThread;
            state.counters["bullet_ms_per_step"] = meanMs(timed.first);
            state.counters["speedup_vs_bullet"] = timed.medianRatio();
        } else {
            auto oneJobs = std::make_shared<JobSystem>(1);
            auto one = pyramidWorld(oneJobs, false);
            auto timed = bench::alternatingRounds(rounds, perRound, [&] { stepAndHash(*one, "pyramid", 1); }, ours);
            reportSpeedup(state, timed);
        }
        countContacts(state, *world);
        const double allocations = allocationsPerStep(*world);
        state.counters["allocations_per_step"] = allocations;
        addStageTimes(state, *world);
    }
}
BENCHMARK(PyramidAwake)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The pyramid on one thread beside eight, with the eight processors busy.
void PyramidLoaded(benchmark::State& state) {
    const int perRound = std::max(awakeSteps / rounds / 2, 1);
    for (auto _ : state) {
        BusyProcessors busy(8);
        auto oneJobs = std::make_shared<JobSystem>(1);
        auto eightJobs = std::make_shared<JobSystem>(8);
        auto one = pyramidWorld(oneJobs, false);
        auto eight = pyramidWorld(eightJobs, false);
        auto timed = bench::alternatingRounds(
            rounds, perRound, [&] { one->step(step); }, [&] { eight->step(step); });
        reportSpeedup(state, timed);
        state.counters["load_average"] = busy.loadAverage;
        addStageTimes(state, *eight);
    }
}
BENCHMARK(PyramidLoaded)->Iterations(1)->Unit(benchmark::kMillisecond);

void PyramidSleeping(benchmark::State& state) {
    auto jobs = std::make_shared<JobSystem>(1);
    for (auto _ : state) {
        auto world = pyramidWorld(jobs, true);
        const BodyID top = world->bodyIDs().back();
        const float startHeight = world->pose(top)->position.y;
        Clock::time_point start = Clock::now();
        int steps = 0;
        while (steps < bench::briefOr(2000) && world->awakeBodyCount() > 0) {
            world->step(step);
            ++steps;
        }
        state.counters["ms_per_step_until_asleep"] = msSince(start, std::max(steps, 1));
        state.counters["asleep_at_step"] = steps;
        state.counters["top_drop"] = startHeight - world->pose(top)->position.y;
        // The sleeping pyramid, stepped on, beside Bullet's once it sleeps too.
        BulletPyramid bullet(true);
        int bulletSteps = 0;
        for (; bulletSteps < bench::briefOr(2000) && bullet.anyActive(); ++bulletSteps)
            bullet.world.stepSimulation(step, 0);
        state.counters["bullet_asleep_at_step"] = bulletSteps;
        const int asleepSteps = bench::briefOr(2000);
        auto timed = bench::alternatingRounds(
            rounds, asleepSteps, [&] { bullet.world.stepSimulation(step, 0); }, [&] { world->step(step); });
        const double asleep = meanMs(timed.second);
        state.counters["ms_per_step_asleep"] = asleep;
        state.counters["us_per_step_asleep"] = asleep * 1000;
        state.counters["bullet_us_per_step_asleep"] = meanMs(timed.first) * 1000;
        state.counters["asleep_speedup_vs_bullet"] = timed.medianRatio();
        state.counters["asleep_speedup_slowest_round"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
        state.counters["asleep_speedup_fastest_round"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
        state.counters["allocations_per_step_asleep"] = allocationsPerStep(*world);
        if (oursAwakeOneThread > 0) state.counters["fraction_of_awake"] = asleep / oursAwakeOneThread;
    }
}
BENCHMARK(PyramidSleeping)->Iterations(1)->Unit(benchmark::kMillisecond);

std::unique_ptr<PhysicsWorld> pilesWorld(const std::shared_ptr<JobSystem>& jobs) {
    auto world = std::make_unique<PhysicsWorld>();
    world->jobs = jobs;
    world->timeToSleep = std::numeric_limits<float>::infinity();
    world->addBody(groundBody());
    addPiles(*world);
    return world;
}

/// A world of `make` on one thread against one on eight, 30 steps each per
/// round, with the eight-thread world's allocations and stages.
template <class Make>
void oneAgainstEight(benchmark::State& state, const char* scene, Make&& make) {
    auto oneJobs = std::make_shared<JobSystem>(1);
    auto eightJobs = std::make_shared<JobSystem>(8);
    const int perRound = std::max(hashSteps / rounds, 1);
    for (auto _ : state) {
        auto one = make(oneJobs);
        auto eight = make(eightJobs);
        auto timed = bench::alternatingRounds(
            rounds, perRound, [&] { stepAndHash(*one, scene, 1); }, [&] { stepAndHash(*eight, scene, 8); });
        reportSpeedup(state, timed);
        countContacts(state, *eight);
        state.counters["allocations_per_step"] = allocationsPerStep(*eight);
        addStageTimes(state, *one, "one thread stage ");
        addStageTimes(state, *eight, "stage ");
    }
}

/// "ms_per_step_one_thread" and "ms_per_step" (eight threads) are the means
/// over the timed rounds.
void Piles(benchmark::State& state) { oneAgainstEight(state, "piles", pilesWorld); }
BENCHMARK(Piles)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The piles on one thread beside eight, with the eight processors busy.
void PilesLoaded(benchmark::State& state) {
    const int perRound = std::max(hashSteps / rounds, 1);
    for (auto _ : state) {
        BusyProcessors busy(8);
        auto oneJobs = std::make_shared<JobSystem>(1);
        auto eightJobs = std::make_shared<JobSystem>(8);
        auto one = pilesWorld(oneJobs);
        auto eight = pilesWorld(eightJobs);
        auto timed = bench::alternatingRounds(
            rounds, perRound, [&] { one->step(step); }, [&] { eight->step(step); });
        reportSpeedup(state, timed);
        state.counters["load_average"] = busy.loadAverage;
    }
}
BENCHMARK(PilesLoaded)->Iterations(1)->Unit(benchmark::kMillisecond);

std::unique_ptr<PhysicsWorld> chainWorld(const std::shared_ptr<JobSystem>& jobs) {
    auto world = std::make_unique<PhysicsWorld>();
    world->jobs = jobs;
    world->timeToSleep = std::numeric_limits<float>::infinity();
    world->addBody(groundBody(300));
    addChain(*world, 1024, {-200, 3, 0});
    return world;
}

/// A chain of 1,024 links falling onto the ground and lying on it: one
/// island of joints and contacts.
void ChainIsland(benchmark::State& state) { oneAgainstEight(state, "chain", chainWorld); }
BENCHMARK(ChainIsland)->Iterations(1)->Unit(benchmark::kMillisecond);

void PyramidSleepingBullet(benchmark::State& state) {
    for (auto _ : state) {
        BulletPyramid pyramid(true);
        btRigidBody* top = pyramid.bodies.back().get();
        float startHeight = top->getWorldTransform().getOrigin().y();
        Clock::time_point start = Clock::now();
        int steps = 0;
        while (steps < bench::briefOr(2000) && pyramid.anyActive()) {
            pyramid.world.stepSimulation(step, 0);
            ++steps;
        }
        state.counters["ms_per_step_until_asleep"] = msSince(start, std::max(steps, 1));
        state.counters["asleep_at_step"] = steps;
        state.counters["top_drop"] = startHeight - top->getWorldTransform().getOrigin().y();
    }
}
BENCHMARK(PyramidSleepingBullet)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
