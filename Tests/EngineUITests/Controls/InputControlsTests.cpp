// A button, a check box and a slider in a column of a real context, driven
// through the context's own pointer and key routing.
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Checkbox.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/Stack.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

// Callbacks append to one log, and each step compares the whole log, so a missing, extra or
// misplaced call fails it. The steps build on each other: the switch is off again after its two
// clicks, and the slider keeps the focus it got from the drag.
TEST(InputControls, ClickedDraggedAndKeyedThroughTheContext) {
    ControlRig rig;
    std::vector<std::string> log;
    auto play = std::make_shared<Button>("Play", Button::Role::primary, "play", [&] { log.push_back("play"); });
    auto sound = std::make_shared<Checkbox>("Sound", false, Checkbox::Kind::toggleSwitch, "sound",
                                            [&](bool on) { log.push_back(on ? "sound on" : "sound off"); });
    auto volume = std::make_shared<Slider>(0, FloatRange(0, 1), 0.25f, "volume",
                                           [&](float v) { log.push_back("volume " + shortestFloatText(v)); });
    volume->setOnEditBegan([&] { log.push_back("began"); });
    volume->setOnEditEnded([&] { log.push_back("ended"); });
    auto column = std::make_shared<VStack>(8, CrossAlignment::start, EdgeInsets{10, 10, 10, 10}, "column",
                                           std::vector<std::shared_ptr<Widget>>{play, sound, volume});
    rig.context->root()->addChild(column);
    rig.context->layoutIfNeeded();
    // The pointer positions used for the drag depend on this width: 7 + 106 + 7 = 120.
    ASSERT_EQ(volume->frame().width, 120);

    UIContext& ui = *rig.context;
    auto click = [&](const Widget& w, MouseButton button = MouseButton::left) {
        // pointerButton() takes no position, so the pointer has to be moved onto the widget first.
        ui.pointerMoved(w.frame().center());
        ui.pointerButton(button, true);
        ui.pointerButton(button, false);
    };
    auto expect = [&](std::vector<std::string> expected, const char* step) {
        EXPECT_EQ(log, expected) << step;
        // Clearing lets the next step list just its own entries.
        log.clear();
    };

    click(*play);
    expect({"play"}, "a click");
    click(*play, MouseButton::right);
    expect({}, "a right click");
    EXPECT_EQ(ui.capturedWidget(), nullptr);
    ui.pointerMoved(play->frame().center());
    ui.pointerButton(MouseButton::left, true);
    // The press captures the pointer, so the button is still the one to hear of the release at
    // (500, 500). It does not act, because that point is outside its frame.
    EXPECT_EQ(ui.capturedWidget(), play);
    ui.pointerMoved({500, 500});
    ui.pointerButton(MouseButton::left, false);
    expect({}, "a press dragged off before its release");

    click(*sound);
    click(*sound);
    expect({"sound on", "sound off"}, "two clicks on the switch");

    // From the track's start (x + 7) over its 106 usable points.
    const UIRect track = volume->frame();
    const float y = track.y + track.height / 2;
    // The press itself sets the value: 53 / 106 = 0.5. Next, 80 / 106 is about 0.755 and 81 / 106
    // about 0.764; with steps of 0.25 both become 0.75, so one call is made for the two moves. The
    // last move is past the end and is held at 1.
    ui.pointerMoved({track.x + 7 + 53, y});
    ui.pointerButton(MouseButton::left, true);
    ui.pointerMoved({track.x + 7 + 80, y});
    ui.pointerMoved({track.x + 7 + 81, y});
    ui.pointerMoved({track.x + 500, y});
    ui.pointerButton(MouseButton::left, false);
    expect({"began", "volume 0.5", "volume 0.75", "volume 1.0", "ended"}, "a drag");

    // The slider took focus with the press; keys now reach it.
    ASSERT_EQ(ui.focusedWidget(), volume);
    ui.keyPressed(keyEvent(Key::home));
    ui.keyPressed(keyEvent(Key::right, KeyModifiers::shift));
    // Keys change the value without the began and ended calls that frame a drag.
    expect({"volume 0.0", "volume 1.0"}, "keys on the slider");
    // With directional navigation Up leaves the slider for the switch above.
    ui.directionalNavigation = true;
    ui.keyPressed(keyEvent(Key::up));
    EXPECT_EQ(ui.focusedWidget(), sound);
    ui.keyPressed(keyEvent(Key::space));
    // This event must not toggle the switch back, or "sound off" would follow in the log.
    ui.keyPressed(keyEvent(Key::enter, {}, true));
    expect({"sound on"}, "keys on the switch");
    ui.focus(play, true);
    ui.keyPressed(keyEvent(Key::enter));
    // Enter with Shift and Space with Control leave the button alone, so the log holds a single
    // entry.
    ui.keyPressed(keyEvent(Key::enter, KeyModifiers::shift));
    ui.keyPressed(keyEvent(Key::space, KeyModifiers::control));
    expect({"play"}, "keys on the button");
}

