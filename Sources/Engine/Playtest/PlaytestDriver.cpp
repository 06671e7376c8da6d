/*
 * Performs playtest steps against the target, collects checks and errors, and while recording
 * keeps what was done for a later replay. perform wraps runStep, which validates a step, carries
 * out the one thing it asks for and records it. Frames are recorded by difference: noteFrames
 * compares the target's frame counter with recordedFrame_, so it has to run before another step is
 * appended or the order would be lost. run sends a whole playtest through perform with recording
 * switched off.
 */
#include "Engine/Playtest/PlaytestDriver.h"

#include "Engine/Playtest/PlaytestCoding.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

namespace playtestdriver {

std::string atMost(const char* what) {
    return std::string(what) + ": at most " + std::to_string(PlaytestDriver::maxPending) + " pending";
}

/// The events an input script adds to the player's queue; stops counting at
/// a step the player will refuse, whose error the player then reports.
size_t scriptEvents(const std::vector<InputStep>& steps) {
    // A dry run into a scratch list, so nothing reaches the player. Each expand answers how far it
    // moves the time, which is where the next step starts.
    std::vector<ScheduledInputEvent> events;
    double time = 0;
    try {
        for (size_t i = 0; i < steps.size(); ++i) time += steps[i].expand(i, time, events);
    } catch (const InputScriptError&) {
    }
    return events.size();
}

} // namespace playtestdriver

PlaytestDriver::PlaytestDriver(PlaytestTarget target, std::optional<std::string> name,
                               std::optional<std::string> scene, std::map<std::string, std::vector<std::string>> actions,
                               bool record)
    : name(std::move(name)), actions(std::move(actions)), target_(std::move(target)), isRecording_(record) {
    assertMainThread("PlaytestDriver");
    // The parameter of the same name has been moved from by now, so the member is read through
    // this.
    recording_.name = this->name;
    recording_.scene = std::move(scene);
    if (!this->actions.empty()) recording_.actions = this->actions;
    // Counting starts at the current frame, so noteFrames sees only what runs from here on.
    recordedFrame_ = target_.frame();
}

// Room for two steps is required: with the limit at 100000, a recording of 99998 steps passes and
// one of 99999 is refused.
void PlaytestDriver::ensureRecordingRoom() const {
    // A recorded step can bring the frames run before it along.
    if (isRecording_ && recording_.steps.size() + 2 > size_t(maxPending))
        throw PlaytestError(playtestdriver::atMost("recorded steps"));
}

std::optional<PlaytestCheck> PlaytestDriver::perform(const PlaytestStep& step, std::optional<int64_t> index) {
    assertMainThread("PlaytestDriver.perform");
    pristine_ = false;
    try {
        return runStep(step, index);
    } catch (const std::exception& error) {
        // Stored before the rethrow, because run swallows the exception and relies on the error
        // being listed already.
        addError(index ? "step " + std::to_string(*index) + ": " + error.what() : std::string(error.what()));
        throw;
    }
}

