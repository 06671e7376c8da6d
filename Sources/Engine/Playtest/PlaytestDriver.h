#pragma once
#include "Engine/Playtest/Playtest.h"
#include "Engine/Playtest/PlaytestResult.h"
#include "Engine/Playtest/PlaytestTarget.h"
#include "EngineCore/Input/InputSource.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The outcome of evaluating one assertion.
struct PlaytestOutcome {
    bool passed = false;
    std::string message;
    /// The value examined; absent when nothing was found to examine.
    std::optional<JSON> actual;
    bool operator==(const PlaytestOutcome&) const = default;
};

/// Runs one playtest session against a game played frame by frame: performs
/// steps (frames, input actions, the virtual gamepad, input scripts,
/// assertions), collects checks and step errors into a result, and while
/// recording writes what was done into a playtest that replays the same
/// way. Input given to it is scheduled at game time and takes effect from
/// the next frame that runs; a press and its release never fall in one
/// frame. Held in a `std::shared_ptr`; main thread only.
class PlaytestDriver {
public:
    /// The most frames one `frames` step may run, and a replayed playtest in all.
    static constexpr int64_t maxFrames = 100000;
    /// The most timed events, queued script events, recorded steps and
    /// checks a session holds at once.
    static constexpr int64_t maxPending = 100000;
    /// The virtual gamepad: "PLAY" in ASCII.
    static constexpr int64_t padID = 1347174745;
    static constexpr std::string_view padName = "Playtest Pad";

    /// A new session; frames the target ran before it are never recorded.
    explicit PlaytestDriver(PlaytestTarget target, std::optional<std::string> name = std::nullopt,
                            std::optional<std::string> scene = std::nullopt,
                            std::map<std::string, std::vector<std::string>> actions = {}, bool record = false);

    const PlaytestTarget& target() const { return target_; }
    /// The session's name; the result's name.
    std::optional<std::string> name;
    /// The session's own input actions: name to source texts.
    std::map<std::string, std::vector<std::string>> actions;

    bool isRecording() const { return isRecording_; }
    const Playtest& recording() const { return recording_; }
    const std::vector<PlaytestCheck>& checks() const { return checks_; }
    /// The first `PlaytestResult::maxErrors` step errors.
    const std::vector<std::string>& errors() const { return errors_; }
    /// The step errors met after those.
    int64_t moreErrors() const { return moreErrors_; }
    /// True until the session performs anything: a step (failed ones too),
    /// a scheduled press, a check, a replay or a cleared input.
    bool isPristine() const { return pristine_; }

    // ---- Steps ----

    /// Performs one step; an assertion step answers its check. A failure is
    /// appended to `errors` ("step 3: " before it when an index is given)
    /// and thrown as a `PlaytestError`; a failed step runs no frames,
    /// schedules nothing and is not recorded.
    std::optional<PlaytestCheck> perform(const PlaytestStep& step, std::optional<int64_t> index = std::nullopt);
    /// Replays a whole playtest (recording suspended meanwhile) and answers
    /// the session's result. Never throws: step errors are collected.
    PlaytestResult run(const Playtest& playtest);
    /// Evaluates the assertion now and appends the check.
    PlaytestCheck check(const PlaytestAssertion& assertion, std::optional<int64_t> step = std::nullopt);
    /// Appends a step to the recording when recording. Throws for a step
    /// holding a number a playtest file cannot hold.
    void record(const PlaytestStep& step);
    /// Takes the frames run since the last note into the recording; `dt` is
    /// the frame time they ran at, when not the default.
    void noteFrames(std::optional<double> dt);
    void syncFrames() { noteFrames(std::nullopt); }
    void stopRecording();
    /// The recording so far; recording goes on.
    Playtest finishedRecording();
    PlaytestResult result() const;

    // ---- Input actions and timed input ----

    /// The playtest's actions by name, then those the scene's visual scripts
    /// declare (scripts in slot order), the first definition of a name winning.
    std::vector<PlaytestActionInfo> knownActions() const;
    /// The action's sources that read; throws `PlaytestError` for an unknown
    /// action or one with no usable source.
    std::vector<InputSource> sources(std::string_view action) const;
    /// The source's text form.
    static std::string code(const InputSource& source);
    /// Schedules a press of the action from now; answers the text of the
    /// source pressed.
    std::string press(std::string_view action, std::optional<bool> down = std::nullopt,
                      std::optional<double> duration = std::nullopt, std::optional<double> value = std::nullopt);
    /// Schedules a virtual gamepad button or axis change from now.
    void press(const PlaytestGamepadInput& gamepad, std::optional<bool> down = std::nullopt,
               std::optional<double> duration = std::nullopt);
    /// Applies the timed input due at the start of this frame; called by the
    /// target once per frame. Costs a test when nothing is scheduled.
    void applyFrameInput(Input& input) {
        if (!timeline_.empty() || pad_.used) applyDueInput(input);
    }
    /// Clears the input player and releases injected input; unless
    /// `keepTimeline`, also drops timed input and neutralises the pad.
    void clearScheduledInput(bool keepTimeline);
    /// Drops timed input and takes the virtual pad out of play; the input
    /// player and injected input are left alone.
    void discardScheduledInput();
    /// Events still on the timeline, releases held back included.
    int64_t pendingInput() const { return int64_t(timeline_.size()); }
    const std::deque<TimedInput>& timeline() const { return timeline_; }
    const PadState& pad() const { return pad_; }

    // ---- Assertions (pure functions of the world) ----

    static PlaytestOutcome evaluate(const PlaytestAssertion& assertion, const World& world);
    /// The label of a check whose assertion has none.
    static std::string describe(const PlaytestAssertion& assertion);
    /// By identifier text, "12v3" (slot and generation), a path of names
    /// ("Level/Door"), or a name (exact first, then ignoring case).
    static std::optional<Entity> findEntity(std::string_view text, const World& world);
    /// The value at a dotted path: object keys, array positions, and x, y, z,
    /// w or r, g, b, a for positions 0 to 3.
    static std::optional<JSON> lookup(std::string_view path, const JSON& value);
    /// An actual value against the assertion's expectations, worded with
    /// `what` as the subject.
    static PlaytestOutcome compare(const JSON& actual, const PlaytestAssertion& assertion, const std::string& what);
    /// JSON equality with numbers equal within `tolerance`.
    static bool equal(const JSON& actual, const JSON& expected, double tolerance);
    static JSON vector(std::span<const float> values);
    /// A bound's text: whole values below 1e15 as integers, others as floats.
    static std::string number(double value);

private:
    PlaytestTarget target_;
    bool isRecording_ = false;
    bool pristine_ = true;
    Playtest recording_;
    std::vector<PlaytestCheck> checks_;
    std::vector<std::string> errors_;
    int64_t moreErrors_ = 0;
    int64_t recordedFrame_ = 0;
    /// In time order, up to the slack of scheduling.
    std::deque<TimedInput> timeline_;
    /// No event on the timeline is later than this.
    double latestTime_ = 0;
    PadState pad_;
    /// The frame time of `frames` steps without their own: the replayed
    /// playtest's, kept apart from the recording's.
    std::optional<double> defaultDt_;

    void applyDueInput(Input& input);
    void addError(std::string error);
    std::optional<PlaytestCheck> runStep(const PlaytestStep& step, std::optional<int64_t> index);
    void schedule(std::span<const TimedInput> events);
    void ensureRecordingRoom() const;
    /// The checks both press operations make before anything else.
    static void checkTimes(std::optional<double> duration, std::optional<double> value);
};

} // namespace quarn
