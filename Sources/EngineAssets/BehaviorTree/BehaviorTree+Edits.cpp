/*
 * Changes the nodes and links of a behaviour tree, one operation at a time or as a batch read from
 * JSON. Links are ids held in the children lists and in root, so removing or renaming a node also
 * has to update those. A batch works on a copy in a fixed order: removals, additions, updates,
 * disconnects, connects, root, then blackboard and numeric settings. An error thrown on the way
 * leaves the source tree as it was. Ids that change when nodes are added are followed through a
 * map in the later steps.
 */
#include "EngineAssets/BehaviorTree/BehaviorTree+Edits.h"

#include "EngineAssets/BehaviorTree/BehaviorTreeIDs.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONCodedLevels.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

namespace {

// Texts of a batch's field changes. A tree made in memory may hold the
// numbers written as "inf", "-inf" and "nan": those read back as that text,
// as they do for every text field of a file.
std::optional<std::string> textOf(const JSONValue& value) {
    if (const std::string* s = value.asString()) return *s;
    // Only non-finite doubles without an exact value count as text here. A finite number gives
    // nullopt, so an id of 5 is refused by the caller.
    if (const JSONValue::Double* d = value.asDouble(); d && !d->exact && !std::isfinite(d->value))
        return std::string(std::isnan(d->value) ? "nan" : d->value < 0 ? "-inf" : "inf");
    return std::nullopt;
}

void eraseAll(std::vector<std::string>& list, std::string_view id) {
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

// Changes only the references to a node. The caller sets the node's own id.
void renameLinks(BehaviorTree& tree, const std::string& oldID, const std::string& newID) {
    for (BehaviorNode& n : tree.nodes)
        for (std::string& child : n.children)
            if (child == oldID) child = newID;
    if (tree.root == oldID) tree.root = newID;
}

// Values of the batch that the coding layer could not write back are
// refused on reading, as they are in tree files.
void checkLevels(KeyedDecodingContainer& c, const char* field,
                 const std::optional<std::map<std::string, JSONValue>>& values, std::size_t limit) {
    // An absent field has nothing to check. For a present one, the field name and key are passed
    // along to tell which value was refused.
    if (!values) return;
    for (const auto& [key, value] : *values) requireWritesBack(value, c.codingPath(), {field, key}, limit);
}

} // namespace

// MARK: Errors

BehaviorTreeEditError BehaviorTreeEditError::noNode(const std::string& id) {
    BehaviorTreeEditError error(Kind::noNode, "no node '" + id + "'");
    error.id = id;
    return error;
}

BehaviorTreeEditError BehaviorTreeEditError::idTaken(const std::string& id) {
    BehaviorTreeEditError error(Kind::idTaken, "the id '" + id + "' is already used");
    error.id = id;
    return error;
}

// Fills parent and child and leaves id alone, unlike noNode and idTaken, which fill id.
BehaviorTreeEditError BehaviorTreeEditError::cycle(const std::string& parent, const std::string& child) {
    BehaviorTreeEditError error(Kind::cycle, "putting '" + child + "' under '" + parent + "' would make a cycle");
    error.parent = parent;
    error.child = child;
    return error;
}

BehaviorTreeEditError BehaviorTreeEditError::badField(const std::string& message) {
    return BehaviorTreeEditError(Kind::badField, message);
}

// MARK: Coding

void BehaviorConnection::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(parent, "parent");
    c.encode(child, "child");
    c.encodeIfPresent(index, "index");
}

BehaviorConnection BehaviorConnection::decode(Decoder& decoder) {
    auto c = decoder.container();
    BehaviorConnection connection;
    connection.parent = c.decode<std::string>("parent");
    connection.child = c.decode<std::string>("child");
    connection.index = c.decodeIfPresent<int64_t>("index");
    return connection;
}

// Absent fields are left out, so a decoded batch can tell "not mentioned" from an empty list or
// text. That matters for root, where an empty text clears the tree's root.
void BehaviorTreeEdit::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(removeNodes, "removeNodes");
    c.encodeIfPresent(addNodes, "addNodes");
    c.encodeIfPresent(updateNodes, "updateNodes");
    c.encodeIfPresent(disconnect, "disconnect");
    c.encodeIfPresent(connect, "connect");
    c.encodeIfPresent(root, "root");
    c.encodeIfPresent(blackboard, "blackboard");
    c.encodeIfPresent(speed, "speed");
    c.encodeIfPresent(turnSpeed, "turnSpeed");
    c.encodeIfPresent(tickRate, "tickRate");
}

