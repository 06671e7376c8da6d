/*
 * Compiles a material graph into the flat operation list, working backwards from the outputs.
 * build checks the nodes, then reads each output's entry; a link leads to a node, whose evaluation
 * reads its own inputs the same way, so the walk is recursive and nodes no output reaches make no
 * operations. A finished node is remembered and its value reused by later links. The operations,
 * uniform values, textures and warnings gather in members shared by the whole walk. Bad input does
 * not stop it: a warning is added and a default takes the place of the value.
 */
#include "EngineAssets/Materials/GraphBuilder.h"

#include "EngineAssets/Materials/MaterialGraphNodeType.h"
#include "EngineAssets/Materials/ShortText.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>
#include <array>
#include <set>

namespace quarn {

using Case = MaterialIR::Kind::Case;
using Kind = MaterialIR::Kind;

namespace {

std::string rendering(const JSONValue& value) {
    if (value.isEntity()) return "an entity reference " + JSONWriter::compact(value);
    return JSONWriter::compact(value);
}

// A node's field: a node has a few, found sooner by a scan than a search.
const JSONValue* fieldOf(const MaterialGraphNode& node, std::string_view name) {
    // The result points into the node, so it is valid only while the graph stays unchanged.
    for (const auto& [key, value] : node.fields)
        if (sameShortText(key, name)) return &value;
    return nullptr;
}

// An operation's parts; the callers fill in what their case uses.
MaterialIR::Parts parts(Case kase, int size, std::span<const int> args = {}) {
    MaterialIR::Parts p;
    p.kase = kase;
    p.size = size;
    p.args = args;
    return p;
}

// The span looks into the list's own storage, so the list must be a named local that neither grows
// nor dies before the span is used.
template <class T> std::span<const T> view(const SmallVector<T, 4>& list) { return {list.data(), list.size()}; }

// MaterialGraph::numbers, for 1 to 4 numbers only, into a list kept inline.
bool smallNumbers(const JSONValue& value, MaterialIR::Numbers& numbers) {
    // An empty array or one of more than four entries is refused before any element is read.
    if (const JSONArray* array = value.asArray(); array && (array->empty() || array->size() > 4)) return false;
    return MaterialGraph::forEachNumber(value, [&](float n) { numbers.push_back(n); });
}

// The link's text form, as MaterialGraphLink::description writes it.
std::string linkDescription(std::string_view node, std::span<const int> swizzle) {
    std::string text(node);
    text += '.';
    // Each component must be 0 … 3. The node "wood" with components 0 and 1 gives "wood.xy".
    for (int c : swizzle) text += "xyzw"[c];
    return text;
}

} // namespace

std::string GraphBuilder::joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// What a link can name without a node. A node with the same id hides the entry, because resolveIn
// looks for nodes first.
const std::vector<GraphBuilder::Source>& GraphBuilder::sources() {
    static const std::vector<Source> table = {
        {"uv", "gUV", 2},         {"position", "gPosition", 3},       {"normal", "gNormal", 3},
        {"viewDir", "gView", 3},  {"vertexColor", "gVertexColor", 4}, {"time", "gTime", 1},
    };
    return table;
}

// Needs a row for every name in MaterialGraph::outputs(), since build uses the result of the
// lookup without checking it.
const std::map<std::string, std::string, std::less<>>& GraphBuilder::outputVariables() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"baseColor", "gBaseColor"}, {"opacity", "gOpacity"},       {"normal", "gNormalTS"},
        {"metallic", "gMetallic"},   {"roughness", "gRoughness"}, {"emissive", "gEmissive"},
        {"occlusion", "gOcclusion"},
    };
    return table;
}

GraphBuilder::GraphBuilder(MaterialGraph graph, MaterialTextureResolver resolveTexture)
    : GraphBuilder(std::cref(graph), std::move(resolveTexture)) {
    // Until here graph_ points at the parameter, which this move empties and which dies on return,
    // so it has to be pointed at the owned graph next. Shared ownership keeps the graph at one
    // address.
    ownGraph_ = std::make_shared<const MaterialGraph>(std::move(graph));
    graph_ = ownGraph_.get();
}

