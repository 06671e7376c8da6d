/*
 * Takes the effect description from file text to the finished checks. A text is decoded into a
 * VFXBuild, which must survive being written and read again, and the named presets are held
 * against chosen values. Edits must keep sub-emitter links, which refer to emitters by name, in
 * step with the emitters. Decoding and checking are separate steps: decoding keeps out-of-range
 * numbers as they are, and VFXBuildCheck then reports a negative delay, for example.
 */
#include "EngineAssets/Effects/VFXBuild.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quarn;

namespace vfx_build_test {

// Decoding errors leave as exceptions and aren't caught here, which the wrong-value test depends
// on.
VFXBuild read(std::string_view text) { return VFXBuild::fromFileData(text); }

// Everything except name and links keeps its default. The default rate is 100, so such an emitter
// counts as emitting and adds no message of its own in the checker cases.
VFXEmitter named(std::string name, std::vector<VFXSubEmitter> links = {}) {
    VFXEmitter emitter;
    emitter.name = std::move(name);
    emitter.subEmitters = std::move(links);
    return emitter;
}

// The count of 8 is the decoder's default and lies inside the checker's 1 to 1024, so a case sees
// a count message only when it passes another number, such as 0 or 1025.
VFXSubEmitter linkTo(std::string to, int64_t count = 8) {
    return VFXSubEmitter(ParticleSubEmitterTrigger::death, std::move(to), count, 0);
}

std::vector<std::string> names(const VFXBuild& build) {
    std::vector<std::string> out;
    for (const VFXEmitter& emitter : build.emitters) out.push_back(emitter.name);
    return out;
}

} // namespace vfx_build_test

using namespace vfx_build_test;

TEST(VFXBuild, MissingAndNullKeysTakeTheDefaultsAndEveryKeyIsWritten) {
    const VFXBuild empty = read("{}");
    EXPECT_EQ(empty, VFXBuild({}, 4, vec3{0.07f, 0.08f, 0.1f}, true));
    const JSONValue written = JSONValueParser::parse(empty.fileData());
    // Stops here if the text isn't an object, since the next line dereferences the result.
    ASSERT_TRUE(written.asObject());
    EXPECT_EQ(written.asObject()->size(), 4u);

    // The empty link object must fill in each link field, and a null ground must count as a
    // missing one, not as false.
    const VFXBuild defaults = read(R"({"emitters": [{"subEmitters": [{}]}], "ground": null})");
    EXPECT_TRUE(defaults.ground);
    ASSERT_EQ(defaults.emitters.size(), 1u);
    VFXEmitter expected;
    expected.subEmitters = {VFXSubEmitter(ParticleSubEmitterTrigger::death, "", 8, 0)};
    EXPECT_EQ(defaults.emitters[0], expected);
    EXPECT_EQ(expected.name, "Emitter");
    EXPECT_EQ(expected.rate, 100);
    EXPECT_EQ(expected.capacity, 2048);
    EXPECT_EQ(expected.color.size(), 2u);
    EXPECT_FALSE(read(R"({"ground": false})").ground);

    // One emitter key's whole record is written, in the house form.
    const JSONValue emitter = JSONValueParser::parse(AssetJSON::encode(VFXEmitter()));
    // A key added to or dropped from the written record changes this number, so it must be updated
    // together with the emitter's fields.
    EXPECT_EQ(emitter.asObject()->size(), 49u);
}

