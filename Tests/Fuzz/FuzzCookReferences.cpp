// Any bytes as a scene or an asset's object JSON, scanned the way a cook
// finds what a file reaches: "asset:" references in the bytes and asset
// paths in the JSON, against a small table. Every reference found must be
// spelled in the bytes, and every path reference must be an id of the table.
#include "Engine/Cooking/CookPlan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::unordered_map<std::string, quarn::AssetID>& fuzzPathTable() {
    static const std::unordered_map<std::string, quarn::AssetID> table = {
        {"Textures/wall.png", quarn::AssetID(1, 2)},
        {"Models/crate.gltf", quarn::AssetID(3, 4)},
        {"[draft] notes.txt", quarn::AssetID(5, 6)},
    };
    return table;
}

bool spelledAfterScheme(std::string_view text, const quarn::AssetID& id) {
    const std::string digits = id.description();
    for (std::size_t at = text.find("asset:"); at != std::string_view::npos; at = text.find("asset:", at + 1)) {
        std::string_view rest = text.substr(at + 6, 32);
        if (rest.size() == 32 && std::equal(rest.begin(), rest.end(), digits.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<quarn::AssetID> references = quarn::CookPlan::references(bytes);
    for (const quarn::AssetID& id : references)
        if (!spelledAfterScheme(text, id)) std::abort();
    const std::vector<quarn::AssetID> paths = quarn::CookPlan::pathReferences(bytes, fuzzPathTable());
    const auto& table = fuzzPathTable();
    for (const quarn::AssetID& id : paths)
        if (std::none_of(table.begin(), table.end(), [&](const auto& entry) { return entry.second == id; }))
            std::abort();
    const std::vector<quarn::AssetID> once = quarn::CookPlan::unique(paths);
    if (quarn::CookPlan::unique(once) != once || once.size() > 3) std::abort();
    return 0;
}
