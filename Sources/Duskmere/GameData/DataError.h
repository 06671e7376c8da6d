#pragma once
#include "EngineCore/Error.h"

#include <string>

namespace duskmere {

/// The one error of the game's data files: `what()` is the whole message,
/// naming the file and the place inside it ("tuning.json: missing key
/// 'world' at <root>", "hub.txt row 1 has 2 columns; expected 3").
class DataError : public quarn::Error {
public:
    explicit DataError(const std::string& description) : quarn::Error(description) {}
};

} // namespace duskmere
