/*
 * Reads one word from the user, or the "game" and "build" sections of a project file, into
 * settings whose fields may each stay unset, and writes such settings back. Encoding and decoding
 * mirror each other through the same key strings, so a new field needs a line in both or it is
 * lost when the project is saved. No defaults are filled in here, so an unset field stays distinct
 * from one set to its default.
 */
#include "EngineAssets/Project/GameBuildSettings.h"

#include <algorithm>

namespace quarn {

std::string_view EnumText<TextureCookMode>::name(TextureCookMode mode) {
    // A third mode would come out as "asImported" until it gets its own branch here.
    return mode == TextureCookMode::compress ? "compress" : "asImported";
}

GameModuleSettings GameModuleSettings::fromArgument(std::string_view argument) {
    std::string lower(argument);
    // Folds A to Z only, independent of the locale. The folded copy serves the suffix test alone.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : char(c);
    });
    auto endsWith = [&lower](std::string_view suffix) {
        // The length test has to come first: for the word "so" and the suffix ".dylib", 2 - 6
        // would wrap around as an unsigned size.
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    GameModuleSettings settings;
    // "Game.DLL" is a library by its suffix and "build/game" by its slash, while "Game" becomes a
    // target.
    if (endsWith(".dylib") || endsWith(".so") || endsWith(".dll") || argument.find('/') != std::string_view::npos)
        settings.library = std::string(argument);
    else
        settings.target = std::string(argument);
    return settings;
}

void GameModuleSettings::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(target, "target");
    c.encodeIfPresent(package, "package");
    c.encodeIfPresent(library, "library");
    c.encodeIfPresent(buildCommand, "buildCommand");
    c.encodeIfPresent(watch, "watch");
}

GameModuleSettings GameModuleSettings::decode(Decoder& decoder) {
    auto c = decoder.container();
    GameModuleSettings s;
    s.target = c.decodeIfPresent<std::string>("target");
    s.package = c.decodeIfPresent<std::string>("package");
    s.library = c.decodeIfPresent<std::string>("library");
    s.buildCommand = c.decodeIfPresent<std::vector<std::string>>("buildCommand");
    s.watch = c.decodeIfPresent<bool>("watch");
    return s;
}

void GameBuildSettings::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(scenes, "scenes");
    c.encodeIfPresent(include, "include");
    c.encodeIfPresent(name, "name");
    c.encodeIfPresent(output, "output");
    c.encodeIfPresent(textureFamily, "textureFamily");
    c.encodeIfPresent(textures, "textures");
    c.encodeIfPresent(enginePackage, "enginePackage");
}

GameBuildSettings GameBuildSettings::decode(Decoder& decoder) {
    auto c = decoder.container();
    GameBuildSettings s;
    s.scenes = c.decodeIfPresent<std::vector<std::string>>("scenes");
    s.include = c.decodeIfPresent<std::vector<std::string>>("include");
    s.name = c.decodeIfPresent<std::string>("name");
    s.output = c.decodeIfPresent<std::string>("output");
    s.textureFamily = c.decodeIfPresent<TextureFamily>("textureFamily");
    s.textures = c.decodeIfPresent<TextureCookMode>("textures");
    s.enginePackage = c.decodeIfPresent<std::string>("enginePackage");
    return s;
}

} // namespace quarn
