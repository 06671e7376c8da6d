// Any text read as a file of type T: reading answers a value or throws, and a
// value read writes out as text that reads back to the same text.
#pragma once

#include "EngineScene/JSON/AssetJSON.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace quarn::fuzz {

template <class T>
void fileRoundTrip(std::string_view text) {
    std::string written;
    try {
        written = AssetJSON::encode(AssetJSON::decodeFile<T>(text));
    } catch (const std::exception&) {
        return;
    }
    if (AssetJSON::encode(AssetJSON::decodeFile<T>(written)) != written) std::abort();
}

} // namespace quarn::fuzz
