/*
 * Forms the message of a NetError from its kind and text.
 */
#include "EngineNet/Wire/NetError.h"

namespace quarn {

namespace {
std::string describe(NetError::Kind kind, const std::string& text) {
    return kind == NetError::Kind::malformed ? "malformed packet (" + text + ")" : "unknown component '" + text + "'";
}
} // namespace

// The base is built first, so describe reads text before it is moved.
NetError::NetError(Kind kind, std::string text) : Error(describe(kind, text)), kind(kind), text(std::move(text)) {}

} // namespace quarn
