#pragma once
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class AssetDatabase;
class GPUTexture;
class SceneRenderer;
class UIBuildView;
class UIDrawList;
class Widget;
class World;
struct UIBuild;
struct UIBuildEvent;
struct UILayoutPlayer;
struct UITheme;

/// The handle of a layer's listener.
struct GameUIListener {
    int64_t id = 0;
    bool operator==(const GameUIListener&) const = default;
};

/// A world's game UI: one layout view for every entity whose
/// `UILayoutPlayer` names a readable layout, shown, hidden and stacked as
/// the component says; layouts shown by name or by value and other widgets
/// that game code adds with a draw order; bound values that every view
/// displays, and the views' events handed to handlers and listeners.
/// Everything hangs under `container` (named "gameUILayer"), whose children
/// are kept in draw order (higher `order` on top, ties in the order they
/// came). A container under a UI context's tree is laid out, painted and
/// given input by that context; a free one paints itself into a draw list.
/// Made by `addGameUI`, which keeps it in the world; views and handlers
/// reach it only weakly, and once its world is gone it is inert. Main
/// thread only.
class GameUILayer : public std::enable_shared_from_this<GameUILayer> {
public:
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;
    /// An image by name (an asset reference text or an asset path), or null.
    using Images = std::function<std::shared_ptr<GPUTexture>(const std::string& name)>;
    using Values = std::map<std::string, JSONValue>;
    /// Called with the event and the entity whose view raised it (none for
    /// views shown by name or by value).
    using EventCallback = std::function<void(const UIBuildEvent& event, std::optional<Entity> entity)>;

    /// The layer's world system, in the update stage.
    static constexpr std::string_view systemName = "gameUI.layouts";

    /// The view of one entity's layout player, with what it was made from.
    struct Player {
        std::shared_ptr<UIBuildView> view;
        /// The component's `layout` exactly as it was when the view was made.
        std::string source;
        /// What `source` resolved to then.
        std::optional<AssetID> asset;
        int64_t order = 0;
        bool visible = true;
        bool focus = false;
        /// The last update that found the entity with its component.
        uint64_t frame = 0;
    };
    /// A widget added by game code; `source` is the layout name it was
    /// shown by, else empty.
    struct Extra {
        std::shared_ptr<Widget> widget;
        int64_t order = 0;
        std::string source;
    };
    struct Entry {
        std::shared_ptr<Widget> widget;
        int64_t order = 0;
    };

    /// The image source property: assigning it hands the source to every
    /// layout view, which re-lays out.
    class ImageSource {
    public:
        ImageSource(const ImageSource&) = delete;
        ImageSource& operator=(const ImageSource&) = delete;
        ImageSource& operator=(Images images);
        std::shared_ptr<GPUTexture> operator()(const std::string& name) const;
        explicit operator bool() const { return bool(images_); }
        const Images& get() const { return images_; }

    private:
        friend class GameUILayer;
        explicit ImageSource(GameUILayer& owner) : owner_(owner) {}
        GameUILayer& owner_;
        Images images_;
    };

    /// A layer of no world: it shows what game code gives it and has no
    /// players.
    GameUILayer();
    ~GameUILayer();
    GameUILayer(const GameUILayer&) = delete;
    GameUILayer& operator=(const GameUILayer&) = delete;

    /// The layer `addGameUI` made for the world and that is still its
    /// layer, or null.
    static std::shared_ptr<GameUILayer> layer(const World& world);

    /// Asked each time the layer resolves or reads a layout; may be empty or
    /// answer null.
    Assets assets;
    /// Where the views find images, or empty.
    ImageSource images{*this};
    /// The screen's size in points at the last paint; zero before the first.
    std::array<float, 2> size{0, 0};

    /// Resolves an image name through the database's table values to a
    /// texture of the renderer. Holds both weakly: once either is gone, or
    /// for a name that names no asset, it gives null.
    static Images imageLoader(const std::shared_ptr<SceneRenderer>& renderer,
                              const std::shared_ptr<AssetDatabase>& assets);

    /// The parent of every view and extra widget: not hit-testable, placed
    /// absolutely over its whole parent.
    const std::shared_ptr<Widget>& container() const { return container_; }
    const std::shared_ptr<Widget>& root() const { return container_; }
    /// The world, or null once it is gone.
    World* world() const { return world_; }

    /// The bound values all views display.
    const Values& values() const { return values_; }
    const std::unordered_map<Entity, Player>& players() const { return players_; }
    const std::vector<Extra>& extras() const { return extras_; }
    bool orderDirty() const { return orderDirty_; }
    /// The container's children that are layout views, in child order.
    std::vector<std::shared_ptr<UIBuildView>> views() const;

    /// Shows the layout a name resolves to (a path under Assets/, with or
    /// without that prefix, or "asset:<id>") as an extra that follows the
    /// asset; null when there is no database or the layout can't be found
    /// or read.
    std::shared_ptr<UIBuildView> show(std::string_view name, int64_t order, bool focus = false);
    /// Shows a layout value as an extra with an empty source.
    std::shared_ptr<UIBuildView> show(const UIBuild& layout, int64_t order, bool focus = false);
    /// A player's view hides and keeps its record; an extra view is removed
    /// once its hide ends; any other view is left alone.
    void hide(const std::shared_ptr<UIBuildView>& view, bool animated);

