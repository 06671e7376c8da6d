#pragma once
#include "EngineAssets/AnimationGraph/AnimationGraph.h"

#include <functional>
#include <string>
#include <vector>

namespace quarn {

/// What is wrong with an animation graph, as sentences for a person, in a
/// fixed order: missing states, repeated parameter names, every machine
/// level (names, motions, speed parameters, initial state, transitions and
/// their conditions, nested levels named by their path), layers without a
/// clip, IK nodes, hitbox tracks (states by their flat name) and, with
/// `clipExists`, clip keys it does not know. Nothing is shortened or merged;
/// the graph stays usable whatever is reported.
namespace AnimationGraphCheck {

std::vector<std::string> problems(const AnimationGraph& graph,
                                  const std::function<bool(const std::string&)>& clipExists = {});

} // namespace AnimationGraphCheck

} // namespace quarn
