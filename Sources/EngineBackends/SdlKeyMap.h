#pragma once
#include "EngineCore/Input/Key.h"

#include <SDL2/SDL_keyboard.h>

#include <optional>

namespace quarn {

/// The engine key at a physical key position (an SDL scancode), or none for
/// keys the engine has no name for (F13 and up, Caps Lock, media keys).
/// Both Return and the keypad's Enter are `enter`.
std::optional<Key> keyForScancode(SDL_Scancode scancode);

/// SDL's modifier state as engine modifiers; the GUI (super) keys are `command`.
KeyModifiers keyModifiers(Uint16 sdlModifiers);

} // namespace quarn
