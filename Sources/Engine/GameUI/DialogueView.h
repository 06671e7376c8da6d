#pragma once
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// The presenter a game installs for its dialogue: the built-in box, or the
// layout a dialogue names. Main thread only.

namespace quarn {

class AssetDatabase;
class DialogueBox;
class DialogueLayoutPresenter;
class GPUTexture;
class SceneRenderer;

/// Shows each presented runner either in its box (pinned 16 points above
/// the bottom, centred) or in the layout presenter of the dialogue's layout
/// path, one presenter per path, made when first needed. A layout that can't
/// be made falls back to the box and is tried again next time. The box and
/// a presenter are never active together. Made only through `make`.
class DialogueView : public Widget, public DialoguePresenter {
    struct Token {};

public:
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;
    using Images = std::function<std::shared_ptr<GPUTexture>(const std::string& path)>;

    /// Gives a box without a width of its own the width 560.
    static std::shared_ptr<DialogueView> make(Assets assets, std::shared_ptr<DialogueBox> box, std::string name);
    DialogueView(Token, Assets assets, std::shared_ptr<DialogueBox> box, std::string name);
    explicit DialogueView(std::string name) = delete;
    std::string_view className() const override { return "DialogueView"; }

    const std::shared_ptr<DialogueBox>& box() const { return box_; }
    /// Asked only when a new presenter is needed.
    Assets assets;
    const Images& images() const { return images_; }
    /// Passed on to the box's portraits and every presenter's view.
    void setImages(Images images);
    const std::shared_ptr<DialogueLayoutPresenter>& activeLayout() const { return activeLayout_; }
    const std::string& requestedLayout() const { return requestedLayout_; }
    /// Called once for each presenter made.
    std::function<void(DialogueLayoutPresenter&)> configureLayout;
    /// Called whenever the player advanced or chose.
    std::function<void()> onInput;
    const std::map<std::string, std::shared_ptr<DialogueLayoutPresenter>>& layouts() const { return layouts_; }

    void useImages(const std::shared_ptr<SceneRenderer>& renderer, const std::shared_ptr<AssetDatabase>& assets);
    /// With the last requested layout.
    void present(const std::shared_ptr<DialogueRunner>& runner) override;
    void present(const std::shared_ptr<DialogueRunner>& runner, const std::string& layout) override;
    /// The presenter of the path, made when there is none yet; null when
    /// it can't be made (not remembered).
    std::shared_ptr<DialogueLayoutPresenter> layoutPresenter(const std::string& path);
    /// Removes every presenter; the next presentation decides what shows.
    void clearLayouts();

private:
    std::function<void()> inputCallback();

    std::shared_ptr<DialogueBox> box_;
    Images images_;
    std::shared_ptr<DialogueLayoutPresenter> activeLayout_;
    std::string requestedLayout_;
    std::map<std::string, std::shared_ptr<DialogueLayoutPresenter>> layouts_;
};

} // namespace quarn