TEST(VFXBuild, AWrongValueFailsTheWholeFileAndOutOfRangeValuesRoundTrip) {
    // The texts range from words, records and array lengths that aren't accepted, over strings in
    // place of numbers, to a wrong container or no JSON at all. None may yield a partly filled
    // build.
    for (const char* text : {
             R"({"emitters": [{"shape": "cone"}]})",
             R"({"emitters": [{"subEmitters": [{"trigger": "spawn"}]}]})",
             R"({"emitters": [{"bursts": [{"time": 0, "count": 4, "interval": 0}]}]})",
             R"({"emitters": [{"rate": "fast"}]})",
             R"({"emitters": [{"size": [1, 2, 3]}]})",
             R"({"emitters": [{"rate": "inf"}]})",
             R"({"duration": "nan"})",
             R"({"emitters": {}})",
             "[]",
             "not json",
         })
        EXPECT_ANY_THROW(read(text)) << text;

    // Well-formed numbers are stored without clamping, even a negative capacity. The six colour
    // keys are all kept too, though only the first four are used, so saving an opened file loses
    // nothing.
    VFXBuild build = read(R"({"emitters": [{"atlasColumns": 100, "frameCount": -3, "delay": -1, "capacity": -5,
        "color": [{"time": 0, "color": [1, 1, 1, 1]}, {"time": 0.2, "color": [1, 1, 1, 1]},
                  {"time": 0.4, "color": [1, 1, 1, 1]}, {"time": 0.6, "color": [1, 1, 1, 1]},
                  {"time": 0.8, "color": [1, 1, 1, 1]}, {"time": 1, "color": [1, 1, 1, 0]}]}]})");
    const VFXEmitter& e = build.emitters[0];
    EXPECT_EQ(e.atlasColumns, 100);
    EXPECT_EQ(e.frameCount, -3);
    EXPECT_EQ(e.delay, -1);
    EXPECT_EQ(e.capacity, -5);
    EXPECT_EQ(e.color.size(), 6u);
    EXPECT_EQ(read(build.fileData()), build);
    for (std::string_view name : VFXBuild::presetNames) EXPECT_EQ(read(VFXBuild::preset(name)->fileData()), VFXBuild::preset(name));
}

TEST(VFXBuild, TheEffectsHintsLieOverTheComponents) {
    const FieldHintTable hints = VFXEmitter::fieldHints();
    EXPECT_EQ(hints.at("delay").range, (std::pair<double, double>{0, 60}));
    EXPECT_EQ(hints.at("position").step, 0.05);
    EXPECT_FALSE(hints.at("position").range);
    EXPECT_EQ(hints.at("atlasColumns").tooltip, "Image textures: flipbook columns (a .sprite sets its own grid)");
    EXPECT_EQ(hints.at("subEmitters").tooltip, "Emitters of this effect spawned where this one's particles are born, "
                                               "die or collide (at most 2)");
    EXPECT_EQ(hints.at("inheritVelocity").range, (std::pair<double, double>{0, 2}));
    // Untouched entries are the component's.
    EXPECT_EQ(hints.at("capacity"), ParticleEmitter::fieldHints().at("capacity"));
    EXPECT_FALSE(hints.contains("name"));
}

