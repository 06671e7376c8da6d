// The HUD over the running game (hearts, the shield and grapple slots, the
// relic slots, the shard counter and the boss bar) and the world prompts
// over what the knight may interact with.
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

namespace {

// The fixed left-to-right order of the slots, whatever order the relics were found in. Each id
// must match both the saved relic id and the end of an icon name, such as ui_relic_tide.
constexpr const char* relicOrder[] = {"verdant", "tide", "stone"};
constexpr float hudPi = 3.1415925f;

} // namespace

void Overlay::drawHUD(UIDrawList& list) {
    const Player* player = game.player.get();
    // Without a player nothing is drawn, the minimap and the boss bar included.
    if (!player) return;
    const float s = scale, W = size[0];
    const SaveData& progress = game.progress;

    // Hearts.
    const int64_t health = player->health;
    for (int64_t i = 0; i < progress.maxHearts; ++i) {
        // Each heart stands for 2 health. With 5 health the hearts see 5, 3 and 1, so they are
        // full, full and half; later ones see less than 1 and are empty.
        const int64_t d = health - 2 * i;
        textureName_ = "ui_heart";
        textureName_ += d >= 2 ? "_full" : d == 1 ? "_half" : "_empty";
        float x = 28 * s + 62 * s * float(i), y = 24 * s;
        if (heartShake > 0) {
            // The shake weakens as heartShake falls: 0.35 gives the full 4 units sideways and half
            // of that gives 2. Adding i to the phase keeps the hearts from moving as one block.
            x += 4 * s * std::sin(90 * time + float(i)) * heartShake / 0.35f;
            y += 3 * s * std::cos(70 * time + float(i)) * heartShake / 0.35f;
        }
        float g = 1;
        // Half a sine wave: the size is normal at heartPop 0.3 and at 0, and peaks at 1.2 times in
        // the middle, at 0.15.
        if (heartPop > 0) g = 1 + 0.2f * std::sin(hudPi * heartPop / 0.3f);
        // At 1 or 2 health the first heart is the only one with anything left in it, so it alone
        // beats as the warning.
        if (i == 0 && (health == 1 || health == 2)) g += 0.18f * (0.5f + 0.5f * std::sin(7 * time));
        const float side = 56 * s * g;
        // Shifts the heart by half the change in size, so it grows about its centre and not from
        // its top left corner.
        x += (56 * s - side) / 2;
        y += (56 * s - side) / 2;
        const UIColor tint = heartShake > 0.2f ? UIColor(1, 0.7f, 0.7f, 1) : UIColor::white;
        icon(list, textureName_, UIRect(x, y, side, side), tint);
    }

    // The shield slot.
    const UIColor dim(0.5f, 0.5f, 0.5f, 1), dimIcon(0.45f, 0.45f, 0.45f, 0.8f);
    // Draws the shared look of a round slot and returns its rectangle, so that the grapple can lay
    // its cooldown over it.
    auto slot = [&](float x, std::string_view name, bool ready) {
        const UIRect circle(x, 92 * s, 68 * s, 68 * s);
        fill(list, circle, UIColor(ink.r, ink.g, ink.b, 0.55f), 34 * s);
        stroke(list, circle, ready ? gold : dim, std::max(2 * s, 1.0f), 34 * s);
        icon(list, name, circle.inset(8 * s), ready ? UIColor::white : dimIcon);
        return circle;
    };
    const bool pad = game.controls.device == Device::gamepad;
    slot(28 * s, "ui_shield", !player->shield);
    chip(list, 28 * s + 38 * s, 92 * s + 46 * s, pad ? "RT" : "RMB");

    // The grapple slot and its cooldown sweep.
    if (progress.hasGrapple) {
        const float c = game.data ? game.data->tuning.player.grapple.cooldownS : 0;
        // The part of the cooldown still to run, 1 when it has just begun. Missing data or a
        // cooldown of 0 gives 0, which reads as ready and avoids a division by zero.
        const float f = c > 0 ? player->grappleCooldown / c : 0;
        const bool ready = f <= 0 && player->state != Player::State::grapplePull;
        const UIRect circle = slot(112 * s, "ui_grapple", ready);
        if (f > 0 && std::isfinite(f)) {
            // The sweep is a fan of up to 32 thick spokes, so half a cooldown left draws 16. The
            // min keeps a cooldown longer than the tuned one to a single turn.
            const int64_t n = int64_t(std::min(f, 1.0f) * 32);
            const std::array<float, 2> centre{circle.x + circle.width / 2, circle.y + circle.height / 2};
            for (int64_t k = 0; k < n; ++k) {
                // The quarter turn taken off puts the first spoke at the top. As y grows downwards
                // the fan runs clockwise, and it shrinks back towards the top as the cooldown
                // ends.
                const float a = 2 * hudPi * float(k) / 32 - hudPi / 2;
                line(list, centre, {centre[0] + std::cos(a) * 30 * s, centre[1] + std::sin(a) * 30 * s}, 4 * s,
                     UIColor(0, 0, 0, 0.45f));
            }
        }
        chip(list, 112 * s + 38 * s, 92 * s + 46 * s, pad ? "LT" : "F");
    }

    // Relic slots.
    for (int k = 0; k < 3; ++k) {
        const std::string_view id = relicOrder[k];
        textureName_ = "ui_relic_";
        textureName_ += id;
        if (std::find(progress.relics.begin(), progress.relics.end(), id) == progress.relics.end())
            textureName_ += "_empty";
        icon(list, textureName_, UIRect(30 * s + 54 * s * float(k), 172 * s, 46 * s, 46 * s), UIColor::white);
    }

    // The shard counter.
    const std::string count = std::to_string(std::isfinite(shardShown) ? std::llround(shardShown) : 0);
    // The number swells while shardBump lasts: 0.15 gives size 50, 0 gives 40. This size is
    // unscaled because measure is given unscaled sizes, while text is given the size times the
    // scale.
    const float fontSize = 40 * (1 + 0.25f * shardBump / 0.15f);
    const float w = measure(count, fontSize, headingFont())[0];
    // The right edge stays put, so a longer or swollen number pushes the shard icon to the left.
    const float right = W - 32 * s;
    icon(list, "ui_shard", UIRect(right - w - 64 * s, 26 * s, 52 * s, 52 * s), UIColor::white);
    text(list, count, headingFont(), fontSize * s, {right - w, 28 * s}, cream, std::nullopt,
         quarn::TextAlignment::right);

    drawMinimap(list);
    if (game.level && game.level->boss && game.level->boss->barVisible > 0) drawBossBar(list, *game.level->boss);
}

