// The title and pause screens with the confirmation box and the settings
// drawn over them; the map, dialogue, shop and ending screens' input.
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Engine/GameModule/GameContext.h"
#include "EngineCore/Input/Input.h"
#include "EngineUI/UIDrawList.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

namespace {

// Uses the error_code form so a file system failure does not throw; such a failure counts as
// having no save.
bool saveFileExists() {
    std::error_code error;
    const bool exists = std::filesystem::exists(SaveStore::directory() / SaveStore::saveFileName, error);
    return exists && !error;
}

} // namespace

// ---- Title ------------------------------------------------------------------

void Overlay::titleFrame() {
    // While settings are open they take all the input, since they handle left, right and the
    // controls page themselves before driving the menu.
    if (settingsPage > 0) {
        settingsFrame();
        return;
    }
    if (!pressAnyButton) {
        driveMenu();
        return;
    }
    const Controls& c = game.controls;
    // Raw key presses count too, so a key does not need to be bound to an action to dismiss the
    // prompt.
    const bool keys = game.ctx && !game.ctx->input().keyPresses().empty();
    if (!c.anyPressed && !c.mouseClicked && !keys) return;
    pressAnyButton = false;
    // The menu is built here but not driven until a later call, so the press that dismisses the
    // prompt cannot also confirm a row.
    menu = titleMenu();
    uiSound("sfx_ui_confirm");
}

Menu Overlay::titleMenu() {
    // Looked up once per build and captured by value, so the "Continue" row and the question
    // before a new game agree with each other. A save made or deleted later shows only after the
    // menu is built again.
    const bool saved = saveFileExists();
    // The actions are stored in the overlay's own menu, so capturing a shared_ptr would make the
    // overlay keep itself alive. Each action locks the weak pointer and does nothing if the
    // overlay is gone.
    const std::weak_ptr<Overlay> weak = weak_from_this();
    Menu title;
    if (saved)
        title.items.push_back(Menu::Item{"Continue", true, [weak] {
                                             if (std::shared_ptr<Overlay> o = weak.lock()) o->game.continueGame();
                                         }});
    title.items.push_back(Menu::Item{"New Game", true, [weak, saved] {
                                         std::shared_ptr<Overlay> o = weak.lock();
                                         if (!o) return;
                                         if (!saved) {
                                             o->game.newGame();
                                             return;
                                         }
                                         o->pushConfirm("Start a new game? Your saved progress will be overwritten.",
                                                        [weak] {
                                                            std::shared_ptr<Overlay> again = weak.lock();
                                                            if (!again) return;
                                                            // The old save is removed only after "Yes" and
                                                            // before the new game starts, so "Continue" cannot
                                                            // lead back to it.
                                                            SaveStore::deleteSave();
                                                            again->game.newGame();
                                                        });
                                     }});
    title.items.push_back(Menu::Item{"Settings", true, [weak] {
                                         if (std::shared_ptr<Overlay> o = weak.lock()) o->pushSettings();
                                     }});
    title.items.push_back(Menu::Item{"Quit", true, [weak] {
                                         if (std::shared_ptr<Overlay> o = weak.lock()) o->quitApp();
                                     }});
    return title;
}

