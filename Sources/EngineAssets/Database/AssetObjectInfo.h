#pragma once
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineCore/Coding.h"

#include <string>

namespace quarn {

/// What a listing shows of one imported object without rebuilding it.
struct AssetObjectInfo {
    /// The sub-asset name of a reference to it.
    std::string id;
    std::string name;
    AssetKind kind = AssetKind::mesh;

    /// All three keys, all required; an unknown kind fails.
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(id, "id");
        c.encode(name, "name");
        c.encode(kind, "kind");
    }
    static AssetObjectInfo decode(Decoder& decoder) {
        auto c = decoder.container();
        return {c.decode<std::string>("id"), c.decode<std::string>("name"), c.decode<AssetKind>("kind")};
    }
    friend bool operator==(const AssetObjectInfo&, const AssetObjectInfo&) = default;
};

} // namespace quarn
