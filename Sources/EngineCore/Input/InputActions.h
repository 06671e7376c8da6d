#pragma once
#include "EngineCore/Input/InputBindings.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

class Input;

/// Hashes strings and string views alike, so lookups by a view need no copy.
struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};
template <class T>
using StringMap = std::unordered_map<std::string, T, TransparentStringHash, std::equal_to<>>;
using StringSet = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;

/// One slot of an input map to rebind: the first action of that name in the
/// matching list, and an index into its bindings. `part` picks a whole
/// binding or one source of a composite.
struct RebindTarget {
    enum class Kind : uint8_t { button, axis, vector };
    enum class Part : uint8_t { whole, negative, positive, up, down, left, right };

    Kind kind = Kind::button;
    std::string action;
    int64_t slot = 0;
    Part part = Part::whole;

    static RebindTarget button(std::string action, int64_t slot) {
        return {Kind::button, std::move(action), slot, Part::whole};
    }
    static RebindTarget axis(std::string action, int64_t slot, Part part) {
        return {Kind::axis, std::move(action), slot, part};
    }
    static RebindTarget vector(std::string action, int64_t slot, Part part) {
        return {Kind::vector, std::move(action), slot, part};
    }
    bool operator==(const RebindTarget&) const = default;
};

/// Evaluates an input map against each frame's `Input` into named button,
/// axis and vector actions, and runs interactive rebinding of its slots.
/// Main thread only.
class InputActions {
public:
    explicit InputActions(InputBindings bindings);

    const InputBindings& bindings() const { return bindings_; }
    /// Replaces the map; all action state reads as reset.
    void setBindings(InputBindings bindings);
    /// Edits the map in place; all action state reads as reset afterwards.
    template <class F> void editBindings(F&& edit) {
        edit(bindings_);
        reset();
    }

    /// Strength at or above which a button action is held.
    float pressThreshold = 0.5f;
    /// How far a gamepad axis half must be pushed to be captured while listening.
    float listenThreshold = 0.6f;
    /// Ends listening without a change; none means no cancel key.
    std::optional<Key> cancelKey = Key::escape;
    /// Called once per capture, after listening ended, with the target and the
    /// source as captured.
    std::function<void(const RebindTarget&, const InputSource&)> onRebind;

    /// Evaluates every action, then polls for a rebinding target when one is
    /// set. Call once per frame after the frame's input is gathered.
    void update(const Input& input);

    bool isPressed(std::string_view action) const { return downNow_.contains(action); }
    bool wasPressed(std::string_view action) const { return pressedNow_.contains(action); }
    bool wasReleased(std::string_view action) const { return releasedNow_.contains(action); }
    /// The axis value of that name, else the button strength, else 0.
    float value(std::string_view action) const;
    /// The vector value of that name, else (0, 0).
    vec2 vector(std::string_view action) const;

    // Rebinding.
    const std::optional<RebindTarget>& listeningTarget() const { return listeningTarget_; }
    /// Starts listening for a valid target (replacing any earlier one without
    /// a report); an invalid target answers false and changes nothing.
    bool listen(const RebindTarget& target);
    void cancelListening() { listeningTarget_.reset(); }
    /// What the slot holds now, or none.
    std::optional<InputSource> source(const RebindTarget& target) const;
    /// Writes the source into the slot; false, with nothing changed, when the
    /// slot does not exist or does not take that kind of source.
    bool rebind(const RebindTarget& target, const InputSource& source);
    /// Whether `listen` would take the target.
    bool isValid(const RebindTarget& target) const;

private:
    void reset();
    void pollListening(const Input& input);

    InputBindings bindings_;
    std::optional<RebindTarget> listeningTarget_;
    StringMap<float> strengths_;
    StringSet downNow_;
    StringSet pressedNow_;
    StringSet releasedNow_;
    StringMap<float> axisValues_;
    StringMap<vec2> vectorValues_;
    bool listenArmed_ = false;
    std::unordered_set<InputSource> activeAxisSources_;
};

} // namespace quarn

template <> struct std::hash<quarn::RebindTarget> {
    std::size_t operator()(const quarn::RebindTarget& t) const noexcept {
        std::size_t h = std::hash<std::string>()(t.action);
        h = h * 1000003u ^ std::hash<int64_t>()(t.slot);
        return h * 1000003u ^ (std::size_t(t.kind) << 8 | std::size_t(t.part));
    }
};
