#pragma once
// The engine's linear algebra and geometric queries in one include.
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Frustum.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Ray.h"
#include "EngineCore/Math/Vector.h"
