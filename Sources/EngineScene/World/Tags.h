#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Free-form labels of an entity ("enemy", "boss"), in the order they were
/// added: each cleaned, none empty, no two equal. Tags are case-sensitive and
/// never hold a comma. Stored under the component name "Tag".
struct Tags {
    static constexpr std::string_view componentName = "Tag";
    static FieldHintTable fieldHints() {
        return {{"tags", FieldHints{.tooltip = "Comma-separated, e.g. enemy, boss"}}};
    }

    std::vector<std::string> tags;

    Tags() = default;
    /// Each cleaned; empty results and repeats of an earlier tag are dropped.
    explicit Tags(const std::vector<std::string>& tags);

    /// Appends the cleaned tag unless it is empty or present.
    void insert(std::string_view tag);
    /// Whether the cleaned tag is present.
    bool contains(std::string_view tag) const;
    /// Removes every entry equal to the cleaned tag.
    void remove(std::string_view tag);

    /// Commas become blanks, white space (Unicode) is trimmed from both ends,
    /// and the text is put in canonical composition (NFC), so canonically
    /// equivalent tags compare equal byte for byte.
    static std::string clean(std::string_view tag);
    /// The text split at every comma, each piece cleaned, empty pieces
    /// dropped; repeats stay.
    static std::vector<std::string> parse(std::string_view text);

    bool operator==(const Tags&) const = default;

    /// {"tags": "enemy, boss"}. Reading also takes a list of texts; a missing
    /// key means no tags.
    void encode(Encoder& encoder) const;
    static Tags decode(Decoder& decoder);
};

} // namespace quarn
