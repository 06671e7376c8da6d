/*
 * Covers the data behind showing and hiding widgets: how a UIBuildTransition is read and written
 * as JSON, when it counts as animating, and which pose it gives for a shown fraction. The JSON
 * tests go through transitionFrom and transitionText, so they compare compact text with its keys
 * in alphabetical order. The last test is about UIBuildScaleMode, which turns a screen size and a
 * design size into one factor.
 */
#include "EngineAssets/UIBuild/UIBuildTransition.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

UIBuildTransition transitionFrom(std::string_view text) { return AssetJSON::decodeFile<UIBuildTransition>(text); }

std::string transitionText(const UIBuildTransition& t) { return JSONWriter::compact(AssetJSON::value(t)); }

} // namespace

TEST(UIBuildTransition, EmptyObjectIsAQuarterSecondFadeWrittenAsItsKind) {
    UIBuildTransition t = transitionFrom("{}");
    EXPECT_EQ(t, UIBuildTransition());
    EXPECT_EQ(t.kind, UIBuildTransitionKind::fade);
    EXPECT_EQ(t.duration, 0.25f);
    EXPECT_EQ(t.easing, Easing::cubicOut);
    EXPECT_EQ(t.from, UIBuildEdge::bottom);
    EXPECT_EQ(t.distance, 40);
    EXPECT_EQ(t.scale, 0.85f);
    EXPECT_EQ(transitionText(t), R"({"kind":"fade"})");
    UIBuildTransition slide = transitionFrom(R"({"kind": "slide"})");
    EXPECT_EQ(slide.from, UIBuildEdge::bottom);
    EXPECT_EQ(slide.distance, 40);
}

