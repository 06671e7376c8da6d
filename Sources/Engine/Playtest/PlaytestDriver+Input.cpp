/*
 * Turns requests to press an action or the virtual gamepad into timed events and feeds those to
 * the game's input frame by frame. Both press operations check their arguments, build one or two
 * events stamped with the target's game time and hand them to schedule, which keeps the timeline
 * in order. applyDueInput later takes the due events from the front: key and mouse changes are
 * injected directly, while pad changes gather in pad_, which goes out as one snapshot. A press and
 * its release may share a time on the timeline; it is applyDueInput that puts them in separate
 * frames.
 */
#include "Engine/Playtest/PlaytestDriver.h"

#include "Engine/Playtest/PlaytestCoding.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace quarn {

namespace playtestinput {

/// How close in time two events count as simultaneous.
constexpr double slack = 1e-9;

TimedEvent pressEvent(const InputSource& source) {
    switch (source.kind()) {
    case InputSource::Kind::key: return TimedEvent::input(InputEvent::key(*source.asKey(), true));
    case InputSource::Kind::mouseButton: return TimedEvent::input(InputEvent::button(*source.asMouseButton(), true));
    case InputSource::Kind::gamepadButton: return TimedEvent::padButton(*source.asGamepadButton(), true);
    case InputSource::Kind::gamepadAxis:
        break;
    }
    // An axis has no pressed state, so a press is full deflection: -1 for a negative-side source,
    // 1 for a positive-side or full-range one.
    return TimedEvent::padAxis(*source.asGamepadAxis(), source.side() == AxisSide::negative ? -1.0f : 1.0f);
}

// Mirrors pressEvent kind by kind, so a tap built from one source presses and releases the same
// control.
TimedEvent releaseEvent(const InputSource& source) {
    switch (source.kind()) {
    case InputSource::Kind::key: return TimedEvent::input(InputEvent::key(*source.asKey(), false));
    case InputSource::Kind::mouseButton: return TimedEvent::input(InputEvent::button(*source.asMouseButton(), false));
    case InputSource::Kind::gamepadButton: return TimedEvent::padButton(*source.asGamepadButton(), false);
    case InputSource::Kind::gamepadAxis:
        break;
    }
    // Exactly zero matters here: applyDueInput recognises an axis reset by that value.
    return TimedEvent::padAxis(*source.asGamepadAxis(), 0.0f);
}

// The pointer refers into the caller's vector and is valid only while that vector lives unchanged;
// null when no source has the kind.
const InputSource* firstOf(const std::vector<InputSource>& sources, InputSource::Kind kind) {
    for (const InputSource& source : sources)
        if (source.kind() == kind) return &source;
    return nullptr;
}

// Axes that take no negative value; the gamepad press refuses one for them.
bool isTrigger(GamepadAxis axis) { return axis == GamepadAxis::leftTrigger || axis == GamepadAxis::rightTrigger; }

} // namespace playtestinput

// The keys must stay the same as those decode reads.
void PlaytestActionInfo::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(origin, "origin");
    c.encode(sources, "sources");
}

PlaytestActionInfo PlaytestActionInfo::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PlaytestActionInfo info;
    info.name = c.decode<std::string>("name");
    info.origin = c.decode<std::string>("origin");
    info.sources = c.decode<std::vector<std::string>>("sources");
    return info;
}

// The conditions state what is allowed and are then negated, so NaN, which fails every comparison,
// is refused too. An absent argument passes. An infinite duration would schedule a release that
// never comes due.
void PlaytestDriver::checkTimes(std::optional<double> duration, std::optional<double> value) {
    if (duration && !(std::isfinite(*duration) && *duration >= 0))
        throw PlaytestError("`duration` must be finite and not negative");
    if (value && !(*value >= -1 && *value <= 1)) throw PlaytestError("`value` must be between -1 and 1");
}

