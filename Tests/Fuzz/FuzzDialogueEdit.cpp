// Edit batches come from tools and agents: any bytes must read as a batch or
// fail with a decoding or parse error, and a batch applied to any dialogue
// must give a dialogue that writes and reads back, or refuse with a
// DialogueError and leave the dialogue as it was. The input is the dialogue's
// bytes, a NUL byte and the batch's bytes; without a NUL, the whole input is
// the batch for the starter dialogue.
#include "EngineAssets/Dialogue/DialogueEdit.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    DialogueAsset dialogue = DialogueAsset::starter();
    std::string_view batchText = input;
    if (split != std::string_view::npos) {
        batchText = input.substr(split + 1);
        try {
            dialogue = DialogueAsset::fromFileData(input.substr(0, split));
        } catch (const Error&) {
            return 0;
        }
    }
    DialogueEdit edit;
    try {
        edit = DialogueEdit::fromJSON(batchText);
    } catch (const Error& error) {
        (void)DialogueAsset::describe(error);
        return 0;
    }
    // Whatever reads writes back and reads again.
    (void)DialogueEdit::fromJSON(AssetJSON::encode(edit));

    const DialogueAsset before = dialogue;
    try {
        DialogueAsset after = dialogue.applying(edit);
        for (const DialogueNode& node : after.nodes)
            if (!node.position) std::abort();
        (void)DialogueAsset::fromFileData(after.fileData());
    } catch (const DialogueError& error) {
        (void)DialogueAsset::describe(error);
    }
    if (dialogue != before) std::abort();

    // The steps on their own: a failing link changes nothing.
    if (edit.connect)
        for (const DialogueConnection& connection : *edit.connect) {
            DialogueAsset kept = dialogue;
            try {
                dialogue.connect(connection);
            } catch (const DialogueError&) {
                if (dialogue != kept) std::abort();
            }
        }
    dialogue.generateKeys(edit.generateKeys.value_or("k"));
    dialogue.placeUnpositionedNodes();
    return 0;
}
