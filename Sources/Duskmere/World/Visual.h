#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <memory>

namespace quarn {
class AssetDatabase;
class World;
} // namespace quarn

namespace duskmere {

class GameData;

/// Sets the position of the entity's `Transform`; nothing without one.
void setPos(quarn::World& world, quarn::Entity entity, const quarn::vec3& position);

/// The spawner of the game's visual models for one world. It holds what the
/// models are made from; the model table joins it with the running map.
class Visual {
public:
    Visual(quarn::World& world, const GameData& data, std::shared_ptr<quarn::AssetDatabase> db);

    quarn::World& world;
    const GameData& data;
    std::shared_ptr<quarn::AssetDatabase> db;
};

} // namespace duskmere
