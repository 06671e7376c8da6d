#pragma once
// The profile importer, counting every import it runs, so tests and
// benchmarks can see when a volume's profile is read again.
#include "EngineAssets/PostProcessing/PostFXImporter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::test {

struct CountingPostFXImporter {
    using Settings = NoImportSettings;
    static inline int64_t imports = 0;
    std::string name() const { return "postfx"; }
    std::vector<std::string> fileExtensions() const { return {"postfx"}; }
    int64_t version() const { return 2; }
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const {
        ++imports;
        return PostFXImporter().importAsset(context, settings);
    }
};

} // namespace quarn::test