void Overlay::drawTitle(UIDrawList& list) {
    const float s = scale, w = size[0], h = size[1];
    fill(list, UIRect(0, 0, w, h), UIColor(0.05f, 0.03f, 0.08f, 0.25f));
    // A corner radius of half the side turns the 120-unit square into a disc. The ring below does
    // the same with 54 and 27, and shares its centre: 60 units down from the top, less its own
    // radius of 27.
    const UIRect emblem(w / 2 - 60 * s, 0.12f * h, 120 * s, 120 * s);
    fill(list, emblem, color("tabard_blue", 1), 60 * s);
    stroke(list, emblem, color("steel", 1), 8 * s, 60 * s);
    const UIRect ring(w / 2 - 27 * s, emblem.y + 60 * s - 27 * s, 54 * s, 54 * s);
    stroke(list, ring, cyan, 7 * s, 27 * s);

    // The one-word name is split over the two lines, its end in capitals.
    const float y0 = 0.12f * h + 120 * s;
    const std::shared_ptr<const quarn::Font>& upper = titleFont ? titleFont : runningFont();
    const UIColor shadow(0, 0, 0, 0.5f);
    // Lays the line out first to learn its width, then centres it by hand, as no wrap width is
    // given to centre within. The shadow is drawn first so that the text covers it.
    auto titleLine = [&](std::string_view line, const std::shared_ptr<const quarn::Font>& font, float size,
                         float shift, float shadowY, float textY, const UIColor& c) {
        scratch_.layout(line, font, size, std::nullopt, quarn::TextAlignment::center, 1);
        const float x = w / 2 - scratch_.width() / 2;
        text(list, line, font, size, {x + shift, shadowY}, shadow, std::nullopt, quarn::TextAlignment::center);
        text(list, line, font, size, {x, textY}, c, std::nullopt, quarn::TextAlignment::center);
    };
    titleLine("Dusk", upper, 54 * s, 3 * s, y0 + 23 * s, y0 + 20 * s, cream);
    titleLine("MERE", headingFont(), 104 * s, 4 * s, y0 + 84 * s, y0 + 80 * s, gold);

    if (pressAnyButton) {
        const char* ask = game.controls.device == Device::gamepad ? "Press any button" : "Press any key";
        // The sine makes the opacity swing between 0.2 and 1, so the prompt pulses without
        // vanishing.
        centredText(list, ask, boldFont(), 32 * s, w / 2, 0.72f * h,
                    UIColor(cream.r, cream.g, cream.b, 0.6f + 0.4f * std::sin(3 * time)));
        return;
    }
    // Confirmations and settings put their own menu into the same field, so it is drawn here only
    // when neither is open; otherwise drawSubScreens draws it, and its rows are not registered
    // twice.
    if (!confirmText && settingsPage == 0 && menu) {
        // 66 units is the row pitch drawMenu gives for size 30. Four rows make a panel of 304: 20
        // above the first row and 30 below the last, as the final 10-unit gap is not used. Change
        // the item size and this figure must follow.
        panel(list, UIRect(w / 2 - 230 * s, 0.58f * h, 460 * s, 40 * s + 66 * s * float(menu->items.size())), 0.97f);
        drawMenu(list, *menu, w / 2, 0.58f * h + 20 * s, 420 * s, 30);
    }
    drawSubScreens(list);
}

void Overlay::drawSubScreens(UIDrawList& list) {
    const float s = scale, w = size[0], h = size[1];
    // A confirmation comes before settings and ends the drawing, so only one set of rows is laid
    // out.
    if (confirmText && menu) {
        fill(list, UIRect(0, 0, w, h), UIColor(0, 0, 0, 0.4f));
        const UIRect box(w / 2 - 380 * s, h / 2 - 160 * s, 760 * s, 320 * s);
        panel(list, box, 0.97f);
        // The wrap width of 680 is the 760-unit box less 40 on each side.
        text(list, *confirmText, runningFont(), 28 * s, {box.x + 40 * s, box.y + 36 * s}, ink, 680 * s,
             quarn::TextAlignment::center);
        drawMenu(list, *menu, w / 2, box.y + 150 * s, 300 * s, 30);
        return;
    }
    if (settingsPage > 0) drawSettings(list);
}

// ---- Pause ----------------------------------------------------------------

