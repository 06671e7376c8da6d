#pragma once

namespace quarn {

class JSONValue;

/// What a decoding error says it found instead: "a number", "a JSON array",
/// "a JSON object" and so on.
/// Non-finite numbers come from their texts, so they name "a string".
const char* foundKindText(const JSONValue& value);

} // namespace quarn
