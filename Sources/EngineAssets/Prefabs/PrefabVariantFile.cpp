/*
 * Converts prefab variants to and from their JSON file bytes, and applies a list of overrides to a
 * subtree of a world. Saving a variant and creating one in the database go through the same byte
 * builder, so both give one layout. Reading parses the text once and decodes the tree twice: first
 * the header, to tell whether it is a variant, then the full file.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EngineAssets/Prefabs/World+PrefabVariants.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"

#include <map>
#include <string>

namespace quarn {

namespace {

// Only "format", and only when it is a string.
struct VariantHeader {
    std::optional<std::string> format;
    static VariantHeader decode(Decoder& decoder) {
        return VariantHeader{decoder.container().decodeIfPresent<std::string>("format")};
    }
};

std::vector<uint8_t> variantFileBytes(const PrefabVariant::File& file) {
    // The engine's file layout without the numeric-array compaction and the
    // final line break.
    std::string text = PlainJSON::encode(file);
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

// These four keys must match the ones decode asks for. They are looked up by name, so the two
// orders may differ.
void PrefabVariant::File::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(base, "base");
    c.encode(format, "format");
    c.encode(overrides, "overrides");
    c.encode(version, "version");
}

PrefabVariant::File PrefabVariant::File::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    File file;
    file.format = c.decode<std::string>("format");
    file.version = c.decode<int64_t>("version");
    file.base = c.decode<AssetReference>("base");
    file.overrides = c.decode<std::vector<PrefabOverride>>("overrides");
    return file;
}

// Text that does not parse or has another format gives none; a file with the right format that
// cannot be used throws instead.
std::optional<PrefabVariant> PrefabVariant::fromFileData(std::span<const uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    JSONValue tree;
    try {
        tree = JSONValueParser::parse(text, {.entityReferences = false});
        VariantHeader header = AssetJSON::decode<VariantHeader>(tree);
        // A missing format is an empty optional, which is unequal to any string, so it ends here
        // too.
        if (header.format != format) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // This stands outside the try block, so a decoding error in a real variant reaches the caller
    // instead of turning into none.
    File file = AssetJSON::decode<File>(tree);
    if (file.version > currentVersion) throw AssetError::unreadable("written by a newer engine");
    return PrefabVariant(std::move(file.base), std::move(file.overrides));
}

// The version read from a file is not kept, so a variant loaded from an older file is written back
// with currentVersion.
std::vector<uint8_t> PrefabVariant::fileData() const {
    return variantFileBytes(File{std::string(format), currentVersion, base, overrides});
}

void applyVariantOverrides(World& world, std::span<const PrefabOverride> overrides, Entity root) {
    assertMainThread("applyVariantOverrides");
    std::map<std::string, Entity> entities;
    // The subtree's own identifiers, as text, serve as the local IDs. An entity without one gets
    // no entry.
    for (Entity entity : subtreeOrder(world, root))
        if (std::optional<EntityID> id = world.id(entity)) entities.emplace(id->description(), entity);
    PrefabSpace space = PrefabSpace::entitySpace(world, entities);
    applyOverrides(world, overrides, space, entities);
}

AssetID createPrefabVariant(AssetDatabase& database, const AssetReference& base,
                            std::span<const PrefabOverride> overrides, std::string_view path) {
    assertMainThread("createPrefabVariant");
    std::vector<uint8_t> bytes = variantFileBytes(PrefabVariant::File{
        std::string(PrefabVariant::format), PrefabVariant::currentVersion, base,
        std::vector<PrefabOverride>(overrides.begin(), overrides.end())});
    return database.createPrefab(bytes, path);
}

} // namespace quarn
