/*
 * Builds the definitions of the text nodes: formatting, joining, searching, measuring and
 * converting. The callbacks read their inputs by pin index as text and write results by output
 * index, so pin order and callback numbers must change together. Searching and measuring work on
 * user-perceived characters instead of bytes, with the help of the UTF-8 functions. Formatting is
 * the one node here that raises an error itself, when the filled text would grow past a fixed
 * limit.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

namespace {

using T = VisualScriptType;

/// Format placeholders are filled one after another, so text holding
/// placeholders can multiply; past this a format fails instead of eating
/// memory.
constexpr std::size_t formattedTextLimit = std::size_t(16) << 20;

VisualScriptPin textPin(std::string name, VisualScriptType type, std::optional<VisualScriptValue> defaultValue = {}) {
    return VisualScriptPin{.name = std::move(name), .type = type, .defaultValue = std::move(defaultValue)};
}

// Copies the text into a new string in one pass, putting the value in place of each match. The
// search goes on behind the match in the old text, so a value that holds the placeholder itself is
// not expanded again and the loop ends. "{a}-{a}" with "x" becomes "x-x".
void replaceEvery(std::string& text, std::string_view placeholder, std::string_view value) {
    std::size_t at = text.find(placeholder);
    if (at == std::string::npos) return;
    std::string out;
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find(placeholder, from)) {
        // Tested before the appends, so an oversized piece is refused before memory is taken for
        // it. The limit is 16 * 1024 * 1024 = 16777216 bytes, and reaching it exactly still
        // passes. On a throw the caller's text is unchanged, because only `out` was written.
        if (out.size() + (at - from) + value.size() > formattedTextLimit)
            throw VisualScriptError("formatted text too long");
        out.append(text, from, at - from);
        out.append(value);
        from = at + placeholder.size();
    }
    // Adds what follows the last match; when the text ends with a placeholder, `from` equals its
    // size and nothing is added.
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

/// Whether a byte offset of the text starts a grapheme cluster (or is its
/// end). ASCII needs no break data: only CR LF holds two bytes together.
class ClusterEdges {
public:
    explicit ClusterEdges(std::string_view text) : text_(text), ascii_(utf8::isASCII(text)) {}

    // Not const, because the first question about non-ASCII text fills the edge list. Splitting is
    // put off until then, so a search without a candidate match never pays for it.
    bool at(std::size_t offset) {
        if (offset == 0 || offset >= text_.size()) return true;
        // In "a\r\nb" offset 2 lies between CR and LF and is no edge, while 1 and 3 are.
        if (ascii_) return !(text_[offset - 1] == '\r' && text_[offset] == '\n');
        if (!found_) {
            found_ = true;
            // The clusters are views into the text, so pointer distance gives their byte offsets.
            // An "e" with a two-byte combining accent, then "x", gives 0 and 3. The end of the
            // text is not in the list and is answered at the top.
            for (std::string_view cluster : utf8::graphemeClusters(text_))
                edges_.push_back(std::size_t(cluster.data() - text_.data()));
        }
        // Needs ascending offsets, which hold as long as clusters are pushed in text order.
        return std::binary_search(edges_.begin(), edges_.end(), offset);
    }

private:
    // Not owned: the string passed in has to outlive this object.
    std::string_view text_;
    bool ascii_;
    bool found_ = false;
    std::vector<std::size_t> edges_;
};

/// Whether the search occurs in the text as whole user-perceived characters,
/// canonically equivalent forms matching.
bool containsText(const std::string& text, const std::string& search) {
    if (search.empty()) return true;
    // Both sides are brought to the same normal form, so a plain byte search finds "é" whether it
    // was written as one code point or as "e" plus an accent. Offsets from here on refer to the
    // normalized text, which is why the edges are built from it too.
    const std::string haystack = utf8::nfc(text);
    const std::string needle = utf8::nfc(search);
    ClusterEdges edges(haystack);
    // Both ends of a match must be cluster edges: searching "x" in "x" plus a combining accent
    // matches the bytes at 0, but offset 1 is no edge, so it is rejected. The search then moves on
    // by one byte only, since a later match may overlap the rejected one.
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        if (edges.at(at) && edges.at(at + needle.size())) return true;
    return false;
}

} // namespace

std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::text() {
    return {
        VSNode::pure("string.format", "Format Text", "Text",
                     "Replaces {a}, {b}, {c}, {d} (or {0}…{3}) in `format` with the inputs as text.",
                     {textPin("format", T::string, VisualScriptValue("{a}")), textPin("a", T::any), textPin("b", T::any),
                      textPin("c", T::any), textPin("d", T::any)},
                     {textPin("text", T::string)},
                     [](VisualScriptNodeContext& c) {
                         static constexpr const char* names[] = {"a", "b", "c", "d"};
                         std::string f = c.inputAt(0).asString();
                         // Inputs are filled in order into the same string, so a value can bring
                         // in placeholders for later inputs. With format "{a}", a = "{b}" and b =
                         // "x" the result is "x", while an "{a}" brought in by b stays as it is.
                         for (uint32_t i = 0; i < 4; ++i) {
                             const std::string named = std::string("{") + names[i] + "}";
                             const std::string numbered = "{" + std::to_string(i) + "}";
                             // An input without a placeholder is never read.
                             if (f.find(named) == std::string::npos && f.find(numbered) == std::string::npos) continue;
                             // Pin 0 is the format itself, so a to d sit at 1 to 4. The input is
                             // read once and serves both spellings.
                             const std::string value = c.inputAt(i + 1).asString();
                             replaceEvery(f, named, value);
                             replaceEvery(f, numbered, value);
                         }
                         c.setAt(0, std::move(f));
                     }),
        VSNode::pure("string.join", "Join Text", "Text", "a, then `separator`, then b.",
                     {textPin("a", T::string), textPin("b", T::string), textPin("separator", T::string)},
                     {textPin("text", T::string)},
                     [](VisualScriptNodeContext& c) {
                         // The separator is the last pin but goes in the middle, hence the order
                         // 0, 2, 1: "x", "y" and "-" give "x-y".
                         std::string joined = c.inputAt(0).asString();
                         joined += c.inputAt(2).asString();
                         joined += c.inputAt(1).asString();
                         c.setAt(0, std::move(joined));
                     }),
        VSNode::pure("string.contains", "Text Contains", "Text", "Whether `text` contains `search`.",
                     {textPin("text", T::string), textPin("search", T::string)}, {textPin("result", T::bool_)},
                     [](VisualScriptNodeContext& c) {
                         // Read in separate statements, which fixes the order of the two reads; as
                         // call arguments their order would be left to the compiler.
                         const std::string search = c.inputAt(1).asString();
                         const std::string text = c.inputAt(0).asString();
                         c.setAt(0, containsText(text, search));
                     }),
        VSNode::pure("string.length", "Text Length", "Text", "Characters in `text`.", {textPin("text", T::string)},
                     {textPin("length", T::int_)},
                     [](VisualScriptNodeContext& c) {
                         // Counts grapheme clusters, so "e" plus a combining accent is 1 character
                         // although it takes 3 bytes.
                         c.setAt(0, int64_t(utf8::graphemeCount(c.inputAt(0).asString())));
                     }),
        VSNode::pure("string.toText", "To Text", "Text", "Any value as text.", {textPin("value", T::any)},
                     {textPin("text", T::string)}, [](VisualScriptNodeContext& c) { c.setAt(0, c.inputAt(0).asString()); }),
        VSNode::pure("string.toNumber", "To Number", "Text", "Text read as a number (0 when it isn't one).",
                     {textPin("text", T::string)}, {textPin("value", T::float_), textPin("valid", T::bool_)},
                     [](VisualScriptNodeContext& c) {
                         // A failed parse gives 0 as the value, so `valid` is what tells it from
                         // text that really reads as zero.
                         const std::optional<double> number = parseScriptNumber(c.inputAt(0).asString());
                         c.setAt(0, number.value_or(0.0));
                         c.setAt(1, number.has_value());
                     }),
    };
}

} // namespace quarn
