#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineCore/Error.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Batches of changes that tools send for a visual script, applied whole or
// not at all by `VisualScriptGraph::applying`, and new parameter lists for
// graph functions (`VisualScriptGraph::setting`). Every field but a patch's
// id and a signature's function is optional: an absent one changes nothing
// and is left out of the JSON form, a present empty list stays present, and
// unknown keys are ignored on reading. Plain values; applying reads the node
// registry and so runs on the main thread.

namespace quarn {

/// The error of every graph-editing operation; `what()` is the message alone.
class VisualScriptEditError : public Error {
public:
    explicit VisualScriptEditError(const std::string& message) : Error(message) {}
};

/// Changes to one node, field by field.
struct VisualScriptNodePatch {
    /// The node to change; never changed itself.
    std::string id{};
    std::optional<std::string> type{};
    std::optional<float> x{};
    std::optional<float> y{};
    /// Merged into the node's config; a null value removes its key.
    std::optional<std::map<std::string, JSONValue, std::less<>>> config{};
    /// Merged into the node's stored inputs; a null value removes its key.
    std::optional<std::map<std::string, JSONValue, std::less<>>> inputs{};
    /// Empty text removes the comment.
    std::optional<std::string> comment{};
    std::optional<bool> breakpoint{};
    std::optional<bool> collapsed{};

    bool operator==(const VisualScriptNodePatch&) const = default;
    void encode(Encoder& encoder) const;
    /// "id" is required.
    static VisualScriptNodePatch decode(Decoder& decoder);
};

/// New parameter lists of one graph function, with the pin renames that
/// carry wired pins and stored inputs over.
struct VisualScriptFunctionSignature {
    std::string function{};
    /// Absent: the current ones.
    std::optional<std::vector<VisualScriptParameter>> inputs{};
    std::optional<std::vector<VisualScriptParameter>> outputs{};
    /// Old pin name to new.
    std::optional<std::map<std::string, std::string, std::less<>>> renamedInputs{};
    std::optional<std::map<std::string, std::string, std::less<>>> renamedOutputs{};

    bool operator==(const VisualScriptFunctionSignature&) const = default;
    void encode(Encoder& encoder) const;
    /// "function" is required.
    static VisualScriptFunctionSignature decode(Decoder& decoder);
};

struct VisualScriptEdit {
    /// The function whose body the five node and link fields edit; absent:
    /// the main body.
    std::optional<std::string> function{};
    /// With every link that touches them.
    std::optional<std::vector<std::string>> removeNodes{};
    /// An empty id asks for a generated one.
    std::optional<std::vector<VisualScriptNode>> addNodes{};
    std::optional<std::vector<VisualScriptNodePatch>> updateNodes{};
    /// An empty end cuts every link at the other end.
    std::optional<std::vector<VisualScriptLink>> disconnect{};
    std::optional<std::vector<VisualScriptLink>> connect{};
    /// Added, or replacing the first of the same name.
    std::optional<std::vector<VisualScriptVariable>> variables{};
    std::optional<std::vector<std::string>> removeVariables{};
    /// Added, or replacing the first of the same name, body and all.
    std::optional<std::vector<VisualScriptFunction>> functions{};
    std::optional<std::vector<VisualScriptFunctionSignature>> signatures{};
    std::optional<std::vector<std::string>> removeFunctions{};
    /// Added, or replacing the first of the same id; an empty id asks for a
    /// generated one.
    std::optional<std::vector<VisualScriptComment>> comments{};
    std::optional<std::vector<std::string>> removeComments{};
    /// Input actions to set; an empty list removes the action.
    std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> actions{};

    bool operator==(const VisualScriptEdit&) const = default;
    void encode(Encoder& encoder) const;
    static VisualScriptEdit decode(Decoder& decoder);

    /// Reads a batch's JSON text; throws JSONValueParser::ParseError or
    /// DecodingError.
    static VisualScriptEdit fromJSON(std::string_view bytes);
};

/// What applying a batch gives: the edited copy, and the ids of the nodes
/// it added in the order of `addNodes`, generated ids included.
struct VisualScriptEditResult {
    VisualScriptGraph graph{};
    std::vector<std::string> added{};
};

} // namespace quarn
