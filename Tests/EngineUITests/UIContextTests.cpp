/*
 * Drives a UI context through a frame's work: scale and viewport changes, layout, focus, overlays,
 * event dispatch, painting and text caching. Most tests build a small tree of probe widgets under
 * the context's root, act on the context, then compare probe counters, a shared event log or the
 * context's stats with exact values. Layout and paint run from dirty flags, so a test that checks
 * a flag first brings it to a known state with a layout pass or an assignment. The last two tests
 * need no context: one cuts text to a width, the other passes strings between clipboards.
 */
#include "ProbeWidget.h"

#include "EngineGraphics/Clipboard.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/UIDrawList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

// Passing the same log to several probes puts their events into one vector, which lets a test
// compare the order across widgets and not just per widget. Without a log the probe keeps whatever
// it was made with.
std::shared_ptr<Probe> focusable(const char* name, std::shared_ptr<std::vector<std::string>> log = nullptr) {
    auto p = probe(name, {20, 10});
    p->focusable = true;
    if (log) p->log = std::move(log);
    return p;
}

} // namespace

TEST(UIContext, StartsWithAnUnhittableRootAndEverythingDue) {
    auto context = UIContext::make(UITheme::dark());
    EXPECT_EQ(context->root()->name(), "root");
    EXPECT_FALSE(context->root()->isHitTestable());
    EXPECT_EQ(context->root()->context(), context);
    EXPECT_EQ(context->focusedWidget(), nullptr);
    EXPECT_TRUE(context->layoutDirty);
    EXPECT_TRUE(context->paintDirty);
    // Before any pointer event the position lies far to the upper left of every viewport used
    // here, so it cannot fall on a widget by accident.
    EXPECT_EQ(context->pointerPosition(), (std::array<float, 2>{-1000000, -1000000}));
    EXPECT_EQ(context->uiScale(), 1);
    EXPECT_EQ(context->doubleClickInterval, 0.4);
    EXPECT_EQ(context->doubleClickDistance, 4);
    EXPECT_EQ(context->stats(), UIContextStats{});
    // The cast checks the concrete type, since a plain null check would also pass for an in-memory
    // clipboard.
    EXPECT_NE(dynamic_cast<SystemClipboard*>(context->clipboard().get()), nullptr);
}

TEST(UIContext, RepairsTheUIScaleAndReLaysOutOnlyOnAChange) {
    struct Case {
        // Finite values are held to 0.25 through 8, so -3 becomes 0.25 and 20 becomes 8.
        // Non-finite ones fall back to 1 and not to the nearest bound: positive infinity gives 1,
        // not 8.
        float given, stored;
    } cases[] = {{0.1f, 0.25f}, {0.25f, 0.25f}, {20, 8}, {inf, 1}, {-inf, 1}, {NAN, 1}, {1.5f, 1.5f}, {-3, 0.25f}};
    for (const Case& c : cases) {
        auto context = makeContext();
        // A scale of 3 is none of the expected results, so each case is a real change. The layout
        // pass then clears the dirty flag, which makes the check after the second call meaningful.
        context->setUiScale(3);
        context->layoutIfNeeded();
        context->setUiScale(c.given);
        EXPECT_EQ(context->uiScale(), c.stored) << c.given;
        EXPECT_TRUE(context->layoutDirty);
    }
    auto context = makeContext();
    auto w = probe("w");
    context->root()->addChild(w);
    context->layoutIfNeeded();
    const int measured = w->measured;
    // The scale is already 1 here, so this call must leave the finished layout alone.
    context->setUiScale(1);
    EXPECT_FALSE(context->layoutDirty);
    context->setUiScale(2);
    context->root()->measure(std::nullopt);
    // One more measurement shows that the new scale discarded the stored size; a cached result
    // would leave the count as it was.
    EXPECT_EQ(w->measured, measured + 1);
}

