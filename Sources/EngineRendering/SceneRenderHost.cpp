/*
 * Defines the abstract host's destructor out of line, with default behaviour.
 */
#include "EngineRendering/SceneRenderHost.h"

namespace quarn {

SceneRenderHost::~SceneRenderHost() = default;

} // namespace quarn
