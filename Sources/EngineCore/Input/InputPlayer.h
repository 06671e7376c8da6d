#pragma once
#include "EngineCore/Input/InputStep.h"

#include <cstddef>
#include <span>
#include <vector>

namespace quarn {

class Input;

/// Plays input scripts into an `Input` on a clock of its own. Each frame:
/// `apply(input)` after the window's events, `advance(by: frame step)` after
/// the world update. A press is always seen for at least one frame before
/// its release. Main thread only.
class InputPlayer {
public:
    InputPlayer() = default;

    /// Queues a script after everything queued so far (never in the past).
    /// Answers the seconds until all queued input has played, trailing wait
    /// included. Throws `InputScriptError` for the first bad step and then
    /// queues nothing.
    double enqueue(std::span<const InputStep> steps);
    /// Injects the events that are due and removes them from the queue; a
    /// release of a key or button pressed in the same call waits for the next.
    void apply(Input& input);
    /// Moves the clock forward; a negative step counts as 0.
    void advance(double seconds);
    /// Drops everything queued; the next script starts now. Held injected
    /// input stays held in `Input`.
    void clear();

    double time() const { return time_; }
    std::size_t pendingCount() const { return queue_.size(); }
    bool isIdle() const { return queue_.empty(); }
    /// Seconds until the last queued event, 0 when nothing is queued.
    double remaining() const;

private:
    std::vector<ScheduledInputEvent> queue_;
    double time_ = 0;
    double scriptEnd_ = 0;
};

} // namespace quarn
