#include "Duskmere/World/Visual.h"

#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

namespace duskmere {

void setPos(quarn::World& world, quarn::Entity entity, const quarn::vec3& position) {
    world.modifyInPlace<quarn::Transform>(entity, [&](quarn::Transform& t) { t.position = position; });
}

Visual::Visual(quarn::World& world, const GameData& data, std::shared_ptr<quarn::AssetDatabase> db)
    : world(world), data(data), db(std::move(db)) {}

} // namespace duskmere
