#pragma once
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineCore/Coding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// How the cooker stores textures.
enum class TextureCookMode : uint8_t { compress, asImported };

/// Exactly one of the names; any other text (also "Compress") is none.
template <>
struct EnumText<TextureCookMode> : EnumTextFromCases<TextureCookMode> {
    static constexpr std::array<TextureCookMode, 2> allCases = {TextureCookMode::compress,
                                                                TextureCookMode::asImported};
    /// "compress", "asImported".
    static std::string_view name(TextureCookMode mode);
};

/// The "game" section of a project file: where the game's own code is. Every
/// field is optional; the readers supply their defaults. `buildCommand` and
/// `library` name code that tools run and load, so they are used only for a
/// project the user opened, as an argument vector without a shell.
struct GameModuleSettings {
    /// The build target that holds the game's code.
    std::optional<std::string> target;
    /// The package that holds the game's code.
    std::optional<std::string> package;
    /// A game-module library that is already built.
    std::optional<std::string> library;
    /// A build command, one word per element.
    std::optional<std::vector<std::string>> buildCommand;
    std::optional<bool> watch;

    GameModuleSettings() = default;
    GameModuleSettings(std::optional<std::string> target, std::optional<std::string> package = std::nullopt,
                       std::optional<std::string> library = std::nullopt,
                       std::optional<std::vector<std::string>> buildCommand = std::nullopt,
                       std::optional<bool> watch = std::nullopt)
        : target(std::move(target)), package(std::move(package)), library(std::move(library)),
          buildCommand(std::move(buildCommand)), watch(watch) {}

    /// One word from a user: a library when it ends in ".so", ".dylib" or
    /// ".dll" (any case) or contains "/", else a build target. The word is
    /// kept unchanged.
    static GameModuleSettings fromArgument(std::string_view argument);

    /// Absent and null keys leave a field absent, unknown keys are ignored, a
    /// wrong JSON type fails; encoding writes the set fields only.
    void encode(Encoder& encoder) const;
    static GameModuleSettings decode(Decoder& decoder);
    friend bool operator==(const GameModuleSettings&, const GameModuleSettings&) = default;
};

/// The "build" section of a project file: what a cooked and exported game
/// contains and where it goes. Every field is optional.
struct GameBuildSettings {
    /// Scenes to cook into the pack.
    std::optional<std::vector<std::string>> scenes;
    /// Further asset paths to cook into the pack.
    std::optional<std::vector<std::string>> include;
    std::optional<std::string> name;
    std::optional<std::string> output;
    std::optional<TextureFamily> textureFamily;
    std::optional<TextureCookMode> textures;
    /// The engine's package, used when the exported player is built.
    std::optional<std::string> enginePackage;

    /// As GameModuleSettings; an unknown "textureFamily" or "textures" fails.
    void encode(Encoder& encoder) const;
    static GameBuildSettings decode(Decoder& decoder);
    friend bool operator==(const GameBuildSettings&, const GameBuildSettings&) = default;
};

} // namespace quarn
