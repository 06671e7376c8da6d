/*
 * Checks the messages a character build gives about its own settings, and that builds with bad
 * settings still yield usable output. Builds are decoded from JSON, and problems() must return the
 * exact strings in the exact order, so both wording and sequence are fixed here. The last test
 * then runs fixture builds and one very crowded build through every template, asking for the
 * clips, ragdoll, IK nodes, health, hurtboxes and hitboxes and checking that their numbers stay
 * finite.
 */
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineCore/Math/Constants.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace quarn;

namespace {

// Decoding from text lets the cases use the forms a file may hold: a clip as a plain string or as
// an object, "nan" for a number, and left-out keys that take their defaults.
CharacterBuild problemBuild(std::string_view text) { return AssetJSON::decodeFile<CharacterBuild>(text); }

using ProblemList = std::vector<std::string>;

// Well formed, so the cases that use it report only the name or bone map trouble they are about;
// "junk" plays the malformed reference.
const std::string walkRef = "asset:0123456789abcdef0123456789abcdef#animation/Walk";

} // namespace

TEST(CharacterProblems, EachCheck) {
    // Duplicates are reported once per repeat after the first: three attachments named 'A' give
    // two messages. Range ends are allowed, so height 3.0, torso 0.25 and swing 180 stay silent
    // while swing 180.5 is reported. A disabled ragdoll is checked all the same.
    struct Case {
        std::string json;
        // Order counts. Bone map entries come out sorted by key, 'a' before 'b', though the JSON
        // lists 'b' first. An empty list means no message at all: with no clips, a defaultClip
        // that names nothing is accepted.
        ProblemList expected;
    } cases[] = {
        {"{}", {}},
        {R"({"attachments": [{"name": "Hat", "bone": "tail", "asset": "Assets/hat.meshbuild"}]})",
         {"attachment 'Hat': no bone 'tail' in the humanoid template; it goes on 'hips'"}},
        {R"({"template": "blob", "attachments": [{"name": "Hat", "bone": "head", "asset": " \t"}]})",
         {"attachment 'Hat': no bone 'head' in the blob template; it goes on 'root'", "attachment 'Hat' has no asset"}},
        {R"({"attachments": [{"name": "A", "asset": "x"}, {"name": "A", "asset": "x"}, {"name": "A", "asset": "x"}]})",
         {"two attachments are named 'A'", "two attachments are named 'A'"}},
        {R"({"clips": ["idle", "dance", "dance"], "defaultClip": "idle"})",
         {"no stock clip 'dance' (stock clips: idle, walk, run, jump, attack, die)",
          "no stock clip 'dance' (stock clips: idle, walk, run, jump, attack, die)"}},
        {R"({"clips": [{"name": "locomotion", "clip": ")" + walkRef + R"("}]})",
         {"clip 'locomotion': the name is the locomotion blend's",
          "defaultClip 'idle' isn't one of the clips; the Animator starts in 'locomotion'"}},
        {R"({"clips": ["idle", {"name": "", "clip": "junk"}]})",
         {"clip 'junk' has no name", "clip 'junk': 'junk' isn't an animation reference (asset:<id>#animation/<name>)"}},
        {R"({"clips": ["idle", {"name": "Walk", "clip": ")" + walkRef + R"(", "boneMap": {"b": "nope", "a": "gone"}},
                       {"name": "Walk", "clip": ")" + walkRef + R"("}]})",
         {"clip 'Walk': boneMap 'a' \u2192 no bone 'gone' in the humanoid template",
          "clip 'Walk': boneMap 'b' \u2192 no bone 'nope' in the humanoid template", "two clips are named 'Walk'"}},
        {R"({"grooms": {"skin": "a.groom", "fur": "b.groom"}})",
         {"grooms: 'fur' isn't a body region (skin, body, legs, accent, eyes)"}},
        {R"({"clips": [], "defaultClip": "anything"})", {}},
        {R"({"clips": ["walk"]})", {"defaultClip 'idle' isn't one of the clips; the Animator starts in 'walk'"}},
        {R"({"ragdoll": {"enabled": false, "mass": 0, "bones": [{"bone": "spine", "swing": 180},
             {"bone": "spine", "radius": 0, "swing": 180.5, "minAngle": 10, "maxAngle": -3.5, "mass": -1},
             {"bone": "tail", "radius": "nan"}]}})",
         {"ragdoll: two entries for bone 'spine'", "ragdoll 'spine': radius must be above 0",
          "ragdoll 'spine': minAngle 10.0 is above maxAngle -3.5", "ragdoll 'spine': swing 180.5 is outside 0...180",
          "ragdoll: 'tail' has no body (bodies: hips, spine, head, upperArm.L, lowerArm.L, upperLeg.L, lowerLeg.L, "
          "upperArm.R, lowerArm.R, upperLeg.R, lowerLeg.R)",
          "ragdoll 'tail': radius must be above 0", "ragdoll: mass must be above 0"}},
        {R"({"combat": {"health": "nan"}})", {"combat: health must be above 0"}},
        {R"({"template": "bird", "ik": {"footPlacement": true, "handIK": true}})",
         {"ik: the bird template has no arms for handIK"}},
        {R"({"template": "blob", "ik": {"footPlacement": true, "lookAt": true}})",
         {"ik: the blob template has no legs for footPlacement"}},
        {R"({"template": "blob"})", {}},
        {R"({"proportions": {"height": 3.0, "head": 3.5, "torso": 0.25, "arms": 0.1, "tail": "nan"}})",
         {"proportion head 3.5 is outside 0.25...3.0; clamped", "proportion arms 0.1 is outside 0.25...3.0; clamped",
          "proportion tail nan is outside 0.25...3.0; clamped"}},
    };
    for (const Case& c : cases) EXPECT_EQ(problemBuild(c.json).problems(), c.expected) << c.json;
}

