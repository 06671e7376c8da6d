#pragma once
// A headless context for the control tests: a theme on the bundled UI font,
// a viewport and scale chosen by the test, time advanced through frames of a
// fixed length, and painting recorded as draw-list lines.
#include "EngineCore/Input/Input.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"
#include "EngineUI/Widget.h"
#include "Support/UIDrawDump.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

/// Keeps the frames its children were given: the tests place controls by
/// hand and the context's layout passes leave them there.
class Board : public Widget {
public:
    Board() : Widget("board") {}
    void layoutChildren() override {}
};

struct ControlRig {
    explicit ControlRig(UITheme theme = UITheme::dark(), std::array<float, 2> size = {800, 600}, float scale = 1)
        : context(UIContext::make(std::move(theme))), size(size), scale(scale) {
        context->setViewport(size, scale);
        context->root()->addChild(board);
        context->layoutIfNeeded();
    }

    /// One frame of `dt` seconds with no input.
    void frame(float dt) {
        input.beginFrame();
        input.endEvents();
        context->update(input, dt, size, scale);
    }

    /// Adds the widget to the board and gives it this frame.
    template <class W>
    std::shared_ptr<W> place(std::shared_ptr<W> widget, UIRect frame) {
        board->addChild(widget);
        widget->layout(frame);
        return widget;
    }

    /// What the widget's subtree draws.
    std::vector<UIDrawCommand> paint(Widget& widget) {
        list.beginFrame(int64_t(size[0] * scale), int64_t(size[1] * scale), scale);
        DrawRecording recording(list);
        widget.paint(list, widget.theme());
        return std::move(recording.commands);
    }
    std::vector<std::string> lines(Widget& widget) { return dumpLines(paint(widget)); }

    const UITheme& theme() const { return context->theme(); }
    /// A single line's width as the controls lay it out.
    float textWidth(std::string_view text, float size) const { return TextLayout(text, theme().font, size).width(); }
    /// Rounded up to device pixels.
    float pixelWidth(std::string_view text, float size) const {
        return std::ceil(textWidth(text, size) * scale) / scale;
    }

    std::shared_ptr<UIContext> context;
    std::shared_ptr<Board> board = std::make_shared<Board>();
    Input input;
    UIDrawList list;
    std::array<float, 2> size;
    float scale;
};

/// The commands of one kind, in order.
inline std::vector<UIDrawCommand> commandsOf(const std::vector<UIDrawCommand>& commands, UIDrawCommand::Kind kind) {
    std::vector<UIDrawCommand> out;
    for (const UIDrawCommand& c : commands)
        if (c.kind == kind) out.push_back(c);
    return out;
}

/// The text a text command spells.
inline std::string textOf(const UIDrawCommand& c) { return c.font ? dumpGlyphText(c.glyphs, *c.font) : ""; }

inline UIColor colorOf(const UIDrawCommand& c) {
    const auto* color = std::get_if<UIColor>(&c.fill);
    return color ? *color : UIColor::clear;
}

} // namespace quarn::test
