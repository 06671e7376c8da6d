/*
 * Gives the abstract host its out-of-line destructor, with default behaviour.
 */
#include "EngineRendering/SceneRenderer/SceneRenderHost.h"

namespace quarn {

SceneRenderHost::~SceneRenderHost() = default;

} // namespace quarn
