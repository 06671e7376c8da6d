/*
 * Reads batches of edits and applies them to a dialogue. `applying` works on a copy and runs the
 * parts in a fixed order, from speakers and variables through node removal, addition and update to
 * connections, start, keys and layout. The node helpers keep links in step: removing a node clears
 * the links to it, and renaming one redirects them. A part that can't be carried out throws, which
 * drops the copy, so the caller gets the whole batch or keeps the original as it was.
 */
#include "EngineAssets/Dialogue/DialogueEdit.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quarn {

// MARK: Coding

void DialogueConnection::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(from, "from");
    c.encode(to, "to");
    c.encodeIfPresent(choice, "choice");
    c.encodeIfPresent(text, "text");
    c.encodeIfPresent(branch, "branch");
}

// Both ends are required keys, but "to" may be an empty string, which `connect` takes as removing
// the link.
DialogueConnection DialogueConnection::decode(Decoder& decoder) {
    auto c = decoder.container();
    DialogueConnection connection;
    connection.from = c.decode<std::string>("from");
    connection.to = c.decode<std::string>("to");
    connection.choice = c.decodeIfPresent<int64_t>("choice");
    connection.text = c.decodeIfPresent<std::string>("text");
    connection.branch = c.decodeIfPresent<std::string>("branch");
    return connection;
}

void DialogueEdit::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(speakers, "speakers");
    c.encodeIfPresent(removeSpeakers, "removeSpeakers");
    c.encodeIfPresent(variables, "variables");
    c.encodeIfPresent(removeVariables, "removeVariables");
    c.encodeIfPresent(removeNodes, "removeNodes");
    c.encodeIfPresent(addNodes, "addNodes");
    c.encodeIfPresent(updateNodes, "updateNodes");
    c.encodeIfPresent(connect, "connect");
    c.encodeIfPresent(start, "start");
    c.encodeIfPresent(generateKeys, "generateKeys");
    c.encodeIfPresent(layout, "layout");
    c.encodeIfPresent(uiLayout, "uiLayout");
}

DialogueEdit DialogueEdit::decode(Decoder& decoder) {
    // Absent parts stay absent rather than becoming empty, because `applying` tells them apart: an
    // empty "start" clears the start, while a missing one leaves it alone.
    auto c = decoder.container();
    DialogueEdit edit;
    edit.speakers = c.decodeIfPresent<std::vector<DialogueSpeaker>>("speakers");
    edit.removeSpeakers = c.decodeIfPresent<std::vector<std::string>>("removeSpeakers");
    edit.variables = c.decodeIfPresent<std::vector<DialogueVariable>>("variables");
    edit.removeVariables = c.decodeIfPresent<std::vector<std::string>>("removeVariables");
    edit.removeNodes = c.decodeIfPresent<std::vector<std::string>>("removeNodes");
    edit.addNodes = c.decodeIfPresent<std::vector<DialogueNode>>("addNodes");
    edit.updateNodes = c.decodeIfPresent<std::map<std::string, JSONValue>>("updateNodes");
    edit.connect = c.decodeIfPresent<std::vector<DialogueConnection>>("connect");
    edit.start = c.decodeIfPresent<std::string>("start");
    edit.generateKeys = c.decodeIfPresent<std::string>("generateKeys");
    edit.layout = c.decodeIfPresent<bool>("layout");
    edit.uiLayout = c.decodeIfPresent<std::string>("uiLayout");
    return edit;
}

DialogueEdit DialogueEdit::fromJSON(std::string_view bytes) { return AssetJSON::decodeFile<DialogueEdit>(bytes); }

// MARK: Single operations

namespace {

// Sets every link and the start that name `from` to `to`.
void relinkNodes(DialogueAsset& dialogue, const std::string& from, const std::string& to) {
    // Compares the whole id, so renaming "a" leaves a link to "a1" alone.
    auto swap = [&](std::string& link) {
        if (link == from) link = to;
    };
    for (DialogueNode& node : dialogue.nodes) {
        swap(node.next);
        swap(node.elseNext);
        for (DialogueChoice& choice : node.choices) swap(choice.next);
    }
    swap(dialogue.start);
}

template <class Part, class Key>
void addOrReplaceParts(std::vector<Part>& parts, const std::vector<Part>& given, Key key) {
    // A part with a known key is replaced whole and keeps its place in the list; a new one goes to
    // the end. Parts added here are searched too, so when the given list names a key twice, the
    // later one wins.
    for (const Part& part : given) {
        auto same = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return key(p) == key(part); });
        if (same != parts.end()) *same = part;
        else parts.push_back(part);
    }
}

