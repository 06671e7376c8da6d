#include "Duskmere/World/Boss.h"

#include "Duskmere/Shell/DuskmereGame.h"

namespace duskmere {

Wyrm::Wyrm(DuskmereGame& game, Level&, Tile spawn) : spawn(spawn) {
    if (!game.data) return;
    const Tuning::Wyrm& t = game.data->tuning.boss.crystalWyrm;
    hp = maxHP = t.hp;
    ghostHP = float(t.hp);
    for (int64_t threshold : t.phaseThresholdsHp)
        phaseMarks.push_back(t.hp > 0 ? float(threshold) / float(t.hp) : 0.0f);
}

std::string Wyrm::debugState() const {
    // Its states join it in place; until then it stays in its intro.
    return "phase " + std::to_string(phase) + " intro hp " + std::to_string(hp) + "/" + std::to_string(maxHP);
}

void Wyrm::step(float, DuskmereGame&, Level&, Player&) {}

void Wyrm::shieldTouch(const quarn::vec3&, float, std::unordered_set<int64_t>&, DuskmereGame&, Level&) {}

} // namespace duskmere

namespace duskmere {
bool Wyrm::swordStrike(const std::function<bool(quarn::vec2, float)>&, int64_t, std::unordered_set<int64_t>&,
                       DuskmereGame&, Level&) {
    return false;
}
} // namespace duskmere
