#include "Duskmere/World/Boss.h"

namespace duskmere {

Wyrm::Wyrm(DuskmereGame&, Level&, Tile spawn) : spawn(spawn) {}

void Wyrm::step(float, DuskmereGame&, Level&, Player&) {}

} // namespace duskmere