// Gives the full state of the pad rather than a change, so it can be sent again in any frame.
GamepadSnapshot PadState::snapshot(int64_t id, std::string name) const {
    GamepadSnapshot s;
    s.id = id;
    s.name = std::move(name);
    s.buttons = buttons;
    s.leftStick = vec2(axis(GamepadAxis::leftStickX), axis(GamepadAxis::leftStickY));
    s.rightStick = vec2(axis(GamepadAxis::rightStickX), axis(GamepadAxis::rightStickY));
    s.leftTrigger = axis(GamepadAxis::leftTrigger);
    s.rightTrigger = axis(GamepadAxis::rightTrigger);
    return s;
}

std::vector<PlaytestActionInfo> PlaytestDriver::knownActions() const {
    assertMainThread("PlaytestDriver.knownActions");
    std::vector<PlaytestActionInfo> list;
    std::set<std::string, std::less<>> listed;
    // The session's own actions go in first, so they take precedence over script actions of the
    // same name.
    for (const auto& [action, sources] : actions) {
        list.push_back({action, sources, "playtest"});
        listed.insert(action);
    }
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(target_.world());
    // Without a script runtime for this world only the session's own actions are known.
    if (!runtime) return list;
    for (const auto& [entity, instance] : runtime->instances) {
        if (!instance || !instance->program) continue;
        // The insert fails for a name already listed, so a script neither overrides the playtest's
        // action nor repeats one from an earlier script.
        for (const auto& [action, sources] : instance->program->graph.actions)
            if (listed.insert(action).second) list.push_back({action, sources, "script"});
    }
    return list;
}

// A returned list is never empty, which press relies on when it takes the front element. Texts
// that do not parse are skipped, so an action stays usable while at least one of its sources can
// be read.
std::vector<InputSource> PlaytestDriver::sources(std::string_view action) const {
    std::vector<PlaytestActionInfo> known = knownActions();
    for (const PlaytestActionInfo& info : known) {
        if (info.name != action) continue;
        std::vector<InputSource> read;
        for (const std::string& text : info.sources)
            if (std::optional<InputSource> source = InputSource::parse(text)) read.push_back(*source);
        if (!read.empty()) return read;
        std::string texts = "[";
        // Quotes each text and separates them with commas: sources a and b give ["a", "b"].
        for (size_t i = 0; i < info.sources.size(); ++i) texts += (i ? ", \"" : "\"") + info.sources[i] + "\"";
        throw PlaytestError("input action '" + info.name + "' has no usable sources (" + texts + "])");
    }
    std::string message = "no input action '" + std::string(action) + "'";
    // An empty list gets a hint instead of names, because script actions only appear once the
    // runtime holds instances with programs.
    if (known.empty()) {
        message += " (the scene's visual scripts define none yet: step a frame first, or give the playtest `actions`)";
    } else {
        message += "; known: ";
        for (size_t i = 0; i < known.size(); ++i) message += (i ? ", " : "") + known[i].name;
    }
    throw PlaytestError(message);
}

std::string PlaytestDriver::code(const InputSource& source) { return source.encoded(); }

// The limit is tested for the whole batch before anything is inserted, so a refused tap never
// leaves its press behind without the release.
void PlaytestDriver::schedule(std::span<const TimedInput> events) {
    if (timeline_.size() + events.size() > size_t(maxPending))
        throw PlaytestError("timed input: at most " + std::to_string(maxPending) + " pending");
    pristine_ = false;
    for (const TimedInput& event : events) {
        // Before the first event later than this one by more than the slack:
        // nearly simultaneous events keep the order they were given in.
        if (timeline_.empty() || latestTime_ <= event.time + playtestinput::slack) {
            // Nothing on the timeline is later by more than the slack, so the event belongs at the
            // end and the search is spared.
            timeline_.push_back(event);
        } else {
            // With events at 1.0 and 3.0 waiting, one at 2.0 goes in front of 3.0.
            auto at = std::find_if(timeline_.begin(), timeline_.end(), [&](const TimedInput& e) {
                return e.time > event.time + playtestinput::slack;
            });
            timeline_.insert(at, event);
        }
        // When the new event is alone, the latest time restarts from it; otherwise a time left
        // over from events already applied would linger.
        latestTime_ = timeline_.size() == 1 ? event.time : std::max(latestTime_, event.time);
    }
}

