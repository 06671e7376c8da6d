#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// A wire of a material graph: the node (or built-in source) it reads and
/// optionally the components it picks. Text form "base.rgb".
struct MaterialGraphLink {
    std::string node;
    /// 1 to 4 components, each 0...3; absent reads the whole value.
    std::optional<std::vector<int>> swizzle;

    MaterialGraphLink() = default;
    /// The caller keeps every component within 0...3.
    MaterialGraphLink(std::string node, std::optional<std::vector<int>> swizzle = std::nullopt)
        : node(std::move(node)), swizzle(std::move(swizzle)) {}

    /// A link text parsed in place: the node name is a view into the text.
    struct Parsed {
        std::string_view node;
        /// The components picked; none when `swizzleSize` is 0.
        std::array<int, 4> swizzle{};
        std::size_t swizzleSize = 0;
    };

    /// Parses a link text: trimmed of Unicode space separators and tabs (not
    /// line breaks); a valid swizzle after the last "." splits it. Nothing
    /// for a blank text.
    static std::optional<MaterialGraphLink> parse(std::string_view text);
    /// The same, copying nothing.
    static std::optional<Parsed> parseInPlace(std::string_view text);
    /// 1 to 4 letters of "xyzw" or "rgba", mixed freely; nothing otherwise.
    static std::optional<std::vector<int>> parseSwizzle(std::string_view text);
    /// The node name, then "." and one "xyzw" letter per component.
    std::string description() const;

    bool operator==(const MaterialGraphLink&) const = default;
};

/// One node of a material graph: an instance of a catalogue type whose
/// fields hold its input values and settings.
struct MaterialGraphNode {
    std::string id;
    std::string type;
    /// Where an editor draws it; kept and written, read by nothing else.
    std::optional<std::array<float, 2>> position;
    std::map<std::string, JSONValue, std::less<>> fields;

    MaterialGraphNode() = default;
    MaterialGraphNode(std::string id, std::string type, std::optional<std::array<float, 2>> position = std::nullopt,
                      std::map<std::string, JSONValue, std::less<>> fields = {})
        : id(std::move(id)), type(std::move(type)), position(position), fields(std::move(fields)) {}

    /// The field's value, or nothing.
    std::optional<JSONValue> operator[](std::string_view name) const;
    /// Sets a field; nothing removes it.
    void set(std::string_view name, std::optional<JSONValue> value);

    /// The names this node reads through its inputs, sorted, repeats kept.
    std::vector<std::string> links() const;

    JSONValue toJSON() const;
    /// Fails only when the value is not an object.
    static MaterialGraphNode fromJSON(const JSONValue& value);
    void encode(Encoder& encoder) const;
    static MaterialGraphNode decode(Decoder& decoder);

    bool operator==(const MaterialGraphNode&) const = default;
};

/// A material's surface as a small data-flow graph. Plain data: it checks
/// nothing; the compiler reports every problem as a warning.
struct MaterialGraph {
    /// One surface output: its name, component count and default value.
    struct Output {
        std::string name;
        int size;
        std::vector<float> defaultValue;
    };

    std::vector<MaterialGraphNode> nodes;
    /// Output name to a link text, a number or 1 to 4 numbers.
    std::map<std::string, JSONValue, std::less<>> output;

    MaterialGraph() = default;
    MaterialGraph(std::vector<MaterialGraphNode> nodes, std::map<std::string, JSONValue, std::less<>> output)
        : nodes(std::move(nodes)), output(std::move(output)) {}

    /// The first node with exactly that id, or null.
    const MaterialGraphNode* node(std::string_view id) const;
    MaterialGraphNode* node(std::string_view id);
    std::optional<std::size_t> index(std::string_view id) const;
    /// `base` (or "node" when empty) if free, else base2, base3, ...
    std::string uniqueID(std::string_view base) const;

    /// The seven surface outputs in their fixed order. Any thread.
    static const std::vector<Output>& outputs();

    /// "basic", "lava", "water", "hologram", "stone", "pulse".
    static const std::vector<std::string>& presetNames();
    /// A new graph of that preset, the name compared in lower case.
    static std::optional<MaterialGraph> preset(std::string_view name);

    /// A JSON value read as numbers: a boolean as 1 or 0, a number, or an
    /// array of numbers only; nothing for anything else.
    static std::optional<std::vector<float>> numbers(const JSONValue& value);
    /// The same without a list: each number handed to `add` in order; false
    /// (perhaps after some) when the value is not numbers.
    template <class Add> static bool forEachNumber(const JSONValue& value, Add&& add) {
        if (const bool* b = value.asBool()) {
            add(*b ? 1.0f : 0.0f);
            return true;
        }
        if (const int64_t* n = value.asInt()) {
            add(float(*n));
            return true;
        }
        if (const JSONValue::Double* d = value.asDouble()) {
            add(float(d->value));
            return true;
        }
        const JSONArray* array = value.asArray();
        if (!array) return false;
        for (const JSONValue& element : *array) {
            if (const int64_t* n = element.asInt()) {
                add(float(*n));
            } else if (const JSONValue::Double* d = element.asDouble()) {
                add(float(d->value));
            } else {
                return false;
            }
        }
        return true;
    }

    /// {"nodes": [...], "output": {...}}, both always written.
    JSONValue toJSON() const;
    /// Throws DecodingError when "nodes" is not an array of objects or
    /// "output" is not an object; both may be missing.
    static MaterialGraph fromJSON(const JSONValue& value);
    void encode(Encoder& encoder) const;
    static MaterialGraph decode(Decoder& decoder);

    bool operator==(const MaterialGraph&) const = default;
};

} // namespace quarn
