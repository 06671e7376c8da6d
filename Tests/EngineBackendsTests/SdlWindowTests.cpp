#include "EngineBackends/SdlKeyMap.h"
#include "EngineGraphics/Clipboard.h"
#include "WindowTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <vector>

using namespace quarn;
using namespace quarn::test;

TEST(SdlKeyMap, KeysArePhysicalPositions) {
    struct Case {
        SDL_Scancode scancode;
        std::optional<Key> key;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, Key::a},          {SDL_SCANCODE_Z, Key::z},
        {SDL_SCANCODE_0, Key::num0},       {SDL_SCANCODE_RETURN, Key::enter},
        {SDL_SCANCODE_KP_ENTER, Key::enter}, {SDL_SCANCODE_KP_0, Key::numpad0},
        {SDL_SCANCODE_KP_EQUALS, Key::numpadEqual}, {SDL_SCANCODE_DELETE, Key::delete_},
        {SDL_SCANCODE_GRAVE, Key::grave},  {SDL_SCANCODE_F12, Key::f12},
        {SDL_SCANCODE_RGUI, Key::rightSuper}, {SDL_SCANCODE_RALT, Key::rightAlt},
        {SDL_SCANCODE_F13, std::nullopt},  {SDL_SCANCODE_CAPSLOCK, std::nullopt},
        {SDL_SCANCODE_UNKNOWN, std::nullopt}, {SDL_Scancode(SDL_NUM_SCANCODES + 5), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keyForScancode(c.scancode), c.key) << SDL_GetScancodeName(c.scancode);

    // Every engine key but the duplicate enter is reachable from one scancode.
    int mapped = 0;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) mapped += keyForScancode(SDL_Scancode(s)).has_value();
    EXPECT_EQ(mapped, int(keyCount) + 1);

    EXPECT_EQ(keyModifiers(KMOD_LSHIFT | KMOD_RCTRL), (KeyModifiers{KeyModifiers::shift, KeyModifiers::control}));
    EXPECT_EQ(keyModifiers(KMOD_LALT | KMOD_RGUI), (KeyModifiers{KeyModifiers::alt, KeyModifiers::command}));
    EXPECT_TRUE(keyModifiers(KMOD_NUM | KMOD_CAPS).isEmpty());
}

TEST_F(WindowTest, OpensWithItsTitleAndDrawableSize) {
    EXPECT_EQ(window->title(), "Window test");
    window->setTitle("Renamed");
    EXPECT_EQ(window->title(), "Renamed");
    EXPECT_EQ(window->framebufferSize(), (PixelSize{640, 480}));
    EXPECT_EQ(window->contentScale(), 1.0f);
    EXPECT_FALSE(window->shouldClose());
    EXPECT_FALSE(window->closeReason());

    SDL_SetWindowSize(window->sdlWindow(), 800, 600);
    frame();
    EXPECT_EQ(window->framebufferSize(), (PixelSize{800, 600}));
}

TEST_F(WindowTest, KeysArriveByPositionWithTheEventsModifiers) {
    // The physical A key on a layout where it types q.
    key(SDL_SCANCODE_A, true, KMOD_LSHIFT, false, SDLK_q);
    key(SDL_SCANCODE_A, true, KMOD_LSHIFT, true, SDLK_q);
    key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    key(SDL_SCANCODE_F13, true);
    key(SDL_SCANCODE_KP_ENTER, true);
    frame();
    EXPECT_TRUE(input.isDown(Key::a));
    EXPECT_TRUE(input.wasPressed(Key::a));
    EXPECT_FALSE(input.isDown(Key::q));
    EXPECT_TRUE(input.isDown(Key::leftControl));
    EXPECT_TRUE(input.isDown(Key::enter));
    EXPECT_EQ(input.keyPresses(), (std::vector<KeyEvent>{{Key::a, KeyModifiers::shift, false},
                                                         {Key::a, KeyModifiers::shift, true},
                                                         {Key::enter, KeyModifiers(), false}}));

    key(SDL_SCANCODE_A, false);
    key(SDL_SCANCODE_F13, false);
    frame();
    EXPECT_TRUE(input.wasReleased(Key::a));
    EXPECT_FALSE(input.isDown(Key::a));
    EXPECT_TRUE(input.isDown(Key::leftControl));
}

