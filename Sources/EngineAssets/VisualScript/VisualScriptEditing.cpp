/*
 * Applies a batch of edits to a visual script graph and returns the edited copy with the ids of
 * the nodes it added. A batch is decoded from JSON, then `applying` edits one body (the main
 * graph, or one named function), followed by the variables, functions, signatures, comments and
 * actions. Signature changes go through `setting`, which renames or drops the affected pins in
 * every body so that links and stored inputs follow. Both work on a copy and report a bad request
 * by throwing, so a refused batch leaves the source graph untouched. Both must be called on the
 * main thread.
 */
#include "EngineAssets/VisualScript/VisualScriptEditing.h"

#include "EngineAssets/VisualScript/VisualScriptAsset.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarn {

// MARK: Coding

namespace {

using VisualScriptValueMap = std::map<std::string, JSONValue, std::less<>>;

// A map of JSON values where null is a value of its own, not an absent key.
std::optional<VisualScriptValueMap> vsEditDecodeValueMap(KeyedDecodingContainer& c, const char* key) {
    // Read as a plain JSON tree first, so that a null member survives as a value; `vsEditMerge`
    // later takes such a null as "erase this key".
    std::optional<JSONValue> tree = c.decodeIfPresent<JSONValue>(key);
    if (!tree) return std::nullopt;
    const JSONObject* object = tree->asObject();
    if (!object) {
        // The key is added to the path by hand because the tree has already been read at this
        // point, so the error still names the field at fault.
        CodingPath path = c.codingPath();
        path.emplace_back(key);
        throw DecodingError::typeMismatch("object", std::move(path), "expected an object of JSON values");
    }
    VisualScriptValueMap values;
    // A key that occurs twice in the object keeps its last value.
    for (const JSONMember& member : *object) values.insert_or_assign(std::string(member.key), member.value);
    return values;
}

} // namespace

// Fields that are not set are left out rather than written as defaults, since an absent field
// means "leave as it is" when the patch is applied. Writing `breakpoint` as false, for example,
// would turn a breakpoint off.
void VisualScriptNodePatch::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encodeIfPresent(type, "type");
    c.encodeIfPresent(x, "x");
    c.encodeIfPresent(y, "y");
    c.encodeIfPresent(config, "config");
    c.encodeIfPresent(inputs, "inputs");
    c.encodeIfPresent(comment, "comment");
    c.encodeIfPresent(breakpoint, "breakpoint");
    c.encodeIfPresent(collapsed, "collapsed");
}

// The id alone is read as required, because a patch without one names no node. The keys must stay
// in step with `encode`.
VisualScriptNodePatch VisualScriptNodePatch::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptNodePatch patch;
    patch.id = c.decode<std::string>("id");
    patch.type = c.decodeIfPresent<std::string>("type");
    patch.x = c.decodeIfPresent<float>("x");
    patch.y = c.decodeIfPresent<float>("y");
    patch.config = vsEditDecodeValueMap(c, "config");
    patch.inputs = vsEditDecodeValueMap(c, "inputs");
    patch.comment = c.decodeIfPresent<std::string>("comment");
    patch.breakpoint = c.decodeIfPresent<bool>("breakpoint");
    patch.collapsed = c.decodeIfPresent<bool>("collapsed");
    return patch;
}

// An absent list and an empty one mean different things and must stay distinct: without "inputs"
// the function keeps its present inputs, while an empty list takes them all away.
void VisualScriptFunctionSignature::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(function, "function");
    c.encodeIfPresent(inputs, "inputs");
    c.encodeIfPresent(outputs, "outputs");
    c.encodeIfPresent(renamedInputs, "renamedInputs");
    c.encodeIfPresent(renamedOutputs, "renamedOutputs");
}