TEST(CharacterProblems, StepsComeInOrder) {
    // The JSON starts with proportions and ends with attachments, while the messages start with
    // attachments and end with proportions. The order therefore comes from problems() and not from
    // the text.
    CharacterBuild build = problemBuild(R"({
        "proportions": {"legs": 9},
        "ik": {"footPlacement": false, "handIK": true},
        "combat": {"health": 0},
        "ragdoll": {"mass": -1},
        "defaultClip": "wave",
        "grooms": {"fur": "f.groom"},
        "clips": ["idle", "dance", {"name": "", "clip": "junk"}],
        "attachments": [{"name": "Hat", "bone": "nose", "asset": "Assets/hat.meshbuild"}]
    })");
    // Set after decoding, so the messages must name the template the build has when problems() is
    // called.
    build.template_ = CharacterTemplate::quadruped;
    EXPECT_EQ(build.problems(),
              (ProblemList{"attachment 'Hat': no bone 'nose' in the quadruped template; it goes on 'hips'",
                        "no stock clip 'dance' (stock clips: idle, walk, run, jump, attack, die)",
                        "clip 'junk' has no name",
                        "clip 'junk': 'junk' isn't an animation reference (asset:<id>#animation/<name>)",
                        "grooms: 'fur' isn't a body region (skin, body, legs, accent, eyes)",
                        "defaultClip 'wave' isn't one of the clips; the Animator starts in 'idle'",
                        "ragdoll: mass must be above 0", "combat: health must be above 0",
                        "ik: the quadruped template has no arms for handIK",
                        "proportion legs 9.0 is outside 0.25...3.0; clamped"}));
}

