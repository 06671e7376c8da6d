// The shop shrine's screen: the tuning's upgrades with their prices in
// shards, buying them, and "Leave".
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

namespace {

// Runs the shop screen in two halves that meet in shopIndex and mouseRects. drawShop lays out the
// rows and registers an area for each, and shopFrame reads those areas along with the frame's
// input to move the selection, buy or close. Indices 0 to n - 1 are the tuning's items and n is
// "Leave", so both halves must count the same list. How often an item was bought is derived from
// the ids in the progress's upgrades. A purchase goes through buy, which updates the progress and
// the shown values before it asks for a save.
bool inRect(const UIRect& rect, quarn::vec2 p) {
    return rect.x <= p.x && p.x <= rect.x + rect.width && rect.y <= p.y && p.y <= rect.y + rect.height;
}

// A purchase appends the id once more, so the number of equal entries is the number of times
// bought: upgrades of a, b, a give 2 for a and 0 for c.
int64_t timesBought(const SaveData& progress, const std::string& id) {
    return int64_t(std::count(progress.upgrades.begin(), progress.upgrades.end(), id));
}

} // namespace

// An id without a picture of its own gets the shard, so a new item in the tuning still shows an
// icon.
std::string_view Overlay::shopIcon(std::string_view id) {
    if (id == "heart_vessel") return "ui_heart_vessel";
    if (id == "far_throw") return "ui_shield";
    if (id == "swift_step") return "ui_grapple";
    return "ui_shard";
}

void Overlay::shopFrame() {
    if (!game.data) return;
    const std::vector<Tuning::ShopItem>& items = game.data->tuning.shop;
    // Doubles as the index of "Leave": three items give the valid selections 0 to 3.
    const int64_t n = int64_t(items.size());
    const Controls& c = game.controls;
    auto close = [&] {
        game.state = AppState::playing;
        game.controls.clearLatched();
        uiSound("sfx_ui_back");
    };
    // Leaving wins over everything else pressed in the same frame: nothing is moved or bought
    // after it.
    if (c.wasPressed(Action::uiBack) || c.wasPressed(Action::pause)) {
        close();
        return;
    }
    // An index left out of range by a changed list starts again at the top.
    if (shopIndex < 0 || shopIndex > n) shopIndex = 0;
    if (c.wasPressed(Action::uiUp)) {
        // Adding n steps back by one modulo n + 1. With three items, 0 becomes 3 % 4 = 3, which is
        // "Leave", and 2 becomes 5 % 4 = 1. An empty list leaves only index 0, and the modulus of
        // 1 is still valid.
        shopIndex = (shopIndex + n) % (n + 1);
        uiSound("sfx_ui_move");
    }
    if (c.wasPressed(Action::uiDown)) {
        shopIndex = (shopIndex + 1) % (n + 1);
        uiSound("sfx_ui_move");
    }
    // Hover takes the selection only while the mouse moves, so a resting pointer doesn't undo a
    // choice made with the keys.
    if (c.mouseMoved)
        for (const MouseRect& area : mouseRects)
            if (inRect(area.rect, c.mouse) && area.index >= 0 && area.index <= n) shopIndex = area.index;
    // A click outside the registered areas is ignored, so clicking the backdrop neither buys nor
    // closes.
    const bool clicked = c.mouseClicked && std::any_of(mouseRects.begin(), mouseRects.end(),
                                                        [&](const MouseRect& a) { return inRect(a.rect, c.mouse); });
    if (!clicked && !c.wasPressed(Action::uiConfirm)) return;
    if (shopIndex < n) {
        buy(items[std::size_t(shopIndex)]);
        return;
    }
    close();
}

void Overlay::buy(const Tuning::ShopItem& item) {
    // Changes are made on a copy and assigned back together; a refused purchase returns with the
    // game's progress untouched.
    SaveData progress = game.progress;
    // The exact price is enough: 12 shards buy an item costing 12 and leave 0.
    if (timesBought(progress, item.id) >= item.maxBuys || progress.shards < item.cost) {
        uiSound("sfx_ui_error");
        return;
    }
    progress.shards -= item.cost;
    progress.upgrades.push_back(item.id);
    const bool vessel = item.id == "heart_vessel";
    if (vessel && game.data) progress.maxHearts = std::min(progress.maxHearts + 1, game.data->tuning.player.maxHeartsCap);
    game.progress = std::move(progress);
    // Sets the shown count directly, so the new total appears without easing.
    shardShown = float(game.progress.shards);
    if (vessel && game.player) {
        // Health counts two points per heart, so a knight raised to 4 hearts is refilled to 8.
        game.player->health = 2 * game.progress.maxHearts;
        heartPop = 0.3f;
    }
    uiSound("sfx_ui_buy");
    // Overlay::update runs this down to 0, and drawShop uses the seconds left as the flash's
    // alpha, so it starts at 0.3 and fades by itself.
    shopFlash = 0.3f;
    game.writeSave();
    toast(item.name + " bought");
}