// Without `down` this is a tap, a press now and a release after the duration. With `down` it is a
// single change and the duration has no effect. A `value` prefers an axis source if the action has
// one.
std::string PlaytestDriver::press(std::string_view action, std::optional<bool> down, std::optional<double> duration,
                                  std::optional<double> value) {
    using namespace playtestinput;
    assertMainThread("PlaytestDriver.press");
    checkTimes(duration, value);
    std::vector<InputSource> found = sources(action);
    // Without a duration both times are equal; schedule keeps the press first and applyDueInput
    // holds the release for the next frame, so the tap still registers.
    double now = target_.time(), later = now + duration.value_or(0);

    if (value) {
        if (const InputSource* axisSource = firstOf(found, InputSource::Kind::gamepadAxis)) {
            GamepadAxis axis = *axisSource->asGamepadAxis();
            // A full-range source takes the value as given. A one-sided source takes only its size
            // and supplies the sign itself: 0.6 on the negative side becomes -0.6, and -0.6 on the
            // positive side becomes 0.6.
            float v = float(axisSource->side() == AxisSide::full       ? *value
                            : axisSource->side() == AxisSide::positive ? std::fabs(*value)
                                                                       : -std::fabs(*value));
            if (!down) {
                const TimedInput tap[] = {{now, TimedEvent::padAxis(axis, v)}, {later, TimedEvent::padAxis(axis, 0)}};
                schedule(tap);
            } else {
                const TimedInput one[] = {{now, TimedEvent::padAxis(axis, *down ? v : 0.0f)}};
                schedule(one);
            }
            return code(*axisSource);
        }
        // With no axis to set, the value acts as a switch at one half: 0.4 or -0.4 releases, while
        // 0.5 goes on to the choice below.
        if (std::fabs(*value) < 0.5) {
            const TimedInput release[] = {{now, releaseEvent(found.front())}};
            schedule(release);
            return code(found.front());
        }
    }

    // Keys are preferred, then mouse buttons, then pad buttons, whatever order the action lists
    // them in. The last fallback is reached only when all sources are axes.
    const InputSource* chosen = firstOf(found, InputSource::Kind::key);
    if (!chosen) chosen = firstOf(found, InputSource::Kind::mouseButton);
    if (!chosen) chosen = firstOf(found, InputSource::Kind::gamepadButton);
    if (!chosen) chosen = &found.front();
    if (!down) {
        const TimedInput tap[] = {{now, pressEvent(*chosen)}, {later, releaseEvent(*chosen)}};
        schedule(tap);
    } else {
        const TimedInput one[] = {{now, *down ? pressEvent(*chosen) : releaseEvent(*chosen)}};
        schedule(one);
    }
    return code(*chosen);
}

void PlaytestDriver::press(const PlaytestGamepadInput& gamepad, std::optional<bool> down,
                           std::optional<double> duration) {
    using namespace playtestinput;
    assertMainThread("PlaytestDriver.press");
    checkTimes(duration, gamepad.value);
    // Equal flags mean that both were given or neither was; past this check exactly one is set.
    if (gamepad.button.has_value() == gamepad.axis.has_value())
        throw PlaytestError("gamepad: give a `button` or an `axis` with a `value`");
    double now = target_.time(), later = now + duration.value_or(0);
    if (gamepad.button) {
        GamepadButton button = *gamepad.button;
        if (!down) {
            const TimedInput tap[] = {{now, TimedEvent::padButton(button, true)},
                                      {later, TimedEvent::padButton(button, false)}};
            schedule(tap);
        } else {
            const TimedInput one[] = {{now, TimedEvent::padButton(button, *down)}};
            schedule(one);
        }
        return;
    }
    GamepadAxis axis = *gamepad.axis;
    if (!gamepad.value) throw PlaytestError("gamepad: an `axis` needs a `value`");
    if (isTrigger(axis) && *gamepad.value < 0)
        throw PlaytestError("gamepad: " + std::string(quarn::name(axis)) + " takes 0.0\u20261.0");
    float v = float(*gamepad.value);
    // An axis set without a duration stays where it is put; only a duration without `down` adds
    // the reset. A value of 0.5 for 2 seconds at time 10 gives 0.5 at 10 and 0 at 12.
    if (duration && !down) {
        const TimedInput hold[] = {{now, TimedEvent::padAxis(axis, v)}, {later, TimedEvent::padAxis(axis, 0)}};
        schedule(hold);
    } else {
        // An absent `down` does not compare equal to false, so only an explicit false sends the
        // axis to zero.
        const TimedInput one[] = {{now, TimedEvent::padAxis(axis, down == false ? 0.0f : v)}};
        schedule(one);
    }
}