    /// Adds a widget under the container with a draw order and an empty
    /// source; adding it again moves it to its new order. A layout view
    /// without a `layerHandler` gets the layer's, so its events reach the
    /// layer's handlers and listeners.
    void add(const std::shared_ptr<Widget>& widget, int64_t order);
    /// Sends the view's events to the layer's handlers and listeners, as
    /// the entity's when one is given.
    void hookEvents(UIBuildView& view, std::optional<Entity> entity);
    /// Takes an extra widget away; anything else is left alone.
    void remove(const std::shared_ptr<Widget>& widget);
    /// Takes every view and extra away; values, handlers and listeners stay.
    void removeAll();
    /// The extras still under the container, by draw order.
    std::vector<Entry> widgets() const;

    /// The entity's view after bringing it up to date with its component.
    std::shared_ptr<UIBuildView> view(Entity entity);
    /// The view of a layout by name: the player view of the lowest entity
    /// index showing it, else the first extra view shown by it.
    std::shared_ptr<UIBuildView> view(std::string_view name);

    /// Stores the value and hands it to every view; an equal stored value
    /// (same kind and payload) does nothing.
    void set(const std::string& key, const JSONValue& value);
    void set(const std::string& key, double value) { set(key, JSONValue(value)); }
    /// Widened to a double.
    void set(const std::string& key, float value) { set(key, JSONValue(double(value))); }
    void set(const std::string& key, int value) { set(key, JSONValue(int64_t(value))); }
    void set(const std::string& key, int64_t value) { set(key, JSONValue(value)); }
    void set(const std::string& key, std::string value) { set(key, JSONValue(std::move(value))); }
    void set(const std::string& key, const char* value) { set(key, JSONValue(std::string(value))); }
    void set(const std::string& key, bool value) { set(key, JSONValue(value)); }
    std::optional<JSONValue> value(const std::string& key) const;

    /// Adds a handler for one event name; handlers run in the order added.
    void on(const std::string& name, EventCallback callback);
    /// Adds a callback for every event; ids start at 1 and are never reused.
    GameUIListener onEvent(EventCallback callback);
    void removeListener(GameUIListener listener);
    void removeHandlers(const std::string& name);

    /// The frame's step: syncs every entity with a layout player by index,
    /// drops the views of entities that lost theirs, restacks when needed,
    /// and runs the views' transitions and reloads. Nothing once the world
    /// is gone.
    void update();
    /// Brings one entity's view up to date with its component.
    void sync(Entity entity);

    /// Notes the screen's size; a free layer then lays its container out
    /// over the list's whole screen and paints it with the game theme, a
    /// joined one paints nothing here (its UI context does).
    void paint(UIDrawList& list);
    /// The container hangs under another widget.
    bool joined() const;

private:
    friend struct GameUISlot;
    friend std::shared_ptr<GameUILayer> addGameUI(World&, Assets, const std::shared_ptr<Widget>&);

    GameUILayer(World* world, Assets assets);
    void detachWorld();
    void sync(Entity entity, const UILayoutPlayer& player, const std::shared_ptr<AssetDatabase>& database);
    std::shared_ptr<UIBuildView> makeView(const UIBuild& layout, std::optional<Entity> entity);
    void add(const std::shared_ptr<Widget>& widget, int64_t order, std::string source);
    void sortIfNeeded();
    void dispatch(const UIBuildEvent& event, std::optional<Entity> entity);
    void advanceViews();
    void noteSeen(Player& record);
    void erasePlayer(std::unordered_map<Entity, Player>::iterator found);
    void noteBusy(const std::shared_ptr<UIBuildView>& view);
    std::optional<AssetID> resolve(const std::shared_ptr<AssetDatabase>& database, std::string_view name) const;

    std::shared_ptr<Widget> container_;
    World* world_ = nullptr;
    Values values_;
    std::unordered_map<Entity, Player> players_;
    // Records by entity index (map nodes stay put), so a frame needs no hashing.
    using PlayerNode = std::pair<const Entity, Player>;
    std::vector<PlayerNode*> byIndex_;
    std::vector<Extra> extras_;
    std::map<int64_t, EventCallback> listeners_;
    std::map<std::string, std::vector<EventCallback>, std::less<>> handlers_;
    int64_t nextListener_ = 0;
    bool orderDirty_ = false;
    std::unique_ptr<UITheme> theme_;
    // Per-frame scratch, kept so a steady frame allocates nothing.
    std::vector<std::pair<Entity, const UILayoutPlayer*>> frameEntities_;
    std::vector<Entity> stale_;
    std::vector<std::shared_ptr<UIBuildView>> busy_;
    uint64_t frame_ = 0;
    std::size_t seen_ = 0;
    bool updating_ = false;
    bool reloading_ = false;
    int64_t lastLoads_ = -1;
    // Within one update a record's resolution is reused while the database
    // and its records are those it was resolved against.
    std::weak_ptr<AssetDatabase> resolvedDatabase_;
    int64_t resolvedRecords_ = -1;
    bool resolutionsHold_ = false;
};

/// The world's layer, or null.
GameUILayer* gameUI(World& world);
/// Makes the world's layer in place of any it had: registers the layout
/// player component, removes the old layer (its widgets and its system),
/// hangs the new container last under `parent` (with none it joins no
/// tree) and adds the system "gameUI.layouts" in the update stage.
std::shared_ptr<GameUILayer> addGameUI(World& world, GameUILayer::Assets assets,
                                       const std::shared_ptr<Widget>& parent = nullptr);
/// Removes the world's layer, its widgets and its system, if any.
void removeGameUI(World& world);
/// The world's layer's view of the entity, or null without a layer.
std::shared_ptr<UIBuildView> uiLayout(World& world, Entity entity);

} // namespace quarn

template <>
struct std::hash<quarn::GameUIListener> {
    std::size_t operator()(const quarn::GameUIListener& l) const noexcept { return std::hash<int64_t>{}(l.id); }
};
