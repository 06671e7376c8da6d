/*
 * Keeps the named systems of each stage and drives a frame through them. A stage's list is never
 * edited in place: adding or removing builds a changed copy and swaps the shared pointer, which
 * lets a running stage finish on its old list. An update scales the time, runs as many fixed steps
 * as the accumulator holds, then update and lateUpdate, the transform pass and renderPrep.
 */
#include "EngineScene/World/World.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// No scope names are built while the profiler is off.
bool profilingEnabled() { return Profiler::isEnabled(); }
void profileBegin(std::string_view scope) { Profiler::begin(scope); }
void profileEnd() { Profiler::end(); }

using StageLists = std::array<std::shared_ptr<const std::vector<SystemEntry>>, 4>;

std::optional<SystemStage> stageHolding(const StageLists& systems, std::string_view name) {
    for (SystemStage stage : allSystemStages)
        for (const SystemEntry& entry : *systems[size_t(stage)])
            if (entry.name == name) return stage;
    return std::nullopt;
}

} // namespace

const char* name(SystemStage stage) {
    switch (stage) {
    case SystemStage::fixedUpdate: return "fixedUpdate";
    case SystemStage::update: return "update";
    case SystemStage::lateUpdate: return "lateUpdate";
    case SystemStage::renderPrep: return "renderPrep";
    }
    return "unknown";
}

std::optional<SystemStage> systemStageFromRawValue(int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return SystemStage(raw);
}

// Names are unique across all stages, not just within one, which lets the lookups by name stop at
// the first match. An anchor must already be in the same stage. Adding b to {a, c} with before c
// or after a gives {a, b, c}.
void World::addSystem(std::string systemName, SystemStage stage, std::optional<std::string> before,
                      std::optional<std::string> after, std::function<void(World&)> runSystem) {
    if (before && after)
        engineFatal([&] { return "System '" + systemName + "' is given both a before and an after anchor"; });
    if (stageHolding(systems_, systemName))
        engineFatal([&] { return "A system named '" + systemName + "' is already registered"; });
    auto list = std::make_shared<std::vector<SystemEntry>>(*systems_[size_t(stage)]);
    SystemEntry entry{std::move(systemName), std::move(runSystem)};
    if (!before && !after) {
        list->push_back(std::move(entry));
        systems_[size_t(stage)] = std::move(list);
        return;
    }
    const std::string& anchor = before ? *before : *after;
    auto it = std::find_if(list->begin(), list->end(), [&](const SystemEntry& e) { return e.name == anchor; });
    if (it == list->end())
        engineFatal([&] {
            return "System '" + entry.name + "' is anchored to '" + anchor + "', which is not in stage " + name(stage);
        });
    if (after) ++it;
    list->insert(it, std::move(entry));
    systems_[size_t(stage)] = std::move(list);
}

bool World::removeSystem(std::string_view systemName) {
    std::optional<SystemStage> stage = stageHolding(systems_, systemName);
    if (!stage) return false;
    auto list = std::make_shared<std::vector<SystemEntry>>(*systems_[size_t(*stage)]);
    std::erase_if(*list, [&](const SystemEntry& e) { return e.name == systemName; });
    systems_[size_t(*stage)] = std::move(list);
    return true;
}

// Returns an empty function for an unknown name, so test the result before calling it.
std::function<void(World&)> World::systemFunction(std::string_view systemName) const {
    for (SystemStage stage : allSystemStages)
        for (const SystemEntry& entry : *systems_[size_t(stage)])
            if (entry.name == systemName) return entry.run;
    return {};
}

std::vector<std::string> World::systemNames(SystemStage stage) const {
    std::vector<std::string> out;
    for (const SystemEntry& e : *systems_[size_t(stage)]) out.push_back(e.name);
    return out;
}

// The caller passes the profiling flag in, so begin and end scopes stay paired even if a system
// switches the profiler while the stage runs.
void World::runStage(SystemStage stage, bool profiling) {
    if (profiling) profileBegin(std::string("stage ") + name(stage));
    // Systems added or removed by a running system replace the list and take
    // effect next time; this run keeps the list it started with.
    const std::shared_ptr<const std::vector<SystemEntry>> list = systems_[size_t(stage)];
    for (const SystemEntry& entry : *list) {
        if (profiling) {
            profileBegin(entry.name);
            entry.run(*this);
            profileEnd();
        } else {
            entry.run(*this);
        }
    }
    if (profiling) profileEnd();
}

