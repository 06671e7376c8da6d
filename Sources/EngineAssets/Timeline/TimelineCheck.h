#pragma once
#include "EngineAssets/Timeline/Timeline.h"

#include <functional>
#include <string>
#include <vector>

namespace quarn {

/// What is wrong with a timeline, as sentences for a person, in a fixed
/// order: the duration, shared track ids, then each track (an unknown kind,
/// no keys, or per key: after the end, out of time order, each number that
/// is not finite, and the kind's own checks). With `assetExists`, sounds, effects and dialogues it does not
/// know are reported too. Muted tracks are checked like the others; the
/// timeline stays playable whatever is reported.
namespace TimelineCheck {

std::vector<std::string> problems(const Timeline& timeline,
                                  const std::function<bool(const std::string&)>& assetExists = {});

} // namespace TimelineCheck

} // namespace quarn
