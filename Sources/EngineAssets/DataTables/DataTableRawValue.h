#pragma once
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <optional>

namespace quarn {

/// A table value as the file holds it: a tree decoder's own value, so
/// "$entity" objects stay objects and nothing is copied; any other decoder
/// decodes one into `storage`, which keeps it alive.
inline const JSONValue& rawValue(Decoder& decoder, std::optional<JSONValue>& storage) {
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) return tree->value();
    return storage.emplace(Coding<JSONValue>::decode(decoder));
}

} // namespace quarn
