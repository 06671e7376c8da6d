/*
 * Finds, adds and removes string tags kept in a Tags component on each entity. Searches and
 * additions clean the given text first and compare it with the stored strings, and both finds go
 * through the whole store linearly. The component appears with the first tag added and goes when
 * removal empties it.
 */
#include "EngineScene/World/World.h"
#include "EngineScene/World/Tags.h"

#include <algorithm>

namespace quarn {

namespace {

// An exact comparison, so the caller has to pass text that already went through Tags::clean.
bool holds(const Tags& tags, const std::string& cleaned) {
    return std::find(tags.tags.begin(), tags.tags.end(), cleaned) != tags.tags.end();
}

} // namespace

bool World::hasTag(std::string_view tag, Entity entity) const {
    const ComponentStore<Tags>* store = existingStore<Tags>();
    if (!store) return false;
    const Tags* tags = store->get(entity);
    return tags && tags->contains(tag);
}

std::vector<Entity> World::entities(std::string_view taggedWith) {
    std::vector<Entity> found;
    std::string tag = Tags::clean(taggedWith);
    ComponentStore<Tags>* store = existingStore<Tags>();
    if (!store) return found;
    // The view points into the store, so the iteration is marked for as long as it is read;
    // results come in store order.
    beginIteration();
    ComponentStore<Tags>::View view = store->view();
    for (size_t i = 0; i < view.count; ++i)
        if (holds(view.values[i], tag)) found.push_back(view.entities[i]);
    endIteration();
    return found;
}

// "First" means first in the store's order, which need not follow the hierarchy.
std::optional<Entity> World::firstEntity(std::string_view taggedWith) {
    std::string tag = Tags::clean(taggedWith);
    ComponentStore<Tags>* store = existingStore<Tags>();
    if (!store) return std::nullopt;
    std::optional<Entity> found;
    beginIteration();
    ComponentStore<Tags>::View view = store->view();
    for (size_t i = 0; i < view.count && !found; ++i)
        if (holds(view.values[i], tag)) found = view.entities[i];
    endIteration();
    return found;
}

// Does nothing for a dead entity, a tag that cleans to nothing or one already present.
void World::addTag(std::string_view tag, Entity entity) {
    if (!isAlive(entity)) return;
    std::string cleaned = Tags::clean(tag);
    if (cleaned.empty()) return;
    if (ComponentStore<Tags>* store = existingStore<Tags>()) {
        if (Tags* present = store->get(entity)) {
            if (!holds(*present, cleaned)) present->tags.push_back(std::move(cleaned));
            return;
        }
    }
    Tags fresh;
    fresh.tags.push_back(std::move(cleaned));
    add(std::move(fresh), entity);
}

void World::removeTag(std::string_view tag, Entity entity) {
    ComponentStore<Tags>* store = existingStore<Tags>();
    if (!store) return;
    const Tags* present = store->get(entity);
    if (!present) return;
    Tags copy = *present;
    copy.remove(tag);
    // Removing the last tag takes the component off, so no empty Tags is left behind.
    if (copy.tags.empty())
        remove<Tags>(entity);
    else
        add(std::move(copy), entity);
}

} // namespace quarn
