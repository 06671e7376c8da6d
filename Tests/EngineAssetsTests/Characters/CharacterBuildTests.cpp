/*
 * Checks how a character build is read from JSON, written back and queried. Reading is strict
 * about types but not about values: a wrong type rejects the whole document, while an odd number
 * is kept as written and only tamed later by clamped() or transform(). The small helpers at the
 * top make clips, proportions and attachments, so that a test states just the values it is about.
 * The later tests cover the rules by which clip names, loop flags and colours fall back from a
 * specific setting to a general one.
 */
#include "EngineAssets/Characters/CharacterBuild.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

const std::filesystem::path fixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Characters";

CharacterBuild readCharacterBuild(std::string_view text) { return AssetJSON::decodeFile<CharacterBuild>(text); }

// The name serves both as the clip's name and as the end of its reference. Leaving loops out means
// unset, which differs from false.
CharacterExternalClip external(std::string name, std::optional<bool> loops = std::nullopt) {
    return CharacterExternalClip{name, "asset:0123456789abcdef0123456789abcdef#animation/" + name, {}, loops};
}


// Goes through set(), which ignores a name it doesn't know, so a misspelt factor would silently
// stay at its default.
CharacterProportions factors(std::initializer_list<std::pair<std::string_view, float>> given) {
    CharacterProportions p;
    for (auto [name, value] : given) p.set(name, value);
    return p;
}

CharacterAttachment attachment(std::string name) {
    CharacterAttachment a;
    a.name = std::move(name);
    return a;
}

} // namespace

TEST(CharacterBuild, EmptyObjectIsTheDefaultHumanoid) {
    CharacterBuild build = readCharacterBuild("{}");
    EXPECT_EQ(build, CharacterBuild());
    EXPECT_EQ(build.template_, CharacterTemplate::humanoid);
    EXPECT_EQ(build.proportions, CharacterProportions());
    EXPECT_EQ(build.clips, (std::vector<std::string>{"idle", "walk", "run", "jump", "attack", "die"}));
    EXPECT_TRUE(build.externalClips.empty());
    EXPECT_EQ(build.defaultClip, "idle");
    EXPECT_TRUE(build.smooth);
    EXPECT_EQ(build.segments, 12);
    EXPECT_FALSE(build.ragdoll || build.ik || build.combat);
    // Empty colors and attachments are written, but the unset ragdoll, ik and combat are not.
    // External clips have no key of their own because they share the clips array.
    EXPECT_EQ(test::writtenKeys(build), (std::vector<std::string>{"attachments", "clips", "colors", "defaultClip",
                                                                  "proportions", "segments", "smooth", "template"}));
    EXPECT_EQ(test::writtenKeys(build.proportions),
              (std::vector<std::string>{"arms", "head", "height", "legs", "neck", "tail", "torso", "width"}));
    EXPECT_EQ(test::writtenKeys(build.colors), std::vector<std::string>{});
    EXPECT_EQ(readCharacterBuild(build.fileData()), build);
    // An empty list is no clips at all, not the six defaults.
    CharacterBuild none = readCharacterBuild(R"({"clips": []})");
    EXPECT_TRUE(none.clips.empty());
    EXPECT_TRUE(none.externalClips.empty());
}

TEST(CharacterBuild, OneClipsArrayHoldsStockAndExternalClips) {
    CharacterBuild build = readCharacterBuild(test::readText(fixtures / "mixed-clips.character"));
    EXPECT_EQ(build.clips, (std::vector<std::string>{"idle", "walk"}));
    ASSERT_EQ(build.externalClips.size(), 2u);
    EXPECT_EQ(build.externalClips[0],
              (CharacterExternalClip{"Run", "asset:0123456789abcdef0123456789abcdef#animation/Run", {}, std::nullopt}));
    EXPECT_EQ(build.externalClips[1].name, "Wave");
    EXPECT_EQ(build.externalClips[1].loops, false);
    // The bone map is keyed by the clip's own bone name and gives the name in the character.
    EXPECT_EQ(build.externalClips[1].boneMap, (std::map<std::string, std::string>{{"Hips", "hips"}}));
    // Faults for the checks: a groom key naming no region still reads.
    EXPECT_EQ(build.grooms.size(), 2u);
    EXPECT_EQ(build.proportions.head, 1.2f);
    EXPECT_EQ(build.proportions.height, 1.0f);

    // Written back: the stock names as texts first, then every external clip as an object.
    JSONValue written = JSONValueParser::parse(build.fileData());
    const JSONArray& clips = *written.asObject()->find("clips")->asArray();
    // Two stock names and two external clips share the array, so a reader has to tell them apart
    // by their JSON type.
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(*clips[0].asString(), "idle");
    EXPECT_EQ(*clips[1].asString(), "walk");
    EXPECT_TRUE(clips[2].asObject() && clips[3].asObject());
    EXPECT_EQ(readCharacterBuild(build.fileData()), build);
}

