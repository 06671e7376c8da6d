/*
 * Opens a real SDL window for a googletest case and lets the test drive an Input with made-up SDL
 * events. The helpers only queue events, stamped with this window's ID; nothing reaches input
 * until frame() drains the queue through the window. SetUp pumps frames until the window has
 * focus, so a test body starts out focused.
 */
#pragma once
#include "EngineBackends/SdlWindow.h"
#include "Support/TestDisplay.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quarn::test {

/// A 640x480 window on the test display with an `Input` fed one frame at a time.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        startTestDisplay();
        window = std::make_unique<SdlWindow>("Window test", 640, 480);
        // Let the server map and focus the window; a bounded wait, usually one frame.
        for (int i = 0; i < 400 && !(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_INPUT_FOCUS); ++i) {
            frame();
            // 400 rounds of 5 ms cap the wait at about two seconds.
            SDL_Delay(5);
        }
        // If focus was already there at the first check, the loop never ran, and this is the frame
        // that carries it into input.
        frame();
        ASSERT_TRUE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_INPUT_FOCUS) << "the window never got focus";
        ASSERT_TRUE(input.capture().focused);
    }

    void TearDown() override { window.reset(); }

    /// One frame of the event pump: begin, drain the events, end.
    void frame() {
        input.beginFrame();
        window->pollEvents(input);
        input.endEvents();
    }

    Uint32 windowID() const { return SDL_GetWindowID(window->sdlWindow()); }

    // A failed ASSERT returns from push() alone, so the calling helper and the test still run on.
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    void key(SDL_Scancode scancode, bool down, Uint16 mod = KMOD_NONE, bool repeat = false,
             SDL_Keycode sym = SDLK_UNKNOWN) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = windowID();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        // Without an explicit sym, the key code follows the current keyboard layout.
        e.key.keysym.sym = sym == SDLK_UNKNOWN ? SDL_GetKeyFromScancode(scancode) : sym;
        e.key.keysym.mod = mod;
        push(e);
    }

    void windowEvent(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowID();
        e.window.event = id;
        push(e);
    }

    void text(const std::string& typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowID();
        // Text longer than the event's fixed array is cut, and the copy stays null-terminated.
        SDL_strlcpy(e.text.text, typed.c_str(), sizeof e.text.text);
        push(e);
    }

    void editing(const std::string& marked, int start, int length) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = windowID();
        SDL_strlcpy(e.edit.text, marked.c_str(), sizeof e.edit.text);
        e.edit.start = start;
        e.edit.length = length;
        push(e);
    }

    std::unique_ptr<SdlWindow> window;
    Input input;
};

} // namespace quarn::test