TEST(InputControls, ControlsRemovedByTheirOwnCallbacks) {
    // Each control takes itself out of the tree and drops the test's last
    // reference while its own event is being handled.
    ControlRig rig;
    std::shared_ptr<Button> button;
    std::shared_ptr<Checkbox> check;
    std::shared_ptr<Slider> slide;
    // Captured by reference, since the pointer is still empty while the callback is being made; a
    // copy would stay empty. The reset can destroy the button together with the function now
    // running, so nothing captured may be used after it.
    button = std::make_shared<Button>("Quit", Button::Role::normal, "quit", [&] {
        button->removeFromParent();
        button.reset();
    });
    check = std::make_shared<Checkbox>("Sound", false, Checkbox::Kind::checkbox, "sound", [&](bool) {
        check->removeFromParent();
        check.reset();
    });
    slide = std::make_shared<Slider>(0, FloatRange(0, 1), 0, "volume", nullptr);
    // The slider goes at the press, before its value is set, so the later move and release find it
    // already gone. A slider without a value callback is allowed.
    slide->setOnEditBegan([&] {
        slide->removeFromParent();
        slide.reset();
    });
    // Weak pointers are taken while the controls still live; they show afterwards that neither the
    // tree nor the context kept one.
    std::vector<std::weak_ptr<Widget>> watched{button, check, slide};
    rig.place(button, {10, 10, 100, 30});
    rig.place(check, {10, 50, 100, 30});
    rig.place(slide, {10, 90, 120, 26});
    for (std::array<float, 2> at : {std::array<float, 2>{50, 20}, {50, 60}, {70, 100}}) {
        rig.context->pointerMoved(at);
        rig.context->pointerButton(MouseButton::left, true);
        // Five points keep the pointer inside the button and the check box, so their release still
        // counts as a click.
        rig.context->pointerMoved({at[0] + 5, at[1]});
        rig.context->pointerButton(MouseButton::left, false);
    }
    for (const auto& w : watched) EXPECT_TRUE(w.expired());
    EXPECT_TRUE(rig.board->children().empty());
    EXPECT_EQ(rig.context->capturedWidget(), nullptr);
    EXPECT_EQ(rig.context->focusedWidget(), nullptr);
}

TEST(InputControls, ZeroWidthFramesDrawAndAnswerWithoutActing) {
    ControlRig rig;
    int calls = 0;
    auto play = std::make_shared<Button>("Play", Button::Role::normal, "play", [&] { ++calls; });
    play->setIcon(*VectorIcon::named("square"));
    auto sound = std::make_shared<Checkbox>("Sound", false, Checkbox::Kind::checkbox, "sound", [&](bool) { ++calls; });
    auto volume = std::make_shared<Slider>(0.5f, FloatRange(0, 1), 0.1f, "volume", [&](float) { ++calls; });
    for (std::shared_ptr<Widget> w : std::vector<std::shared_ptr<Widget>>{play, sound, volume}) {
        // A frame without width leaves less than nothing for the slider's usable track, which must
        // not lead to a division by zero or a NaN value.
        rig.place(w, {10, 10, 0, 0});
        EXPECT_FALSE(rig.paint(*w).empty()) << w->name();
        // Events go straight to the widget, so the context's hit testing has no part in this.
        w->handleEvent(UIPointerDown{pointerAt(10, 10)});
        w->handleEvent(UIPointerUp{pointerAt(10, 10)});
    }
    // The slider's press jumps to its lower bound; nothing else acts.
    EXPECT_EQ(calls, 1);
    // The value falls from 0.5 to 0, which is the one call counted.
    EXPECT_EQ(volume->value(), 0);
    EXPECT_TRUE(play->titleIsTruncated());
}