void Overlay::openPause() {
    // Starts from a clean state: a leftover page would send pauseFrame to the settings, and a
    // leftover stack entry could come back when a later screen closes.
    settingsPage = 0;
    menuStack.clear();
    const std::weak_ptr<Overlay> weak = weak_from_this();
    auto resume = [weak] {
        if (std::shared_ptr<Overlay> o = weak.lock()) o->game.resume();
    };
    Menu pause;
    pause.title = "Paused";
    pause.onBack = resume;
    pause.items.push_back(Menu::Item{"Resume", true, resume});
    pause.items.push_back(Menu::Item{"Settings", true, [weak] {
                                         if (std::shared_ptr<Overlay> o = weak.lock()) o->pushSettings();
                                     }});
    pause.items.push_back(Menu::Item{"Quit to Title", true, [weak] {
                                         std::shared_ptr<Overlay> o = weak.lock();
                                         if (!o) return;
                                         o->pushConfirm("Quit to title? Progress since your last shrine will be lost.",
                                                        [weak] {
                                                            std::shared_ptr<Overlay> again = weak.lock();
                                                            if (!again) return;
                                                            // pushConfirm has already put the pause menu back by
                                                            // the time this runs, so it has to be dropped before
                                                            // going to the title.
                                                            again->closeMenus();
                                                            again->game.quitToTitle();
                                                        });
                                     }});
    menu = std::move(pause);
}

void Overlay::pauseFrame() {
    if (settingsPage > 0) {
        settingsFrame();
        return;
    }
    // The pause control resumes only from the pause menu itself. With a confirmation open it is
    // ignored here and the box is driven as usual, so the question still needs an answer.
    if (!confirmText && game.controls.wasPressed(Action::pause) && menu && menu->onBack) {
        game.resume();
        return;
    }
    driveMenu();
}

std::string Overlay::pauseStats(int64_t relics, int64_t shards, double playTimeS) {
    // Cut to whole seconds; an edited save's nonsense reads as no time.
    const double whole = std::isfinite(playTimeS) && playTimeS > 0 ? std::floor(std::min(playTimeS, 9.0e15)) : 0;
    // The cap of 9.0e15 keeps the cast within range, since converting a double too large for the
    // integer type is undefined. As an example, 3725.9 is cut to 3725 and reads 1:02:05: 3725 /
    // 3600 is 1, 3725 / 60 % 60 is 2 and 3725 % 60 is 5. Hours are not wrapped into days.
    const long long total = static_cast<long long>(whole);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "Relics %lld/3   ·   Shards %lld   ·   %lld:%02lld:%02lld",
                  static_cast<long long>(relics), static_cast<long long>(shards), total / 3600, total / 60 % 60,
                  total % 60);
    return buffer;
}

void Overlay::drawPause(UIDrawList& list) {
    const float s = scale, w = size[0], h = size[1];
    fill(list, UIRect(0, 0, w, h), UIColor(0.05f, 0.05f, 0.08f, 0.55f));
    if (!confirmText && settingsPage == 0 && menu) {
        const float top = h / 2 - 280 * s;
        panel(list, UIRect(w / 2 - 280 * s, top, 560 * s, 560 * s), 0.97f);
        centredText(list, "Paused", headingFont(), 52 * s, w / 2, top + 24 * s, ink);
        // Stays empty when no level is loaded or the level has no entry in the map table.
        std::string mapName;
        if (game.level && game.data)
            if (auto info = game.data->levels.maps.find(game.level->name); info != game.data->levels.maps.end())
                mapName = info->second.name;
        centredText(list, mapName, boldFont(), 26 * s, w / 2, top + 98 * s, ink);
        const SaveData& p = game.progress;
        centredText(list, pauseStats(int64_t(p.relics.size()), p.shards, p.playTimeS), runningFont(), 22 * s, w / 2,
                    top + 136 * s, ink);
        // Three rows at a pitch of 66 end 398 units below top, well inside the 560-unit panel; a
        // longer menu would need checking against that fixed height.
        drawMenu(list, *menu, w / 2, top + 210 * s, 480 * s, 30);
    }
    drawSubScreens(list);
}

} // namespace duskmere
