#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The model of a visual script: its variables, its main body of nodes and
// links, its functions, comment boxes and input actions, and the JSON form
// of each (read tolerantly: an absent or null key takes its default; written
// sparsely). Plain values: coding, equality and the lookups may run on any
// thread.

namespace quarn {

struct VisualScriptEdit;
struct VisualScriptEditResult;
struct VisualScriptFunctionSignature;

/// The type of a pin, a parameter or a variable. Its text form is its name,
/// matched exactly.
enum class VisualScriptType : uint8_t {
    exec, any, bool_, int_, float_, string, vec2, vec3, vec4, color, quat, entity, asset, array, map
};

template <>
struct EnumText<VisualScriptType> : EnumTextFromCases<VisualScriptType> {
    static constexpr std::array<VisualScriptType, 15> allCases{
        VisualScriptType::exec,  VisualScriptType::any,    VisualScriptType::bool_,  VisualScriptType::int_,
        VisualScriptType::float_, VisualScriptType::string, VisualScriptType::vec2,   VisualScriptType::vec3,
        VisualScriptType::vec4,  VisualScriptType::color,  VisualScriptType::quat,   VisualScriptType::entity,
        VisualScriptType::asset, VisualScriptType::array,  VisualScriptType::map};
    static std::string_view name(VisualScriptType type);
};

/// Whether a value of type `from` (an output's) may feed a pin of type `to`
/// (an input's). Exec only ever meets exec.
bool converts(VisualScriptType from, VisualScriptType to);

/// A pin of a node: written as the node id, ".", then the pin name, and
/// split at the first ".".
struct VisualScriptPinRef {
    std::string node{};
    std::string pin{};

    /// None for a text without a ".", or with nothing before or after it.
    static std::optional<VisualScriptPinRef> parse(std::string_view text);
    /// The text form.
    std::string description() const { return node + "." + pin; }

    bool operator==(const VisualScriptPinRef&) const = default;
};

/// A wire from an output pin to an input pin, both in text form.
struct VisualScriptLink {
    std::string from{};
    std::string to{};

    std::optional<VisualScriptPinRef> source() const { return VisualScriptPinRef::parse(from); }
    std::optional<VisualScriptPinRef> target() const { return VisualScriptPinRef::parse(to); }

    bool operator==(const VisualScriptLink&) const = default;
    /// Always written as {"from", "to"}; also read from an array whose first
    /// two elements are those texts.
    void encode(Encoder& encoder) const;
    static VisualScriptLink decode(Decoder& decoder);
};

/// One input or output of a function.
struct VisualScriptParameter {
    std::string name{};
    VisualScriptType type = VisualScriptType::float_;

    bool operator==(const VisualScriptParameter&) const = default;
    void encode(Encoder& encoder) const;
    static VisualScriptParameter decode(Decoder& decoder);
};

/// One graph variable. Its default is written under "default" and read from
/// "default", else from "defaultValue", which other tools write.
struct VisualScriptVariable {
    std::string name{};
    VisualScriptType type = VisualScriptType::float_;
    /// The starting value, a literal of the type.
    std::optional<JSONValue> defaultValue{};
    /// Each entity may override an exposed variable's value.
    bool exposed = true;
    std::optional<std::string> tooltip{};

    bool operator==(const VisualScriptVariable&) const = default;
    void encode(Encoder& encoder) const;
    static VisualScriptVariable decode(Decoder& decoder);
};

/// One node of a body.
struct VisualScriptNode {
    /// Unique within its body; must hold no ".".
    std::string id{};
    /// The id of a node definition ("math.add").
    std::string type{};
    float x = 0;
    float y = 0;
    /// Settings by the definition's config keys.
    std::map<std::string, JSONValue, std::less<>> config{};
    /// Literals of input pins by pin name, used while the pin has no link.
    std::map<std::string, JSONValue, std::less<>> inputs{};
    std::optional<std::string> comment{};
    bool breakpoint = false;
    bool collapsed = false;

    /// The config value under the key when it is a JSON string, else none.
    std::optional<std::string> configString(std::string_view key) const;

    bool operator==(const VisualScriptNode&) const = default;
    void encode(Encoder& encoder) const;
    static VisualScriptNode decode(Decoder& decoder);
};

/// A comment box on the canvas.
struct VisualScriptComment {
    std::string id{};
    std::string text{};
    float x = 0;
    float y = 0;
    float width = 300;
    float height = 160;
    /// Kept and written back as it stands.
    std::optional<std::string> color{};

    bool operator==(const VisualScriptComment&) const = default;
    void encode(Encoder& encoder) const;
    static VisualScriptComment decode(Decoder& decoder);
};

/// A named body that function-call nodes invoke; a macro is expanded in
/// place of each call.
struct VisualScriptFunction {
    std::string name{};
    std::vector<VisualScriptParameter> inputs{};
    std::vector<VisualScriptParameter> outputs{};
    std::vector<VisualScriptNode> nodes{};
    std::vector<VisualScriptLink> links{};
    bool pure = false;
    bool macro = false;

    /// The first node with the id, or null.
    const VisualScriptNode* node(std::string_view id) const;

    bool operator==(const VisualScriptFunction&) const = default;
    void encode(Encoder& encoder) const;
    static VisualScriptFunction decode(Decoder& decoder);
};

/// A whole visual script, the top-level value of a ".vscript" file (no
/// wrapper, format tag or version).
struct VisualScriptGraph {
    std::vector<VisualScriptVariable> variables{};
    /// The main body.
    std::vector<VisualScriptNode> nodes{};
    std::vector<VisualScriptLink> links{};
    std::vector<VisualScriptFunction> functions{};
    std::vector<VisualScriptComment> comments{};
    /// Input action name to its source texts (`InputSource` text forms), as
    /// the script declares them.
    std::map<std::string, std::vector<std::string>, std::less<>> actions{};

    /// The first function or variable whose name equals `name` exactly, or null.
    const VisualScriptFunction* function(std::string_view name) const;
    const VisualScriptVariable* variable(std::string_view name) const;
    /// The first node of the main body with the id, or null.
    const VisualScriptNode* node(std::string_view id) const;

    bool operator==(const VisualScriptGraph&) const = default;
    void encode(Encoder& encoder) const;
    static VisualScriptGraph decode(Decoder& decoder);

    /// Editing for tools (VisualScriptEditing.h, VisualScriptCollapse.h):
    /// each works on a copy and throws VisualScriptEditError, leaving this
    /// graph as it was. Main thread only.
    VisualScriptEditResult applying(const VisualScriptEdit& edit) const;
    VisualScriptGraph setting(const VisualScriptFunctionSignature& signature) const;
    VisualScriptGraph collapsingToFunction(const std::set<std::string>& ids, std::string_view name) const;

    /// ".vscript" file bytes; throws EncodingError.
    std::string fileData() const;
    /// Reads ".vscript" file bytes; throws JSONValueParser::ParseError or
    /// DecodingError, and gives no partial graph.
    static VisualScriptGraph fromFileData(std::string_view bytes);
};

} // namespace quarn

template <>
struct std::hash<quarn::VisualScriptPinRef> {
    size_t operator()(const quarn::VisualScriptPinRef& ref) const noexcept {
        size_t h = std::hash<std::string>()(ref.node);
        return h ^ (std::hash<std::string>()(ref.pin) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

template <>
struct std::hash<quarn::VisualScriptLink> {
    size_t operator()(const quarn::VisualScriptLink& link) const noexcept {
        size_t h = std::hash<std::string>()(link.from);
        return h ^ (std::hash<std::string>()(link.to) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
