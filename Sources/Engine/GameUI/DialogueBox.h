#pragma once
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "EngineText/TextLayout.h"
#include "EngineUI/Controls/Icons.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The engine's own dialogue box: a portrait, the speaker's name, the line
// revealed letter by letter, one button per choice and a hint to continue.
// Main thread only.

namespace quarn {

class AssetDatabase;
class Button;
class GPUTexture;
class Label;
class SceneRenderer;
class VStack;

namespace DialogueTypewriter {
/// Characters revealed after `elapsed` seconds at `perSecond`, the product
/// taken in 32-bit float and truncated toward zero; none when it is not
/// finite or lies outside the 64-bit range (the caller shows everything).
std::optional<int64_t> revealed(float perSecond, double elapsed);
} // namespace DialogueTypewriter

/// A dialogue text's kept layout and the inputs it was made for.
struct DialogueTextLayoutCache {
    std::string text;
    float width = 0;
    float size = 0;
    TextLayout layout;
};

/// The text of a line or prompt, revealed glyph by glyph from its first
/// drawing over one kept layout.
class DialogueTextView : public Widget {
public:
    using CachedLayout = DialogueTextLayoutCache;

    explicit DialogueTextView(std::string name);
    std::string_view className() const override { return "DialogueTextView"; }

    const std::string& text() const { return text_; }
    /// Complete at once when not animated, with no speed or no text.
    void setText(std::string text, bool animated, float charactersPerSecond);
    /// Shows the text whole with no reveal.
    void setTextAtOnce(std::string text);
    const std::optional<float>& fontSize() const { return fontSize_; }
    void setFontSize(std::optional<float> size);
    const std::optional<double>& startTime() const { return startTime_; }
    float charactersPerSecond() const { return charactersPerSecond_; }
    bool completed() const { return completed_; }
    const std::optional<CachedLayout>& cachedLayout() const { return cached_; }
    /// Layouts made so far; a steady text makes one.
    int64_t layoutsMade() const { return layoutsMade_; }

    bool isComplete() const;
    void complete();

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::label; }
    std::optional<std::string> accessibilityText() const override { return text_; }
    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    const TextLayout& layout(float width, const UITheme& theme);
    void requestPaint();

    std::string text_;
    std::optional<float> fontSize_;
    std::optional<double> startTime_;
    float charactersPerSecond_ = 0;
    bool completed_ = true;
    std::optional<CachedLayout> cached_;
    int64_t layoutsMade_ = 0;
};

/// A square portrait: the speaker's image, cropped to its centred square,
/// or a circle in the speaker's colour with their initial.
class DialoguePortraitView : public Widget {
public:
    using Textures = std::function<std::shared_ptr<GPUTexture>(const std::string& path)>;

    explicit DialoguePortraitView(std::string name);
    std::string_view className() const override { return "DialoguePortraitView"; }

    const std::optional<DialogueSpeaker>& speaker() const { return speaker_; }
    void setSpeaker(std::optional<DialogueSpeaker> speaker);
    const std::optional<UIIcon>& image() const { return image_; }
    void setImage(std::optional<UIIcon> image);
    float size() const { return size_; }
    void setSize(float size);
    const Textures& textures() const { return textures_; }
    void setTextures(Textures textures);

    /// The image set, else the texture of the speaker's portrait.
    std::optional<UIIcon> shownImage() const;
    /// The speaker's colour made opaque, else the theme's accent.
    UIColor accentColor(const UITheme& theme) const;
    /// Unit coordinates of a texture that is not square become its centred
    /// square; any others are kept.
    static UIRect squareCrop(const UIRect& uv, int64_t width, int64_t height);

    /// Resolves a portrait path through the database to a texture of the
    /// renderer, holding both weakly; null once either is gone or for a
    /// path that names no asset. The layout view's image loader.
    static Textures textureLoader(const std::shared_ptr<SceneRenderer>& renderer,
                                  const std::shared_ptr<AssetDatabase>& assets);

    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    void requestPaint();

    std::optional<DialogueSpeaker> speaker_;
    std::optional<UIIcon> image_;
    float size_ = 64;
    Textures textures_;
    // The initial's layout, kept while letter and size stay.
    std::string letter_;
    float letterSize_ = 0;
    std::optional<TextLayout> letterLayout_;
};

/// Presents a dialogue runner without any layout asset: a line reveals and
/// waits for a click, Space or Enter; choices wait for a button or the keys
/// 1 to 9. Hidden while there is nothing to show. Made only through `make`.
class DialogueBox : public Widget, public DialoguePresenter {
    struct Token {};

public:
    using PortraitImage = std::function<std::optional<UIIcon>(const DialogueSpeaker& speaker)>;

    static std::shared_ptr<DialogueBox> make(std::string name);
    DialogueBox(Token, std::string name);
    explicit DialogueBox(std::string name) = delete;
    std::string_view className() const override { return "DialogueBox"; }

    std::weak_ptr<DialogueRunner> runner;
    float charactersPerSecond = 45;
    PortraitImage portraitImage;
    bool hidesWhenIdle = true;
    std::string continueHint = "Click or press Enter to continue";
    std::function<void()> onAdvance;
    std::function<void(int64_t index)> onChoose;

    const std::shared_ptr<DialoguePortraitView>& portrait() const { return portrait_; }
    const std::shared_ptr<Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<DialogueTextView>& textView() const { return textView_; }
    const std::shared_ptr<VStack>& optionsStack() const { return optionsStack_; }
    const std::shared_ptr<Label>& hintLabel() const { return hintLabel_; }
    const std::vector<std::shared_ptr<Button>>& optionButtons() const { return optionButtons_; }
    const DialoguePortraitView::Textures& portraitTextures() const;
    void setPortraitTextures(DialoguePortraitView::Textures textures);

    void present(const std::shared_ptr<DialogueRunner>& runner) override;
    void present(const std::shared_ptr<DialogueRunner>& runner, const std::string& layout) override;
    /// Rebuilds what shows for the state; leaves `runner` alone.
    void show(const DialogueRunner::State* state);
    /// An index outside the buttons does nothing.
    void choose(int64_t index);
    /// Completes a revealing text, else advances a line (never while
    /// buttons show).
    void continueOrComplete();
    void usePortraits(const std::shared_ptr<SceneRenderer>& renderer, const std::shared_ptr<AssetDatabase>& assets);

    bool acceptsFocus() const override { return true; }
    bool showsFocusRing() const override { return false; }
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    void setSpeaker(const std::optional<DialogueSpeaker>& speaker, const std::string& id);

    std::shared_ptr<DialoguePortraitView> portrait_;
    std::shared_ptr<Label> nameLabel_;
    std::shared_ptr<DialogueTextView> textView_;
    std::shared_ptr<VStack> optionsStack_;
    std::shared_ptr<Label> hintLabel_;
    std::vector<std::shared_ptr<Button>> optionButtons_;
};

/// What a runner shows, when it shows a line or choices.
const DialogueRunner::State* shownDialogueState(const std::shared_ptr<DialogueRunner>& runner);
/// The option index of a key 1 to 9 (0 to 8), else none.
std::optional<int64_t> dialogueNumberKeyIndex(Key key);

} // namespace quarn
