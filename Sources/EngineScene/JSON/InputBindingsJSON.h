#pragma once
#include "EngineCore/Input/InputBindings.h"

#include <string>
#include <string_view>

namespace quarn {

/// Reads an input map from the bytes of a JSON document. Every member is
/// required; other members are ignored. Throws the first problem met: the
/// parser's error for text that is not JSON, else a `DecodingError` (a
/// missing member, a wrong type, a binding naming no case or two, an unknown
/// source or stick). No partial map is ever returned.
InputBindings inputBindingsFromJSON(std::string_view bytes);

/// The map as pretty-printed JSON with every object's members sorted by
/// name. Writing the same map twice gives the same bytes.
std::string inputBindingsJSON(const InputBindings& map);

} // namespace quarn
