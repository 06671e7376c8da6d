// Every text the game draws, on every screen and from every line of its
// shipped words, has a glyph for each character in the font it is drawn
// with: a missing glyph shows the player an empty box.
#include "Duskmere/Overlay/Overlay.h"
#include "DuskmereTests/Overlay/OverlayTestSupport.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineText/Font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace duskmere {
namespace {

using test::Command;
using test::Draw;
using test::OverlayRig;
namespace fs = std::filesystem;

/// The shipped fonts and words in the fixture project: the screens then
/// draw what a player reads, in the fonts a player sees.
void withShippedFontsAndWords(test::GameProject& project) {
    const fs::path shipped = fs::path(DUSKMERE_PROJECT_DIR) / "Assets";
    fs::create_directories(project.assets() / "Fonts");
    for (const char* font : {"Cinzel-Regular.ttf", "Cinzel-Bold.ttf", "Nunito-Regular.ttf", "Nunito-Bold.ttf"})
        fs::copy_file(shipped / "Fonts" / font, project.assets() / "Fonts" / font);
    for (const char* data : {"dialogue.json", "tuning.json"})
        fs::copy_file(shipped / "Data" / data, project.assets() / "Data" / data, fs::copy_options::overwrite_existing);
}

/// "screen: "text" lacks U+25B6" for each character of a recorded text
/// that its font has no glyph for; line breaks are layout, not glyphs.
class GlyphAudit {
public:
    void check(const std::string& screen, const std::vector<Command>& drawn) {
        int64_t& shown = perScreen[screen];
        for (const Command& c : drawn) {
            if (c.kind != Draw::text) continue;
            ++texts;
            ++shown;
            if (!c.font) {
                missing.insert(screen + ": \"" + c.text + "\" has no font");
                continue;
            }
            for (std::size_t i = 0; i < c.text.size();) {
                const char32_t scalar = quarn::utf8::decode(c.text, i);
                if (scalar == U'\n' || c.font->hasGlyph(scalar)) continue;
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", unsigned(scalar));
                missing.insert(screen + ": \"" + c.text + "\" lacks " + code);
            }
        }
    }
    /// Every screen checked drew some text.
    std::set<std::string> silentScreens() const {
        std::set<std::string> out;
        for (const auto& [screen, count] : perScreen)
            if (count == 0) out.insert(screen);
        return out;
    }
    std::map<std::string, int64_t> perScreen;
    std::set<std::string> missing;
    int64_t texts = 0;
};

TEST(Glyphs, EveryTextOnEveryScreenHasItsGlyphs) {
    GlyphAudit audit;
    {
        OverlayRig title(false, {}, withShippedFontsAndWords);
        ASSERT_TRUE(title.ui->bodyFont && title.ui->titleBold) << "the shipped fonts load";
        audit.check("title", title.paint());
    }
    OverlayRig rig(true, {}, withShippedFontsAndWords);
    DuskmereGame& game = *rig.game;
    Overlay& ui = *rig.ui;
    const DialogueFile& words = game.data->dialogue;

    ui.toast("Swift Step bought");
    game.debugOverlay = true;
    audit.check("playing", rig.paint());
    game.debugOverlay = false;
    ui.toasts.clear();

    // Banners: every pickup message the world shows.
    std::vector<std::pair<std::string, std::string>> banners{{"Grapple", words.grapplePickup},
                                                             {"Heart Vessel", words.heartVesselPickup},
                                                             {"Sealed", words.bossDoorLocked}};
    for (const auto& [relic, message] : words.relicPickup) banners.emplace_back(relic, message);
    for (const auto& [title, message] : banners) {
        ui.bannerState = Overlay::Banner{title, message, 0.5f};
        audit.check("banner " + title, rig.paint());
    }
    ui.bannerState.reset();

    game.openPause();
    audit.check("pause", rig.paint());
    ui.pushSettings();
    audit.check("settings", rig.paint());
    ui.settingsPage = 2;
    audit.check("controls", rig.paint());
    ui.closeMenus();
    ui.settingsPage = 0;
    game.state = AppState::playing;

    game.state = AppState::mapScreen;
    game.progress.visitedMaps.emplace(GameData::mapNames.begin(), GameData::mapNames.end());
    ui.openMap();
    for (std::size_t i = 0; i < ui.mapList.size(); ++i) {
        ui.mapIndex = int64_t(i);
        audit.check("map " + ui.mapList[i], rig.paint());
    }

    game.state = AppState::shop;
    audit.check("shop", rig.paint());
    game.progress.upgrades = {"heart_vessel", "heart_vessel", "swift_step", "far_throw", "keen_edge"};
    audit.check("shop sold out", rig.paint());

    // Every page Lumen or a tablet says, fully typed.
    game.state = AppState::dialogue;
    auto say = [&](const std::string& who, const std::vector<std::string>& pages) {
        for (std::size_t p = 0; p < pages.size(); ++p) {
            ui.dialogue = Overlay::Dialogue{who, pages, int64_t(p), 1e9f, false};
            audit.check("dialogue " + who, rig.paint());
        }
    };
    for (const DialogueFile::Line& line : words.lumen) say("Lumen", line.pages);
    for (const auto& [map, pages] : words.tablets) say("Tablet", pages);
    ui.dialogue.reset();

    // The ending's lines one after another, then the credits and the journey.
    game.state = AppState::ending;
    for (float t = 0.25f; t < 40; t += 0.5f) {
        ui.ending = Overlay::Ending{t, t > 12 ? 1 : 0};
        audit.check("ending", rig.paint());
    }
    EXPECT_GT(audit.texts, 200) << "the screens drew their texts";
    EXPECT_TRUE(audit.missing.empty()) << ::testing::PrintToString(audit.missing);
    EXPECT_TRUE(audit.silentScreens().empty()) << ::testing::PrintToString(audit.silentScreens());
}

} // namespace
} // namespace duskmere