std::optional<PlaytestCheck> PlaytestDriver::runStep(const PlaytestStep& step, std::optional<int64_t> index) {
    // Counts the kinds present. A `clearInput` of false counts as absent, and a step with only a
    // note counts zero and passes.
    int kinds = int(step.frames.has_value()) + int(step.action.has_value()) + int(step.gamepad.has_value()) +
                int(step.input.has_value()) + int(step.clearInput == true) + int(step.assert.has_value());
    if (kinds > 1) throw PlaytestError("a step does one thing: frames, action, gamepad, input, clearInput or assert");

    // Refusals that change nothing come before the frames are noted: the
    // kind's own range checks first, so their texts win, then what would
    // keep the recording from being saved or let the session grow unbounded.
    if (step.frames) {
        if (*step.frames < 0 || *step.frames > maxFrames)
            throw PlaytestError("`frames` must be between 0 and " + std::to_string(maxFrames));
        // Written as the allowed range and negated, so NaN is refused as well.
        if (step.dt && !(*step.dt > 0 && *step.dt <= 1)) throw PlaytestError("`dt` must be in (0, 1] seconds");
    }
    if (step.action) checkTimes(step.duration, step.value);
    if (step.gamepad) checkTimes(step.duration, step.gamepad->value);
    // Tested before the step acts, so that a step which has taken effect does not then fail to be
    // recorded.
    if (isRecording_) {
        playtestcoding::requireWritable(step);
        ensureRecordingRoom();
    }
    if (step.input) {
        // With `replace` the queue is emptied before the script is added, so what waits there now
        // does not count against the limit.
        size_t pending = step.replace == true ? 0 : target_.inputPlayer().pendingCount();
        if (pending + playtestdriver::scriptEvents(*step.input) > size_t(maxPending))
            throw PlaytestError(playtestdriver::atMost("input"));
    }
    if (step.assert && checks_.size() >= size_t(maxPending)) throw PlaytestError(playtestdriver::atMost("checks"));

    // Frames run outside the steps since the last note come before this step in the recording.
    noteFrames(std::nullopt);

    if (step.frames) {
        // The step's own frame time wins over that of the replayed playtest; with neither, the
        // choice is left to the target.
        std::optional<double> dt = step.dt ? step.dt : defaultDt_;
        target_.runFrames(*step.frames, dt);
        noteFrames(dt);
        // noteFrames has recorded this run already; going on to the push below would record it
        // twice.
        return std::nullopt;
    }
    if (step.action) {
        press(*step.action, step.down, step.duration, step.value);
    } else if (step.gamepad) {
        press(*step.gamepad, step.down, step.duration);
    } else if (step.input) {
        if (step.replace == true) {
            // Both are needed: the first drops what is still queued, the second lets go of what
            // was already injected.
            target_.inputPlayer().clear();
            target_.input().releaseInjected();
        }
        try {
            target_.inputPlayer().enqueue(*step.input);
        } catch (const InputScriptError& error) {
            throw PlaytestError(std::string("input: ") + error.what());
        }
    } else if (step.clearInput == true) {
        clearScheduledInput(false);
    } else if (step.assert) {
        PlaytestCheck made = check(*step.assert, index);
        // Recorded whether the check passed or not, since a replay has to make the same assertion.
        if (isRecording_) recording_.steps.push_back(step);
        return made;
    } else if (!step.note) {
        // A step holding just a note does not come here; it changes nothing in the game but is
        // still recorded.
        throw PlaytestError("the step does nothing (set frames, action, gamepad, input, clearInput, assert or note)");
    }
    if (isRecording_) {
        noteFrames(std::nullopt);
        recording_.steps.push_back(step);
    }
    return std::nullopt;
}

PlaytestCheck PlaytestDriver::check(const PlaytestAssertion& assertion, std::optional<int64_t> step) {
    assertMainThread("PlaytestDriver.check");
    pristine_ = false;
    // Repeated from runStep because this can also be called directly, without a step.
    if (checks_.size() >= size_t(maxPending)) throw PlaytestError(playtestdriver::atMost("checks"));
    PlaytestOutcome outcome = evaluate(assertion, target_.world());
    PlaytestCheck made;
    made.label = assertion.label ? *assertion.label : describe(assertion);
    made.passed = outcome.passed;
    made.message = std::move(outcome.message);
    made.actual = std::move(outcome.actual);
    made.frame = target_.frame();
    made.time = target_.time();
    made.step = step;
    checks_.push_back(made);
    return made;
}

void PlaytestDriver::record(const PlaytestStep& step) {
    assertMainThread("PlaytestDriver.record");
    if (!isRecording_) return;
    pristine_ = false;
    // Both checks come before the frames are noted, so a refused step leaves the recording as it
    // was.
    playtestcoding::requireWritable(step);
    ensureRecordingRoom();
    noteFrames(std::nullopt);
    recording_.steps.push_back(step);
}