TEST(UIContext, TheLayoutPassRunsOncePerChangeAndNeverWhenNothingChanged) {
    auto context = makeContext();
    auto w = probe("w");
    context->root()->addChild(w);
    UIDrawList list;
    list.beginFrame(400, 300, 1);
    // Drawing performs the pending layout itself, so this call runs the one pass and the next two
    // calls find nothing to do.
    context->draw(list);
    context->layoutIfNeeded();
    context->draw(list);
    EXPECT_EQ(context->stats().layoutPasses, 1);
    EXPECT_EQ(w->frame(), (UIRect{0, 0, 400, 300}));
    // The same size and scale as before do not count as a change.
    context->setViewport({400, 300}, 1);
    context->layoutIfNeeded();
    EXPECT_EQ(context->stats().layoutPasses, 1);
    context->setViewport({200, 300}, 1);
    context->draw(list);
    context->draw(list);
    EXPECT_EQ(context->stats().layoutPasses, 2);
    EXPECT_EQ(w->frame().width, 200);
    // A new scale re-measures everything.
    context->root()->measure(std::nullopt);
    // The second measure with the same input is answered from the stored result, so the count
    // stays at 1.
    context->root()->measure(std::nullopt);
    EXPECT_EQ(w->measured, 1);
    // Only the device scale differs from the previous viewport. That alone has to mark the layout
    // dirty and drop the stored measurements, even though the size in UI units is the same.
    context->setViewport({200, 300}, 2);
    EXPECT_TRUE(context->layoutDirty);
    context->root()->measure(std::nullopt);
    EXPECT_EQ(w->measured, 2);
}

TEST(UIContext, FocusIgnoresWidgetsItCannotTakeAndNotifiesInOrder) {
    auto context = makeContext();
    auto log = std::make_shared<std::vector<std::string>>();
    auto a = focusable("a", log), b = focusable("b", log);
    auto hidden = focusable("hidden"), disabled = focusable("disabled"), plain = probe("plain");
    auto stranger = focusable("stranger");
    hidden->setHidden(true);
    disabled->setEnabled(false);
    context->root()->addChildren({a, b, hidden, disabled, plain});
    // This probe could take focus, but it hangs under the root of another context, so only its
    // place in the wrong tree can make the request fail.
    makeContext()->root()->addChild(stranger);

    context->focus(a, false);
    for (const auto& w : std::vector<std::shared_ptr<Widget>>{hidden, disabled, plain, stranger}) {
        // The ring is requested on purpose: a refused request must change neither the focused
        // widget nor the ring state left by the earlier call.
        context->focus(w, true);
        EXPECT_EQ(context->focusedWidget(), a) << w->name();
        EXPECT_FALSE(context->focusVisible()) << w->name();
    }
    // The ring turns on without a notification.
    context->focus(a, true);
    EXPECT_TRUE(context->focusVisible());
    EXPECT_EQ(*log, (std::vector<std::string>{"a focused"}));
    // The old widget hears of its loss before the new one hears of its gain.
    context->focus(b, false);
    EXPECT_EQ(*log, (std::vector<std::string>{"a focused", "a unfocused", "b focused"}));
    // With nothing focused there is nothing to ring, so the flag ends up false although true was
    // passed.
    context->focus(nullptr, true);
    EXPECT_FALSE(context->focusVisible());
    EXPECT_EQ(context->focusedWidget(), nullptr);
}

