/*
 * Turns the frame's raw input into named action state that callers query until the next update.
 * For each action, update picks the strongest of its bindings and stores the result by name;
 * buttons also compare it with the previous frame's held set to find presses and releases.
 * Changing the map goes through reset, so queries read as idle until update runs again.
 */
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {
float squaredLength(vec2 v) { return v.x * v.x + v.y * v.y; }
// Shortens only vectors longer than 1, so zero is never divided: (1, 1) has squared length 2 and
// becomes about (0.71, 0.71), while (0.3, 0) stays.
vec2 clampLength(vec2 v) {
    float l2 = squaredLength(v);
    return l2 > 1 ? v / std::sqrt(l2) : v;
}
float positivePart(float v) { return std::max(v, 0.0f); }
} // namespace

InputActions::InputActions(InputBindings bindings) : bindings_(std::move(bindings)) {}

void InputActions::setBindings(InputBindings bindings) {
    bindings_ = std::move(bindings);
    reset();
}

// The listening fields are left alone, so a pending target outlives a change of map.
void InputActions::reset() {
    strengths_.clear();
    downNow_.clear();
    pressedNow_.clear();
    releasedNow_.clear();
    axisValues_.clear();
    vectorValues_.clear();
}

void InputActions::update(const Input& input) {
    assertMainThread("InputActions::update");
    pressedNow_.clear();
    releasedNow_.clear();

    for (const auto& action : bindings_.buttons) {
        float strength = 0;
        // The magnitude counts, so a signed source at -0.7 presses as firmly as one at 0.7.
        for (const auto& source : action.bindings) strength = std::max(strength, std::fabs(source.value(input)));
        strengths_[action.name] = strength;
        // With pressThreshold 0.5, strengths 0.2, 0.6, 0.7, 0.4 over four updates give a press at
        // 0.6, no edge at 0.7 and a release at 0.4.
        auto held = downNow_.find(action.name);
        if (held != downNow_.end()) {
            if (strength < pressThreshold) {
                downNow_.erase(held);
                releasedNow_.insert(action.name);
            }
        } else if (strength >= pressThreshold) {
            downNow_.insert(action.name);
            pressedNow_.insert(action.name);
        }
    }

    for (const auto& action : bindings_.axes) {
        float value = 0;
        for (const auto& binding : action.bindings) {
            float v;
            if (auto s = binding.asSource())
                v = s->input.value(input);
            else {
                auto c = binding.asComposite();
                // Both halves fully pushed cancel out: 1 - 1 = 0. A negative reading counts as 0,
                // so it cannot pull the other way.
                v = positivePart(c->positive.value(input)) - positivePart(c->negative.value(input));
            }
            // Among equal magnitudes the earlier binding wins.
            if (std::fabs(v) > std::fabs(value)) value = v;
        }
        axisValues_[action.name] = std::clamp(value, -1.0f, 1.0f);
    }

    for (const auto& action : bindings_.vectors) {
        vec2 value;
        for (const auto& binding : action.bindings) {
            vec2 v;
            if (auto c = binding.asComposite()) {
                v = {positivePart(c->right.value(input)) - positivePart(c->left.value(input)),
                     positivePart(c->up.value(input)) - positivePart(c->down.value(input))};
                v = clampLength(v);
            } else {
                GamepadStick stick = binding.asStick()->stick;
                // The pad pushed furthest wins; on a tie the earlier pad stays.
                for (const auto& pad : input.gamepads()) {
                    vec2 reading = pad->stick(stick);
                    if (squaredLength(reading) > squaredLength(v)) v = reading;
                }
            }
            if (squaredLength(v) > squaredLength(value)) value = v;
        }
        vectorValues_[action.name] = clampLength(value);
    }

    // Comes last because a capture calls reset, which would otherwise be partly overwritten by the
    // loops above.
    if (listeningTarget_) pollListening(input);
}

float InputActions::value(std::string_view action) const {
    if (auto it = axisValues_.find(action); it != axisValues_.end()) return it->second;
    if (auto it = strengths_.find(action); it != strengths_.end()) return it->second;
    return 0;
}

vec2 InputActions::vector(std::string_view action) const {
    if (auto it = vectorValues_.find(action); it != vectorValues_.end()) return it->second;
    return {};
}

} // namespace quarn