void PlaytestDriver::applyDueInput(Input& input) {
    assertMainThread("PlaytestDriver.applyFrameInput");
    // The slack keeps an event due when rounding puts its time a hair after the frame's.
    const double due = target_.time() + playtestinput::slack;
    // Controls pressed (axes set) in this call: their releases (resets) wait
    // for the next frame, and with them everything after.
    KeySet keys;
    MouseButtonSet buttons;
    GamepadButtonSet padButtons;
    std::array<bool, gamepadAxisCount> axesSet{};
    size_t applied = 0;
    for (; applied < timeline_.size(); ++applied) {
        const TimedInput& item = timeline_[applied];
        if (item.time > due) break;
        // For a tap with equal times, the press enters the set, the release finds it there and is
        // held, and the loop ends. The sets start empty in the next call, so the release then goes
        // through.
        bool held = false;
        if (const InputEvent* event = std::get_if<InputEvent>(&item.event.payload)) {
            if (const auto* key = std::get_if<InputEvent::KeyChange>(&event->payload)) {
                if (key->down) keys.insert(key->key);
                else held = keys.contains(key->key);
            } else if (const auto* button = std::get_if<InputEvent::ButtonChange>(&event->payload)) {
                if (button->down) buttons.insert(button->button);
                else held = buttons.contains(button->button);
            }
            if (!held) input.inject(*event);
        } else if (const auto* padButton = std::get_if<TimedEvent::PadButton>(&item.event.payload)) {
            if (padButton->down) {
                pad_.used = true;
                pad_.buttons.insert(padButton->button);
                padButtons.insert(padButton->button);
            } else if (!(held = padButtons.contains(padButton->button))) {
                pad_.used = true;
                pad_.buttons.erase(padButton->button);
            }
        } else {
            const auto& padAxis = std::get<TimedEvent::PadAxis>(item.event.payload);
            bool& set = axesSet[size_t(padAxis.axis)];
            // Only a return to zero after a nonzero value in this call is held. A change from 0.5
            // to 0.8 within one frame simply ends at 0.8.
            if (!(held = padAxis.value == 0 && set)) {
                pad_.used = true;
                pad_.axes[padAxis.axis] = padAxis.value;
                set = set || padAxis.value != 0;
            }
        }
        // Leaves before the counter advances, so the held event is not erased below and stays at
        // the front.
        if (held) break;
    }
    timeline_.erase(timeline_.begin(), timeline_.begin() + std::ptrdiff_t(applied));
    // Once the pad has been used its state is sent on every call, also when no pad event was due.
    if (pad_.used) {
        const GamepadSnapshot snapshot = pad_.snapshot(padID, std::string(padName));
        input.updateGamepads(std::span(&snapshot, 1));
    }
}

void PlaytestDriver::clearScheduledInput(bool keepTimeline) {
    assertMainThread("PlaytestDriver.clearScheduledInput");
    pristine_ = false;
    target_.inputPlayer().clear();
    target_.input().releaseInjected();
    // The pad keeps its buttons and axes along with the timeline, whose waiting releases still
    // refer to them.
    if (keepTimeline) return;
    timeline_.clear();
    // The used flag stays set, so the next frame still sends a snapshot, now with everything let
    // go.
    if (pad_.used) {
        pad_.buttons = {};
        pad_.axes.clear();
    }
}

void PlaytestDriver::discardScheduledInput() {
    assertMainThread("PlaytestDriver.discardScheduledInput");
    timeline_.clear();
    // Replacing the whole state also resets the used flag, so no snapshots are sent until another
    // pad event is applied.
    pad_ = PadState();
}

} // namespace quarn
