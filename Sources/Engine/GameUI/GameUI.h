#pragma once

namespace quarn {

class Engine;
class UIContext;

/// One frame of a game's UI context from the engine: the engine's input, the
/// time step, and the size and scale of the engine's UI draw list. What the
/// UI then wants (the pointer over or pressing a widget, the keys of a
/// focused widget) is hidden from the game's reading of the input for the
/// rest of the frame. Main thread.
void updateUI(UIContext& ui, Engine& engine, float dt);

} // namespace quarn
