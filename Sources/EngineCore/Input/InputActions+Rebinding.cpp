/*
 * Finds the input source a RebindTarget points to in the binding map, reads or replaces it, and
 * captures the player's next input for it. The helpers turn action name, slot and part into a
 * pointer, null when there is no match, and source and rebind build on them. listen stores a
 * target that passes isValid; while one is set, update ends each frame with pollListening, which
 * hands a captured source to rebind. A successful rebind clears the action state through reset.
 */
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

namespace {
// The null is cast to the list's element pointer type so that both returns deduce the same auto*,
// const for a const list. front() is named only inside decltype, so an empty list is fine.
template <class List> auto* firstNamed(List& list, const std::string& name) {
    for (auto& entry : list)
        if (entry.name == name) return &entry;
    return static_cast<decltype(&list.front())>(nullptr);
}

// Takes firstNamed's result directly: null is tested before bindings is read, so an unknown action
// and an out-of-range slot both give null.
template <class Entry> auto* bindingAt(Entry* entry, int64_t slot) {
    using Binding = std::remove_reference_t<decltype(entry->bindings.front())>;
    if (!entry || slot < 0 || slot >= int64_t(entry->bindings.size())) return static_cast<Binding*>(nullptr);
    return &entry->bindings[std::size_t(slot)];
}

using Part = RebindTarget::Part;

// The doubled parentheses in decltype((c.up)) carry the constness of c into Source; without them
// the null return would differ in type from the others when source passes a const map.
template <class Composite> auto* directionSource(Composite& c, Part part) {
    using Source = std::remove_reference_t<decltype((c.up))>;
    switch (part) {
    case Part::up: return &c.up;
    case Part::down: return &c.down;
    case Part::left: return &c.left;
    case Part::right: return &c.right;
    default: return static_cast<Source*>(nullptr);
    }
}

template <class Composite> auto* axisHalf(Composite& c, Part part) {
    using Source = std::remove_reference_t<decltype((c.negative))>;
    if (part == Part::negative) return &c.negative;
    if (part == Part::positive) return &c.positive;
    return static_cast<Source*>(nullptr);
}

// The gamepad axis halves pushed at or past the threshold, axes in
// declaration order, positive side first.
std::unordered_set<InputSource> axesPastThreshold(const Input& input, float threshold) {
    std::unordered_set<InputSource> past;
    for (GamepadAxis axis : allGamepadAxes())
        for (AxisSide side : {AxisSide::positive, AxisSide::negative}) {
            auto source = InputSource::gamepadAxis(axis, side);
            if (source.value(input) >= threshold) past.insert(source);
        }
    return past;
}
} // namespace

std::optional<InputSource> InputActions::source(const RebindTarget& target) const {
    assertMainThread("InputActions::source");
    const InputBindings& map = bindings_;
    switch (target.kind) {
    case RebindTarget::Kind::button: {
        auto* source = bindingAt(firstNamed(map.buttons, target.action), target.slot);
        return source ? std::optional(*source) : std::nullopt;
    }
    case RebindTarget::Kind::axis: {
        auto* binding = bindingAt(firstNamed(map.axes, target.action), target.slot);
        if (!binding) return std::nullopt;
        if (auto* c = std::get_if<AxisBinding::Composite>(&binding->value)) {
            if (auto* s = axisHalf(*c, target.part)) return *s;
            return std::nullopt;
        }
        // Once Composite is ruled out, Source is the variant's other case, so asSource gives a
        // pointer here.
        if (target.part == Part::whole) return binding->asSource()->input;
        return std::nullopt;
    }
    case RebindTarget::Kind::vector: {
        auto* binding = bindingAt(firstNamed(map.vectors, target.action), target.slot);
        if (!binding) return std::nullopt;
        if (auto* c = std::get_if<VectorBinding::Composite>(&binding->value)) {
            if (auto* s = directionSource(*c, target.part)) return *s;
            return std::nullopt;
        }
        if (target.part != Part::whole) return std::nullopt;
        // A stick stands for its whole horizontal axis.
        return InputSource::gamepadAxis(binding->asStick()->stick == GamepadStick::left ? GamepadAxis::leftStickX
                                                                                        : GamepadAxis::rightStickX);
    }
    }
    return std::nullopt;
}

bool InputActions::isValid(const RebindTarget& target) const {
    assertMainThread("InputActions::isValid");
    if (target.kind == RebindTarget::Kind::button) {
        auto* action = firstNamed(bindings_.buttons, target.action);
        // The slot just past the end is allowed because rebind appends there: with 2 bindings,
        // slots 0 and 1 replace and slot 2 adds. source finds nothing in that slot, so buttons
        // need their own check.
        return action && target.slot >= 0 && target.slot <= int64_t(action->bindings.size());
    }
    return source(target).has_value();
}

bool InputActions::listen(const RebindTarget& target) {
    if (!isValid(target)) return false;
    listeningTarget_ = target;
    listenArmed_ = false;
    activeAxisSources_.clear();
    return true;
}

