/*
 * Builds small asset packs in memory for tests. sceneText turns entity names into scene text, and
 * packWith stores such texts with a writer, lists them in a manifest and hands the finished bytes
 * to a shared, read-only pack.
 */
#pragma once
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Packs/AssetPackManifest.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::test {

/// A scene of named root entities, in the scene file's form.
inline std::string sceneText(const std::vector<std::string>& names) {
    // Names are pasted in without escaping, so they must not contain quotes or backslashes.
    std::string entities;
    for (size_t i = 0; i < names.size(); ++i) {
        // The id is the position in the list: {"A", "B"} gives ids 0 and 1, with a comma before
        // the second object.
        entities += std::string(i ? "," : "") + "{\"components\":{\"Name\":{\"value\":\"" + names[i] +
                    "\"},\"Transform\":{\"position\":[0,0,0],\"rotation\":[0,0,0,1],\"scale\":[1,1,1]}},\"id\":" +
                    std::to_string(i) + "}";
    }
    return "{\"entities\":[" + entities + "],\"format\":\"Quarn.Scene\",\"version\":2}";
}

/// An in-memory pack named `name` holding the scenes (path, text) in order.
inline std::shared_ptr<const AssetPack> packWith(const std::vector<std::pair<std::string, std::string>>& scenes,
                                                 std::optional<ProjectRuntimeSettings> runtime = std::nullopt,
                                                 std::optional<std::string> engineVersion = std::nullopt,
                                                 const std::string& name = "test.pack") {
    AssetPackFormat::Writer writer;
    std::vector<AssetPackManifest::Scene> entries;
    // Texts are added before finish, because the manifest needs the value add returns for each
    // one.
    for (const auto& [path, text] : scenes)
        entries.push_back({path, writer.add(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))});
    AssetPackManifest manifest("Test game", CookPlatform::current(), TextureFamily::machine(), 64, std::move(entries),
                               {}, std::move(runtime), std::move(engineVersion));
    return std::make_shared<const AssetPack>(writer.finish(manifest), name, true);
}

} // namespace quarn::test
