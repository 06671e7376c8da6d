/*
 * Builds the player's start-up errors, giving the base class the text to print and keeping the
 * parts a caller may want to compare or read separately.
 */
#include "Engine/GamePlayerError.h"

namespace quarn {

GamePlayerError GamePlayerError::badArguments(std::string message) {
    std::string text = message;
    return GamePlayerError(Kind::badArguments, std::move(message), {}, text);
}

GamePlayerError GamePlayerError::noPack(std::vector<std::string> folders) {
    std::string joined;
    // The separator goes before each folder except the first: "a" and "b" give "a, b".
    for (size_t i = 0; i < folders.size(); ++i) joined += (i ? ", " : "") + folders[i];
    return GamePlayerError(Kind::noPack, "", std::move(folders),
                           "No asset pack found (looked in " + joined + "); pass --pack <file> or set ENGINE_PACK");
}

GamePlayerError GamePlayerError::nothingToRun(std::string message) {
    std::string text = message;
    return GamePlayerError(Kind::nothingToRun, std::move(message), {}, text);
}

} // namespace quarn
