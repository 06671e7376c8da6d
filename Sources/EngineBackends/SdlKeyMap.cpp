#include "EngineBackends/SdlKeyMap.h"

#include <array>

namespace quarn {

namespace {

struct Entry {
    SDL_Scancode scancode;
    Key key;
};

constexpr Entry entries[] = {
    {SDL_SCANCODE_A, Key::a}, {SDL_SCANCODE_B, Key::b}, {SDL_SCANCODE_C, Key::c}, {SDL_SCANCODE_D, Key::d},
    {SDL_SCANCODE_E, Key::e}, {SDL_SCANCODE_F, Key::f}, {SDL_SCANCODE_G, Key::g}, {SDL_SCANCODE_H, Key::h},
    {SDL_SCANCODE_I, Key::i}, {SDL_SCANCODE_J, Key::j}, {SDL_SCANCODE_K, Key::k}, {SDL_SCANCODE_L, Key::l},
    {SDL_SCANCODE_M, Key::m}, {SDL_SCANCODE_N, Key::n}, {SDL_SCANCODE_O, Key::o}, {SDL_SCANCODE_P, Key::p},
    {SDL_SCANCODE_Q, Key::q}, {SDL_SCANCODE_R, Key::r}, {SDL_SCANCODE_S, Key::s}, {SDL_SCANCODE_T, Key::t},
    {SDL_SCANCODE_U, Key::u}, {SDL_SCANCODE_V, Key::v}, {SDL_SCANCODE_W, Key::w}, {SDL_SCANCODE_X, Key::x},
    {SDL_SCANCODE_Y, Key::y}, {SDL_SCANCODE_Z, Key::z},
    {SDL_SCANCODE_0, Key::num0}, {SDL_SCANCODE_1, Key::num1}, {SDL_SCANCODE_2, Key::num2},
    {SDL_SCANCODE_3, Key::num3}, {SDL_SCANCODE_4, Key::num4}, {SDL_SCANCODE_5, Key::num5},
    {SDL_SCANCODE_6, Key::num6}, {SDL_SCANCODE_7, Key::num7}, {SDL_SCANCODE_8, Key::num8},
    {SDL_SCANCODE_9, Key::num9},
    {SDL_SCANCODE_SPACE, Key::space}, {SDL_SCANCODE_RETURN, Key::enter}, {SDL_SCANCODE_KP_ENTER, Key::enter},
    {SDL_SCANCODE_ESCAPE, Key::escape}, {SDL_SCANCODE_TAB, Key::tab}, {SDL_SCANCODE_BACKSPACE, Key::backspace},
    {SDL_SCANCODE_GRAVE, Key::grave}, {SDL_SCANCODE_LEFTBRACKET, Key::leftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, Key::rightBracket}, {SDL_SCANCODE_COMMA, Key::comma},
    {SDL_SCANCODE_MINUS, Key::minus}, {SDL_SCANCODE_EQUALS, Key::equal}, {SDL_SCANCODE_SEMICOLON, Key::semicolon},
    {SDL_SCANCODE_APOSTROPHE, Key::apostrophe}, {SDL_SCANCODE_BACKSLASH, Key::backslash},
    {SDL_SCANCODE_PERIOD, Key::period}, {SDL_SCANCODE_SLASH, Key::slash},
    {SDL_SCANCODE_KP_0, Key::numpad0}, {SDL_SCANCODE_KP_1, Key::numpad1}, {SDL_SCANCODE_KP_2, Key::numpad2},
    {SDL_SCANCODE_KP_3, Key::numpad3}, {SDL_SCANCODE_KP_4, Key::numpad4}, {SDL_SCANCODE_KP_5, Key::numpad5},
    {SDL_SCANCODE_KP_6, Key::numpad6}, {SDL_SCANCODE_KP_7, Key::numpad7}, {SDL_SCANCODE_KP_8, Key::numpad8},
    {SDL_SCANCODE_KP_9, Key::numpad9}, {SDL_SCANCODE_KP_PERIOD, Key::numpadDecimal},
    {SDL_SCANCODE_KP_PLUS, Key::numpadAdd}, {SDL_SCANCODE_KP_MINUS, Key::numpadSubtract},
    {SDL_SCANCODE_KP_MULTIPLY, Key::numpadMultiply}, {SDL_SCANCODE_KP_DIVIDE, Key::numpadDivide},
    {SDL_SCANCODE_KP_EQUALS, Key::numpadEqual},
    {SDL_SCANCODE_F1, Key::f1}, {SDL_SCANCODE_F2, Key::f2}, {SDL_SCANCODE_F3, Key::f3}, {SDL_SCANCODE_F4, Key::f4},
    {SDL_SCANCODE_F5, Key::f5}, {SDL_SCANCODE_F6, Key::f6}, {SDL_SCANCODE_F7, Key::f7}, {SDL_SCANCODE_F8, Key::f8},
    {SDL_SCANCODE_F9, Key::f9}, {SDL_SCANCODE_F10, Key::f10}, {SDL_SCANCODE_F11, Key::f11},
    {SDL_SCANCODE_F12, Key::f12},
    {SDL_SCANCODE_DELETE, Key::delete_}, {SDL_SCANCODE_HOME, Key::home}, {SDL_SCANCODE_END, Key::end},
    {SDL_SCANCODE_PAGEUP, Key::pageUp}, {SDL_SCANCODE_PAGEDOWN, Key::pageDown}, {SDL_SCANCODE_LEFT, Key::left},
    {SDL_SCANCODE_RIGHT, Key::right}, {SDL_SCANCODE_UP, Key::up}, {SDL_SCANCODE_DOWN, Key::down},
    {SDL_SCANCODE_LSHIFT, Key::leftShift}, {SDL_SCANCODE_RSHIFT, Key::rightShift},
    {SDL_SCANCODE_LCTRL, Key::leftControl}, {SDL_SCANCODE_RCTRL, Key::rightControl},
    {SDL_SCANCODE_LALT, Key::leftAlt}, {SDL_SCANCODE_RALT, Key::rightAlt}, {SDL_SCANCODE_LGUI, Key::leftSuper},
    {SDL_SCANCODE_RGUI, Key::rightSuper},
};

// Indexed by scancode, built once; 0 means no key, else key + 1.
const std::array<uint8_t, SDL_NUM_SCANCODES>& table() {
    static const auto built = [] {
        std::array<uint8_t, SDL_NUM_SCANCODES> t{};
        for (const auto& e : entries) t[e.scancode] = uint8_t(uint8_t(e.key) + 1);
        return t;
    }();
    return built;
}

} // namespace

std::optional<Key> keyForScancode(SDL_Scancode scancode) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return std::nullopt;
    uint8_t v = table()[scancode];
    if (v == 0) return std::nullopt;
    return Key(v - 1);
}

KeyModifiers keyModifiers(Uint16 m) {
    KeyModifiers result;
    if (m & KMOD_SHIFT) result.insert(KeyModifiers::shift);
    if (m & KMOD_CTRL) result.insert(KeyModifiers::control);
    if (m & KMOD_ALT) result.insert(KeyModifiers::alt);
    if (m & KMOD_GUI) result.insert(KeyModifiers::command);
    return result;
}

} // namespace quarn
