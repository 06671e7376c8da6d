// UI layout files come from outside: any bytes must read as a layout or fail
// with a decoding or parse error, and whatever reads must write back, read
// again and answer every tree query, validation and value binding without
// a fault; validation must never throw.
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
    } catch (const Error& error) {
        (void)UIBuild::describe(error);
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
        (void)UIBuild::fill(widget.text, layout.values);
        (void)UIBuild::isVisible(widget.visibleWhen, layout.values);
        (void)widget.valueKeys();
    }
    for (const auto& [key, value] : layout.values) {
        (void)UIBuild::display(value);
        (void)UIBuild::number(&value);
        (void)UIBuild::truthy(&value);
    }
    (void)layout.validate([](const std::string& image) { return image.size() % 2 == 0; });
    (void)layout.valueKeys();
    (void)layout.events();
    (void)layout.scaleMode.factor(layout.size, {1280, 720});
    for (const auto& [name, color] : layout.colors) (void)UIBuild::hexColor(color);
    return 0;
}