TEST(UIContext, FocusStepsWrapThroughTheVisibleEnabledOrder) {
    auto context = makeContext();
    auto a = focusable("a"), b = focusable("b"), c = focusable("c"), d = focusable("d");
    auto hiddenBox = probe("hiddenBox"), disabledBox = probe("disabledBox");
    auto group = focusable("group");
    group->addChild(b);
    hiddenBox->addChild(focusable("inHidden"));
    hiddenBox->setHidden(true);
    disabledBox->addChild(focusable("inDisabled"));
    disabledBox->setEnabled(false);
    context->root()->addChildren({a, group, hiddenBox, disabledBox, c});
    // The order is depth first with a parent ahead of its children, which puts group before b. A
    // hidden or disabled container removes its whole subtree, although the widgets inside are
    // neither hidden nor disabled themselves.
    EXPECT_EQ(names(context->focusOrder()), (std::vector<std::string>{"a", "group", "b", "c"}));
    EXPECT_EQ(names(context->focusableWidgets(group)), (std::vector<std::string>{"group", "b"}));

    // With no focus, stepping back enters at the end. The next two steps then cross the seam in
    // both directions: from c on to a, and from a back to c.
    context->focusPrevious();
    EXPECT_EQ(context->focusedWidget(), c);
    EXPECT_TRUE(context->focusVisible());
    context->focusNext();
    EXPECT_EQ(context->focusedWidget(), a);
    context->focusPrevious();
    EXPECT_EQ(context->focusedWidget(), c);

    // Focus in an overlay is outside the order: a step starts over.
    context->presentOverlay(d);
    context->focus(d, false);
    context->focusNext();
    EXPECT_EQ(context->focusedWidget(), a);

    auto empty = makeContext();
    // An empty order must leave the focus null; wrapping an index over zero widgets has no valid
    // result.
    empty->focusNext();
    EXPECT_EQ(empty->focusedWidget(), nullptr);
}

TEST(UIContext, NavigationScopeIsTheNearestMarkedAncestorOrTheTop) {
    auto context = makeContext();
    auto panel = probe("panel"), inner = probe("inner"), leaf = probe("leaf");
    panel->addChild(inner);
    inner->addChild(leaf);
    context->root()->addChild(panel);
    // No ancestor is marked yet, so the walk up from leaf ends at the root.
    EXPECT_EQ(context->navigationScope(leaf), context->root());
    panel->setNavigationScope(true);
    // The walk passes the unmarked inner and stops at panel, before it reaches the root.
    EXPECT_EQ(context->navigationScope(leaf), panel);
}

