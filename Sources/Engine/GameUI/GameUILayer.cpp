/*
 * Keeps one container widget filled with the views of a world's layout components and with widgets
 * added by hand, and carries values and events between them and the game. An update walks the
 * components, syncs a view to each, drops records whose entity went unseen, restores the child
 * order and then steps the views that reload or animate. Values set on the layer are pushed to its
 * views; an event from a view comes back through `dispatch`, which stores its value before calling
 * handlers. The world's state and its update system share ownership of the layer, so the two are
 * added and removed together.
 */
#include "Engine/GameUI/GameUILayer.h"

#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/UIBuild/UIBuildImporter.h"
#include "EngineAssets/UIBuild/UILayoutPlayer.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"
#include "EngineUI/Widget.h"

#include <algorithm>

namespace quarn {

/// The world's hold on its layer. It goes with the world, before the
/// systems that also hold the layer, and leaves the layer inert.
struct GameUISlot {
    std::shared_ptr<GameUILayer> layer;

    GameUISlot() = default;
    // A copy would share the layer, and the end of either copy would detach it from a world that
    // still runs.
    GameUISlot(const GameUISlot&) = delete;
    GameUISlot& operator=(const GameUISlot&) = delete;
    ~GameUISlot() {
        if (layer) layer->detachWorld();
    }
};

namespace {

// Ends a world walk opened by hand, also when a sync throws.
struct IterationScope {
    World& world;
    explicit IterationScope(World& w) : world(w) { world.beginIteration(); }
    ~IterationScope() { world.endIteration(); }
    IterationScope(const IterationScope&) = delete;
    IterationScope& operator=(const IterationScope&) = delete;
};

} // namespace

// MARK: Images

GameUILayer::ImageSource& GameUILayer::ImageSource::operator=(Images images) {
    images_ = std::move(images);
    // Views made later take the loader in `makeView`; this loop reaches those already in the
    // container, including layout views added by hand.
    for (const std::shared_ptr<UIBuildView>& view : owner_.views()) view->setImages(images_);
    return *this;
}

std::shared_ptr<GPUTexture> GameUILayer::ImageSource::operator()(const std::string& name) const {
    return images_ ? images_(name) : nullptr;
}

GameUILayer::Images GameUILayer::imageLoader(const std::shared_ptr<SceneRenderer>& renderer,
                                             const std::shared_ptr<AssetDatabase>& assets) {
    // The loader is copied into views that may outlive the engine's objects. Weak pointers keep it
    // from holding the renderer or database; once either is gone it yields null.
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

// MARK: Life

GameUILayer::GameUILayer() : GameUILayer(nullptr, {}) {}

GameUILayer::GameUILayer(World* world, Assets assets)
    : assets(std::move(assets)), container_(std::make_shared<Widget>("gameUILayer")), world_(world),
      theme_(std::make_unique<UITheme>(UITheme::game())) {
    // It covers its parent: a press on empty space belongs to the game.
    container_->setHitTestable(false);
    container_->modifyStyle([](LayoutStyle& s) { s.position = AbsolutePosition{Anchors::fill(0)}; });
}

GameUILayer::~GameUILayer() {
    // Its widgets leave the game's UI tree with it.
    if (container_->parentPointer()) container_->removeFromParent();
}

// Clearing `world_` makes `update` and `sync` return at once, which matters because the system's
// lambda still owns the layer after the slot has ended.
void GameUILayer::detachWorld() {
    world_ = nullptr;
    // The world went away: its widgets leave the game's UI tree with it.
    if (container_->parentPointer()) container_->removeFromParent();
}

std::shared_ptr<GameUILayer> GameUILayer::layer(const World& world) {
    const GameUISlot* slot = world.findState<GameUISlot>();
    if (!slot || !slot->layer || slot->layer->world_ != &world) return nullptr;
    return slot->layer;
}

GameUILayer* gameUI(World& world) { return GameUILayer::layer(world).get(); }

std::shared_ptr<GameUILayer> addGameUI(World& world, GameUILayer::Assets assets,
                                       const std::shared_ptr<Widget>& parent) {
    assertMainThread("addGameUI");
    ComponentRegistry::registerTypes<UILayoutPlayer>();
    // A world has one layer at a time. The old one goes first because removal works by the shared
    // slot and system name, and would otherwise take the new layer's slot and system with it.
    removeGameUI(world);
    std::shared_ptr<GameUILayer> layer(new GameUILayer(&world, std::move(assets)));
    world.state<GameUISlot>().layer = layer;
    if (parent) parent->addChild(layer->container());
    world.addSystem(std::string(GameUILayer::systemName), SystemStage::update, [layer](World&) { layer->update(); });
    return layer;
}

void removeGameUI(World& world) {
    assertMainThread("removeGameUI");
    if (GameUISlot* slot = world.findState<GameUISlot>()) {
        // Taken out first, so the slot's end does not mark it as worldless.
        std::shared_ptr<GameUILayer> layer = std::move(slot->layer);
        slot->layer.reset();
        if (layer) {
            // Others may still own the layer, so its views are detached explicitly instead of
            // waiting for its destructor.
            layer->removeAll();
            if (layer->container()->parentPointer()) layer->container()->removeFromParent();
        }
        world.resetState<GameUISlot>();
    }
    world.removeSystem(GameUILayer::systemName);
}

std::shared_ptr<UIBuildView> uiLayout(World& world, Entity entity) {
    std::shared_ptr<GameUILayer> layer = GameUILayer::layer(world);
    return layer ? layer->view(entity) : nullptr;
}

bool GameUILayer::joined() const { return container_->parentPointer() != nullptr; }

// MARK: Views and extras

std::vector<std::shared_ptr<UIBuildView>> GameUILayer::views() const {
    std::vector<std::shared_ptr<UIBuildView>> out;
    // Direct children only: a layout view nested inside an added widget is not found, and so gets
    // neither the layer's values nor its images this way.
    for (const std::shared_ptr<Widget>& child : container_->children())
        if (auto view = std::dynamic_pointer_cast<UIBuildView>(child)) out.push_back(std::move(view));
    return out;
}

std::optional<AssetID> GameUILayer::resolve(const std::shared_ptr<AssetDatabase>& database,
                                            std::string_view name) const {
    if (!database) return std::nullopt;
    return database->assetIDForTableValue(name);
}

// Prepares a view but leaves it outside the container, hidden, so that the caller decides how it
// appears. It starts with all values held so far, since `set` reaches only views already in the
// container. The name carries the entity's index, as "gameUI.12" for index 12, or "gameUI.shown"
// without an entity.
std::shared_ptr<UIBuildView> GameUILayer::makeView(const UIBuild& layout, std::optional<Entity> entity) {
    std::string name = "gameUI.";
    name += entity ? std::to_string(entity->index) : std::string("shown");
    std::shared_ptr<UIBuildView> view = UIBuildView::make(layout, std::move(name));
    view->setHidden(true);
    view->setImages(images.get());
    view->set(values_);
    hookEvents(*view, entity);
    return view;
}

void GameUILayer::hookEvents(UIBuildView& view, std::optional<Entity> entity) {
    // The layer owns the view and the view owns this handler, so a strong pointer would close a
    // cycle. The captured entity tells callbacks which component's view raised the event.
    std::weak_ptr<GameUILayer> weakLayer = weak_from_this();
    view.layerHandler = [weakLayer, entity](const UIBuildEvent& event) {
        // Events of a view that outlived its layer go nowhere.
        if (std::shared_ptr<GameUILayer> layer = weakLayer.lock()) layer->dispatch(event, entity);
    };
}

void GameUILayer::add(const std::shared_ptr<Widget>& widget, int64_t order) { add(widget, order, std::string()); }

void GameUILayer::add(const std::shared_ptr<Widget>& widget, int64_t order, std::string source) {
    if (!widget || widget == container_) return;
    // Adding a widget again replaces its entry, so it can't be listed twice and the new order and
    // source count.
    remove(widget);
    // A layout view made elsewhere (a script's, say) raises its events here
    // too, as one the layer made does.
    if (auto* view = dynamic_cast<UIBuildView*>(widget.get()); view && !view->layerHandler)
        hookEvents(*view, std::nullopt);
    extras_.push_back(Extra{widget, order, std::move(source)});
    container_->addChild(widget);
    orderDirty_ = true;
    sortIfNeeded();
}

void GameUILayer::remove(const std::shared_ptr<Widget>& widget) {
    auto found = std::find_if(extras_.begin(), extras_.end(), [&](const Extra& e) { return e.widget == widget; });
    if (found == extras_.end()) return;
    // The entry may hold the last reference, and the argument may even refer to the entry's own
    // pointer. This copy keeps the widget alive through the erase and the detaching.
    std::shared_ptr<Widget> keep = found->widget;
    extras_.erase(found);
    if (keep->parentPointer() == container_.get()) keep->removeFromParent();
}

void GameUILayer::removeAll() {
    // The records are moved out and the tables emptied before any widget is detached, so the layer
    // never lists a widget that has left. `byIndex_` must be cleared with `players_`, as it points
    // at the map's nodes.
    std::unordered_map<Entity, Player> players = std::move(players_);
    std::vector<Extra> extras = std::move(extras_);
    players_.clear();
    byIndex_.clear();
    extras_.clear();
    for (auto& [entity, player] : players)
        if (player.view->parentPointer() == container_.get()) player.view->removeFromParent();
    for (Extra& extra : extras)
        if (extra.widget->parentPointer() == container_.get()) extra.widget->removeFromParent();
}

std::vector<GameUILayer::Entry> GameUILayer::widgets() const {
    std::vector<Entry> out;
    // A widget that was moved to another parent keeps its entry but is left out here. Equal orders
    // keep the order in which they were added.
    for (const Extra& e : extras_)
        if (e.widget->parentPointer() == container_.get()) out.push_back(Entry{e.widget, e.order});
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    return out;
}

std::shared_ptr<UIBuildView> GameUILayer::show(std::string_view name, int64_t order, bool focus) {
    assertMainThread("GameUILayer::show");
    std::shared_ptr<AssetDatabase> database = assets ? assets() : nullptr;
    std::optional<AssetID> asset = resolve(database, name);
    if (!asset) return nullptr;
    std::optional<UIBuildForGame> layout = uiBuildForGame(*database, *asset);
    if (!layout) return nullptr;
    std::shared_ptr<UIBuildView> view = makeView(layout->build, std::nullopt);
    // The view is built from the layout as it is now, and following the asset lets a later
    // `reloadIfChanged` pick up new loads.
    view->follow(database, *asset);
    add(view, order, std::string(name));
    view->show(true);
    if (focus) view->focusStartWidget();
    return view;
}

std::shared_ptr<UIBuildView> GameUILayer::show(const UIBuild& layout, int64_t order, bool focus) {
    assertMainThread("GameUILayer::show");
    std::shared_ptr<UIBuildView> view = makeView(layout, std::nullopt);
    add(view, order, std::string());
    view->show(true);
    if (focus) view->focusStartWidget();
    return view;
}

void GameUILayer::hide(const std::shared_ptr<UIBuildView>& view, bool animated) {
    if (!view) return;
    for (const auto& [entity, player] : players_)
        if (player.view == view) {
            // A component's view is hidden but stays recorded, and the record's visible flag is
            // not touched. The following syncs see no change and leave it hidden until the
            // component's own flag changes.
            view->hide(animated);
            return;
        }
    auto extra = std::find_if(extras_.begin(), extras_.end(), [&](const Extra& e) { return e.widget == view; });
    if (extra == extras_.end()) return;
    std::weak_ptr<GameUILayer> weakLayer = weak_from_this();
    std::weak_ptr<UIBuildView> weakView = view;
    // An added view leaves the layer only when its hiding completes, so an animation can still be
    // seen. The weak pointers let the layer or the view go away in the meantime.
    view->hide(animated, [weakLayer, weakView] {
        std::shared_ptr<GameUILayer> layer = weakLayer.lock();
        std::shared_ptr<UIBuildView> v = weakView.lock();
        if (layer && v) layer->remove(v);
    });
}

std::shared_ptr<UIBuildView> GameUILayer::view(Entity entity) {
    // Syncing first gives a component added since the last update its view right away, instead of
    // null until the next frame.
    sync(entity);
    auto found = players_.find(entity);
    return found == players_.end() ? nullptr : found->second.view;
}

std::shared_ptr<UIBuildView> GameUILayer::view(std::string_view name) {
    std::shared_ptr<AssetDatabase> database = assets ? assets() : nullptr;
    const std::optional<AssetID> asset = resolve(database, name);
    const Player* best = nullptr;
    Entity bestEntity;
    for (const auto& [entity, player] : players_) {
        const bool matches = player.source == name || (asset && player.asset == asset);
        // The map has no useful order, so the lowest entity index decides: of entities 9 and 4
        // with the same layout, 4 wins on each call. A match is either the same text or another
        // name for the same asset.
        if (matches && (!best || entity.index < bestEntity.index)) {
            best = &player;
            bestEntity = entity;
        }
    }
    if (best) return best->view;
    // Added widgets come second, in the order they were added. An entry that matches but is not a
    // layout view is passed over and the search goes on.
    for (const Extra& extra : extras_) {
        bool matches = extra.source == name;
        if (!matches && asset) {
            std::shared_ptr<AssetDatabase> again = assets ? assets() : nullptr;
            matches = resolve(again, extra.source) == asset;
        }
        if (!matches) continue;
        if (auto view = std::dynamic_pointer_cast<UIBuildView>(extra.widget)) return view;
    }
    return nullptr;
}

// MARK: Values and events

void GameUILayer::set(const std::string& key, const JSONValue& value) {
    auto found = values_.find(key);
    // An equal value stops here, so setting the same value every frame costs one lookup and
    // touches no view.
    if (found != values_.end() && found->second == value) return;
    values_[key] = value;
    for (const std::shared_ptr<UIBuildView>& view : views()) view->set(key, value);
}

std::optional<JSONValue> GameUILayer::value(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void GameUILayer::on(const std::string& name, EventCallback callback) {
    handlers_[name].push_back(std::move(callback));
}

GameUIListener GameUILayer::onEvent(EventCallback callback) {
    // Ids count up and the map sorts by id, so listeners run in the order they were registered.
    ++nextListener_;
    listeners_[nextListener_] = std::move(callback);
    return GameUIListener{nextListener_};
}

void GameUILayer::removeListener(GameUIListener listener) { listeners_.erase(listener.id); }

void GameUILayer::removeHandlers(const std::string& name) {
    if (auto found = handlers_.find(name); found != handlers_.end()) handlers_.erase(found);
}

void GameUILayer::dispatch(const UIBuildEvent& event, std::optional<Entity> entity) {
    // Callbacks may release this layer (a scene change): keep it to the end.
    std::shared_ptr<GameUILayer> keep = shared_from_this();
    if (event.key && event.value) {
        // Stored and mirrored before the callbacks run, so a handler that reads the value or
        // another view sees the new one. Views that already hold an equal value, usually the
        // sender among them, are not set again.
        values_[*event.key] = *event.value;
        for (const std::shared_ptr<UIBuildView>& view : views()) {
            const JSONValue* held = view->effectiveValue(*event.key);
            if (held && *held == *event.value) continue;
            view->set(*event.key, *event.value);
        }
    }
    // Copies: a callback may add or remove callbacks, or clear the layer.
    if (auto found = handlers_.find(event.name); found != handlers_.end()) {
        const std::vector<EventCallback> handlers = found->second;
        for (const EventCallback& handler : handlers)
            if (handler) handler(event, entity);
    }
    const std::map<int64_t, EventCallback> listeners = listeners_;
    for (const auto& [id, listener] : listeners)
        if (listener) listener(event, entity);
}

// MARK: The frame

void GameUILayer::update() {
    assertMainThread("GameUILayer::update");
    if (!world_) return;
    World& world = *world_;
    std::shared_ptr<AssetDatabase> database = assets ? assets() : nullptr;
    // Names resolve the same while the database keeps its records.
    const int64_t records = database ? database->recordsRevision() : -1;
    // Stored asset ids may be reused only for the same database at the same record revision. With
    // revision 7 in the last update and 7 now, `sync` skips the lookup; at 8, each name is
    // resolved again.
    resolutionsHold_ = database && resolvedDatabase_.lock() == database && resolvedRecords_ == records;
    resolvedDatabase_ = database;
    resolvedRecords_ = records;
    ++frame_;
    seen_ = 0;
    // Views that follow an asset look again only when something was loaded.
    const int64_t loads = database ? database->revision() : -1;
    // True for the one update that notices a changed load count, say from 12 to 13. In that update
    // each synced view is noted as busy and asked to reload.
    reloading_ = loads != lastLoads_;
    lastLoads_ = loads;
    busy_.clear();
    updating_ = true;
    {
        // One walk, held open while the entities sync: structural changes a
        // callback makes wait until it closes.
        IterationScope walk(world);
        // The pointers kept here go straight to the components, so they are good only while the
        // walk is open. `stale_` holds entities instead, because it is used after the walk.
        frameEntities_.clear();
        world.query<UILayoutPlayer>(
            [&](Entity entity, const UILayoutPlayer& player) { frameEntities_.emplace_back(entity, &player); });
        // Going by index makes the order of syncing, and so of making views, independent of how
        // the world stores its components.
        auto byIndex = [](const auto& a, const auto& b) { return a.first.index < b.first.index; };
        if (!std::is_sorted(frameEntities_.begin(), frameEntities_.end(), byIndex))
            std::sort(frameEntities_.begin(), frameEntities_.end(), byIndex);
        for (const auto& [entity, player] : frameEntities_) sync(entity, *player, database);
        // Only when some record went unseen: a steady frame walks no records.
        stale_.clear();
        if (seen_ != players_.size())
            for (const auto& [entity, player] : players_)
                if (player.frame != frame_) stale_.push_back(entity);
    }
    updating_ = false;
    resolutionsHold_ = false;
    // Each entity is looked up again, since detaching an earlier view may have run code that
    // changed the records.
    for (Entity entity : stale_) {
        auto found = players_.find(entity);
        if (found == players_.end()) continue;
        std::shared_ptr<UIBuildView> view = std::move(found->second.view);
        erasePlayer(found);
        if (view->parentPointer() == container_.get()) view->removeFromParent();
    }
    sortIfNeeded();
    advanceViews();
}

// Serves a lookup between updates or from a callback. It works on a copy of the component, so it
// needs no open walk.
void GameUILayer::sync(Entity entity) {
    if (!world_) return;
    std::optional<UILayoutPlayer> player = world_->get<UILayoutPlayer>(entity);
    if (!player) return;
    std::shared_ptr<AssetDatabase> database = assets ? assets() : nullptr;
    // Resolved against another database: the next update resolves afresh.
    if (database != resolvedDatabase_.lock()) resolvedRecords_ = -1;
    sync(entity, *player, database);
}

// Brings one entity's record in line with its component. An unchanged layout updates order, focus
// and visibility in place; a changed name, or the same name now resolving to another asset, drops
// the old view and builds a new one. A layout that does not resolve or load leaves no record, so
// the next update tries again.
void GameUILayer::sync(Entity entity, const UILayoutPlayer& player, const std::shared_ptr<AssetDatabase>& database) {
    // The index finds the record without hashing: one per entity a frame.
    PlayerNode* node = entity.index < byIndex_.size() ? byIndex_[entity.index] : nullptr;
    // An index can be reused by a newer entity. The old record is then not this entity's, and it
    // stays in the map until the update finds it unseen.
    if (node && node->first != entity) node = nullptr;
    const bool sameSource = node && node->second.source == player.layout;
    const std::optional<AssetID> asset =
        sameSource && resolutionsHold_ ? node->second.asset : resolve(database, player.layout);
    if (node) {
        Player& record = node->second;
        if (sameSource && record.asset == asset) {
            noteSeen(record);
            if (record.order != player.order) {
                record.order = player.order;
                orderDirty_ = true;
            }
            record.focus = player.focus;
            // Visibility works on changes: `show` and `hide` are called only when the component's
            // flag differs from the recorded one, so a steady frame starts no animation.
            if (record.visible == player.visible) {
                noteBusy(record.view);
                return;
            }
            record.visible = player.visible;
            // Held apart: showing and hiding may call out to game code.
            std::shared_ptr<UIBuildView> view = record.view;
            if (!player.visible) {
                view->hide(true);
            } else {
                view->show(true);
                if (player.focus) view->focusStartWidget();
            }
            noteBusy(view);
            return;
        }
        std::shared_ptr<UIBuildView> old = std::move(record.view);
        erasePlayer(players_.find(entity));
        if (old->parentPointer() == container_.get()) old->removeFromParent();
    }
    if (!asset) return;
    std::optional<UIBuildForGame> layout = uiBuildForGame(*database, *asset);
    if (!layout) return;
    std::shared_ptr<UIBuildView> view = makeView(layout->build, entity);
    view->follow(database, *asset);
    auto [made, inserted] =
        players_.insert_or_assign(entity, Player{view, player.layout, asset, player.order, player.visible, player.focus});
    if (entity.index >= byIndex_.size()) byIndex_.resize(std::size_t(entity.index) + 1, nullptr);
    // Pointers to elements of an unordered map survive rehashing, so this one holds until the
    // record is erased.
    byIndex_[entity.index] = &*made;
    Player& record = made->second;
    noteSeen(record);
    container_->addChild(view);
    orderDirty_ = true;
    if (!player.visible) {
        // A component that starts out invisible gets its view without a hiding animation; one that
        // starts visible is animated in.
        view->hide(false);
    } else {
        view->show(true);
        if (player.focus) view->focusStartWidget();
    }
    noteBusy(view);
}

void GameUILayer::erasePlayer(std::unordered_map<Entity, Player>::iterator found) {
    // Cleared only if the slot still points at this record. When a newer entity has taken the
    // index, its pointer must survive the removal of the old record.
    if (found->first.index < byIndex_.size() && byIndex_[found->first.index] == &*found)
        byIndex_[found->first.index] = nullptr;
    players_.erase(found);
}

void GameUILayer::noteSeen(Player& record) {
    // Counts a record once per frame, even if a callback asks for the same view again. Otherwise
    // `seen_` could match the number of records while one of them was stale.
    if (record.frame == frame_) return;
    record.frame = frame_;
    ++seen_;
}

void GameUILayer::noteBusy(const std::shared_ptr<UIBuildView>& view) {
    // Outside the walk nothing is noted, so a callback that syncs an entity while `advanceViews`
    // loops over `busy_` can't grow the vector under it.
    if (updating_ && (reloading_ || view->isAnimating())) busy_.push_back(view);
}

void GameUILayer::sortIfNeeded() {
    if (!orderDirty_) return;
    orderDirty_ = false;
    const std::vector<std::shared_ptr<Widget>>& children = container_->children();
    std::unordered_map<const Widget*, int64_t> orders;
    orders.reserve(players_.size() + extras_.size());
    for (const auto& [entity, player] : players_) orders.emplace(player.view.get(), player.order);
    // The first entry of a widget counts, as a player's view before an extra.
    for (const Extra& extra : extras_) orders.emplace(extra.widget.get(), extra.order);
    struct Note {
        std::shared_ptr<Widget> child;
        int64_t order;
        std::size_t position;
    };
    std::vector<Note> notes;
    notes.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        // A child without an entry, such as one put straight into the container, sorts as order 0.
        auto found = orders.find(children[i].get());
        notes.push_back(Note{children[i], found == orders.end() ? 0 : found->second, i});
    }
    // The old position breaks ties, so equal orders keep their places. Orders 5, 0, 5 at positions
    // 0, 1, 2 become positions 1, 0, 2; the first differs from its index, so the children are
    // rebuilt.
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.order != b.order ? a.order < b.order : a.position < b.position;
    });
    bool same = true;
    for (std::size_t i = 0; i < notes.size() && same; ++i) same = notes[i].position == i;
    if (same) return;
    std::vector<std::shared_ptr<Widget>> sorted;
    sorted.reserve(notes.size());
    // The sorted list owns the children while the container is emptied, so none of them is
    // destroyed between removal and adding.
    for (Note& note : notes) sorted.push_back(std::move(note.child));
    container_->removeAllChildren();
    container_->addChildren(sorted);
}

void GameUILayer::advanceViews() {
    // Views run their transitions by the UI context's clock, here and when
    // drawn; a second step in one frame advances nothing.
    // The players' views were noted while they synced.
    for (const Extra& extra : extras_)
        if (auto view = std::dynamic_pointer_cast<UIBuildView>(extra.widget))
            if (reloading_ || view->isAnimating()) busy_.push_back(std::move(view));
    // Held apart: a completion may remove a view from the layer.
    for (const std::shared_ptr<UIBuildView>& view : busy_) {
        // Reloading comes before the step, so the animation check that follows sees the view as
        // the reload left it.
        if (reloading_) view->reloadIfChanged();
        if (view->isAnimating()) view->tick();
    }
    busy_.clear();
}

void GameUILayer::paint(UIDrawList& list) {
    // Recorded even when the layer is joined to a parent. In that case the parent's tree lays out
    // and paints the container, and going on would draw it twice.
    size = list.size();
    if (joined()) return;
    const UIRect screen(0, 0, size[0], size[1]);
    container_->layout(screen);
    container_->paint(list, *theme_);
}

} // namespace quarn
