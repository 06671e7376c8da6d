/*
 * Turns script steps into a time-sorted queue and injects the due part into an `Input`. `enqueue`
 * appends after the previous script's end, `apply` drains the front, and `advance` alone moves the
 * clock they share.
 */
#include "EngineCore/Input/InputPlayer.h"
#include "EngineCore/Input/Input.h"

#include <algorithm>

namespace quarn {

double InputPlayer::enqueue(std::span<const InputStep> steps) {
    double t = std::max(time_, scriptEnd_);
    // Steps expand into a local list first, so a throwing step leaves `queue_` and `scriptEnd_`
    // untouched.
    std::vector<ScheduledInputEvent> events;
    for (std::size_t i = 0; i < steps.size(); ++i) t += steps[i].expand(i, t, events);

    scriptEnd_ = t;
    queue_.reserve(queue_.size() + events.size());
    for (auto& e : events) queue_.push_back(std::move(e));
    // A long hold may release after later steps begin, hence the sort; stability keeps a press
    // ahead of its release at equal times.
    std::stable_sort(queue_.begin(), queue_.end(),
                     [](const ScheduledInputEvent& a, const ScheduledInputEvent& b) { return a.time < b.time; });
    double last = queue_.empty() ? scriptEnd_ : std::max(scriptEnd_, queue_.back().time);
    return last - time_;
}

void InputPlayer::apply(Input& input) {
    KeySet pressedKeys;
    MouseButtonSet pressedButtons;
    std::size_t taken = 0;
    // The tolerance absorbs rounding: ten advances of 0.1 sum to just under 1.0, yet an event at
    // 1.0 is due.
    for (; taken < queue_.size() && queue_[taken].time <= time_ + 1e-9; ++taken) {
        const InputEvent& event = queue_[taken].event;
        if (auto* k = std::get_if<InputEvent::KeyChange>(&event.payload)) {
            // Stopping here, instead of skipping the release, keeps later events in order behind
            // it.
            if (k->down)
                pressedKeys.insert(k->key);
            else if (pressedKeys.contains(k->key))
                break;
        } else if (auto* b = std::get_if<InputEvent::ButtonChange>(&event.payload)) {
            if (b->down)
                pressedButtons.insert(b->button);
            else if (pressedButtons.contains(b->button))
                break;
        }
        input.inject(event);
    }
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(taken));
}

void InputPlayer::advance(double seconds) {
    if (seconds > 0) time_ += seconds;
}

void InputPlayer::clear() {
    queue_.clear();
    scriptEnd_ = time_;
}

double InputPlayer::remaining() const { return queue_.empty() ? 0 : std::max(0.0, queue_.back().time - time_); }

} // namespace quarn
