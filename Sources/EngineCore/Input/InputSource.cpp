/*
 * Reads, stores and labels one bindable input, with the kind deciding how the shared code byte is
 * cast back to its enum. `value` polls the current state of an `Input`, while `encoded` and
 * `parse` form a round trip through the stored text. `displayName` goes a separate way through
 * `words`, and its result is for showing only, since `parse` expects the dotted form.
 */
#include "EngineCore/Input/InputSource.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Threads/MainThread.h"

#include <cmath>

namespace quarn {

std::string_view name(AxisSide side) {
    switch (side) {
    case AxisSide::full: return "full";
    case AxisSide::positive: return "positive";
    case AxisSide::negative: return "negative";
    }
    // Reached only by a value outside the three enumerators.
    return "full";
}

std::optional<AxisSide> axisSideFromName(std::string_view text) {
    for (auto s : {AxisSide::full, AxisSide::positive, AxisSide::negative})
        if (name(s) == text) return s;
    return std::nullopt;
}

float InputSource::value(const Input& input) const {
    switch (kind_) {
    case Kind::key: return input.isDown(Key(code_)) ? 1.0f : 0.0f;
    case Kind::mouseButton: return input.isDown(MouseButton(code_)) ? 1.0f : 0.0f;
    case Kind::gamepadButton:
        assertMainThread("InputSource::value");
        // One pad holding the button is enough; with no pads the loop is skipped and the result is
        // 0.
        for (const auto& pad : input.gamepads())
            if (pad->isDown(GamepadButton(code_))) return 1.0f;
        return 0.0f;
    // The pad is chosen by magnitude before the side is applied. With pads at 0.5 and -0.8 the
    // reading is -0.8, so `full` gives -0.8, `negative` gives 0.8 and `positive` gives 0, although
    // the other pad is pushed that way.
    case Kind::gamepadAxis: {
        assertMainThread("InputSource::value");
        float reading = 0;
        bool first = true;
        for (const auto& pad : input.gamepads()) {
            float v = pad->value(GamepadAxis(code_));
            // The first pad wins ties.
            if (first || std::fabs(v) > std::fabs(reading)) reading = v;
            first = false;
        }
        switch (side_) {
        case AxisSide::full: return reading;
        case AxisSide::positive: return reading > 0 ? reading : 0.0f;
        case AxisSide::negative: return reading < 0 ? -reading : 0.0f;
        }
    }
    }
    return 0;
}

std::string InputSource::encoded() const {
    std::string text;
    switch (kind_) {
    case Kind::key: text = "key."; text += name(Key(code_)); break;
    case Kind::mouseButton: text = "mouse."; text += name(MouseButton(code_)); break;
    case Kind::gamepadButton: text = "pad."; text += name(GamepadButton(code_)); break;
    case Kind::gamepadAxis:
        text = "axis.";
        text += name(GamepadAxis(code_));
        // A full axis gets no suffix, which is how `parse` tells it from a half.
        if (side_ == AxisSide::positive) text += '+';
        if (side_ == AxisSide::negative) text += '-';
        break;
    }
    return text;
}

// Splits at the first dot and looks the remainder up by exact name, so an unknown prefix or name
// falls through to none.
std::optional<InputSource> InputSource::parse(std::string_view text) {
    auto dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view prefix = text.substr(0, dot), rest = text.substr(dot + 1);
    if (prefix == "key") {
        if (auto k = keyFromName(rest)) return key(*k);
    } else if (prefix == "mouse") {
        if (auto b = mouseButtonFromName(rest)) return mouseButton(*b);
    } else if (prefix == "pad") {
        if (auto b = gamepadButtonFromName(rest)) return gamepadButton(*b);
    } else if (prefix == "axis") {
        AxisSide side = AxisSide::full;
        // The sign must come off before the lookup, because axis names are matched without it:
        // "axis.leftStickX+" becomes `leftStickX` with the positive side. Other prefixes keep a
        // trailing sign, so "key.a+" matches no key.
        if (rest.ends_with('+')) {
            side = AxisSide::positive;
            rest.remove_suffix(1);
        } else if (rest.ends_with('-')) {
            side = AxisSide::negative;
            rest.remove_suffix(1);
        }
        if (auto a = gamepadAxisFromName(rest)) return gamepadAxis(*a, side);
    }
    return std::nullopt;
}

namespace {
// Plain ASCII arithmetic, so the result does not depend on the locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
} // namespace

// Prefix removal comes first, so the short-name test sees what is left: "num7" becomes "7", and
// "numpad0" becomes "pad0" and then "Pad0". "f10" takes the short path to "F10", while "leftShift"
// goes through the loop to "Left Shift". Digits never start a new word.
std::string InputSource::words(std::string_view text, std::string_view prefix, bool upperShort) {
    if (!prefix.empty() && text.starts_with(prefix) && text.size() > prefix.size()) text.remove_prefix(prefix.size());
    std::string out;
    if (upperShort && (text.size() == 1 || (text.starts_with('f') && isDigits(text.substr(1))))) {
        for (char c : text) out += upper(c);
        return out;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 0) {
            out += upper(c);
            continue;
        }
        if (isUpper(c)) out += ' ';
        out += c;
    }
    return out;
}

std::string InputSource::displayName() const {
    switch (kind_) {
    case Kind::key: return words(name(Key(code_)), "num", true);
    case Kind::mouseButton: return words(name(MouseButton(code_)), "", false) + " Mouse";
    case Kind::gamepadButton: return "Pad " + words(name(GamepadButton(code_)), "", false);
    case Kind::gamepadAxis: {
        std::string text = words(name(GamepadAxis(code_)), "", false);
        if (side_ == AxisSide::positive) text += " +";
        if (side_ == AxisSide::negative) text += " -";
        return text;
    }
    }
    return {};
}

std::string unknownInputSourceMessage(std::string_view text) {
    std::string message = "Unknown input source \"";
    message += text;
    message += '"';
    return message;
}

} // namespace quarn
