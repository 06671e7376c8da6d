/*
 * Runs the UI on the full input first, then hides from the game the pointer or keys it wants.
 */
#include "Engine/GameUI/GameUI.h"

#include "Engine/Engine.h"
#include "EngineUI/UIContext.h"

namespace quarn {

void updateUI(UIContext& ui, Engine& engine, float dt) {
    Input& input = engine.input();
    ui.update(input, dt, engine.ui().size(), engine.ui().scale());
    if (ui.wantsPointer()) input.hidePointerFromGame();
    if (ui.wantsKeyboard()) input.hideKeysFromGame();
}

} // namespace quarn
