#pragma once
#include "EngineAssets/ImportedAsset.h"

#include <string>

namespace quarn {

/// What a listing shows of one imported object without rebuilding it.
struct AssetObjectInfo {
    std::string id;
    std::string name;
    AssetKind kind = AssetKind::mesh;
    friend bool operator==(const AssetObjectInfo&, const AssetObjectInfo&) = default;
};

} // namespace quarn
