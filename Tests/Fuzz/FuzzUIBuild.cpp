// UI layout files come from outside: any bytes must read as a layout or fail
// with a decoding or parse error, and whatever reads must write back, read
// again and answer every tree query without a fault.
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    UIBuild layout;
    try {
        layout = AssetJSON::decodeFile<UIBuild>(text);
    } catch (const Error&) {
        return 0;
    }
    (void)AssetJSON::decodeFile<UIBuild>(layout.fileData());
    UIBuildIndex index(layout.widgets);
    for (const UIBuildWidget& widget : layout.widgets) {
        (void)index.effectiveParent(widget);
        (void)layout.subtree(widget.id);
        (void)layout.children(widget.id);
        (void)index.uniqueID(widget.id);
        (void)UIBuild::hexColor(widget.color);
        if (widget.show) (void)widget.show->pose(widget.value);
    }
    (void)layout.scaleMode.factor(layout.size, {1280, 720});
    for (const auto& [name, color] : layout.colors) (void)UIBuild::hexColor(color);
    return 0;
}
