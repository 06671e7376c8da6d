#include "EngineAssets/VisualScript/VisualScriptAsset.h"

#include "EngineCore/Text/UTF8.h"

#include <vector>

namespace quarn {

namespace {

// The stem of a new id: the type's last dot-piece, kept to the characters
// an id may carry.
std::string visualScriptIDStem(std::string_view type) {
    std::string_view piece;
    std::size_t end = type.size();
    while (end > 0) {
        std::size_t dot = type.rfind('.', end - 1);
        std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
        if (start < end) {
            piece = type.substr(start, end - start);
            break;
        }
        if (dot == std::string_view::npos) break;
        end = dot;
    }
    std::string stem;
    for (std::string_view character : utf8::graphemeClusters(piece)) {
        std::size_t index = 0;
        char32_t first = utf8::decode(character, index);
        if (character == "_" || utf8::isLetter(first) || utf8::isNumber(first)) stem.append(character);
    }
    return stem.empty() ? std::string("node") : stem;
}

} // namespace

const VisualScriptNode* VisualScriptBody::node(std::string_view id) const {
    for (const VisualScriptNode& candidate : nodes)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

std::optional<std::size_t> VisualScriptBody::nodeIndex(std::string_view id) const {
    for (std::size_t index = 0; index < nodes.size(); ++index)
        if (nodes[index].id == id) return index;
    return std::nullopt;
}

std::string VisualScriptBody::uniqueNodeID(std::string_view type) const {
    const std::string stem = visualScriptIDStem(type);
    // The set of numbers the stem already carries: only 1 to nodes.size() + 1
    // can matter, and an id takes a number only in its plain decimal form.
    std::vector<bool> taken(nodes.size() + 2, false);
    for (const VisualScriptNode& existing : nodes) {
        std::string_view id = existing.id;
        if (id.size() <= stem.size() || !id.starts_with(stem)) continue;
        std::string_view digits = id.substr(stem.size());
        if (digits.front() == '0' || digits.size() > 19) continue;
        std::size_t number = 0;
        bool decimal = true;
        for (char digit : digits) {
            if (digit < '0' || digit > '9') decimal = false;
            else number = number * 10 + std::size_t(digit - '0');
        }
        if (decimal && number < taken.size()) taken[number] = true;
    }
    std::size_t number = 1;
    while (taken[number]) ++number;
    return stem + std::to_string(number);
}

} // namespace quarn
