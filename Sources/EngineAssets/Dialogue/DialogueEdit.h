#pragma once
#include "EngineAssets/Dialogue/DialogueAsset.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Batches of changes that tools send for a dialogue, applied whole or not at
// all by `DialogueAsset::applying`. Every field is optional: an absent one
// changes nothing and is left out of the JSON form, a present empty list
// stays present, and unknown keys are ignored on reading.

namespace quarn {

/// One link to set by `DialogueAsset::connect`.
struct DialogueConnection {
    std::string from{};
    /// Empty clears the link.
    std::string to{};
    /// The option of a choice node whose link is set.
    std::optional<int64_t> choice{};
    /// The option's text, or the text of a new option.
    std::optional<std::string> text{};
    /// Absent or "next": the main link; "else": a condition's other branch.
    std::optional<std::string> branch{};

    bool operator==(const DialogueConnection&) const = default;
    void encode(Encoder& encoder) const;
    /// "from" and "to" are required.
    static DialogueConnection decode(Decoder& decoder);
};

struct DialogueEdit {
    /// Added, or replacing the first speaker of the same id.
    std::optional<std::vector<DialogueSpeaker>> speakers{};
    std::optional<std::vector<std::string>> removeSpeakers{};
    /// Added, or replacing the first variable of the same name.
    std::optional<std::vector<DialogueVariable>> variables{};
    std::optional<std::vector<std::string>> removeVariables{};
    std::optional<std::vector<std::string>> removeNodes{};
    std::optional<std::vector<DialogueNode>> addNodes{};
    /// Node id to an object of node fields merged into it; kept raw (null
    /// among them) until the batch is applied, and taken in byte order.
    std::optional<std::map<std::string, JSONValue>> updateNodes{};
    std::optional<std::vector<DialogueConnection>> connect{};
    /// The new start; empty clears it.
    std::optional<std::string> start{};
    /// Prefix of generated localisation keys; empty: none.
    std::optional<std::string> generateKeys{};
    /// True: every node is placed afresh.
    std::optional<bool> layout{};
    std::optional<std::string> uiLayout{};

    bool operator==(const DialogueEdit&) const = default;
    void encode(Encoder& encoder) const;
    static DialogueEdit decode(Decoder& decoder);

    /// Reads a batch's JSON text as dialogue files are read; throws
    /// JSONValueParser::ParseError or DecodingError.
    static DialogueEdit fromJSON(std::string_view bytes);
};

} // namespace quarn