// Keeps a pointer and not a copy: the caller's graph must outlive the builder and must not change
// meanwhile.
GraphBuilder::GraphBuilder(std::reference_wrapper<const MaterialGraph> graph, MaterialTextureResolver resolveTexture)
    : resolveTexture(std::move(resolveTexture)), graph_(&graph.get()) {
    // `this->` is needed because the plain name is the parameter, already moved from. Without a
    // resolver, the texture's text is parsed as an asset reference.
    if (!this->resolveTexture)
        this->resolveTexture = [](const std::string& text) { return AssetReference::parse(text); };
}

// MARK: Building blocks

GraphValue GraphBuilder::constant(MaterialIR::Numbers numbers) {
    // The numbers become part of the operation itself, so equal constants share one operation and
    // a different number makes a different list.
    int size = int(numbers.size());
    MaterialIR::Parts p = parts(Case::constant, size);
    p.numbers = view(numbers);
    return {ir.add(p), size};
}

// The number goes into a slot and the operation holds only the slot's index, so changing it in the
// graph leaves the operation list alone. Two equal numbers still get two slots. An empty list
// counts as one component, and anything past four is cut.
GraphValue GraphBuilder::uniform(std::span<const float> numbers) {
    int slot = ir.addUniform(numbers);
    int size = std::clamp(int(numbers.size()), 1, 4);
    MaterialIR::Parts p = parts(Case::uniform, size);
    p.index = slot;
    return {ir.add(p), size};
}

GraphValue GraphBuilder::input(std::string_view variable, int size) {
    MaterialIR::Parts p = parts(Case::input, size);
    p.name = variable;
    return {ir.add(p), size};
}

// Brings a value to a width, where 0 means that any width will do. A scalar is repeated in every
// lane, a wider value loses its last lanes, and a narrower one is padded with 0, except that a
// fourth lane becomes 1, as for an opaque alpha. (a, b) widened to 4 is (a, b, 0, 1).
GraphValue GraphBuilder::convert(GraphValue value, int size) {
    if (size == value.size || size == 0) return value;
    if (value.size == 1) {
        MaterialIR::Args args(size_t(size), value.id);
        return {ir.add(parts(Case::construct, size, view(args))), size};
    }
    if (size < value.size) {
        MaterialIR::Components components;
        for (int c = 0; c < size; ++c) components.push_back(c);
        MaterialIR::Parts p = parts(Case::swizzle, size, {&value.id, 1});
        p.components = view(components);
        return {ir.add(p), size};
    }
    // The value itself is the first part and brings all its lanes; only the missing ones are added
    // as scalars.
    MaterialIR::Args args = {value.id};
    for (int p = value.size; p < size; ++p) args.push_back(constant(p == 3 ? 1.0f : 0.0f).id);
    return {ir.add(parts(Case::construct, size, view(args))), size};
}

GraphValue GraphBuilder::swizzle(GraphValue value, const MaterialIR::Components& components) {
    int size = int(components.size());
    // A scalar answers every component with itself, so this is a splat and the component numbers
    // do not matter.
    if (value.size == 1) return convert(value, size);
    // Reading all lanes in their own order, such as xyz of three, returns the value and adds no
    // operation.
    bool whole = size == value.size;
    for (int c = 0; whole && c < size; ++c) whole = components[size_t(c)] == c;
    if (whole) return value;
    MaterialIR::Parts p = parts(Case::swizzle, size, {&value.id, 1});
    p.components = view(components);
    return {ir.add(p), size};
}

GraphValue GraphBuilder::binary(Case kase, GraphValue a, GraphValue b) {
    // The narrower side follows the rules of convert, so adding three components to four adds 1 in
    // the last lane, not 0.
    int width = std::max(a.size, b.size);
    GraphValue x = convert(a, width);
    GraphValue y = convert(b, width);
    const int ids[2] = {x.id, y.id};
    return {ir.add(parts(kase, width, ids)), width};
}