BehaviorTreeEdit BehaviorTreeEdit::decode(Decoder& decoder) {
    auto c = decoder.container();
    BehaviorTreeEdit edit;
    edit.removeNodes = c.decodeIfPresent<std::vector<std::string>>("removeNodes");
    edit.addNodes = c.decodeIfPresent<std::vector<BehaviorNode>>("addNodes");
    edit.updateNodes = c.decodeIfPresent<std::map<std::string, JSONValue>>("updateNodes");
    edit.disconnect = c.decodeIfPresent<std::vector<BehaviorConnection>>("disconnect");
    edit.connect = c.decodeIfPresent<std::vector<BehaviorConnection>>("connect");
    edit.root = c.decodeIfPresent<std::string>("root");
    edit.blackboard = c.decodeIfPresent<std::map<std::string, JSONValue>>("blackboard");
    edit.speed = c.decodeIfPresent<double>("speed");
    edit.turnSpeed = c.decodeIfPresent<double>("turnSpeed");
    edit.tickRate = c.decodeIfPresent<double>("tickRate");
    // An update object is one level above the parameters it sets.
    checkLevels(c, "updateNodes", edit.updateNodes, maxCodedNesting + 1);
    checkLevels(c, "blackboard", edit.blackboard, maxCodedNesting);
    return edit;
}

BehaviorTreeEdit BehaviorTreeEdit::fromJSON(std::string_view bytes) {
    return AssetJSON::decodeFile<BehaviorTreeEdit>(bytes);
}

// MARK: Single operations

void BehaviorTree::removeNode(std::string_view id) {
    // Only the node itself goes. Its children stay in the tree without this parent; removeSubtree
    // takes them along.
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [&](const BehaviorNode& n) { return n.id == id; }),
                nodes.end());
    for (BehaviorNode& n : nodes) eraseAll(n.children, id);
    if (root == id) root.clear();
}

void BehaviorTree::renameNode(const std::string& oldID, const std::string& newID) {
    // Returns before any lookup, so renaming an id to itself succeeds even when no node has it.
    if (oldID == newID) return;
    std::optional<std::size_t> at = index(oldID);
    if (!at) throw BehaviorTreeEditError::noNode(oldID);
    // Both checks come before the first change, so a refused rename leaves the tree untouched.
    if (index(newID)) throw BehaviorTreeEditError::idTaken(newID);
    nodes[*at].id = newID;
    renameLinks(*this, oldID, newID);
}

void BehaviorTree::connect(const std::string& child, const std::string& parent, std::optional<int64_t> position) {
    std::optional<std::size_t> parentAt = index(parent);
    if (!parentAt) throw BehaviorTreeEditError::noNode(parent);
    if (!index(child)) throw BehaviorTreeEditError::noNode(child);
    // The parent must not lie below the child, or the new link would close a loop. This is the
    // last check; nothing has been changed before it.
    if (subtree(child).count(parent)) throw BehaviorTreeEditError::cycle(parent, child);
    std::vector<std::string>& list = nodes[*parentAt].children;
    // The position counts entries in the list as it is before the child is taken out; without one
    // the child goes last.
    int64_t place = position ? *position : int64_t(list.size());
    auto first = std::find(list.begin(), list.end(), child);
    // Taking the child out shifts the entries after it.
    if (first != list.end() && int64_t(first - list.begin()) < place) --place;
    // Removed from every node, not just one, so the child ends up with a single parent. With [a,
    // b, c], connecting a at 2 lowers the place to 1, leaves [b, c] and gives [b, a, c].
    for (BehaviorNode& n : nodes) eraseAll(n.children, child);
    // A negative position becomes the front and one past the end becomes the end. The clamp has to
    // follow the removal, which may have shortened this list.
    place = std::clamp<int64_t>(place, 0, int64_t(list.size()));
    list.insert(list.begin() + place, child);
    // A node that now has a parent can no longer be the root, so the tree is left without one
    // until it is set again.
    if (root == child) root.clear();
}

