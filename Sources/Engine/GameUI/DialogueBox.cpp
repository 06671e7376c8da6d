/*
 * Shows a conversation as a box with a portrait, speaker name, typed-out text, option buttons and
 * a hint, and turns keys and clicks back into calls on the runner. Data comes in through present,
 * which remembers the runner and passes its state to show; show rebuilds the options and fills the
 * child widgets for a line, a set of choices or an idle box. Input goes through handleEvent to
 * choose or continueOrComplete, which first finishes the typing and then moves the runner on. The
 * text view keeps its own clock, started by its first paint, and asks for repaints until the text
 * is complete.
 */
#include "Engine/GameUI/DialogueBox.h"

#include "Engine/GameUI/GameUILayer.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineGraphics/GPUResources.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace DialogueTypewriter {

// Counts the characters due after the elapsed seconds, where none means that the count cannot be
// expressed and callers show everything. At 30 per second, 0.25 seconds gives 7.5 and so 7.
// Cutting towards zero first makes a slightly negative product such as -0.5 count as 0 and not as
// -1.
std::optional<int64_t> revealed(float perSecond, double elapsed) {
    const float product = perSecond * float(elapsed);
    if (!std::isfinite(product)) return std::nullopt;
    return floorToInt64(std::trunc(product));
}

} // namespace DialogueTypewriter

// Answers null for a missing or inactive runner, which show treats as idle. The pointer leads into
// the runner, so it must not be kept beyond it.
const DialogueRunner::State* shownDialogueState(const std::shared_ptr<DialogueRunner>& runner) {
    if (!runner || !runner->isActive()) return nullptr;
    return &runner->state();
}

// Turns a number key into a zero-based option index by distance from the first one: num1 gives 0
// and num3 gives 2. This relies on the nine keys having consecutive values.
std::optional<int64_t> dialogueNumberKeyIndex(Key key) {
    if (key < Key::num1 || key > Key::num9) return std::nullopt;
    return int64_t(key) - int64_t(Key::num1);
}

namespace {

UIColor dialogueColorOf(const vec4& c) { return UIColor(c.x, c.y, c.z, c.w); }

} // namespace

// MARK: Text view

DialogueTextView::DialogueTextView(std::string name) : Widget(std::move(name)) {}

void DialogueTextView::setText(std::string text, bool animated, float charactersPerSecond) {
    // Written as a negated comparison so that a speed that is not a number also shows the text at
    // once. It has to come before the next line, which moves the text away.
    completed_ = !animated || !(charactersPerSecond > 0) || text.empty();
    text_ = std::move(text);
    charactersPerSecond_ = charactersPerSecond;
    // The clock is not started here but by the first draw, so time spent before the text is
    // painted does not use up the animation.
    startTime_.reset();
    setNeedsLayout();
}

void DialogueTextView::setTextAtOnce(std::string text) { setText(std::move(text), false, 0); }

void DialogueTextView::setFontSize(std::optional<float> size) {
    fontSize_ = size;
    setNeedsLayout();
}

// Asks for a repaint without a new layout; a view that is in no context has nobody to ask and does
// nothing.
void DialogueTextView::requestPaint() {
    if (UIContext* context = contextPointer()) context->paintDirty = true;
}

// Works out the answer from the clock without storing it, so it can turn true between two paints.
// An animated text that has not been painted yet counts as incomplete.
bool DialogueTextView::isComplete() const {
    if (completed_) return true;
    UIContext* context = contextPointer();
    if (!startTime_ || !context) return false;
    std::optional<int64_t> count = DialogueTypewriter::revealed(charactersPerSecond_, context->time() - *startTime_);
    if (!count) return true;
    // A start time exists only after draw has laid out the current text, so the cached glyph count
    // belongs to that text and not to the one before.
    const int64_t total = cached_ ? int64_t(cached_->layout.glyphs().size()) : int64_t(utf8::graphemeCount(text_));
    return *count >= total;
}

// Ends the typing early; the requested paint then draws the full text.
void DialogueTextView::complete() {
    completed_ = true;
    requestPaint();
}

