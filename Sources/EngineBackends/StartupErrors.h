#pragma once
#include <string>

namespace quarn {

/// How start-up failures reach the user before any window exists.
struct StartupErrors {
    StartupErrors() = delete;

    /// Nothing to prepare on Linux: the message goes to standard error.
    static void install(const std::string& title);
    /// Writes the message and a newline to standard error and ends the
    /// process with status 1.
    [[noreturn]] static void fatal(const std::string& message);
};

} // namespace quarn
