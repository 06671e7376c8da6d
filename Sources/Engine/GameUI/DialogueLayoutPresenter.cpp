/*
 * Shows a dialogue runner's state through a UI build view by turning each line or set of choices
 * into keyed values for that view. `present` stores the runner and hands its state to `show`,
 * which replaces the kept state, restarts the reveal when something changed, fills the view and
 * settles visibility and focus. `draw` then moves the reveal forward from the context's clock.
 * View events, keys and clicks all end in `continueOrComplete` or `choose`, which call the runner
 * and then the matching callback.
 */
#include "Engine/GameUI/DialogueLayoutPresenter.h"

#include "Engine/GameUI/DialogueBox.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialogueLayoutKeys.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineUI/UIContext.h"

#include <algorithm>

namespace quarn {

// The steps after construction need an owning shared pointer, since `wireEvents` calls
// `shared_from_this`, so they cannot move into the constructor. The closing `show(nullptr)` gives
// the view its values for no state and applies the idle hiding.
std::shared_ptr<DialogueLayoutPresenter> DialogueLayoutPresenter::make(std::shared_ptr<UIBuildView> view,
                                                                       std::string name) {
    auto presenter = std::make_shared<DialogueLayoutPresenter>(Token{}, std::move(view), std::move(name));
    presenter->addChild(presenter->view_);
    presenter->wireEvents();
    presenter->show(nullptr);
    return presenter;
}

std::shared_ptr<DialogueLayoutPresenter> DialogueLayoutPresenter::make(UIBuild layout, std::string name) {
    return make(UIBuildView::make(std::move(layout), "uiBuild"), std::move(name));
}

// Returns null without a database, for a path that yields no asset ID, or when the view cannot
// follow that asset.
std::shared_ptr<DialogueLayoutPresenter> DialogueLayoutPresenter::make(const std::shared_ptr<AssetDatabase>& assets,
                                                                       std::string_view path, std::string name) {
    if (!assets) return nullptr;
    std::optional<AssetID> id = assets->assetIDForTableValue(path);
    if (!id) return nullptr;
    std::shared_ptr<UIBuildView> view = UIBuildView::make(UIBuild{}, "uiBuild");
    if (!view->follow(assets, *id)) return nullptr;
    return make(std::move(view), std::move(name));
}

DialogueLayoutPresenter::DialogueLayoutPresenter(Token, std::shared_ptr<UIBuildView> view, std::string name)
    : Widget(std::move(name)), view_(std::move(view)) {
    setHitTestable(false);
}

void DialogueLayoutPresenter::wireEvents() {
    // The presenter owns the view and the view keeps these handlers, so a strong capture would
    // form a cycle and neither would be freed.
    std::weak_ptr<DialogueLayoutPresenter> weak = std::static_pointer_cast<DialogueLayoutPresenter>(shared_from_this());
    view_->on(std::string(DialogueLayoutKeys::continueEvent), [weak] {
        if (std::shared_ptr<DialogueLayoutPresenter> presenter = weak.lock()) presenter->continueOrComplete();
    });
    // Choice events count from 1 but `choose` counts from 0: the event for choice 1 calls
    // `choose(0)`.
    for (int64_t n = 1; n <= DialogueLayoutKeys::maxChoices; ++n)
        view_->on(DialogueLayoutKeys::choice(n), [weak, index = n - 1] {
            if (std::shared_ptr<DialogueLayoutPresenter> presenter = weak.lock()) presenter->choose(index);
        });
}

// Showing the same state again applies the new setting without restarting a reveal in progress.
void DialogueLayoutPresenter::setHidesWhenIdle(bool hides) {
    hidesWhenIdle_ = hides;
    std::optional<DialogueRunner::State> current = state_;
    show(current ? &*current : nullptr);
}

const DialogueChoices* DialogueLayoutPresenter::choices() const {
    return state_ ? std::get_if<DialogueChoices>(&*state_) : nullptr;
}

// Counts grapheme clusters, not bytes, so a letter is never cut in half. The byte length is the
// end of the last cluster measured from the start of `fullText_`: if the first letter takes two
// bytes, a count of 1 gives a two-byte prefix.
std::string DialogueLayoutPresenter::typedPrefix(int64_t count) const {
    if (count <= 0) return {};
    std::vector<std::string_view> clusters = utf8::graphemeClusters(fullText_, std::size_t(count));
    if (clusters.empty()) return {};
    const std::string_view& last = clusters.back();
    return std::string(fullText_.data(), std::size_t(last.data() + last.size() - fullText_.data()));
}

void DialogueLayoutPresenter::present(const std::shared_ptr<DialogueRunner>& runner) {
    this->runner = runner;
    show(shownDialogueState(runner));
}

void DialogueLayoutPresenter::present(const std::shared_ptr<DialogueRunner>& runner, const std::string&) {
    present(runner);
}

void DialogueLayoutPresenter::show(const DialogueRunner::State* state) {
    // Must be computed before `state_` is replaced below, or every state would compare equal to
    // itself.
    const bool unchanged = state ? state_ && *state_ == *state : !state_;
    // Copied first: the state may live in the one being replaced.
    std::optional<DialogueRunner::State> next = state ? std::optional<DialogueRunner::State>(*state) : std::nullopt;
    state_ = std::move(next);
    const DialogueLine* line = state_ ? std::get_if<DialogueLine>(&*state_) : nullptr;
    const std::string text = line ? line->text : std::string();
    // Presenting an equal state again keeps the typed count and start time; a different state
    // restarts the reveal even if its text is the same.
    if (!(unchanged && text == fullText_)) {
        fullText_ = text;
        fullCount_ = int64_t(utf8::graphemeCount(fullText_));
        if (charactersPerSecond > 0) {
            typing_ = !fullText_.empty();
            typedCount_ = 0;
        } else {
            typing_ = false;
            typedCount_ = fullCount_;
        }
        // The clock starts at the first `draw` that finds text typing, so time spent before
        // drawing reveals nothing.
        typingStart_.reset();
    }
    std::optional<std::string> shown;
    if (line) shown = typing_ ? typedPrefix(typedCount_) : fullText_;
    view_->set(DialogueLayoutKeys::values(state_ ? &*state_ : nullptr, shown));
    const bool idle = !state_ || std::holds_alternative<DialogueRunner::Idle>(*state_) ||
                      std::holds_alternative<DialogueRunner::Finished>(*state_);
    // Set before the focus step, because `acceptsFocus` refuses while the widget is hidden.
    setHidden(hidesWhenIdle_ && idle);
    // Keys reach only the focused widget: a shown line or choice takes the
    // keyboard unless a widget that can use it holds it already.
    if (!idle && !isHidden())
        if (std::shared_ptr<UIContext> context = this->context()) {
            const std::shared_ptr<Widget>& focused = context->focusedWidget();
            if (!focused || !focused->acceptsFocus() || !focused->isEffectivelyVisible())
                context->focus(shared_from_this(), false);
        }
    setNeedsLayout();
}

// While text is typing, the first call only completes it; the next one advances the runner. Any
// state other than a line is ignored.
void DialogueLayoutPresenter::continueOrComplete() {
    if (!state_ || !std::holds_alternative<DialogueLine>(*state_)) return;
    if (typing_) {
        completeText();
        return;
    }
    // The callbacks may release the presenter.
    std::shared_ptr<Widget> keep = shared_from_this();
    if (std::shared_ptr<DialogueRunner> r = runner.lock()) r->advance();
    if (onAdvance) onAdvance();
}

void DialogueLayoutPresenter::choose(int64_t index) {
    // This points into `state_`, which a `show` during the runner's call would replace, so it is
    // read only before that call.
    const DialogueChoices* shown = choices();
    if (!shown || index < 0 || index >= int64_t(shown->options.size())) return;
    std::shared_ptr<Widget> keep = shared_from_this();
    if (std::shared_ptr<DialogueRunner> r = runner.lock()) r->choose(index);
    if (onChoose) onChoose(index);
}

void DialogueLayoutPresenter::completeText() {
    if (!typing_) return;
    typing_ = false;
    typedCount_ = fullCount_;
    setTextValue(fullText_);
}

// Leaves the view untouched when it already holds this exact string, so callers may repeat a value
// freely.
void DialogueLayoutPresenter::setTextValue(const std::string& text) {
    const std::string key(DialogueLayoutKeys::text);
    auto found = view_->values().find(key);
    if (found != view_->values().end() && found->second.asString() && *found->second.asString() == text) return;
    view_->set(key, JSONValue(text));
}

void DialogueLayoutPresenter::useImages(const std::shared_ptr<SceneRenderer>& renderer,
                                        const std::shared_ptr<AssetDatabase>& assets) {
    view_->setImages(UIBuildView::imageLoader(renderer, assets));
    view_->setNeedsLayout();
}

bool DialogueLayoutPresenter::acceptsFocus() const {
    if (isHidden() || !state_) return false;
    return std::holds_alternative<DialogueLine>(*state_) || std::holds_alternative<DialogueChoices>(*state_);
}

bool DialogueLayoutPresenter::handleEvent(const UIEvent& event) {
    const bool isLine = state_ && std::holds_alternative<DialogueLine>(*state_);
    if (const UIKeyPress* press = std::get_if<UIKeyPress>(&event)) {
        if (std::optional<int64_t> index = dialogueNumberKeyIndex(press->key.key)) {
            const DialogueChoices* shown = choices();
            // With three choices, key 4 is left unhandled, as is any number key while a line
            // shows.
            if (!shown || *index >= int64_t(shown->options.size())) return false;
            choose(*index);
            return true;
        }
        if (press->key.key == Key::space || press->key.key == Key::enter) {
            if (!isLine) return false;
            continueOrComplete();
            return true;
        }
        return false;
    }
    if (const UIPointerDown* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left || !isLine) return false;
        // A click also takes the keyboard, so Space and Enter can continue the following lines.
        if (std::shared_ptr<UIContext> context = this->context()) context->focus(shared_from_this(), false);
        continueOrComplete();
        return true;
    }
    return false;
}

void DialogueLayoutPresenter::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    UIContext* context = contextPointer();
    if (!typing_ || !context) return;
    const double now = context->time();
    if (!typingStart_) typingStart_ = now;
    // A product past the 64-bit range (a huge speed, a clock jump) shows
    // everything.
    std::optional<int64_t> revealed = DialogueTypewriter::revealed(charactersPerSecond, now - *typingStart_);
    // At 45 characters per second, 0.5 seconds gives 22.5, truncated to 22; a text of 20 clusters
    // is clamped to 20 and ends.
    const int64_t count = revealed ? std::clamp<int64_t>(*revealed, 0, fullCount_) : fullCount_;
    const bool ended = count >= fullCount_;
    // Cleared before the text is chosen below, so the last step sends the whole text instead of a
    // prefix.
    if (ended) typing_ = false;
    if (count != typedCount_ || ended) {
        typedCount_ = count;
        setTextValue(typing_ ? typedPrefix(typedCount_) : fullText_);
        // The new text shows in this very frame.
        setFrame(snappedRect(frame()));
        layoutChildren();
    }
    // Asks for another paint while letters remain, since the reveal only moves in `draw`; once it
    // ends the requests stop.
    if (typing_) context->paintDirty = true;
}

} // namespace quarn
