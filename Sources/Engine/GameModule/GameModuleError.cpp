/*
 * Builds the errors of the game-module interface, pairing a user-facing sentence with a payload
 * that callers can compare. Each factory composes the full sentence first, then hands the bare
 * payload to the private constructor, which passes the sentence to the base class. Equality looks
 * at kind, text and version, not at the sentence.
 */
#include "Engine/GameModule/GameModuleError.h"
#include "Engine/GameModule/GameModuleABI.h"

namespace quarn {

GameModuleError GameModuleError::notFound(std::string path) {
    // Must be built before `path` is moved from on the next line; the other factories that move
    // their argument keep the same order.
    std::string message = "No game module at " + path;
    return GameModuleError(Kind::notFound, std::move(path), 0, message);
}

GameModuleError GameModuleError::loadFailed(std::string message) {
    std::string text = "Couldn't load the game module: " + message;
    return GameModuleError(Kind::loadFailed, std::move(message), 0, text);
}

GameModuleError GameModuleError::noEntryPoint(std::string fileName) {
    // The loader raises this only after the legacy entry name has failed too, though the message
    // names just the current one.
    std::string message = fileName + " is not a game module (no " + GameModuleABI::entryPoint + ")";
    return GameModuleError(Kind::noEntryPoint, std::move(fileName), 0, message);
}

GameModuleError GameModuleError::versionMismatch(int32_t version) {
    std::string message = "The game module was built for game module ABI " + std::to_string(version) +
                          "; this host uses " + std::to_string(GameModuleABI::version);
    return GameModuleError(Kind::versionMismatch, "", version, message);
}

GameModuleError GameModuleError::embedsEngine(std::string fileName) {
    std::string message = fileName +
                          " links its own copy of Engine, so its types aren't the host's. Link the game target's "
                          "objects only (GameModuleBuilder, or the editor's game.reload)";
    return GameModuleError(Kind::embedsEngine, std::move(fileName), 0, message);
}

GameModuleError GameModuleError::buildFailed(std::string output) {
    // `text` keeps the output without this heading. An unknown target in a package description
    // also arrives here, with a one-line explanation as its output.
    std::string message = "Build failed:\n" + output;
    return GameModuleError(Kind::buildFailed, std::move(output), 0, message);
}

GameModuleError GameModuleError::linkFailed(std::string output) {
    std::string message = "Link failed:\n" + output;
    return GameModuleError(Kind::linkFailed, std::move(output), 0, message);
}

GameModuleError GameModuleError::engineChanged() {
    return GameModuleError(Kind::engineChanged, "", 0,
                           "Engine changed since this program was built: restart it (rebuild and run it again) "
                           "before loading game code built against the new Engine");
}

GameModuleError GameModuleError::unsupported() {
    return GameModuleError(Kind::unsupported, "", 0, "Game modules can't be loaded on this platform");
}

} // namespace quarn
