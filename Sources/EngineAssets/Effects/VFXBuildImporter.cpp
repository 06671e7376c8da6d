/*
 * Turns the bytes of an effect description into one prefab plus a flipbook texture for each sprite
 * it can draw. importAsset fetches the bytes and hands them to importBytes, which decodes them,
 * passes on the checker's problems as warnings and converts the emitters in order. For an emitter,
 * texture resolves the name and, for a sprite, has flipbook draw the sheet, then writes the grid
 * back into the converted emitter. One asset and one namer serve the whole import, and the prefab
 * is added after the textures. Failing to fetch or decode throws, while a texture that can't be
 * resolved only warns.
 */
#include "EngineAssets/Effects/VFXBuildImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/Files/SubAssetNamer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace quarn {

namespace {

// Used for both fetching and decoding, so either failure surfaces as the same kind of error with
// the underlying message at its end.
AssetError notAVFXFile(const std::exception& error) {
    return AssetError::unreadable(std::string("not a vfx file: ") + error.what());
}

// Changes only the bytes A to Z, so the result doesn't depend on the locale and multi-byte UTF-8
// passes through unaltered.
std::string lowercasedASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return text;
}

/// The asset path of an asset of the context's table: none when no path
/// leads to it.
std::optional<std::string> pathOf(const AssetID& id, const ImportContext& context) {
    // The table is keyed by path, so finding an ID takes a linear walk; if several paths lead to
    // one asset, the first in table order wins.
    for (const auto& [path, asset] : context.assetsByPath.all())
        if (asset == id) return path;
    return std::nullopt;
}

/// The first tag's frames, clamped into the sprite, or every frame.
std::pair<int64_t, int64_t> playedFrames(const PixelSprite& sprite, std::string_view tag, const std::string& e,
                                         const std::string& spritePath, ImportContext& context) {
    // The caller has already turned away sprites without frames, so `count - 1` is at least 0 and
    // the clamps below get a valid range.
    const int64_t count = int64_t(sprite.frames.size());
    if (tag.empty()) return {0, count - 1};
    for (const PixelSprite::Tag& candidate : sprite.tags) {
        if (candidate.name != tag) continue;
        // `to` is clamped from `from` upward, so the range holds at least one frame. With 8
        // frames, a tag of 5 to 20 plays 5 to 7, and a tag of 6 to 2 plays 6 alone.
        const int64_t from = std::clamp<int64_t>(candidate.from, 0, count - 1);
        return {from, std::clamp<int64_t>(candidate.to, from, count - 1)};
    }
    context.warn(e + "': the sprite '" + spritePath + "' has no tag '" + std::string(tag) + "'; every frame plays");
    return {0, count - 1};
}

} // namespace

ImportedAsset VFXBuildImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw notAVFXFile(error);
    }
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset VFXBuildImporter::importBytes(std::string_view bytes, ImportContext& context) {
    VFXBuild build;
    try {
        build = VFXBuild::fromFileData(bytes);
    } catch (const std::exception& error) {
        throw notAVFXFile(error);
    }
    const std::string base = pathDeletingExtension(pathLastComponent(context.assetPath));
    // A build with problems is still converted, so nothing below may rely on the checks having
    // passed.
    for (std::string& problem : VFXBuildCheck::problems(build)) context.warn(std::move(problem));

    // Spawn indices: the root is 0 and emitter k is k + 1; the first of a
    // name is the one links reach.
    std::unordered_map<std::string_view, int64_t> nodeOfName;
    // Filled before any emitter is converted, so a link can name a later one. The keys are views
    // into `build`, whose emitters must stay in place while links are looked up. Names spark,
    // smoke, spark give spark 1 and smoke 2.
    for (size_t k = 0; k < build.emitters.size(); ++k) nodeOfName.try_emplace(build.emitters[k].name, int64_t(k) + 1);

    ImportedAsset asset;
    SubAssetNamer namer;
    std::vector<PrefabNode> children;
    children.reserve(build.emitters.size());
    for (size_t k = 0; k < build.emitters.size(); ++k) {
        const VFXEmitter& emitter = build.emitters[k];
        ParticleEmitter converted = emitter.particleEmitter();
        if (std::optional<AssetReference> reference = texture(emitter, int64_t(k), converted, asset, namer, context))
            converted.texture = TextureHandle(*reference);

        std::vector<int64_t> targets;
        // The cap applies to the list as written, so links skipped below still use up places.
        const size_t considered = std::min(emitter.subEmitters.size(), ParticleEmitter::maxSubEmitters);
        for (size_t i = 0; i < considered; ++i) {
            const VFXSubEmitter& link = emitter.subEmitters[i];
            // Skipping comes before either list grows: `converted.subEmitters` and `targets` have
            // to match entry for entry.
            if (link.emitter.empty() || link.emitter == emitter.name) continue;
            const int64_t count = std::clamp<int64_t>(link.count, 1, ParticleEmitter::maxSubEmitterCount);
            converted.subEmitters.emplace_back(link.trigger, EntityRef::none, count, link.inheritVelocity);
            const auto found = nodeOfName.find(link.emitter);
            // -1 stands for a name that no emitter has. The entry is kept so that later targets
            // still line up with their sub-emitters.
            targets.push_back(found == nodeOfName.end() ? -1 : found->second);
        }

        PrefabNode node(emitter.name, emitter.transform());
        node.particles = std::move(converted);
        if (!targets.empty()) node.subEmitterNodes = std::move(targets);
        children.push_back(std::move(node));
    }

    // The indices in `nodeOfName` count on this layout, the root first and then its children in
    // emitter order; another node put before or between them would shift the links.
    PrefabNode root(base, Transform());
    root.children = std::move(children);
    const std::string id = namer.id("prefab", base, 0);
    asset.add(id, base, AssetObject::prefab(PrefabAsset(std::vector<PrefabNode>{std::move(root)})));
    asset.main = id;
    return asset;
}

