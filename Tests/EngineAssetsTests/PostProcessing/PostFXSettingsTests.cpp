/*
 * The settings record is checked as plain data, without an asset database: JSON coding, range
 * warnings, blending, the presets and its use as a world component. Decoding accepts absent, null
 * and unknown keys but rejects wrong types and spellings, while range checks are a separate step
 * that only returns texts. Blending follows several rules: numbers are interpolated, names and
 * modes switch at weight 0.5, and bloom, depth of field and lookup tables fade their strength from
 * or to 0. The tables hold worked results, so changing a rule means working them out again.
 */
#include "EngineAssets/PostProcessing/PostFX.h"

#include "EngineAssets/Components/RenderComponents.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quarn;
using namespace quarn::test;

using Tonemapper = PostProcessSettings::Tonemapper;

TEST(PostProcessSettings, DecodesEveryKeyAsOptionalAndWritesAllOfThem) {
    PostProcessSettings defaults = fromJSON<PostProcessSettings>("{}");
    EXPECT_EQ(defaults, PostProcessSettings());
    EXPECT_EQ(defaults.tonemapper, Tonemapper::neutral);
    PostProcessSettings passthrough = PostProcessSettings::passthrough();
    EXPECT_EQ(passthrough.tonemapper, Tonemapper::none);
    // The tone mapper is the one field in which passthrough differs from the defaults; with it set
    // back, the two records are equal.
    passthrough.tonemapper = Tonemapper::neutral;
    EXPECT_EQ(passthrough, defaults);

    // Null is the default, unknown keys are ignored.
    PostProcessSettings nulls = fromJSON<PostProcessSettings>(R"({"exposure": null, "lift": null, "other": 3})");
    EXPECT_EQ(nulls, defaults);

    // The arguments go by position, so a field added in the middle of the constructor shifts the
    // ones after it.
    PostProcessSettings all(Tonemapper::aces, 1.5f, true, -3, 4, 2.5f, true, 0.2f, {0.1f, 0.2f, 0.3f},
                            {0.9f, 1.1f, 1.2f}, {1.3f, 1.4f, 0.7f}, 1.2f, 0.9f, 0.4f, 0.3f, 0.25f, 0.15f, true, 7,
                            1.5f, 4, 85, 2.5f, "Hero", "Grading/warm.cube", 0.75f);
    // The last three are read by name, because a round trip alone would still pass if two
    // arguments of the same type had been swapped.
    EXPECT_EQ(all.focusTarget, "Hero");
    EXPECT_EQ(all.lut, "Grading/warm.cube");
    EXPECT_EQ(all.lutIntensity, 0.75f);
    std::vector<std::string> keys = writtenKeys(all);
    // One key for each of the 26 constructor arguments. The default record writes the same list,
    // so a value equal to its default isn't left out.
    EXPECT_EQ(keys.size(), 26u);
    EXPECT_EQ(writtenKeys(PostProcessSettings()), keys);
    EXPECT_EQ(roundTrip(all), all);
    EXPECT_EQ(fromJSON<PostProcessSettings>(all.fileData()), all);
    std::string text = all.fileData();
    // The blanks around the colon belong to the writer's layout, so these searches also fail if
    // the formatting changes.
    EXPECT_NE(text.find(R"("tonemapper" : "aces")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("lift" : [)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("lut" : "Grading/warm.cube")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("focusTarget" : "Hero")"), std::string::npos) << text;

    // Every text of the tone mapper reads back; another letter case or a wrong
    // type fails the whole record.
    for (Tonemapper t : EnumText<Tonemapper>::allCases) {
        PostProcessSettings s;
        s.tonemapper = t;
        EXPECT_EQ(roundTrip(s), s);
    }
    EXPECT_EQ(decodingFailure<PostProcessSettings>(R"({"tonemapper": "Neutral"})").first,
              DecodingError::Kind::dataCorrupted);
    decodingFailure<PostProcessSettings>(R"({"exposure": "1"})");
    // The vector has two parts where three are needed; it isn't filled up with a default.
    decodingFailure<PostProcessSettings>(R"({"gamma": [1, 1]})");
    decodingFailure<PostProcessSettings>(R"({"bloom": 1})");
    decodingFailure<PostProcessSettings>(R"({"lut": 3})");
}

