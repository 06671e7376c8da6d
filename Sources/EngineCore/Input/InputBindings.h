#pragma once
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/InputCoding.h"
#include "EngineCore/Input/InputSource.h"

#include <string>
#include <variant>
#include <vector>

namespace quarn {

/// One named action with its ordered bindings; several bindings are
/// alternatives, and a binding's position is its slot number.
template <class Binding> struct NamedBindings {
    std::string name;
    std::vector<Binding> bindings;

    bool operator==(const NamedBindings&) const = default;

    /// {"name": ..., "bindings": [...]}.
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(name, "name");
        c.encode(bindings, "bindings");
    }
    static NamedBindings decode(Decoder& decoder) {
        auto c = decoder.container();
        NamedBindings entry;
        entry.name = c.decode<std::string>("name");
        entry.bindings = c.decode<std::vector<Binding>>("bindings");
        return entry;
    }
};

/// What drives an axis action: one signed source, or two sources pulling
/// towards -1 and +1.
struct AxisBinding {
    struct Source {
        InputSource input;
        bool operator==(const Source&) const = default;
    };
    struct Composite {
        InputSource negative;
        InputSource positive;
        bool operator==(const Composite&) const = default;
    };
    std::variant<Source, Composite> value;

    static AxisBinding source(InputSource input) { return {Source{input}}; }
    static AxisBinding composite(InputSource negative, InputSource positive) { return {Composite{negative, positive}}; }
    const Source* asSource() const { return std::get_if<Source>(&value); }
    const Composite* asComposite() const { return std::get_if<Composite>(&value); }
    bool operator==(const AxisBinding&) const = default;

    /// {"source": {"input": ...}} or {"composite": {"negative": ..., "positive": ...}};
    /// reading counts only the members that name a case.
    void encode(Encoder& encoder) const;
    static AxisBinding decode(Decoder& decoder);
};

/// What drives a vector action: a whole gamepad stick, or four direction sources.
struct VectorBinding {
    struct Stick {
        GamepadStick stick;
        bool operator==(const Stick&) const = default;
    };
    struct Composite {
        InputSource up;
        InputSource down;
        InputSource left;
        InputSource right;
        bool operator==(const Composite&) const = default;
    };
    std::variant<Stick, Composite> value;

    static VectorBinding stick(GamepadStick s) { return {Stick{s}}; }
    static VectorBinding composite(InputSource up, InputSource down, InputSource left, InputSource right) {
        return {Composite{up, down, left, right}};
    }
    const Stick* asStick() const { return std::get_if<Stick>(&value); }
    const Composite* asComposite() const { return std::get_if<Composite>(&value); }
    bool operator==(const VectorBinding&) const = default;

    /// {"stick": {"stick": "left"}} or {"composite": {"up", "down", "left", "right"}}.
    void encode(Encoder& encoder) const;
    static VectorBinding decode(Decoder& decoder);
};

/// An input map: button, axis and vector actions, each list evaluated in
/// order. Two maps are equal when their lists are equal element by element.
struct InputBindings {
    std::vector<NamedBindings<InputSource>> buttons;
    std::vector<NamedBindings<AxisBinding>> axes;
    std::vector<NamedBindings<VectorBinding>> vectors;

    bool operator==(const InputBindings&) const = default;

    /// One object with the required members "buttons", "axes" and "vectors";
    /// other members are ignored. Sources are their text forms.
    void encode(Encoder& encoder) const;
    static InputBindings decode(Decoder& decoder);
};

} // namespace quarn

template <> struct std::hash<quarn::AxisBinding> {
    std::size_t operator()(const quarn::AxisBinding& b) const noexcept;
};
template <> struct std::hash<quarn::VectorBinding> {
    std::size_t operator()(const quarn::VectorBinding& b) const noexcept;
};
template <class B> struct std::hash<quarn::NamedBindings<B>> {
    std::size_t operator()(const quarn::NamedBindings<B>& n) const noexcept {
        std::size_t h = std::hash<std::string>()(n.name);
        for (const auto& b : n.bindings) h = h * 1000003u ^ std::hash<B>()(b);
        return h;
    }
};
template <> struct std::hash<quarn::InputBindings> {
    std::size_t operator()(const quarn::InputBindings& m) const noexcept;
};