// Every argument is converted to one width, which is also the width of the result. Without `size`
// it is the widest argument's; with it, wider arguments are cut down too. Functions whose result
// is narrower than their arguments, such as a dot product, therefore need their own operation.
GraphValue GraphBuilder::function(std::string_view name, std::initializer_list<GraphValue> args,
                                  std::optional<int> size) {
    int width = 1;
    if (size) {
        width = *size;
    } else {
        for (const GraphValue& a : args) width = std::max(width, a.size);
    }
    MaterialIR::Args ids;
    for (const GraphValue& a : args) ids.push_back(convert(a, width).id);
    MaterialIR::Parts p = parts(Case::function, width, view(ids));
    p.name = name;
    return {ir.add(p), width};
}

GraphValue GraphBuilder::dot(GraphValue a, GraphValue b) {
    int width = std::max(a.size, b.size);
    GraphValue x = convert(a, width);
    GraphValue y = convert(b, width);
    const int ids[2] = {x.id, y.id};
    // With one lane on each side the dot product is a plain product.
    return {ir.add(parts(width == 1 ? Case::multiply : Case::dot, 1, ids)), 1};
}

GraphValue GraphBuilder::length(GraphValue value) {
    // The length of a single number is its absolute value.
    if (value.size == 1) return function("abs", {value});
    return {ir.add(parts(Case::length, 1, {&value.id, 1})), 1};
}

// The result is as wide as its parts together; the caller must keep the sum within the four lanes
// an operation may have.
GraphValue GraphBuilder::construct(std::initializer_list<GraphValue> values) {
    int size = 0;
    MaterialIR::Args ids;
    for (const GraphValue& v : values) {
        size += v.size;
        ids.push_back(v.id);
    }
    return {ir.add(parts(Case::construct, size, view(ids))), size};
}

GraphValue GraphBuilder::oneMinus(GraphValue value) {
    // Made in its own statement so that the constant comes before the subtraction; later uses find
    // the same constant again.
    GraphValue one = constant(1.0f);
    return sub(one, value);
}

GraphValue GraphBuilder::saturate(GraphValue value) {
    GraphValue zero = constant(0.0f);
    GraphValue one = constant(1.0f);
    return function("clamp", {value, zero, one}, value.size);
}

// MARK: Reading the graph

std::optional<GraphValue> GraphBuilder::builtin(std::string_view name) {
    // A scan of a handful of rows. Asking twice for the same name returns the same operation.
    for (const Source& source : sources())
        if (sameShortText(source.name, name)) return input(source.variable, source.size);
    return std::nullopt;
}

std::optional<GraphValue> GraphBuilder::resolve(const MaterialGraphLink& link, const std::string& context) {
    std::optional<std::span<const int>> swizzle;
    if (link.swizzle) swizzle = std::span<const int>(*link.swizzle);
    return resolveIn(link.node, swizzle, [&] { return context; });
}

// Looks up a link's target, nodes before built-in values, and then applies its components. An
// empty result means the link cannot be used, and the reason is already among the warnings.
// `context` is a callable so that the reader's name is put together only when a warning needs it.
std::optional<GraphValue> GraphBuilder::resolveIn(std::string_view name, std::optional<std::span<const int>> components,
                                                  const Context& context) {
    std::optional<GraphValue> value;
    if (const MaterialGraphNode* found = firstNode(name)) {
        value = nodeValue(*found);
        // nodeValue has already warned about the cycle or the depth. A built-in value of the same
        // name is not tried.
        if (!value) return std::nullopt;
    } else {
        value = builtin(name);
        if (!value) {
            warnings.push_back(context() + ": no node '" + std::string(name) + "'");
            return std::nullopt;
        }
    }
    if (!components) return value;
    // Scalars are exempt, as swizzle splats them. Reading z, component 2, of the two-component uv
    // is refused here.
    if (value->size > 1) {
        for (int c : *components) {
            if (c >= value->size) {
                warnings.push_back(context() + ": '" + linkDescription(name, *components) + "' reads component " +
                                   std::to_string(c) + " of a " + std::to_string(value->size) + "-component value");
                return std::nullopt;
            }
        }
    }
    return swizzle(*value, MaterialIR::Components(*components));
}

