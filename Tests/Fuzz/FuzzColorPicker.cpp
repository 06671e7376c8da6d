// Typed text reaches the colour picker's hex field: any bytes typed, erased
// and submitted, mixed with the picker's keys and focus changes, must leave
// the hue, saturation and value finite in 0...1, the field's text valid
// UTF-8, and the field showing a "#RRGGBB" code whenever editing ends.
#include "EngineCore/Text/UTF8.h"
#include "EngineUI/Controls/ColorPicker.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool inUnit(float v) { return std::isfinite(v) && v >= 0 && v <= 1; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    static const std::shared_ptr<UIContext> context = [] {
        auto c = UIContext::make(UITheme::dark());
        c->setViewport({400, 300}, 1);
        return c;
    }();
    auto picker = std::make_shared<ColorPicker>(UIColor{0.3f, 0.6f, 0.9f, 1}, "pick");
    context->root()->addChild(picker);
    context->layoutIfNeeded();
    const std::shared_ptr<TextField>& field = picker->hexField();
    context->focus(field, false);

    // Each control byte picks an action; the bytes after it up to the next
    // control byte are typed.
    std::size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        std::size_t end = i;
        while (end < size && data[end] != 0xFF) ++end;
        std::string_view typed(reinterpret_cast<const char*>(data + i), end - i);
        i = end + (end < size);
        switch (op % 8) {
        case 0: context->textEntered(typed); break;
        case 1: context->keyPressed({Key::backspace, {}, false}); break;
        case 2: context->keyPressed({Key::enter, {}, false}); break;
        case 3: context->focus(picker, false); break;
        case 4: context->focus(field, false); break;
        case 5: {
            static const Key keys[] = {Key::pageUp, Key::pageDown, Key::left, Key::right, Key::up, Key::down};
            context->keyPressed({keys[op / 8 % 6], op & 0x40 ? KeyModifiers::shift : KeyModifiers{}, false});
            break;
        }
        case 6: field->setText(utf8::repaired(typed)); break;
        default: picker->setColor(UIColor::fromHexString(typed).value_or(UIColor{0, 0, 0, 1})); break;
        }
        const HSV hsv = picker->hsv();
        if (!inUnit(hsv.h) || !inUnit(hsv.s) || !inUnit(hsv.v)) std::abort();
        if (context->focusedWidget() == field && !utf8::isValid(field->text())) std::abort();
    }
    // Ending an edit always leaves a canonical code.
    context->focus(field, false);
    context->focus(nullptr, false);
    const std::string& shown = field->text();
    if (shown.size() != 7 || shown[0] != '#' || !UIColor::fromHexString(shown)) std::abort();
    static UIDrawList list;
    list.beginFrame(400, 300, 1);
    picker->paint(list, context->theme());
    picker->removeFromParent();
    return 0;
}