VisualScriptFunctionSignature VisualScriptFunctionSignature::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptFunctionSignature signature;
    signature.function = c.decode<std::string>("function");
    signature.inputs = c.decodeIfPresent<std::vector<VisualScriptParameter>>("inputs");
    signature.outputs = c.decodeIfPresent<std::vector<VisualScriptParameter>>("outputs");
    signature.renamedInputs = c.decodeIfPresent<std::map<std::string, std::string, std::less<>>>("renamedInputs");
    signature.renamedOutputs = c.decodeIfPresent<std::map<std::string, std::string, std::less<>>>("renamedOutputs");
    return signature;
}

void VisualScriptEdit::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(function, "function");
    c.encodeIfPresent(removeNodes, "removeNodes");
    c.encodeIfPresent(addNodes, "addNodes");
    c.encodeIfPresent(updateNodes, "updateNodes");
    c.encodeIfPresent(disconnect, "disconnect");
    c.encodeIfPresent(connect, "connect");
    c.encodeIfPresent(variables, "variables");
    c.encodeIfPresent(removeVariables, "removeVariables");
    c.encodeIfPresent(functions, "functions");
    c.encodeIfPresent(signatures, "signatures");
    c.encodeIfPresent(removeFunctions, "removeFunctions");
    c.encodeIfPresent(comments, "comments");
    c.encodeIfPresent(removeComments, "removeComments");
    c.encodeIfPresent(actions, "actions");
}

// Every field is optional, so an empty object is a valid edit that changes nothing. The order of
// the keys in the JSON has no effect on the order of the steps, which
// `VisualScriptGraph::applying` fixes.
VisualScriptEdit VisualScriptEdit::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptEdit edit;
    edit.function = c.decodeIfPresent<std::string>("function");
    edit.removeNodes = c.decodeIfPresent<std::vector<std::string>>("removeNodes");
    edit.addNodes = c.decodeIfPresent<std::vector<VisualScriptNode>>("addNodes");
    edit.updateNodes = c.decodeIfPresent<std::vector<VisualScriptNodePatch>>("updateNodes");
    edit.disconnect = c.decodeIfPresent<std::vector<VisualScriptLink>>("disconnect");
    edit.connect = c.decodeIfPresent<std::vector<VisualScriptLink>>("connect");
    edit.variables = c.decodeIfPresent<std::vector<VisualScriptVariable>>("variables");
    edit.removeVariables = c.decodeIfPresent<std::vector<std::string>>("removeVariables");
    edit.functions = c.decodeIfPresent<std::vector<VisualScriptFunction>>("functions");
    edit.signatures = c.decodeIfPresent<std::vector<VisualScriptFunctionSignature>>("signatures");
    edit.removeFunctions = c.decodeIfPresent<std::vector<std::string>>("removeFunctions");
    edit.comments = c.decodeIfPresent<std::vector<VisualScriptComment>>("comments");
    edit.removeComments = c.decodeIfPresent<std::vector<std::string>>("removeComments");
    edit.actions = c.decodeIfPresent<std::map<std::string, std::vector<std::string>, std::less<>>>("actions");
    return edit;
}

VisualScriptEdit VisualScriptEdit::fromJSON(std::string_view bytes) {
    return AssetJSON::decodeFile<VisualScriptEdit>(bytes);
}

// MARK: The body step

namespace {

const std::string vsEditArrow = " \xE2\x86\x92 ";

// Ends the whole batch, not just the current step. Callers rely on it never returning: they
// dereference optionals and iterators right after a check that ends here.
[[noreturn]] void vsEditRefuse(std::string message) { throw VisualScriptEditError(message); }

std::string vsEditNoNode(std::string_view id) { return "no node '" + std::string(id) + "'"; }

// Whether a link end names a pin of a node in the set.
bool vsEditEndNames(std::string_view end, const std::unordered_set<std::string_view>& ids) {
    // Splits at the first dot, so "a.b.c" is node "a" with pin "b.c". Ends such as "a", ".x" and
    // "a." name no pin and never match, which means a link with such ends is not dropped along
    // with a node.
    std::size_t dot = end.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == end.size()) return false;
    return ids.count(end.substr(0, dot)) != 0;
}

