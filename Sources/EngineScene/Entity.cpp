#include "EngineScene/Entity.h"

namespace quarn {

std::string Entity::description() const {
    return "Entity(" + std::to_string(index) + "v" + std::to_string(generation) + ")";
}

} // namespace quarn