// Keeps one layout and makes it again only when the text, width or size differs. The reference
// points into that cache, and the next call may change what it shows.
const TextLayout& DialogueTextView::layout(float width, const UITheme& theme) {
    const float size = fontSize_ ? *fontSize_ : theme.fontSize * 1.15f;
    if (cached_ && cached_->text == text_ && cached_->width == width && cached_->size == size) return cached_->layout;
    // Narrow boxes are laid out at 40, while the cache remembers the width asked for; otherwise
    // repeated calls with 20 would miss the cache each time.
    const float maxWidth = width <= 40 ? 40 : width;
    if (!cached_) cached_.emplace();
    cached_->layout.layout(text_, theme.font, size, maxWidth, TextAlignment::left, 1);
    cached_->text = text_;
    cached_->width = width;
    cached_->size = size;
    ++layoutsMade_;
    return cached_->layout;
}

// Measures the whole text even while it is being typed, so the box does not grow as characters
// appear. Without a given width the text wraps at 480; with one, a short text reports its own
// smaller width: offered 300, a text 210 wide answers 210.
Widget::Size DialogueTextView::measureContent(std::optional<float> width) {
    const TextLayout& laid = layout(width ? *width : 480, theme());
    return {width ? std::min(*width, laid.width()) : laid.width(), laid.height()};
}

void DialogueTextView::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    const UIRect content = contentRect();
    const TextLayout& laid = layout(content.width, theme);
    const int64_t total = int64_t(laid.glyphs().size());
    // Starts from everything, which is also what a completed text or a view without a context
    // shows.
    int64_t count = total;
    if (!completed_)
        if (UIContext* context = contextPointer()) {
            const double now = context->time();
            if (!startTime_) startTime_ = now;
            // A product past the 64-bit range (a huge speed, a clock jump)
            // shows everything.
            std::optional<int64_t> revealed = DialogueTypewriter::revealed(charactersPerSecond_, now - *startTime_);
            // Clamping covers a clock that runs backwards, which shows nothing yet, and a count
            // beyond the end of the text.
            count = revealed ? std::clamp<int64_t>(*revealed, 0, total) : total;
            // Each unfinished paint asks for the next one, which keeps the animation moving. Once
            // the end is reached, completed_ is set and the requests stop.
            if (count < total) context->paintDirty = true;
            else completed_ = true;
        }
    // The first animated paint has an elapsed time of zero and ends here, after the next paint has
    // already been requested.
    if (count < 1) return;
    const UIWidgetStyle style = theme.style(*this);
    const UIColor color = style.textColor ? *style.textColor : theme.textColor;
    // The layout covers the full text and only the first glyphs of it are drawn, so words do not
    // jump to another line while they are typed.
    list.drawText(laid, theme.font, {content.x, content.y}, color,
                  std::pair<std::size_t, std::size_t>{0, std::size_t(count)});
}

// MARK: Portrait

DialoguePortraitView::DialoguePortraitView(std::string name) : Widget(std::move(name)) {}

void DialoguePortraitView::requestPaint() {
    if (UIContext* context = contextPointer()) context->paintDirty = true;
}

// The portrait's size does not depend on who speaks, so a repaint is enough.
void DialoguePortraitView::setSpeaker(std::optional<DialogueSpeaker> speaker) {
    speaker_ = std::move(speaker);
    requestPaint();
}

void DialoguePortraitView::setImage(std::optional<UIIcon> image) {
    image_ = std::move(image);
    requestPaint();
}

void DialoguePortraitView::setSize(float size) {
    // Not finite or negative would give the row no sane width.
    size_ = std::isfinite(size) && size > 0 ? size : 0;
    setNeedsLayout();
}

void DialoguePortraitView::setTextures(Textures textures) {
    textures_ = std::move(textures);
    requestPaint();
}

// An image set directly wins over the speaker's own portrait, which needs both a portrait name and
// a texture loader. The loader is called again on each request, and so on each such paint; its
// texture may be null, which draw handles.
std::optional<UIIcon> DialoguePortraitView::shownImage() const {
    if (image_) return image_;
    if (speaker_ && !speaker_->portrait.empty() && textures_)
        return UIIcon{UIIconImage{textures_(speaker_->portrait), UIRect::unit, UIColor::white}};
    return std::nullopt;
}

// Uses the speaker's colour when it can be parsed, made opaque so that draw alone decides the
// transparency, and the theme's accent otherwise.
UIColor DialoguePortraitView::accentColor(const UITheme& theme) const {
    if (speaker_)
        if (std::optional<vec4> parsed = speaker_->parsedColor()) return dialogueColorOf(*parsed).withAlpha(1);
    return theme.accent;
}