// The links of a body while links are cut and made: cut links are marked
// and dropped in one pass at the end, and both ends are hashed once, so an
// operation costs the links it touches, not the whole list. The list's
// room is reserved up front, so the views into its texts stay put.
class VisualScriptLinkTable {
public:
    // `additions` must be at least the number of later `append` calls. The maps are keyed by views
    // into the link texts, and a short text lives inside its string object, so a reallocation of
    // the list would leave those views dangling.
    VisualScriptLinkTable(std::vector<VisualScriptLink>& links, std::size_t additions) : links_(links) {
        links_.reserve(links_.size() + additions);
        cut_.assign(links_.size(), 0);
        for (std::size_t i = 0; i < links_.size(); ++i) remember(i);
    }
    // The list reaches its final state only here, also when a refusal unwinds the caller. Kept
    // links slide down in their old order: with the marks 0, 1, 0 the third link moves to slot 1
    // and the list shrinks to two. The views in the maps no longer match after this, so nothing
    // may look them up again.
    ~VisualScriptLinkTable() {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < links_.size(); ++i)
            if (!cut_[i]) {
                // Without the test a link before the first cut one would be moved onto itself,
                // which can lose its texts.
                if (kept != i) links_[kept] = std::move(links_[i]);
                ++kept;
            }
        links_.resize(kept);
    }
    VisualScriptLinkTable(const VisualScriptLinkTable&) = delete;
    VisualScriptLinkTable& operator=(const VisualScriptLinkTable&) = delete;

    void cutFrom(std::string_view from) { cutAll(byFrom_, from); }
    void cutTo(std::string_view to) { cutAll(byTo_, to); }
    // Loops so that duplicates of the same link go too. It ends because `find` skips the links
    // already marked.
    void cut(const VisualScriptLink& link) {
        while (std::size_t* at = find(link)) cut_[*at] = 1;
    }
    bool contains(const VisualScriptLink& link) { return find(link) != nullptr; }
    void append(const VisualScriptLink& link) {
        // The list, the marks and the maps grow together; the mark must exist before `find` can
        // reach the new position.
        links_.push_back(link);
        cut_.push_back(0);
        remember(links_.size() - 1);
    }

private:
    using Positions = std::unordered_map<std::string_view, std::vector<std::size_t>>;

    void remember(std::size_t i) {
        byFrom_[links_[i].from].push_back(i);
        byTo_[links_[i].to].push_back(i);
    }
    // An end that no link has is ignored. Only the list of this side is emptied; the other map
    // still holds the cut positions, which is why `find` tests the mark as well.
    void cutAll(Positions& positions, std::string_view end) {
        auto found = positions.find(end);
        if (found == positions.end()) return;
        for (std::size_t i : found->second) cut_[i] = 1;
        found->second.clear();
    }
    // Searches by the source end alone and compares the target as text. The pointer leads into a
    // position list, so it must be used before the next `append`, which may grow that list.
    std::size_t* find(const VisualScriptLink& link) {
        auto found = byFrom_.find(link.from);
        if (found == byFrom_.end()) return nullptr;
        for (std::size_t& i : found->second)
            if (!cut_[i] && links_[i].to == link.to) return &i;
        return nullptr;
    }

    std::vector<VisualScriptLink>& links_;
    std::vector<char> cut_;
    Positions byFrom_;
    Positions byTo_;
};

// Entries that are not mentioned stay. Merging {a: null, c: 3} into {a: 1, b: 2} gives {b: 2, c:
// 3}.
void vsEditMerge(VisualScriptValueMap& into, const VisualScriptValueMap& entries) {
    for (const auto& [key, value] : entries) {
        if (value.isNull()) into.erase(key);
        else into.insert_or_assign(key, value);
    }
}

// The pin of a node's signature on one side, or null when the registry has
// no definition for the node's type.
std::optional<VisualScriptType> vsEditPinType(const VisualScriptNode& node, const std::string& pin, bool output,
                                              const VisualScriptGraph& graph, const VisualScriptFunction* function) {
    const VisualScriptNodeDefinition* definition = VisualScriptNodes::definition(node.type);
    if (!definition) return std::nullopt;
    // The signature is worked out from the node as it stands now, with the type and config of this
    // batch's patches already in it. A pin the signature lacks gives no type, just like an unknown
    // node type.
    VisualScriptSignature signature = definition->signature(node, graph, function);
    const VisualScriptPin* found = output ? signature.output(pin) : signature.input(pin);
    if (!found) return std::nullopt;
    return found->type;
}

