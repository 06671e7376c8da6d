// Dialogue files come from outside, and so does the graph a runner walks:
// any bytes must import (or fail as "not a dialogue") and whatever reads must
// play through lines, choices, conditions, sets, events and reloads without
// a fault, with every state giving the layout its values.
#include "EngineAssets/Dialogue/DialogueImporter.h"
#include "EngineAssets/Dialogue/DialogueLayoutKeys.h"
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "EngineAssets/Database/AssetError.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ImportContext context;
    try {
        DialogueImporter::importBytes(text, context);
    } catch (const AssetError&) {
        return 0;
    }
    DialogueAsset dialogue = DialogueAsset::fromFileData(text);
    DialogueRunner runner(dialogue);
    runner.maxStepsWithoutStopping = 300;
    runner.historyLimit = 32;
    int events = 0;
    runner.onEvent([&](const DialogueEvent&) {
        // Now and then an event restarts the conversation from inside (a
        // few times only: each restart nests in the walk that raised it).
        if (++events % 7 == 0 && events < 50) runner.start();
    });
    runner.onVariableChange([&](const std::string& name, const DialogueValue& value) {
        if (name.size() % 5 == 0) runner.setVariable(name + "!", value);
    });
    runner.start();
    // The bytes pick the moves: advance, an option, or a reload of an edited copy.
    for (size_t i = 0; i < 48; ++i) {
        const uint8_t move = data[(i * 31) % size];
        (void)DialogueLayoutKeys::values(&runner.state(), std::nullopt,
                                         [](const DialogueSpeaker& s) { return s.portrait + "?"; });
        if (runner.line()) {
            runner.advance();
        } else if (const DialogueChoices* choices = runner.choices()) {
            runner.choose(int64_t(move % (choices->options.size() + 1)) - 1);
        } else if (move % 3 == 0 && !dialogue.nodes.empty()) {
            DialogueAsset edited = dialogue;
            edited.nodes.erase(edited.nodes.begin() + std::ptrdiff_t(move % edited.nodes.size()));
            runner.replace(edited);
        } else {
            runner.start();
        }
        if (move % 11 == 0) runner.replace(dialogue);
    }
    (void)runner.history().size();
    return 0;
}
