#pragma once
// How the terrain importer reads the files a ".terrain" names: project
// paths (a leading "Assets/" dropped) read as dependencies from the
// importing file's folder.
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineMeshBuild/Import/AssetsPrefix.h"
#include "EngineCore/Text/UTF8.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::meshbuild {

/// Trimmed of spaces and tabs, one leading "Assets/" dropped.
inline std::string_view terrainAssetPath(std::string_view text) {
    return withoutAssetsFolder(utf8::trimmingSpacesAndTabs(text));
}

/// The bytes of a project path the table holds, recorded as a dependency;
/// none when the table lacks it or the read fails.
inline std::optional<std::vector<uint8_t>> terrainReadAsset(std::string_view path, ImportContext& context) {
    if (path.empty() || !context.assetsByPath.contains(path)) return std::nullopt;
    const std::string relative = assetsPrefix(context.assetPath) + std::string(path);
    try {
        return context.readDependency(relative);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quarn::meshbuild
