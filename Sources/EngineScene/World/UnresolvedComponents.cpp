/*
 * Writes and reads the map from component name to raw JSON as one keyed value, without
 * interpreting the entries.
 */
#include "EngineScene/World/UnresolvedComponents.h"

namespace quarn {

void UnresolvedComponents::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(components, "components");
}

UnresolvedComponents UnresolvedComponents::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    return UnresolvedComponents{c.decode<std::map<std::string, JSONValue>>("components")};
}

} // namespace quarn