TEST(CharacterBuild, MalformedDocumentsFailWhole) {
    // Each text has one fault, so a case can't pass because of another. They cover wrong types,
    // unknown or wrongly capitalised template names, a colour with two components and an external
    // clip without its `clip`. None may fall back to a default.
    for (const char* text : {
             R"({"clips": ["idle", 3]})",
             R"({"clips": [null]})",
             R"({"clips": [{"name": "Wave", "loops": true}]})",
             R"({"clips": "idle"})",
             R"({"template": "robot"})",
             R"({"template": "Humanoid"})",
             R"({"proportions": {"head": "big"}})",
             R"({"colors": {"skin": [1, 0]}})",
             R"({"attachments": [{"scale": "2"}]})",
             R"({"segments": 12.5})",
             R"({"smooth": "yes"})",
             R"({"grooms": {"skin": 1}})",
             R"({"ik": []})",
         })
        EXPECT_THROW(readCharacterBuild(text), DecodingError) << text;
    // A name present but empty stays empty; only a missing one is derived.
    CharacterBuild named = readCharacterBuild(R"({"clips": [{"name": "", "clip": "asset:x#animation/Wave"}, {"clip": "plain"}]})");
    EXPECT_EQ(named.externalClips[0].name, "");
    EXPECT_EQ(named.externalClips[1].name, "plain");
}

TEST(CharacterBuild, HostileValuesReadAsWritten) {
    std::string many = R"({"clips": [)";
    // The first entry goes without a comma, since a leading one would not be valid JSON.
    for (int i = 0; i < 100000; ++i) many += i ? ",\"walk\"" : "\"walk\"";
    many += "]}";
    EXPECT_EQ(readCharacterBuild(many).clips.size(), 100000u);

    // The text "nan" is accepted as a number, unlike "big" above, because it names a non-finite
    // value.
    CharacterBuild odd = readCharacterBuild(R"({"proportions": {"head": "nan", "legs": 1e30, "arms": -4},
        "attachments": [{"name": "Hat"}, {"name": "Hat", "scale": "inf"}]})");
    EXPECT_TRUE(std::isnan(odd.proportions.head));
    EXPECT_EQ(odd.proportions.arms, -4.0f);
    EXPECT_TRUE(std::isinf(odd.attachments[1].scale));
    // clamped() returns a copy and leaves the build as read: NaN becomes 1, 1e30 becomes 3 and -4
    // becomes 0.25.
    CharacterProportions clamped = odd.proportions.clamped();
    EXPECT_EQ(clamped.head, 1.0f);
    EXPECT_EQ(clamped.legs, 3.0f);
    EXPECT_EQ(clamped.arms, 0.25f);
    // Written as the coding layer's non-finite texts and read back the same.
    CharacterBuild again = readCharacterBuild(odd.fileData());
    EXPECT_TRUE(std::isnan(again.proportions.head));
    EXPECT_TRUE(std::isinf(again.attachments[1].scale));
}

