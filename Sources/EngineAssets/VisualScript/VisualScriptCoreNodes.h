#pragma once
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The built-in core node library, family by family. Each call builds new
// definitions; the registry registers `all()` on first use.

namespace quarn {

/// The builders most core and world data nodes are made with.
struct VSNode {
    VSNode() = delete;

    using Compute = std::function<void(VisualScriptNodeContext&)>;

    /// A pure node of exactly these pins whose run is the compute; an error
    /// it throws passes out unchanged.
    static VisualScriptDefinitionRef pure(std::string id, std::string title, std::string category, std::string doc,
                                          std::vector<VisualScriptConfigKey> config,
                                          std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                          Compute compute);
    static VisualScriptDefinitionRef pure(std::string id, std::string title, std::string category, std::string doc,
                                          std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                          Compute compute) {
        return pure(std::move(id), std::move(title), std::move(category), std::move(doc), {}, std::move(inputs),
                    std::move(outputs), std::move(compute));
    }

    /// A config value as a list of texts: a string split at "," with each
    /// piece trimmed of spaces and tabs and empty pieces dropped; an array's
    /// strings as they are and its integers in decimal; else nothing.
    static std::vector<std::string> strings(const JSONValue* value);
    /// A config value as a count: `fallback` unless a number, truncated
    /// toward zero and held to low...high (NaN counts as 0, infinities saturate).
    static int64_t count(const JSONValue* value, int64_t fallback, int64_t low, int64_t high);
};

struct VisualScriptCoreNodes {
    VisualScriptCoreNodes() = delete;

    using FloatOperation = double (*)(double, double);
    using IntOperation = std::optional<int64_t> (*)(int64_t, int64_t);
    using UnaryOperation = double (*)(double);
    using UnaryIntOperation = std::optional<int64_t> (*)(int64_t);

    /// Every core family, in registration order, then the reroute node.
    static std::vector<VisualScriptDefinitionRef> all();
    /// The nineteen event nodes and "event.send".
    static std::vector<VisualScriptDefinitionRef> events();
    /// The ten control-flow nodes.
    static std::vector<VisualScriptDefinitionRef> flow();
    /// The 23 math nodes.
    static std::vector<VisualScriptDefinitionRef> math();
    /// The call, entry and return nodes of graph functions.
    static std::vector<VisualScriptDefinitionRef> functions();
    /// The ten vector and colour nodes.
    static std::vector<VisualScriptDefinitionRef> vectors();
    /// The eleven comparison and boolean nodes.
    static std::vector<VisualScriptDefinitionRef> logic();
    /// The six text nodes.
    static std::vector<VisualScriptDefinitionRef> text();
    /// The thirteen array and map nodes.
    static std::vector<VisualScriptDefinitionRef> collections();
    /// "var.get" and "var.set".
    static std::vector<VisualScriptDefinitionRef> variables();
    /// The log, clock and input-reading nodes.
    static std::vector<VisualScriptDefinitionRef> misc();

    /// Equality after promotion: a text against the other side's text
    /// (canonically), integers exactly, numbers within 1e-9, vectors of one
    /// width lane by lane, anything else as plain values.
    static bool equal(const VisualScriptValue& a, const VisualScriptValue& b);
    /// -1, 0 or 1, decided by the left operand's kind: a number against the
    /// right side's number, a text only against a text (code-point order
    /// after composition); none for anything else or a NaN on either side.
    static std::optional<int> compare(const VisualScriptValue& a, const VisualScriptValue& b);

    /// The declared type of the graph variable the node's config
    /// "variable" names; any when it names none.
    static VisualScriptType variableType(const VisualScriptSignatureContext& context);
    /// The edit-time problems of a variable node's config.
    static std::vector<std::string> checkVariable(const VisualScriptSignatureContext& context);

    /// A bool as 1 or 0, none as 0, an array of 2 to 4 items as the vector of
    /// that width; anything else unchanged.
    static VisualScriptValue numeric(const VisualScriptValue& value);
    /// Both operands promoted; vectors lane by lane at the widest width,
    /// two integers through the int operation when it gives a value, else
    /// the float operation on the operands as numbers.
    static VisualScriptValue arithmetic(const VisualScriptValue& a, const VisualScriptValue& b,
                                        FloatOperation floatOperation, IntOperation intOperation = nullptr);
    /// One operand: vectors lane by lane, an integer kept an integer when
    /// `keepsInt` (exactly through the int operation when one is given;
    /// float when the result does not fit), else a float.
    static VisualScriptValue unary(const VisualScriptValue& value, UnaryOperation operation, bool keepsInt,
                                   UnaryIntOperation intOperation = nullptr);
};

} // namespace quarn
