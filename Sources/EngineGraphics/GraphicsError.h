#pragma once
#include "EngineCore/Error.h"

namespace quarn {

/// The error of the whole render layer: `what()` is the user-facing text,
/// worded the same by every backend so that all of them refuse the same
/// inputs with the same words.
class GraphicsError : public Error {
public:
    using Error::Error;
};

} // namespace quarn
