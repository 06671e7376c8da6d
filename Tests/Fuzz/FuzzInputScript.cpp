// Any bytes as an input script: reading answers steps or throws, and a
// player either queues the steps or refuses them with an InputScriptError,
// then plays them without crashing.
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<quarn::InputStep> steps;
    try {
        steps = quarn::JSONValueDecoder().decode<std::vector<quarn::InputStep>>(quarn::JSONValue::parse(bytes));
    } catch (const std::exception&) {
        return 0;
    }
    // Compared as text, where a NaN equals itself.
    quarn::JSONValue written = quarn::JSONValueEncoder().encode(steps);
    auto back = quarn::JSONValueDecoder().decode<std::vector<quarn::InputStep>>(written);
    if (quarn::JSONWriter::compact(quarn::JSONValueEncoder().encode(back)) != quarn::JSONWriter::compact(written))
        std::abort();
    quarn::InputPlayer player;
    try {
        player.enqueue(steps);
    } catch (const quarn::InputScriptError&) {
        return 0;
    }
    quarn::Input input;
    for (int frame = 0; frame < 4 && !player.isIdle(); ++frame) {
        player.apply(input);
        player.advance(player.remaining() / 2 + 0.001);
    }
    return 0;
}
