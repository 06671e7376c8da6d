/*
 * Exercises a modal confirm dialog from its widget tree to its drawing, mostly through a rig that
 * presents it in a headless context and counts confirmations and cancellations. Input enters as
 * keys and clicks synthesized by the context, or goes straight to the dialog through handleEvent
 * and resolve; the tests then read the counters and the context's overlay list. The central
 * contract is that a dialog gives one answer, leaves the overlays first and calls back afterwards.
 * Frames mean nothing before a layout pass, so the rig runs one as soon as the dialog is
 * presented.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/ConfirmDialog.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

// Checked at compile time: a lone string must not be enough to build a dialog, so this file stops
// compiling if the other constructor arguments all gain defaults.
static_assert(!std::is_constructible_v<ConfirmDialog, std::string>);

std::shared_ptr<ConfirmDialog> makeDialog() {
    return std::make_shared<ConfirmDialog>("Delete scene?", "The scene and its saved games are removed for good.",
                                           "Delete", "dialog");
}

// A dialog presented in a context, counting its answers.
struct DialogRig : ControlRig {
    int confirms = 0, cancels = 0;
    std::shared_ptr<ConfirmDialog> dialog = makeDialog();

    // The base class has built the context and the dialog member exists before this body runs, so
    // present has both to work with. The callbacks capture this, which ties a rig to its address:
    // copying or moving one would leave them counting in the old object.
    explicit DialogRig(UITheme theme = UITheme::dark(), std::array<float, 2> size = {800, 600})
        : ControlRig(std::move(theme), size) {
        dialog->setOnConfirm([this] { ++confirms; });
        dialog->setOnCancel([this] { ++cancels; });
        dialog->present(*context);
        // Gives the card and buttons real frames; without this pass the centres used for clicks
        // would not match where the buttons end up.
        context->layoutIfNeeded();
    }
    std::shared_ptr<Widget> card() const { return dialog->children().at(0); }
    std::array<float, 2> centre(const Widget& w) const { return w.frame().center(); }
};

} // namespace

TEST(ConfirmDialog, BuildsItsTree) {
    // No context is involved here, so the tree, names and roles have to be complete straight after
    // construction, before any layout or theme reaches the dialog.
    auto dialog = makeDialog();
    EXPECT_EQ(dialog->accessibilityRole(), UIAccessibilityRole::dialog);
    EXPECT_EQ(dialog->accessibilityText(), "Delete scene?");
    ASSERT_EQ(dialog->children().size(), 1u);
    const auto card = std::dynamic_pointer_cast<VStack>(dialog->children()[0]);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->name(), "confirmCard");
    EXPECT_EQ(card->alignment(), CrossAlignment::stretch);
    // The dialog paints the card's background itself, as DrawsDimShadowAndCard checks, so the
    // stack must stay clear or the card would be filled twice.
    EXPECT_EQ(card->background(), UIColor::clear);
    ASSERT_EQ(card->children().size(), 3u);
    const auto title = std::dynamic_pointer_cast<Label>(card->children()[0]);
    const auto message = std::dynamic_pointer_cast<Label>(card->children()[1]);
    const auto row = std::dynamic_pointer_cast<HStack>(card->children()[2]);
    ASSERT_TRUE(title && message && row);
    EXPECT_EQ(title->name(), "confirmTitle");
    EXPECT_EQ(title->role(), LabelRole::heading);
    EXPECT_EQ(message->name(), "confirmMessage");
    EXPECT_EQ(message->role(), LabelRole::body);
    EXPECT_TRUE(message->wraps());
    EXPECT_EQ(row->name(), "confirmButtons");
    EXPECT_EQ(row->alignment(), CrossAlignment::center);
    ASSERT_EQ(row->children().size(), 3u);
    // The leading spacer takes up the free width and pushes both buttons to the right edge of the
    // card.
    EXPECT_TRUE(std::dynamic_pointer_cast<Spacer>(row->children()[0]));
    EXPECT_EQ(row->children()[1], dialog->cancelButton());
    EXPECT_EQ(row->children()[2], dialog->confirmButton());
    EXPECT_EQ(dialog->cancelButton()->name(), "cancel");
    EXPECT_EQ(dialog->cancelButton()->title(), "Cancel");
    EXPECT_EQ(dialog->cancelButton()->role(), Button::Role::normal);
    EXPECT_EQ(dialog->confirmButton()->name(), "confirm");
    EXPECT_EQ(dialog->confirmButton()->title(), "Delete");
    EXPECT_EQ(dialog->confirmButton()->role(), Button::Role::primary);
    // The overlay takes the whole area it is offered, origin included, which lets it dim and block
    // everything under it.
    EXPECT_EQ(dialog->overlayFrame({5, 6, 70, 80}), (UIRect{5, 6, 70, 80}));
}

TEST(ConfirmDialog, PresentFocusesConfirmWithoutARing) {
    DialogRig rig;
    EXPECT_EQ(rig.context->overlays(), std::vector<std::shared_ptr<Widget>>{rig.dialog});
    EXPECT_EQ(rig.dialog->frame(), (UIRect{0, 0, 800, 600}));
    EXPECT_EQ(rig.context->focusedWidget(), rig.dialog->confirmButton());
    EXPECT_FALSE(rig.context->focusVisible());
    // Nothing was clicked or tabbed to first, so Enter can reach the confirm button only through
    // the focus that presenting gave it.
    rig.context->synthesizeKey(keyEvent(Key::enter));
    EXPECT_EQ(rig.confirms, 1);
    EXPECT_EQ(rig.cancels, 0);
    EXPECT_TRUE(rig.context->overlays().empty());
}

TEST(ConfirmDialog, AnswersExactlyOnce) {
    enum class Way { confirmClick, cancelClick, escape, contextDismissal, escapeThroughDialog };
    struct Case {
        const char* name;
        Way way;
        int confirms, cancels;
    };
    const Case cases[] = {
        {"confirm button", Way::confirmClick, 1, 0},
        {"cancel button", Way::cancelClick, 0, 1},
        {"escape", Way::escape, 0, 1},
        {"dismissed by the context", Way::contextDismissal, 0, 1},
        {"escape handed to the dialog", Way::escapeThroughDialog, 0, 1},
    };
    for (const Case& c : cases) {
        DialogRig rig;
        // Both centres are read while the dialog is still up, because the click on the confirm
        // position is repeated below after it has left the screen.
        const auto confirm = rig.centre(*rig.dialog->confirmButton());
        const auto cancel = rig.centre(*rig.dialog->cancelButton());
        switch (c.way) {
        case Way::confirmClick: rig.context->synthesizeClick(confirm); break;
        case Way::cancelClick: rig.context->synthesizeClick(cancel); break;
        case Way::escape: rig.context->synthesizeKey(keyEvent(Key::escape)); break;
        case Way::contextDismissal: rig.context->dismissOverlay(rig.dialog); break;
        // Skips the context's key routing, so the dialog itself has to take Escape and also remove
        // itself from the overlays.
        case Way::escapeThroughDialog: EXPECT_TRUE(rig.dialog->handleEvent(UIKeyPress{keyEvent(Key::escape)})); break;
        }
        EXPECT_EQ(rig.confirms, c.confirms) << c.name;
        EXPECT_EQ(rig.cancels, c.cancels) << c.name;
        EXPECT_TRUE(rig.dialog->isResolved()) << c.name;
        EXPECT_TRUE(rig.context->overlays().empty()) << c.name;
        // Every later answer does nothing; Escape is still taken.
        rig.dialog->resolve(true);
        // Trying both values means that, whichever answer came first, the opposite one is also
        // shown to be ignored.
        rig.dialog->resolve(false);
        rig.dialog->confirmButton()->activate();
        rig.dialog->cancelButton()->activate();
        EXPECT_TRUE(rig.dialog->handleEvent(UIKeyPress{keyEvent(Key::escape)})) << c.name;
        rig.dialog->overlayDismissed();
        rig.context->synthesizeClick(confirm);
        EXPECT_EQ(rig.confirms, c.confirms) << c.name;
        EXPECT_EQ(rig.cancels, c.cancels) << c.name;
    }
    // Never presented and never answered: nothing is called.
    int calls = 0;
    {
        // The dialog is destroyed at the end of this scope with both callbacks set, so a
        // destructor that reported a cancel would raise the count.
        auto dialog = makeDialog();
        dialog->setOnCancel([&] { ++calls; });
        dialog->setOnConfirm([&] { ++calls; });
    }
    EXPECT_EQ(calls, 0);
}

TEST(ConfirmDialog, LeavesTheScreenBeforeTheCallback) {
    DialogRig rig;
    // Starts as true so that a callback which never runs fails the test as well.
    bool shownDuringCallback = true;
    rig.dialog->setOnConfirm([&] { shownDuringCallback = !rig.context->overlays().empty(); });
    rig.dialog->resolve(true);
    EXPECT_FALSE(shownDuringCallback);
}

TEST(ConfirmDialog, SwallowsPointerAndWheelButNotDragsOrText) {
    DialogRig rig;
    for (const ActivationCase& c : activationCases()) {
        const bool pointer = std::holds_alternative<UIPointerDown>(c.event) ||
                             std::holds_alternative<UIPointerUp>(c.event) ||
                             std::holds_alternative<UIPointerMove>(c.event) || std::holds_alternative<UIScroll>(c.event);
        // Event kinds other than these four must come back unhandled, and the counters below show
        // that none of the events in the table answers the dialog.
        EXPECT_EQ(rig.dialog->handleEvent(c.event), pointer) << c.name;
    }
    EXPECT_EQ(rig.confirms + rig.cancels, 0);
    EXPECT_EQ(rig.context->overlays().size(), 1u);
    // A click on the dim reaches nothing underneath.
    bool reached = false;
    // The button's 60 by 30 frame contains the point (20, 10) used below, so without the dialog
    // above it the click would set the flag.
    auto under = rig.place(std::make_shared<Button>("Under", Button::Role::normal, "under", [&] { reached = true; }),
                           {0, 0, 60, 30});
    rig.context->synthesizeClick({20, 10});
    rig.context->synthesizeScroll({20, 10}, {0, 3});
    EXPECT_FALSE(reached);
    EXPECT_EQ(rig.confirms + rig.cancels, 0);
}

TEST(ConfirmDialog, PlacesTheCardFromTheTheme) {
    struct Case {
        const char* name;
        float width, height, maxWidth;
        std::optional<float> cardHeight;
        float x, cardWidth;
        std::optional<float> y;
    };
    // The width is the area less 16 on each side, at least 120, then capped by the theme. An area
    // of 300 gives 268 at x 16; an area of 100 gives 68, raised to 120, and centring puts x at
    // (100 - 120) / 2 = -10. With a maximum of 90 the cap is applied last and wins. For 801, (801
    // - 420) / 2 = 190.5 rounds to 191. A centred card 200 high in 680 would start at 240, so the
    // expected 200 is the raised position.
    const Case cases[] = {
        {"capped at the maximum", 1000, 600, 420, std::nullopt, 290, 420, std::nullopt},
        {"a narrow area overhangs", 100, 600, 420, std::nullopt, -10, 120, std::nullopt},
        {"the maximum wins over the floor", 100, 600, 90, std::nullopt, 5, 90, std::nullopt},
        {"less the margin", 300, 600, 420, std::nullopt, 16, 268, std::nullopt},
        {"a little above the middle", 800, 680, 420, 200, 190, 420, 200},
        {"rounded halves away from zero", 801, 681, 420, 200, 191, 420, 200},
    };
    for (const Case& c : cases) {
        UITheme theme = UITheme::dark();
        theme.dialogMaxWidth = c.maxWidth;
        DialogRig rig(theme, {c.width, c.height});
        // The natural height depends on how the text wraps, so y is compared only in rows that pin
        // the height by setting minimum and maximum alike.
        if (c.cardHeight)
            rig.card()->modifyStyle([&](LayoutStyle& s) { s.minHeight = s.maxHeight = *c.cardHeight; });
        rig.context->layoutIfNeeded();
        const UIRect card = rig.card()->frame();
        EXPECT_EQ(card.x, c.x) << c.name;
        EXPECT_EQ(card.width, c.cardWidth) << c.name;
        if (c.y) {
            EXPECT_EQ(card.y, *c.y) << c.name;
        }
        // Cards of 120 and 90 are left out of the button checks; the rows with 268 and 420 go
        // through them.
        if (c.cardWidth < 200) continue;
        // The buttons end at the card's right inner edge, Cancel first.
        const UIRect confirm = rig.dialog->confirmButton()->frame();
        const UIRect cancel = rig.dialog->cancelButton()->frame();
        EXPECT_FLOAT_EQ(confirm.maxX(), card.maxX() - rig.theme().dialogPadding) << c.name;
        EXPECT_FLOAT_EQ(cancel.maxX() + rig.theme().buttonSpacing, confirm.x) << c.name;
    }
    // Not-a-number widths from a theme keep the floor.
    UITheme theme = UITheme::dark();
    theme.dialogMaxWidth = std::numeric_limits<float>::quiet_NaN();
    // The area matches the narrow row above, so 120 is the floor again. A not-a-number width that
    // leaked through would fail, since it equals nothing.
    DialogRig rig(theme, {100, 600});
    EXPECT_EQ(rig.card()->frame().width, 120);
}

TEST(ConfirmDialog, ThemeChangesTakeEffectAtTheNextLayout) {
    DialogRig rig;
    const auto card = std::static_pointer_cast<VStack>(rig.card());
    const auto row = std::static_pointer_cast<HStack>(card->children()[2]);
    EXPECT_EQ(card->padding(), EdgeInsets(rig.theme().dialogPadding));
    UITheme theme = UITheme::dark();
    theme.dialogPadding = 30;
    theme.dialogSpacing = 20;
    theme.buttonSpacing = 16;
    rig.context->setTheme(theme);
    // The new values are expected only after this pass, which is where the dialog copies padding
    // and spacing from the theme into its stacks.
    rig.context->layoutIfNeeded();
    EXPECT_EQ(card->padding(), EdgeInsets(30));
    EXPECT_EQ(card->spacing(), 20);
    EXPECT_EQ(row->spacing(), 16);
    EXPECT_EQ(rig.dialog->cancelButton()->frame().maxX() + 16, rig.dialog->confirmButton()->frame().x);
    EXPECT_EQ(rig.dialog->confirmButton()->frame().maxX(), card->frame().maxX() - 30);
    // A second pass finds everything settled.
    rig.context->layoutIfNeeded();
    // Writing the theme's values during layout must not request yet another layout when they are
    // unchanged, or the context would never come to rest.
    EXPECT_FALSE(rig.context->layoutDirty);
}

TEST(ConfirmDialog, DrawsDimShadowAndCard) {
    DialogRig rig;
    const UITheme& t = rig.theme();
    const UIRect c = rig.card()->frame();
    // Order matters as later commands cover earlier ones: dim, shadow, card fill, border, then the
    // card's contents.
    const auto commands = rig.paint(*rig.dialog);
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0].rect, (UIRect{0, 0, 800, 600}));
    EXPECT_EQ(colorOf(commands[0]), t.modalDim);
    EXPECT_EQ(commands[0].radii, UICornerRadii::zero);
    // The shadow reaches 6 past the card on each side, hence 12 more in width and height. Its
    // corner radius grows by the same 6, which keeps the two outlines parallel around the corners.
    EXPECT_EQ(commands[1].rect, (UIRect{c.x - 6, c.y - 6, c.width + 12, c.height + 12}));
    EXPECT_EQ(colorOf(commands[1]), t.shadow.withAlpha(t.shadow.a / 2));
    EXPECT_EQ(commands[1].radii, UICornerRadii(t.dialogCornerRadius + 6));
    EXPECT_EQ(commands[2].rect, c);
    EXPECT_EQ(colorOf(commands[2]), t.popupBackground);
    EXPECT_EQ(commands[2].radii, UICornerRadii(t.dialogCornerRadius));
    EXPECT_EQ(commands[3].kind, Kind::stroke);
    EXPECT_EQ(colorOf(commands[3]), t.popupBorder);
    // The card's own transparent background draws nothing; the title follows.
    EXPECT_EQ(commands[4].kind, Kind::text);
    EXPECT_EQ(textOf(commands[4]), "Delete scene?");
}

TEST(ConfirmDialog, CallbackThatDropsTheLastOwner) {
    // Only the context holds the dialog while it answers.
    DialogRig rig;
    std::weak_ptr<ConfirmDialog> weak = rig.dialog;
    rig.dialog.reset();
    bool called = false;
    // The temporary from lock is gone after this statement, and the callback captures only the
    // weak pointer. Capturing a shared one would make the dialog own itself and it would never
    // expire. The flag becomes true only if the dialog is still alive inside its own callback.
    weak.lock()->setOnCancel([&] { called = !weak.expired(); });
    rig.context->synthesizeKey(keyEvent(Key::escape));
    EXPECT_TRUE(called);
    // Once the answer is finished nothing may keep the dialog, so a reference held during the
    // callback has to be released too.
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(rig.context->overlays().empty());
}
