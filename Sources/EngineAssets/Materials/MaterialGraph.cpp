/*
 * Reads and writes material graphs as JSON, parses the link texts that wire their nodes, and looks
 * up or edits nodes and fields. Both ways of reading, fromJSON() and decode(), end in the same two
 * functions, graphFromJSON() and nodeFromJSON(); both ways of writing go through toJSON().
 * Structure is strict and content lenient: a wrong container throws, while an odd id, type or
 * position is dropped quietly. Link texts go through parseInPlace(), which parse() wraps to give
 * owned copies.
 */
#include "EngineAssets/Materials/MaterialGraph.h"

#include "EngineAssets/Materials/MaterialGraphNodeType.h"
#include "EngineAssets/Materials/ShortText.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>

namespace quarn {

namespace {

// The Unicode space separators and the tab; line breaks are kept.
bool isLinkSpace(char32_t c) {
    // The run from 0x2000 to 0x200A covers the fixed-width spaces; the zero-width space 0x200B
    // lies just outside it and counts as a letter.
    return c == U' ' || c == U'\t' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The result is a view into `text`, so it lives no longer than the caller's string. A text of
// spaces alone gives an empty view.
std::string_view trimmedLink(std::string_view text) {
    // An ASCII letter at each end: nothing to trim. (An ASCII byte is never
    // part of a longer sequence, so the last one ends the text's last letter.)
    auto plain = [](char c) { return uint8_t(c) < 0x80 && c != ' ' && c != '\t'; };
    // Line breaks pass as plain here, in agreement with isLinkSpace(). A byte of 0x80 or more at
    // either end may belong to a wide space, so it takes the decoding path below.
    if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
    // `start` at text.size() means that no letter was met yet, and `end` is the byte after the
    // last letter. For " a.x " they become 1 and 4, which cuts out "a.x".
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        // decode() moves `i` past the whole sequence, which is why the loop has no step of its own
        // and `at` keeps where the letter began.
        char32_t c = utf8::decode(text, i);
        if (!isLinkSpace(c)) {
            if (start == text.size()) start = at;
            end = i;
        }
    }
    if (start == text.size()) return {};
    return text.substr(start, end - start);
}

// Two numbers exactly, integer or double: [3, 4.5] is read, while [1, 2, 3] or [1, true] gives
// nothing. The caller then keeps the node without a position and does not fail.
std::optional<std::array<float, 2>> readPosition(const JSONValue& value) {
    const JSONArray* array = value.asArray();
    if (!array || array->size() != 2) return std::nullopt;
    std::array<float, 2> position{};
    for (std::size_t i = 0; i < 2; ++i) {
        const JSONValue& element = (*array)[i];
        if (const int64_t* n = element.asInt()) {
            position[i] = float(*n);
        } else if (const JSONValue::Double* d = element.asDouble()) {
            position[i] = float(d->value);
        } else {
            return std::nullopt;
        }
    }
    return position;
}

// Takes the path by value, so the caller's own path stays as it was and can be extended again for
// the next element.
CodingPath appending(CodingPath path, CodingKey key) {
    path.push_back(std::move(key));
    return path;
}

MaterialGraphNode nodeFromJSON(const JSONValue& value, const CodingPath& path) {
    const JSONObject* object = value.asObject();
    if (!object)
        throw DecodingError::typeMismatch(std::string(jsonObjectKind), path, "a material graph node is an object");
    MaterialGraphNode node;
    for (const JSONMember& member : *object) {
        if (member.key == "id") {
            // An id or type that isn't a string leaves the member empty, and the node is still
            // kept.
            if (const std::string* text = member.value.asString()) node.id = *text;
        } else if (member.key == "type") {
            if (const std::string* text = member.value.asString()) node.type = *text;
        } else if (member.key == "position") {
            node.position = readPosition(member.value);
        } else {
            // Any key without a meaning of its own becomes a field, known to the node type or not,
            // so it survives a round trip. emplace() leaves a field that is already there
            // untouched.
            node.fields.emplace(member.key, member.value);
        }
    }
    return node;
}

MaterialGraph graphFromJSON(const JSONValue& value, const CodingPath& path) {
    const JSONObject* object = value.asObject();
    if (!object) throw DecodingError::typeMismatch(std::string(jsonObjectKind), path, "a material graph is an object");
    MaterialGraph graph;
    // A null "nodes" or "output" counts as missing and leaves that part of the graph empty.
    if (const JSONValue* nodes = object->find("nodes"); nodes && !nodes->isNull()) {
        const JSONArray* array = nodes->asArray();
        if (!array)
            throw DecodingError::typeMismatch(std::string(jsonArrayKind), appending(path, "nodes"),
                                              "expected an array of nodes");
        CodingPath nodesPath = appending(path, "nodes");
        // One element that isn't an object throws and abandons the whole graph. The index in the
        // path tells which one, as in "nodes", 2 for the third.
        for (std::size_t i = 0; i < array->size(); ++i)
            graph.nodes.push_back(nodeFromJSON((*array)[i], appending(nodesPath, CodingKey::index(int64_t(i)))));
    }
    if (const JSONValue* output = object->find("output"); output && !output->isNull()) {
        const JSONObject* table = output->asObject();
        if (!table)
            throw DecodingError::typeMismatch(std::string(jsonObjectKind), appending(path, "output"),
                                              "expected an object");
        for (const JSONMember& member : *table) graph.output.emplace(member.key, member.value);
    }
    return graph;
}

} // namespace

// MARK: Links

namespace {

// 1 to 4 letters of "xyzw" or "rgba", mixed freely, into `components`.
bool swizzleLetters(std::string_view text, std::array<int, 4>& components) {
    if (text.empty() || text.size() > 4) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both alphabets give the same indices, so "xg" becomes 0, 1 just as "xy" or "rg" does.
        std::size_t at = std::string_view("xyzw").find(text[i]);
        if (at == std::string_view::npos) at = std::string_view("rgba").find(text[i]);
        // Letters before the bad one have been written by now: "yq" leaves a 1 in the first place.
        // Callers go by the result or the size, not by the array's content.
        if (at == std::string_view::npos) return false;
        components[i] = int(at);
    }
    return true;
}

} // namespace

