#pragma once
#include "EngineCore/Error.h"

#include <string>

namespace quarn {

/// An audio failure; its description is the whole user-facing message.
class AudioError : public Error {
public:
    explicit AudioError(const std::string& description) : Error(description) {}
};

} // namespace quarn
