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
class UIDrawList;
struct UITheme;
class Widget;
class World;

/// The game's own widgets over a world's picture: widgets that game code
/// adds with a draw order, painted in that order (ties in the order added)
/// into the engine's UI draw list each frame, over the whole screen. The
/// layer also hands game code the asset database of the scene it plays.
/// Main thread only.
class GameUILayer {
public:
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;
    /// A texture for an image path such as "UI/ui_heart_full.png", or none.
    using Images = std::function<std::shared_ptr<GPUTexture>(const std::string& path)>;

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
    /// The images game widgets draw, or empty.
    Images images;
    /// The screen's size in points at the last paint; zero before the first.
    std::array<float, 2> size{0, 0};

    /// Adds a widget under the layer's root with a draw order.
    void add(const std::shared_ptr<Widget>& widget, int64_t order);
    /// The widgets still under the root, by draw order.
    std::vector<Entry> widgets() const;
    /// The widget all added ones hang from.
    const std::shared_ptr<Widget>& root() const { return root_; }

    /// Sizes every widget to the list's whole screen and paints them by
    /// order with the game theme.
    void paint(UIDrawList& list);

private:
    std::shared_ptr<Widget> root_;
    std::vector<Entry> entries_;
    std::unique_ptr<UITheme> theme_;
};

/// The layer registered for the world, or null.
GameUILayer* gameUI(World& world);
/// Registers a layer for the world with these assets, or gives the one it
/// has its assets.
GameUILayer& registerGameUI(World& world, GameUILayer::Assets assets);

} // namespace quarn