// `given` tells the caller whether the field displaces a default link, which the returned value
// alone cannot: a link to a missing node sets it and still returns nothing.
std::optional<GraphValue> GraphBuilder::fieldValue(const JSONValue& v, bool& given, const Context& context) {
    if (const std::string* text = v.asString()) {
        auto link = MaterialGraphLink::parseInPlace(*text);
        // A text that is not a link leaves `given` false and gives no warning, so the input
        // behaves as if the field were absent.
        if (!link) return std::nullopt;
        given = true;
        std::optional<std::span<const int>> components;
        if (link->swizzleSize) components = std::span<const int>(link->swizzle.data(), link->swizzleSize);
        return resolveIn(link->node, components, context);
    }
    given = true;
    MaterialIR::Numbers numbers;
    if (smallNumbers(v, numbers)) return uniform(view(numbers));
    // A null is accepted quietly. It has set `given`, so it selects the default value in place of
    // the default link.
    if (!v.isNull()) warnings.push_back(context() + ": expected a number, 2-4 numbers or a link, got " + rendering(v));
    return std::nullopt;
}

std::optional<GraphValue> GraphBuilder::node(const std::string& id) {
    const MaterialGraphNode* found = firstNode(id);
    if (!found) return std::nullopt;
    return nodeValue(*found);
}

const MaterialGraphNode* GraphBuilder::firstNode(std::string_view id) const {
    // A few nodes are scanned sooner than searched.
    if (byID_.size() < 32) return graph_->node(id);
    // Pairs sort by id and then by position, so searching with position 0 lands on the earliest
    // node with the id, the one that counts among duplicates.
    auto it = std::lower_bound(byID_.begin(), byID_.end(), std::pair<std::string_view, std::size_t>(id, 0));
    if (it == byID_.end() || it->first != id) return nullptr;
    return &graph_->nodes[it->second];
}

// Does its work once and returns at once afterwards. nodeValue holds a reference into nodes_ while
// it recurses, so the vector must not be resized during the walk. An unknown type is stored as
// null.
void GraphBuilder::prepareNodeTables() {
    if (!nodes_.empty() || graph_->nodes.empty()) return;
    nodes_.resize(graph_->nodes.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) nodes_[i].type = MaterialGraphNodeType::find(graph_->nodes[i].type);
}

const MaterialGraphNodeType* GraphBuilder::typeOf(const MaterialGraphNode& node) {
    prepareNodeTables();
    return knownType(node);
}

const MaterialGraphNodeType* GraphBuilder::knownType(const MaterialGraphNode& node) const {
    const MaterialGraphNode* first = graph_->nodes.data();
    // Tells by address whether the node is an element of the graph. A copy, or any node before the
    // tables are made, has its type looked up by name.
    if (!nodes_.empty() && &node >= first && &node < first + graph_->nodes.size())
        return nodes_[std::size_t(&node - first)].type;
    return MaterialGraphNodeType::find(node.type);
}

// Evaluates a node at most once to the end and remembers the value. `first` must be an element of
// the graph's own list, because its state is found from its address.
std::optional<GraphValue> GraphBuilder::nodeValue(const MaterialGraphNode& first) {
    const std::string& id = first.id;
    // Nodes are remembered by the position of the first one with the id.
    prepareNodeTables();
    std::size_t index = std::size_t(&first - graph_->nodes.data());
    NodeState& state = nodes_[index];
    // Tested before the depth, so a finished node can be used however deep the link to it lies.
    if (state.memo) return state.memo;
    // Still being evaluated, so the link leads back into its own chain. If a reads b and b reads
    // a, b's input takes its default, then b and a both finish and are remembered.
    if (state.visiting) {
        warnings.push_back("node '" + id + "' is part of a cycle; the link is ignored");
        return std::nullopt;
    }
    // Each link nests the evaluation once more; a chain from a hostile file
    // must not run the stack out.
    if (depth_ >= maxLinkDepth) {
        warnings.push_back("node '" + id + "' is more than " + std::to_string(maxLinkDepth) +
                           " links deep; the link is ignored");
        // Nothing is remembered here, so a shorter path can still evaluate the node later.
        return std::nullopt;
    }
    // Set before the evaluation, which may come back to this node through a link, and undone after
    // it so that later links see a finished node at the right depth.
    state.visiting = true;
    ++depth_;
    // The walk never changes the graph, so the reference stays valid.
    GraphValue value = evaluateNode(first);
    // `nodes_` is sized once, so `state` still refers to this node.
    state.memo = value;
    state.visiting = false;
    --depth_;
    return value;
}

