// The ending after the boss: its lines in dark letters on white, then the
// journey panel and the scrolling credits, and back to the title.
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

namespace {

// One row of the scroll. The size is in unscaled units and also sets how far the next row drops,
// so an entry with empty text serves as a gap. A heading is drawn gold in the heading font, other
// rows cream in the running font.
struct CreditEntry {
    const char* text;
    float size;
    bool heading;
};

constexpr CreditEntry credits[] = {
    {"Duskmere", 60, true},
    {"", 30, false},
    {"Made with the Quarn engine", 34, false},
    {"", 30, false},
    {"Design spec, levels & data", 26, true},
    {"ref/ — Duskmere reference", 26, false},
    {"", 30, false},
    {"Music & Sound", 26, true},
    {"Generated with tools/audio/gen_audio.py (CC0)", 26, false},
    {"", 30, false},
    {"Fonts", 26, true},
    {"Cinzel, Nunito (OFL)", 26, false},
    {"", 30, false},
    {"Thank you for playing!", 40, true},
};

} // namespace

// The second at which the white part gives way to the credits; endingFrame and drawEnding must
// both take it from here to stay in step. Each line has 3.5 s after a 0.5 s lead, and a blank
// second follows: 4 lines end at 14.5 s and the credits start at 15.5 s.
float Overlay::creditsStart(std::size_t lines) { return 3.5f * float(lines) + 1.5f; }

std::vector<std::array<std::string, 2>> Overlay::journeyRows(const SaveData& p) {
    // A play time that is negative or not finite counts as 0, and the cap keeps the cast to long
    // long in range.
    const double seconds = std::isfinite(p.playTimeS) && p.playTimeS > 0 ? std::floor(std::min(p.playTimeS, 9.0e15)) : 0;
    const long long total = static_cast<long long>(seconds);
    char time[64];
    // 3725 seconds become "1:02:05"; the hours are not wrapped into days.
    std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    const bool bought = std::find(p.upgrades.begin(), p.upgrades.end(), "heart_vessel") != p.upgrades.end();
    // The bought heart is kept among the upgrades, not among the vessels taken, so it is added
    // here.
    const int64_t hearts = int64_t(p.heartVesselsTaken.size()) + (bought ? 1 : 0);
    // A save without shardsCollected shows its shards value in that row.
    return {{"Time", time},
            {"Deaths", std::to_string(p.deaths)},
            {"Shards collected", std::to_string(p.shardsCollected.value_or(p.shards))},
            {"Hearts found", std::to_string(hearts) + "/4"},
            {"Relics", std::to_string(p.relics.size()) + "/3"}};
}

void Overlay::endingFrame(float dt) {
    if (!ending) return;
    const float T = creditsStart(game.data ? game.data->dialogue.ending.size() : 0);
    float t = ending->time + dt;
    const Controls& c = game.controls;
    const bool skip = c.wasPressed(Action::uiConfirm) || c.wasPressed(Action::pause) || c.mouseClicked;
    bool finish = false;
    // A press before the credits jumps to their start. During their first 4 seconds it changes
    // nothing, since the max keeps the time from running backwards. After that it ends the scene,
    // which is when drawEnding shows the continue prompt. Without a press the scene ends 26 s into
    // the credits.
    if (skip) {
        if (t > T + 4)
            finish = true;
        else
            t = std::max(t, T);
    } else if (t > T + 26) {
        finish = true;
    }
    if (finish) {
        ending.reset();
        // Set before writeSave so that the saved progress already holds the victory when the title
        // opens.
        game.progress.bossDefeated = true;
        game.writeSave();
        game.enterTitle();
        return;
    }
    // The stage makes the music change happen once. The test is strict, so a skip that lands
    // exactly on T starts the music on a following frame.
    if (ending->stage == 0 && t > T) {
        if (game.audio) game.audio->setMusic("mus_title");
        ending->stage = 1;
    }
    ending->time = t;
}

void Overlay::drawEnding(UIDrawList& list) {
    if (!ending) return;
    const float s = scale, w = size[0], h = size[1], t = ending->time;
    // Gives the reference below something to bind to when there is no data; it has to live as long
    // as lines does.
    const std::vector<std::string> none;
    const std::vector<std::string>& lines = game.data ? game.data->dialogue.ending : none;
    const float T = creditsStart(lines.size());
    if (t < T) {
        fill(list, UIRect(0, 0, w, h), UIColor::white);
        if (t > 0.5f && !lines.empty()) {
            const std::size_t i = std::min(lines.size() - 1, std::size_t(std::max(0.0f, (t - 0.5f) / 3.5f)));
            const float u = t - 0.5f - 3.5f * float(i);
            // Half a second of fade at each end of the 3.5 s. Past the end the value turns
            // negative and clamps to 0, which hides the last line before the credits.
            const float alpha = std::clamp(std::min(2 * u, 2 * (3.5f - u)), 0.0f, 1.0f);
            const std::shared_ptr<const quarn::Font>& font = titleFont ? titleFont : runningFont();
            centredText(list, lines[i], font, 44 * s, w / 2, h / 2 - 30 * s, UIColor(ink.r, ink.g, ink.b, alpha));
        }
        return;
    }
    const float c = t - T;
    fill(list, UIRect(0, 0, w, h), color("ui_ink", 1));
    const float px = 0.08f * w, py = h / 2 - 220 * s;
    panel(list, UIRect(px, py, 620 * s, 440 * s), 0.97f);
    centredText(list, "Journey", headingFont(), 44 * s, px + 310 * s, py + 24 * s, ink);
    const std::vector<std::array<std::string, 2>> rows = journeyRows(game.progress);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const float y = py + 110 * s + 58 * s * float(r);
        text(list, rows[r][0], runningFont(), 28 * s, {px + 50 * s, y}, ink);
        // The width is subtracted from the panel's right margin, so values of different lengths
        // end on one edge.
        const float width = measure(rows[r][1], 28, boldFont())[0];
        text(list, rows[r][1], boldFont(), 28 * s, {px + 620 * s - 50 * s - width, y}, ink, std::nullopt,
             quarn::TextAlignment::right);
    }
    // The scroll follows from the time alone: it starts 40 units below the screen and rises 70
    // units a second, so a skip to T shows it from the beginning.
    float top = h + 40 * s - 70 * s * c;
    for (const CreditEntry& entry : credits) {
        centredText(list, entry.text, entry.heading ? headingFont() : runningFont(), entry.size * s, 0.68f * w, top,
                    entry.heading ? gold : cream);
        // Each row moves the next one down by its size plus 22 units, so the first heading of 60
        // takes 82.
        top += (entry.size + 22) * s;
    }
    // The same 4 seconds as in endingFrame: the prompt appears once a press really ends the scene.
    if (c > 4) {
        const std::string prompt =
            std::string(game.controls.device == Device::gamepad ? "A" : "E") + " continue";
        const float width = measure(prompt, 22, runningFont())[0];
        text(list, prompt, runningFont(), 22 * s, {w - 40 * s - width, h - 60 * s},
             UIColor(cream.r, cream.g, cream.b, 0.7f), std::nullopt, quarn::TextAlignment::right);
    }
}

} // namespace duskmere
