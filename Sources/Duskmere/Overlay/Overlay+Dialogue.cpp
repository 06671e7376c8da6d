// The dialogue box: Lumen's line chosen by the progress, typed page by page,
// and the box the tablets and the boss door open too.
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

namespace {

void blip(DuskmereGame& game, float volume) {
    // With no audio loaded the box still opens and types, only silently.
    if (!game.audio) return;
    game.audio->spawn("sfx_lumen_blip", std::nullopt, AudioManager::Bus::sfx, volume, game.audio->variation(0.1f));
}

} // namespace

bool Overlay::evalCondition(std::string_view condition) const {
    return DialogueFile::conditionHolds(condition, game.progress);
}

// Cuts on grapheme clusters, not bytes, so a letter built from several bytes or code points never
// appears half drawn. The result is a view into text and is valid only as long as text is. A zero
// or negative count gives an empty view.
std::string_view Overlay::firstCharacters(std::string_view text, int64_t count) {
    if (count <= 0) return text.substr(0, 0);
    const std::vector<std::string_view> clusters = quarn::utf8::graphemeClusters(text);
    if (std::size_t(count) >= clusters.size()) return text;
    const std::string_view last = clusters[std::size_t(count) - 1];
    // The end of the last wanted cluster less the start of text is the length in bytes. With
    // "né!", a two-byte é and a count of 2, the last cluster starts at byte 1 and is 2 long, so 3
    // bytes are kept.
    return text.substr(0, std::size_t(last.data() + last.size() - text.data()));
}

void Overlay::startLumenDialogue() {
    if (!game.data) return;
    const DialogueFile::Line* line = game.data->dialogue.chooseLumenLine(game.progress);
    if (!line) return;
    // Marked before the pages are checked, so a line without pages counts as said even though no
    // box opens.
    DialogueFile::markSaid(*line, game.progress);
    if (line->pages.empty()) return;
    dialogue = Dialogue{"Lumen", line->pages, 0, 0, true};
    // Drops a callback set for another box, so closing this one runs nothing.
    onDialogueEnd = nullptr;
    game.state = AppState::dialogue;
    blip(game, 0.8f);
}

void Overlay::dialogueFrame(float dt) {
    if (!dialogue || dialogue->pages.empty()) {
        dialogue.reset();
        game.state = AppState::playing;
        return;
    }
    // An out-of-range page restarts at the first one, which keeps the lookup below in bounds.
    if (dialogue->page < 0 || dialogue->page >= int64_t(dialogue->pages.size())) dialogue->page = 0;
    const float n = float(quarn::utf8::graphemeCount(dialogue->pages[std::size_t(dialogue->page)]));
    // Types 40 characters a second, counted as a fraction so that short frames still add up: a
    // frame of 1/60 s adds two thirds of a character.
    float shown = dialogue->shown + 40 * dt;
    const Controls& c = game.controls;
    if (c.wasPressed(Action::interact) || c.wasPressed(Action::uiConfirm) || c.mouseClicked) {
        // A press while the page is still typing only completes it; the next press turns the page
        // or, on the last one, closes the box.
        if (shown < n) {
            shown = n;
        } else if (dialogue->page + 1 >= int64_t(dialogue->pages.size())) {
            dialogue.reset();
            game.state = AppState::playing;
            game.controls.clearLatched();
            // Taken out first: it may open another box.
            std::function<void()> end = std::exchange(onDialogueEnd, nullptr);
            if (end) end();
            return;
        } else {
            blip(game, dialogue->blip ? 0.8f : 0.4f);
            dialogue->page += 1;
            shown = 0;
        }
    }
    dialogue->shown = shown;
}

void Overlay::drawDialogue(UIDrawList& list) {
    if (!dialogue || dialogue->pages.empty()) return;
    const float s = scale, w = size[0], h = size[1];
    const UIRect box(w / 2 - 0.3f * w, h - 270 * s, 0.6f * w, 210 * s);
    panel(list, box, 0.97f);
    const float nameWidth = measure(dialogue->name, 26, headingFont())[0];
    const UIRect tag(box.x + 30 * s, box.y - 26 * s, 40 * s + nameWidth, 48 * s);
    fill(list, tag, ink, 10 * s);
    stroke(list, tag, gold, std::max(2 * s, 1.0f), 10 * s);
    text(list, dialogue->name, headingFont(), 26 * s, {tag.x + 20 * s, tag.y + 8 * s},
         dialogue->name == "Lumen" ? color("lumen_yellow", 1) : cream);
    const std::size_t page = std::size_t(std::clamp<int64_t>(dialogue->page, 0, int64_t(dialogue->pages.size()) - 1));
    const std::string& current = dialogue->pages[page];
    // A shown value that is not finite draws as 0, and the cap of 1.0e9 below keeps the cast to
    // int64_t in range.
    const float shown = std::isfinite(dialogue->shown) ? dialogue->shown : 0;
    text(list, firstCharacters(current, int64_t(std::min(shown, 1.0e9f))), runningFont(), 30 * s,
         {box.x + 40 * s, box.y + 44 * s}, ink, 0.6f * w - 80 * s);
    // The arrow waits until the whole page is typed, then bobs up and down about once a second.
    if (shown >= float(quarn::utf8::graphemeCount(current)))
        vectorIcon(list, pageTurnIcon(),
                   {box.x + box.width - 58 * s, box.y + box.height - 50 * s + 5 * s * std::sin(6 * time), 26 * s, 26 * s},
                   gold);
}

} // namespace duskmere