TEST(CharacterBuild, ProportionsByNameAndClamped) {
    CharacterProportions p = readCharacterBuild(R"({"proportions": {"head": 5}})").proportions;
    EXPECT_EQ(p, factors({{"head", 5}}));
    EXPECT_EQ(p.clamped().head, 3.0f);
    // Finite values are limited to 0.25 through 3, but an infinity gives the neutral 1, not the
    // nearer limit.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (auto [given, clamped] : std::vector<std::pair<float, float>>{
             {0.1f, 0.25f}, {0.25f, 0.25f}, {-1, 0.25f}, {3.0f, 3.0f}, {3.01f, 3.0f}, {inf, 1}, {-inf, 1}, {nan, 1}}) {
        CharacterProportions q;
        q.tail = given;
        EXPECT_EQ(q.clamped().tail, clamped) << given;
    }
    EXPECT_EQ(p["head"], 5.0f);
    // Lookup by name is case-sensitive and answers nullopt for a name it doesn't know.
    EXPECT_EQ(p["Head"], std::nullopt);
    p.set("torso", 2.0f);
    // Setting nullopt keeps the earlier value, so torso stays at 2 and is not reset; the unknown
    // 'wings' is ignored.
    p.set("torso", std::nullopt);
    p.set("wings", 9.0f);
    EXPECT_EQ(p, factors({{"head", 5}, {"torso", 2}}));
}

TEST(CharacterBuild, ClipNamesAndLoops) {
    CharacterBuild build;
    // 'dance' is neither a stock clip nor external, so it drops out of both lists. The external
    // 'idle' counts as a clip name but not as a stock one.
    build.clips = {"walk", "dance"};
    build.externalClips = {external("idle")};
    EXPECT_EQ(build.clipNames(), (std::vector<std::string>{"idle", "walk"}));
    EXPECT_EQ(build.stockClipNames(), (std::vector<std::string>{"walk"}));

    build.clips = {"idle"};
    // The external 'idle' takes the place of the stock clip of that name, which leaves no stock
    // clip to make. The name appears once, and the empty name is skipped.
    build.externalClips = {external("idle"), external("Wave"), external("")};
    EXPECT_EQ(build.clipNames(), (std::vector<std::string>{"idle", "Wave"}));
    EXPECT_TRUE(build.stockClipNames().empty());

    CharacterBuild plain;
    // Without external clips the stock rule decides, and an unknown name doesn't loop.
    EXPECT_FALSE(plain.loops("jump"));
    EXPECT_TRUE(plain.loops("run"));
    EXPECT_FALSE(plain.loops("dance"));
    // An explicit flag wins over the stock rule, as for 'run' and 'die'. Without one, a stock name
    // keeps its rule, so 'jump' still plays once, while any other name loops.
    plain.externalClips = {external("dance"), external("jump"), external("run", false), external("die", true)};
    EXPECT_TRUE(plain.loops("dance"));
    EXPECT_FALSE(plain.loops("jump"));
    EXPECT_FALSE(plain.loops("run"));
    EXPECT_TRUE(plain.loops("die"));
}

TEST(CharacterBuild, ExternalClipReferences) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string clip;
        bool present;
    };
    // Only an asset reference whose sub-asset starts with "animation/" counts. Surrounding blanks
    // are allowed, and "animations/Run" shows that the slash is part of the match.
    for (const Case& c : std::vector<Case>{
             {"asset:" + id + "#animation/Run", true},
             {" \tasset:" + id + "#animation/Run  ", true},
             {"asset:" + id + "#material/Skin", false},
             {"asset:" + id, false},
             {"Models/hero.gltf#animation/Run", false},
             {"asset:" + id + "#animations/Run", false},
         }) {
        std::optional<AssetReference> reference = CharacterExternalClip{"Run", c.clip, {}, std::nullopt}.reference();
        EXPECT_EQ(reference.has_value(), c.present) << c.clip;
        if (reference) {
            EXPECT_EQ(reference->subAsset, "animation/Run");
        }
    }
}

