// A layout that reads becomes live widgets: whatever its records, sizes,
// colours, parents, transitions and values, the view must build, fit itself
// to a few screens, apply values, run its transitions and tweens, take
// presses and changes and draw without a fault.
#include "Engine/GameUI/UIBuildView.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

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
    if (layout.widgets.size() > 64) return 0;
    static std::shared_ptr<UIContext> context = UIContext::make(UITheme::game());
    static Input input;
    std::shared_ptr<UIBuildView> view = UIBuildView::make(layout, "fuzz");
    context->root()->addChild(view);
    UIDrawList list;
    const std::array<std::array<float, 2>, 3> screens{{{1280, 720}, {3, 2000}, {1920, 1080}}};
    for (const auto& screen : screens) {
        context->update(input, 0.05f, screen, 1);
        list.beginFrame(int64_t(screen[0]), int64_t(screen[1]), 1);
        context->draw(list);
    }
    view->hide(true);
    for (const UIBuildWidget& w : layout.widgets) {
        (void)view->press(w.id);
        (void)view->change(w.id, JSONValue(0.5));
        (void)view->change(w.id, JSONValue(true));
        (void)view->change(w.id, JSONValue(w.text));
        if (!w.bind.empty()) view->set(w.bind, JSONValue(int64_t(7)));
        if (!w.visibleWhen.empty()) view->set(w.visibleWhen, JSONValue(false));
    }
    view->show(true);
    for (int i = 0; i < 3; ++i) {
        context->update(input, 0.2f, {800, 600}, 1);
        list.beginFrame(800, 600, 1);
        context->draw(list);
    }
    view->removeFromParent();
    return 0;
}
