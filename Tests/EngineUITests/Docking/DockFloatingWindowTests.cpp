/*
 * Drives a floating dock window through pointer input and checks what it answers, stores and
 * draws. A press starts a gesture that the window holds in action(), moves write a new frame into
 * the float's stored state, the next layout places the widget there, and the release ends the
 * gesture and reports one layout. Input goes through the context where hit testing matters, and
 * straight to handleEvent where the returned flag matters. The stored frame and the widget's frame
 * are separate values, so a layout has to run before they agree.
 */
#include "DockRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

using Edges = DockFloatingWindow::Edges;

// A dock space of 800 x 600 with A floating at (100, 100, 300, 200); its tab
// view sits inside the padding and A's tab covers x 101...165 of the strip.
struct WindowRig : DockRig {
    // Clearing told last makes the counts in a test start at the gesture, whatever docking and
    // layout reported before.
    WindowRig() {
        space->dock("A", DockPositions::Floating{{100, 100, 300, 200}});
        layout();
        told.clear();
    }
    // With nothing docked in the tree, child i is float i, counted from back to front. An index
    // past the end throws, and a child of another type gives null.
    std::shared_ptr<DockFloatingWindow> window(size_t i = 0) {
        return std::dynamic_pointer_cast<DockFloatingWindow>(space->children().at(i));
    }
    // Lays out after the move so that frame() has caught up with stored() when the caller compares
    // them.
    void moveTo(std::array<float, 2> at) {
        rig.context->pointerMoved(at);
        layout();
    }
    // Reads the frame from the model, not from the widget. front() is the rearmost float, which is
    // A only while A is the sole float or lies at the back.
    UIRect stored() { return floats().front()->frame; }
};

PointerEvent windowPointer(std::array<float, 2> at, MouseButton button = MouseButton::left) {
    PointerEvent e;
    e.position = at;
    e.button = button;
    return e;
}

} // namespace

