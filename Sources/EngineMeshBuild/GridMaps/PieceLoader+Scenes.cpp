// Prefab pieces as scene data: node trees and scene files flattened into
// entities with stable uids, variant chains resolved through the loader's
// imports with their overrides applied, and the result written back out.
#include "EngineMeshBuild/GridMaps/PieceLoader.h"

#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

namespace {

// Entity values become the plain object an engine file writes for them.
JSONValue pieceSceneWithoutEntities(const JSONValue& value) {
    // An entity with index 7 and generation 2 becomes {"$entity": [7, 2]}. The copying pass below
    // calls back into this branch for a single value, so it has to return before the scan starts.
    if (const Entity* entity = value.asEntity()) {
        JSONObject object;
        object.set("$entity", JSONValue(JSONArray{JSONValue(int64_t(entity->index)), JSONValue(int64_t(entity->generation))}));
        return JSONValue(std::move(object));
    }
    bool plain = true;
    // Most trees hold none; only then is a copy rebuilt.
    std::vector<const JSONValue*> pending{&value};
    // An explicit stack rather than recursion, so a deep tree does not use up the call stack. The
    // scan ends at the first entity it meets.
    while (plain && !pending.empty()) {
        const JSONValue* v = pending.back();
        pending.pop_back();
        if (v->isEntity()) plain = false;
        else if (const JSONArray* a = v->asArray())
            for (const JSONValue& e : *a) pending.push_back(&e);
        else if (const JSONObject* o = v->asObject())
            for (const auto& member : *o) pending.push_back(&member.value);
    }
    if (plain) return value;
    JSONValue copy = value;
    std::vector<JSONValue*> work{&copy};
    // The pointers into the copy stay valid because values are replaced in place and no array or
    // object changes size. A replaced entity is not descended into; its new object holds just two
    // integers.
    while (!work.empty()) {
        JSONValue* v = work.back();
        work.pop_back();
        if (const Entity* entity = v->asEntity()) {
            *v = pieceSceneWithoutEntities(JSONValue(*entity));
        } else if (JSONArray* a = v->asArray()) {
            for (JSONValue& e : *a) work.push_back(&e);
        } else if (JSONObject* o = v->asObject()) {
            for (auto& member : *o) work.push_back(&member.value);
        }
    }
    return copy;
}

// Splits at dots and keeps empty pieces: "items.2" gives "items" and "2", "a..b" gives "a", "" and
// "b". A missing or empty path gives an empty list, which apply() refuses for element removals.
std::vector<std::string> pieceSceneSplitKeepingEmpty(const std::optional<std::string>& path) {
    std::vector<std::string> pieces;
    if (!path || path->empty()) return pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path->find('.', start);
        if (dot == std::string::npos) {
            pieces.push_back(path->substr(start));
            return pieces;
        }
        pieces.push_back(path->substr(start, dot - start));
        start = dot + 1;
    }
}

/// The path piece of the n-th child of one name: "#n" from the second on.
std::string pieceSceneChildPath(const std::string& parentPath, const std::string& name,
                                std::unordered_map<std::string, int64_t>& counts) {
    // `counts` belongs to one parent and starts a new name at zero, so two children called Wheel
    // under Car get "Car/Wheel" and "Car/Wheel#2". The paths are fed to stableID, so a change to
    // this format, or to the order in which children are counted, changes uids.
    int64_t n = ++counts[name];
    std::string path = parentPath + "/" + name;
    if (n >= 2) path += "#" + std::to_string(n);
    return path;
}

/// An integer of a scene record: an integer, or a double holding one exactly.
std::optional<int64_t> pieceSceneRecordInteger(const JSONValue& value) {
    if (const int64_t* number = value.asInt()) return *number;
    if (const JSONValue::Double* d = value.asDouble()) {
        double v = d->value;
        // The upper bound is strict because 2^63 is a double but does not fit int64_t, while -2^63
        // does. So 3.0 gives 3, and 3.5, NaN and 9223372036854775808.0 give none. The tests must
        // precede the cast, which is undefined for values out of range.
        if (std::isfinite(v) && std::trunc(v) == v && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
            return int64_t(v);
    }
    return std::nullopt;
}

} // namespace

