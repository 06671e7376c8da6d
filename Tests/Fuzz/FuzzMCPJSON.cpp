// Any bytes: the reader either refuses them or yields a value whose compact
// text reads back to an equal value, and that text is stable from then on
// (-0.0 is written "-0" and reads back as the integer 0, its equal).
#include "EngineMCP/JSON.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quarn::JSON value;
    try {
        value = quarn::JSON::parse(std::span<const uint8_t>(data, size));
    } catch (const quarn::JSONParseError&) {
        return 0;
    }
    std::string text = value.text();
    quarn::JSON again = quarn::JSON::parse(text);
    if (!(again == value) || again.hash() != value.hash()) std::abort();
    if (quarn::JSON::parse(again.text()).text() != again.text()) std::abort();
    (void)value.prettyText();
    return 0;
}