// Cuts the largest centred square out of a full image so that it is not stretched. At 400 by 200
// the share is 0.5, giving x 0.25 and width 0.5 at full height. An icon with its own part of a
// texture is left as it is, and sizes below 1 return early, before the division.
UIRect DialoguePortraitView::squareCrop(const UIRect& uv, int64_t width, int64_t height) {
    if (!(uv == UIRect::unit) || width == height || width < 1 || height < 1) return uv;
    if (width > height) {
        const float share = float(double(height) / double(width));
        return {(1 - share) * 0.5f, 0, share, 1};
    }
    const float share = float(double(width) / double(height));
    return {0, (1 - share) * 0.5f, 1, share};
}

DialoguePortraitView::Textures DialoguePortraitView::textureLoader(const std::shared_ptr<SceneRenderer>& renderer,
                                                                   const std::shared_ptr<AssetDatabase>& assets) {
    return GameUILayer::imageLoader(renderer, assets);
}

Widget::Size DialoguePortraitView::measureContent(std::optional<float>) { return {size_, size_}; }

void DialoguePortraitView::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    const UIRect square(frame().x, frame().y, size_, size_);
    const UIColor accent = accentColor(theme);
    std::optional<UIIcon> shown = shownImage();
    if (shown) {
        // A custom icon draws itself and ends the method, so the lettered circle is not painted
        // beneath it.
        if (const UIIconCustom* custom = std::get_if<UIIconCustom>(&*shown)) {
            if (custom->draw) custom->draw(list, square, accent);
            return;
        }
        const UIIconImage& image = std::get<UIIconImage>(*shown);
        // A missing texture falls back to the lettered circle.
        if (image.texture) {
            const UIRect uv = squareCrop(image.uv, image.texture->width(), image.texture->height());
            list.drawImage(image.texture, square, uv, image.tint, UICornerRadii::zero, nullptr);
            return;
        }
    }
    // A corner radius of half the size turns the square into a circle.
    list.fillRect(square, accent.withAlpha(0.85f), UICornerRadii(size_ * 0.5f));
    std::string_view source = "?";
    // The letter comes from the name, or from the id when the name is empty: no name and the id
    // "guard" give "G". A whole grapheme cluster is taken, so a letter with a combining accent is
    // not split.
    if (speaker_) source = speaker_->name.empty() ? std::string_view(speaker_->id) : std::string_view(speaker_->name);
    std::vector<std::string_view> first = utf8::graphemeClusters(source, 1);
    const std::string letter = first.empty() ? std::string("?") : utf8::uppercased(first[0]);
    const float letterSize = size_ * 0.45f;
    // The letter is laid out again only when it or its size changes, not on each paint.
    if (!letterLayout_ || letter != letter_ || letterSize != letterSize_) {
        letterLayout_.emplace(letter, theme.font, letterSize, std::nullopt, TextAlignment::left, 1);
        letter_ = letter;
        letterSize_ = letterSize;
    }
    // Centres the letter by halving the space left over: in a square of 64, a letter 20 wide
    // starts 22 from the left edge.
    const std::array<float, 2> at{square.x + (size_ - letterLayout_->width()) * 0.5f,
                                  square.y + (size_ - letterLayout_->height()) * 0.5f};
    list.drawText(*letterLayout_, theme.font, at, UIColor::white);
}

// MARK: Box

std::shared_ptr<DialogueBox> DialogueBox::make(std::string name) {
    // The tree is put together after make_shared returns, because no shared pointer owns the box
    // inside its constructor and shared_from_this would throw there.
    auto box = std::make_shared<DialogueBox>(Token{}, std::move(name));
    auto row = std::make_shared<HStack>(12, CrossAlignment::start, EdgeInsets(), "dialogueRow",
                                        std::vector<std::shared_ptr<Widget>>{});
    auto column = std::make_shared<VStack>(6, CrossAlignment::stretch, EdgeInsets(), "dialogueColumn",
                                           std::vector<std::shared_ptr<Widget>>{});
    column->modifyStyle([](LayoutStyle& s) {
        s.grow = 1;
        s.shrink = 1;
    });
    column->addChildren({box->nameLabel_, box->textView_, box->optionsStack_, box->hintLabel_});
    row->addChildren({box->portrait_, column});
    box->addChild(row);
    return box;
}