void Overlay::drawBossBar(UIDrawList& list, const Wyrm& boss) {
    const float s = scale, W = size[0], H = size[1];
    const float v = std::clamp(boss.barVisible, 0.0f, 1.0f);
    const float B = 1100 * s, h = 26 * s, x = W / 2 - B / 2;
    // Slides the bar in along a smoothstep curve. At v = 0 it sits 140 units below its resting
    // place and so off the screen, at 0.5 it is 70 below, and at 1 it rests.
    const float y = H - 84 * s + 140 * s * (1 - v * v * (3 - 2 * v));
    centredText(list, "ZAVOZID, THE ZIDAVIR ORIR", headingFont(), 28 * s, W / 2, y - 42 * s, cream);
    const UIRect plate(x - 4 * s, y - 4 * s, B + 8 * s, h + 8 * s);
    fill(list, plate, UIColor(ink.r, ink.g, ink.b, 0.85f), 6 * s);
    const float maxHP = boss.maxHP > 0 ? float(boss.maxHP) : 0;
    // The pale ghost bar goes under the red one, so only the difference shows. With 100 at most,
    // ghostHP at 60 and hp at 40, a pale strip runs from 40% to 60%. A maximum of 0 or less leaves
    // both empty.
    const float t = maxHP > 0 ? std::clamp(boss.ghostHP / maxHP, 0.0f, 1.0f) : 0;
    const float p = maxHP > 0 ? std::clamp(float(boss.hp) / maxHP, 0.0f, 1.0f) : 0;
    fill(list, UIRect(x, y, B * t, h), UIColor(1, 0.85f, 0.6f, 1), 4 * s);
    fill(list, UIRect(x, y, B * p, h), heartRed, 4 * s);
    for (float m : boss.phaseMarks) {
        // Marks are fractions of the bar's width, so 0.5 falls in the middle; one that is not
        // finite has no place on it.
        if (!std::isfinite(m)) continue;
        fill(list, UIRect(x + B * m - 2 * s, y - 6 * s, 4 * s, h + 12 * s), gold);
    }
    stroke(list, plate, gold, std::max(2 * s, 1.0f), 6 * s);
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new kind. The views refer to string literals and stay valid.
std::string_view Overlay::promptVerb(InteractTarget::Kind kind) {
    switch (kind) {
    case InteractTarget::Kind::shrine: return "Rest";
    case InteractTarget::Kind::npc: return "Talk";
    case InteractTarget::Kind::tablet: return "Read";
    case InteractTarget::Kind::shop: return "Shop";
    case InteractTarget::Kind::bossDoor: return "Open";
    }
    return "";
}

void Overlay::drawWorldPrompts(UIDrawList& list) {
    if (game.state != AppState::playing || !game.player || !game.level) return;
    // In these states no prompt is shown, even with a target in reach; a state not listed here
    // does show prompts.
    switch (game.player->state) {
    case Player::State::dead:
    case Player::State::falling:
    case Player::State::pickup:
    case Player::State::rest:
    case Player::State::locked: return;
    default: break;
    }
    if (std::optional<InteractTarget> target = game.level->interactTarget(*game.player))
        drawWorldPrompt(list, *target);
}

void Overlay::drawWorldPrompt(UIDrawList& list, const InteractTarget& target) {
    if (!game.camera) return;
    const float T = TileMath::size();
    const float height = target.kind == InteractTarget::Kind::bossDoor ? 3.2f : 2.4f;
    // The anchor is the middle of the tile, hence the halves, raised above the floor. The tile's y
    // runs along the world's z axis.
    const quarn::vec3 point{(float(target.tile.x) + 0.5f) * T, height, (float(target.tile.y) + 0.5f) * T};
    const std::optional<std::array<float, 2>> p = game.camera->project(point, size);
    // The camera may give no screen point, and then there is nowhere to put the prompt.
    if (!p) return;
    // The panel is 46 units high, so starting 46 above the point rests its lower edge on it.
    prompt(list, Action::interact, promptVerb(target.kind), (*p)[0], (*p)[1] - 46 * scale);
}

void Overlay::prompt(UIDrawList& list, Action action, std::string_view verb, float centerX, float y) {
    const float s = scale;
    const std::string_view glyph = game.controls.glyph(action);
    // The key cap is at least 34 units wide, a square for a single letter, and widens for longer
    // glyphs such as a word.
    const float k = std::max(measure(glyph, 18.7f, boldFont())[0] + 17 * s, 34 * s);
    const float v = measure(verb, 24, boldFont())[0];
    // Two margins of 14, the verb, the key and a gap of 10. At scale 1 a verb of 50 and a key of
    // 34 make 122, centred on centerX.
    const float P = 28 * s + v + k + 10 * s;
    const float x = centerX - P / 2;
    const UIRect panelRect(x, y, P, 46 * s);
    fill(list, panelRect, UIColor(cream.r, cream.g, cream.b, 0.92f), 10 * s);
    stroke(list, panelRect, gold, std::max(2 * s, 1.0f), 10 * s);
    const UIRect key(x + 14 * s, y + 6 * s, k, 34 * s);
    fill(list, key, ink, 6 * s);
    stroke(list, key, gold, std::max(1.5f * s, 1.0f), 6 * s);
    const float glyphWidth = measure(glyph, 18.7f, boldFont())[0];
    text(list, glyph, boldFont(), 18.7f * s, {key.x + k / 2 - glyphWidth / 2, key.y + 4.76f * s}, cream,
         std::nullopt, quarn::TextAlignment::center);
    text(list, verb, boldFont(), 24 * s, {x + 14 * s + k + 10 * s, y + 8 * s}, ink);
}

} // namespace duskmere
