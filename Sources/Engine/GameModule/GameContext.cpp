/*
 * Builds the context a game's code receives, and its default log, which flushes after each message
 * so lines appear at once.
 */
#include "Engine/GameModule/GameContext.h"

#include <cstdio>

namespace quarn {

GameContext::GameContext(const Input& input, Log log) : input_(&input), log_(std::move(log)) {}

GameContext::Log GameContext::standardOutputLog() {
    return [](const std::string& message) {
        std::string line = message + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
}

} // namespace quarn