// The grab bands straddle the frame, which spans 100 to 400 across and 100 to 300 down. On the
// left, 97 is in the band and 94 is already out; on the right, 398 is in and 406 is out. A point
// within reach of two sides, such as (97, 304), gets both edges and a diagonal cursor.
TEST(DockFloatingWindow, BandsHitTestAndCursors) {
    WindowRig r;
    auto w = r.window();
    ASSERT_EQ(w->frame(), (UIRect{100, 100, 300, 200}));
    struct Case {
        Widget::Point at;
        Edges edges;
        std::optional<UICursor> cursor;
    };
    const std::vector<Case> cases = {
             {{97, 150}, Edges::left, UICursor::resizeLeftRight},
             {{102, 102}, Edges::left | Edges::top, UICursor::resizeDiagonal},
             {{398, 298}, Edges::right | Edges::bottom, UICursor::resizeDiagonal},
             {{398, 102}, Edges::right | Edges::top, UICursor::resizeAntiDiagonal},
             {{97, 304}, Edges::left | Edges::bottom, UICursor::resizeAntiDiagonal},
             {{250, 97}, Edges::top, UICursor::resizeUpDown},
             {{250, 150}, Edges{}, std::nullopt},
             {{94, 150}, Edges{}, std::nullopt},
             {{406, 150}, Edges{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DockSpaceTestAccess::edges(*w, c.at), c.edges) << c.at[0] << ", " << c.at[1];
        EXPECT_EQ(w->cursor(c.at), c.cursor) << c.at[0] << ", " << c.at[1];
        // The window has to answer for points outside its own frame too, such as x 97, or the
        // outer half of a band could not be grabbed.
        if (!c.edges.isEmpty()) {
            EXPECT_EQ(r.rig.context->root()->hitTest(c.at), w) << c.at[0];
        }
    }
    EXPECT_NE(r.rig.context->root()->hitTest({250, 150}), w) << "inside, the children answer";
    w->setHidden(true);
    EXPECT_EQ(w->hitTest({97, 150}), nullptr);
}

// An edge follows the pointer's offset from the press while the opposite edge stays put. Dragging
// the left edge by 250 would leave a width of 50, so the width stops at 160 and x becomes 400 -
// 160 = 240. The second case stops at the least height, 100, as well. Growth has no upper limit
// here, and an offset of 0.3 leaves the whole-number frame as it was.
TEST(DockFloatingWindow, ResizesKeepTheFarEdgeAndTheMinimum) {
    struct Case {
        Widget::Point from, to;
        UIRect frame;
    };
    const std::vector<Case> cases = {
             {{97, 150}, {347, 150}, {240, 100, 160, 200}},
             {{398, 298}, {-102, -202}, {100, 100, 160, 100}},
             {{250, 97}, {250, 47}, {100, 50, 300, 250}},
             {{398, 298}, {1e9f, 1e9f}, {100, 100, 300 + (1e9f - 398), 200 + (1e9f - 298)}},
             {{398, 150}, {398.3f, 150}, {100, 100, 300, 200}},
    };
    for (const Case& c : cases) {
        WindowRig r;
        r.press(c.from);
        ASSERT_TRUE(r.window()->action()) << c.from[0];
        // The halfway step catches offsets applied twice. For the top edge it stores y 75; adding
        // the full offset of -50 to that would give 25 instead of 50.
        r.moveTo({(c.from[0] + c.to[0]) / 2, (c.from[1] + c.to[1]) / 2});
        r.moveTo(c.to);
        EXPECT_TRUE(r.told.empty()) << "nothing is told during the gesture";
        EXPECT_EQ(r.window()->cursor({0, 0}), r.window()->cursor(c.from)) << "the gesture keeps its cursor";
        r.release(c.to);
        EXPECT_EQ(r.stored(), c.frame) << c.to[0];
        // One report comes even when the frame ends as it began, as in the last case.
        EXPECT_EQ(r.told.size(), 1u);
        EXPECT_FALSE(r.window()->action());
    }
    // Pointer positions that are not finite store nothing.
    WindowRig r;
    r.press({398, 298});
    // One coordinate is bad at a time. The finite 300 would alter the other dimension if it were
    // applied, so the unchanged frame shows that the whole event is dropped, although it still
    // counts as handled.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_TRUE(r.window()->handleEvent(UIPointerDrag{windowPointer({bad, 300})}));
        EXPECT_TRUE(r.window()->handleEvent(UIPointerDrag{windowPointer({300, bad})}));
    }
    EXPECT_EQ(r.stored(), (UIRect{100, 100, 300, 200}));
    r.release({398, 298});
}

TEST(DockFloatingWindow, MovesByTheEmptyStripAndStayFullyVisible) {
    WindowRig r;
    auto w = r.window();
    // x 300 lies in the strip but past the tab, which ends at 165, so the window takes the press
    // and not the tab view.
    r.press({300, 110});
    ASSERT_TRUE(w->action() && std::holds_alternative<DockFloatingWindow::Move>(*w->action()));
    EXPECT_EQ(w->cursor({0, 0}), UICursor::move);
    // The offset from the press is (50.4, 20), and the stored origin is the whole-number (150,
    // 120).
    r.moveTo({350.4f, 130});
    EXPECT_EQ(r.stored(), (UIRect{150, 120, 300, 200}));
    EXPECT_EQ(w->frame(), (UIRect{150, 120, 300, 200})) << "the next layout places it";
    // Clamping keeps the full window inside the space: 800 - 300 = 500 and 600 - 200 = 400 are the
    // largest origins.
    r.moveTo({5000, 5000});
    EXPECT_EQ(r.stored(), (UIRect{500, 400, 300, 200}));
    r.moveTo({-5000, -5000});
    EXPECT_EQ(r.stored(), (UIRect{0, 0, 300, 200}));
    EXPECT_TRUE(r.told.empty());
    r.release({-5000, -5000});
    EXPECT_EQ(r.told.size(), 1u);

    // A press on a tab is the tab view's; other buttons, releases and drags
    // without a gesture, and the content are not the window's.
    EXPECT_FALSE(w->handleEvent(UIPointerDown{windowPointer({200, 10}, MouseButton::right)}));
    EXPECT_FALSE(w->handleEvent(UIPointerUp{windowPointer({200, 10})}));
    EXPECT_FALSE(w->handleEvent(UIPointerDrag{windowPointer({200, 10})}));
    EXPECT_FALSE(w->handleEvent(UIPointerDown{windowPointer({150, 100})}));
    EXPECT_FALSE(w->handleEvent(UIScroll{{0, 1}, {200, 10}}));
    // The window now sits at the origin, so A's tab covers about x 1 to 65 and this press starts a
    // tab drag instead of a window move.
    r.press({30, 14});
    EXPECT_FALSE(w->action());
    EXPECT_EQ(r.viewOf("A")->drag()->panel, r.space->panel("A"));
    r.release({30, 14});
}