TEST(PostProcessSettings, IsTheRegisteredPostProcessComponent) {
    RenderComponents::registerComponents();
    const ComponentType& type = componentType<PostProcessSettings>();
    // The registered name differs from the name of the C++ type.
    EXPECT_EQ(type.name, "PostProcess");
    EXPECT_TRUE(type.isSerialized);

    FieldHintTable hints = PostProcessSettings::fieldHints();
    // The 26 written keys less the four without a hint, which are listed below, leave 22.
    EXPECT_EQ(hints.size(), 22u);
    std::vector<std::string> keys = writtenKeys(PostProcessSettings());
    // A hint is tied to its field by name only, so a misspelled or renamed one would otherwise go
    // unnoticed.
    for (const auto& [name, hint] : hints)
        EXPECT_NE(std::find(keys.begin(), keys.end(), name), keys.end()) << name;
    for (const char* bare : {"tonemapper", "autoExposure", "bloom", "depthOfField"}) EXPECT_FALSE(hints.count(bare));
    // The whole hint is compared, so a display name or another attribute added to it fails this
    // line as well.
    EXPECT_EQ(hints.at("aperture"), (FieldHints{.range = {{0.7, 32}}, .step = 0.1,
                                                .tooltip = "f-number: lower blurs more"}));
    EXPECT_EQ(hints.at("focalLength").displayName, "Focal length (mm)");
    EXPECT_TRUE(hints.at("gamma").color);
    EXPECT_EQ(hints.at("lut"), (FieldHints{.displayName = "LUT",
                                           .tooltip = "A .cube file or LUT strip image (path under Assets/)"}));

    World world;
    PostProcessSettings noir = presetSettings(PostFXPreset::noir);
    world.spawn(Name("look"), noir);
    // Loading into a second world shows that the component comes from the saved data and not from
    // the world it was spawned in.
    World loaded;
    loaded.load(world.save());
    EXPECT_EQ(PostProcessSettings::find(loaded), noir);
}

TEST(PostProcessSettings, FindTakesTheLowestSlot) {
    World world;
    EXPECT_FALSE(PostProcessSettings::find(world));
    Entity first = world.spawn();
    Entity second = world.spawn();
    // The record a goes to the first entity and b to the second, so the exposure tells which
    // entity was found.
    PostProcessSettings a, b;
    a.exposure = 1;
    b.exposure = 2;
    // The higher slot gets its component first, so the order of adding and the order of slots
    // disagree. A search that took the first component added would pass here and fail after the
    // next add.
    world.add(b, second);
    EXPECT_EQ(PostProcessSettings::find(world)->exposure, 2);
    // Added later, but in the lower slot.
    world.add(a, first);
    EXPECT_EQ(PostProcessSettings::find(world)->exposure, 1);
    // The search must leave no iteration open, even when it ends at its first hit; the removal
    // below changes the component store.
    EXPECT_FALSE(world.isIterating());
    world.remove<PostProcessSettings>(first);
    EXPECT_EQ(PostProcessSettings::find(world)->exposure, 2);
}

