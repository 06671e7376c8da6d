#pragma once
// A conversation with a line, a three-way choice and an ending, a headless
// context that draws one widget frame by frame, and what each frame drew.
#include "EngineAssets/Dialogue/DialogueAsset.h"
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "EngineTests/GameUI/GameUITestSupport.h"
#include "EngineUI/UIDrawList.h"
#include "Support/UIDrawDump.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

/// 60 characters, so a reveal at 45 per second runs past a second.
inline const std::string dialogueLongLine = "The lamps went out at dusk and nobody came back up the hill.";

/// "hello" (Ann, a half-transparent red) goes to "ask" with three options
/// that each lead to a short ending line.
inline DialogueAsset dialogueTalk() {
    return DialogueAsset::fromFileData(R"({"speakers": [{"id": "ann", "name": "Ann", "color": "#FF000080"}],
      "nodes": [{"id": "hello", "speaker": "ann", "text": ")" + dialogueLongLine + R"(", "next": "ask"},
                {"id": "ask", "type": "choice", "speaker": "ann", "text": "Which way?",
                 "choices": [{"text": "North", "next": "n"}, {"text": "East", "next": "e"},
                             {"text": "South", "next": "s"}]},
                {"id": "n", "text": "Cold."}, {"id": "e", "text": "Bright."}, {"id": "s", "text": "Warm."}]})");
}

inline std::shared_ptr<DialogueRunner> startedTalk() {
    auto runner = std::make_shared<DialogueRunner>(dialogueTalk());
    runner->start();
    return runner;
}

/// A headless game context showing a widget; each frame advances its clock
/// and records what was drawn.
struct DialogueScreen {
    HeadlessUI ui;
    std::vector<UIDrawCommand> drawn;

    explicit DialogueScreen(const std::shared_ptr<Widget>& widget) { ui.root()->addChild(widget); }
    void frame(float dt = 0) {
        ui.context->update(ui.input, dt, {1280, 720}, 1);
        UIDrawList list;
        list.beginFrame(1280, 720, 1);
        DrawRecording recording(list);
        ui.context->draw(list);
        drawn = recording.commands;
    }
    void key(Key key) { ui.context->synthesizeKey(KeyEvent{key, {}, false}); }
    /// Glyphs of the texts drawn with their box at the point.
    std::size_t glyphsDrawnAt(std::array<float, 2> at) const {
        std::size_t n = 0;
        for (const UIDrawCommand& c : drawn)
            if (c.kind == UIDrawCommand::Kind::text && c.rect.x == at[0] && c.rect.y == at[1]) n += c.glyphs.size();
        return n;
    }
};

} // namespace quarn::test