// One body's nodes and links, edited in place; the graph and the function
// are as they were when the batch began.
std::vector<std::string> vsEditApplyBody(const VisualScriptEdit& edit, std::vector<VisualScriptNode>& nodes,
                                         std::vector<VisualScriptLink>& links, const VisualScriptGraph& graph,
                                         const VisualScriptFunction* function) {
    // The steps run in a fixed order: remove, add, update, disconnect, connect. An id freed by a
    // removal can therefore be used again by an addition, and a link can name a node that was
    // added in the same batch.
    std::vector<std::string> added;
    if (edit.removeNodes && !edit.removeNodes->empty()) {
        std::unordered_set<std::string_view> present;
        present.reserve(nodes.size());
        for (const VisualScriptNode& node : nodes) present.insert(node.id);
        std::unordered_set<std::string_view> removed;
        for (const std::string& id : *edit.removeNodes) {
            // Taking the id out of `present` makes a repeated id fail too: removing ["a", "a"] is
            // refused at the second "a".
            if (present.erase(id) == 0) vsEditRefuse(vsEditNoNode(id));
            removed.insert(id);
        }
        std::erase_if(nodes, [&](const VisualScriptNode& node) { return removed.count(node.id) != 0; });
        // Links go together with their nodes, whichever end names a removed one, so none is left
        // pointing at an id that is gone.
        std::erase_if(links, [&](const VisualScriptLink& link) {
            return vsEditEndNames(link.from, removed) || vsEditEndNames(link.to, removed);
        });
    }

    // Id to the position of the first node of that id, kept up to date as
    // nodes are appended.
    // The room is reserved first, so the views into ids stay put.
    nodes.reserve(nodes.size() + (edit.addNodes ? edit.addNodes->size() : 0));
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(nodes.capacity());
    // `emplace` keeps the existing entry, so among nodes with the same id the first is the one
    // that patches and links find.
    for (std::size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i].id, i);

    if (edit.addNodes) {
        float baseColumn = 0;
        float baseRow = 0;
        // New nodes without a position go to the right of the existing ones, starting level with
        // the topmost. The base is measured once, before any node is added, so the additions don't
        // push each other further right.
        if (!nodes.empty()) {
            baseColumn = nodes.front().x;
            baseRow = nodes.front().y;
            for (const VisualScriptNode& node : nodes) {
                baseColumn = std::max(baseColumn, node.x);
                baseRow = std::min(baseRow, node.y);
            }
            baseColumn += 260;
        }
        std::size_t placed = 0;
        for (VisualScriptNode node : *edit.addNodes) {
            if (node.type.empty()) vsEditRefuse("a new node needs a type");
            // The id is made against the nodes present so far, earlier additions of this batch
            // included. The type must be checked first because the id is built from it.
            if (node.id.empty()) node.id = VisualScriptBody(nodes, links).uniqueNodeID(node.type);
            // A dot separates node from pin in a link end, so an id with a dot in it could not be
            // told apart from its pin.
            if (node.id.find('.') != std::string::npos)
                vsEditRefuse("node ids can't contain \".\" ('" + node.id + "')");
            if (index.count(node.id)) vsEditRefuse("a node '" + node.id + "' already exists");
            // A position of exactly (0, 0) counts as not given. Columns hold four nodes: with
            // existing nodes at (0, 0) and (300, 100) the base is (560, 0), so the second such
            // node lands at (560, 140) and the fifth at (820, 0).
            if (node.x == 0 && node.y == 0 && !nodes.empty()) {
                node.x = baseColumn + 260.0f * float(placed / 4);
                node.y = baseRow + 140.0f * float(placed % 4);
                ++placed;
            }
            added.push_back(node.id);
            nodes.push_back(std::move(node));
            // The key must view the id of the stored node; the local `node` has been moved from
            // and dies at the end of this turn.
            index.emplace(nodes.back().id, nodes.size() - 1);
        }
    }

    if (edit.updateNodes) {
        // Patches apply in order, so a later one for the same node wins field by field. None can
        // change an id, which keeps `index` valid for the links below.
        for (const VisualScriptNodePatch& patch : *edit.updateNodes) {
            auto found = index.find(patch.id);
            if (found == index.end()) vsEditRefuse(vsEditNoNode(patch.id));
            VisualScriptNode& node = nodes[found->second];
            if (patch.type) node.type = *patch.type;
            if (patch.x) node.x = *patch.x;
            if (patch.y) node.y = *patch.y;
            if (patch.config) vsEditMerge(node.config, *patch.config);
            if (patch.inputs) vsEditMerge(node.inputs, *patch.inputs);
            // An empty text removes the comment, since an absent field already means "no change".
            if (patch.comment) {
                if (patch.comment->empty()) node.comment.reset();
                else node.comment = *patch.comment;
            }
            if (patch.breakpoint) node.breakpoint = *patch.breakpoint;
            if (patch.collapsed) node.collapsed = *patch.collapsed;
        }
    }

    if (!edit.disconnect && !edit.connect) return added;
    // Each connection appends at most one link, so their number is enough room for the table.
    VisualScriptLinkTable table(links, edit.connect ? edit.connect->size() : 0);
    if (edit.disconnect) {
        for (const VisualScriptLink& cut : *edit.disconnect) {
            // An empty end is a wildcard: with only `from` given, all links leaving that pin are
            // cut, with only `to` given, all links entering it. A cut that matches nothing is not
            // an error, unlike a connection to a missing node.
            if (cut.to.empty()) table.cutFrom(cut.from);
            else if (cut.from.empty()) table.cutTo(cut.to);
            else table.cut(cut);
        }
    }

    if (edit.connect) {
        for (const VisualScriptLink& link : *edit.connect) {
            std::optional<VisualScriptPinRef> source = link.source();
            std::optional<VisualScriptPinRef> target = link.target();
            const std::string prefix = "link " + link.from + vsEditArrow + link.to + ": ";
            if (!source || !target) vsEditRefuse(prefix + "pins are written \"node.pin\"");
            auto sourceNode = index.find(source->node);
            if (sourceNode == index.end()) vsEditRefuse(prefix + vsEditNoNode(source->node));
            auto targetNode = index.find(target->node);
            if (targetNode == index.end()) vsEditRefuse(prefix + vsEditNoNode(target->node));
            // A pin of unknown type is not refused: the link is made, and an unknown type on its
            // own cuts nothing.
            std::optional<VisualScriptType> sourceType =
                vsEditPinType(nodes[sourceNode->second], source->pin, true, graph, function);
            if (sourceType == VisualScriptType::exec) {
                // An exec output leads to one place.
                table.cutFrom(link.from);
            } else {
                std::optional<VisualScriptType> targetType =
                    vsEditPinType(nodes[targetNode->second], target->pin, false, graph, function);
                // A data input takes one value; an exec input gathers.
                if (targetType && *targetType != VisualScriptType::exec)
                    table.cutTo(link.to);
            }
            // Only matters where nothing was cut above, as when the target gathers or its type is
            // unknown; a link that was just cut is no longer found and is added again at the end.
            if (!table.contains(link)) table.append(link);
        }
    }
    return added;
}