// Reads one input, trying in turn the node's field, the declared default link and the declared
// default value. The result has the declared width, so a number 0.5 on a two-component input
// arrives as (0.5, 0.5). An undeclared name reads as 0 or as the field, at its own width. A number
// takes a new uniform slot at every read, so an evaluation should read each input once and keep
// the value.
GraphValue GraphBuilder::inputValue(const MaterialGraphNode& node, std::string_view name) {
    const MaterialGraphNodeType* type = typeOf(node);
    const MaterialGraphNodeType::Input* declared = type ? type->input(name) : nullptr;
    int size = declared ? declared->size : 0;
    // Only a warning needs the reader's name.
    auto context = [&] { return "node '" + node.id + "' input '" + std::string(name) + "'"; };

    std::optional<GraphValue> value;
    // A field that is a link or not a text at all replaces the default link.
    bool given = false;
    if (const JSONValue* field = fieldOf(node, name)) value = fieldValue(*field, given, context);
    // Skipped once the field counts as given, even if it yielded nothing; a broken link therefore
    // ends at the default value below.
    if (!given && declared && declared->defaultLink) value = builtin(*declared->defaultLink);
    if (!value) {
        static const float zero = 0;
        value = declared ? uniform(declared->defaultValue) : uniform({&zero, 1});
    }
    return convert(*value, size);
}

// The node's own field wins over the type's default even when its value is of the wrong kind. The
// pointer leads into the graph or the type table, so nothing is copied.
const JSONValue* GraphBuilder::settingValue(const MaterialGraphNode& node, std::string_view name) const {
    if (const JSONValue* field = fieldOf(node, name)) return field;
    if (const MaterialGraphNodeType* type = knownType(node))
        if (const MaterialGraphNodeType::Setting* s = type->setting(name)) return &s->defaultValue;
    return nullptr;
}

std::optional<JSONValue> GraphBuilder::setting(const MaterialGraphNode& node, std::string_view name) const {
    if (const JSONValue* value = settingValue(node, name)) return *value;
    return std::nullopt;
}

// Empty both for an unknown setting and for a value that is not a text. {"mode": 5} thus reads as
// empty and not as the type's default.
std::string_view GraphBuilder::settingText(const MaterialGraphNode& node, std::string_view name) const {
    const JSONValue* value = settingValue(node, name);
    const std::string* text = value ? value->asString() : nullptr;
    return text ? std::string_view(*text) : std::string_view();
}

// Turns the node's texture setting into an index into `textures`, adding the texture on first use.
// Without a result the caller draws white.
std::optional<int> GraphBuilder::textureSlot(const MaterialGraphNode& node) {
    std::string text(settingText(node, "texture"));
    std::size_t start = text.find_first_not_of(" \t");
    // Strips spaces and tabs at both ends; a text of nothing else counts as no texture.
    std::string trimmed = start == std::string::npos ? std::string() : text.substr(start, text.find_last_not_of(" \t") - start + 1);
    if (trimmed.empty()) {
        warnings.push_back("node '" + node.id + "' has no texture");
        return std::nullopt;
    }
    std::optional<AssetReference> reference = resolveTexture(trimmed);
    if (!reference) {
        warnings.push_back("node '" + node.id + "': no texture '" + trimmed + "'");
        return std::nullopt;
    }
    // Searched before the limit is tested, so nodes that reuse a known texture still work when the
    // table is full. Equal references share one slot.
    if (auto it = std::find(textures.begin(), textures.end(), *reference); it != textures.end())
        return int(it - textures.begin());
    if (textures.size() >= maxTextures) {
        // Reported once for the whole graph, not for each node past the limit.
        if (!reportedTextureLimit_) {
            reportedTextureLimit_ = true;
            warnings.push_back("more than " + std::to_string(maxTextures) + " different textures; node '" + node.id +
                               "' and later ones draw white");
        }
        return std::nullopt;
    }
    textures.push_back(std::move(*reference));
    return int(textures.size() - 1);
}

