/*
 * Turns JSON scene bytes into live entities and writes entities back out as JSON. Loading decodes
 * and checks the whole document against predicted entity handles before it spawns anything, then
 * spawns in record order, assigns identities, adds components and links parents. Saving flattens
 * the chosen trees into a parent-first order, in which an entity's position becomes its id, and
 * encodes straight from the component stores. Components without a known type survive a round trip
 * as raw JSON in UnresolvedComponents. Each direction passes its entity mapping to the component
 * coders through a shared context in the coding user info.
 */
#include "EngineScene/World/World.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/Files/SceneDecodingContext.h"
#include "EngineScene/Files/SceneError.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/UnresolvedComponents.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_set>

namespace quarn {

namespace {

// The identities of a document's records, read on their own: every other
// member is ignored.
struct SceneUIDs {
    struct Record {
        std::optional<EntityID> uid;
        // A record without a uid still yields an entry, so index i here is the same record as
        // index i in the full decode.
        static Record decode(Decoder& decoder) { return Record{decoder.container().decodeIfPresent<EntityID>("uid")}; }
        void encode(Encoder& encoder) const { encoder.container().encodeIfPresent(uid, "uid"); }
    };
    std::vector<Record> entities;
    static SceneUIDs decode(Decoder& decoder) {
        return SceneUIDs{decoder.container().decode<std::vector<Record>>("entities")};
    }
};

} // namespace

// Returns the entities whose records name no parent, in file order, also when they were attached
// to `under`. Parsing, decoding and reference errors are thrown before the first spawn, so a
// refused document leaves the entities as they were. A caller that passes `refusals` receives the
// refused values there and has to report them itself, as only the local collection is warned about
// at the end.
std::vector<Entity> World::load(std::string_view bytes, std::optional<Entity> under, const EntityIDPolicy& ids,
                                NonFiniteRefusals* refusals) {
    // Loading spawns entities and adds components, which would change the stores under a running
    // query.
    if (iterationDepth_ > 0) engineFatal("World::load called while a query iterates");
    if (under && !isAlive(*under)) throw SceneError::staleParent();

    // The spawns below take the free slots from the end of the list, then
    // new slots; the handles inside the document are resolved to those.
    std::vector<Entity> reusable;
    // With freeSlots_ {4, 7} and nine slots in use or free, record 0 is predicted in slot 7,
    // record 1 in slot 4 and record 2 in the new slot 9. This has to match the way spawnEntity
    // picks slots, which the spawn loop checks handle by handle.
    reusable.reserve(freeSlots_.size());
    for (auto it = freeSlots_.rbegin(); it != freeSlots_.rend(); ++it) reusable.emplace_back(*it, generations_[*it]);
    auto context = std::make_shared<SceneDecodingContext>(
        SceneDecodingContext::forLoad(std::move(reusable), uint32_t(generations_.size())));

    JSONValue tree = SceneFile::parse(bytes);

    // With stable references in the document, plan identities first so that
    // the references are read already pointing at the planned identities.
    std::optional<std::vector<std::optional<EntityID>>> planned;
    // A plain byte search is enough: a match inside some unrelated string only causes the
    // identities to be planned early, while a document without the key skips the extra decode.
    if (bytes.find("\"$ref\"") != std::string_view::npos) {
        SceneUIDs uids = tree.decode<SceneUIDs>();
        std::vector<std::optional<EntityID>> saved;
        saved.reserve(uids.entities.size());
        for (const SceneUIDs::Record& r : uids.entities) saved.push_back(r.uid);
        planned = planIDs(saved, ids);
        // Only identities that planIDs changed need an entry. If a record saved as X is planned as
        // Y, a reference to X is then read as Y.
        for (size_t i = 0; i < saved.size(); ++i)
            if (saved[i] && (*planned)[i] && *saved[i] != *(*planned)[i]) context->uidRemap[*saved[i]] = *(*planned)[i];
    }

    SceneFile file;
    NonFiniteRefusals ownRefusals;
    NonFiniteRefusals& refused = refusals ? *refusals : ownRefusals;
    {
        CodingUserInfo info;
        info.emplace(std::string(CodingUserInfoKey::sceneDecoding),
                     std::shared_ptr<const SceneDecodingContext>(context));
        // The refusal collector has to be in the user info before the decode, since the component
        // coders can reach it only through there.
        refused.attach(info);
        file = tree.decode<SceneFile>(info);
    }
    // The decoded file replaces the tree, so its memory is released before the world is filled.
    tree = JSONValue();
    const size_t count = file.entities.size();
    // Ids are record positions, so a file of three records may refer to 0, 1 and 2, and a
    // reference to 3 is refused.
    if (context->maxReferencedID >= int64_t(count))
        throw DecodingError::dataCorrupted({}, "Reference to entity " + std::to_string(context->maxReferencedID) +
                                                   ", which isn't in the file");

    // Nothing below fails: the world changes only from here on.
    std::vector<Entity> spawned;
    spawned.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Entity e = spawnEntity();
        // Handles inside the decoded components already hold the predicted values. A different
        // handle here would leave them pointing at the wrong entities, so the load stops hard.
        if (e != context->entity(int64_t(i))) engineFatal("A scene load spawned another handle than it predicted");
        spawned.push_back(e);
    }
    // Identities are planned once per load. An earlier plan has to be kept, because the references
    // were already remapped to it.
    if (!planned) {
        std::vector<std::optional<EntityID>> saved;
        saved.reserve(count);
        for (const SceneFile::EntityRecord& r : file.entities) saved.push_back(r.uid);
        planned = planIDs(saved, ids);
    }
    for (size_t i = 0; i < count; ++i)
        if ((*planned)[i]) setEntityID(*(*planned)[i], spawned[i]);