TEST(DockFloatingWindow, ABackWindowIsRaisedBeforeItsPressAndOutlivesItsDock) {
    WindowRig r;
    r.space->dock("B", DockPositions::Floating{{150, 150, 300, 200}});
    r.layout();
    ASSERT_EQ(dockShape(*r.space), "- / [A*] / [B*]");
    // B is in front, but it starts at x 150, so this point on A's left band still reaches A.
    r.press({102, 150});
    EXPECT_EQ(dockShape(*r.space), "- / [B*] / [A*]");
    // Raising reorders the floats, so A is now the second window and has to be looked up again.
    auto a = r.window(1);
    ASSERT_EQ(a->state->group, r.space->group("A"));
    EXPECT_TRUE(a->action()) << "the raised window took the press";

    // The dock space goes while the gesture is held: nothing breaks or moves.
    const UIRect before = a->state->frame;
    // The root widget and the rig both own the space, so both have to let go before the window's
    // weak pointer expires. The window itself lives on through the local a. From here on, rig
    // helpers that go through space cannot be used.
    r.space->removeFromParent();
    r.space.reset();
    EXPECT_TRUE(a->dock.expired());
    EXPECT_TRUE(a->handleEvent(UIPointerDrag{windowPointer({300, 300})}));
    EXPECT_EQ(a->state->frame, before);
    EXPECT_TRUE(a->handleEvent(UIPointerUp{windowPointer({300, 300})}));
    EXPECT_FALSE(a->action());
}

TEST(DockFloatingWindow, DrawsShadowBodyAndBorderButNotItsOwnBackground) {
    WindowRig r;
    auto w = r.window();
    // Two loud colours that the window must ignore; their hex text is searched for in the drawn
    // lines below.
    w->setBackground(UIColor::hex(0xFF0000));
    w->setBorderColor(UIColor::hex(0x00FF00));
    w->setBorderWidth(3);
    const UITheme& t = r.space->theme();
    const std::vector<std::string> lines = r.rig.lines(*w);
    // Four lines are read by index and the border from the back, so fewer than five would make
    // them overlap.
    ASSERT_GE(lines.size(), 5u);
    const std::string shade = dumpColor(t.shadow.withAlpha(t.shadow.a / 3));
    const std::string clip = " clip (0, 0, 800, 600)";
    // Three shadow layers share the shadow's alpha. Layer n is shifted down by 3n, widened by 1.5n
    // on both sides and rounded by 5 + 3n, so the second starts at x 97, y 106 with radius 11.
    EXPECT_EQ(lines[0], "fill (98.5, 103, 303, 200) " + shade + " r 8" + clip);
    EXPECT_EQ(lines[1], "fill (97, 106, 306, 200) " + shade + " r 11" + clip);
    EXPECT_EQ(lines[2], "fill (95.5, 109, 309, 200) " + shade + " r 14" + clip);
    EXPECT_EQ(lines[3], "fill (100, 100, 300, 200) " + dumpColor(t.panelBackground) + " r 6" + clip);
    // The border comes last so that the content cannot cover it.
    EXPECT_EQ(lines.back(), "stroke (100, 100, 300, 200) " + dumpColor(t.popupBorder) + " r 6 w 1" + clip);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("#FF0000"), std::string::npos) << line;
        EXPECT_EQ(line.find("#00FF00"), std::string::npos) << line;
    }
}