DialogueBox::DialogueBox(Token, std::string name)
    : Widget(std::move(name)), portrait_(std::make_shared<DialoguePortraitView>("dialoguePortrait")),
      nameLabel_(std::make_shared<Label>("", LabelRole::secondary, "dialogueSpeaker")),
      textView_(std::make_shared<DialogueTextView>("dialogueText")),
      optionsStack_(std::make_shared<VStack>(4, CrossAlignment::stretch, EdgeInsets(), "dialogueOptions",
                                             std::vector<std::shared_ptr<Widget>>{})),
      hintLabel_(std::make_shared<Label>("", LabelRole::caption, "dialogueHint")) {
    setPadding(EdgeInsets(12, 14, 12, 14));
    setCornerRadius(10);
    modifyStyle([](LayoutStyle& s) { s.minWidth = 320; });
    // The box stays hidden until show is given a line or choices, or an idle state with
    // hidesWhenIdle off.
    setHidden(true);
    // With the portrait and text out of hit testing, a click on them goes to the box, where
    // handleEvent continues the conversation.
    portrait_->setHitTestable(false);
    textView_->setHitTestable(false);
    textView_->modifyStyle([](LayoutStyle& s) { s.grow = 0; });
}

const DialoguePortraitView::Textures& DialogueBox::portraitTextures() const { return portrait_->textures(); }

void DialogueBox::setPortraitTextures(DialoguePortraitView::Textures textures) {
    portrait_->setTextures(std::move(textures));
}

// The runner is held weakly, so the box does not keep it alive. Neither choose nor
// continueOrComplete calls show itself; a new state appears when present or show is called again.
void DialogueBox::present(const std::shared_ptr<DialogueRunner>& runner) {
    this->runner = runner;
    show(shownDialogueState(runner));
}

void DialogueBox::present(const std::shared_ptr<DialogueRunner>& runner, const std::string&) { present(runner); }

// Rebuilds the box for one state. A null state and one that holds neither a line nor choices both
// count as idle.
void DialogueBox::show(const DialogueRunner::State* state) {
    // Widgets and button list are cleared together: choose and the number keys check against the
    // list's length, so old entries would let an option be picked that is no longer shown.
    optionsStack_->removeAllChildren();
    optionButtons_.clear();
    const DialogueLine* line = state ? std::get_if<DialogueLine>(state) : nullptr;
    const DialogueChoices* choices = state ? std::get_if<DialogueChoices>(state) : nullptr;
    if (line) {
        setHidden(false);
        setSpeaker(line->speaker, line->speakerID);
        textView_->setText(line->text, charactersPerSecond > 0, charactersPerSecond);
        textView_->setHidden(false);
        hintLabel_->setText(continueHint);
        hintLabel_->setHidden(continueHint.empty());
    } else if (choices) {
        setHidden(false);
        setSpeaker(choices->speaker, choices->speakerID);
        // The prompt appears at once, so there is no typing to finish before an option can be
        // picked.
        textView_->setTextAtOnce(choices->prompt);
        textView_->setHidden(choices->prompt.empty());
        hintLabel_->setHidden(true);
        // The box owns its buttons and they own their callbacks, so a strong pointer in there
        // would form a cycle and the box would never be freed.
        std::weak_ptr<DialogueBox> weak = std::static_pointer_cast<DialogueBox>(shared_from_this());
        for (const DialogueOption& option : choices->options) {
            // Indexes 0 to 8 are shown with the key that picks them, "1. " to "9. "; from index 9
            // on there is no such key and the text stands alone.
            const std::string title =
                option.index <= 8 ? std::to_string(option.index + 1) + ". " + option.text : option.text;
            const int64_t index = option.index;
            auto button = std::make_shared<Button>(title, Button::Role::normal,
                                                   "dialogueOption." + std::to_string(index), [weak, index] {
                                                       if (std::shared_ptr<DialogueBox> box = weak.lock())
                                                           box->choose(index);
                                                   });
            optionButtons_.push_back(button);
            optionsStack_->addChild(button);
        }
    } else {
        setSpeaker(std::nullopt, "");
        textView_->setTextAtOnce("");
        hintLabel_->setHidden(true);
        setHidden(hidesWhenIdle);
    }
    // Keys reach only the focused widget: a shown conversation takes the
    // keyboard unless something else already holds it.
    if ((line || choices) && !isHidden())
        if (std::shared_ptr<UIContext> context = this->context(); context && !context->focusedWidget())
            context->focus(shared_from_this(), false);
    setNeedsLayout();
}

