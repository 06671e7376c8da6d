#pragma once
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A dialogue shown through a UI layout: the layout binds the dialogue's
// value keys and raises its continue and choice events. Main thread only.

namespace quarn {

class AssetDatabase;
class SceneRenderer;
class UIBuildView;

/// Feeds one layout view the values of a runner's state, types a line out
/// through the layout's "text" value, and turns the layout's events, keys
/// and clicks into advancing and choosing. Made only through `make`.
class DialogueLayoutPresenter : public Widget, public DialoguePresenter {
    struct Token {};

public:
    static std::shared_ptr<DialogueLayoutPresenter> make(std::shared_ptr<UIBuildView> view, std::string name);
    /// A new view named "uiBuild" of the layout.
    static std::shared_ptr<DialogueLayoutPresenter> make(UIBuild layout, std::string name);
    /// A view named "uiBuild" following the layout asset the path resolves
    /// to; null when it resolves to nothing or does not read as a layout.
    static std::shared_ptr<DialogueLayoutPresenter> make(const std::shared_ptr<AssetDatabase>& assets,
                                                         std::string_view path, std::string name);
    DialogueLayoutPresenter(Token, std::shared_ptr<UIBuildView> view, std::string name);
    explicit DialogueLayoutPresenter(std::string name) = delete;
    std::string_view className() const override { return "DialogueLayoutPresenter"; }

    const std::shared_ptr<UIBuildView>& view() const { return view_; }
    std::weak_ptr<DialogueRunner> runner;
    float charactersPerSecond = 45;
    std::function<void()> onAdvance;
    std::function<void(int64_t index)> onChoose;
    bool hidesWhenIdle() const { return hidesWhenIdle_; }
    /// Shows the current state again.
    void setHidesWhenIdle(bool hides);

    const std::optional<DialogueRunner::State>& state() const { return state_; }
    const std::string& fullText() const { return fullText_; }
    int64_t typedCount() const { return typedCount_; }
    const std::optional<double>& typingStart() const { return typingStart_; }
    bool isTyping() const { return typing_; }
    bool isTextComplete() const { return !typing_; }

    void present(const std::shared_ptr<DialogueRunner>& runner) override;
    void present(const std::shared_ptr<DialogueRunner>& runner, const std::string& layout) override;
    /// An equal state keeps the typewriter where it is.
    void show(const DialogueRunner::State* state);
    void continueOrComplete();
    /// An index outside the options does nothing.
    void choose(int64_t index);
    void completeText();
    void useImages(const std::shared_ptr<SceneRenderer>& renderer, const std::shared_ptr<AssetDatabase>& assets);

    bool acceptsFocus() const override;
    bool showsFocusRing() const override { return false; }
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    void wireEvents();
    void setTextValue(const std::string& text);
    const DialogueChoices* choices() const;
    /// The first `count` characters of the line.
    std::string typedPrefix(int64_t count) const;

    std::shared_ptr<UIBuildView> view_;
    bool hidesWhenIdle_ = true;
    std::optional<DialogueRunner::State> state_;
    std::string fullText_;
    int64_t fullCount_ = 0;
    int64_t typedCount_ = 0;
    std::optional<double> typingStart_;
    bool typing_ = false;
};

} // namespace quarn