void PlaytestDriver::noteFrames(std::optional<double> dt) {
    assertMainThread("PlaytestDriver.noteFrames");
    int64_t frame = target_.frame();
    if (isRecording_ && recordedFrame_ < frame) {
        // With the last note at frame 10 and the target at 25, 15 frames are added.
        int64_t count = frame - recordedFrame_;
        double defaultDt = recording_.dt ? *recording_.dt : target_.fixedStep();
        // A frame time equal to the default is dropped, so that the run can join a neighbouring
        // one below.
        if (dt && std::fabs(*dt - defaultDt) < 1e-12) dt.reset();
        PlaytestStep* last = recording_.steps.empty() ? nullptr : &recording_.steps.back();
        // Extends the last step when both runs use the default frame time: 10 frames followed by
        // 15 become one step of 25. A run with its own frame time gets a separate step.
        if (!dt && last && last->frames && !last->dt)
            *last->frames += count;
        else
            recording_.steps.push_back(PlaytestStep::framesStep(count, dt));
    }
    // Moves on while recording is off too, so frames run during a replay are not credited to the
    // recording afterwards.
    recordedFrame_ = frame;
}

void PlaytestDriver::stopRecording() {
    // Must come before the flag is cleared, since noteFrames adds nothing once recording is off.
    noteFrames(std::nullopt);
    isRecording_ = false;
}

Playtest PlaytestDriver::finishedRecording() {
    noteFrames(std::nullopt);
    return recording_;
}

void PlaytestDriver::addError(std::string error) {
    if (int64_t(errors_.size()) < PlaytestResult::maxErrors)
        errors_.push_back(std::move(error));
    else
        ++moreErrors_;
}

PlaytestResult PlaytestDriver::result() const {
    PlaytestResult made(name, checks_, errors_, target_.frame(), target_.time(), isRecording_,
                        int64_t(recording_.steps.size()));
    // Left absent when no error was dropped.
    if (moreErrors_ > 0) made.moreErrors = moreErrors_;
    return made;
}

PlaytestResult PlaytestDriver::run(const Playtest& playtest) {
    assertMainThread("PlaytestDriver.run");
    pristine_ = false;
    if (!name) name = playtest.name;
    // The playtest's actions replace those of the same name; the session's others stay, and all of
    // them outlast the replay.
    if (playtest.actions)
        for (const auto& [action, sources] : *playtest.actions) actions[action] = sources;

    // Recording is off for the replay, back as it was afterwards.
    struct Restore {
        // A reference to the flag and a copy of its value, so the destructor restores it on every
        // way out, the early return included.
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{isRecording_, isRecording_};
    isRecording_ = false;

    // The playtest's own frame time keeps a step's range: a frame of years
    // would leave the world more fixed steps than it can count.
    if (playtest.dt && !(*playtest.dt > 0 && *playtest.dt <= 1)) {
        addError("`dt` must be in (0, 1] seconds");
        return result();
    }

    // The replay's frame time stays the default of later steps; the
    // recording takes it only while it holds no steps, so that steps already
    // recorded keep the frame time they ran at.
    defaultDt_ = playtest.dt;
    if (recording_.steps.empty()) recording_.dt = playtest.dt;

    // The total is checked before the first step, so a playtest that is too long runs none of its
    // frames.
    int64_t frames = playtest.frameCount();
    if (frames > maxFrames) {
        addError("the playtest runs " + std::to_string(frames) + " frames; at most " + std::to_string(maxFrames));
    } else {
        for (size_t i = 0; i < playtest.steps.size(); ++i) {
            try {
                perform(playtest.steps[i], int64_t(i));
            } catch (const std::exception&) {
                // Already in the errors; the replay goes on.
            }
        }
    }
    return result();
}

} // namespace quarn
