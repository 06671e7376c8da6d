// The two maps: the HUD's rotating minimap around the knight and the map
// screen paging through the visited maps, with their tile colours, fog and
// icons.
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Level.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

namespace {

constexpr float mapPi = 3.1415925f;

// The revealed flags of a map, row-major, exactly width × height: the
// running level's own for its map, else the save's bits, else none.
std::vector<bool> revealedFlags(const DuskmereGame& game, std::string_view map, const LevelGrid& grid) {
    // A negative width or height counts as 0, so it cannot turn into a huge unsigned size.
    const std::size_t count = std::size_t(std::max<int64_t>(grid.width, 0)) * std::size_t(std::max<int64_t>(grid.height, 0));
    if (game.level && game.level->name == map) {
        std::vector<bool> flags = game.level->revealed;
        // Fits the copy to the grid, so that flags missing from the level count as hidden.
        flags.resize(count, false);
        return flags;
    }
    auto saved = game.progress.mapRevealed.find(std::string(map));
    if (saved == game.progress.mapRevealed.end()) return std::vector<bool>(count, false);
    return SaveStore::decodeBits(saved->second, int64_t(count));
}

bool shown(const std::vector<bool>& flags, const LevelGrid& grid, int64_t col, int64_t row) {
    // Column and row are checked on their own because a flat index would hide the mistake: on a
    // grid 10 wide, column 10 of row 0 has index 10, which is column 0 of row 1.
    if (col < 0 || row < 0 || col >= grid.width || row >= grid.height) return false;
    const std::size_t i = std::size_t(row) * std::size_t(grid.width) + std::size_t(col);
    return i < flags.size() && flags[i];
}

// Builds keys such as "hub:4,7". The saved lists of lit checkpoints, open doors and taken heart
// vessels are searched for exactly this text, so a change of format would make existing entries go
// unfound.
std::string tileKey(std::string_view map, int64_t col, int64_t row) {
    return std::string(map) + ":" + std::to_string(col) + "," + std::to_string(row);
}

bool holds(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Sorts the grid's characters into a few colours. Characters not named here, the markers for doors
// and checkpoints among them, take the light floor colour, and drawMapIcons puts their icons on
// top.
UIColor Overlay::mapColor(char c) const {
    switch (c) {
    case '#': return color("ui_ink", 1);
    case '~': return color("water", 1);
    case '_': return color("void", 1);
    case '*':
    case '|':
    case 'T': return color("stone_mid", 1);
    default: return color("stone_light", 1);
    }
}

// Builds the whole flag list to answer for one tile. A loop over many tiles should fetch the list
// once, as drawMapScreen does. An unknown map counts as hidden.
bool Overlay::mapRevealed(std::string_view map, int64_t col, int64_t row) const {
    if (!game.data) return false;
    auto grid = game.data->grids.find(std::string(map));
    if (grid == game.data->grids.end()) return false;
    return shown(revealedFlags(game, map, grid->second), grid->second, col, row);
}

// Serves both maps. toScreen receives tile coordinates with fractions, where +0.5 is the middle of
// a tile, so the minimap can rotate them and the map screen only scale them. Later icons cover
// earlier ones.
void Overlay::drawMapIcons(UIDrawList& list, std::string_view map,
                           const std::function<std::array<float, 2>(std::array<float, 2>)>& toScreen, float iconSize,
                           bool labels) {
    if (!game.data) return;
    auto gridFound = game.data->grids.find(std::string(map));
    auto infoFound = game.data->levels.maps.find(std::string(map));
    if (gridFound == game.data->grids.end() || infoFound == game.data->levels.maps.end()) return;
    const LevelGrid& grid = gridFound->second;
    const LevelsFile::MapInfo& info = infoFound->second;
    const std::vector<bool> flags = revealedFlags(game, map, grid);
    const SaveData& p = game.progress;
    // Draws an icon centred on its tile unless the tile is still under fog. The centre is returned
    // so that an exit can hang its label there, and an empty result keeps the label hidden too.
    auto place = [&](Tile t, std::string_view name) -> std::optional<std::array<float, 2>> {
        if (!shown(flags, grid, t.x, t.y)) return std::nullopt;
        const std::array<float, 2> c = toScreen({float(t.x) + 0.5f, float(t.y) + 0.5f});
        icon(list, name, UIRect(c[0] - iconSize / 2, c[1] - iconSize / 2, iconSize, iconSize), UIColor::white);
        return c;
    };
    auto listed = [&](const std::vector<int64_t>& tile, std::string_view name) {
        // A tile list from the data that does not convert to a tile is skipped.
        if (std::optional<Tile> t = DuskmereGame::tileOf(tile)) place(*t, name);
    };
    static const std::vector<std::string> none;
    for (Tile t : grid.find('C'))
        place(t, holds(p.chargesLit.value_or(none), tileKey(map, t.x, t.y)) ? "map_checkpoint" : "map_checkpoint_unlit");
    for (const LevelsFile::Exit& exit : info.exits) {
        // An exit is found in the grid by its character, so it needs exactly one.
        if (exit.char_.size() != 1) continue;
        std::string label;
        if (labels)
            if (auto to = game.data->levels.maps.find(exit.to); to != game.data->levels.maps.end()) label = to->second.name;
        // Each revealed tile with the exit's character gets an icon, and on the map screen the
        // name of the destination below it. An exit to an unknown map keeps its icon but has no
        // label.
        for (Tile t : grid.find(exit.char_[0]))
            if (std::optional<std::array<float, 2>> c = place(t, "map_exit"); c && !label.empty())
                centredText(list, label, boldFont(), 16 * scale, (*c)[0], (*c)[1] + 0.6f * iconSize, cream);
    }
    // The relic leaves the map once it is owned.
    if (info.relic && !holds(p.relics, info.relic->id)) listed(info.relic->tile, "map_relic");
    // A door saved open shows open; on the running level so does one that
    // stands open now and is not held by an arena.
    const Level* running = game.level && game.level->name == map ? game.level.get() : nullptr;
    for (Tile t : grid.find('D')) {
        // Null for a map that is not running, so its doors are judged by the save alone.
        const Door* live = running ? running->props.doors.at(t) : nullptr;
        const bool open = holds(p.doorsOpen, tileKey(map, t.x, t.y)) || (live && live->open && !live->arenaLock);
        place(t, open ? "map_door_open" : "map_door_closed");
    }
    if (info.bossDoor) listed(info.bossDoor->tile, "map_door_closed");
    if (info.heartVessels)
        for (const std::vector<int64_t>& tile : *info.heartVessels)
            if (std::optional<Tile> t = DuskmereGame::tileOf(tile))
                if (!holds(p.heartVesselsTaken, tileKey(map, t->x, t->y))) place(*t, "map_heart_vessel");
    if (info.shop) listed(info.shop->tile, "map_shop");
    if (info.npc) listed(info.npc->tile, "map_npc");
}

void Overlay::drawMinimap(UIDrawList& list) {
    const Level* level = game.level.get();
    const Player* player = game.player.get();
    if (!level || !player || !game.data) return;
    const float s = scale, W = size[0], H = size[1], m = 220 * s;
    const UIRect square(W - m - 28 * s, H - m - 28 * s, m, m);
    fill(list, square, UIColor(ink.r, ink.g, ink.b, 0.72f), 14 * s);
    stroke(list, square, gold, std::max(2 * s, 1.0f), 14 * s);
    const float a = game.data->tuning.camera.yawDeg * mapPi / 180;
    // Worked out once per frame, since rotate below uses them for each tile, icon and the facing
    // line.
    const float ca = std::cos(a), sa = std::sin(a);
    const std::array<float, 2> c{square.x + m / 2, square.y + m / 2};
    // Pixels per tile: at scale 1 this is 220 / 21 * 0.95, close to 10, so about 22 tiles fit
    // across.
    const float k = m / 21 * 0.95f, T = TileMath::size();
    // The drawing follows renderPosition, while the tile window below is centred on the tile of
    // position. Dividing by the tile size turns world x and z into column and row.
    const std::array<float, 2> p{player->renderPosition.x / T, player->renderPosition.z / T};
    const std::optional<Tile> at = TileMath::tile(player->position);
    // Must stay before pushClip, or leaving here would skip the matching popClip.
    if (!at) return;
    // Turns an offset from the knight by the camera's yaw. At 90 degrees a tile one column to the
    // right, (1, 0), becomes (0, 1), which is below the centre as y grows downwards.
    auto rotate = [&](float x, float y) { return std::array<float, 2>{x * ca - y * sa, x * sa + y * ca}; };
    list.pushClip(square.inset(4 * s));
    // 15 tiles each way, because the turned view reaches furthest in the corners: half the
    // square's diagonal is about 15.6 tiles.
    for (int64_t row = int64_t(at->y) - 15; row <= int64_t(at->y) + 15; ++row)
        for (int64_t col = int64_t(at->x) - 15; col <= int64_t(at->x) + 15; ++col) {
            if (!level->isRevealed(col, row)) continue;
            const std::array<float, 2> r = rotate(float(col) + 0.5f - p[0], float(row) + 0.5f - p[1]);
            const float qx = c[0] + r[0] * k, qy = c[1] + r[1] * k;
            // Half the diagonal is 0.707 of the side, so 0.72 drops only tiles centred beyond the
            // corners; the clip trims what still sticks out.
            if (std::hypot(qx - c[0], qy - c[1]) >= 0.72f * m) continue;
            // The squares stay upright while the grid is turned, so they are drawn 1.24 tiles wide
            // to overlap and keep the gaps between them small.
            const float side = 1.24f * k;
            fill(list, UIRect(qx - side / 2, qy - side / 2, side, side),
                 mapColor(level->grid.at(Tile{int32_t(col), int32_t(row)})));
        }
    drawMapIcons(
        list, level->name,
        [&](std::array<float, 2> t) {
            const std::array<float, 2> r = rotate(t[0] - p[0], t[1] - p[1]);
            return std::array<float, 2>{c[0] + r[0] * k, c[1] + r[1] * k};
        },
        20 * s, false);
    const float f = player->facing;
    // A facing of 0 points along growing rows. The tip goes through the same rotation as the
    // tiles, so the line agrees with the ground under it.
    const std::array<float, 2> tip = rotate(0.9f * std::sin(f), 0.9f * std::cos(f));
    list.drawLine(c, {c[0] + tip[0] * k, c[1] + tip[1] * k}, 5 * s, gold, quarn::UILineCap::round);
    fill(list, UIRect(c[0] - 6 * s, c[1] - 6 * s, 12 * s, 12 * s), cream, 6 * s);
    list.popClip();
}

void Overlay::openMap() {
    mapList.clear();
    static const std::vector<std::string> none;
    // value_or returns a copy, and binding it to a const reference keeps that copy alive until the
    // end of the method.
    const std::vector<std::string>& visited = game.progress.visitedMaps.value_or(none);
    const std::string running = game.level ? game.level->name : std::string();
    // The pages follow the order of mapNames, not the order of the visits. The running map is let
    // in even when the save does not list it yet.
    for (std::string_view name : GameData::mapNames)
        if (holds(visited, std::string(name)) || name == running) mapList.emplace_back(name);
    const std::string current = game.level ? game.level->name : std::string("hub");
    auto found = std::find(mapList.begin(), mapList.end(), current);
    // Opens on the running map, or on the hub without a level. If that one is not in the list the
    // first page is used; with an empty list the index 0 is out of range, which drawMapScreen
    // checks.
    mapIndex = found == mapList.end() ? 0 : int64_t(found - mapList.begin());
}

void Overlay::mapFrame() {
    const Controls& c = game.controls;
    if (c.wasPressed(Action::map) || c.wasPressed(Action::uiBack) || c.wasPressed(Action::pause)) {
        // Closing returns at once, so no page turn or click is handled in the same frame.
        game.state = AppState::playing;
        game.controls.clearLatched();
        uiSound("sfx_ui_back");
        return;
    }
    const int64_t n = int64_t(mapList.size());
    // An empty list would make the remainders below divide by zero.
    if (n > 0) {
        if (c.wasPressed(Action::uiLeft) || c.wasPressed(Action::uiPrevTab)) {
            // Wraps in both directions: with 3 maps, index 0 goes to (0 + 3 - 1) % 3 = 2. The
            // second + n and % n matter because a remainder in C++ takes the sign of the dividend
            // and could be negative.
            mapIndex = ((mapIndex + n - 1) % n + n) % n;
            uiSound("sfx_ui_move");
        }
        if (c.wasPressed(Action::uiRight) || c.wasPressed(Action::uiNextTab)) {
            mapIndex = ((mapIndex + 1) % n + n) % n;
            uiSound("sfx_ui_move");
        }
    }
    handleMouse();
}

void Overlay::drawMapScreen(UIDrawList& list) {
    const float s = scale, W = size[0], H = size[1];
    fill(list, UIRect(0, 0, W, H), UIColor(0.05f, 0.05f, 0.08f, 0.7f));
    // The screen is already dimmed by now, so without a map to show only the dark backdrop is
    // seen.
    if (!game.data || mapIndex < 0 || mapIndex >= int64_t(mapList.size())) return;
    const std::string& map = mapList[std::size_t(mapIndex)];
    auto gridFound = game.data->grids.find(map);
    if (gridFound == game.data->grids.end()) return;
    const LevelGrid& grid = gridFound->second;
    const UIRect box(W / 2 - 750 * s, H / 2 - 450 * s, 1500 * s, 900 * s);
    panel(list, box, 0.97f);
    auto info = game.data->levels.maps.find(map);
    if (info == game.data->levels.maps.end()) return;
    centredText(list, info->second.name, headingFont(), 46 * s, W / 2, box.y + 20 * s, ink);
    if (mapList.size() >= 2) {
        text(list, "‹", boldFont(), 36 * s, {box.x + 50 * s, box.y + 30 * s}, ink);
        text(list, "›", boldFont(), 36 * s, {box.x + box.width - 80 * s, box.y + 30 * s}, ink);
        // The click actions hold only a weak pointer: they do not keep the overlay alive, and one
        // that outlives it does nothing.
        const std::weak_ptr<Overlay> weak = weak_from_this();
        auto step = [weak](int64_t by) {
            std::shared_ptr<Overlay> o = weak.lock();
            if (!o || o->mapList.empty()) return;
            // The count is read at the time of the click, not captured, because openMap may have
            // rebuilt the list since the arrow was drawn.
            const int64_t n = int64_t(o->mapList.size());
            o->mapIndex = ((o->mapIndex + by) % n + n) % n;
        };
        clickable(UIRect(box.x + 30 * s, box.y + 30 * s, 70 * s, 50 * s), 100, [step] { step(-1); });
        clickable(UIRect(box.x + box.width - 100 * s, box.y + 30 * s, 70 * s, 50 * s), 101, [step] { step(1); });
    }
    const float ax = 1500 * s - 80 * s, ay = 900 * s - 160 * s;
    const float gw = float(std::max<int64_t>(grid.width, 1)), gh = float(std::max<int64_t>(grid.height, 1));
    // The smaller ratio makes the whole map fit with square tiles. At scale 1 the area is 1420 by
    // 740, so a grid of 50 by 40 gets min(28.4, 18.5) = 18.5 pixels per tile.
    const float k = std::min(ax / gw, ay / gh);
    // Centres the grid in the area by halving the space left over: in that example 1420 - 925
    // leaves 247.5 on each side.
    const std::array<float, 2> o{box.x + 40 * s + (ax - gw * k) / 2, box.y + 100 * s + (ay - gh * k) / 2};
    const std::vector<bool> flags = revealedFlags(game, map, grid);
    // Hidden tiles are left out, so the panel shows through as the fog. The half pixel added to
    // each square makes neighbours overlap and covers seams from fractional positions.
    for (int64_t row = 0; row < grid.height; ++row)
        for (int64_t col = 0; col < grid.width; ++col)
            if (shown(flags, grid, col, row))
                fill(list, UIRect(o[0] + k * float(col), o[1] + k * float(row), k + 0.5f, k + 0.5f),
                     mapColor(grid.at(Tile{int32_t(col), int32_t(row)})));
    // Uses the same origin and tile size as the squares above, so each icon lands on its tile and
    // grows with it.
    drawMapIcons(
        list, map, [&](std::array<float, 2> t) { return std::array<float, 2>{o[0] + t[0] * k, o[1] + t[1] * k}; },
        0.9f * k, true);
    // The knight appears only on the page of the map being played; on other pages the position
    // would mean nothing.
    if (game.player && game.level && game.level->name == map) {
        const float T = TileMath::size();
        const std::array<float, 2> q{o[0] + game.player->renderPosition.x / T * k,
                                     o[1] + game.player->renderPosition.z / T * k};
        icon(list, "map_player", UIRect(q[0] - 0.6f * k, q[1] - 0.6f * k, 1.2f * k, 1.2f * k), UIColor::white);
        const float f = game.player->facing;
        // This map is not turned by the camera's yaw, so the facing is used as it is, unlike in
        // drawMinimap.
        list.drawLine(q, {q[0] + std::sin(f) * k, q[1] + std::cos(f) * k}, 4 * s, gold, quarn::UILineCap::round);
    }
    const bool pad = game.controls.device == Device::gamepad;
    const std::string hint = std::string(pad ? "View" : "Tab") + " / " + (pad ? "B" : "Esc") + " close   ·   " +
                             (pad ? "LB / RB" : "A / D") + " switch map";
    centredText(list, hint, runningFont(), 20 * s, W / 2, box.y + box.height - 48 * s, ink);
}

} // namespace duskmere