TEST(PostProcessSettings, ValidationNamesEachFailureInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, which is why the NaN row
        // spells out its value and doesn't use the local constant.
        void (*change)(PostProcessSettings&);
        std::vector<std::string> warnings;
    };
    // Limits count as inside: exposure 10 passes and 10.5 warns. Zero is fine for vignette but not
    // for vignetteSoftness. Whole numbers print with one decimal, as in 3000.0, and very large
    // ones with an exponent, as in 1e+20.
    const Case cases[] = {
        {"defaults", [](PostProcessSettings&) {}, {}},
        {"exposure 10", [](PostProcessSettings& s) { s.exposure = 10; }, {}},
        {"exposure 10.5", [](PostProcessSettings& s) { s.exposure = 10.5f; }, {"exposure 10.5 is outside -10...10 EV"}},
        {"exposure -10.5", [](PostProcessSettings& s) { s.exposure = -10.5f; },
         {"exposure -10.5 is outside -10...10 EV"}},
        {"exposure NaN", [](PostProcessSettings& s) { s.exposure = std::numeric_limits<float>::quiet_NaN(); }, {}},
        {"softness 0", [](PostProcessSettings& s) { s.vignetteSoftness = 0; }, {"vignetteSoftness 0.0 is outside 0...1"}},
        {"vignette 0", [](PostProcessSettings& s) { s.vignette = 0; }, {}},
        {"gamma", [](PostProcessSettings& s) { s.gamma = {1, 0, 1}; }, {"gamma must be above 0"}},
        {"auto range", [](PostProcessSettings& s) { s.autoExposureMin = 7; }, {"autoExposureMin is above autoExposureMax"}},
        {"adaptation", [](PostProcessSettings& s) { s.adaptationSpeed = 0; }, {"adaptationSpeed should be above 0"}},
        {"focus", [](PostProcessSettings& s) { s.focusDistance = 0; s.focusRange = -1; },
         {"focusDistance should be above 0", "focusRange should be 0 or more"}},
        {"lens", [](PostProcessSettings& s) { s.aperture = 0.25f; s.focalLength = 3000; },
         {"aperture f/0.25 is outside f/0.5...f/64", "focalLength 3000.0 mm is outside 1...2000"}},
        {"several", [](PostProcessSettings& s) {
             // The fields are set out of order on purpose: maxBlur is set first and reported last,
             // so the warnings follow the order of the checks and not that of the changes.
             s.maxBlur = 12;
             s.lutIntensity = 2;
             s.contrast = 0.25f;
             s.bloomIntensity = -1;
             s.saturation = 3;
             s.filmGrain = 1.5f;
             s.chromaticAberration = -0.5f;
             s.vignette = 1e20f;
         },
         {"bloomIntensity -1.0 is outside 0...1", "saturation 3.0 is outside 0...2", "contrast 0.25 is outside 0.5...1.5",
          "vignette 1e+20 is outside 0...1", "chromaticAberration -0.5 is outside 0...1",
          "filmGrain 1.5 is outside 0...1", "lutIntensity 2.0 is outside 0...1",
          "maxBlur 12.0 is outside 0...10 (% of the height)"}},
    };
    for (const Case& c : cases) {
        PostProcessSettings s;
        c.change(s);
        EXPECT_EQ(s.validationWarnings(), c.warnings) << c.what;
    }
    PostProcessSettings allNaN;
    // NaN is neither below nor above a limit, so it draws no warning, not even in a single part of
    // a vector.
    for (float* f : {&allNaN.exposure, &allNaN.saturation, &allNaN.aperture, &allNaN.maxBlur, &allNaN.gamma.y})
        *f = nan;
    EXPECT_TRUE(allNaN.validationWarnings().empty());
    // Each preset has to stay within the limits, so tightening a range can fail here.
    for (PostFXPreset preset : EnumText<PostFXPreset>::allCases)
        EXPECT_TRUE(presetSettings(preset).validationWarnings().empty()) << EnumText<PostFXPreset>::name(preset);
}