// Hostile builds: proportions at both ends of the range, numbers that are not
// finite in every settings record, and very long lists. Every key and body
// stays finite and every query answers.
TEST(CharacterProblems, HostileBuildsStayFinite) {
    const std::filesystem::path fixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Characters";
    std::vector<CharacterBuild> builds;
    for (const char* name : {"every-proportion-small.character", "every-proportion-large.character",
                             "non-finite-settings.character"})
        builds.push_back(problemBuild(test::readText(fixtures / name)));
    CharacterBuild crowded;
    // The ragdoll settings are optional and must exist before bones can be added to them.
    crowded.ragdoll.emplace();
    // Odd i adds "spine" 5,000 times, of which 4,999 are repeats. Even i adds bone0, bone2 and so
    // on up to bone9998, each a new name that has no body. The attachments are left at their
    // defaults, so they share one name and have no asset.
    for (int i = 0; i < 10000; ++i) {
        crowded.attachments.push_back(CharacterAttachment{});
        // The negative mass in the last place adds no message, so the total below has no term for
        // it; the loop further down still requires a body's mass to be above 0.
        crowded.ragdoll->bones.push_back(CharacterRagdollBone{i % 2 ? "spine" : "bone" + std::to_string(i), 0.0f,
                                                              {}, {}, {}, -1.0f});
    }
    // Stores a copy, so the count below is taken on a build whose template the loop has not
    // touched.
    builds.push_back(crowded);
    // 9,999 repeated names and 10,000 empty assets; 4,999 repeated spines,
    // 5,000 bones without a body and 10,000 radii of 0.
    EXPECT_EQ(crowded.problems().size(), 9999u + 10000u + 4999u + 5000u + 10000u);

    const auto finite = [](vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    // Taken by non-const reference because the template is overwritten on each pass.
    for (CharacterBuild& build : builds)
        for (CharacterTemplate t : EnumText<CharacterTemplate>::allCases) {
            // Must come before rig(), which builds the skeleton from the template.
            build.template_ = t;
            SCOPED_TRACE(std::string(EnumText<CharacterTemplate>::name(t)));
            CharacterRig rig = build.rig();
            (void)build.problems();
            for (const AnimationClip& clip : CharacterClips::clips(build.clips, rig))
                for (const AnimationChannel& channel : clip.channels())
                    for (float value : channel.sampler.values) ASSERT_TRUE(std::isfinite(value)) << clip.name;
            // A build without a section gets a default one, so these queries run for the plain
            // builds too.
            Ragdoll ragdoll = rig.ragdoll(build.ragdoll.value_or(CharacterRagdoll()));
            EXPECT_TRUE(std::isfinite(ragdoll.mass) && std::isfinite(ragdoll.strength) &&
                        std::isfinite(ragdoll.blendTime));
            for (const RagdollBone& body : ragdoll.bones) {
                EXPECT_TRUE(std::isfinite(body.radius) && body.radius > 0 && std::isfinite(body.length));
                EXPECT_TRUE(std::isfinite(body.swing) && std::isfinite(body.minAngle) && std::isfinite(body.maxAngle));
                // A body's own mass is optional; an unset one is fine, but a set one must be a
                // number above 0.
                if (body.mass) {
                    EXPECT_TRUE(std::isfinite(*body.mass) && *body.mass > 0);
                }
            }
            for (const AnimationIKNode& node : rig.ikNodes(build.ik.value_or(CharacterIK())))
                EXPECT_TRUE(std::isfinite(node.rayHeight) && std::isfinite(node.maxStep));
            CharacterCombat combat = build.combat.value_or(CharacterCombat());
            Health health = combat.healthComponent();
            // Rules out NaN only, so an infinite maximum would pass, whereas removeAfter has to be
            // finite.
            EXPECT_FALSE(std::isnan(health.max));
            EXPECT_TRUE(std::isfinite(health.removeAfter));
            for (const CharacterHurtbox& box : rig.hurtboxes(combat)) {
                EXPECT_TRUE(finite(box.hurtbox.shape.to) && std::isfinite(box.hurtbox.shape.radius));
                EXPECT_TRUE(std::isfinite(box.hurtbox.multiplier));
            }
            // The stock attacks depend on the rig alone, so this checks that extreme proportions
            // give finite shapes. The build's own tracks only have to come back without a crash.
            for (const HitboxTrack& track : rig.defaultHitboxes())
                EXPECT_TRUE(finite(track.shape.from) && std::isfinite(track.shape.radius));
            (void)rig.hitboxes(combat);
        }
}
