// Borrowed clips read from glTF and character files, and the stock animator.
#include "EngineMeshBuild/Characters/CharacterImporter.h"

#include "EngineMeshBuildTests/Characters/CharacterFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn {
namespace {

using test::CharacterAssets;

constexpr const char* oneSecond = "AAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr const char* twoSeconds = "AAAAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// A glTF whose nodes are all moved by each animation; `uris` are the
// buffers, animation k reading buffer k.
std::string movingNodes(const std::vector<std::string>& nodes, const std::vector<std::string>& animations,
                        const std::vector<std::string>& uris) {
    std::string text = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [)";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        text += (i ? ", " : "") + std::string(R"({"name": ")") + nodes[i] + "\"";
        if (i == 0 && nodes.size() > 1) {
            text += R"(, "children": [)";
            for (std::size_t k = 1; k < nodes.size(); ++k) text += (k > 1 ? ", " : "") + std::to_string(k);
            text += "]";
        }
        text += "}";
    }
    text += R"(], "buffers": [)";
    for (std::size_t b = 0; b < uris.size(); ++b)
        text += (b ? ", " : "") + std::string(R"({"byteLength": 32, "uri": ")") + uris[b] + "\"}";
    text += R"(], "bufferViews": [)";
    for (std::size_t b = 0; b < uris.size(); ++b)
        text += (b ? ", " : "") + std::string(R"({"buffer": )") + std::to_string(b) + R"(, "byteLength": 32})";
    text += R"(], "accessors": [)";
    for (std::size_t b = 0; b < uris.size(); ++b)
        text += (b ? ", " : "") + std::string(R"({"bufferView": )") + std::to_string(b) +
                R"(, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [2]}, {"bufferView": )" +
                std::to_string(b) + R"(, "byteOffset": 8, "componentType": 5126, "count": 2, "type": "VEC3"})";
    text += R"(], "animations": [)";
    for (std::size_t a = 0; a < animations.size(); ++a) {
        text += (a ? ", " : "") + std::string(R"({"name": ")") + animations[a] +
                R"(", "samplers": [{"input": )" + std::to_string(2 * a) + R"(, "output": )" +
                std::to_string(2 * a + 1) + R"(}], "channels": [)";
        for (std::size_t n = 0; n < nodes.size(); ++n)
            text += (n ? ", " : "") + std::string(R"({"sampler": 0, "target": {"node": )") + std::to_string(n) +
                    R"(, "path": "translation"}})";
        text += "]}";
    }
    return text + "]}";
}

std::string data(const char* base64) { return std::string("data:application/octet-stream;base64,") + base64; }

CharacterExternalClip entryFor(const AssetID& id, const std::string& subAsset, std::string name = "borrowed") {
    CharacterExternalClip entry;
    entry.name = std::move(name);
    entry.clip = AssetReference(id, subAsset).description();
    return entry;
}

const CharacterRig& humanoidRig() {
    static const CharacterRig rig(CharacterTemplate::humanoid, {});
    return rig;
}

TEST(CharacterImporterClipsTests, GLTFClipsAreFoundByTheModelImportersIDs) {
    CharacterAssets a;
    const AssetID model = a.add("Models/moves.gltf", movingNodes({"hips", "spine"}, {"Wave", "Wave"},
                                                                  {data(oneSecond), data(twoSeconds)}));
    ImportContext context = a.context("Heroes/knight.character");
    const std::optional<AnimationClip> first = CharacterImporter::externalClip(entryFor(model, "animation/Wave"),
                                                                               humanoidRig(), context);
    const std::optional<AnimationClip> second =
        CharacterImporter::externalClip(entryFor(model, "animation/Wave~2"), humanoidRig(), context);
    EXPECT_TRUE(context.warnings.empty()) << context.warnings[0];
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, "borrowed");
    EXPECT_FLOAT_EQ(first->duration, 1);
    EXPECT_FLOAT_EQ(second->duration, 2);
    // Read from the character's folder back up to Assets.
    EXPECT_EQ(CharacterAssets::paths(context), std::vector<std::string>{"Models/moves.gltf"});
}

TEST(CharacterImporterClipsTests, EachUnusableSourceDrawsItsOneWarning) {
    CharacterAssets a;
    const AssetID model = a.add("Models/moves.gltf", movingNodes({"hips"}, {"Wave"}, {data(oneSecond)}));
    const AssetID sound = a.add("Sounds/step.wav", "RIFF");
    const AssetID broken = a.add("Models/broken.gltf", "{not json");
    const std::string m = model.description();
    CharacterExternalClip notAnimation = entryFor(model, "mesh/Body");
    CharacterExternalClip noSubAsset;
    noSubAsset.name = "bare";
    noSubAsset.clip = AssetReference(model).description();
    struct Case {
        CharacterExternalClip entry;
        std::string warning;
    };
    const std::vector<Case> cases{
        {notAnimation, "clip 'borrowed': 'asset:" + m + "#mesh/Body' isn't an animation reference (asset:<id>#animation/<name>)"},
        {noSubAsset, "clip 'bare': 'asset:" + m + "' isn't an animation reference (asset:<id>#animation/<name>)"},
        {entryFor(AssetID(9, 9), "animation/Wave"), "clip 'borrowed': no asset '" + AssetID(9, 9).description() + "'"},
        {entryFor(sound, "animation/Step"),
         "clip 'borrowed': 'Sounds/step.wav' has no animations a character can use (glTF, GLB or .character)"},
        {entryFor(broken, "animation/Wave"), "clip 'borrowed': 'Models/broken.gltf' isn't a readable glTF file"},
        {entryFor(model, "animation/Run"), "clip 'borrowed': 'Models/moves.gltf' has no 'animation/Run'"},
    };
    for (const Case& c : cases) {
        ImportContext context = a.context("knight.character");
        EXPECT_FALSE(CharacterImporter::externalClip(c.entry, humanoidRig(), context)) << c.warning;
        EXPECT_EQ(context.warnings, std::vector<std::string>{c.warning});
    }
}

TEST(CharacterImporterClipsTests, BufferLocationsStayInsideTheModelsFolder) {
    CharacterAssets a;
    a.add("secret.bin", std::string(32, '\0'));
    test::writeText(a.tmp.path() / "x.bin", std::string(32, '\0'));
    struct Case {
        std::string uri;
        std::vector<std::string> read;
    };
    const std::vector<Case> cases{
        {"walk.bin", {"Models/Deep/walk.bin missing", "Models/Deep/walk.gltf"}},
        {"../../x.bin", {"Models/Deep/walk.gltf"}},
        {"../../../x.bin", {"Models/Deep/walk.gltf"}},
        {"/etc/passwd", {"Models/Deep/walk.gltf"}},
        {"..\\\\..\\\\secret.bin", {"Models/Deep/walk.gltf"}}, // JSON-escaped backslashes
        {"file:///etc/passwd", {"Models/Deep/walk.gltf"}},
    };
    for (const Case& c : cases) {
        const AssetID model = a.add("Models/Deep/walk.gltf", movingNodes({"hips"}, {"Walk"}, {c.uri}));
        ImportContext context = a.context("Heroes/knight.character");
        EXPECT_FALSE(CharacterImporter::externalClip(entryFor(model, "animation/Walk"), humanoidRig(), context));
        EXPECT_EQ(context.warnings,
                  std::vector<std::string>{"clip 'borrowed': 'Models/Deep/walk.gltf' isn't a readable glTF file"})
            << c.uri;
        EXPECT_EQ(CharacterAssets::paths(context), c.read) << c.uri;
    }
    // A location inside the folder reads and is recorded.
    std::string keys(32, '\0');
    keys[6] = '\x80'; // times 0 and 1
    keys[7] = '\x3f';
    a.add("Models/Deep/ok.bin", keys);
    const AssetID fine = a.add("Models/Deep/walk.gltf", movingNodes({"hips"}, {"Walk"}, {"ok.bin"}));
    ImportContext context = a.context("Heroes/knight.character");
    EXPECT_TRUE(CharacterImporter::externalClip(entryFor(fine, "animation/Walk"), humanoidRig(), context));
    EXPECT_TRUE(context.warnings.empty());
    EXPECT_EQ(CharacterAssets::paths(context), (std::vector<std::string>{"Models/Deep/ok.bin", "Models/Deep/walk.gltf"}));
}

TEST(CharacterImporterClipsTests, UnmatchedNodesAreCountedAndTheFirstTwelveListedInOrder) {
    std::vector<std::string> nodes{"hips"};
    for (int i = 19; i >= 0; --i) nodes.push_back("node" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    CharacterAssets a;
    const AssetID model = a.add("moves.gltf", movingNodes(nodes, {"Wave"}, {data(oneSecond)}));
    ImportContext context = a.context("knight.character");
    EXPECT_TRUE(CharacterImporter::externalClip(entryFor(model, "animation/Wave"), humanoidRig(), context));
    EXPECT_EQ(context.warnings,
              std::vector<std::string>{"clip 'borrowed': 20 animated node(s) match no bone and were dropped: node00, "
                                       "node01, node02, node03, node04, node05, node06, node07, node08, node09, "
                                       "node10, node11"});

    // Without the one matching node nothing is kept; a bone map rescues it.
    nodes.erase(nodes.begin());
    const AssetID none = a.add("none.gltf", movingNodes(nodes, {"Wave"}, {data(oneSecond)}));
    ImportContext unmatched = a.context("knight.character");
    EXPECT_FALSE(CharacterImporter::externalClip(entryFor(none, "animation/Wave"), humanoidRig(), unmatched));
    ASSERT_EQ(unmatched.warnings.size(), 1u);
    EXPECT_TRUE(unmatched.warnings[0].starts_with("clip 'borrowed': none of the animated nodes in 'none.gltf' is named "
                                                  "like a bone of the humanoid template (map them with boneMap): "
                                                  "node00, node01,"))
        << unmatched.warnings[0];
    CharacterExternalClip mapped = entryFor(none, "animation/Wave");
    mapped.boneMap = {{"node00", "hips"}};
    ImportContext rescued = a.context("knight.character");
    EXPECT_TRUE(CharacterImporter::externalClip(mapped, humanoidRig(), rescued));
    EXPECT_EQ(rescued.warnings.size(), 1u);
}

bool movesTheRoot(const AnimationClip& clip) {
    return std::any_of(clip.channels().begin(), clip.channels().end(), [](const AnimationChannel& c) {
        return c.target == 0 && c.path == AnimationPath::translation;
    });
}

TEST(CharacterImporterClipsTests, CharacterSourcesKeepRootTranslationOnlyForTheSameTemplate) {
    CharacterAssets a;
    const AssetID same = a.add("Heroes/squire.character", R"({"template": "humanoid"})");
    const AssetID other = a.add("Beasts/hound.character", R"({"template": "quadruped"})");
    const AssetID bad = a.add("Beasts/bad.character", R"({"template": "dragon"})");
    ImportContext context = a.context("Heroes/knight.character");
    const std::optional<AnimationClip> fromSame =
        CharacterImporter::externalClip(entryFor(same, "animation/jump"), humanoidRig(), context);
    ASSERT_TRUE(fromSame);
    EXPECT_TRUE(movesTheRoot(*fromSame));
    CharacterExternalClip mapped = entryFor(other, "animation/jump");
    const std::optional<AnimationClip> fromOther = CharacterImporter::externalClip(mapped, humanoidRig(), context);
    ASSERT_TRUE(fromOther);
    EXPECT_FALSE(movesTheRoot(*fromOther));
    EXPECT_FALSE(CharacterImporter::externalClip(entryFor(same, "animation/fly"), humanoidRig(), context));
    EXPECT_FALSE(CharacterImporter::externalClip(entryFor(bad, "animation/jump"), humanoidRig(), context));
    // The hound's legs and tail have no humanoid bones of their name.
    ASSERT_EQ(context.warnings.size(), 3u);
    EXPECT_TRUE(context.warnings[0].starts_with("clip 'borrowed': 9 animated node(s) match no bone and were dropped: "));
    context.warnings.erase(context.warnings.begin());
    EXPECT_EQ(context.warnings,
              (std::vector<std::string>{"clip 'borrowed': 'Heroes/squire.character' has no 'animation/fly'",
                                        "clip 'borrowed': 'Beasts/bad.character' isn't a readable character"}));

    // A character borrowing from itself reads its own description once, no deeper.
    const AssetID self = a.add("Heroes/self.character", "");
    test::writeText(a.assets / "Heroes/self.character",
                    R"({"clips": [{"name": "hop", "clip": "asset:)" + self.description() + R"(#animation/jump"}]})");
    ImportContext own = a.context("Heroes/self.character");
    EXPECT_TRUE(CharacterImporter::externalClip(entryFor(self, "animation/jump"), humanoidRig(), own));
}

std::map<std::string, std::string, std::less<>> keysOf(std::initializer_list<const char*> names) {
    std::map<std::string, std::string, std::less<>> keys;
    for (const char* name : names) keys[name] = std::string("asset:0123456789abcdef0123456789abcdef#animation/") + name;
    return keys;
}

const AnimationTransition* transitionTo(const AnimationStateMachine& machine, std::optional<std::string> from,
                                        std::string_view to) {
    for (const AnimationTransition& t : machine.transitions)
        if (t.from == from && t.to == to) return &t;
    return nullptr;
}

TEST(CharacterImporterClipsTests, TheAnimatorBlendsLocomotionAndReturnsHomeFromJumpAndAttack) {
    const CharacterBuild build;
    const Animator animator =
        CharacterImporter::animator(build, humanoidRig(), keysOf({"idle", "walk", "run", "jump", "attack", "die"}));
    const AnimationStateMachine& machine = animator.stateMachine();
    ASSERT_EQ(machine.states.size(), 7u);
    EXPECT_EQ(machine.states.back().name, "locomotion");
    const auto& blend = std::get<AnimationMotion::Blend1D>(machine.states.back().motion.value);
    EXPECT_EQ(blend.parameter, "speed");
    ASSERT_EQ(blend.entries.size(), 3u);
    const CharacterImporter::LocomotionSpeeds speeds = CharacterImporter::locomotionSpeeds(humanoidRig());
    EXPECT_FLOAT_EQ(speeds.walk, 1.4f);
    EXPECT_FLOAT_EQ(blend.entries[2].position, 3.6f);
    EXPECT_EQ(machine.initialState, "idle");
    EXPECT_FALSE(machine.states[3].loops);
    for (const char* trigger : {"jump", "attack", "die"}) {
        const AnimationTransition* entry = transitionTo(machine, std::nullopt, trigger);
        ASSERT_TRUE(entry) << trigger;
        EXPECT_FLOAT_EQ(entry->duration, 0.12f);
        EXPECT_TRUE(entry->canTransitionToSelf);
        ASSERT_TRUE(animator.parameters.at(trigger).asTrigger());
    }
    for (const char* back : {"jump", "attack"}) {
        const AnimationTransition* home = transitionTo(machine, back, "locomotion");
        ASSERT_TRUE(home) << back;
        EXPECT_EQ(home->exitTime, 1.0f);
        EXPECT_FLOAT_EQ(home->duration, 0.2f);
        EXPECT_FALSE(home->canTransitionToSelf);
    }
    EXPECT_FALSE(transitionTo(machine, "die", "locomotion"));
    EXPECT_EQ(animator.floatValue("speed"), 0.0f);
}

TEST(CharacterImporterClipsTests, OneLocomotionClipIsNoBlendAndAJumpHomeNeverLoopsOnItself) {
    CharacterBuild idleOnly;
    idleOnly.clips = {"idle"};
    const Animator idle = CharacterImporter::animator(idleOnly, humanoidRig(), keysOf({"idle"}));
    EXPECT_EQ(idle.stateMachine().states.size(), 1u);
    EXPECT_FALSE(idle.parameters.contains("speed"));

    CharacterBuild jumper;
    jumper.clips = {"jump", "die"};
    jumper.defaultClip = "jump";
    const Animator jump = CharacterImporter::animator(jumper, humanoidRig(), keysOf({"jump", "die"}));
    EXPECT_EQ(jump.stateMachine().initialState, "jump");
    for (const AnimationTransition& t : jump.stateMachine().transitions) EXPECT_FALSE(t.from) << t.to;

    // A default clip the build lacks falls back to its first clip.
    jumper.defaultClip = "swim";
    EXPECT_EQ(CharacterImporter::animator(jumper, humanoidRig(), keysOf({"jump", "die"})).stateMachine().initialState,
              "jump");
}

TEST(CharacterImporterClipsTests, TheAnimatorsTargetsAreWrittenAsEntityReferences) {
    const Animator animator = CharacterImporter::animator(CharacterBuild(), humanoidRig(), keysOf({"idle"}));
    const JSONValue value = CharacterImporter::animatorJSON(animator, {4, 7});
    const JSONArray& targets = *value.asObject()->find("targets")->asArray();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1], CharacterScene::entityReference(7));
}

} // namespace
} // namespace quarn
