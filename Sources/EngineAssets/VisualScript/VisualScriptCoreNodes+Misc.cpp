/*
 * Builds the definitions of the logging, time and input nodes that a visual script graph can use.
 * Each definition pairs its pins and config keys with a callback that captures nothing, so a node
 * keeps no state of its own between runs. The callbacks reach the world clock, the host's input
 * and the instance's input actions through the node context. The log node is an action and returns
 * where the flow goes on, while the others are pure and just write their outputs. Outputs are
 * written by index, so the order of a node's output pins has to match the numbers in its callback.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/Key.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;

VisualScriptPin miscPin(std::string name, VisualScriptType type) { return VisualScriptPin{.name = std::move(name), .type = type}; }

/// Whether the key the config value names is held; false without a name,
/// a key of that exact name, or a host input.
bool configuredKeyHeld(const VisualScriptNodeContext& c, std::string_view configKey) {
    const std::optional<std::string> keyName = c.configString(configKey);
    if (!keyName) return false;
    const std::optional<Key> key = keyFromName(*keyName);
    const Input* input = c.host().input.get();
    return key && input && input->isDown(*key);
}

// Letters and arrows add up on the same two axes, so either set works, and opposite directions
// from the two sets cancel out. When both sets give 1 on one axis, the sum of 2 is cut back to 1
// before the length is taken.
vec2 movementVector(const Input& input) {
    float x = input.axis(Key::a, Key::d) + input.axis(Key::left, Key::right);
    float y = input.axis(Key::s, Key::w) + input.axis(Key::down, Key::up);
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);
    const float length = std::sqrt(x * x + y * y);
    // Keeps diagonals from being faster than straight moves: (1, 1) has length 1.414 and becomes
    // about (0.707, 0.707). Shorter vectors are left alone, which also means a zero vector is
    // never divided by its length.
    if (length > 1) {
        x /= length;
        y /= length;
    }
    return {x, y};
}

} // namespace

std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::misc() {
    std::vector<std::string> keyNames;
    keyNames.reserve(allKeys().size());
    for (Key key : allKeys()) keyNames.emplace_back(name(key));
    // Holds the local name list by reference, so it may only be called while this function runs
    // and must not be stored in a definition.
    const auto keyConfig = [&keyNames](std::string configName) {
        return VisualScriptConfigKey{.name = std::move(configName), .type = T::string, .options = keyNames};
    };

    return {
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"debug.log", "Log", "Debug", "Writes `message` to the console."},
            VisualScriptNodeKind::action, std::vector<VisualScriptConfigKey>{}, std::nullopt,
            std::vector<VisualScriptPin>{
                VisualScriptPin{.name = "message", .type = T::any, .defaultValue = VisualScriptValue("Hello")}},
            std::vector<VisualScriptPin>{},
            [](VisualScriptNodeContext& c) {
                // The text goes on as data; the sink escapes what a terminal would act on.
                c.log(c.input("message").asString());
                // An action is part of the control flow, so unlike the pure callbacks it has to
                // return how to continue.
                return VisualScriptFlow::next();
            }),
        VSNode::pure("time.delta", "Delta Time", "Time", "Seconds since the last frame.", {}, {miscPin("dt", T::float_)},
                     [](VisualScriptNodeContext& c) { c.setAt(0, double(c.world().time.delta)); }),
        VSNode::pure("time.elapsed", "Time", "Time", "Seconds since play started.", {}, {miscPin("time", T::float_)},
                     [](VisualScriptNodeContext& c) { c.setAt(0, c.world().time.elapsed); }),
        VSNode::pure("input.keyDown", "Key Down", "Input", "Whether `key` (config) is held.", {keyConfig("key")}, {},
                     {miscPin("down", T::bool_)},
                     [](VisualScriptNodeContext& c) { c.setAt(0, configuredKeyHeld(c, "key")); }),
        VSNode::pure("input.axis", "Key Axis", "Input",
                     "-1 while `negative` is held, +1 for `positive` (config keys), else 0.",
                     {keyConfig("negative"), keyConfig("positive")}, {}, {miscPin("value", T::float_)},
                     [](VisualScriptNodeContext& c) {
                         // The two keys are read independently: with both held the result is 1 - 1
                         // = 0. A config value that is unset or names no key counts as not held,
                         // so a node with only `negative` set gives -1 or 0.
                         const double positive = configuredKeyHeld(c, "positive") ? 1 : 0;
                         const double negative = configuredKeyHeld(c, "negative") ? 1 : 0;
                         c.setAt(0, positive - negative);
                     }),
        VSNode::pure("input.wasd", "Move Input", "Input",
                     "WASD / arrow keys as a vector: x right, y forward (length up to 1).", {},
                     {miscPin("vector", T::vec2)},
                     [](VisualScriptNodeContext& c) {
                         // A host may have no input. The node then gives a zero vector, so the
                         // graph reads it as no movement instead of failing.
                         const Input* input = c.host().input.get();
                         c.setAt(0, input ? movementVector(*input) : vec2(0, 0));
                     }),
        VSNode::pure("input.actionDown", "Action Down", "Input",
                     "Whether the input action `action` (graph `actions`) is held.",
                     {VisualScriptConfigKey{.name = "action", .type = T::string}}, {}, {miscPin("down", T::bool_)},
                     [](VisualScriptNodeContext& c) {
                         // The instance may have no actions at all, so that is tested before the
                         // arrow is used on the optional. A node without an `action` config asks
                         // for the empty name.
                         const std::optional<InputActions>& actions = c.instance.actions;
                         c.setAt(0, actions.has_value() && actions->isPressed(c.configString("action").value_or("")));
                     }),
        VSNode::pure("input.mousePosition", "Mouse Position", "Input", "The mouse position in window points.", {},
                     {miscPin("position", T::vec2)},
                     [](VisualScriptNodeContext& c) {
                         // Without a host input the position is (0, 0), which a graph can't tell
                         // from a mouse that is really at that point.
                         const Input* input = c.host().input.get();
                         c.setAt(0, input ? input->mousePosition : vec2(0, 0));
                     }),
    };
}

} // namespace quarn