void World::run(SystemStage stage) { runStage(stage, profilingEnabled()); }

void World::update(double dt) {
    assertMainThread("World::update");
    if (iterationDepth_ > 0) engineFatal("World::update called while a query iterates the world");

    double scale = timeScale_;
    // The hit stop counts down in unscaled time, and the frame in which it ends is slowed as a
    // whole: with 0.01 s left and a dt of 0.016, all 0.016 s are scaled and nothing remains.
    if (hitStopRemaining_ > 0) {
        scale *= hitStopScale_;
        if (dt > 0) {
            double left = hitStopRemaining_ - dt;
            hitStopRemaining_ = left > 0 ? left : 0;
        }
    }
    double scaled = dt * scale;
    time.unscaledDelta = float(dt);
    time.elapsed += scaled;
    time.fixedStepsThisFrame = 0;
    if (scaled > 0) fixedAccumulator_ += scaled;

    // Rounding can leave the accumulator a hair below a full step. The slack of a millionth of a
    // step still lets that step run, and the clamp below keeps the remainder from going negative.
    const double slack = fixedTimestep_ * 0.000001;
    double step = fixedTimestep_;
    while (true) {
        // Read again on each pass because a fixed system may call setFixedTimestep.
        step = fixedTimestep_;
        if (step > fixedAccumulator_ + slack) break;
        if (time.fixedStepsThisFrame == maxFixedStepsPerFrame_) {
            // At the cap, whole steps are dropped and the fraction is kept. With a step of 0.02
            // and 0.07 accumulated, 3 steps are dropped and about 0.01 stays.
            double steps = std::floor(fixedAccumulator_ / step);
            // Written as a negation so that NaN is caught too; the upper bound keeps the cast to
            // int64_t defined.
            if (!(steps >= 0 && steps < 9223372036854775807.0))
                engineFatal("The fixed-step backlog is too large for the fixed timestep");
            int64_t n = int64_t(steps);
            time.droppedFixedSteps += n;
            fixedAccumulator_ -= step * double(n);
            break;
        }
        double left = fixedAccumulator_ - step;
        fixedAccumulator_ = left > 0 ? left : 0;
        // Fixed systems see the step as time.delta; the scaled frame delta is put back after the
        // loop for the later stages.
        time.delta = float(step);
        time.fixedElapsed += step;
        time.fixedStepsThisFrame += 1;
        time.fixedStepCount += 1;
        runStage(SystemStage::fixedUpdate, profilingEnabled());
    }
    // The share of the next step already accumulated: 0.005 of a 0.02 step gives 0.25.
    time.alpha = std::min(float(fixedAccumulator_ / step), 1.0f);
    time.delta = float(scaled);

    bool profiling = profilingEnabled();
    runStage(SystemStage::update, profiling);
    runStage(SystemStage::lateUpdate, profiling);
    if (profiling) profileBegin("propagateTransforms");
    // Runs after lateUpdate so that renderPrep reads matrices that include this frame's last
    // moves.
    propagateTransformsForUpdate();
    if (profiling) profileEnd();
    runStage(SystemStage::renderPrep, profiling);
    time.frame += 1;
}

// Overlapping stops combine to the longer time and the stronger slowdown: 0.1 s left at 0.5 joined
// by 0.05 s at 0.2 becomes 0.1 s at 0.2. A duration that is not positive and finite is ignored,
// and a negative or NaN scale counts as 0.
void World::hitStop(double duration, double scale) {
    if (!(duration > 0) || !std::isfinite(duration)) return;
    double s = scale > 0 ? scale : 0;
    if (hitStopRemaining_ > 0) s = std::min(s, hitStopScale_);
    hitStopRemaining_ = std::max(hitStopRemaining_, duration);
    hitStopScale_ = s;
}

void World::resetTimeScale() {
    hitStopRemaining_ = 0;
    timeScale_ = 1;
}

// Zero is allowed and halts scaled time, while update and the later stages still run with a delta
// of 0. Negative or non-finite values fall back to 1.
void World::setTimeScale(double scale) { timeScale_ = (std::isfinite(scale) && scale >= 0) ? scale : 1; }

void World::setFixedTimestep(double seconds) {
    if (!(seconds > 0)) engineFatal("The fixed timestep must be above zero");
    fixedTimestep_ = seconds;
}

} // namespace quarn
