#pragma once
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Stack.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

/// Game menu pages as a stack of screens: only the top one shows and takes
/// the pointer; a push slides (or fades) it in from the right while the
/// previous one leaves to the left, a pop the reverse. The transition is
/// advanced while painting, from the context's clock and the theme's menu
/// duration; nothing is laid out again while it runs. The stack remembers
/// the focused widget of every screen it covers and gives the focus back
/// when that screen returns. Escape goes back one screen, or asks
/// `onBackAtRoot` at the root.
class MenuStack : public Widget {
public:
    enum class Transition { none, slide, fade };
    using OnChange = std::function<void(const std::shared_ptr<Widget>&)>;

    /// With a root, it is pushed without animation and without a callback.
    MenuStack(const std::shared_ptr<Widget>& root, std::string name);
    std::string_view className() const override { return "MenuStack"; }

    /// Bottom first.
    const std::vector<std::shared_ptr<Widget>>& screens() const { return screens_; }
    std::shared_ptr<Widget> top() const { return screens_.empty() ? nullptr : screens_.back(); }
    bool isAnimating() const { return animation_.has_value(); }
    Transition transition() const { return transition_; }
    void setTransition(Transition transition) { transition_ = transition; }
    float slideDistance() const { return slideDistance_; }
    /// A distance that is not finite is ignored.
    void setSlideDistance(float distance);
    const std::function<void()>& onBackAtRoot() const { return onBackAtRoot_; }
    void setOnBackAtRoot(std::function<void()> callback) { onBackAtRoot_ = std::move(callback); }
    const OnChange& onChange() const { return onChange_; }
    void setOnChange(OnChange callback) { onChange_ = std::move(callback); }

    /// Ends a running transition, covers the top (saving its focus), shows
    /// the screen on top and focuses `focus` or its first focusable widget.
    void push(const std::shared_ptr<Widget>& screen, const std::shared_ptr<Widget>& focus, bool animated);
    /// None with fewer than two screens.
    std::shared_ptr<Widget> pop(bool animated);
    /// Drops every screen above the second at once, then pops the second:
    /// one transition and one callback at most.
    void popToRoot(bool animated);

    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::shared_ptr<Widget> hitTest(Point point) override;

private:
    struct Animation {
        std::shared_ptr<Widget> incoming;
        std::shared_ptr<Widget> outgoing;
        bool forward = true;
        bool removesOutgoing = false;
        std::optional<double> start;
    };
    bool animates(bool animated) const;
    void finishAnimation();
    void focusTop();
    void apply(float progress);
    void reset(Widget& screen);
    float snapOffset(float value) const;

    std::vector<std::shared_ptr<Widget>> screens_;
    Transition transition_ = Transition::slide;
    float slideDistance_ = 48;
    std::function<void()> onBackAtRoot_;
    OnChange onChange_;
    // Keyed by the screen's address, checked against the weak link, so a
    // dead widget is never focused.
    std::unordered_map<const Widget*, WeakWidget> savedFocus_;
    std::optional<Animation> animation_;
};

/// The usual menu page: a centred card, capped at `width`, holding a
/// heading and a column of item widgets, drawn as a panel with a soft
/// shadow. Spacing and insets come from the theme at layout.
class MenuScreen : public Widget {
public:
    /// An empty name takes the title.
    MenuScreen(std::string title, float width, std::string name, const std::vector<std::shared_ptr<Widget>>& items);
    std::string_view className() const override { return "MenuScreen"; }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<VStack>& items() const { return items_; }
    float width() const { return width_; }
    /// Re-lays out on a change; a width that is not finite is ignored.
    void setWidth(float width);
    void addItem(const std::shared_ptr<Widget>& item);
    UIRect cardFrame() const { return card_->frame(); }

    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<VStack> items_;
    float width_;
    std::shared_ptr<VStack> card_;
};

} // namespace quarn
