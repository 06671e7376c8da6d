// Edit batches come from outside too (an editor or an agent): any bytes must
// read as an edit or fail with a decoding or parse error, and a batch must
// apply whole or fail with one UIBuildError, leaving a layout that writes
// back and reads again.
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UIBuildEdit.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    UIBuildEdit edit;
    try {
        edit = AssetJSON::decodeFile<UIBuildEdit>(text);
    } catch (const Error&) {
        return 0;
    }
    (void)AssetJSON::decodeFile<UIBuildEdit>(AssetJSON::encode(edit));
    // A nested layout, so moves and renames have links to follow.
    UIBuild layout = UIBuild::menu();
    layout.widgets.push_back(UIBuild::starter().widgets[0]);
    layout.widgets.back().parent = "menu";
    layout.navigation = {"play", "options", "quit"};
    layout.focus = "play";
    layout.widgets[2].navDown = "options";
    const std::string before = layout.fileData();
    try {
        UIBuild edited = layout.applying(edit);
        (void)AssetJSON::decodeFile<UIBuild>(edited.fileData());
        (void)edited.validate();
    } catch (const UIBuildError&) {
    }
    if (layout.fileData() != before) std::abort();
    return 0;
}