// Replaces the first element of the same key in place, or appends.
template <class Element, class Key>
void vsEditSetByKey(std::vector<Element>& elements, const Element& element, Key Element::*key) {
    // Replacing in place keeps the order of the list, and of two elements with the same key in one
    // batch the later one stands.
    auto same = std::find_if(elements.begin(), elements.end(),
                             [&](const Element& e) { return e.*key == element.*key; });
    if (same != elements.end()) *same = element;
    else elements.push_back(element);
}

template <class Element, class Key>
void vsEditRemoveByKey(std::vector<Element>& elements, const std::vector<std::string>& names, Key Element::*key) {
    // Names that match nothing are ignored, whereas `removeNodes` refuses an unknown id.
    std::unordered_set<std::string_view> gone(names.begin(), names.end());
    std::erase_if(elements, [&](const Element& e) { return gone.count(e.*key) != 0; });
}

} // namespace

VisualScriptEditResult VisualScriptGraph::applying(const VisualScriptEdit& edit) const {
    assertMainThread("VisualScriptGraph::applying");
    VisualScriptEditResult result{*this, {}};
    VisualScriptGraph& graph = result.graph;

    // The function must already exist in the graph, because the batch's own `functions` are added
    // only after this step.
    if (edit.function) {
        auto found = std::find_if(graph.functions.begin(), graph.functions.end(),
                                  [&](const VisualScriptFunction& f) { return f.name == *edit.function; });
        if (found == graph.functions.end()) vsEditRefuse("no function named '" + *edit.function + "'");
        // The copy has the same order as the original, so the same position gives the function
        // before the edit. Signatures are read from that one while the copy's nodes and links are
        // being changed.
        const VisualScriptFunction& before = functions[std::size_t(found - graph.functions.begin())];
        result.added = vsEditApplyBody(edit, found->nodes, found->links, *this, &before);
    } else {
        result.added = vsEditApplyBody(edit, graph.nodes, graph.links, *this, nullptr);
    }

    if (edit.variables)
        for (const VisualScriptVariable& variable : *edit.variables) {
            if (variable.name.empty()) vsEditRefuse("a variable needs a name");
            vsEditSetByKey(graph.variables, variable, &VisualScriptVariable::name);
        }
    // Removal follows setting, so a variable named in both lists ends up gone; functions and
    // comments work the same way.
    if (edit.removeVariables) vsEditRemoveByKey(graph.variables, *edit.removeVariables, &VisualScriptVariable::name);
    if (edit.functions)
        for (const VisualScriptFunction& function : *edit.functions) {
            if (function.name.empty()) vsEditRefuse("a function needs a name");
            vsEditSetByKey(graph.functions, function, &VisualScriptFunction::name);
        }
    // Runs after `functions`, so a function added in this batch can be given a signature too. Each
    // change starts from the result of the one before, so the renames of a later entry must use
    // the names the earlier one left.
    if (edit.signatures)
        for (const VisualScriptFunctionSignature& signature : *edit.signatures) graph = graph.setting(signature);
    if (edit.removeFunctions) vsEditRemoveByKey(graph.functions, *edit.removeFunctions, &VisualScriptFunction::name);
    if (edit.comments)
        for (VisualScriptComment comment : *edit.comments) {
            if (comment.id.empty()) {
                // Collected anew for each comment without an id, so that two of them in one batch
                // get different ids. The lowest free number is used: with "comment1" and
                // "comment3" taken, the next is "comment2".
                std::unordered_set<std::string_view> taken;
                for (const VisualScriptComment& existing : graph.comments) taken.insert(existing.id);
                for (std::size_t n = 1;; ++n) {
                    std::string id = "comment" + std::to_string(n);
                    if (!taken.count(id)) {
                        comment.id = std::move(id);
                        break;
                    }
                }
            }
            vsEditSetByKey(graph.comments, comment, &VisualScriptComment::id);
        }
    if (edit.removeComments) vsEditRemoveByKey(graph.comments, *edit.removeComments, &VisualScriptComment::id);
    if (edit.actions)
        for (const auto& [name, sources] : *edit.actions) {
            // An empty list removes the action; any other list replaces the old one as a whole
            // rather than adding to it.
            if (sources.empty()) {
                auto found = graph.actions.find(name);
                if (found != graph.actions.end()) graph.actions.erase(found);
            } else {
                graph.actions.insert_or_assign(name, sources);
            }
        }
    return result;
}

