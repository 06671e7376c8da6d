/*
 * Keeps one list of the gameplay component types and hands each to the component registry, so a
 * type added to the list is registered without touching the loop.
 */
#include "EngineScene/Gameplay/GameplayComponents.h"

#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/Hitbox.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/Interaction/Container.h"
#include "EngineScene/Interaction/Door.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/Interaction/Interactor.h"
#include "EngineScene/Interaction/Lever.h"
#include "EngineScene/Interaction/Pickup.h"
#include "EngineScene/World/ComponentRegistry.h"

namespace quarn {

const std::vector<const ComponentType*>& GameplayComponents::types() {
    // The list holds pointers, not copies, so the objects that componentType returns must live as
    // long as this static list does.
    static const std::vector<const ComponentType*> list{
        &componentType<Health>(),     &componentType<Hurtbox>(), &componentType<Hitbox>(),
        &componentType<Interactable>(), &componentType<Interactor>(), &componentType<Door>(),
        &componentType<Lever>(),      &componentType<Container>(), &componentType<Pickup>()};
    return list;
}

void GameplayComponents::registerComponents() {
    for (const ComponentType* type : types()) ComponentRegistry::registerType(*type);
}

} // namespace quarn
