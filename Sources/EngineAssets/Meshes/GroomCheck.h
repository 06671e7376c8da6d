#pragma once
#include "EngineAssets/Meshes/GroomBuild.h"

#include <string>
#include <vector>

namespace quarn {

/// What is wrong or out of range in a groom build, as texts for the user.
/// Reports only: the values are clamped where they are used.
namespace GroomCheck {

/// Every check runs, in a fixed order; empty when nothing is wrong.
std::vector<std::string> problems(const GroomBuild& build);

} // namespace GroomCheck

} // namespace quarn
