#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The importer of Wavefront OBJ text: one indexed triangle mesh per object
/// or group, and a prefab placing them all. Material statements and every
/// other statement are ignored.
struct OBJImporter {
    struct Settings {
        /// Multiplies every position coordinate.
        float scale = 1;
        /// Replaces texture coordinate v by 1 - v.
        bool flipV = true;

        /// Both keys always.
        void encode(Encoder& encoder) const;
        /// Both keys required; a scale that is not finite fails.
        static Settings decode(Decoder& decoder);
        bool operator==(const Settings&) const = default;
    };

    /// One parsed object: its vertices never shared with another object.
    struct Object {
        std::optional<std::string> name;
        MeshGeometry geometry;

        bool operator==(const Object&) const = default;
    };

    std::string name() const { return "obj"; }
    std::vector<std::string> fileExtensions() const { return {"obj"}; }
    int64_t version() const { return 1; }
    Settings defaultSettings() const { return {}; }
    /// The mesh objects in file order, then the prefab; fails with
    /// AssetError::unreadable ("not UTF-8 text", "no faces" or a parse error).
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    /// One pass over the text; lines break at LF, VT, FF, CR (CR LF once),
    /// U+0085, U+2028 and U+2029. Fails with AssetError::unreadable "bad
    /// numbers on line {n}" or "bad face index on line {n}"; faces with
    /// fewer than three corners are skipped and counted in one warning.
    static std::vector<Object> parse(std::string_view text, const Settings& settings,
                                     const std::function<void(std::string)>& warn);
};

} // namespace quarn
