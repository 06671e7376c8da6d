#pragma once
#include "EngineCore/Error.h"

#include <cstdint>
#include <string>

namespace quarn {

/// The errors of the game-module interface: loading a module library, and
/// building one (the builder raises `buildFailed` and `linkFailed`; hosts
/// raise `engineChanged` and `unsupported`). `what()` is the message shown
/// to the user.
class GameModuleError : public Error {
public:
    enum class Kind {
        notFound,
        loadFailed,
        noEntryPoint,
        versionMismatch,
        embedsEngine,
        buildFailed,
        linkFailed,
        engineChanged,
        unsupported
    };

    /// "No game module at <path>".
    static GameModuleError notFound(std::string path);
    /// "Couldn't load the game module: <loader's message>".
    static GameModuleError loadFailed(std::string message);
    /// "<file> is not a game module (no quarn_module_v1)".
    static GameModuleError noEntryPoint(std::string fileName);
    /// "The game module was built for game module ABI <n>; this host uses 1".
    static GameModuleError versionMismatch(int32_t version);
    /// "<file> links its own copy of Engine, so its types aren't the host's. ..."
    static GameModuleError embedsEngine(std::string fileName);
    /// "Build failed:\n<output>".
    static GameModuleError buildFailed(std::string output);
    /// "Link failed:\n<output>".
    static GameModuleError linkFailed(std::string output);
    /// "Engine changed since this program was built: restart it ..."
    static GameModuleError engineChanged();
    /// "Game modules can't be loaded on this platform".
    static GameModuleError unsupported();

    Kind kind;
    /// The path, message, file name or output of the cases that carry text.
    std::string text;
    /// The version of `versionMismatch`.
    int32_t version = 0;

    /// Case and payload alike.
    bool operator==(const GameModuleError& other) const {
        return kind == other.kind && text == other.text && version == other.version;
    }

private:
    GameModuleError(Kind kind, std::string text, int32_t version, const std::string& message)
        : Error(message), kind(kind), text(std::move(text)), version(version) {}
};

} // namespace quarn
