#pragma once
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetObjectInfo.h"
#include "EngineAssets/Project/ProjectRuntimeSettings.h"
#include "EngineCore/Coding.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The block-compressed texture family of a pack's textures.
struct TextureFamily {
    enum Value : uint8_t { bc, astc };
    constexpr TextureFamily(Value v = bc) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<TextureFamily, 2>& allCases();
    /// "bc", "astc".
    std::string_view name() const;
    /// Exactly one of the names; nothing otherwise.
    static std::optional<TextureFamily> fromName(std::string_view text);
    /// The family this machine's GPU samples: `bc` on Linux.
    static constexpr TextureFamily machine() { return bc; }

    Value value;
};

/// The platform a pack was cooked for.
struct CookPlatform {
    enum Value : uint8_t { macos, linux, windows, web };
    constexpr CookPlatform(Value v = linux) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<CookPlatform, 4>& allCases();
    /// "macos", "linux", "windows", "web".
    std::string_view name() const;
    /// Exactly one of the names ("Windows" is none).
    static std::optional<CookPlatform> fromName(std::string_view text);
    /// "macOS", "Linux", "Windows", "Web".
    std::string_view title() const;
    /// `astc` for macOS, `bc` for the others.
    TextureFamily defaultTextureFamily() const;
    /// The platform this engine runs on: `linux`.
    static constexpr CookPlatform current() { return linux; }

    Value value;
};

template <>
struct Coding<TextureFamily> : NamedCaseCoding<TextureFamily> {};
template <>
struct Coding<CookPlatform> : NamedCaseCoding<CookPlatform> {};

/// One stored byte range of a pack: where it lies, the content hash of the
/// stored bytes, and for an encoded blob its encoding and decoded length.
struct AssetPackBlob {
    uint64_t offset = 0;
    uint64_t size = 0;
    std::string hash;
    /// "deflate" or "mesh1"; absent for a raw blob.
    std::optional<std::string> encoding;
    /// Present exactly when `encoding` is.
    std::optional<uint64_t> rawSize;

    /// `rawSize` when present, else `size`.
    uint64_t decodedSize() const { return rawSize.value_or(size); }

    void encode(Encoder& encoder) const;
    static AssetPackBlob decode(Decoder& decoder);
    friend bool operator==(const AssetPackBlob&, const AssetPackBlob&) = default;
};

/// A pack's table of contents: its scenes (the first is the start scene),
/// its assets with their artifact files and raw sources, bake caches and
/// runtime settings. Paths in it are keys, never file paths.
struct AssetPackManifest {
    struct Scene {
        std::string path;
        AssetPackBlob blob;

        void encode(Encoder& encoder) const;
        static Scene decode(Decoder& decoder);
        friend bool operator==(const Scene&, const Scene&) = default;
    };

    struct Asset {
        AssetID id;
        /// The path in the project's Assets folder.
        std::string path;
        std::optional<std::string> importer;
        std::optional<JSONValue> settings;
        std::optional<std::string> main;
        /// Its imported objects; each object's `file` names a key of `files`.
        std::vector<AssetArtifacts::Object> objects;
        std::map<std::string, AssetPackBlob> files;
        /// The raw bytes of its source.
        std::optional<AssetPackBlob> data;

        /// Stored (not decoded) bytes of `data` and every file.
        uint64_t byteCount() const;
        std::vector<AssetObjectInfo> objectInfos() const;

        void encode(Encoder& encoder) const;
        static Asset decode(Decoder& decoder);
        friend bool operator==(const Asset&, const Asset&) = default;
    };

    /// "Quarn.AssetPack".
    static std::string formatTag();
    static constexpr int64_t currentVersion = 2;

    std::string format = formatTag();
    /// Written by the pack writer as 1 or 2; readers do not check it.
    int64_t version = currentVersion;
    std::string name;
    CookPlatform platform = CookPlatform::current();
    TextureFamily textureFamily = TextureFamily::machine();
    int64_t vertexStride = 64;
    std::vector<Scene> scenes;
    std::vector<Asset> assets;
    std::optional<ProjectRuntimeSettings> runtime;
    std::optional<std::string> engineVersion;
    /// Baked navigation meshes and light-probe files by bake-cache key.
    std::optional<std::map<std::string, AssetPackBlob>> navigation;
    std::optional<std::map<std::string, AssetPackBlob>> lighting;

    AssetPackManifest() = default;
    AssetPackManifest(std::string name, CookPlatform platform, TextureFamily textureFamily, int64_t vertexStride,
                      std::vector<Scene> scenes, std::vector<Asset> assets,
                      std::optional<ProjectRuntimeSettings> runtime = std::nullopt,
                      std::optional<std::string> engineVersion = std::nullopt);

    /// The first scene's path, or none.
    std::optional<std::string> startScene() const;

    /// Every key but the four optional ones is required.
    void encode(Encoder& encoder) const;
    static AssetPackManifest decode(Decoder& decoder);
    friend bool operator==(const AssetPackManifest&, const AssetPackManifest&) = default;
};

} // namespace quarn

template <>
struct std::hash<quarn::AssetPackBlob> {
    size_t operator()(const quarn::AssetPackBlob& b) const noexcept {
        size_t h = std::hash<uint64_t>()(b.offset);
        auto combine = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        combine(std::hash<uint64_t>()(b.size));
        combine(std::hash<std::string>()(b.hash));
        combine(std::hash<std::optional<std::string>>()(b.encoding));
        combine(std::hash<std::optional<uint64_t>>()(b.rawSize));
        return h;
    }
};