TEST(VFXPresets, NamesFoldCaseAndEveryPresetIsClean) {
    for (const char* name : {"fire", "Fire", "FIRE"}) EXPECT_EQ(VFXBuild::preset(name), VFXBuild::preset("fire")) << name;
    // Case is ignored, and a space or underscore between the words makes no difference either, so
    // all four spellings reach the same preset.
    for (const char* name : {"magichit", "magicHit", "magic hit", "Magic_Hit"})
        EXPECT_EQ(names(*VFXBuild::preset(name)), (std::vector<std::string>{"Flash", "Burst", "Motes"})) << name;
    // Matching is no looser than that: a leading space, a hyphen or an empty name gives an empty
    // optional, not a fallback preset.
    for (const char* name : {" fire", "", "lava", "magic-hit"}) EXPECT_FALSE(VFXBuild::preset(name)) << name;

    for (std::string_view name : VFXBuild::presetNames) {
        const std::optional<VFXBuild> preset = VFXBuild::preset(name);
        // Ends the test before the lines below would dereference an empty optional.
        ASSERT_TRUE(preset) << name;
        EXPECT_EQ(VFXBuildCheck::problems(*preset), std::vector<std::string>{}) << name;
        EXPECT_EQ(preset->background, (vec3{0.07f, 0.08f, 0.1f}));
        EXPECT_TRUE(preset->ground);
        // Presets must stay self-contained: no texture, no sprite tag and no links to other
        // emitters.
        for (const VFXEmitter& emitter : preset->emitters)
            EXPECT_TRUE(emitter.texture.empty() && emitter.spriteTag.empty() && emitter.subEmitters.empty());
    }
    // The starter must equal the smoke preset, so the two have to change together.
    EXPECT_EQ(VFXBuild::starter(), VFXBuild::preset("smoke"));

    const VFXBuild fire = *VFXBuild::preset("fire");
    EXPECT_EQ(fire.duration, 4);
    EXPECT_EQ(names(fire), (std::vector<std::string>{"Flames", "Embers", "Smoke"}));
    EXPECT_EQ(fire.emitters[0].rate, 700);
    EXPECT_EQ(fire.emitters[0].capacity, 2048); // not in the table: the default
    EXPECT_EQ(fire.emitters[0].sizeOverLife.size(), 3u);
    EXPECT_EQ(fire.emitters[1].position, (vec3{0, 0.3f, 0}));
    EXPECT_EQ(fire.emitters[2].delay, 0.3f);
    EXPECT_EQ(fire.emitters[2].blend, ParticleBlend::alpha);
    EXPECT_EQ(fire.emitters[2].color[1].color, (vec4{0.38f, 0.36f, 0.35f, 0.5f}));

    const VFXBuild explosion = *VFXBuild::preset("explosion");
    EXPECT_EQ(explosion.emitters[3].bursts, (std::vector<ParticleBurst>{{0, 110, 0, 1}}));
    // One float step below pi.
    EXPECT_EQ(explosion.emitters[0].spread, std::nextafter(float(M_PI), 0.0f));
    EXPECT_EQ(VFXBuild::preset("portal")->emitters[0].rotation, (vec3{90, 0, 0}));
    EXPECT_EQ(VFXBuild::preset("rain")->emitters[0].stretchMode, ParticleStretchMode::streak);
    EXPECT_EQ(VFXBuild::preset("snow")->duration, 8);
}

TEST(VFXPresets, EditsKeepTheLinksInStep) {
    VFXBuild fire = *VFXBuild::preset("fire");
    // Smoke is taken, so numbering starts at 2; the unused name Glow comes back without a number.
    EXPECT_EQ(fire.uniqueEmitterName("Smoke"), "Smoke 2");
    fire.emitters.push_back(named("Smoke 2"));
    EXPECT_EQ(fire.uniqueEmitterName("Smoke"), "Smoke 3");
    EXPECT_EQ(fire.uniqueEmitterName("Glow"), "Glow");

    VFXBuild explosion = *VFXBuild::preset("explosion");
    // Two links to Smoke surround one to Sparks: removal has to drop both and keep the one
    // between.
    explosion.emitters[0].subEmitters = {linkTo("Smoke"), linkTo("Sparks"), linkTo("Smoke")};
    VFXBuild untouched = explosion;
    explosion.removeEmitters({});
    EXPECT_EQ(explosion, untouched);
    explosion.removeEmitters({"Smoke"});
    EXPECT_EQ(names(explosion), (std::vector<std::string>{"Flash", "Fireball", "Sparks"}));
    EXPECT_EQ(explosion.emitters[0].subEmitters, std::vector<VFXSubEmitter>{linkTo("Sparks")});

    // Renaming reaches links past the second, and nothing else.
    VFXBuild build({named("Smoke"), named("Flash", {linkTo("Spark"), linkTo("Spark"), linkTo("Smoke")})}, 4, {}, true);
    build.renameEmitter("Smoke", "Haze");
    EXPECT_EQ(names(build), (std::vector<std::string>{"Haze", "Flash"}));
    EXPECT_EQ(build.emitters[1].subEmitters, (std::vector<VFXSubEmitter>{linkTo("Spark"), linkTo("Spark"), linkTo("Haze")}));
    VFXBuild none;
    none.renameEmitter("a", "b");
    EXPECT_EQ(none, VFXBuild());

    // Targets: the first two links only, self-links and missing names too.
    VFXBuild targets({named("A", {linkTo("A"), linkTo("Ghost"), linkTo("C")}), named("B", {linkTo("")})}, 4, {}, true);
    // C is A's third link and B's only link has an empty name, so neither is a target. Ghost is
    // one although no such emitter exists.
    EXPECT_EQ(targets.subEmitterTargets(), (std::set<std::string, std::less<>>{"A", "Ghost"}));
}

