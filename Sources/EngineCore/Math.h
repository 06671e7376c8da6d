#pragma once
// The engine's linear algebra and geometric queries in one include.
#include "EngineCore/Bounds.h"
#include "EngineCore/Frustum.h"
#include "EngineCore/Mat4.h"
#include "EngineCore/Quat.h"
#include "EngineCore/Ray.h"
#include "EngineCore/Vector.h"