// MARK: The walk

void GraphBuilder::build() {
    // Room for the operations a graph of this size usually makes, so that
    // the list is seldom moved while it grows.
    ir.reserve(std::max<std::size_t>(64, graph_->nodes.size() * 32));
    // A node is a repeat when an earlier one has its id. A few nodes are
    // compared pairwise; many are sorted by id and position, where every
    // entry after the first of its id is one.
    const std::vector<MaterialGraphNode>& nodes = graph_->nodes;
    std::vector<bool> repeated(nodes.size(), false);
    byID_.clear();
    if (nodes.size() < 32) {
        for (std::size_t i = 1; i < nodes.size(); ++i)
            for (std::size_t j = 0; j < i && !repeated[i]; ++j) repeated[i] = sameShortText(nodes[j].id, nodes[i].id);
    } else {
        byID_.reserve(nodes.size());
        // The entries are views of the graph's own ids, another reason why the graph must not
        // change under the builder.
        for (std::size_t i = 0; i < nodes.size(); ++i) byID_.emplace_back(nodes[i].id, i);
        std::sort(byID_.begin(), byID_.end());
        // The ids a, b, a sort to (a, 0), (a, 2), (b, 1), so node 2 is marked as the repeat.
        for (std::size_t k = 1; k < byID_.size(); ++k)
            if (byID_[k].first == byID_[k - 1].first) repeated[byID_[k].second] = true;
    }
    prepareNodeTables();
    // Covers all nodes, including those that no output reaches and that are never evaluated.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const MaterialGraphNode& n = nodes[i];
        // Nodes without an id also repeat one another, but get only this warning.
        if (n.id.empty()) {
            warnings.push_back("a " + n.type + " node has no id");
        } else if (repeated[i]) {
            warnings.push_back("duplicate node id '" + n.id + "': the first one is used");
        }
        if (!nodes_[i].type) warnings.push_back("node '" + n.id + "': unknown type '" + n.type + "'");
    }

    // Each output's entry in the graph, found in one pass over its entries.
    const std::vector<MaterialGraph::Output>& table = MaterialGraph::outputs();
    // One place per output, null where the graph has no entry. `count` keeps the loops inside both
    // this array and the table.
    std::array<const JSONValue*, 8> entries{};
    std::size_t count = std::min(table.size(), entries.size());
    for (const auto& [key, value] : graph_->output) {
        std::size_t k = 0;
        while (k < count && !sameShortText(table[k].name, key)) ++k;
        if (k < count) {
            entries[k] = &value;
            continue;
        }
        std::vector<std::string> outputNames;
        for (const MaterialGraph::Output& o : MaterialGraph::outputs()) outputNames.push_back(o.name);
        // An unknown key is reported with the names that would work and otherwise ignored.
        warnings.push_back("unknown output '" + key + "' (outputs: " + joined(outputNames) + ")");
    }

    // The shader variable of each output, in output order.
    static const std::vector<std::string> variables = [] {
        std::vector<std::string> names;
        for (const MaterialGraph::Output& o : MaterialGraph::outputs()) names.push_back(outputVariables().find(o.name)->second);
        return names;
    }();
    outputs.clear();
    outputs.reserve(variables.size());
    // Outputs are evaluated in table order whatever the order in the graph, so the order of the
    // graph's entries does not affect the operations.
    for (std::size_t k = 0; k < count; ++k) {
        const MaterialGraph::Output& o = table[k];
        auto context = [&] { return "output '" + o.name + "'"; };
        std::optional<GraphValue> value;
        if (entries[k]) {
            // Needed by the call but not read afterwards, as outputs have no default link.
            bool given = false;
            value = fieldValue(*entries[k], given, context);
        }
        // An absent or unusable entry still yields an output, so the list has one value for each
        // output, at its declared width.
        if (!value) value = uniform(o.defaultValue);
        outputs.emplace_back(variables[k], convert(*value, o.size));
    }
}

} // namespace quarn