// MARK: Signatures

namespace {

// Old pin names to new ones for one side of one kind of node.
struct VisualScriptPinMapper {
    // Borrowed from the signature being applied, which must outlive the mapper.
    const std::map<std::string, std::string, std::less<>>* renames = nullptr;
    std::unordered_set<std::string> parameters;
    std::string exec;
    bool macro = false;

    // Gives the new name, or none when the pin is gone. The exec pin of an ordinary function is
    // not a parameter and passes unchanged; a macro has no such fixed pin, so there every name
    // must be a parameter. With the rename a to b and the parameters {b}, "a" gives "b" and "c"
    // gives none. A name is looked up once, so a swap of a and b works in a single change.
    std::optional<std::string> operator()(const std::string& pin) const {
        if (!macro && pin == exec) return pin;
        std::string name = pin;
        if (renames) {
            auto found = renames->find(pin);
            if (found != renames->end()) name = found->second;
        }
        if (parameters.count(name)) return name;
        return std::nullopt;
    }
};

VisualScriptPinMapper vsEditMapper(const std::optional<std::map<std::string, std::string, std::less<>>>& renames,
                                   const std::vector<VisualScriptParameter>& parameters, std::string exec,
                                   bool macro) {
    VisualScriptPinMapper mapper;
    mapper.renames = renames ? &*renames : nullptr;
    for (const VisualScriptParameter& parameter : parameters) mapper.parameters.insert(parameter.name);
    mapper.exec = std::move(exec);
    mapper.macro = macro;
    return mapper;
}

void vsEditCheckParameters(const VisualScriptFunction& function, const std::vector<VisualScriptParameter>& parameters,
                           const std::string& kind) {
    std::unordered_set<std::string_view> seen;
    const std::string head = "function " + function.name + ": ";
    for (const VisualScriptParameter& parameter : parameters) {
        const std::string& name = parameter.name;
        // "in" and "out" are the exec pins of an ordinary function's nodes, so a parameter of that
        // name would clash with them; both are refused on both sides. A macro may use them. A dot
        // would break the "node.pin" form of links.
        if (name.empty() || name.find('.') != std::string::npos ||
            (!function.macro && (name == "in" || name == "out")))
            vsEditRefuse(head + "'" + name + "' can't name an " + kind +
                         " (empty, \"in\", \"out\" or with \".\")");
        if (!function.macro && parameter.type == VisualScriptType::exec)
            vsEditRefuse(head + kind + " '" + name + "' can't be exec (only a macro's can)");
        if (!seen.insert(name).second) vsEditRefuse(head + "two " + kind + "s named '" + name + "'");
    }
}

struct VisualScriptNodeMappers {
    const VisualScriptPinMapper* inputs = nullptr;
    const VisualScriptPinMapper* outputs = nullptr;
};

// Maps one end "node.pin"; false when the pin is gone.
bool vsEditMapEnd(std::string& end, const VisualScriptPinRef& ref, const VisualScriptPinMapper* mapper) {
    if (!mapper) return true;
    std::optional<std::string> pin = (*mapper)(ref.pin);
    if (!pin) return false;
    end = ref.node + "." + *pin;
    return true;
}

// Rewrites one body for the new signature. Call nodes are matched in any body, so a function that
// calls itself is covered. Entry and return nodes count only in the function's own body, because
// elsewhere they belong to another function.
void vsEditRewriteBody(std::vector<VisualScriptNode>& nodes, std::vector<VisualScriptLink>& links,
                       bool functionsOwnBody, const std::string& functionName, const VisualScriptPinMapper& entryOutputs,
                       const VisualScriptPinMapper& callInputs, const VisualScriptPinMapper& returnInputs,
                       const VisualScriptPinMapper& callOutputs) {
    std::unordered_map<std::string, VisualScriptNodeMappers> byID;
    for (VisualScriptNode& node : nodes) {
        VisualScriptNodeMappers mappers;
        if (functionsOwnBody && node.type == "function.entry") {
            mappers.outputs = &entryOutputs;
        } else if (functionsOwnBody && node.type == "function.return") {
            mappers.inputs = &returnInputs;
        } else if (node.type == "function.call" && node.configString("function") == functionName) {
            mappers.inputs = &callInputs;
            mappers.outputs = &callOutputs;
        }
        if (mappers.inputs) {
            // Built afresh so that renames can't overwrite entries not yet visited. If two old
            // keys end up with one name, the later in key order wins.
            VisualScriptValueMap kept;
            for (auto& [key, value] : node.inputs)
                if (std::optional<std::string> pin = (*mappers.inputs)(key)) kept.insert_or_assign(*pin, std::move(value));
            node.inputs = std::move(kept);
        }
        if (mappers.inputs || mappers.outputs) byID.emplace(node.id, mappers);
        else byID.emplace(node.id, VisualScriptNodeMappers{});
    }
    if (byID.empty()) return;
    std::erase_if(links, [&](VisualScriptLink& link) {
        std::optional<VisualScriptPinRef> source = link.source();
        std::optional<VisualScriptPinRef> target = link.target();
        // A link whose ends can't be read as pins is kept as it is. Losing the pin at either end
        // drops the link; otherwise both ends get their new names, so with the rename speed to
        // pace "entry.speed" becomes "entry.pace".
        if (!source || !target) return false;
        auto from = byID.find(source->node);
        auto to = byID.find(target->node);
        std::string newFrom = link.from;
        std::string newTo = link.to;
        if (from != byID.end() && !vsEditMapEnd(newFrom, *source, from->second.outputs)) return true;
        if (to != byID.end() && !vsEditMapEnd(newTo, *target, to->second.inputs)) return true;
        link.from = std::move(newFrom);
        link.to = std::move(newTo);
        return false;
    });
}

} // namespace

