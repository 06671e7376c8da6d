#include "EngineAssets/VisualScript/VisualScriptAsset.h"

#include "EngineCore/Text/UTF8.h"

#include <unordered_set>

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
    std::unordered_set<std::string_view> taken;
    taken.reserve(nodes.size());
    for (const VisualScriptNode& existing : nodes) taken.insert(existing.id);
    // At most nodes.size() numbers are taken, so this ends by nodes.size() + 1.
    for (std::size_t number = 1;; ++number) {
        std::string candidate = stem + std::to_string(number);
        if (!taken.contains(candidate)) return candidate;
    }
}

} // namespace quarn
