// Any bytes as sidecar text: whenever the one-pass reading answers, the
// generic reading answers the same record, and the reading that picks
// between them gives the generic result or error.
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstdlib>
#include <string>

namespace {

std::string outcomeOf(std::string_view text, bool generic) {
    try {
        quarn::AssetSidecar s = generic ? quarn::AssetJSON::decodeFile<quarn::AssetSidecar>(text)
                                        : quarn::AssetSidecar::decodeText(text);
        return s.id.description() + '\0' + s.importer.value_or("\1") + '\0' +
               (s.settings ? quarn::AssetJSON::text(*s.settings) : std::string("\1"));
    } catch (const std::exception& error) {
        return std::string("error\0", 6) + error.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string generic = outcomeOf(text, true);
    if (quarn::AssetSidecar::decodePlain(text) && generic.starts_with(std::string_view("error\0", 6))) std::abort();
    if (outcomeOf(text, false) != generic) std::abort();
    return 0;
}
