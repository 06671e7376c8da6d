/*
 * Checks the named groom presets, their path through the asset database, and the checker that
 * describes a groom's problems as text. Summaries need the exact preset name, while the preset
 * lookup also accepts loose text. The checker returns its messages in a fixed order, and each case
 * compares the complete list, so an extra message fails as surely as a missing one. Most cases
 * start from a default groom, which has no problems, so each message can be traced to the change
 * made.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineAssets/Meshes/GroomCheck.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineAssetsTests/KindImporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace quarn;

using Texts = std::vector<std::string>;

TEST(GroomPresets, NamesSummariesAndLookups) {
    // The order matters: the loop below takes the first five as shell grooms and the rest as
    // cards, so a new preset must go into the right group and the 5 must follow.
    const Texts names{"shortFur", "shaggyFur", "velvet", "moss", "tufts", "straightHair", "ponytail", "mane",
                      "feathers"};
    // Several threads asking first all see the same list.
    std::vector<const Texts*> seen(4);
    {
        // Each jthread joins when this block ends, so all the pointers are written before they are
        // compared. Every thread writes its own element, and seen is never resized meanwhile, so
        // no lock is needed.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = &GroomBuild::presetNames(); });
    }
    // Compares addresses, not contents: all callers must get the same list object.
    for (const Texts* list : seen) EXPECT_EQ(list, &GroomBuild::presetNames());
    EXPECT_EQ(GroomBuild::presetNames(), names);

    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::optional<GroomBuild> p = GroomBuild::preset(names[i]);
        ASSERT_TRUE(p) << names[i];
        EXPECT_EQ(p->style, i < 5 ? GroomStyle::shell : GroomStyle::cards);
        const std::string summary = GroomBuild::presetSummary(names[i]);
        EXPECT_NE(summary, "");
        // A shell summary must quote the preset's own count, as in "8 shells" for velvet, so
        // changing the count means changing the text too.
        EXPECT_NE(summary.find(i < 5 ? std::to_string(p->shells) + " shells" : "Cards"), std::string::npos);
        EXPECT_EQ(p->comb, std::vector<GroomComb>());
        EXPECT_TRUE(p->mask.isEmpty());
        EXPECT_EQ(p->seed, 1);
        EXPECT_EQ(p->previewMesh, "sphere");
    }
    EXPECT_EQ(GroomBuild::presetSummary("velvet"), "Very short fine pile (velvet, felt, peach skin). 8 shells; budget ~0.5 ms.");
    // Summaries are looked up by exact name, so "shortfur" finds nothing here although the loose
    // lookup below accepts "SHORT_FUR".
    EXPECT_EQ(GroomBuild::presetSummary("shortfur"), "");
    EXPECT_EQ(GroomBuild::presetSummary("fur"), "");

    struct Case {
        const char* text;
        const char* preset; // nullptr: none
    };
    // Case, spaces, underscores and punctuation do not matter, extra words are allowed, and some
    // words such as BEARD stand for a preset. "Velvet Moss" names two presets and gets velvet. An
    // é is a letter and is kept, so it breaks up "shortfur". That literal is split after \xA9
    // because a hex escape swallows every hex digit that follows, and f is one.
    const Case cases[] = {
        {"Grass-like tufts", "tufts"}, {"Velvet Moss", "velvet"}, {"shortFur2", "shortFur"}, {"SHORT_FUR", "shortFur"},
        {"short fur", "shortFur"},     {"BEARD", "mane"},         {"feather", "feathers"},   {"  hair!", "straightHair"},
        {"wool", nullptr},             {"", nullptr},             {"short\xC3\xA9" "fur", nullptr},
        // Letters in the Unicode sense count; the Turkish dotted I lowers to "i" and a mark that is dropped.
        {"HA\xC4\xB0R", "straightHair"},
    };
    for (const Case& c : cases) {
        const std::optional<GroomBuild> found = GroomBuild::preset(c.text);
        if (!c.preset) {
            EXPECT_EQ(found, std::nullopt) << c.text;
            continue;
        }
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(*found, *GroomBuild::preset(c.preset)) << c.text;
    }

    // Spot values from the tables, including the stored, unnormalised comb vectors.
    const GroomBuild ponytail = *GroomBuild::preset("ponytail");
    EXPECT_EQ(ponytail.combDirection, GroomDirection::vectorDirection({0, -0.4f, -1}));
    EXPECT_EQ(ponytail.cardSegments, 10);
    // "shaggy" is itself loose text and leads to shaggyFur.
    const GroomBuild shaggy = *GroomBuild::preset("shaggy");
    EXPECT_EQ(shaggy.lod, GroomLOD({32, 16, 8}, {1, 0.5f, 0.25f}, {6, 14, 30}));
    EXPECT_EQ(shaggy.thickness, vec2(0.9f, 0.1f));
    EXPECT_EQ(GroomBuild::preset("velvet")->lod.distances, (std::vector<float>{3, 8, 16}));
    EXPECT_EQ(GroomBuild::preset("moss")->tipColor, vec3(0.42f, 0.55f, 0.16f));
    EXPECT_EQ(GroomBuild::preset("feathers")->strandsPerCard, 24);
}

TEST(GroomPresets, RoundTripThroughTheDatabase) {
    test::Fixture p;
    p.db->importers.registerImporter(test::KindImporter{"groom"});
    for (const std::string& name : GroomBuild::presetNames()) {
        const GroomBuild build = *GroomBuild::preset(name);
        const AssetID id = p.db->createGroom(build, "Grooms/" + name + ".groom");
        // The file must hold exactly the text that fileData returns; the next check reads the
        // groom back through its id.
        EXPECT_EQ(test::readText(p.assets / ("Grooms/" + name + ".groom")), build.fileData());
        EXPECT_EQ(p.db->groom(id), build) << name;
    }
}

TEST(GroomCheck, DefaultsAndPresetsHaveNoProblems) {
    EXPECT_EQ(GroomCheck::problems(GroomBuild()), Texts());
    for (const std::string& name : GroomBuild::presetNames())
        EXPECT_EQ(GroomCheck::problems(*GroomBuild::preset(name)), Texts()) << name;
}

TEST(GroomCheck, RangeMessagesQuoteTheValues) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(GroomBuild&);
        const char* message;
    };
    // Floats are quoted with at least one decimal, as in 5.0, and integers without. Infinite and
    // NaN values are reported like any other value outside the range. Thickness is checked by
    // component, x as root and y as tip.
    const Case cases[] = {
        {[](GroomBuild& b) { b.length = 5; }, "length 5.0 is outside 0.0005...2.0; it is clamped"},
        {[](GroomBuild& b) { b.length = INFINITY; }, "length inf is outside 0.0005...2.0; it is clamped"},
        {[](GroomBuild& b) { b.density = NAN; }, "density nan is outside 0.01...2000.0; it is clamped"},
        {[](GroomBuild& b) { b.curl = 1.5f; }, "curl 1.5 is outside 0.0...1.0; it is clamped"},
        {[](GroomBuild& b) { b.thickness.x = -INFINITY; }, "thickness root -inf is outside 0.0...1.0; it is clamped"},
        {[](GroomBuild& b) { b.thickness.y = -0.2f; }, "thickness tip -0.2 is outside 0.0...1.0; it is clamped"},
        {[](GroomBuild& b) { b.wind = 12; }, "wind 12.0 is outside 0.0...10.0; it is clamped"},
        {[](GroomBuild& b) { b.specular = 2; }, "specular 2.0 is outside 0.0...1.0; it is clamped"},
        {[](GroomBuild& b) { b.lengthVariation = -1; }, "lengthVariation -1.0 is outside 0.0...1.0; it is clamped"},
        {[](GroomBuild& b) { b.shells = 80; }, "shells 80 is outside 2...64; it is clamped"},
        {[](GroomBuild& b) { b.shells = INT64_MIN; },
         "shells -9223372036854775808 is outside 2...64; it is clamped"},
        {[](GroomBuild& b) { b.mask.vertexPaint = "red"; }, "mask.vertexPaint 'red' isn't a channel (r, g, b or a)"},
        {[](GroomBuild& b) { b.comb = {GroomComb({}, 0.1f, {0, 0, 0}, 1)}; },
         "comb[0] needs a positive radius and a direction"},
        {[](GroomBuild& b) { b.comb = {GroomComb({}, NAN, {0, 1, 0}, 1)}; },
         "comb[0] needs a positive radius and a direction"},
    };
    for (const Case& c : cases) {
        GroomBuild b;
        c.change(b);
        EXPECT_EQ(GroomCheck::problems(b), Texts{c.message});
    }
    // The bounds themselves and negative zero pass.
    GroomBuild edges;
    edges.length = 2;
    // 0.01f is slightly below the double 0.01, so it passes only if the comparison with the bound
    // is made in float.
    edges.density = 0.01f;
    // Negative zero compares equal to 0, so it is not below the range.
    edges.curl = -0.0f;
    edges.wind = 10;
    edges.shells = 2;
    edges.mask.vertexPaint = "R";
    EXPECT_EQ(GroomCheck::problems(edges), Texts());
}

TEST(GroomCheck, StyleDecidesTheCardAndShellChecks) {
    GroomBuild strands;
    strands.style = GroomStyle::strands;
    strands.length = 3;
    strands.cardWidth = 1;
    strands.cardSegments = 40;
    strands.strandsPerCard = 0;
    // These counts grow from 8 to 12, but strands draw as cards, so only the card fields are
    // checked and the list draws no message.
    strands.lod.shells = {8, 12, 4};
    EXPECT_EQ(GroomCheck::problems(strands),
              (Texts{"style 'strands' is reserved for later; it draws as cards",
                     "length 3.0 is outside 0.0005...2.0; it is clamped",
                     "cardWidth 1.0 is outside 0.0005...0.5; it is clamped",
                     "cardSegments 40 is outside 2...16; it is clamped",
                     "strandsPerCard 0 is outside 1...32; it is clamped"}));

    GroomBuild cards;
    cards.style = GroomStyle::cards;
    // The shell count is range-checked for card grooms as well; only the order of lod.shells is
    // left out.
    cards.shells = 100;
    cards.lod.shells = {8, 12, 4};
    EXPECT_EQ(GroomCheck::problems(cards), Texts{"shells 100 is outside 2...64; it is clamped"});

    GroomBuild shell;
    // For shell grooms the card fields are skipped, even when they hold NaN.
    shell.cardSegments = 40;
    shell.cardWidth = NAN;
    EXPECT_EQ(GroomCheck::problems(shell), Texts());
    // Each count is compared with the one before it: 8 to 12 warns, equal neighbours such as 8 and
    // 8 pass, and lists with fewer than two entries have nothing to compare.
    for (auto [counts, warns] : {std::pair{std::vector<int64_t>{8, 12, 4}, true}, {{8, 12, 16}, true},
                                 {{16, 8, 8}, false}, {{}, false}, {{3}, false}}) {
        shell.lod.shells = counts;
        EXPECT_EQ(GroomCheck::problems(shell),
                  warns ? Texts{"lod.shells should not grow with distance"} : Texts());
    }
}

TEST(GroomCheck, DistancesStrokesAndTheCoveringCut) {
    const std::string distances = "lod.distances must be positive and ascending; out-of-order entries are ignored";
    // Each entry must be finite, above 0 and larger than the one before, so a repeated 6 also
    // warns. However many entries are wrong, the message appears once. An empty list passes.
    for (auto [list, warns] : {std::pair{std::vector<float>{6, 6, 30}, true}, {{6, -1, 30}, true},
                               {{6, NAN, 30}, true}, {{NAN}, true}, {{0}, true}, {{1, INFINITY}, true},
                               {{30, 14}, true}, {{}, false}, {{0.5f}, false}, {{1, 2, 3}, false}}) {
        GroomBuild b;
        b.lod.distances = list;
        EXPECT_EQ(GroomCheck::problems(b), warns ? Texts{distances} : Texts()) << list.size();
    }

    GroomBuild strokes;
    // The default stroke passes, so the messages start at comb[1], numbered by place in the list.
    // The third stroke has a good radius, but a direction of length 1e-7 counts as none.
    strokes.comb = {GroomComb(), GroomComb({}, -1, {0, 1, 0}, 1), GroomComb({}, 1, {0, 0, 1e-7f}, 1)};
    // Each cut without a radius gets its own message, while the two covering cuts share one.
    strokes.cut = {GroomCut({}, 0, 0, 1), GroomCut({}, 0, 0, 1), GroomCut({}, 200000, 0, 1),
                   GroomCut({}, 200000, 0, 1)};
    EXPECT_EQ(GroomCheck::problems(strokes),
              (Texts{"comb[1] needs a positive radius and a direction", "comb[2] needs a positive radius and a direction",
                     "cut[0] needs a positive radius", "cut[1] needs a positive radius",
                     "a cut stroke covers everything with length 0: no fur grows"}));

    // A cut covers everything only when its length is 0 or less, its strength at least 1 and its
    // radius large enough: 200000 and infinity are, 100000 is not. Strength 0.99 or length 0.01 is
    // enough to lift the warning.
    for (auto [cut, covers] : {std::pair{GroomCut({}, 200000, 0, 1), true}, {GroomCut({}, 200000, -1, 5), true},
                               {GroomCut({}, 200000, 0, 0.99f), false}, {GroomCut({}, 200000, 0.01f, 1), false},
                               {GroomCut({}, 100000, 0, 1), false}, {GroomCut({}, INFINITY, 0, 1), true}}) {
        GroomBuild b;
        b.cut = {cut};
        EXPECT_EQ(GroomCheck::problems(b),
                  covers ? Texts{"a cut stroke covers everything with length 0: no fur grows"} : Texts())
            << cut.radius << " " << cut.length << " " << cut.strength;
    }
}