bool InputActions::rebind(const RebindTarget& target, const InputSource& newSource) {
    assertMainThread("InputActions::rebind");
    bool done = false;
    switch (target.kind) {
    case RebindTarget::Kind::button: {
        auto* action = firstNamed(bindings_.buttons, target.action);
        if (!action || target.slot < 0 || target.slot > int64_t(action->bindings.size())) break;
        if (target.slot == int64_t(action->bindings.size()))
            action->bindings.push_back(newSource);
        else
            action->bindings[std::size_t(target.slot)] = newSource;
        done = true;
        break;
    }
    case RebindTarget::Kind::axis: {
        auto* binding = bindingAt(firstNamed(bindings_.axes, target.action), target.slot);
        if (!binding) break;
        if (target.part == Part::whole) {
            auto axis = newSource.asGamepadAxis();
            if (!axis) break;
            // The captured side is dropped: the binding reads the whole axis.
            *binding = AxisBinding::source(InputSource::gamepadAxis(*axis));
            done = true;
        } else if (auto* c = std::get_if<AxisBinding::Composite>(&binding->value)) {
            if (auto* s = axisHalf(*c, target.part)) {
                *s = newSource;
                done = true;
            }
        }
        break;
    }
    case RebindTarget::Kind::vector: {
        auto* binding = bindingAt(firstNamed(bindings_.vectors, target.action), target.slot);
        if (!binding) break;
        if (target.part == Part::whole) {
            auto axis = newSource.asGamepadAxis();
            // An empty optional equals none of these axes, so a source without a gamepad axis
            // leaves done false, as a trigger does. Either axis picks the whole stick: leftStickY
            // binds the left stick, which source then reports as leftStickX.
            if (axis == GamepadAxis::leftStickX || axis == GamepadAxis::leftStickY) {
                *binding = VectorBinding::stick(GamepadStick::left);
                done = true;
            } else if (axis == GamepadAxis::rightStickX || axis == GamepadAxis::rightStickY) {
                *binding = VectorBinding::stick(GamepadStick::right);
                done = true;
            }
        } else if (auto* c = std::get_if<VectorBinding::Composite>(&binding->value)) {
            if (auto* s = directionSource(*c, target.part)) {
                *s = newSource;
                done = true;
            }
        }
        break;
    }
    }
    // The stored values came from the old binding. An action still held after this counts as newly
    // pressed on the next update.
    if (done) reset();
    return done;
}

// Needs listeningTarget_ to be set, which update checks. The axis set is taken first because each
// way out stores it as the baseline for the next poll.
void InputActions::pollListening(const Input& input) {
    auto past = axesPastThreshold(input, listenThreshold);
    // The press that started listening is not taken.
    if (!listenArmed_) {
        listenArmed_ = true;
        activeAxisSources_ = std::move(past);
        return;
    }
    if (cancelKey && input.keysPressed().contains(*cancelKey)) {
        cancelListening();
        activeAxisSources_ = std::move(past);
        return;
    }

    // Order of preference is key, mouse button, pad button, axis; a later kind is looked at only
    // while there is no candidate.
    std::optional<InputSource> candidate;
    for (Key k : input.keysPressed())
        if (k != cancelKey) {
            candidate = InputSource::key(k);
            break;
        }
    if (!candidate)
        for (MouseButton b : allMouseButtons)
            if (input.buttonsPressed().contains(b)) {
                candidate = InputSource::mouseButton(b);
                break;
            }
    if (!candidate)
        for (const auto& pad : input.gamepads()) {
            auto pressed = pad->pressed().begin();
            if (pressed != pad->pressed().end()) {
                candidate = InputSource::gamepadButton(*pressed);
                break;
            }
        }
    if (!candidate) {
        bool wholeVector = listeningTarget_->kind == RebindTarget::Kind::vector && listeningTarget_->part == Part::whole;
        for (GamepadAxis axis : allGamepadAxes()) {
            // rebind refuses a trigger for a stick, so skipping it keeps a pulled trigger from
            // hiding a stick pushed in the same frame.
            if (wholeVector && (axis == GamepadAxis::leftTrigger || axis == GamepadAxis::rightTrigger)) continue;
            for (AxisSide side : {AxisSide::positive, AxisSide::negative}) {
                auto source = InputSource::gamepadAxis(axis, side);
                // Only crossing the threshold counts. With listenThreshold 0.6, a stick at 0.8
                // while arming is in the baseline and ignored; it must be seen below 0.6 before a
                // later 0.7 is taken.
                if (past.contains(source) && !activeAxisSources_.contains(source)) {
                    candidate = source;
                    break;
                }
            }
            if (candidate) break;
        }
    }

    if (candidate) {
        // Copied because cancelListening empties the optional before onRebind gets the target.
        // Listening ends first so that the callback can call listen for another slot and have it
        // last. If rebind refuses, listening goes on.
        RebindTarget target = *listeningTarget_;
        if (rebind(target, *candidate)) {
            cancelListening();
            if (onRebind) onRebind(target, *candidate);
        }
    }
    activeAxisSources_ = std::move(past);
}

} // namespace quarn