void BehaviorTree::removeSubtree(std::string_view id) {
    // Collected before anything is erased, while the links are still there to follow. The set owns
    // its strings, so it stays valid as nodes go.
    std::set<std::string, std::less<>> gone = subtree(id);
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [&](const BehaviorNode& n) { return gone.count(n.id) != 0; }),
                nodes.end());
    for (BehaviorNode& n : nodes)
        n.children.erase(std::remove_if(n.children.begin(), n.children.end(),
                                        [&](const std::string& c) { return gone.count(c) != 0; }),
                         n.children.end());
    if (gone.count(root)) root.clear();
}

std::string BehaviorTree::addNode(BehaviorNodeKind kind, const std::optional<std::string>& parent,
                                  std::optional<int64_t> position) {
    std::string id = uniqueID(name(kind));
    nodes.emplace_back(id, kind);
    if (parent) {
        try {
            // connect needs the node to be in the tree already, hence the append first. On success
            // root is not touched here.
            connect(id, *parent, position);
            return id;
        } catch (const BehaviorTreeEditError&) {
            // The node stays, unattached.
        }
    }
    // Reached with no parent or after a failed connect. The first node of an empty tree becomes
    // the root; later ones leave root as it is.
    if (nodes.size() == 1) root = id;
    return id;
}

// Swaps the child with the sibling offset places away and does not shift those between: in [a, b,
// c], moving a by 2 gives [c, b, a]. A move past either end does nothing, and only the first
// parent that lists the id is changed.
void BehaviorTree::moveNode(std::string_view id, int64_t offset) {
    for (BehaviorNode& n : nodes) {
        auto it = std::find(n.children.begin(), n.children.end(), id);
        if (it == n.children.end()) continue;
        std::size_t from = std::size_t(it - n.children.begin());
        std::size_t count = n.children.size();
        std::size_t to;
        if (offset >= 0) {
            // Compared as a distance to the end, so adding a huge offset to from cannot overflow.
            if (uint64_t(offset) >= count - from) return;
            to = from + std::size_t(offset);
        } else {
            // -(offset + 1) cannot overflow, also for the most negative offset.
            uint64_t back = uint64_t(-(offset + 1)) + 1;
            if (back > from) return;
            to = from - std::size_t(back);
        }
        std::swap(n.children[from], n.children[to]);
        return;
    }
}

// MARK: Batches

