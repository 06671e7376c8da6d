// Menus: moving the selection, driving a menu from the controls and the
// mouse, clickable areas, the shared row layout, confirmations, closing and
// quitting.
#include "Duskmere/Overlay/Overlay.h"

#include "Duskmere/Shell/DuskmereGame.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <fstream>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

namespace {

// Edges included, unlike `UIRect::contains`.
bool touches(const UIRect& rect, quarn::vec2 p) {
    return rect.x <= p.x && p.x <= rect.x + rect.width && rect.y <= p.y && p.y <= rect.y + rect.height;
}

} // namespace

// Tries at most n steps, wrapping at both ends and stopping at the first enabled item. With three
// items, the middle one disabled and the first selected, a step of 1 passes index 1 and stops at
// 2. If no other item is enabled, the n-th step lands back on the starting index, so the selection
// stays put.
void Menu::move(int64_t step) {
    const int64_t n = int64_t(items.size());
    if (n == 0) return;
    int64_t index = selected;
    for (int64_t k = 1; k <= n; ++k) {
        // The second modulo is needed because % keeps the sign in C++: stepping up from 0 of 3
        // gives -1, then 2.
        index = ((index + step) % n + n) % n;
        if (k < n && items[std::size_t(index)].enabled) break;
    }
    selected = index;
}

void Overlay::uiSound(std::string_view name) {
    if (!game.audio) return;
    // One draw per one-shot, even at a fixed pitch.
    game.audio->variation(0);
    game.audio->spawn(name, std::nullopt, AudioManager::Bus::ui, 1, 1);
}

bool Overlay::handleMouse() {
    const Controls& c = game.controls;
    // Hover is applied only when the mouse has moved, so a resting pointer does not pull the
    // selection back from the keys.
    if (c.mouseMoved) {
        std::optional<int64_t> found;
        for (const MouseRect& area : mouseRects)
            if (touches(area.rect, c.mouse)) found = area.index;
        hoverIndex = found;
        if (found && menu) menu->selected = *found;
    }
    if (!c.mouseClicked) return false;
    // Searched from the back so that the area registered last wins, which matches the hover loop,
    // where later hits overwrite earlier ones.
    for (std::size_t i = mouseRects.size(); i-- > 0;) {
        if (!touches(mouseRects[i].rect, c.mouse)) continue;
        // A copy: the action may replace what holds it.
        std::function<void()> action = mouseRects[i].action;
        if (action) action();
        // An area without an action still uses up the click.
        return true;
    }
    return false;
}

bool Overlay::clickable(const UIRect& rect, int64_t index, std::function<void()> action) {
    mouseRects.push_back(MouseRect{rect, std::move(action), index});
    return touches(rect, game.controls.mouse);
}

// Returns true when a click, confirm or back was used, while moving the selection alone returns
// false. The mouse goes first, and a used click ends the call before any key is read.
bool Overlay::driveMenu() {
    if (!menu) return false;
    if (handleMouse()) {
        uiSound("sfx_ui_confirm");
        return true;
    }
    if (!menu) return false;
    const Controls& c = game.controls;
    if (c.wasPressed(Action::uiUp)) {
        menu->move(-1);
        uiSound("sfx_ui_move");
    }
    if (c.wasPressed(Action::uiDown)) {
        menu->move(1);
        uiSound("sfx_ui_move");
    }
    if (c.wasPressed(Action::uiConfirm) && menu->selected >= 0 && menu->selected < int64_t(menu->items.size()) &&
        menu->items[std::size_t(menu->selected)].enabled) {
        uiSound("sfx_ui_confirm");
        // A copy: the action may replace the menu that holds it.
        std::function<void()> action = menu->items[std::size_t(menu->selected)].action;
        if (action) action();
        return true;
    }
    if (c.wasPressed(Action::uiBack) && menu->onBack) {
        uiSound("sfx_ui_back");
        // Copied because a back handler may reset the menu and so destroy the function while it
        // runs.
        std::function<void()> back = menu->onBack;
        back();
        return true;
    }
    return false;
}