std::optional<std::vector<int>> MaterialGraphLink::parseSwizzle(std::string_view text) {
    std::array<int, 4> components{};
    if (!swizzleLetters(text, components)) return std::nullopt;
    // The array has four places whatever the text's length, so the length decides how many are
    // copied.
    return std::vector<int>(components.begin(), components.begin() + std::ptrdiff_t(text.size()));
}

std::optional<MaterialGraphLink::Parsed> MaterialGraphLink::parseInPlace(std::string_view text) {
    std::string_view trimmed = trimmedLink(text);
    if (trimmed.empty()) return std::nullopt;
    Parsed parsed;
    parsed.node = trimmed;
    std::size_t dot = trimmed.rfind('.');
    // When the part after the last dot isn't a swizzle, the dot belongs to the name: "base.foo"
    // and "base." are node names as a whole. "a.b.rg" splits into "a.b" and two components, 6 - 3
    // - 1 = 2.
    if (dot != std::string_view::npos && swizzleLetters(trimmed.substr(dot + 1), parsed.swizzle)) {
        parsed.node = trimmed.substr(0, dot);
        parsed.swizzleSize = trimmed.size() - dot - 1;
    }
    return parsed;
}

std::optional<MaterialGraphLink> MaterialGraphLink::parse(std::string_view text) {
    auto parsed = parseInPlace(text);
    if (!parsed) return std::nullopt;
    // Without a swizzle the member stays absent rather than becoming an empty list, which
    // description() would print as a dangling dot.
    if (parsed->swizzleSize == 0) return MaterialGraphLink(std::string(parsed->node));
    return MaterialGraphLink(std::string(parsed->node),
                             std::vector<int>(parsed->swizzle.begin(),
                                              parsed->swizzle.begin() + std::ptrdiff_t(parsed->swizzleSize)));
}

// Letters come out as "xyzw" whatever was parsed: "base.rgb" prints as "base.xyz", which parses
// back to an equal link.
std::string MaterialGraphLink::description() const {
    std::string text = node;
    if (swizzle) {
        text += '.';
        for (int c : *swizzle) text += "xyzw"[c];
    }
    return text;
}

// MARK: Nodes