JSONValue PieceLoader::PlainJSON::parse(std::string_view bytes) {
    JSONValueParser::Options options;
    options.entityReferences = false;
    options.nonFiniteStrings = false;
    options.keepLastDuplicate = true;
    return JSONValueParser::parse(bytes, options);
}

void PieceLoader::PlainJSON::encode(Encoder& encoder) const { Coding<JSONValue>::encode(value, encoder); }

PieceLoader::PlainJSON PieceLoader::PlainJSON::decode(Decoder& decoder) {
    // A tree decoder already holds the value, so it is taken whole with its entities made plain.
    // For other decoders the type is found by trying one after another.
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) return {pieceSceneWithoutEntities(tree->value())};
    // A read that throws means the value has another type, so the exception becomes an empty
    // result and the next type gets its turn.
    auto attempt = [](auto&& read) -> std::optional<JSONValue> {
        try {
            return JSONValue(read());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    {
        SingleValueDecodingContainer single = decoder.singleValueContainer();
        if (single.decodeNil()) return {JSONValue()};
        if (auto v = attempt([&] { return single.decode<bool>(); })) return {std::move(*v)};
        // Tried before double, so a number that reads as int64_t keeps its integer form.
        if (auto v = attempt([&] { return single.decode<int64_t>(); })) return {std::move(*v)};
        if (auto v = attempt([&] { return single.decode<double>(); })) return {std::move(*v)};
        if (auto v = attempt([&] { return single.decode<std::string>(); })) return {std::move(*v)};
    }
    try {
        // Elements are PlainJSON again, so nesting is handled by recursion. A failure in an
        // element also ends in the catch below, and the value is then tried as an object.
        std::vector<PlainJSON> elements = decoder.singleValueContainer().decode<std::vector<PlainJSON>>();
        JSONArray array;
        for (PlainJSON& element : elements) array.push_back(std::move(element.value));
        return {JSONValue(std::move(array))};
    } catch (const std::exception&) {
    }
    // The last candidate is not guarded: what the decoder throws from here on reaches the caller.
    KeyedDecodingContainer keyed = decoder.container();
    JSONObject object;
    for (const CodingKey& key : keyed.allKeys()) object.set(key.stringValue, keyed.decode<PlainJSON>(key).value);
    return {JSONValue(std::move(object))};
}

std::optional<std::vector<uint8_t>> PieceLoader::sceneData(const PrefabAsset& prefab) {
    // A stored scene is handed out byte for byte. A variant is flattened even if it has a scene,
    // because its overrides must be applied to its base.
    if (!prefab.variant && prefab.scene) return *prefab.scene;
    std::optional<std::vector<SceneEntity>> flat = sceneEntities(prefab, 0);
    if (!flat) return std::nullopt;
    return sceneFile(*flat);
}

std::optional<std::vector<PieceLoader::SceneEntity>> PieceLoader::sceneEntities(const PrefabAsset& prefab,
                                                                                int64_t depth) {
    if (prefab.variant) {
        // Ends variant chains that lead back to themselves. `depth` counts the variants already
        // entered, so a chain of variantDepthLimit variants over a plain prefab still resolves,
        // and one more gives none for the whole piece.
        if (depth >= variantDepthLimit) return std::nullopt;
        const ImportedAsset* base = imported(prefab.variant->base.asset);
        if (!base) return std::nullopt;
        const ImportedObject* object = base->object(prefab.variant->base.subAsset, AssetKind::prefab);
        if (!object || !object->value.prefab()) return std::nullopt;
        std::optional<std::vector<SceneEntity>> flat = sceneEntities(*object->value.prefab(), depth + 1);
        if (!flat) return std::nullopt;
        // Counts the entities without a parent. An empty base, or one with two roots, is refused
        // before any override is applied.
        if (std::count_if(flat->begin(), flat->end(), [](const SceneEntity& e) { return !e.parent; }) != 1)
            return std::nullopt;
        // The base comes back with its own overrides already in, so along a chain the outermost
        // variant has the last word on a field. `prefab` may itself lie in an imported asset and
        // is read here after deeper imports, so imported() has to keep earlier results in place.
        apply(prefab.variant->overrides, *flat);
        return flat;
    }
    // A scene, where there is one, wins over the node tree.
    if (prefab.scene) return entities(std::span<const uint8_t>(*prefab.scene));
    return entities(prefab.roots);
}

// Flattens depth first: a parent comes out ahead of its children, and siblings keep their order.
// Name, transform, mesh and material carry over; other parts of a node are not written.
std::vector<PieceLoader::SceneEntity> PieceLoader::entities(const std::vector<PrefabNode>& roots) {
    std::vector<SceneEntity> out;
    struct Visit {
        const PrefabNode* node;
        std::optional<std::string> parent;
        std::string path;
    };
    // Explicit stack: trees from files may be deep. Pushed in reverse so
    // they come off in order.
    std::vector<Visit> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({&*it, std::nullopt, it->name});
    while (!stack.empty()) {
        Visit visit = std::move(stack.back());
        stack.pop_back();
        const PrefabNode& node = *visit.node;
        SceneEntity entity;
        // Derived from the names along the path, so renaming a node also changes the uids of its
        // descendants, and variant overrides that name the old uids no longer find them.
        entity.uid = stableID(visit.path).description();
        entity.parent = std::move(visit.parent);
        JSONObject name;
        name.set("value", JSONValue(node.name));
        entity.components.emplace("Name", JSONValue(std::move(name)));
        // A transform that cannot be encoded costs the entity this component, not the piece its
        // scene.
        try {
            entity.components.emplace("Transform", JSONValue::encoding(node.transform));
        } catch (const std::exception&) {
        }
        if (node.mesh) {
            JSONObject renderer;
            renderer.set("mesh", JSONValue(node.mesh->description()));
            if (node.material) renderer.set("material", JSONValue(node.material->description()));
            entity.components.emplace("MeshRenderer", JSONValue(std::move(renderer)));
        }
        std::unordered_map<std::string, int64_t> counts;
        std::vector<Visit> children;
        children.reserve(node.children.size());
        // Paths are made in child order, ahead of the reversed push, so that the first of two
        // equal names is the one without a number.
        for (const PrefabNode& child : node.children)
            children.push_back({&child, entity.uid, pieceSceneChildPath(visit.path, child.name, counts)});
        out.push_back(std::move(entity));
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
}

// One malformed record rejects the whole scene instead of being skipped. A parent, uid or
// components member that is null counts as absent.
std::optional<std::vector<PieceLoader::SceneEntity>> PieceLoader::entities(std::span<const uint8_t> scene) {
    JSONValue root;
    try {
        root = PlainJSON::parse(std::string_view(reinterpret_cast<const char*>(scene.data()), scene.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const JSONObject* file = root.asObject();
    const JSONValue* list = file ? file->find("entities") : nullptr;
    const JSONArray* records = list ? list->asArray() : nullptr;
    if (!records) return std::nullopt;

    struct State {
        // An id and not a uid, since the parent's record may come later in the list or carry no
        // uid.
        std::optional<int64_t> parent;
        std::optional<std::string> uid;
        std::map<std::string, JSONValue, std::less<>> components;
        // Used for paths. Unlike the other fields it outlasts a later record of the same id that
        // has no name.
        std::optional<std::string> name;
    };
    std::unordered_map<int64_t, State> states;
    // A repeated id is one entity, at its first place; its later records
    // change it.
    std::vector<int64_t> order;
    for (const JSONValue& value : *records) {
        const JSONObject* record = value.asObject();
        if (!record) return std::nullopt;
        const JSONValue* idValue = record->find("id");
        std::optional<int64_t> id = idValue ? pieceSceneRecordInteger(*idValue) : std::nullopt;
        if (!id) return std::nullopt;
        std::optional<int64_t> parent;
        if (const JSONValue* p = record->find("parent"); p && !p->isNull()) {
            parent = pieceSceneRecordInteger(*p);
            if (!parent) return std::nullopt;
        }
        std::optional<std::string> uid;
        if (const JSONValue* u = record->find("uid"); u && !u->isNull()) {
            if (!u->asString()) return std::nullopt;
            uid = *u->asString();
        }
        std::map<std::string, JSONValue, std::less<>> components;
        if (const JSONValue* c = record->find("components"); c && !c->isNull()) {
            const JSONObject* object = c->asObject();
            if (!object) return std::nullopt;
            for (const auto& member : *object) components.insert_or_assign(std::string(member.key), member.value);
        }
        // try_emplace leaves an existing state alone, so a repeated id is not listed in `order`
        // twice.
        auto [it, added] = states.try_emplace(*id);
        if (added) order.push_back(*id);
        State& state = it->second;
        // Parent, uid and components are replaced whole, not merged: a later record of the same id
        // without a uid clears the earlier one.
        state.parent = parent;
        state.uid = std::move(uid);
        // Has to be read before the components are moved into the state.
        if (auto nameValue = components.find("Name"); nameValue != components.end())
            if (const JSONObject* nameObject = nameValue->second.asObject())
                if (const JSONValue* text = nameObject->find("value"))
                    if (const std::string* s = text->asString()) state.name = *s;
        state.components = std::move(components);
    }

    std::unordered_map<int64_t, std::vector<int64_t>> children;
    std::vector<int64_t> roots;
    for (int64_t id : order) {
        const State& state = states.at(id);
        // A parent id that no record carries makes the entity a root, so the walk below still
        // reaches it.
        if (!state.parent || !states.contains(*state.parent))
            roots.push_back(id);
        else
            children[*state.parent].push_back(id);
    }
    // Each id has one parent, so every id is met at most once; loops are
    // never reached.
    std::vector<std::pair<int64_t, std::string>> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, states.at(*it).name.value_or(""));
    while (!stack.empty()) {
        auto [id, path] = std::move(stack.back());
        stack.pop_back();
        State& state = states.at(id);
        // A uid from the file is kept. The path is passed down regardless, so descendants without
        // a uid still get one from the names above them.
        if (!state.uid) state.uid = stableID(path).description();
        auto list = children.find(id);
        if (list == children.end()) continue;
        std::unordered_map<std::string, int64_t> counts;
        std::vector<std::pair<int64_t, std::string>> next;
        for (int64_t child : list->second)
            next.emplace_back(child, pieceSceneChildPath(path, states.at(child).name.value_or(""), counts));
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
    }

    std::vector<SceneEntity> out;
    // Runs in file order, not in the order of the walk, so a child may come out before its parent.
    for (int64_t id : order) {
        State& state = states.at(id);
        // On a parent loop and without a uid of its own: no walk names it.
        if (!state.uid) continue;
        SceneEntity entity;
        // Copied, not moved, because children further down the list still look this uid up.
        entity.uid = *state.uid;
        // The link is dropped when the parent is not listed or was left without a uid, and the
        // entity then counts as a root.
        if (state.parent)
            if (auto parent = states.find(*state.parent); parent != states.end() && parent->second.uid)
                entity.parent = *parent->second.uid;
        entity.components = std::move(state.components);
        out.push_back(std::move(entity));
    }
    return out;
}

void PieceLoader::apply(std::span<const PrefabOverride> overrides, std::vector<SceneEntity>& entities) {
    auto rank = [](const PrefabOverride& o) {
        // Added entities come after the edits and removals of rank 0. Element removals come last,
        // so field paths with array indices are applied before those arrays shrink.
        return o.kind == PrefabOverride::Kind::removedElement ? 2 : o.kind == PrefabOverride::Kind::addedEntity ? 1 : 0;
    };
    auto indexOf = [](const PrefabOverride& o) -> int64_t {
        // With the descending sort below, -1 puts a path without an index behind those that have
        // one.
        if (!o.path) return -1;
        return lastIndex(*o.path).value_or(-1);
    };
    std::vector<std::size_t> order(overrides.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<int64_t> indices(overrides.size());
    for (std::size_t i = 0; i < order.size(); ++i) indices[i] = indexOf(overrides[i]);
    // Among element removals the higher index goes first: taking 3 and then 1 out of [a, b, c, d]
    // leaves [a, c], whereas taking 1 first would shift d to index 2. Being stable, the sort keeps
    // other overrides of equal rank in the order given, so the later of two edits to one field
    // wins.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        int ra = rank(overrides[a]), rb = rank(overrides[b]);
        if (ra != rb) return ra < rb;
        if (ra == 2) return indices[a] > indices[b];
        return false;
    });

    for (std::size_t position : order) {
        const PrefabOverride& o = overrides[position];
        if (entities.empty()) continue;
        // Looked up afresh for each override, as earlier ones may have erased entities or grown
        // the list. An override whose entity is not there is skipped.
        auto target = std::find_if(entities.begin(), entities.end(),
                                   [&](const SceneEntity& e) { return e.uid == o.entity; });
        if (target == entities.end()) continue;
        SceneEntity& e = *target;
        switch (o.kind) {
        case PrefabOverride::Kind::field:
        case PrefabOverride::Kind::removedElement: {
            if (!o.component) break;
            bool removing = o.kind == PrefabOverride::Kind::removedElement;
            if (!removing && !o.value) break;
            std::vector<std::string> pieces = pieceSceneSplitKeepingEmpty(o.path);
            // Without a path there is no element to take out. A field override with an empty path
            // does go on to prefabSet.
            if (removing && pieces.empty()) break;
            JSONValue payload;
            if (auto found = e.components.find(*o.component); found != e.components.end()) {
                // The edit works on a copy that is stored just when it reports a change, so an
                // edit that does not take leaves the component as it was.
                payload = found->second;
            } else if (*o.component == "Transform") {
                try {
                    // An entity without a Transform starts from the default one, so overrides of
                    // single fields still have something to act on. Other absent components are
                    // not made up, and their overrides are dropped.
                    payload = JSONValue::encoding(Transform());
                } catch (const std::exception&) {
                    break;
                }
            } else {
                break;
            }
            bool changed = removing ? prefabRemoveElement(payload, pieces) : prefabSet(payload, pieces, *o.value);
            if (changed) e.components.insert_or_assign(*o.component, std::move(payload));
            break;
        }
        case PrefabOverride::Kind::addedComponent:
            // Replaces a component that already exists under this name.
            if (o.component && o.value) e.components.insert_or_assign(*o.component, *o.value);
            break;
        case PrefabOverride::Kind::removedComponent:
            if (o.component)
                if (auto found = e.components.find(*o.component); found != e.components.end()) e.components.erase(found);
            break;
        case PrefabOverride::Kind::removedEntity: {
            // The list is flat and links run from child to parent, so they are turned round once
            // here to walk downwards.
            std::unordered_map<std::string, std::vector<std::string>> byParent;
            for (const SceneEntity& entity : entities)
                if (entity.parent) byParent[*entity.parent].push_back(entity.uid);
            std::unordered_set<std::string> removed{o.entity};
            // Collects the whole subtree: with Bolt under Wheel under Car, removing Car takes out
            // three entities. A uid already in the set is not queued again, which also ends the
            // walk on a parent loop.
            std::vector<std::string> pending{o.entity};
            while (!pending.empty()) {
                std::string uid = std::move(pending.back());
                pending.pop_back();
                if (auto kids = byParent.find(uid); kids != byParent.end())
                    for (const std::string& child : kids->second)
                        if (removed.insert(child).second) pending.push_back(child);
            }
            // Runs once the set is complete. The erase shifts the list, so `target` and `e` must
            // not be used after it.
            std::erase_if(entities, [&](const SceneEntity& entity) { return removed.contains(entity.uid); });
            break;
        }
        case PrefabOverride::Kind::addedEntity: {
            // For this kind `path` holds the uid of the new entity, `value` a scene document, and
            // `entity` the parent to hang it under.
            if (!o.path || !o.value) break;
            const std::string& newUID = *o.path;
            if (std::any_of(entities.begin(), entities.end(), [&](const SceneEntity& x) { return x.uid == newUID; }))
                break;
            // Written as text and read back, so added entities go through the same record checks
            // and uid rules as a stored scene.
            std::optional<std::string> text = JSONWriter::write(*o.value, {.pretty = false, .nonFiniteAsStrings = false});
            if (!text) break;
            std::optional<std::vector<SceneEntity>> added =
                PieceLoader::entities(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
            if (!added || added->empty()) break;
            const std::string parentUID = e.uid;
            // A copy, because the loop overwrites the first entity's uid at its first step and
            // then still compares against the old one.
            const std::string first = added->front().uid;
            // Hangs the added entities under the target. With target "r", new uid "n" and added
            // "a" with child "b", "a" becomes "n" under "r", and "b" keeps its uid but gets "n" as
            // parent.
            for (SceneEntity& entity : *added) {
                if (entity.uid == first) {
                    entity.uid = newUID;
                    entity.parent = parentUID;
                } else if (entity.parent == first) {
                    entity.parent = newUID;
                }
            }
            // The list may reallocate here, which leaves `e` and `target` dangling.
            for (SceneEntity& entity : *added) entities.push_back(std::move(entity));
            break;
        }
        }
    }
}

std::optional<std::vector<uint8_t>> PieceLoader::sceneFile(const std::vector<SceneEntity>& entities) {
    std::unordered_map<std::string, int64_t> index;
    // Filled before any record is written, because a parent may stand after its child. Ids are
    // list positions: Car followed by its child Wheel gives ids 0 and 1, with 0 as Wheel's parent.
    for (std::size_t i = 0; i < entities.size(); ++i) index[entities[i].uid] = int64_t(i);
    JSONArray records;
    records.reserve(entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const SceneEntity& entity = entities[i];
        JSONObject record;
        record.set("id", JSONValue(int64_t(i)));
        record.set("uid", JSONValue(entity.uid));
        JSONObject components;
        // The components come from a map sorted by name, so their order in the output does not
        // depend on the order they were read in.
        for (const auto& [name, payload] : entity.components) components.set(name, payload);
        record.set("components", JSONValue(std::move(components)));
        // A parent uid that is not in the list leaves the member out, and entities() then reads
        // the record as a root.
        if (entity.parent)
            if (auto parent = index.find(*entity.parent); parent != index.end())
                record.set("parent", JSONValue(parent->second));
        records.push_back(JSONValue(std::move(record)));
    }
    JSONObject document;
    // entities() looks at nothing but the "entities" member, so format and version are not checked
    // when such a scene is read back there.
    document.set("format", JSONValue(SceneFile::format()));
    document.set("version", JSONValue(int64_t(2)));
    document.set("entities", JSONValue(std::move(records)));
    std::optional<std::string> text = JSONWriter::write(JSONValue(std::move(document)),
                                                        {.pretty = false, .nonFiniteAsStrings = false});
    // Without text there is no scene, and sceneData() passes the empty result on to its caller.
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

} // namespace quarn
