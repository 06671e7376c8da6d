#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class AssetDatabase;
class GPUTexture;
class SceneRenderer;
class UIDrawList;
struct UITheme;
class Widget;
class World;

/// The game's own widgets over a world's picture: widgets that game code
/// adds with a draw order, painted in that order (ties in the order added)
/// over the whole screen. A layer whose root hangs under a UI context's tree
/// is laid out, painted and given input by that context; a free layer paints
/// itself into a draw list. The layer also hands game code the asset
/// database of the scene it plays and an image provider. Main thread only.
class GameUILayer {
public:
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;
    /// An image by name (an asset reference text or an asset path), or null.
    using Images = std::function<std::shared_ptr<GPUTexture>(const std::string& name)>;

    struct Entry {
        std::shared_ptr<Widget> widget;
        int64_t order = 0;
    };

    GameUILayer();
    ~GameUILayer();
    GameUILayer(const GameUILayer&) = delete;
    GameUILayer& operator=(const GameUILayer&) = delete;

    /// The layer's asset database, or empty.
    Assets assets;
    /// Where the layer's widgets find images, or empty.
    Images images;
    /// The screen's size in points at the last paint; zero before the first.
    std::array<float, 2> size{0, 0};

    /// Resolves an image name through the database's table values to a
    /// texture of the renderer. Holds both weakly: once either is gone, or
    /// for a name that names no asset, it gives null.
    static Images imageLoader(const std::shared_ptr<SceneRenderer>& renderer,
                              const std::shared_ptr<AssetDatabase>& assets);

    /// Adds a widget under the layer's root with a draw order; the root's
    /// children are kept in draw order (painted first to last, hit last
    /// to first).
    void add(const std::shared_ptr<Widget>& widget, int64_t order);
    /// The widgets still under the root, by draw order.
    std::vector<Entry> widgets() const;
    /// The widget all added ones hang from.
    const std::shared_ptr<Widget>& root() const { return root_; }

    /// Notes the screen's size; a free layer then sizes every widget to the
    /// list's whole screen and paints them by order with the game theme, a
    /// joined one paints nothing here (its UI context does).
    void paint(UIDrawList& list);
    /// The root hangs under another widget.
    bool joined() const;

private:
    std::shared_ptr<Widget> root_;
    std::vector<Entry> entries_;
    std::unique_ptr<UITheme> theme_;
};

/// The layer registered for the world, or null.
GameUILayer* gameUI(World& world);
/// Registers a layer for the world with these assets, or gives the one it
/// has its assets. With a parent, the layer's root (which fills its parent
/// and takes no hits itself) moves under it.
GameUILayer& registerGameUI(World& world, GameUILayer::Assets assets,
                            const std::shared_ptr<Widget>& parent = nullptr);

} // namespace quarn
