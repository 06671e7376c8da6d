#pragma once
#include "EngineCore/Error.h"

#include <string>

namespace quarn {

/// The error of all playtest code: the reader, the driver and the tools.
/// Its one text is the whole message the user reads.
class PlaytestError : public Error {
public:
    explicit PlaytestError(const std::string& message) : Error(message) {}
};

} // namespace quarn