void Overlay::drawShop(UIDrawList& list) {
    if (!game.data) return;
    const std::vector<Tuning::ShopItem>& items = game.data->tuning.shop;
    const int64_t n = int64_t(items.size());
    const float s = scale, w = size[0], h = size[1];
    // Half of the 980 by 720 panel is taken off the centre to find its top left corner.
    const float px = w / 2 - 490 * s, py = h / 2 - 360 * s;
    fill(list, UIRect(0, 0, w, h), UIColor(0.05f, 0.05f, 0.08f, 0.45f));
    panel(list, UIRect(px, py, 980 * s, 720 * s), 0.97f);
    if (shopFlash > 0) fill(list, UIRect(px, py, 980 * s, 720 * s), UIColor(1, 1, 0.9f, shopFlash), 12 * s);
    text(list, "Shop Shrine", headingFont(), 46 * s, {px + 40 * s, py + 28 * s}, ink);

    const SaveData& progress = game.progress;
    icon(list, "ui_shard", UIRect(px + 980 * s - 190 * s, py + 34 * s, 44 * s, 44 * s), UIColor::white);
    // Takes the size in reference units because measure applies the scale itself, while text wants
    // it already multiplied; right and y are in widget units.
    auto rightAligned = [&](const std::string& str, float size, float right, float y, const UIColor& c) {
        const float width = measure(str, size, headingFont())[0];
        text(list, str, headingFont(), size * s, {right - width, y}, c, std::nullopt, quarn::TextAlignment::right);
    };
    rightAligned(std::to_string(progress.shards), 36, px + 980 * s - 40 * s, py + 36 * s, ink);

    const UIColor soldTint(0.5f, 0.5f, 0.5f, 0.6f), soldText(0.5f, 0.48f, 0.44f, 1);
    for (int64_t i = 0; i < n; ++i) {
        const Tuning::ShopItem& item = items[std::size_t(i)];
        // Rows are 104 high at a pitch of 118, which leaves gaps of 14. Four rows end at 120 + 3 *
        // 118 + 104 = 578, above "Leave" at 640; a fifth would end at 696.
        const UIRect row(px + 30 * s, py + 120 * s + 118 * s * float(i), 920 * s, 104 * s);
        const float x0 = row.x, y0 = row.y;
        if (i == shopIndex) {
            fill(list, row, UIColor(ink.r, ink.g, ink.b, 0.12f), 10 * s);
            stroke(list, row, gold, 2 * s, 10 * s);
        }
        const bool sold = timesBought(progress, item.id) >= item.maxBuys;
        const UIColor tint = sold ? soldTint : UIColor::white;
        // Three bars stand in for a texture here. They share their right end while each starts 12
        // further right, giving lengths of 56, 44 and 32.
        if (item.id == "swift_step") {
            const float cx = x0 + 56 * s, cy = y0 + 52 * s;
            const UIColor lineColor = sold ? UIColor(0.5f, 0.5f, 0.5f, 1) : color("tabard_blue", 1);
            for (int k = 0; k < 3; ++k) {
                const float y = cy - 14 * s + 14 * s * float(k);
                list.drawLine({cx - 30 * s + 12 * s * float(k), y}, {cx + 26 * s, y}, 6 * s, lineColor,
                              quarn::UILineCap::round);
                // The round caps bypass the line helper, which draws butt ends, so the command has
                // to be recorded by hand.
                if (record)
                    record->push_back(DrawCommand{DrawCommand::Kind::line, {}, lineColor, 0, 6 * s,
                                                  {cx - 30 * s + 12 * s * float(k), y}, {cx + 26 * s, y}, {}, 0, nullptr});
            }
        } else {
            icon(list, shopIcon(item.id), UIRect(x0 + 20 * s, y0 + 16 * s, 72 * s, 72 * s), tint);
        }
        const UIColor words = sold ? soldText : ink;
        text(list, item.name, boldFont(), 32 * s, {x0 + 120 * s, y0 + 14 * s}, words);
        // The effect is an internal key; only the data's own words are shown.
        if (item.description && !item.description->empty())
            text(list, *item.description, runningFont(), 22 * s, {x0 + 120 * s, y0 + 58 * s}, words);
        if (sold) {
            const UIRect stamp(x0 + 920 * s - 170 * s, y0 + 26 * s, 130 * s, 52 * s);
            stroke(list, stamp, heartRed, 4 * s, 6 * s);
            centredText(list, "SOLD", headingFont(), 30 * s, stamp.x + stamp.width / 2, stamp.y + 8 * s, heartRed);
        } else {
            rightAligned(std::to_string(item.cost), 34, x0 + 920 * s - 30 * s, y0 + 30 * s,
                         progress.shards < item.cost ? heartRed : ink);
            icon(list, "ui_shard", UIRect(x0 + 920 * s - 140 * s, y0 + 30 * s, 36 * s, 36 * s), UIColor::white);
        }
        // The action is empty because shopFrame acts on the area's index.
        clickable(row, i, [] {});
    }

    const UIRect leave(w / 2 - 120 * s, py + 720 * s - 80 * s, 240 * s, 56 * s);
    const bool onLeave = shopIndex >= n;
    if (onLeave) fill(list, leave, ink, 10 * s);
    centredText(list, "Leave", boldFont(), 28 * s, w / 2, leave.y + 12 * s, onLeave ? cream : ink);
    clickable(leave, n, [] {});
}

} // namespace duskmere