TEST_F(WindowTest, MouseButtonsMotionAndWheelReachInput) {
    auto button = [&](Uint8 b, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = windowID();
        e.button.button = b;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    };
    auto wheel = [&](float x, float y, Uint32 direction) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = windowID();
        e.wheel.preciseX = x;
        e.wheel.preciseY = y;
        e.wheel.direction = direction;
        push(e);
    };
    button(SDL_BUTTON_LEFT, true);
    button(SDL_BUTTON_RIGHT, true);
    button(SDL_BUTTON_MIDDLE, true);
    button(SDL_BUTTON_X1, true);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = windowID();
    motion.motion.xrel = 3;
    motion.motion.yrel = -4;
    push(motion);
    push(motion);
    wheel(0, 1, SDL_MOUSEWHEEL_NORMAL);      // one notch away from the user
    wheel(0.5f, 0, SDL_MOUSEWHEEL_NORMAL);   // half a notch to the right
    wheel(0, 2, SDL_MOUSEWHEEL_FLIPPED);     // natural scrolling
    input.beginFrame();
    window->pollEvents(input);
    EXPECT_EQ(input.motion().raw, vec2(6, -8));
    input.endEvents();
    EXPECT_EQ(input.buttonsDown(), (MouseButtonSet{MouseButton::left, MouseButton::right, MouseButton::middle}));
    EXPECT_EQ(input.scrollDelta(), vec2(-8, 16 - 32));

    button(SDL_BUTTON_RIGHT, false);
    frame();
    EXPECT_TRUE(input.wasReleased(MouseButton::right));
    EXPECT_EQ(input.scrollDelta(), vec2(0, 0));
}

TEST_F(WindowTest, PointerPositionIsReadFromTheWindow) {
    SDL_WarpMouseInWindow(window->sdlWindow(), 321, 123);
    frame();
    EXPECT_EQ(input.mousePosition, vec2(321, 123));
}

TEST_F(WindowTest, LosingFocusReleasesEverythingOnEveryPoll) {
    key(SDL_SCANCODE_W, true);
    frame();
    input.setMouseCaptured(true);
    ASSERT_TRUE(input.isDown(Key::w));

    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    frame();
    EXPECT_TRUE(input.wasReleased(Key::w));
    EXPECT_FALSE(input.capture().focused);
    EXPECT_FALSE(input.isMouseCaptured());

    // Keys still reported while unfocused do not stay held.
    key(SDL_SCANCODE_S, true);
    frame();
    EXPECT_FALSE(input.isDown(Key::s));

    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    key(SDL_SCANCODE_D, true);
    frame();
    EXPECT_TRUE(input.isDown(Key::d));
    EXPECT_TRUE(input.capture().focused);
}

TEST_F(WindowTest, TheFirstCloseReasonWins) {
    windowEvent(SDL_WINDOWEVENT_CLOSE);
    key(SDL_SCANCODE_Q, true, KMOD_LCTRL);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    frame();
    EXPECT_TRUE(window->shouldClose());
    EXPECT_EQ(window->closeReason(), SdlWindow::closeButtonReason);
    // The window stays open until it is destroyed.
    EXPECT_TRUE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_SHOWN);
    window->requestClose("later");
    EXPECT_EQ(window->closeReason(), SdlWindow::closeButtonReason);
}

TEST_F(WindowTest, QuitShortcutAndSystemQuitHaveTheirReasons) {
    key(SDL_SCANCODE_Q, true, KMOD_LCTRL | KMOD_LSHIFT);
    key(SDL_SCANCODE_Q, true);
    frame();
    EXPECT_FALSE(window->shouldClose());
    EXPECT_TRUE(input.isDown(Key::q));
    key(SDL_SCANCODE_Q, true, KMOD_RCTRL);
    frame();
    EXPECT_EQ(window->closeReason(), SdlWindow::quitShortcutReason);

    window.reset();
    window = std::make_unique<SdlWindow>("Window test", 320, 240);
    // SDL turns SIGTERM into a quit request while its video runs.
    struct sigaction current{};
    sigaction(SIGTERM, nullptr, &current);
    ASSERT_NE(current.sa_handler, SIG_DFL);
    std::raise(SIGTERM);
    frame();
    EXPECT_EQ(window->closeReason(), SdlWindow::systemQuitReason);
}

TEST_F(WindowTest, AppMenuShortcutsNeedTheShortcutModifier) {
    std::vector<std::string> ran;
    window->setAppMenuItems({
        AppMenuItem("Reload", "r", KeyModifiers::shortcut, [&] { ran.push_back("reload"); }),
        AppMenuItem("Reload All", "R", KeyModifiers::shortcut, [&] { ran.push_back("reload all"); }),
        AppMenuItem("Plain", "p", KeyModifiers(), [&] { ran.push_back("plain"); }),
    });
    key(SDL_SCANCODE_R, true);
    key(SDL_SCANCODE_R, true, KMOD_LCTRL);
    key(SDL_SCANCODE_R, true, KMOD_LCTRL | KMOD_LSHIFT);
    key(SDL_SCANCODE_P, true);
    key(SDL_SCANCODE_P, true, KMOD_LCTRL);
    frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"reload", "reload all"}));
    // The keys reach the game as well.
    EXPECT_TRUE(input.isDown(Key::r));
    EXPECT_TRUE(input.isDown(Key::p));

    ran.clear();
    window->chooseAppMenuItem(2);
    window->chooseAppMenuItem(3);
    window->chooseAppMenuItem(-1);
    EXPECT_EQ(ran, (std::vector<std::string>{"plain"}));
    EXPECT_FALSE(window->shouldClose());
}