    // All entities exist by now, so a record may name a parent that comes later in the file.
    std::vector<Entity> top;
    std::set<std::string> unknown;
    for (size_t i = 0; i < count; ++i) {
        SceneFile::EntityRecord& record = file.entities[i];
        Entity e = spawned[i];
        UnresolvedComponents raw;
        for (auto& [name, value] : record.components) {
            if (AnyComponent* typed = std::get_if<AnyComponent>(&value)) {
                add(*typed, e);
            } else {
                unknown.insert(name);
                raw.components.emplace(name, std::move(std::get<JSONValue>(value)));
            }
        }
        // Raw values are gathered first and added as one component, so an entity gets a single
        // UnresolvedComponents however many unknown names its record has.
        if (!raw.components.empty()) add(std::move(raw), e);
        if (record.parent) {
            setParent(e, spawned[size_t(*record.parent)], std::nullopt, false);
        } else {
            top.push_back(e);
            if (under) setParent(e, *under, std::nullopt, false);
        }
    }

    // The set keeps names unique and sorted, so a component that is unknown on a thousand entities
    // is named once in one line.
    if (!unknown.empty()) {
        std::string line = "Scene: unknown components ";
        bool first = true;
        for (const std::string& name : unknown) {
            if (!first) line += ", ";
            first = false;
            line += loggable(name); // names come from the file
        }
        line += " kept as UnresolvedComponents\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    ownRefusals.warn("Scene");
    // Brings the world matrices up to date, so the caller can read GlobalTransform without waiting
    // for the next update.
    propagateTransforms(JobSystem::shared());
    return top;
}

// Lists the entities to save, parents before children and siblings in child order. Without `roots`
// it covers the world's roots; an empty list gives an empty result. Given handles that are dead or
// repeated are dropped, as are those below another given one, so that no entity is listed twice.
std::vector<Entity> World::saveOrder(const std::optional<std::vector<Entity>>& roots) const {
    std::vector<Entity> start;
    if (!roots) {
        start = this->roots();
    } else {
        std::unordered_set<Entity> seen;
        std::vector<Entity> taken;
        for (Entity e : *roots)
            if (isAlive(e) && seen.insert(e).second) taken.push_back(e);
        for (Entity e : taken) {
            // Each given entity is tested against the others, so the cost grows with the square of
            // the number of roots passed in.
            bool inside = std::any_of(taken.begin(), taken.end(), [&](Entity other) {
                return other != e && isDescendant(e, other);
            });
            if (!inside) start.push_back(e);
        }
    }
    std::vector<Entity> order;
    std::vector<Entity> stack;
    for (Entity root : start) {
        stack.push_back(root);
        while (!stack.empty()) {
            Entity e = stack.back();
            stack.pop_back();
            order.push_back(e);
            const std::vector<Entity>& kids = children(e);
            // Children are pushed in reverse so that the first child is popped first. For A with
            // children B and C, and D under B, the order is A, B, D, C.
            stack.insert(stack.end(), kids.rbegin(), kids.rend());
        }
    }
    return order;
}

namespace {

// What a save writes, read straight from the world's stores: the same tree
// a SceneFile of copied records gives, without copying any component.
struct SaveSources {
    // The stores written, in store order, and the same sorted by component
    // name, the order of a record's components.
    std::vector<const AnyComponentStore*> stores;
    std::vector<const AnyComponentStore*> byName;
    // Null when the world has no such store; records then hold typed components only.
    const ComponentStore<UnresolvedComponents>* raw = nullptr;
};

// Borrows the SaveSources on the stack of World::save and reads the stores during encode, so it
// must not outlive that call and the world must not change in between.
struct SavedRecord {
    const SaveSources* sources;
    Entity entity;
    int64_t id;
    std::optional<int64_t> parent;
    std::optional<EntityID> uid;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(id, "id");
        c.encodeIfPresent(parent, "parent");
        c.encodeIfPresent(uid, "uid");
        KeyedEncodingContainer out = c.nestedContainer("components");
        // The merge needs both sides in ascending name order: byName is sorted for it, and the raw
        // entries are walked in their container's order. With typed B and raw A, B and C, it
        // writes raw A, typed B and then raw C.
        const UnresolvedComponents* raw = sources->raw ? sources->raw->get(entity) : nullptr;
        auto rawEntry = raw ? raw->components.begin() : decltype(raw->components.begin())();
        auto rawEnd = raw ? raw->components.end() : rawEntry;
        // Typed values and raw entries merged by name; a raw entry under the
        // name of a typed value is left out.
        for (const AnyComponentStore* store : sources->byName) {
            const void* value = store->find(entity);
            if (!value) continue;
            const ComponentType& type = store->componentType();
            for (; rawEntry != rawEnd && rawEntry->first < type.name; ++rawEntry)
                out.encode(rawEntry->second, CodingKey(rawEntry->first));
            if (rawEntry != rawEnd && rawEntry->first == type.name) ++rawEntry;
            // The member encoder is created before the check so that the error can give the coding
            // path of the component.
            std::unique_ptr<Encoder> member = out.superEncoder(CodingKey(type.name));
            if (!type.coding || !type.coding->encode)
                throw EncodingError(member->codingPath(), "The component type " + type.typeName + " has no encoding");
            type.coding->encode(value, *member);
        }
        for (; rawEntry != rawEnd; ++rawEntry) out.encode(rawEntry->second, CodingKey(rawEntry->first));
    }
};

struct SavedScene {
    std::vector<SavedRecord> entities;
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(SceneFile::format(), "format");
        c.encode(SceneFile::currentVersion, "version");
        UnkeyedEncodingContainer list = c.nestedUnkeyedContainer("entities");
        for (const SavedRecord& record : entities) list.encode(record);
    }
};

} // namespace