// Changes `converted` and `asset` only when a sheet has been built, after the last check has
// passed. A blank name gives none without a warning; the other ways to end with none warn first.
std::optional<AssetReference> VFXBuildImporter::texture(const VFXEmitter& emitter, int64_t index,
                                                        ParticleEmitter& converted, ImportedAsset& asset,
                                                        SubAssetNamer& namer, ImportContext& context) {
    const std::string text(utf8::trimmingHorizontalWhiteSpace(emitter.texture));
    if (text.empty()) return std::nullopt;
    // The closing quote is left off, so a message built on `e` has to begin with it.
    const std::string e = "emitter '" + emitter.name;
    const auto noTexture = [&] {
        context.warn(e + "': no texture '" + text + "'");
        return std::nullopt;
    };

    AssetID id;
    std::optional<std::string> subAsset;
    std::optional<std::string> path;
    if (text.starts_with(AssetReference::scheme)) {
        std::optional<AssetReference> reference = AssetReference::parse(text);
        if (!reference) return noTexture();
        id = reference->asset;
        subAsset = reference->subAsset;
        path = pathOf(id, context);
        // Without a path the file type can't be told, so the reference is passed on as it stands
        // and no warning is given.
        if (!path) return AssetReference(id, subAsset.value_or("texture"));
    } else {
        std::string_view named = text;
        named = withoutAssetsFolder(named);
        // An exact table path is tried first and so wins over whatever `context.asset` would find
        // for the same text.
        if (std::optional<AssetID> found = context.assetsByPath.find(named)) {
            id = *found;
            path = std::string(named);
        } else if (std::optional<AssetID> relative = context.asset(named)) {
            id = *relative;
            path = pathOf(id, context);
            if (!path) return AssetReference(id, std::string("texture"));
        } else {
            return noTexture();
        }
    }
    if (lowercasedASCII(pathFileExtension(*path)) != "sprite") return AssetReference(id, subAsset.value_or("texture"));

    // The sprite is read by its table path from the effect's folder, never
    // by the description's text.
    const size_t folders = pathPieces(context.assetPath).size();
    std::string relative;
    for (size_t i = 1; i < folders; ++i) relative += "../";
    relative += *path;
    const auto unreadable = [&] {
        context.warn(e + "': can't read the sprite '" + *path + "'");
        return std::nullopt;
    };
    PixelSprite sprite;
    try {
        const std::vector<uint8_t> bytes = context.readDependency(relative);
        sprite = PixelSprite::fromFileData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return unreadable();
    }
    if (sprite.frames.empty() || sprite.width <= 0 || sprite.height <= 0) return unreadable();

    const auto [first, last] =
        playedFrames(sprite, utf8::trimmingHorizontalWhiteSpace(emitter.spriteTag), e, *path, context);
    std::optional<Flipbook> book = flipbook(sprite, first, last);
    if (!book) return unreadable();
    converted.atlasColumns = book->columns;
    converted.atlasRows = book->rows;
    converted.frameCount = book->frames;

    const std::string objectID = namer.id("texture", emitter.name, index);
    asset.add(objectID, emitter.name, AssetObject::texture(TextureAsset(std::move(book->sheet), true, false)));
    return context.reference(objectID);
}

std::optional<VFXBuildImporter::Flipbook> VFXBuildImporter::flipbook(const PixelSprite& sprite, int64_t first,
                                                                     int64_t last) {
    const int64_t width = sprite.width, height = sprite.height;
    if (width <= 0 || height <= 0 || width > maxSpriteSide || height > maxSpriteSide) return std::nullopt;
    // A reversed range counts as 0 frames and still yields one transparent cell. A longer range is
    // cut after 4096 frames, which fill a 64 by 64 grid exactly.
    const int64_t n = std::min(std::max<int64_t>(last - first + 1, 0), maxFlipbookFrames);
    // Ten frames of 32 by 16 give ceil(3.16) = 4 columns and (10 + 3) / 4 = 3 rows, so the sheet
    // is 128 by 48 and takes 24576 bytes.
    const int64_t columns = std::clamp<int64_t>(int64_t(std::ceil(std::sqrt(double(std::max<int64_t>(n, 1))))), 1,
                                                maxFlipbookColumns);
    const int64_t rows = std::max<int64_t>((n + columns - 1) / columns, 1);
    // Both factors are at most 64 × 16384, so the product fits; the cap
    // keeps a huge sprite from taking gigabytes.
    const int64_t sheetWidth = columns * width, sheetHeight = rows * height;
    const int64_t bytes = sheetWidth * sheetHeight * 4;
    if (bytes > maxSheetBytes) return std::nullopt;

    std::vector<uint8_t> pixels(size_t(bytes), 0);
    const size_t rowBytes = size_t(width) * 4;
    for (int64_t i = 0; i < n; ++i) {
        const Image frame = sprite.image(first + i);
        // The row copies assume the sprite's own size. A frame of another size leaves its cell
        // transparent, and later frames keep their places.
        if (frame.width() != width || frame.height() != height) continue;
        // In that 4-column sheet, frame 6 sits in column 2 of row 1, at x 64 and y 16.
        const int64_t x = (i % columns) * width, y = (i / columns) * height;
        for (int64_t row = 0; row < height; ++row)
            std::memcpy(pixels.data() + size_t(((y + row) * sheetWidth + x) * 4),
                        frame.pixels().data() + size_t(row) * rowBytes, rowBytes);
    }
    return Flipbook{Image(sheetWidth, sheetHeight, std::move(pixels)), columns, rows, n};
}

} // namespace quarn