TEST(CharacterBuild, AttachmentsColoursAndNames) {
    CharacterAttachment sword;
    sword.name = "Sword";
    sword.partColors = {{"Sword", vec3(1, 0, 0)}};
    sword.color = vec3(0, 0, 1);
    // The two arguments are names to look up in partColors. 'Blade' has no entry, so 'Sword'
    // supplies red; if neither is found, the attachment's own colour is used, and without that
    // there is no colour.
    EXPECT_EQ(sword.partColor("Blade", "Sword"), vec3(1, 0, 0));
    EXPECT_EQ(sword.partColor("Blade", std::nullopt), vec3(0, 0, 1));
    sword.partColors = {{"Hilt", vec3(0, 1, 0)}};
    EXPECT_EQ(sword.partColor("Blade", "Sword"), vec3(0, 0, 1));
    EXPECT_EQ(sword.partColor("Hilt", "Sword"), vec3(0, 1, 0));
    sword.color.reset();
    EXPECT_EQ(sword.partColor("Blade", "Sword"), std::nullopt);

    sword.position = {0.1f, 0.2f, 0.3f};
    sword.rotation = {0, 90, 0};
    sword.scale = 2;
    Transform t = sword.transform();
    EXPECT_EQ(t.position, sword.position);
    EXPECT_EQ(t.rotation, Quat::fromEulerDegrees({0, 90, 0}));
    EXPECT_EQ(t.scale, vec3(2, 2, 2));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A bad number is replaced on its own: NaN in x becomes 0 while y keeps its 1. The infinite
    // angle and the NaN scale give way to the defaults.
    sword.position = {nan, 1, 0};
    sword.rotation = {0, std::numeric_limits<float>::infinity(), 0};
    sword.scale = nan;
    EXPECT_EQ(sword.transform(), Transform(vec3(0, 1, 0)));

    FieldHintTable hints = CharacterAttachment::fieldHints();
    EXPECT_EQ(hints.size(), 8u);
    EXPECT_FALSE(hints.contains("name"));
    EXPECT_TRUE(hints.at("color").color && hints.at("color").srgb);
    EXPECT_EQ(hints.at("scale").range, (std::pair<double, double>{0.01, 100.0}));
    EXPECT_EQ(hints.at("position").step, 0.01);

    CharacterBuild build;
    EXPECT_EQ(build.uniqueAttachmentName("Hat"), "Hat");
    // With 'Hat' and 'Hat 2' taken, counting goes on to 3; a free name is returned unchanged.
    build.attachments = {attachment("Hat"), attachment("Hat 2")};
    EXPECT_EQ(build.uniqueAttachmentName("Hat"), "Hat 3");
    EXPECT_EQ(build.uniqueAttachmentName("Cape"), "Cape");

    // An attachment object missing every key takes the defaults.
    CharacterAttachment bare = test::fromJSON<CharacterAttachment>("{}");
    EXPECT_EQ(bare, CharacterAttachment());
    EXPECT_EQ(bare.name, "Part");
    EXPECT_EQ(bare.bone, "head");
    // The colour keys are left out while they are unset.
    EXPECT_EQ(test::writtenKeys(bare), (std::vector<std::string>{"asset", "bone", "name", "position", "rotation", "scale"}));
}

TEST(CharacterBuild, RegionColoursFallBackToTheTemplate) {
    for (CharacterTemplate t : EnumText<CharacterTemplate>::allCases) {
        CharacterBuild build;
        build.template_ = t;
        // The default eye colour is the same for every template; an entry in colors then takes
        // precedence.
        EXPECT_EQ(build.color(CharacterRegion::eyes), vec3(0.06f, 0.06f, 0.08f));
        build.colors[CharacterRegion::eyes] = vec3(1, 1, 1);
        EXPECT_EQ(build.color(CharacterRegion::eyes), vec3(1, 1, 1));
    }
    EXPECT_EQ(defaultColor(CharacterTemplate::humanoid, CharacterRegion::skin), vec3(0.94f, 0.76f, 0.62f));
    EXPECT_EQ(defaultColor(CharacterTemplate::blob, CharacterRegion::accent), vec3(1.0f, 0.5f, 0.6f));
    EXPECT_EQ(defaultColor(CharacterTemplate::quadruped, CharacterRegion::legs), vec3(0.55f, 0.37f, 0.21f));
    // A template without hands names the nearest substitute: the arm of the blob, the head of the
    // bird.
    EXPECT_EQ(handBone(CharacterTemplate::humanoid), "hand.R");
    EXPECT_EQ(handBone(CharacterTemplate::blob), "arm.R");
    EXPECT_EQ(handBone(CharacterTemplate::bird), "head");
}