// Throws if a component type has no encoding or its name is registered to another type.
std::string World::save(const std::optional<std::vector<Entity>>& roots) const {
    std::vector<Entity> order = saveOrder(roots);
    auto context = std::make_shared<SceneEncodingContext>();
    context->ids.reserve(order.size());
    // The position in the save order is the id written for the entity, and component coders find
    // the same number through this context.
    for (size_t i = 0; i < order.size(); ++i) context->ids.emplace(order[i], int64_t(i));

    SaveSources sources;
    for (const auto& store : storeOrder_) {
        const ComponentType& type = store->componentType();
        if (!type.isSerialized || store->count() == 0) continue;
        sources.stores.push_back(store.get());
    }
    sources.byName = sources.stores;
    std::stable_sort(sources.byName.begin(), sources.byName.end(),
                     [](const AnyComponentStore* a, const AnyComponentStore* b) {
                         return a->componentType().name < b->componentType().name;
                     });
    sources.raw = existingStore<UnresolvedComponents>();

    // Each store's type is checked against the registry at its first saved
    // value, in record order, before anything is encoded.
    std::vector<bool> checked(sources.stores.size(), false);
    size_t unchecked = sources.stores.size();
    // The scan ends as soon as each store has been checked. A store whose components sit only on
    // entities outside this save is not checked, so a name conflict there does not stop it.
    for (size_t i = 0; i < order.size() && unchecked > 0; ++i)
        for (size_t k = 0; k < sources.stores.size(); ++k) {
            if (checked[k] || !sources.stores[k]->contains(order[i])) continue;
            const ComponentType& type = sources.stores[k]->componentType();
            if (ComponentRegistry::type(type.name) != &type) throw SceneError::componentNameConflict(type.name);
            checked[k] = true;
            --unchecked;
        }

    SavedScene scene;
    scene.entities.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        Entity e = order[i];
        SavedRecord& record = scene.entities.emplace_back(SavedRecord{&sources, e, int64_t(i), std::nullopt, idOf(e.index)});
        // A parent outside the saved set is left out, so the top of a saved subtree is written as
        // a root and loads as one.
        if (const std::optional<Entity> parent = parentOf(e.index))
            if (auto it = context->ids.find(*parent); it != context->ids.end()) record.parent = it->second;
    }

    CodingUserInfo info;
    info.emplace(std::string(CodingUserInfoKey::sceneEncoding), std::shared_ptr<const SceneEncodingContext>(context));
    JSONValue tree = JSONValue::encoding(scene, info);
    return SceneCoder::collapsingNumericArrays(JSONWriter::pretty(tree));
}

} // namespace quarn