TEST(UIBuildTransition, FieldsAreWrittenOnlyForTheKindsThatUseThem) {
    struct Case {
        std::string_view text;
        std::string written;
    };
    // A key is written when the kind uses it and its value differs from the default. A slide with
    // distance 40 therefore drops the distance, since 40 is the default, while 12 is kept; a fade
    // drops from, distance and scale whatever they hold. Timing keys belong to no single kind, but
    // they too vanish at their defaults.
    const std::vector<Case> cases{
        {R"({"kind": "slide", "from": "top", "distance": 40})", R"({"from":"top","kind":"slide"})"},
        {R"({"kind": "slide", "from": "bottom", "distance": 12})", R"({"distance":12,"kind":"slide"})"},
        {R"({"kind": "fade", "from": "left", "distance": 12, "scale": 0.5})", R"({"kind":"fade"})"},
        {R"({"kind": "scale", "scale": 0.85, "from": "left"})", R"({"kind":"scale"})"},
        {R"({"kind": "scale", "scale": 0.5})", R"({"kind":"scale","scale":0.5})"},
        {R"({"kind": "slide", "scale": 0.5})", R"({"kind":"slide"})"},
        {R"({"kind": "none", "duration": 0.25, "delay": 0, "easing": "cubicOut"})", R"({"kind":"none"})"},
        {R"({"duration": 1, "delay": 0.5, "easing": "backInOut"})",
         R"({"delay":0.5,"duration":1,"easing":"backInOut","kind":"fade"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(transitionText(transitionFrom(c.text)), c.written) << c.text;

    // Equality compares all fields, even those the kind doesn't use. A fade with a changed edge
    // therefore reads back unequal, because that edge isn't written.
    UIBuildTransition fadeFromLeft{.from = UIBuildEdge::left};
    UIBuildTransition readBack = transitionFrom(transitionText(fadeFromLeft));
    EXPECT_EQ(readBack.from, UIBuildEdge::bottom);
    EXPECT_NE(readBack, fadeFromLeft);
}

TEST(UIBuildTransition, UnknownNamesAndNonNumbersFail) {
    for (std::string_view text : {R"([])", R"({"kind": "Fade"})", R"({"easing": "cubicout"})", R"({"from": "up"})",
                                  R"({"duration": "1"})", R"({"delay": true})", R"({"scale": null, "distance": []})"})
        EXPECT_THROW(transitionFrom(text), DecodingError) << text;
    // Floats accept the string "nan" although "1" in quotes is refused. Negative times also
    // decode; reporting them is left to validation.
    EXPECT_TRUE(std::isnan(transitionFrom(R"({"duration": "nan"})").duration));
    EXPECT_EQ(transitionFrom(R"({"delay": -2})").delay, -2);
}

TEST(UIBuildTransition, AnimatesWhenItMovesForSomeTime) {
    EXPECT_FALSE((UIBuildTransition{.kind = UIBuildTransitionKind::none, .duration = 1}).animates());
    EXPECT_FALSE((UIBuildTransition{.duration = 0, .delay = 0}).animates());
    // Delay alone is enough: a transition with zero duration still has to wait out its 0.1
    // seconds.
    EXPECT_TRUE((UIBuildTransition{.duration = 0, .delay = 0.1f}).animates());
    EXPECT_TRUE(UIBuildTransition().animates());
}

TEST(UIBuildTransition, PosesFollowTheKind) {
    struct Case {
        UIBuildTransition transition;
        float shown;
        UIBuildPose pose;
    };
    using K = UIBuildTransitionKind;
    // The shown fraction passes straight into opacity and isn't clamped, so 1.2 stays 1.2. A slide
    // is offset by distance times the part not yet shown: from the left, 40 * (1 - 0.25) gives -30
    // on x. Scale runs from its start value to 1, so 0.85 at one half gives 0.925. The kind none
    // has no in-between and is fully opaque as soon as shown is above 0.
    const std::vector<Case> cases{
        {{.kind = K::none}, 0, {0, {0, 0}, 1}},
        {{.kind = K::none}, 0.001f, {1, {0, 0}, 1}},
        {{.kind = K::fade}, 0.4f, {0.4f, {0, 0}, 1}},
        {{.kind = K::fade}, 1.2f, {1.2f, {0, 0}, 1}},
        {{.kind = K::slide, .from = UIBuildEdge::left, .distance = 40}, 0.25f, {0.25f, {-30, 0}, 1}},
        {{.kind = K::slide, .from = UIBuildEdge::left, .distance = 40}, 1, {1, {0, 0}, 1}},
        {{.kind = K::slide, .from = UIBuildEdge::right, .distance = 10}, 0.5f, {0.5f, {5, 0}, 1}},
        {{.kind = K::slide, .from = UIBuildEdge::top, .distance = 10}, 0, {0, {0, -10}, 1}},
        {{.kind = K::slide, .from = UIBuildEdge::bottom, .distance = 10}, 0.5f, {0.5f, {0, 5}, 1}},
        {{.kind = K::scale, .scale = 0.85f}, 0, {0, {0, 0}, 0.85f}},
        {{.kind = K::scale, .scale = 0.85f}, 0.5f, {0.5f, {0, 0}, 0.925f}},
    };
    for (const Case& c : cases) {
        UIBuildPose pose = c.transition.pose(c.shown);
        EXPECT_FLOAT_EQ(pose.opacity, c.pose.opacity) << transitionText(c.transition) << " at " << c.shown;
        EXPECT_FLOAT_EQ(pose.offset.x, c.pose.offset.x) << transitionText(c.transition) << " at " << c.shown;
        EXPECT_FLOAT_EQ(pose.offset.y, c.pose.offset.y) << transitionText(c.transition) << " at " << c.shown;
        EXPECT_FLOAT_EQ(pose.scale, c.pose.scale) << transitionText(c.transition) << " at " << c.shown;
    }
}

TEST(UIBuildTransition, ScaleFactorsFitTheDesignToTheScreen) {
    using M = UIBuildScaleMode;
    const vec2 design{1280, 720};
    for (M mode : {M::fit, M::fill, M::width, M::height})
        EXPECT_FLOAT_EQ(M(mode).factor({1920, 1080}, design), 1.5f);
    // The width ratio is 1920 / 1280 = 1.5 and the height ratio 1200 / 720 = 5/3. fit takes the
    // smaller, so the whole design stays visible, and fill takes the larger, so no part of the
    // screen is left uncovered.
    const vec2 tall{1920, 1200};
    EXPECT_FLOAT_EQ(M(M::fit).factor(tall, design), 1.5f);
    EXPECT_FLOAT_EQ(M(M::width).factor(tall, design), 1.5f);
    EXPECT_FLOAT_EQ(M(M::fill).factor(tall, design), 5.0f / 3.0f);
    EXPECT_FLOAT_EQ(M(M::height).factor(tall, design), 5.0f / 3.0f);
    EXPECT_EQ(M(M::none).factor(tall, design), 1);
    // A zero, negative or NaN side on either shape gives 1 in all modes, so a caller never scales
    // by zero, infinity or NaN.
    for (M mode : M::allCases())
        for (auto [screen, shape] : std::vector<std::pair<vec2, vec2>>{
                 {{0, 1080}, design}, {{1920, -1}, design}, {tall, {1280, 0}}, {tall, {NAN, 720}}, {{1920, NAN}, design}})
            EXPECT_EQ(mode.factor(screen, shape), 1) << mode.name();
    EXPECT_EQ(M::fromName("fit"), M::fit);
    EXPECT_FALSE(M::fromName("Fit"));
}