// Width and positions come in already scaled, but itemSize does not. Rows are itemSize + 36 units
// apart, so size 30 gives 66; callers size their panels by that figure.
void Overlay::drawMenu(UIDrawList& list, const Menu& shown, float centerX, float top, float width, float itemSize) {
    const float s = scale, h = (itemSize + 26) * s;
    const UIColor grey(0.55f, 0.52f, 0.48f, 1);
    const std::weak_ptr<Overlay> weak = weak_from_this();
    for (std::size_t i = 0; i < shown.items.size(); ++i) {
        const Menu::Item& item = shown.items[i];
        const UIRect row(centerX - width / 2, top + float(i) * (h + 10 * s), width, h);
        const bool selected = int64_t(i) == shown.selected;
        if (selected) {
            fill(list, row, UIColor(ink.r, ink.g, ink.b, 0.9f), 10 * s);
            stroke(list, row, gold, std::max(2 * s, 1.0f), 10 * s);
        }
        const UIColor labelColor = item.enabled ? (selected ? cream : ink) : grey;
        const std::shared_ptr<const quarn::Font>& font = selected ? boldFont() : runningFont();
        centredText(list, item.label, font, itemSize * s, centerX, row.y + 11 * s, labelColor);
        // Disabled rows are drawn in grey but register no area, so they can be neither hovered nor
        // clicked.
        if (!item.enabled) continue;
        clickable(row, int64_t(i), [weak, index = int64_t(i), action = item.action] {
            std::shared_ptr<Overlay> overlay = weak.lock();
            if (!overlay) return;
            // Set before the action runs, because the action may put another menu in place and
            // this index belongs to the old one.
            if (overlay->menu) overlay->menu->selected = index;
            if (action) action();
        });
    }
}

// Drops the menus without running any onBack, and leaves settingsPage as it is.
void Overlay::closeMenus() {
    menu.reset();
    menuStack.clear();
    confirmText.reset();
    dialogue.reset();
    ending.reset();
}

void Overlay::pushConfirm(std::string question, std::function<void()> yes) {
    if (menu) menuStack.push_back(std::move(*menu));
    confirmText = question;
    const std::weak_ptr<Overlay> weak = weak_from_this();
    // Serves as "No", as back, and as the first half of "Yes": it closes the box and brings back
    // the menu stacked above.
    auto answerNo = [weak] {
        std::shared_ptr<Overlay> overlay = weak.lock();
        if (!overlay) return;
        overlay->confirmText.reset();
        overlay->menu.reset();
        if (!overlay->menuStack.empty()) {
            overlay->menu = std::move(overlay->menuStack.back());
            overlay->menuStack.pop_back();
        }
    };
    auto answerYes = [answerNo, yes = std::move(yes)] {
        // Copied first: restoring the menu drops the one holding this.
        std::function<void()> run = yes;
        // The old menu is restored before the action runs; the other way round, restoring would
        // overwrite a menu the action had opened.
        answerNo();
        if (run) run();
    };
    Menu confirm;
    confirm.title = std::move(question);
    confirm.items = {Menu::Item{"Yes", true, answerYes}, Menu::Item{"No", true, answerNo}};
    // Starts on "No", so a hasty confirm changes nothing.
    confirm.selected = 1;
    confirm.onBack = answerNo;
    menu = std::move(confirm);
}

void Overlay::quitApp() {
    std::string name;
    // On Linux this holds the process name. If it cannot be opened, name stays empty and the quit
    // goes ahead.
    std::ifstream comm("/proc/self/comm");
    std::getline(comm, name);
    if (name.find("Editor") != std::string::npos) {
        toast("Quit: stop play mode in the editor");
        return;
    }
    if (quitFunction()) quitFunction()();
}

} // namespace duskmere
