/*
 * Converts a pack's table of contents to keyed values and back, and maps texture families and
 * platforms to their fixed names. Each encode has a decode that uses the same key strings, and the
 * nested types are handled through their own pair: a manifest holds scenes and assets, and these
 * hold blobs. The keys are part of the file format, so changing one on both sides still breaks
 * packs already written.
 */
#include "EngineAssets/Packs/AssetPackManifest.h"

#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineScene/JSON/JSONValueCoder.h"

namespace quarn {

// fromName searches this list, so a value left out of it could be written by name but not read
// back. The array is static, so the returned reference stays valid.
const std::array<TextureFamily, 2>& TextureFamily::allCases() {
    static constexpr std::array<TextureFamily, 2> cases = {bc, astc};
    return cases;
}

std::string_view TextureFamily::name() const { return value == bc ? "bc" : "astc"; }

// Compares against name itself, so the text is spelled in one place only. The match is exact,
// including case.
std::optional<TextureFamily> TextureFamily::fromName(std::string_view text) {
    for (TextureFamily family : allCases())
        if (family.name() == text) return family;
    return std::nullopt;
}

const std::array<CookPlatform, 4>& CookPlatform::allCases() {
    static constexpr std::array<CookPlatform, 4> cases = {macos, linux, windows, web};
    return cases;
}

std::string_view CookPlatform::name() const {
    switch (value) {
    case macos: return "macos";
    case linux: return "linux";
    case windows: return "windows";
    case web: return "web";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; the function
    // still needs a result then. title falls back to the same platform.
    return "linux";
}

std::optional<CookPlatform> CookPlatform::fromName(std::string_view text) {
    for (CookPlatform platform : allCases())
        if (platform.name() == text) return platform;
    return std::nullopt;
}

std::string_view CookPlatform::title() const {
    switch (value) {
    case macos: return "macOS";
    case linux: return "Linux";
    case windows: return "Windows";
    case web: return "Web";
    }
    return "Linux";
}

TextureFamily CookPlatform::defaultTextureFamily() const {
    return value == macos ? TextureFamily::astc : TextureFamily::bc;
}

// The two optional keys are left out for a raw blob, whose entry then has just offset, size and
// hash.
void AssetPackBlob::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(offset, "offset");
    c.encode(size, "size");
    c.encode(hash, "hash");
    c.encodeIfPresent(encoding, "encoding");
    c.encodeIfPresent(rawSize, "rawSize");
}

AssetPackBlob AssetPackBlob::decode(Decoder& decoder) {
    auto c = decoder.container();
    AssetPackBlob b;
    b.offset = c.decode<uint64_t>("offset");
    b.size = c.decode<uint64_t>("size");
    b.hash = c.decode<std::string>("hash");
    b.encoding = c.decodeIfPresent<std::string>("encoding");
    b.rawSize = c.decodeIfPresent<uint64_t>("rawSize");
    return b;
}

void AssetPackManifest::Scene::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(path, "path");
    c.encode(blob, "blob");
}

AssetPackManifest::Scene AssetPackManifest::Scene::decode(Decoder& decoder) {
    auto c = decoder.container();
    // A braced list is evaluated from left to right, so path is decoded before blob.
    return {c.decode<std::string>("path"), c.decode<AssetPackBlob>("blob")};
}

// Counts a blob once for each name that refers to it. The writer stores equal content once, so two
// files sharing one 100-byte blob give 200 here, and a sum over assets can exceed the length of
// the pack.
uint64_t AssetPackManifest::Asset::byteCount() const {
    uint64_t total = data ? data->size : 0;
    for (const auto& [name, blob] : files) total += blob.size;
    return total;
}

// Keeps the order of objects, so both lists can be walked by the same index.
std::vector<AssetObjectInfo> AssetPackManifest::Asset::objectInfos() const {
    std::vector<AssetObjectInfo> infos;
    infos.reserve(objects.size());
    for (const AssetArtifacts::Object& o : objects) infos.push_back({o.id, o.name, o.kind});
    return infos;
}

