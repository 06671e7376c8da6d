/*
 * Turns gamepad input into the key events of keyboard navigation and picks the rectangle that
 * focus should move to. `UINavigationInput::events` reduces the move vector to a direction, lets
 * `UINavigationRepeater` decide how many steps are due, and emits them as arrow keys, followed by
 * the button actions. `UINavigation::nearest` is separate and stateless: it scores each candidate
 * rectangle and returns the index of the best.
 */
#include "EngineUI/UINavigation.h"

#include "EngineCore/Input/Input.h"

#include <algorithm>
#include <cmath>

namespace quarn {

std::optional<UINavDirection> navDirection(Key key) {
    switch (key) {
    case Key::up: return UINavDirection::up;
    case Key::down: return UINavDirection::down;
    case Key::left: return UINavDirection::left;
    case Key::right: return UINavDirection::right;
    default: return std::nullopt;
    }
}

Key arrowKey(UINavDirection direction) {
    switch (direction) {
    case UINavDirection::up: return Key::up;
    case UINavDirection::down: return Key::down;
    case UINavDirection::left: return Key::left;
    case UINavDirection::right: return Key::right;
    }
    return Key::up;
}

std::optional<UINavDirection> navDirection(std::array<float, 2> vector, float threshold) {
    const float ax = std::abs(vector[0]), ay = std::abs(vector[1]);
    // A length equal to the threshold counts. The negated second test catches NaN, which fails the
    // first comparison too.
    if (std::max(ax, ay) < threshold || !(std::max(ax, ay) >= threshold)) return std::nullopt;
    // Equal components go to the vertical axis: (0.7, 0.7) is up. Positive y is up here, whereas
    // in the rectangles below y grows downward.
    if (ax > ay) return vector[0] > 0 ? UINavDirection::right : UINavDirection::left;
    return vector[1] > 0 ? UINavDirection::up : UINavDirection::down;
}

namespace {

// Lower `score` is better; `overlaps` means the two rectangles share or touch a range across the
// direction of travel.
struct Score {
    bool overlaps;
    float score;
};

// Moving down from a 100x20 rectangle at (0, 0), one of the same size at (0, 30) scores its gap of
// 10. One at (120, 30) has gap 10, separation 20 and centre offset 120, so it scores 10 + 40 + 60
// = 110.
std::optional<Score> score(const UIRect& from, const UIRect& to, UINavDirection direction) {
    const bool horizontal = direction == UINavDirection::left || direction == UINavDirection::right;
    const float dx = (to.x + to.width * 0.5f) - (from.x + from.width * 0.5f);
    const float dy = (to.y + to.height * 0.5f) - (from.y + from.height * 0.5f);
    const float primary = horizontal ? dx : dy, perpendicular = horizontal ? dy : dx;
    const float sign = direction == UINavDirection::right || direction == UINavDirection::down ? 1.0f : -1.0f;
    // The candidate's centre must lie more than half a point ahead, which also rules out `from`
    // itself when it is among the candidates.
    if (!(sign * primary > 0.5f)) return std::nullopt;
    float gap = 0;
    switch (direction) {
    case UINavDirection::up: gap = from.y - to.maxY(); break;
    case UINavDirection::down: gap = to.y - from.maxY(); break;
    case UINavDirection::left: gap = from.x - to.maxX(); break;
    case UINavDirection::right: gap = to.x - from.maxX(); break;
    }
    float separation = horizontal ? std::max(from.y, to.y) - std::min(from.maxY(), to.maxY())
                                  : std::max(from.x, to.x) - std::min(from.maxX(), to.maxX());
    gap = std::max(gap, 0.0f);
    separation = std::max(separation, 0.0f);
    return Score{separation == 0, gap + 2 * separation + 0.5f * std::abs(perpendicular)};
}

} // namespace

std::optional<int64_t> UINavigation::nearest(const UIRect& from, UINavDirection direction,
                                             std::span<const UIRect> candidates) {
    std::optional<int64_t> best;
    Score bestScore{false, 0};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::optional<Score> s = score(from, candidates[i], direction);
        if (!s) continue;
        // An aligned candidate beats an unaligned one whatever their scores. The strict comparison
        // leaves ties with the earlier index.
        const bool better = !best || (s->overlaps && !bestScore.overlaps) ||
                            (s->overlaps == bestScore.overlaps && s->score < bestScore.score);
        if (better) {
            best = int64_t(i);
            bestScore = *s;
        }
    }
    return best;
}

std::optional<UINavigationRepeater::Step> UINavigationRepeater::update(std::optional<UINavDirection> direction,
                                                                       double dt) {
    if (!direction) {
        held.reset();
        return std::nullopt;
    }
    // A new direction fires at once, even without a release in between, and restarts the delay.
    if (direction != held) {
        held = direction;
        heldTime = 0;
        nextFire = delay;
        return Step{*direction, 1, false};
    }
    heldTime += dt;
    if (heldTime < nextFire) return std::nullopt;
    // The floor keeps `nextFire` moving forward when the interval is zero or negative.
    const double step = interval <= 0.01 ? 0.01 : interval;
    int64_t count = 1;
    nextFire += step;
    // Catches up after a long frame: with delay 0.5 and interval 0.1, a first repeat at 0.75
    // yields 3 steps. The cap of 8 leaves `nextFire` behind, so the rest follows in later calls.
    while (count < 8 && heldTime >= nextFire) {
        count += 1;
        nextFire += step;
    }
    return Step{*direction, count, true};
}

// The action names must match the strings that `events` looks up.
InputBindings UINavigationInput::defaultBindings() {
    auto pad = [](GamepadButton b) { return InputSource::gamepadButton(b); };
    InputBindings bindings;
    bindings.buttons = {{"ui.accept", {pad(GamepadButton::south)}},
                        {"ui.back", {pad(GamepadButton::east)}},
                        {"ui.nextTab", {pad(GamepadButton::rightShoulder)}},
                        {"ui.previousTab", {pad(GamepadButton::leftShoulder)}}};
    bindings.vectors = {{"ui.move",
                         {VectorBinding::composite(pad(GamepadButton::dpadUp), pad(GamepadButton::dpadDown),
                                                   pad(GamepadButton::dpadLeft), pad(GamepadButton::dpadRight)),
                          VectorBinding::stick(GamepadStick::left)}}};
    return bindings;
}

std::vector<KeyEvent> UINavigationInput::events(float dt) {
    std::vector<KeyEvent> out;
    const vec2 move = actions.vector("ui.move");
    // `update` runs even when the stick is at rest, because the empty direction is what resets the
    // repeater.
    if (auto step = repeater.update(navDirection({move.x, move.y}, 0.5f), dt))
        for (int64_t i = 0; i < step->count; ++i) out.push_back({arrowKey(step->direction), {}, step->isRepeat});
    if (actions.wasPressed("ui.accept")) out.push_back({Key::enter, {}, false});
    if (actions.wasPressed("ui.back")) out.push_back({Key::escape, {}, false});
    if (actions.wasPressed("ui.nextTab")) out.push_back({Key::pageDown, KeyModifiers::control, false});
    if (actions.wasPressed("ui.previousTab")) out.push_back({Key::pageUp, KeyModifiers::control, false});
    return out;
}

std::vector<KeyEvent> UINavigationInput::events(const Input& input, float dt) {
    // The actions must be refreshed first; the other overload only reads their current state.
    actions.update(input);
    return events(dt);
}

} // namespace quarn
