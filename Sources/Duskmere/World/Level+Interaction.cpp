// What the knight may interact with: shrines, Lumen, the tablet, the shop and
// the boss door, once the props stand in the level.
#include "Duskmere/World/Level.h"

namespace duskmere {

std::optional<InteractTarget> Level::interactTarget(const Player&) const { return std::nullopt; }

} // namespace duskmere