TEST(PostProcessSettings, BlendsByTheFieldRules) {
    // Bloom and depth of field are turned on in the target alone, so the rows below show how an
    // effect fades in from a side that has it off.
    PostProcessSettings base, target;
    base.tonemapper = Tonemapper::reinhard;
    base.exposure = 1;
    // Bloom is off in the base, so this strength must not enter the mix.
    base.bloomIntensity = 0.5f;
    base.focusTarget = "A";
    target.tonemapper = Tonemapper::aces;
    target.exposure = 3;
    target.bloom = true;
    target.bloomIntensity = 0.1f;
    target.depthOfField = true;
    target.focusDistance = 3;
    target.maxBlur = 4;
    target.gamma = {2, 1, 0};
    target.focusTarget = "B";

    struct Case {
        float weight;
        Tonemapper tonemapper;
        const char* focusTarget;
        float exposure, bloomIntensity, maxBlur;
    };
    // At 0.49 the exposure is 1 + 0.49 x (3 - 1) = 1.98, the bloom strength 0.49 x 0.1 = 0.049 and
    // the blur 0.49 x 4 = 1.96. The tone mapper and the focus target can't be mixed, so they
    // switch, and 0.5 itself already counts as the target's.
    const Case cases[] = {
        {0.49f, Tonemapper::reinhard, "A", 1.98f, 0.049f, 1.96f},
        {0.5f, Tonemapper::aces, "B", 2, 0.05f, 2},
        {0.25f, Tonemapper::reinhard, "A", 1.5f, 0.025f, 1},
    };
    for (const Case& c : cases) {
        PostProcessSettings r = base.blended(target, c.weight);
        EXPECT_EQ(r.tonemapper, c.tonemapper) << c.weight;
        EXPECT_EQ(r.focusTarget, c.focusTarget) << c.weight;
        EXPECT_FLOAT_EQ(r.exposure, c.exposure) << c.weight;
        // Bloom and depth of field are on from either side, their strengths
        // mixed from 0 on the side that has them off.
        EXPECT_TRUE(r.bloom);
        EXPECT_FLOAT_EQ(r.bloomIntensity, c.bloomIntensity) << c.weight;
        EXPECT_TRUE(r.depthOfField);
        EXPECT_FLOAT_EQ(r.maxBlur, c.maxBlur) << c.weight;
        // The base has depth of field off, so its distance isn't mixed in: the target's 3 holds at
        // each weight.
        EXPECT_EQ(r.focusDistance, 3) << c.weight;
        // Gamma starts at 1 in each part, so x runs towards 2 and z towards 0.
        EXPECT_FLOAT_EQ(r.gamma.x, 1 + c.weight) << c.weight;
        EXPECT_FLOAT_EQ(r.gamma.z, 1 - c.weight) << c.weight;
    }
    // Out-of-range weights clamp to exact copies; NaN keeps the base.
    EXPECT_EQ(base.blended(target, -1), base);
    // The mixing rules alone would give bloom on at strength 0 here, not the base's bloom off at
    // 0.5, so the ends of the range must return the whole record untouched.
    EXPECT_EQ(base.blended(target, 0), base);
    EXPECT_EQ(base.blended(target, 2), target);
    EXPECT_EQ(base.blended(target, 1), target);
    EXPECT_EQ(base.blended(target, std::numeric_limits<float>::quiet_NaN()), base);

    // Neither side with bloom: strength 0. Only the base with depth of field:
    // the base's lens.
    PostProcessSettings lens = target;
    lens.focusDistance = 8;
    lens.depthOfField = true;
    PostProcessSettings plain;
    plain.focusDistance = 20;
    PostProcessSettings r = lens.blended(plain, 0.5f);
    EXPECT_EQ(r.focusDistance, 8);
    // The blur fades out towards the side without the effect: half of 4 is 2, while the distance
    // stays at 8.
    EXPECT_FLOAT_EQ(r.maxBlur, 2);
    EXPECT_EQ(plain.blended(plain, 0.5f).bloomIntensity, 0);
    PostProcessSettings both = lens;
    both.focusDistance = 4;
    // With depth of field on both sides the distances do mix: halfway between 8 and 4 is 6.
    EXPECT_FLOAT_EQ(lens.blended(both, 0.5f).focusDistance, 6);
}

