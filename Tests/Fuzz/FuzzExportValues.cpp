// Any bytes as an export's options or report, and as a folder URL. Reading
// answers a value or throws; a value read writes out as text that reads back
// to the same text; a URL read names an absolute, standardized folder whose
// URL reads back to the same folder.
#include "Engine/Packaging/GameExportOptions.h"
#include "Engine/Packaging/GameExportReport.h"
#include "EngineAssets/Project/Project.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstdlib>

namespace {

template <class T>
void exportRoundTrip(std::string_view text) {
    std::string written;
    try {
        written = quarn::AssetJSON::encode(quarn::AssetJSON::decodeFile<T>(text));
    } catch (const std::exception&) {
        return;
    }
    if (quarn::AssetJSON::encode(quarn::AssetJSON::decodeFile<T>(written)) != written) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    exportRoundTrip<quarn::GameExportOptions>(text);
    exportRoundTrip<quarn::GameExportReport>(text);
    if (std::optional<std::filesystem::path> folder = quarn::GameExportOptions::folder(text)) {
        if (folder->string().find('\0') != std::string::npos || *folder != quarn::standardizedPath(*folder))
            std::abort();
        if (quarn::GameExportOptions::folder(quarn::GameExportOptions::folderURL(*folder)) != *folder) std::abort();
    }
    return 0;
}
