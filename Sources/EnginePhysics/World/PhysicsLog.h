#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"

namespace quarn {

/// The category of every physics warning.
inline const EngineLog::Category physicsLog("physics");

} // namespace quarn