TEST(UIContext, OverlaysStackOnceAndDismissFromTheMiddleUp) {
    auto context = makeContext();
    auto log = std::make_shared<std::vector<std::string>>();
    auto first = probe("first", {50, 50}), second = probe("second", {50, 50}), third = probe("third", {50, 50});
    for (auto& w : {first, second, third}) w->log = log;
    auto field = focusable("field", log);
    third->addChild(field);
    auto former = probe("former");
    // Gives second a parent outside the context, so that presenting it has to detach it first.
    former->addChild(second);
    context->presentOverlay(first);
    context->presentOverlay(second);
    // Presenting a widget that is already an overlay neither adds a second entry nor changes its
    // place in the stack.
    context->presentOverlay(second);
    context->presentOverlay(third);
    EXPECT_EQ(names(context->overlays()), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(field->context(), context);
    context->layoutIfNeeded();
    // Overlays are centred in the 400 by 300 viewport: (400 - 50) / 2 = 175 and (300 - 50) / 2 =
    // 125.
    EXPECT_EQ(third->frame(), (UIRect{175, 125, 50, 50}));
    // The point is the centre of the viewport, which all three overlays cover, so stacking order
    // alone decides the result: the topmost overlay is searched first, down to its child.
    EXPECT_EQ(context->hitTest({200, 150}), field);

    context->focus(field, true);
    log->clear();
    // This widget is not an overlay, so the call does nothing; the log below has no entry for it.
    context->dismissOverlay(former);
    // Everything above the dismissed overlay goes with it, from the top down. Focus inside the
    // removed part is given up before the first dismissal is reported.
    context->dismissOverlay(second);
    EXPECT_EQ(names(context->overlays()), (std::vector<std::string>{"first"}));
    EXPECT_EQ(*log, (std::vector<std::string>{"field unfocused", "third dismissed", "second dismissed"}));
    EXPECT_EQ(context->focusedWidget(), nullptr);
    EXPECT_EQ(field->context(), nullptr);
    EXPECT_EQ(context->hitTest({200, 150}), first);
}

TEST(UIContext, BubblingStopsAtTheFirstEnabledHandler) {
    auto context = makeContext();
    auto outer = probe("outer"), middle = probe("middle"), leaf = probe("leaf");
    outer->addChild(middle);
    middle->addChild(leaf);
    context->root()->addChild(outer);
    std::vector<std::string> offered;
    // Each probe records that it was asked, and all but leaf accept the event. The walk therefore
    // has to go on past leaf and end at middle, before outer.
    for (auto& w : {outer, middle, leaf})
        w->onEvent = [&offered](Probe& p, const UIEvent&) {
            offered.push_back(p.name());
            return p.name() != "leaf";
        };
    context->paintDirty = false;
    const UIEvent key = UIKeyPress{{Key::a, {}, false}};
    EXPECT_EQ(context->dispatch(key, leaf), middle);
    // A handled event requests a repaint, which is why the flag is cleared by hand before each
    // dispatch.
    EXPECT_TRUE(context->paintDirty);
    // Disabling middle silences leaf too, so outer is the only widget asked, although the event
    // still starts at leaf.
    middle->setEnabled(false);
    offered.clear();
    context->paintDirty = false;
    // Disabled takes in its subtree as well.
    EXPECT_EQ(context->dispatch(key, leaf), outer);
    EXPECT_EQ(offered, (std::vector<std::string>{"outer"}));
    outer->onEvent = nullptr;
    middle->setEnabled(true);
    middle->onEvent = nullptr;
    context->paintDirty = false;
    // When no widget accepts, the result is null and no repaint is requested.
    EXPECT_EQ(context->dispatch(key, leaf), nullptr);
    EXPECT_FALSE(context->paintDirty);
}

// Only the tree holds these widgets, so a handler that removes its own
// widget releases it while it runs (the sanitized run catches a use after
// free).
TEST(UIContext, AWidgetRemovedByItsOwnHandlerIsStillSafeToFinishWith) {
    auto context = makeContext();
    auto panel = probe("panel");
    bool panelOffered = false;
    // The assignment records the call and also serves as the return value, so the panel would
    // accept the event if it were ever asked.
    panel->onEvent = [&](Probe&, const UIEvent&) { return panelOffered = true; };
    context->root()->addChild(panel);
    // Pointer, key and text events are each tried, so that no kind of event is left without this
    // check.
    for (const UIEvent& event : {UIEvent(UIPointerDown{}), UIEvent(UIKeyPress{}), UIEvent(UIText{"x"})}) {
        auto doomed = probe("doomed");
        doomed->onEvent = [](Probe& self, const UIEvent&) {
            self.removeFromParent();
            return false;
        };
        panel->addChild(doomed);
        // Without this reset the local pointer would keep the widget alive through the dispatch,
        // and its handler would never run while the last owner lets go.
        doomed.reset();
        // Removed, it has no ancestors left to offer the event to.
        EXPECT_EQ(context->dispatch(event, panel->children()[0]), nullptr);
        EXPECT_TRUE(panel->children().empty());
        EXPECT_FALSE(panelOffered);
    }

    // Losing focus because its container goes, a field removes itself.
    auto box = probe("box");
    auto field = focusable("field");
    field->onFocus = [](Probe& self, bool focused) {
        if (!focused) self.removeFromParent();
    };
    box->addChild(field);
    panel->addChild(box);
    context->focus(field, true);
    // The test gives up both pointers, so removing the box starts a teardown in which the focus
    // notification changes the very subtree being removed.
    field.reset();
    box.reset();
    panel->removeAllChildren();
    EXPECT_EQ(context->focusedWidget(), nullptr);
    EXPECT_TRUE(panel->children().empty());
}

TEST(UIContext, DrawingPaintsUnderTheUIScaleWithTheRingBelowOverlays) {
    auto context = makeContext({200, 100});
    auto button = focusable("button");
    button->modifyStyle([](LayoutStyle& s) { s.position = AbsolutePosition{{10, 10, std::nullopt, std::nullopt}}; });
    button->setBackground(UIColor::white);
    context->root()->addChild(button);
    UIDrawList list;
    list.beginFrame(400, 200, 1);
    // Puts a foreign quad into the list first. The count of 1 below shows that the stats cover
    // what the context painted and not the list's total.
    list.fillRect({0, 0, 5, 5}, UIColor::black);
    context->draw(list);
    EXPECT_EQ(context->stats().paintedItems, 1);
    EXPECT_FALSE(context->paintDirty);

    // Focus without the ring, then the ring with no focus change.
    context->focus(button, false);
    context->draw(list);
    EXPECT_EQ(context->stats().paintedItems, 1);
    context->focus(button, true);
    context->draw(list);
    EXPECT_EQ(context->stats().paintedItems, 2);
    // The ring was drawn last as a single quad, so its first vertex is the fourth from the end.
    const UIVertex& ring = list.vertices()[list.vertices().size() - 4];
    EXPECT_FLOAT_EQ(ring.color[3], context->theme().focusRing.a);

    auto overlay = probe("overlay", {10, 10});
    overlay->setBackground(UIColor::black);
    context->presentOverlay(overlay);
    context->setUiScale(2);
    list.beginFrame(400, 200, 1);
    context->draw(list);
    ASSERT_EQ(context->stats().paintedItems, 3);
    // Doubled: the button's corner (10, 10) lands at pixel 20.
    UIDrawList reference;
    // Draws the expected quad by hand through an equal transform. The button's frame stays in UI
    // units; only the transform carries the scale, so the two first vertices must be identical.
    reference.beginFrame(400, 200, 1);
    reference.pushTransform(2, {0, 0});
    reference.fillRect(button->frame(), UIColor::white);
    reference.popTransform();
    EXPECT_EQ(list.vertices()[0], reference.vertices()[0]);
    // The overlay comes last, over the ring.
    EXPECT_FLOAT_EQ(list.vertices().back().color[0], 0);
    // The context must take its own transform off again, or later drawing into the same list would
    // be scaled twice.
    EXPECT_FLOAT_EQ(list.effectiveScale(), 1);
}

TEST(UIContext, TextLayoutsAreCachedUntilTheLimitEmptiesTheCache) {
    auto context = makeContext();
    auto first = context->textLayout("Play", 14);
    // The results are compared by identity, so equality means a cache hit. Text, size and font all
    // belong to the key.
    EXPECT_EQ(context->textLayout("Play", 14), first);
    EXPECT_NE(context->textLayout("Play", 15), first);
    EXPECT_NE(context->textLayout("Play", 14, Font::bundledUI()), first);
    // Negative and positive zero compare equal but differ in their bits, so a key built from raw
    // bits would store the layout twice.
    EXPECT_EQ(context->textLayout("Play", -0.0f), context->textLayout("Play", 0.0f));
    EXPECT_EQ(first->width(), TextLayout("Play", UIDrawList::defaultFont(), 14).width());
    // Starting at the current count, each pass adds one new key, so the loop ends exactly at the
    // limit without going over it.
    for (std::size_t i = context->cachedTextLayoutCount(); i < UIContext::maxTextLayouts; ++i)
        context->textLayout(std::to_string(i), 14);
    EXPECT_EQ(context->cachedTextLayoutCount(), UIContext::maxTextLayouts);
    EXPECT_EQ(context->textLayout("Play", 14), first);
    // The limit is checked when a new key arrives: everything is dropped and only this layout is
    // stored, leaving 1.
    context->textLayout("one more", 14);
    EXPECT_EQ(context->cachedTextLayoutCount(), 1u);
    EXPECT_NE(context->textLayout("Play", 14), first);
}

TEST(UIContext, EllipsizedTextIsCachedByDevicePixelsAndEmptiedAtTheLimit) {
    auto context = makeContext({400, 300}, 2);
    EXPECT_EQ(context->ellipsizedText("Map", 14, 500), "Map");
    // Text that fits unchanged takes up an entry as well.
    EXPECT_EQ(context->cachedEllipsisCount(), 1u);
    const std::string_view shortened = context->ellipsizedText("Inventory and equipment", 14, 60);
    EXPECT_TRUE(shortened.ends_with(TextEllipsis::mark));
    // 60.2 and 60 are the same 120 pixels.
    context->ellipsizedText("Inventory and equipment", 14, 60.2f);
    EXPECT_EQ(context->cachedEllipsisCount(), 2u);
    // Widths that are not finite or are too large for a pixel count return the full text and leave
    // the cache untouched, so the count stays at 2.
    for (float width : {inf, -inf, NAN, 1e30f}) {
        EXPECT_EQ(context->ellipsizedText("Inventory and equipment", 14, width), "Inventory and equipment");
        EXPECT_EQ(context->cachedEllipsisCount(), 2u) << width;
    }
    // Two entries exist already, so starting at 2 fills the cache exactly. At scale 2 each whole
    // width is its own even pixel count, so no two passes share a key.
    for (std::size_t i = 2; i < UIContext::maxEllipsized; ++i) context->ellipsizedText("x", 14, float(i));
    EXPECT_EQ(context->cachedEllipsisCount(), UIContext::maxEllipsized);
    // A hit at the limit empties nothing. The next call asks for 1002 pixels in place of 1000,
    // which is a new key and clears the rest.
    context->ellipsizedText("Map", 14, 500);
    EXPECT_EQ(context->cachedEllipsisCount(), UIContext::maxEllipsized);
    context->ellipsizedText("Map", 14, 501);
    EXPECT_EQ(context->cachedEllipsisCount(), 1u);
}

TEST(TextEllipsis, KeepsWholeCharactersAndDropsTrailingSpaces) {
    const Font& font = *UIDrawList::defaultFont();
    const float size = 14;
    // The last caret offset is the width of the whole text.
    auto width = [&](std::string_view text) { return TextMetrics::caretOffsets(text, font, size).back(); };
    const float mark = width(TextEllipsis::mark);
    // Room for "Save", the space and the mark: the space goes.
    EXPECT_EQ(TextEllipsis::fit("Save game", font, size, width("Save ") + mark + 0.01f), "Save\u2026");
    EXPECT_EQ(TextEllipsis::fit("W", font, size, width("W") - 1), "\u2026");
    // The mark is returned even where it does not fit itself, so the result is never an empty
    // string.
    EXPECT_EQ(TextEllipsis::fit("Save game", font, size, 0), "\u2026");
    // An exact fit counts as fitting, and null means that the text can be used as it is.
    EXPECT_EQ(TextEllipsis::fit("Save game", font, size, width("Save game")), std::nullopt);
    // A letter with a combining mark is one character.
    EXPECT_EQ(TextEllipsis::fit("e\u0301e\u0301e\u0301", font, size, width("e\u0301") + mark + 0.01f),
              "e\u0301\u2026");
}

TEST(UIClipboard, SystemClipboardGoesThroughThePlatformClipboard) {
    // Must come first: it replaces the platform clipboard for this process, so the test starts
    // empty and leaves the user's clipboard alone.
    Clipboard::installInProcess();
    SystemClipboard system;
    EXPECT_EQ(system.string(), std::nullopt);
    system.setString("copied");
    EXPECT_EQ(Clipboard::string(), "copied");
    Clipboard::setString("pasted");
    EXPECT_EQ(system.string(), "pasted");
    // Null clears the clipboard, and that state has to stay distinct from an empty string.
    system.setString(std::nullopt);
    EXPECT_EQ(Clipboard::string(), std::nullopt);

    MemoryClipboard memory("kept");
    memory.setString("own");
    EXPECT_EQ(memory.string(), "own");
    // Still null after the write above, so the memory clipboard keeps its text to itself.
    EXPECT_EQ(Clipboard::string(), std::nullopt);
}
