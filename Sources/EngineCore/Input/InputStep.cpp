/*
 * Expands one step into timed events, checking the times before appending and returning how far
 * the script's clock moves. Events may lie beyond that returned length and out of time order, so
 * the caller has to sort them.
 */
#include "EngineCore/Input/InputStep.h"

#include <cmath>

namespace quarn {

double InputStep::expand(std::size_t index, double start, std::vector<ScheduledInputEvent>& out) const {
    auto goodTime = [](const std::optional<double>& t) { return !t || (std::isfinite(*t) && *t >= 0); };
    if (!goodTime(duration) || !goodTime(wait))
        throw InputScriptError("step " + std::to_string(index) + ": times must be finite and not negative");

    std::size_t first = out.size();
    // With start 2, duration 0.5 and wait 0.2, the press is at 2, the release at 2.5, and the next
    // step starts at 2.2.
    double release = start + duration.value_or(0);
    auto add = [&](double time, InputEvent::Payload payload) {
        auto& scheduled = out.emplace_back();
        scheduled.time = time;
        scheduled.event.payload = std::move(payload);
    };
    auto pressKey = [&](Key k) {
        if (!down || *down) add(start, InputEvent::KeyChange{k, true});
        // An explicit release happens at the start; `duration` delays only the release of a full
        // press.
        if (!down || !*down) add(down ? start : release, InputEvent::KeyChange{k, false});
    };
    if (key) pressKey(*key);
    if (keys)
        for (Key k : *keys) pressKey(k);
    if (button) {
        if (!down || *down) add(start, InputEvent::ButtonChange{*button, true});
        if (!down || !*down) add(down ? start : release, InputEvent::ButtonChange{*button, false});
    }
    if (mouseTo) add(start, InputEvent::MouseMove{*mouseTo});
    if (mouseBy) add(start, InputEvent::MouseMotion{*mouseBy});
    if (scroll) add(start, InputEvent::Scroll{*scroll});
    if (text) add(start, InputEvent::Text{*text});

    // An empty `keys` list or a lone `down` adds no event and ends up here too.
    if (out.size() == first && !wait && !duration)
        throw InputScriptError("step " + std::to_string(index) +
                               " does nothing (set key, keys, button, mouseTo, mouseBy, scroll, text or wait)");
    return wait ? *wait : duration.value_or(0);
}

} // namespace quarn