BehaviorTree BehaviorTree::applying(const BehaviorTreeEdit& edit) const {
    // Every step works on this copy, which is returned only when all have passed.
    BehaviorTree tree = *this;

    // Removals come first, so their ids are free for the nodes added next.
    if (edit.removeNodes)
        for (const std::string& id : *edit.removeNodes) {
            // Checked against the tree as already reduced, so an id listed twice throws on its
            // second turn.
            if (!tree.index(id)) throw BehaviorTreeEditError::noNode(id);
            tree.removeNode(id);
        }

    // From the id a batch gives an added node to the id it received, kept only where they differ.
    // If the tree already has "wait" and the batch adds another "wait", that name means the new
    // node in the later steps.
    std::unordered_map<std::string, std::string> idMap;
    auto mapped = [&](const std::string& id) -> const std::string& {
        auto it = idMap.find(id);
        return it == idMap.end() ? id : it->second;
    };

    std::size_t firstAdded = tree.nodes.size();
    if (edit.addNodes && !edit.addNodes->empty()) {
        // Reserved up front, so the ids the set refers to never move.
        tree.nodes.reserve(tree.nodes.size() + edit.addNodes->size());
        std::unordered_set<std::string_view> taken;
        taken.reserve(tree.nodes.capacity());
        for (const BehaviorNode& n : tree.nodes) taken.insert(n.id);
        for (const BehaviorNode& added : *edit.addNodes) {
            // A node without an id gets one based on its type. Ids given out earlier in this batch
            // count as taken too.
            std::string received = uniqueBehaviorID(added.id.empty() ? std::string_view(added.type) : added.id,
                                                    [&](const std::string& id) { return taken.count(id) != 0; });
            if (!added.id.empty() && added.id != received) idMap[added.id] = received;
            BehaviorNode& placed = tree.nodes.emplace_back(added);
            placed.id = std::move(received);
            // Inserted only once the id sits in its final place, because the set holds views and
            // not copies.
            taken.insert(placed.id);
        }
        // Done after all nodes are placed, since one may list a child that is added after it.
        // Nodes that were in the tree before keep their links.
        for (std::size_t i = firstAdded; i < tree.nodes.size(); ++i)
            for (std::string& child : tree.nodes[i].children) child = mapped(child);
    }

    if (edit.updateNodes) {
        // Rebuilt after a node changes its id, since it refers to the ids.
        std::optional<BehaviorTreeIDs> ids;
        auto find = [&](const std::string& id) -> std::optional<std::size_t> {
            if (!ids) ids.emplace(tree.nodes);
            return ids->index(id);
        };
        for (const auto& [key, change] : *edit.updateNodes) {
            std::string id = mapped(key);
            // The index stays good for the whole entry: updates change nodes but neither add nor
            // remove them.
            std::optional<std::size_t> at = find(id);
            if (!at) throw BehaviorTreeEditError::noNode(id);
            const JSONObject* fields = change.asObject();
            if (!fields) throw BehaviorTreeEditError::badField("updateNodes." + id + " must be an object");
            // Keys in ascending order: "children" < "id" < "name" < "type".
            for (const JSONMember& field : *fields) {
                BehaviorNode& node = tree.nodes[*at];
                if (field.key == "id") {
                    std::optional<std::string> newID = textOf(field.value);
                    if (!newID || newID->empty()) throw BehaviorTreeEditError::badField("id must be text");
                    if (*newID == node.id) continue;
                    // The lookup includes earlier renames of this batch, because the table is
                    // rebuilt after each one.
                    if (find(*newID)) throw BehaviorTreeEditError::idTaken(*newID);
                    // Copied because renameLinks needs the old id after the node's own has been
                    // overwritten. The rename does not enter idMap, so later entries and steps
                    // must use the new id.
                    std::string oldID = node.id;
                    ids.reset();
                    node.id = *newID;
                    renameLinks(tree, oldID, *newID);
                } else if (field.key == "type") {
                    std::optional<std::string> type = textOf(field.value);
                    if (!type) throw BehaviorTreeEditError::badField("type must be text");
                    node.type = std::move(*type);
                } else if (field.key == "name") {
                    // Anything that is not text, null included, empties the name, where id and
                    // type would throw.
                    node.name = textOf(field.value).value_or(std::string());
                } else if (field.key == "children") {
                    const JSONArray* list = field.value.asArray();
                    if (!list) throw BehaviorTreeEditError::badField("children must be a list of ids");
                    std::vector<std::string> children;
                    // Replaces the whole list. Elements that are not text are skipped, and ids of
                    // nodes added in this batch are translated.
                    for (const JSONValue& element : *list)
                        if (std::optional<std::string> child = textOf(element)) children.push_back(mapped(*child));
                    node.children = std::move(children);
                } else if (field.value.isNull()) {
                    // Any other key is a parameter: null removes it, and other values set or
                    // replace it.
                    node.params.erase(field.key);
                } else {
                    node.params[field.key] = field.value;
                }
            }
        }
    }

    if (edit.disconnect)
        for (const BehaviorConnection& link : *edit.disconnect) {
            const std::string& parent = mapped(link.parent);
            std::optional<std::size_t> at = tree.index(parent);
            if (!at) throw BehaviorTreeEditError::noNode(parent);
            // An absent link is no error; only an unknown parent is.
            eraseAll(tree.nodes[*at].children, mapped(link.child));
        }

    if (edit.connect)
        for (const BehaviorConnection& link : *edit.connect) tree.connect(mapped(link.child), mapped(link.parent), link.index);

    // Comes after the connects, which clear root when the root node gets a parent, so a batch can
    // do that and name a new root. An empty text leaves the tree without a root.
    if (edit.root) {
        const std::string& root = mapped(*edit.root);
        if (!root.empty() && !tree.index(root)) throw BehaviorTreeEditError::noNode(root);
        tree.root = root;
    }

    if (edit.blackboard)
        for (const auto& [key, value] : *edit.blackboard) {
            // Null removes the entry, so a batch cannot store null on the blackboard. Keys it does
            // not name keep their values.
            if (value.isNull()) tree.blackboard.erase(key);
            else tree.blackboard[key] = value;
        }

    if (edit.speed) tree.speed = *edit.speed;
    if (edit.turnSpeed) tree.turnSpeed = *edit.turnSpeed;
    if (edit.tickRate) tree.tickRate = *edit.tickRate;
    return tree;
}

} // namespace quarn
