#include "Duskmere/Overlay/Overlay.h"

#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/Widget.h"

#include <algorithm>

namespace duskmere {

namespace {

// The overlay's root widget: for now the screen fade over everything.
class OverlayWidget final : public quarn::Widget {
public:
    explicit OverlayWidget(Overlay& overlay) : quarn::Widget("Overlay"), overlay_(&overlay) {}
    std::string_view className() const override { return "OverlayWidget"; }
    void detach() { overlay_ = nullptr; }

    void draw(quarn::UIDrawList& list, const quarn::UITheme&) override {
        if (!overlay_) return;
        const DuskmereGame& game = overlay_->game;
        if (!(game.fadeAlpha > 0)) return;
        list.fillRect(frame(), quarn::UIColor(game.fadeColor.x, game.fadeColor.y, game.fadeColor.z, game.fadeAlpha));
    }

private:
    Overlay* overlay_;
};

} // namespace

Overlay::Overlay(DuskmereGame& game) : game(game), widget(std::make_shared<OverlayWidget>(*this)) {}

Overlay::~Overlay() {
    // The layer may keep the widget a while longer than the game.
    static_cast<OverlayWidget&>(*widget).detach();
    widget->removeFromParent();
}

void Overlay::update(float dt) {
    heartPop = std::max(heartPop - dt, 0.0f);
    for (Toast& t : toasts) t.age += dt;
    std::erase_if(toasts, [](const Toast& t) { return t.age > toastSeconds; });
}

void Overlay::toast(std::string_view text) {
    std::erase_if(toasts, [&](const Toast& t) { return t.text == text; });
    toasts.push_back(Toast{std::string(text), 0});
}

const std::vector<std::string>& Overlay::titleMenu() {
    static const std::vector<std::string> choices{"New Game", "Continue"};
    return choices;
}

void Overlay::chooseTitle(int64_t index) {
    if (index == 0) {
        SaveStore::deleteSave();
        std::string start = game.data ? game.data->levels.start.map : std::string("hub");
        game.newGame(start);
    } else if (index == 1) {
        game.continueGame();
    }
}

void Overlay::titleFrame() {
    const Controls& c = game.controls;
    if (pressAnyButton) {
        if (c.anyPressed) pressAnyButton = false;
        return;
    }
    const int64_t count = int64_t(titleMenu().size());
    if (c.wasPressed(Action::uiDown)) titleChoice = (titleChoice + 1) % count;
    if (c.wasPressed(Action::uiUp)) titleChoice = (titleChoice + count - 1) % count;
    if (c.wasPressed(Action::uiConfirm)) chooseTitle(titleChoice);
}

void Overlay::closesOnBack() {
    if (game.controls.wasPressed(Action::uiBack)) game.resume();
}

void Overlay::pauseFrame() {
    if (game.controls.wasPressed(Action::uiBack) || game.controls.wasPressed(Action::pause)) game.resume();
}

void Overlay::mapFrame() {
    if (game.controls.wasPressed(Action::map)) {
        game.resume();
        return;
    }
    closesOnBack();
}

void Overlay::dialogueFrame(float) { closesOnBack(); }

void Overlay::shopFrame() { closesOnBack(); }

void Overlay::endingFrame(float dt) { ending.time += dt; }

void Overlay::openPause() {
    menu = "pause";
    menuStack.clear();
}

void Overlay::openMap() {
    menu.reset();
    menuStack.clear();
}

void Overlay::closeMenus() {
    menu.reset();
    menuStack.clear();
}

} // namespace duskmere