void AssetPackManifest::Asset::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encode(path, "path");
    c.encodeIfPresent(importer, "importer");
    // The settings travel as a plain JSON value; nothing here interprets them.
    c.encodeIfPresent(settings, "settings");
    c.encodeIfPresent(main, "main");
    c.encode(objects, "objects");
    c.encode(files, "files");
    c.encodeIfPresent(data, "data");
}

AssetPackManifest::Asset AssetPackManifest::Asset::decode(Decoder& decoder) {
    auto c = decoder.container();
    Asset a;
    a.id = c.decode<AssetID>("id");
    a.path = c.decode<std::string>("path");
    a.importer = c.decodeIfPresent<std::string>("importer");
    a.settings = c.decodeIfPresent<JSONValue>("settings");
    a.main = c.decodeIfPresent<std::string>("main");
    a.objects = c.decode<std::vector<AssetArtifacts::Object>>("objects");
    a.files = c.decode<std::map<std::string, AssetPackBlob>>("files");
    a.data = c.decodeIfPresent<AssetPackBlob>("data");
    return a;
}

std::string AssetPackManifest::formatTag() { return FileFormat::tag("AssetPack"); }

// format and version keep their defaults, and navigation and lighting stay absent until the caller
// sets them. Inside the initialisers each name in parentheses is the parameter, not the member, so
// the moves take from the arguments.
AssetPackManifest::AssetPackManifest(std::string name, CookPlatform platform, TextureFamily textureFamily,
                                     int64_t vertexStride, std::vector<Scene> scenes, std::vector<Asset> assets,
                                     std::optional<ProjectRuntimeSettings> runtime,
                                     std::optional<std::string> engineVersion)
    : name(std::move(name)), platform(platform), textureFamily(textureFamily), vertexStride(vertexStride),
      scenes(std::move(scenes)), assets(std::move(assets)), runtime(std::move(runtime)),
      engineVersion(std::move(engineVersion)) {}

// The order of scenes carries meaning: moving another scene to the front changes where the game
// starts.
std::optional<std::string> AssetPackManifest::startScene() const {
    if (scenes.empty()) return std::nullopt;
    return scenes.front().path;
}

// A new field needs a line here and in decode, and a copy in Writer::finish, which encodes a
// manifest without assets and then sets the list under the "assets" key. That key must keep its
// spelling in both places.
void AssetPackManifest::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(format, "format");
    c.encode(version, "version");
    c.encode(name, "name");
    c.encode(platform, "platform");
    c.encode(textureFamily, "textureFamily");
    c.encode(vertexStride, "vertexStride");
    c.encode(scenes, "scenes");
    c.encode(assets, "assets");
    c.encodeIfPresent(runtime, "runtime");
    c.encodeIfPresent(engineVersion, "engineVersion");
    // An empty map is present and is written; only an absent one leaves its key out.
    c.encodeIfPresent(navigation, "navigation");
    c.encodeIfPresent(lighting, "lighting");
}

AssetPackManifest AssetPackManifest::decode(Decoder& decoder) {
    auto c = decoder.container();
    AssetPackManifest m;
    m.format = c.decode<std::string>("format");
    m.version = c.decode<int64_t>("version");
    m.name = c.decode<std::string>("name");
    m.platform = c.decode<CookPlatform>("platform");
    m.textureFamily = c.decode<TextureFamily>("textureFamily");
    m.vertexStride = c.decode<int64_t>("vertexStride");
    m.scenes = c.decode<std::vector<Scene>>("scenes");
    m.assets = c.decode<std::vector<Asset>>("assets");
    m.runtime = c.decodeIfPresent<ProjectRuntimeSettings>("runtime");
    m.engineVersion = c.decodeIfPresent<std::string>("engineVersion");
    m.navigation = c.decodeIfPresent<std::map<std::string, AssetPackBlob>>("navigation");
    m.lighting = c.decodeIfPresent<std::map<std::string, AssetPackBlob>>("lighting");
    return m;
}

} // namespace quarn
