/*
 * Pins the built-in layouts: which preset names exist, that each validates without issues and
 * survives a write and read, and which sample values and events they carry.
 */
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(UIBuildTemplates, PresetsByExactNameAndEachValid) {
    EXPECT_EQ(UIBuild::preset("hud"), UIBuild::starter());
    EXPECT_EQ(UIBuild::preset("menu"), UIBuild::menu());
    EXPECT_EQ(UIBuild::preset("dialogue"), UIBuild::dialogue());
    // The "empty" preset equals what an empty JSON object decodes to, so it follows any change to
    // the UIBuild defaults.
    EXPECT_EQ(UIBuild::preset("empty"), AssetJSON::decodeFile<UIBuild>("{}"));
    // Names match by exact case, and an unknown name gives an empty result instead of a default
    // layout.
    for (const char* name : {"HUD", "start", "", "Menu"}) EXPECT_FALSE(UIBuild::preset(name)) << name;

    for (const char* name : {"hud", "menu", "dialogue", "empty"}) {
        UIBuild layout = *UIBuild::preset(name);
        EXPECT_TRUE(layout.validate().empty()) << name;
        // Each template reads back as written.
        EXPECT_EQ(AssetJSON::decodeFile<UIBuild>(layout.fileData()), layout) << name;
    }
}

TEST(UIBuildTemplates, TheHudShowsItsSampleValues) {
    UIBuild hud = UIBuild::starter();
    // fill replaces the placeholders in a label's text with the layout's own sample values, so
    // changing the text or the values in the starter breaks this line.
    EXPECT_EQ(UIBuild::fill(hud.widget("healthLabel")->text, hud.values), "Health 72 / 100");
    EXPECT_EQ(UIBuild::fill(hud.widget("score")->text, hud.values), "Score: 1200");
    EXPECT_EQ(hud.valueKeys(), (std::vector<std::string>{"health", "maxHealth", "score"}));
    EXPECT_EQ(hud.events(), (std::vector<std::string>{"pause"}));
    EXPECT_EQ(UIBuild::menu().events(), (std::vector<std::string>{"options", "play", "quit"}));

    // A new value at every call: changing one leaves the next alone.
    hud.widgets.clear();
    EXPECT_EQ(UIBuild::starter().widgets.size(), 5u);
}
