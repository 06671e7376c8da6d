#pragma once
#include <stdexcept>
#include <string>

namespace quarn {

/// Base of every error the engine throws. `what()` is the user-facing
/// description, worded exactly as the area that throws it gives it.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

} // namespace quarn