template <class Part, class Key>
void removeNamedParts(std::vector<Part>& parts, const std::vector<std::string>& names, Key key) {
    // The views point into `names`, which outlives the set. Names that match nothing are ignored.
    std::unordered_set<std::string_view> gone(names.begin(), names.end());
    parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const Part& p) { return gone.count(key(p)) != 0; }),
                parts.end());
}

} // namespace

void DialogueAsset::connect(const DialogueConnection& connection) {
    const std::string& from = connection.from;
    const std::string& to = connection.to;
    // Each check that can throw comes before the first write, so a refused connection leaves the
    // node unchanged.
    std::optional<std::size_t> at = nodeIndex(from);
    if (!at) throw DialogueError("no node '" + from + "' to connect from");
    if (!to.empty() && !nodeIndex(to)) throw DialogueError("no node '" + to + "' to connect to");
    DialogueNode& node = nodes[*at];
    switch (node.type) {
    case DialogueNodeType::end: throw DialogueError("node '" + from + "' is an end node: it has no links");
    case DialogueNodeType::condition:
        // Any other branch value leaves the switch: "next" or none sets the plain link, and the
        // rest are refused below.
        if (connection.branch == "else") {
            node.elseNext = to;
            return;
        }
        break;
    case DialogueNodeType::choice:
        // The index wins over the text. With both given, the existing option is redirected and its
        // text replaced; with only a text, a new option is appended; with neither, the node's own
        // `next` is set.
        if (connection.choice) {
            int64_t index = *connection.choice;
            // The sign is tested first, since -1 cast to unsigned would be a huge number. With two
            // options, 0 and 1 pass and 2 is refused.
            if (index < 0 || uint64_t(index) >= node.choices.size())
                throw DialogueError("node '" + from + "' has no option " + std::to_string(index));
            DialogueChoice& choice = node.choices[std::size_t(index)];
            choice.next = to;
            if (connection.text) choice.text = *connection.text;
            return;
        }
        if (connection.text) {
            node.choices.push_back(DialogueChoice{.text = *connection.text, .next = to});
            return;
        }
        break;
    default: break;
    }
    // Reached by node types without a special case too, so "else" on a line node throws here
    // instead of being silently stored as `next`.
    if (connection.branch && *connection.branch != "next")
        throw DialogueError("branch '" + *connection.branch + "' only applies to condition nodes (\"else\")");
    node.next = to;
}

void DialogueAsset::generateKeys(std::string_view prefix) {
    // With the prefix "intro", node "n1" gets the key "intro.n1" and its second option
    // "intro.n1.1". An empty prefix gives "n1" and "n1.1", without a leading dot.
    std::string stem = prefix.empty() ? std::string() : std::string(prefix) + ".";
    for (DialogueNode& node : nodes) {
        bool spoken = node.type == DialogueNodeType::line || node.type == DialogueNodeType::choice;
        // Existing keys are kept, so running this again changes nothing already named. Options are
        // treated more loosely than nodes: they get a key even when their text is empty and
        // whatever the node's type.
        if (node.key.empty() && !node.text.empty() && spoken) node.key = stem + node.id;
        for (std::size_t k = 0; k < node.choices.size(); ++k)
            if (node.choices[k].key.empty()) node.choices[k].key = stem + node.id + "." + std::to_string(k);
    }
}

// MARK: Batches

