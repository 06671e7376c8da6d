/*
 * Registers the tools that read the world's entities and set single component fields. Entities
 * travel as text: `idString` writes it and `entity` reads it back, so an id from one tool can be
 * given to the next. Component values travel as JSON: a field is set by encoding the whole
 * component, changing one place with `replace`, decoding the result and adding it to the entity.
 * The reply to that comes from `entity.get`, so it shows what the world holds afterwards.
 */
#include "Engine/GameMCP.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <charconv>

namespace quarn {

namespace {

// Empty when the entity has no `Name` component, which is distinct from a name that is an empty
// string.
std::optional<std::string> nameOf(Entity entity, const World& world) {
    if (std::optional<Name> n = world.get<Name>(entity)) return n->value;
    return std::nullopt;
}

/// Text with an optional sign and ASCII digits only, within 64 bits.
std::optional<int64_t> decimalIndex(std::string_view text) {
    // `from_chars` takes a minus sign but no plus sign, so a leading plus is removed by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `from_chars` stops at the first character it cannot use, so "1x" is refused by comparing
    // where it ended.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at the separator and drops empty pieces: "position.1" gives "position" and "1", and
// "a..b" gives the same as "a.b". Text that is empty or only separators gives an empty list.
std::vector<std::string> pieces(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        // Steps past the separator. After the last piece `start` is beyond the size, which ends
        // the loop.
        start = end + 1;
    }
    return out;
}

// The whole text has to be a number within 32 bits; for an unsigned type `from_chars` accepts no
// sign.
std::optional<uint32_t> unsigned32(std::string_view text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// An entity without an `EntityID` is written as slot and generation, such as "3v7" for index 3,
// generation 7.
std::string GameMCP::idString(Entity entity, const World& world) {
    if (std::optional<EntityID> id = world.id(entity)) return id->description();
    return std::to_string(entity.index) + "v" + std::to_string(entity.generation);
}

Entity GameMCP::entity(const std::string& text, const World& world) {
    // Text that parses as an id but matches no entity in the world is not refused yet; it still
    // goes through the slot form below.
    if (std::optional<EntityID> id = EntityID::parse(text))
        if (std::optional<Entity> e = world.entity(*id)) return *e;
    std::vector<std::string> parts = pieces(text, 'v');
    if (parts.size() == 2) {
        std::optional<uint32_t> index = unsigned32(parts[0]), generation = unsigned32(parts[1]);
        if (index && generation) {
            Entity e(*index, *generation);
            // The generation tells a slot's present entity from earlier ones: once slot 3 is
            // reused, "3v7" no longer names a live entity.
            if (world.isAlive(e)) return e;
        }
    }
    throw GameMCPError("No entity '" + text + "' (see scene.hierarchy)");
}

// Calls itself for each child, so the result holds the whole subtree and the recursion is as deep
// as the tree.
GameMCP::HierarchyEntry GameMCP::node(Entity entity, const World& world) const {
    HierarchyEntry entry;
    entry.entity = idString(entity, world);
    entry.name = nameOf(entity, world);
    for (const ComponentType* type : world.componentTypes(entity)) entry.components.push_back(type->name);
    for (Entity child : world.children(entity)) entry.children.push_back(node(child, world));
    return entry;
}

// Sets the value at `path` inside `value`, one path piece per call. Each level changes a copy and
// stores it only when the levels below succeeded, so on false `value` is as it was. For
// {"position", "1"} the object copies its member `position`, whose array copies and replaces
// element 1, and both are then written back.
bool GameMCP::replace(JSON& value, std::span<const std::string> path, const JSON& with) {
    if (path.empty()) {
        value = with;
        return true;
    }
    if (const JSON::Array* array = value.arrayValue()) {
        std::optional<int64_t> index = decimalIndex(path.front());
        // An index equal to the size is refused too, so an array cannot grow: three elements take
        // 0 to 2.
        if (!index || *index < 0 || *index >= int64_t(array->size())) return false;
        JSON element = (*array)[size_t(*index)];
        if (!replace(element, path.subspan(1), with)) return false;
        // `array` points into `value`, so the changed copy is complete before `value` is
        // overwritten.
        JSON::Array changed = *array;
        changed[size_t(*index)] = std::move(element);
        value = JSON(std::move(changed));
        return true;
    }
    if (value.isObject()) {
        const JSON* member = value.find(path.front());
        // An unknown key fails instead of being added, which is how a misspelt field is noticed.
        if (!member) return false;
        JSON changed = *member;
        if (!replace(changed, path.subspan(1), with)) return false;
        value.set(path.front(), std::move(changed));
        return true;
    }
    // A number, string, boolean or null has nothing below it, so remaining path pieces cannot be
    // followed.
    return false;
}

void GameMCP::registerSceneTools() {
    add<Empty, Hierarchy>("scene.hierarchy", "Scene Hierarchy",
                          "The world's entity tree: ids, names, component names and children.", true,
                          [this](const Empty&) {
                              // The shared pointer keeps the world alive until the reply is built.
                              std::shared_ptr<World> world = requireWorld();
                              Hierarchy h;
                              // Starts from the roots alone; `node` brings in the rest, so no
                              // entity is listed twice at the top.
                              for (Entity root : world->roots()) h.entities.push_back(node(root, *world));
                              return h;
                          });

    add<Find, Found>("entity.find", "Find Entities",
                     "Entities whose name contains `name` (any case) and that have the component `component`. At "
                     "most 500 are answered, the first in slot order.",
                     true, [this](const Find& args) {
                         std::shared_ptr<World> world = requireWorld();
                         std::optional<std::string> needle;
                         if (args.name) needle = utf8::lowercased(*args.name);
                         Found found;
                         for (Entity e : world->entities()) {
                             std::optional<std::string> name;
                             if (needle) {
                                 name = nameOf(e, *world);
                                 // With a name asked for, unnamed entities are skipped. An empty
                                 // `name` therefore matches every named entity, since an empty
                                 // string is found in any text.
                                 if (!name || utf8::lowercased(*name).find(*needle) == std::string::npos) continue;
                             }
                             if (args.component && !world->component(*args.component, e)) continue;
                             // With a needle the name was already read above.
                             if (!needle) name = nameOf(e, *world);
                             found.entities.push_back({idString(e, *world), std::move(name)});
                             // Checked after adding, so the reply holds exactly `findLimit`
                             // entities when there are that many matches.
                             if (found.entities.size() == findLimit) break;
                         }
                         return found;
                     });

    add<EntityArgument, EntityInfo>(
        "entity.get", "Get Entity", "One entity: name, parent, children and every component's fields as JSON.", true,
        [this](const EntityArgument& args) {
            std::shared_ptr<World> world = requireWorld();
            Entity e = entity(args.entity, *world);
            EntityInfo info;
            // Repeats the caller's own text, while parent and children are written by `idString`.
            info.entity = args.entity;
            for (const AnyComponent& component : world->components(e)) {
                const std::string& name = component.type().name;
                try {
                    info.components[name] = jsonEncoding(component);
                } catch (const std::exception&) {
                    // A component JSON cannot hold (a non-finite number) is left out.
                    info.components.erase(name);
                }
            }
            info.name = nameOf(e, *world);
            if (std::optional<Entity> parent = world->parent(e)) info.parent = idString(*parent, *world);
            for (Entity child : world->children(e)) info.children.push_back(idString(child, *world));
            return info;
        });

    add<SetField, EntityInfo>(
        "component.setField", "Set Field",
        "Sets a component field of a live entity: `path` is dotted (\"position\", \"position.1\", \"color.x\"); "
        "`value` any JSON the field decodes from (vectors as arrays).",
        false, [this](const SetField& args) {
            std::shared_ptr<World> world = requireWorld();
            Entity e = entity(args.entity, *world);
            std::optional<AnyComponent> component = world->component(args.component, e);
            if (!component) throw GameMCPError(args.entity + " has no " + args.component);
            // Unlike in `entity.get`, a failure to encode is not caught here, so a component JSON
            // cannot hold is left unchanged.
            JSON json = jsonEncoding(*component);
            std::vector<std::string> path = pieces(args.path, '.');
            // A path of "" or "." splits into nothing and is refused; `replace` would otherwise
            // swap the whole component for the value.
            if (path.empty() || !replace(json, path, args.value))
                throw GameMCPError(args.component + " has no field '" + args.path + "'");
            const ComponentType& type = component->type();
            if (!type.decode) throw GameMCPError(args.component + " cannot be decoded");
            MCPJSONDecoder decoder(json);
            // Decoding comes before the world is touched: if the value does not fit the field and
            // this throws, the entity keeps its old component.
            AnyComponent changed = type.decode(decoder);
            world->add(changed, e);
            return callResult<EntityArgument, EntityInfo>("entity.get", EntityArgument{args.entity});
        });
}

} // namespace quarn
