// The settings screen: nine rows over the player's settings, each change
// applied and saved at once, and a read-only page of the controls.
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Engine/GameModule/GameContext.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

namespace {

struct ControlsRow {
    const char* action;
    const char* keyboard;
    const char* gamepad;
};

// Fixed text for the controls page. Nothing here reads the real bindings, so a changed binding has
// to be edited in this table as well. Rows are drawn in this order.
constexpr ControlsRow controlsTable[] = {
    {"Move", "WASD / Arrows", "Left Stick"}, {"Aim", "Mouse", "Right Stick"}, {"Sword", "Left Mouse", "X / Square"},
    {"Shield Throw", "Right Mouse", "RT"},    {"Dash", "Space", "B / Circle"},      {"Grapple", "F", "LT"},
    {"Interact", "E", "A / Cross"},              {"Map", "Tab", "View"},          {"Pause", "Esc", "Menu"},
};

// Infinity and NaN both read as 0, since clamp alone would let NaN through to lround. Rounding
// keeps a float just below a whole percent from showing one too low.
std::string percent(float volume) {
    // An edited file may hold anything; the label stays a small number.
    return std::to_string(std::lround(std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f) * 100));
}

// Rows 0 to 2 are volumes and 3 to 6 are switches. The same numbers are used by switchOf,
// settingsLabel, rebuildSettingsMenu and settingsFrame, so reordering the rows means changing them
// all. The pointer is into the object passed in.
float* volumeOf(SettingsData& settings, int64_t row) {
    switch (row) {
    case 0: return &settings.masterVolume;
    case 1: return &settings.musicVolume;
    case 2: return &settings.sfxVolume;
    default: return nullptr;
    }
}

bool* switchOf(SettingsData& settings, int64_t row) {
    switch (row) {
    case 3: return &settings.fullscreen;
    case 4: return &settings.vsync;
    case 5: return &settings.screenShake;
    case 6: return &settings.aimAssist;
    default: return nullptr;
    }
}

bool touchesRect(const UIRect& rect, quarn::vec2 p) {
    return rect.x <= p.x && p.x <= rect.x + rect.width && rect.y <= p.y && p.y <= rect.y + rect.height;
}

} // namespace

// Works in twentieths, so each result lies on a 5% step from 0 to 1 and rounding errors do not
// build up. An off-grid 0.52 stepped up becomes 0.57, then 11.4 twentieths, then 11, which is
// 0.55.
float Overlay::steppedVolume(float volume, float direction) {
    const float t = (volume + 0.05f * direction) * 20;
    // Written as a negated test so that NaN also ends up as 0.
    if (!(t > 0)) return 0;
    return std::round(std::min(t, 20.0f)) / 20;
}

std::string Overlay::settingsLabel(int64_t row, const SettingsData& s) {
    auto onOff = [](bool on) { return on ? std::string("On") : std::string("Off"); };
    switch (row) {
    case 0: return "Master Volume   ‹ " + percent(s.masterVolume) + " ›";
    case 1: return "Music Volume   ‹ " + percent(s.musicVolume) + " ›";
    case 2: return "SFX Volume   ‹ " + percent(s.sfxVolume) + " ›";
    case 3: return "Fullscreen   " + onOff(s.fullscreen);
    case 4: return "VSync   " + onOff(s.vsync);
    case 5: return "Screen Shake   " + onOff(s.screenShake);
    case 6: return "Aim Assist   " + onOff(s.aimAssist);
    case 7: return "Controls";
    case 8: return "Back";
    default: return "";
    }
}

void Overlay::pushSettings() {
    // The calling menu waits on the stack until back restores it. Only this method pushes;
    // rebuilding the rows does not, so one back is enough however many settings were changed.
    if (menu) menuStack.push_back(std::move(*menu));
    menu.reset();
    // Page 0 means closed, 1 the rows and 2 the controls list.
    settingsPage = 1;
    rebuildSettingsMenu(0);
}

// Labels are plain strings made when the menu is built, so a changed value shows only after a
// rebuild. The caller passes the row to keep the selection where it was.
void Overlay::rebuildSettingsMenu(int64_t selected) {
    const std::weak_ptr<Overlay> weak = weak_from_this();
    auto back = [weak] {
        std::shared_ptr<Overlay> o = weak.lock();
        if (!o) return;
        // From the controls list, back goes up one page and keeps the settings menu, which was
        // left in place underneath.
        if (o->settingsPage == 2) {
            o->settingsPage = 1;
            return;
        }
        o->settingsPage = 0;
        o->menu.reset();
        if (!o->menuStack.empty()) {
            o->menu = std::move(o->menuStack.back());
            o->menuStack.pop_back();
        }
    };
    Menu settings;
    settings.title = "Settings";
    settings.selected = selected;
    settings.onBack = back;
    for (int64_t row = 0; row < 9; ++row) {
        std::function<void()> action;
        if (row <= 2) {
            // Confirming or clicking a volume row raises it one step; at full volume it stays
            // there.
            action = [weak, row] {
                if (std::shared_ptr<Overlay> o = weak.lock()) o->adjust(row, 1);
            };
        } else if (row <= 6) {
            action = [weak, row] {
                if (std::shared_ptr<Overlay> o = weak.lock()) o->toggle(row);
            };
        } else if (row == 7) {
            action = [weak] {
                if (std::shared_ptr<Overlay> o = weak.lock()) o->settingsPage = 2;
            };
        } else {
            action = back;
        }
        settings.items.push_back(Menu::Item{settingsLabel(row, game.settings), true, std::move(action)});
    }
    menu = std::move(settings);
}

