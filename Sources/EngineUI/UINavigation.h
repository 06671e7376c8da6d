#pragma once
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Input/InputBindings.h"
#include "EngineCore/Input/Key.h"
#include "EngineUI/UIEvent.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

class Input;

/// The direction of an arrow key; none for any other key.
std::optional<UINavDirection> navDirection(Key key);
/// The arrow key of a direction.
Key arrowKey(UINavDirection direction);
/// The direction a stick points (positive y is up), or none below the
/// threshold; exact diagonals go vertical.
std::optional<UINavDirection> navDirection(std::array<float, 2> vector, float threshold);

/// The geometric choice of the next widget in a direction.
namespace UINavigation {
/// The index of the best candidate frame from `from` in the direction:
/// candidates whose extents overlap across the direction beat the rest,
/// then the lowest score of gap, separation and drift; ties keep the
/// earlier one. None when every candidate lies elsewhere.
std::optional<int64_t> nearest(const UIRect& from, UINavDirection direction, std::span<const UIRect> candidates);
} // namespace UINavigation

/// Hold-to-repeat for a navigation direction: one step at once, the next
/// after `delay`, then one every `interval` (at least 0.01 s), at most eight
/// per update.
struct UINavigationRepeater {
    struct Step {
        UINavDirection direction;
        int64_t count;
        bool isRepeat;
        bool operator==(const Step&) const = default;
    };

    double delay = 0.4;
    double interval = 0.09;
    std::optional<UINavDirection> held;
    double heldTime = 0;
    double nextFire = 0;

    UINavigationRepeater() = default;
    UINavigationRepeater(double delay, double interval) : delay(delay), interval(interval) {}
    std::optional<Step> update(std::optional<UINavDirection> direction, double dt);
    bool operator==(const UINavigationRepeater&) const = default;
};

/// Gamepad (or any bound) actions turned into the keys the context's key
/// path understands: "ui.move" gives arrows with repeat, "ui.accept" Enter,
/// "ui.back" Escape, "ui.nextTab" and "ui.previousTab" Control+Page Down and
/// Control+Page Up. Main thread.
class UINavigationInput {
public:
    explicit UINavigationInput(InputBindings bindings = defaultBindings()) : actions(std::move(bindings)) {}

    /// The d-pad and the left stick move, south accepts, east goes back,
    /// the shoulders switch tabs.
    static InputBindings defaultBindings();

    InputActions actions;
    UINavigationRepeater repeater;

    /// This frame's keys from the already updated actions.
    std::vector<KeyEvent> events(float dt);
    /// Updates the actions from the input first.
    std::vector<KeyEvent> events(const Input& input, float dt);
};

} // namespace quarn
