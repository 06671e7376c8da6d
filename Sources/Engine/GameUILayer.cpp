#include "Engine/GameUILayer.h"

#include "EngineScene/World/World.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"
#include "EngineUI/Widget.h"

#include <algorithm>

namespace quarn {

namespace {

// The world's state slot holds the layer by pointer, so that it stays put.
struct GameUISlot {
    std::unique_ptr<GameUILayer> layer;
};

} // namespace

GameUILayer::GameUILayer()
    : root_(std::make_shared<Widget>("Game UI")), theme_(std::make_unique<UITheme>(UITheme::game())) {}

GameUILayer::~GameUILayer() = default;

void GameUILayer::add(const std::shared_ptr<Widget>& widget, int64_t order) {
    if (!widget) return;
    std::erase_if(entries_, [&](const Entry& e) { return e.widget == widget; });
    root_->addChild(widget);
    entries_.push_back(Entry{widget, order});
}

std::vector<GameUILayer::Entry> GameUILayer::widgets() const {
    std::vector<Entry> out;
    for (const Entry& e : entries_)
        if (e.widget->parentPointer() == root_.get()) out.push_back(e);
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    return out;
}

void GameUILayer::paint(UIDrawList& list) {
    std::erase_if(entries_, [&](const Entry& e) { return e.widget->parentPointer() != root_.get(); });
    size = list.size();
    const UIRect screen(0, 0, size[0], size[1]);
    for (const Entry& e : widgets()) {
        e.widget->setFrame(screen);
        e.widget->paint(list, *theme_);
    }
}

GameUILayer* gameUI(World& world) {
    GameUISlot* slot = world.findState<GameUISlot>();
    return slot ? slot->layer.get() : nullptr;
}

GameUILayer& registerGameUI(World& world, GameUILayer::Assets assets) {
    GameUISlot& slot = world.state<GameUISlot>();
    if (!slot.layer) slot.layer = std::make_unique<GameUILayer>();
    slot.layer->assets = std::move(assets);
    return *slot.layer;
}

} // namespace quarn