// Fills the name and the portrait from the speaker's record, or from the bare id when there is
// none.
void DialogueBox::setSpeaker(const std::optional<DialogueSpeaker>& speaker, const std::string& id) {
    const std::string name = speaker ? speaker->displayName() : id;
    nameLabel_->setText(name);
    nameLabel_->setHidden(name.empty());
    std::optional<vec4> parsed = speaker ? speaker->parsedColor() : std::nullopt;
    nameLabel_->setColor(parsed ? std::optional<UIColor>(dialogueColorOf(*parsed)) : std::nullopt);
    if (UIContext* context = contextPointer()) context->paintDirty = true;
    std::optional<DialogueSpeaker> shown = speaker;
    // An id without a record becomes a speaker with that id alone, so "guard" still gets a
    // portrait circle with a "G".
    if (!shown && !id.empty()) shown = DialogueSpeaker{id, "", "", ""};
    portrait_->setSpeaker(shown);
    // Set on each change, to none where there is no custom image, so the previous speaker's
    // picture does not stay.
    portrait_->setImage(speaker && portraitImage ? portraitImage(*speaker) : std::nullopt);
    portrait_->setHidden(!portrait_->speaker());
}

// Both buttons and number keys end up here. An index outside the shown options is ignored, as is
// each index while a line is shown.
void DialogueBox::choose(int64_t index) {
    if (index < 0 || index >= int64_t(optionButtons_.size())) return;
    // The callbacks may release the box.
    std::shared_ptr<Widget> keep = shared_from_this();
    // The runner moves first, so onChoose finds the choice already made; it is called even when
    // the runner is gone.
    if (std::shared_ptr<DialogueRunner> r = runner.lock()) r->choose(index);
    if (onChoose) onChoose(index);
}

// One action with two stages: the first press completes a text still being typed, and the next one
// advances. While options are shown it does not advance, because one of them has to be chosen.
void DialogueBox::continueOrComplete() {
    if (!textView_->isComplete()) {
        textView_->complete();
        return;
    }
    if (!optionButtons_.empty()) return;
    std::shared_ptr<Widget> keep = shared_from_this();
    if (std::shared_ptr<DialogueRunner> r = runner.lock()) r->advance();
    if (onAdvance) onAdvance();
}

void DialogueBox::usePortraits(const std::shared_ptr<SceneRenderer>& renderer,
                               const std::shared_ptr<AssetDatabase>& assets) {
    portrait_->setTextures(DialoguePortraitView::textureLoader(renderer, assets));
}

// Answers whether the event was used. Space and enter count as used even when options are shown
// and nothing moves on.
bool DialogueBox::handleEvent(const UIEvent& event) {
    if (const UIKeyPress* press = std::get_if<UIKeyPress>(&event)) {
        if (std::optional<int64_t> index = dialogueNumberKeyIndex(press->key.key)) {
            // With two options, the key 3 gives index 2 and is left unused.
            if (*index >= int64_t(optionButtons_.size())) return false;
            choose(*index);
            return true;
        }
        if (press->key.key == Key::space || press->key.key == Key::enter) {
            continueOrComplete();
            return true;
        }
        return false;
    }
    if (const UIPointerDown* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left) return false;
        // Takes the focus before continuing, so that later key presses reach the box even if it
        // did not hold the keyboard before.
        if (std::shared_ptr<UIContext> context = this->context()) context->focus(shared_from_this(), false);
        continueOrComplete();
        return true;
    }
    return false;
}

void DialogueBox::draw(UIDrawList& list, const UITheme& theme) {
    const UIWidgetStyle style = theme.style(*this);
    // The widget's own colour comes first, then the theme's style for it, then a general theme
    // colour; the outline below is chosen in the same way.
    const UIColor fill = background() ? *background() : style.background ? *style.background
                                                                        : theme.panelBackground.withAlpha(0.94f);
    const UICornerRadii radii(cornerRadius());
    list.fillRect(frame(), fill, radii);
    const UIColor outline = borderColor() ? *borderColor() : style.borderColor ? *style.borderColor
                                                                              : theme.textColor.withAlpha(0.18f);
    // Drawn after the fill, which would otherwise cover the inner part of the outline.
    list.strokeRect(frame(), outline, borderWidth(), radii);
}

} // namespace quarn
