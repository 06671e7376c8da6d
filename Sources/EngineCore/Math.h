#pragma once
// The engine's linear algebra in one include.
#include "EngineCore/Mat4.h"
#include "EngineCore/Quat.h"
#include "EngineCore/Vector.h"