TEST(VFXChecks, MessagesComeInTheirOrder) {
    const auto withEmitters = [](std::vector<VFXEmitter> emitters) { return VFXBuild(std::move(emitters), 4, {}, true); };
    // Starts from a default emitter so that each case changes just the fields it is about.
    const auto emitter = [](std::function<void(VFXEmitter&)> change, std::string name = "Smoke") {
        VFXEmitter e = named(std::move(name));
        change(e);
        return e;
    };
    struct Case {
        const char* what;
        VFXBuild build;
        std::vector<std::string> messages;
    };
    // The lists are matched whole, so an extra or reordered message fails. Three emitters named
    // Smoke give one shared-name message, placed before the emitter's own. An emitter with rate 0
    // is accepted once another emitter's used link targets it: Flash's second link does so for
    // Smoke. A link past the second isn't looked at, so the empty target in third place adds
    // nothing beyond the message about the limit.
    const std::vector<Case> cases = {
        {"empty", VFXBuild(), {"the effect has no emitters"}},
        {"shared names first, once",
         withEmitters({emitter([](VFXEmitter& e) { e.delay = -1; }), named("Smoke"), named("Smoke")}),
         {"some emitters share a name", "emitter 'Smoke': delay is negative"}},
        {"alpha capacity at the limit", withEmitters({emitter([](VFXEmitter& e) {
             e.blend = ParticleBlend::alpha;
             e.capacity = 262144;
         })}),
         {}},
        {"alpha capacity past the limit", withEmitters({emitter([](VFXEmitter& e) {
             e.blend = ParticleBlend::alpha;
             // One more than the limit draws the message. The additive case below holds 1 << 30 =
             // 1073741824 without one, as the limit doesn't cover additive emitters.
             e.capacity = 262145;
         })}),
         {"emitter 'Smoke': alpha emitters hold at most 262144 particles"}},
        {"additive capacity", withEmitters({emitter([](VFXEmitter& e) { e.capacity = 1 << 30; })}), {}},
        {"five colour keys", withEmitters({emitter([](VFXEmitter& e) { e.color.resize(5); })}),
         {"emitter 'Smoke': only the first 4 color / size keys are used"}},
        {"four colour keys", withEmitters({emitter([](VFXEmitter& e) { e.color.resize(4); })}), {}},
        {"lifetime", withEmitters({emitter([](VFXEmitter& e) { e.lifetime = {3, 2}; })}),
         {"emitter 'Smoke': lifetime min is above max"}},
        {"never emits", withEmitters({emitter([](VFXEmitter& e) { e.rate = 0; })}),
         {"emitter 'Smoke' has no rate and no bursts, so it never emits"}},
        {"only a sub-emitter",
         withEmitters({emitter([](VFXEmitter& e) { e.rate = 0; }), named("Flash", {linkTo("Other"), linkTo("Smoke")})}),
         {"emitter 'Flash': no emitter 'Other' for its sub-emitter"}},
        {"self-link with count 0", withEmitters({named("Smoke", {linkTo("Smoke", 0)})}),
         {"emitter 'Smoke': a sub-emitter link names no other emitter",
          "emitter 'Smoke': sub-emitter count must be 1 to 1024"}},
        {"three links, the bad third unexamined", withEmitters({named("A", {linkTo("B"), linkTo("B"), linkTo("")}), named("B")}),
         {"emitter 'A': only the first 2 sub-emitters are used"}},
        {"a target with links of its own",
         withEmitters({named("A", {linkTo("B", 1025)}), named("B", {linkTo("C")}), named("C")}),
         {"emitter 'A': sub-emitter 'B' has sub-emitters of its own, which don't run",
          "emitter 'A': sub-emitter count must be 1 to 1024"}},
    };
    for (const Case& c : cases) EXPECT_EQ(VFXBuildCheck::problems(c.build), c.messages) << c.what;
}