TEST_F(WindowTest, CaptureWarpsToTheCentreAndUsesRelativeMode) {
    // The pointer starts outside the window.
    SDL_WarpMouseGlobal(1200, 1000);
    frame();
    window->applyCursor(CursorShape::arrow, true);
    EXPECT_TRUE(window->isCaptured());
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    EXPECT_TRUE(window->isCursorHidden());
    frame();
    EXPECT_EQ(input.mousePosition, vec2(320, 240));

    window->applyCursor(CursorShape::arrow, false);
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    EXPECT_FALSE(window->isCursorHidden());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(WindowTest, CursorShapesShowInsideTheWindow) {
    SDL_WarpMouseInWindow(window->sdlWindow(), 100, 100);
    frame();
    window->applyCursor(CursorShape::hidden, false);
    EXPECT_TRUE(window->isCursorHidden());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    window->applyCursor(CursorShape::hidden, false);
    EXPECT_TRUE(window->isCursorHidden());

    window->applyCursor(CursorShape::iBeam, false);
    EXPECT_FALSE(window->isCursorHidden());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SDL_Cursor* beam = SDL_GetCursor();
    EXPECT_NE(beam, SDL_GetDefaultCursor());
    window->applyCursor(CursorShape::crosshair, false);
    EXPECT_NE(SDL_GetCursor(), beam);
    // The resize and move shapes each get a system cursor of their own.
    std::vector<SDL_Cursor*> shown;
    for (CursorShape s : {CursorShape::resizeDiagonal, CursorShape::resizeAntiDiagonal, CursorShape::move,
                          CursorShape::resizeHorizontal}) {
        window->applyCursor(s, false);
        shown.push_back(SDL_GetCursor());
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_NE(shown[i], SDL_GetDefaultCursor()) << i;
        EXPECT_NE(shown[i], beam) << i;
        for (size_t k = 0; k < i; ++k) EXPECT_NE(shown[i], shown[k]) << i << " " << k;
    }

    // Outside the window the hidden shape hides nothing.
    SDL_WarpMouseGlobal(1200, 1000);
    window->applyCursor(CursorShape::hidden, false);
    EXPECT_FALSE(window->isCursorHidden());
}

TEST_F(WindowTest, ClipboardGoesThroughTheSystemWhileOpen) {
    Clipboard::setString("héllo, clipboard");
    EXPECT_EQ(Clipboard::string(), "héllo, clipboard");
    char* raw = SDL_GetClipboardText();
    EXPECT_STREQ(raw, "héllo, clipboard");
    SDL_free(raw);
    Clipboard::setString(std::nullopt);
    EXPECT_EQ(Clipboard::string(), std::nullopt);

    window->destroy();
    Clipboard::setString("kept in process");
    EXPECT_EQ(Clipboard::string(), "kept in process");
}

TEST_F(WindowTest, DestroyReleasesTheCaptureAndClosesTheWindow) {
    window->applyCursor(CursorShape::hidden, true);
    window->destroy();
    EXPECT_FALSE(window->isCaptured());
    EXPECT_FALSE(window->isCursorHidden());
    EXPECT_EQ(window->sdlWindow(), nullptr);
    window->destroy();
    frame(); // a poll after destroy does nothing
    EXPECT_EQ(window->framebufferSize(), (PixelSize{0, 0}));
}

TEST(SdlWindowWithoutDisplay, ReportsTheReason) {
    startTestDisplay();
    std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":9999", 1);
    try {
        SdlWindow window("No display", 320, 240);
        ADD_FAILURE() << "a window opened without a display";
    } catch (const WindowError& error) {
        EXPECT_STREQ(error.what(), "Could not open the game window: x11 not available");
    }
    setenv("DISPLAY", display.c_str(), 1);
}

TEST(SdlWindowSize, LargerThanTheScreenOnlyWhenAllowed) {
    startTestDisplay();
    {
        // The test screen is 1280x1024.
        SdlWindow window("Too big", 2000, 1500, false, std::pair{300, 200});
        int w = 0, h = 0;
        SDL_GetWindowSize(window.sdlWindow(), &w, &h);
        EXPECT_LE(w, 1280);
        EXPECT_LE(h, 1024);
        SDL_GetWindowMinimumSize(window.sdlWindow(), &w, &h);
        EXPECT_EQ(std::pair(w, h), std::pair(300, 200));
    }
    SdlWindow window("Allowed", 2000, 1500, true);
    int w = 0, h = 0, x = -1, y = -1;
    SDL_GetWindowSize(window.sdlWindow(), &w, &h);
    SDL_GetWindowPosition(window.sdlWindow(), &x, &y);
    EXPECT_EQ(std::pair(w, h), std::pair(2000, 1500));
    EXPECT_EQ(std::pair(x, y), std::pair(0, 0));
}