VisualScriptGraph VisualScriptGraph::setting(const VisualScriptFunctionSignature& signature) const {
    assertMainThread("VisualScriptGraph::setting");
    auto found = std::find_if(functions.begin(), functions.end(),
                              [&](const VisualScriptFunction& f) { return f.name == signature.function; });
    if (found == functions.end()) vsEditRefuse("no function named '" + signature.function + "'");
    const std::size_t position = std::size_t(found - functions.begin());
    const VisualScriptFunction& function = *found;
    // A side the signature leaves out keeps its present parameters, but is checked again all the
    // same.
    const std::vector<VisualScriptParameter> inputs = signature.inputs.value_or(function.inputs);
    const std::vector<VisualScriptParameter> outputs = signature.outputs.value_or(function.outputs);
    vsEditCheckParameters(function, inputs, "input");
    vsEditCheckParameters(function, outputs, "output");

    const bool macro = function.macro;
    // The function's inputs show up twice, as output pins of its entry node and as input pins of
    // its call nodes; its outputs are input pins of the return node and output pins of the calls.
    // Hence four mappers from two lists, differing in the exec pin they let through.
    const VisualScriptPinMapper entryOutputs = vsEditMapper(signature.renamedInputs, inputs, "out", macro);
    const VisualScriptPinMapper callInputs = vsEditMapper(signature.renamedInputs, inputs, "in", macro);
    const VisualScriptPinMapper returnInputs = vsEditMapper(signature.renamedOutputs, outputs, "in", macro);
    const VisualScriptPinMapper callOutputs = vsEditMapper(signature.renamedOutputs, outputs, "out", macro);

    VisualScriptGraph graph = *this;
    const std::string name = function.name;
    vsEditRewriteBody(graph.nodes, graph.links, false, name, entryOutputs, callInputs, returnInputs, callOutputs);
    // Only the function at `position` owns its entry and return nodes; the main graph above owns
    // none, so it passes false.
    for (std::size_t i = 0; i < graph.functions.size(); ++i)
        vsEditRewriteBody(graph.functions[i].nodes, graph.functions[i].links, i == position, name, entryOutputs,
                          callInputs, returnInputs, callOutputs);
    graph.functions[position].inputs = inputs;
    graph.functions[position].outputs = outputs;
    return graph;
}

} // namespace quarn
