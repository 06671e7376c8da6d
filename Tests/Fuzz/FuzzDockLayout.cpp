// Any bytes as a dock layout file: decoding fails only with the reader's
// errors; a decoded layout restores into a dock space of eight panels, whose
// own layout writes, reads back equal, and lays out.
#include "EngineScene/JSON/JSONValue.h"
#include "EngineUI/Containers/DockPanel.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Docking/DockSpace.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DockLayout layout;
    try {
        layout = DockLayout::decode(bytes);
    } catch (const DecodingError&) {
        return 0;
    } catch (const JSONValueParser::ParseError&) {
        return 0;
    }
    static std::shared_ptr<UIContext> context = [] {
        auto c = UIContext::make(UITheme::dark());
        c->setViewport({800, 600}, 1);
        return c;
    }();
    auto space = std::make_shared<DockSpace>("dock");
    context->root()->addChild(space);
    for (const char* id : {"A", "B", "C", "D", "E", "F", "G", "H"})
        space->addPanel(std::make_shared<DockPanel>(id, id, std::make_shared<Label>(id, LabelRole::body, id), true,
                                                    std::array<float, 2>{40, 30}));
    space->restoreLayout(layout);
    const DockLayout live = space->currentLayout();
    std::string text;
    try {
        text = live.jsonData();
    } catch (const DockLayoutError&) {
        std::abort();
    }
    if (!(DockLayout::decode(text) == live)) std::abort();
    context->layoutIfNeeded();
    space->removeFromParent();
    return 0;
}