namespace {

void removeDialogueNodes(DialogueAsset& d, const std::vector<std::string>& ids) {
    std::unordered_set<std::string_view> gone(ids.begin(), ids.end());
    d.nodes.erase(std::remove_if(d.nodes.begin(), d.nodes.end(),
                                 [&](const DialogueNode& n) { return gone.count(n.id) != 0; }),
                  d.nodes.end());
    // Links to removed nodes are emptied, so the remaining nodes and the start don't name an id
    // that is gone.
    auto cut = [&](std::string& link) {
        if (gone.count(link)) link.clear();
    };
    for (DialogueNode& node : d.nodes) {
        cut(node.next);
        cut(node.elseNext);
        for (DialogueChoice& choice : node.choices) cut(choice.next);
    }
    cut(d.start);
}

void addDialogueNodes(DialogueAsset& d, const std::vector<DialogueNode>& added) {
    // The ids in use, so a free id is known without a scan per node; only a
    // taken or empty one asks for a fresh id.
    std::unordered_set<std::string> taken;
    taken.reserve(d.nodes.size() + added.size());
    for (const DialogueNode& n : d.nodes) taken.insert(n.id);
    d.nodes.reserve(d.nodes.size() + added.size());
    for (const DialogueNode& node : added) {
        std::string id = node.id;
        // A taken id is the base for a fresh one; an empty id uses the name of the node's type.
        // Nodes placed earlier in this loop count as taken, so two added nodes with the same id
        // end up with different ones.
        if (id.empty() || taken.count(id))
            id = d.uniqueNodeID(id.empty() ? EnumText<DialogueNodeType>::name(node.type) : std::string_view(id));
        DialogueNode& placed = d.nodes.emplace_back(node);
        placed.id = id;
        taken.insert(std::move(id));
    }
}

// Merges the given fields over the node's file form and reads the result back, so an update obeys
// the same rules as a file. A list such as "choices" is replaced whole, not merged item by item.
void updateDialogueNode(DialogueAsset& d, const std::string& key, const JSONValue& change) {
    std::optional<std::size_t> at = d.nodeIndex(key);
    if (!at) throw DialogueError("no node '" + key + "' to update");
    const JSONObject* fields = change.asObject();
    if (!fields) throw DialogueError("updateNodes['" + key + "'] must be an object of fields");

    JSONValue merged = JSONObject();
    try {
        JSONValue form = AssetJSON::value(d.nodes[*at]);
        if (form.isObject()) merged = std::move(form);
    } catch (const EncodingError&) {
        // A node that has no file form starts from no fields.
    }
    JSONObject& object = *merged.asObject();
    for (const JSONMember& field : *fields) {
        // Null removes the field, and the node then reads back with that field's default.
        if (field.value.isNull()) object.erase(field.key);
        else object.set(field.key, field.value);
    }
    // Covers an update that sets "id" to null, and a node that had no file form: both keep their
    // current id.
    if (!object.contains("id")) object.set("id", JSONValue(key));

    DialogueNode node;
    try {
        node = AssetJSON::decode<DialogueNode>(merged);
    } catch (const DecodingError& error) {
        throw DialogueError("node '" + key + "': " + DialogueAsset::describe(error));
    }
    if (node.id == key) {
        d.nodes[*at] = std::move(node);
        return;
    }
    std::string renamed = node.id;
    // The old node is still in the list here, but under `key`, which differs from `renamed`, so a
    // match is another node.
    if (renamed.empty() || d.nodeIndex(renamed))
        throw DialogueError("can't rename '" + key + "' to '" + renamed + "': empty or taken");
    d.nodes[*at] = std::move(node);
    // Runs after the node is stored, so its links to itself follow the new id as well.
    relinkNodes(d, key, renamed);
}

} // namespace

DialogueAsset DialogueAsset::applying(const DialogueEdit& edit) const {
    DialogueAsset d = *this;
    auto speakerID = [](const DialogueSpeaker& s) -> std::string_view { return s.id; };
    auto variableName = [](const DialogueVariable& v) -> std::string_view { return v.name; };

    // Additions come before removals here, so a speaker or variable named in both lists ends up
    // removed.
    if (edit.speakers) addOrReplaceParts(d.speakers, *edit.speakers, speakerID);
    if (edit.removeSpeakers) removeNamedParts(d.speakers, *edit.removeSpeakers, speakerID);
    if (edit.variables) addOrReplaceParts(d.variables, *edit.variables, variableName);
    if (edit.removeVariables) removeNamedParts(d.variables, *edit.removeVariables, variableName);
    // Removal first, so an added node may take a removed node's id.
    if (edit.removeNodes && !edit.removeNodes->empty()) removeDialogueNodes(d, *edit.removeNodes);
    if (edit.addNodes) addDialogueNodes(d, *edit.addNodes);
    // Updates run in the sorted order of their keys, each seeing the renames before it.
    // Connections and the start come later and must use the new ids.
    if (edit.updateNodes)
        for (const auto& [key, change] : *edit.updateNodes) updateDialogueNode(d, key, change);
    if (edit.connect)
        for (const DialogueConnection& connection : *edit.connect) d.connect(connection);
    if (edit.start) {
        if (!edit.start->empty() && !d.nodeIndex(*edit.start))
            throw DialogueError("no node '" + *edit.start + "' to start at");
        d.start = *edit.start;
    }
    if (edit.generateKeys) d.generateKeys(*edit.generateKeys);
    // Only an explicit true clears the positions; absent and false leave them. Clearing has to
    // come before `placeUnpositionedNodes`, which then finds every node without a position.
    if (edit.layout == true)
        for (DialogueNode& node : d.nodes) node.position.reset();
    if (edit.uiLayout) d.uiLayout = std::string(utf8::trimmingHorizontalWhiteSpace(*edit.uiLayout));
    d.placeUnpositionedNodes();
    return d;
}

} // namespace quarn