// The one path for a change: it updates the game's copy, passes it to audio and camera if they
// exist, and writes it to disk. Fullscreen and VSync are only stored here, hence the notice in
// toggle.
void Overlay::applySettings(const SettingsData& settings) {
    game.settings = settings;
    if (game.audio) game.audio->settings = settings;
    if (game.camera) game.camera->shakeEnabled = settings.screenShake;
    SaveStore::saveSettings(settings);
}

void Overlay::adjust(int64_t row, float direction) {
    // Edits a copy, so the live settings change only through applySettings.
    SettingsData s = game.settings;
    float* volume = volumeOf(s, row);
    if (!volume) return;
    *volume = steppedVolume(*volume, direction);
    applySettings(s);
    if (game.audio) {
        game.audio->variation(0);
        // Played after the new settings reach audio. The music row sends its sample to the music
        // bus, so that the sound follows the volume being changed.
        if (row == 1)
            game.audio->spawn("sfx_shard_pickup", std::nullopt, AudioManager::Bus::music, 1, 1);
        else
            game.audio->spawn("sfx_ui_move", std::nullopt, AudioManager::Bus::ui, 1, 1);
    }
    rebuildSettingsMenu(row);
}

void Overlay::toggle(int64_t row) {
    SettingsData s = game.settings;
    bool* flag = switchOf(s, row);
    if (!flag) return;
    *flag = !*flag;
    applySettings(s);
    if (row == 3 || row == 4) toast("Applies on next launch");
    rebuildSettingsMenu(row);
}

void Overlay::settingsFrame() {
    const Controls& c = game.controls;
    if (settingsPage == 2) {
        // Any confirm, back or click leaves the controls list. Returning without driving the menu
        // keeps that same press from activating a settings row behind it.
        if (c.wasPressed(Action::uiBack) || c.wasPressed(Action::uiConfirm) || c.mouseClicked) {
            settingsPage = 1;
            uiSound("sfx_ui_back");
        }
        return;
    }
    if (!menu) return;
    const int64_t row = menu->selected;
    if (row >= 0 && row <= 2) {
        if (c.wasPressed(Action::uiLeft)) {
            adjust(row, -1);
            return;
        }
        if (c.wasPressed(Action::uiRight)) {
            adjust(row, 1);
            return;
        }
        if (c.mouseClicked) {
            for (const MouseRect& area : mouseRects) {
                // Only volume rows, indices 0 to 2, have a part that lowers the value. The row is
                // taken from the area under the pointer, not from the selection.
                if (area.index >= 3 || area.index < 0 || !touchesRect(area.rect, c.mouse)) continue;
                // A click in the left third lowers the volume; on a 680-unit row that is about the
                // first 227 units. The rest of the row falls through to driveMenu, whose action
                // raises it. The return matters, because the same click would otherwise go on to
                // raise the volume again.
                if (c.mouse.x < area.rect.x + area.rect.width / 3) {
                    adjust(area.index, -1);
                    return;
                }
            }
        }
    }
    driveMenu();
}

void Overlay::drawSettings(UIDrawList& list) {
    const float s = scale, W = size[0], H = size[1];
    fill(list, UIRect(0, 0, W, H), UIColor(0, 0, 0, 0.45f));
    const float left = W / 2 - 380 * s, top = H / 2 - 380 * s;
    panel(list, UIRect(left, top, 760 * s, 760 * s), 0.97f);
    if (settingsPage == 2) {
        centredText(list, "Controls", headingFont(), 44 * s, W / 2, top + 24 * s, ink);
        text(list, "Keyboard & Mouse", boldFont(), 22 * s, {left + 330 * s, top + 100 * s}, ink);
        text(list, "Gamepad", boldFont(), 22 * s, {left + 570 * s, top + 100 * s}, ink);
        for (std::size_t i = 0; i < std::size(controlsTable); ++i) {
            // Nine rows of 56 units put the last one at 592, clear of "Back" at 704.
            const float y = top + 144 * s + 56 * s * float(i);
            text(list, controlsTable[i].action, boldFont(), 24 * s, {left + 50 * s, y}, ink);
            text(list, controlsTable[i].keyboard, runningFont(), 22 * s, {left + 330 * s, y}, ink);
            text(list, controlsTable[i].gamepad, runningFont(), 22 * s, {left + 570 * s, y}, ink);
        }
        // Only a label: no area is registered for it, as settingsFrame closes this page on a click
        // anywhere.
        centredText(list, "Back", boldFont(), 24 * s, W / 2, top + 760 * s - 56 * s, ink);
        return;
    }
    centredText(list, "Settings", headingFont(), 44 * s, W / 2, top + 22 * s, ink);
    if (game.ctx && game.ctx->soundOff)
        centredText(list, std::string(soundOffNote), runningFont(), 18 * s, W / 2, top + 70 * s, ink);
    // Size 26 gives a row pitch of 62, so nine rows starting at 96 end at 644 in the 760-unit
    // panel.
    if (menu) drawMenu(list, *menu, W / 2, top + 96 * s, 680 * s, 26);
}

} // namespace duskmere
