// Any bytes as each of a project's own files: a project file, an asset
// sidecar and a Library index. Reading answers a record or throws, and a
// record read writes out as text that reads back to the same text; an
// index reads the same in one pass as through its tree.
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineAssets/Database/LibraryIndex.h"
#include "EngineAssets/Project/Project.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Fuzz/FuzzRoundTrip.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    quarn::fuzz::fileRoundTrip<quarn::ProjectSettings>(text);
    quarn::fuzz::fileRoundTrip<quarn::AssetSidecar>(text);
    // The one-pass reading of an index agrees with the tree reading on any bytes.
    std::string tree;
    try {
        quarn::LibraryIndex index = quarn::LibraryIndex::fromJSON(quarn::JSONValue::parse(text));
        if (index.version == 1) tree = quarn::AssetJSON::text(index.json());
    } catch (const std::exception&) {
    }
    if (tree.empty()) tree = quarn::AssetJSON::text(quarn::LibraryIndex().json());
    if (quarn::AssetJSON::text(quarn::LibraryIndex::parse(std::span(data, size)).json()) != tree) std::abort();
    std::string written;
    try {
        written = quarn::AssetJSON::text(quarn::LibraryIndex::fromJSON(quarn::JSONValue::parse(text)).json());
    } catch (const std::exception&) {
        return 0;
    }
    if (quarn::AssetJSON::text(quarn::LibraryIndex::fromJSON(quarn::JSONValue::parse(written)).json()) != written)
        std::abort();
    return 0;
}