std::optional<JSONValue> MaterialGraphNode::operator[](std::string_view name) const {
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

// A JSON null is a value like any other and is stored; an absent optional is what removes the
// field. Removing a field that isn't there does nothing.
void MaterialGraphNode::set(std::string_view name, std::optional<JSONValue> value) {
    auto it = fields.find(name);
    if (!value) {
        if (it != fields.end()) fields.erase(it);
    } else if (it != fields.end()) {
        it->second = std::move(*value);
    } else {
        fields.emplace(std::string(name), std::move(*value));
    }
}

std::vector<std::string> MaterialGraphNode::links() const {
    const MaterialGraphNodeType* nodeType = MaterialGraphNodeType::find(type);
    std::vector<std::string> names;
    for (const auto& [key, value] : fields) {
        // For a known type, text under a key that isn't an input is a setting and must not be
        // taken for a link. For an unknown type nothing tells them apart, so any text counts.
        if (nodeType && !nodeType->input(key)) continue;
        const std::string* text = value.asString();
        if (!text) continue;
        if (auto link = MaterialGraphLink::parse(*text)) names.push_back(std::move(link->node));
    }
    // The map runs in the order of the field keys, not of the node names read, hence the sort.
    std::sort(names.begin(), names.end());
    return names;
}

JSONValue MaterialGraphNode::toJSON() const {
    JSONObject object;
    object.set("id", JSONValue(id));
    object.set("type", JSONValue(type));
    if (position) object.set("position", JSONValue(JSONArray{JSONValue((*position)[0]), JSONValue((*position)[1])}));
    for (const auto& [key, value] : fields) {
        // `fields` is public and may hold these keys through set(); skipping them lets the members
        // written above stand.
        if (key == "id" || key == "type" || key == "position") continue;
        object.set(key, value);
    }
    return JSONValue(std::move(object));
}

MaterialGraphNode MaterialGraphNode::fromJSON(const JSONValue& value) { return nodeFromJSON(value, {}); }

void MaterialGraphNode::encode(Encoder& encoder) const { Coding<JSONValue>::encode(toJSON(), encoder); }

// Passes the decoder's path on, so that an error names the place within the outer document;
// fromJSON() starts from an empty path.
MaterialGraphNode MaterialGraphNode::decode(Decoder& decoder) {
    return nodeFromJSON(Coding<JSONValue>::decode(decoder), decoder.codingPath());
}

// MARK: Graphs

const MaterialGraphNode* MaterialGraph::node(std::string_view id) const {
    for (const MaterialGraphNode& n : nodes)
        if (sameShortText(n.id, id)) return &n;
    return nullptr;
}

// The pointer leads into `nodes` and goes stale once the vector grows or loses an element. Where
// ids repeat, the first node is found, as in the other lookups.
MaterialGraphNode* MaterialGraph::node(std::string_view id) {
    for (MaterialGraphNode& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

std::optional<std::size_t> MaterialGraph::index(std::string_view id) const {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == id) return i;
    return std::nullopt;
}

// A number is appended even to a base that ends in one: a taken "noise2" becomes "noise22".
// Nothing is reserved, so two calls without adding a node in between give the same id.
std::string MaterialGraph::uniqueID(std::string_view base) const {
    std::string stem = base.empty() ? std::string("node") : std::string(base);
    if (!node(stem)) return stem;
    for (uint64_t n = 2;; ++n) {
        std::string candidate = stem + std::to_string(n);
        if (!node(candidate)) return candidate;
    }
}

// The length of a default value equals the output's size, a pairing that a new entry has to keep.
const std::vector<MaterialGraph::Output>& MaterialGraph::outputs() {
    static const std::vector<Output> table = {
        {"baseColor", 3, {0.8f, 0.8f, 0.8f}}, {"opacity", 1, {1}},   {"normal", 3, {0, 0, 1}},
        {"metallic", 1, {0}},                 {"roughness", 1, {0.5f}}, {"emissive", 3, {0, 0, 0}},
        {"occlusion", 1, {1}},
    };
    return table;
}

std::optional<std::vector<float>> MaterialGraph::numbers(const JSONValue& value) {
    std::vector<float> numbers;
    if (const JSONArray* array = value.asArray()) numbers.reserve(array->size());
    // [1, "a"] hands over the 1 before it fails; that partial list is discarded here. An empty
    // array succeeds with an empty list.
    if (!forEachNumber(value, [&](float n) { numbers.push_back(n); })) return std::nullopt;
    return numbers;
}

JSONValue MaterialGraph::toJSON() const {
    JSONArray array;
    array.reserve(nodes.size());
    for (const MaterialGraphNode& n : nodes) array.push_back(n.toJSON());
    JSONObject table;
    for (const auto& [key, value] : output) table.set(key, value);
    JSONObject object;
    object.set("nodes", JSONValue(std::move(array)));
    object.set("output", JSONValue(std::move(table)));
    return JSONValue(std::move(object));
}

MaterialGraph MaterialGraph::fromJSON(const JSONValue& value) { return graphFromJSON(value, {}); }

void MaterialGraph::encode(Encoder& encoder) const { Coding<JSONValue>::encode(toJSON(), encoder); }

MaterialGraph MaterialGraph::decode(Decoder& decoder) {
    return graphFromJSON(Coding<JSONValue>::decode(decoder), decoder.codingPath());
}

} // namespace quarn