// A record holds one table, so two can't be shown at once. The first fades out by weight 0.5 and
// the second fades in from there, which puts the switch at strength 0, where it can't be seen as a
// jump.
TEST(PostProcessSettings, LookupTablesCrossFadeThroughZero) {
    auto withLUT = [](const char* lut, float intensity) {
        PostProcessSettings s;
        s.lut = lut;
        s.lutIntensity = intensity;
        return s;
    };
    struct Case {
        PostProcessSettings from, to;
        float weight;
        const char* lut;
        float intensity;
    };
    // Between two tables of strength 1, weight 0.25 gives 1 - 2 x 0.25 = 0.5 of the first and 0.75
    // gives 2 x 0.75 - 1 = 0.5 of the second. The same table on both sides mixes plainly, 0.2 and
    // 0.6 to 0.4. In the last two rows one table fades alone: 0.25 x 0.8 = 0.2 and 0.75 x 0.8 =
    // 0.6.
    const Case cases[] = {
        {withLUT("a.cube", 1), withLUT("b.cube", 1), 0.25f, "a.cube", 0.5f},
        {withLUT("a.cube", 1), withLUT("b.cube", 1), 0.5f, "b.cube", 0},
        {withLUT("a.cube", 1), withLUT("b.cube", 1), 0.75f, "b.cube", 0.5f},
        {withLUT("a.cube", 0.2f), withLUT("a.cube", 0.6f), 0.5f, "a.cube", 0.4f},
        {withLUT("", 1), withLUT("b.cube", 0.8f), 0.25f, "b.cube", 0.2f},
        {withLUT("a.cube", 0.8f), withLUT("", 1), 0.25f, "a.cube", 0.6f},
    };
    for (const Case& c : cases) {
        PostProcessSettings r = c.from.blended(c.to, c.weight);
        EXPECT_EQ(r.lut, c.lut) << c.from.lut << " to " << c.to.lut << " at " << c.weight;
        EXPECT_FLOAT_EQ(r.lutIntensity, c.intensity) << c.from.lut << " to " << c.to.lut << " at " << c.weight;
    }
}

TEST(PostFXPreset, NamesTheSixLooks) {
    std::vector<std::string> names;
    for (PostFXPreset preset : EnumText<PostFXPreset>::allCases) {
        names.emplace_back(EnumText<PostFXPreset>::name(preset));
        // The name has to lead back to the same preset, so two presets can't share one.
        EXPECT_EQ(EnumText<PostFXPreset>::fromName(names.back()), preset);
        PostProcessSettings look = presetSettings(preset);
        EXPECT_FALSE(look.autoExposure);
        EXPECT_FALSE(look.depthOfField);
        EXPECT_TRUE(look.lut.empty());
        // Neutral is the one preset that leaves bloom off.
        EXPECT_EQ(look.bloom, preset != PostFXPreset::neutral);
    }
    // The list also pins the order of the cases, not just their names.
    EXPECT_EQ(names, (std::vector<std::string>{"neutral", "cinematic", "warm", "cold", "noir", "retro"}));
    // Names are matched with their letter case, as they are for the tone mapper.
    EXPECT_FALSE(EnumText<PostFXPreset>::fromName("Noir"));
    EXPECT_FALSE(EnumText<PostFXPreset>::fromName(""));

    PostProcessSettings noir = presetSettings(PostFXPreset::noir);
    EXPECT_EQ(noir.saturation, 0);
    // Exact comparison works because the preset's value is expected to be this very float, not the
    // result of a calculation.
    EXPECT_EQ(noir.contrast, 1.3f);
    EXPECT_EQ(noir.vignetteSoftness, 0.6f);
    PostProcessSettings retro = presetSettings(PostFXPreset::retro);
    EXPECT_EQ(retro.tonemapper, Tonemapper::reinhard);
    EXPECT_EQ(retro.lift, vec3(0.04f, 0.02f, 0.05f));
    EXPECT_EQ(retro.gamma, vec3(1.05f, 0.95f, 1));
    PostProcessSettings neutral = presetSettings(PostFXPreset::neutral);
    PostProcessSettings expected;
    // Bloom is off in this preset, yet its stored strength differs from the default, so comparing
    // it with a default record alone would fail.
    expected.bloomIntensity = 0.03f;
    EXPECT_EQ(neutral, expected);
}
