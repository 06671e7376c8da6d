// Any bytes as a first text and then as a script of edits with arbitrary
// indices and limits: the buffer's text stays valid UTF-8 with no control
// characters, its boundaries match a whole segmentation, and caret and
// anchor stay in 0...count. A field fed the same script as events, clicks
// at any x included, keeps the same guarantees.
#include "EngineCore/Input/TextInput.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineUI/Fields/TextEditBuffer.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Aborts instead of returning a result, since the fuzzer reports an abort as a finding. It runs
// after each op on both buffers, so a broken rule points at the op just applied.
void checkTextBuffer(const quarn::TextEditBuffer& b) {
    using namespace quarn;
    // Sanitising stored text again must change nothing.
    if (!utf8::isValid(b.text()) || TextOffsets::sanitized(b.text()) != b.text()) std::abort();
    if (b.caret() < 0 || b.caret() > b.count() || b.anchor() < 0 || b.anchor() > b.count()) std::abort();
    // Recounts graphemes from the text itself, so a count that an edit left behind shows up here.
    if (int64_t(utf8::graphemeCount(b.text())) != b.count()) std::abort();
    if (b.byteOffset(b.count()) != b.text().size()) std::abort();
}

// Takes one signed byte and moves i past it: 0xFE gives -2, while 0x7F and 0x80 stretch to the
// int64_t extremes to provoke overflow. At the end of the input it gives 0 and leaves i alone.
int64_t fuzzIndex(const uint8_t* data, std::size_t size, std::size_t& i) {
    int64_t v = 0;
    if (i < size) v = int64_t(int8_t(data[i++]));
    if (v == 127) return std::numeric_limits<int64_t>::max();
    if (v == -128) return std::numeric_limits<int64_t>::min();
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    using G = TextEditBuffer::Granularity;
    // Built once and kept for later inputs; the buffer and the field are new in each run.
    static const std::shared_ptr<UIContext> context = [] {
        auto c = UIContext::make(UITheme::dark());
        c->setViewport({400, 300}, 1);
        c->setClipboard(std::make_shared<MemoryClipboard>());
        return c;
    }();
    static UIDrawList list;

    // The first text runs to the first 0xFF byte.
    std::size_t i = 0;
    while (i < size && data[i] != 0xFF) ++i;
    TextEditBuffer buffer(std::string_view(reinterpret_cast<const char*>(data), i));
    auto field = std::make_shared<TextField>(buffer.text(), "", "fuzz");
    context->root()->addChild(field);
    field->layout({10, 10, 120, 26});
    context->focus(field, false);
    // Steps over the 0xFF if there was one; otherwise i equals size and no script runs.
    i += i < size;
    checkTextBuffer(buffer);

    while (i < size) {
        const uint8_t op = data[i++];
        // The op's bits are shared: 0x95 (149) picks case 5 by 149 % 12, granularity 0 by 9 % 3,
        // and extend by its top bit.
        const auto granularity = G(std::size_t(op >> 4) % 3);
        const bool extend = op & 0x80;
        // Only looks ahead. Cases 0 and 10 consume the chunk; for the others these bytes are still
        // indices or further ops.
        std::size_t end = i;
        while (end < size && data[end] != 0xFF && end - i < 64) ++end;
        const std::string_view chunk(reinterpret_cast<const char*>(data + i), end - i);
        switch (op % 12) {
        case 0:
            buffer.insert(chunk);
            field->handleEvent(UIText{std::string(chunk)});
            i = end + (end < size);
            break;
        case 1: buffer.setCaret(fuzzIndex(data, size, i), extend); break;
        case 2: {
            // Separate declarations fix the read order, a before b; a may be the larger.
            const int64_t a = fuzzIndex(data, size, i), b = fuzzIndex(data, size, i);
            buffer.select({a, b});
            field->select({a, b});
            break;
        }
        // The field gets fixed modifiers whatever the granularity, so the two texts may drift
        // apart. Each is checked alone, never against the other.
        case 3: buffer.deleteBackward(granularity); field->handleEvent(UIKeyPress{{Key::backspace, KeyModifiers::alt, false}}); break;
        case 4: buffer.deleteForward(granularity); field->handleEvent(UIKeyPress{{Key::delete_, {}, false}}); break;
        case 5: buffer.moveLeft(granularity, extend); field->handleEvent(UIKeyPress{{Key::left, KeyModifiers::shortcut, false}}); break;
        case 6: buffer.moveRight(granularity, extend); break;
        case 7: buffer.selectWord(fuzzIndex(data, size, i)); break;
        case 8: {
            const int64_t limit = fuzzIndex(data, size, i);
            // Zero, also read at the end of the input, lifts the buffer's limit; negative limits
            // pass through.
            buffer.setMaxLength(limit == 0 ? std::nullopt : std::optional<int64_t>(limit));
            field->setMaxLength(limit);
            break;
        }
        case 9: {
            float x = 0;
            const float picks[] = {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(), 0, 60, 1e30f};
            // The mask drops the sign: byte 0xFF reads as -1, becomes 127, and 127 % 6 picks
            // +infinity.
            x = picks[std::size_t(fuzzIndex(data, size, i) & 0x7F) % 6];
            field->handleEvent(UIPointerDown{{{x, 20}, MouseButton::left, {}, int64_t(op >> 6) + 1}});
            break;
        }
        case 10:
            buffer.setText(chunk);
            // Must precede the key press, which pastes from this clipboard.
            context->clipboard()->setString(std::string(chunk));
            field->handleEvent(UIKeyPress{{Key::v, KeyModifiers::shortcut, false}});
            i = end + (end < size);
            break;
        default:
            list.beginFrame(400, 300, 1);
            field->paint(list, field->theme());
            field->textInputCaretRect();
            break;
        }
        checkTextBuffer(buffer);
        checkTextBuffer(field->buffer());
    }
    // The shared context outlives this run, so without this its root would gain a field per input.
    field->removeFromParent();
    return 0;
}
