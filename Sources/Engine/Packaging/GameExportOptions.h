#pragma once
#include "Engine/Cooking/CookOptions.h"
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineCore/Coding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// A release or a debug build of the player. Written as its name,
/// "release" or "debug"; the names match exactly, so the title "Release"
/// is none.
struct BuildConfiguration {
    enum Value : uint8_t { release, debug };
    constexpr BuildConfiguration(Value v = release) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<BuildConfiguration, 2>& allCases();
    /// "release", "debug".
    std::string_view name() const;
    static std::optional<BuildConfiguration> fromName(std::string_view text);
    /// "Release", "Debug".
    std::string_view title() const;

    Value value;
};

/// The processor architecture of a built player. Written as its name,
/// "x86_64" or "arm64", matched exactly.
struct BuildArchitecture {
    enum Value : uint8_t { x86_64, arm64 };
    constexpr BuildArchitecture(Value v = x86_64) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<BuildArchitecture, 2>& allCases();
    /// "x86_64", "arm64".
    std::string_view name() const;
    static std::optional<BuildArchitecture> fromName(std::string_view text);
    /// "x86_64 (Intel)" and "arm64 (Apple silicon)" on macOS; "x86_64" and
    /// "aarch64 (arm64)" on Linux, Windows and the web.
    std::string_view title(CookPlatform on) const;
    /// The architecture this program runs on.
    static constexpr BuildArchitecture current() {
#if defined(__aarch64__)
        return arm64;
#else
        return x86_64;
#endif
    }
    /// Whether this machine builds players for the platform, for either
    /// architecture: exactly for the platform it runs on.
    bool canBuild(CookPlatform platform) const { return platform == CookPlatform::current(); }

    Value value;
};

template <>
struct Coding<BuildConfiguration> : NamedCaseCoding<BuildConfiguration> {};
template <>
struct Coding<BuildArchitecture> : NamedCaseCoding<BuildArchitecture> {};

/// Everything one game export is asked to do. Usually derived from a
/// project (`GameExporter::optionsFor`) and then handed on unchanged;
/// nothing is checked or filled in here. Made with designated
/// initializers in field order (every field has an initializer, so any may
/// be left out).
///
/// JSON: the ten fields as keys, all required; the three folders as
/// "file://" URLs with their paths percent-encoded and a trailing "/";
/// `cook` the cook's own object; the enumerations by name.
struct GameExportOptions {
    /// The exported game's name.
    std::string name{};
    /// The game module's target in the game package; for a scene-only
    /// export, the generated module's name.
    std::string gameTarget{};
    /// The game's package; for a scene-only export, where the generated
    /// package goes.
    std::filesystem::path gamePackage{};
    /// The engine's package (the folder holding
    /// "Sources/Engine/GameModule/GameModule.h").
    std::filesystem::path enginePackage{};
    /// Where the result is placed.
    std::filesystem::path output{};
    /// The cook of the pack; its target's platform is the export's.
    CookOptions cook{};
    /// No game code: the player runs the pack's scenes alone.
    bool sceneOnly = false;
    BuildConfiguration configuration = BuildConfiguration::release;
    BuildArchitecture architecture = BuildArchitecture::current();
    /// Build the Linux player inside a container.
    bool useDocker = false;

    /// The platform of the cook's target.
    CookPlatform platform() const { return cook.target.platform; }

    /// "file://" and the folder's absolute path, "." and ".." resolved,
    /// percent-encoded, with a trailing "/".
    static std::string folderURL(const std::filesystem::path& folder);
    /// The folder of such a URL, standardized ("." and ".." resolved, no
    /// trailing "/"); none for text
    /// that is not a "file://" URL of an absolute path, holds a query or
    /// fragment, or decodes to a NUL byte or text that is not UTF-8.
    static std::optional<std::filesystem::path> folder(std::string_view url);

    void encode(Encoder& encoder) const;
    static GameExportOptions decode(Decoder& decoder);
    friend bool operator==(const GameExportOptions&, const GameExportOptions&) = default;
};

} // namespace quarn

template <>
struct std::hash<quarn::BuildConfiguration> {
    std::size_t operator()(quarn::BuildConfiguration c) const noexcept { return std::size_t(c.value); }
};
template <>
struct std::hash<quarn::BuildArchitecture> {
    std::size_t operator()(quarn::BuildArchitecture a) const noexcept { return std::size_t(a.value); }
};
