#include "Engine/GameUILayer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"
#include "EngineUI/Widget.h"

#include <algorithm>
#include <climits>

namespace quarn {

namespace {

// The world's state slot holds the layer by pointer, so that it stays put.
struct GameUISlot {
    std::unique_ptr<GameUILayer> layer;
};

} // namespace

GameUILayer::GameUILayer()
    : root_(std::make_shared<Widget>("Game UI")), theme_(std::make_unique<UITheme>(UITheme::game())) {
    // It covers the screen: a press on empty space belongs to the game.
    root_->setHitTestable(false);
}

GameUILayer::~GameUILayer() {
    // The world went away: its widgets leave the game's UI tree with it.
    if (root_->parent()) root_->removeFromParent();
}

GameUILayer::Images GameUILayer::imageLoader(const std::shared_ptr<SceneRenderer>& renderer,
                                             const std::shared_ptr<AssetDatabase>& assets) {
    std::weak_ptr<SceneRenderer> weakRenderer = renderer;
    std::weak_ptr<AssetDatabase> weakAssets = assets;
    return [weakRenderer, weakAssets](const std::string& name) -> std::shared_ptr<GPUTexture> {
        std::shared_ptr<SceneRenderer> r = weakRenderer.lock();
        std::shared_ptr<AssetDatabase> db = weakAssets.lock();
        if (!r || !db) return nullptr;
        std::optional<AssetID> id = db->assetIDForTableValue(name);
        if (!id) return nullptr;
        // Widgets ask while they paint: the upload is not held to the budget.
        try {
            return r->assetTexture(AssetReference(*id), true);
        } catch (const std::exception&) {
            return nullptr;
        }
    };
}

bool GameUILayer::joined() const { return root_->parentPointer() != nullptr; }

void GameUILayer::add(const std::shared_ptr<Widget>& widget, int64_t order) {
    if (!widget) return;
    std::erase_if(entries_, [&](const Entry& e) { return e.widget == widget; });
    root_->addChild(widget);
    entries_.push_back(Entry{widget, order});
    // Children not added through the layer go first, in the order they came.
    auto orderOf = [&](const Widget& w) -> int64_t {
        for (const Entry& e : entries_)
            if (e.widget.get() == &w) return e.order;
        return INT64_MIN;
    };
    root_->sortChildren([&](const Widget& a, const Widget& b) { return orderOf(a) < orderOf(b); });
}

std::vector<GameUILayer::Entry> GameUILayer::widgets() const {
    std::vector<Entry> out;
    for (const Entry& e : entries_)
        if (e.widget->parentPointer() == root_.get()) out.push_back(e);
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    return out;
}

void GameUILayer::paint(UIDrawList& list) {
    if (joined()) {
        size = list.size();
        return;
    }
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

GameUILayer& registerGameUI(World& world, GameUILayer::Assets assets, const std::shared_ptr<Widget>& parent) {
    GameUISlot& slot = world.state<GameUISlot>();
    if (!slot.layer) slot.layer = std::make_unique<GameUILayer>();
    slot.layer->assets = std::move(assets);
    if (parent && slot.layer->root()->parentPointer() != parent.get()) parent->addChild(slot.layer->root());
    return *slot.layer;
}

} // namespace quarn
