/*
 * Checks how the two audio components are built, encoded, decoded, hinted and registered, and
 * finally sends both through a scene document. The emitter tests share a value with every field
 * set, the same value without its two optionals, and a list of its keys in field order. Decoding
 * tests mostly encode a complete value, change one member of the tree, and compare either the
 * result or the path at which decoding failed. Registration goes through static registry calls
 * shared by the tests, so they are written to hold when the types are already registered, except
 * the clash test, which needs both names free.
 */
#include "EngineAudioTests/AudioCodingSupport.h"

#include "EngineAudio/Components/AudioComponents.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
using namespace quarn::test;
using Kind = DecodingError::Kind;

namespace {

// Field order, not alphabetical order. Both the write-order test and the hint test compare against
// this list, so a new emitter field has to be added here at its own position.
const std::vector<std::string> emitterKeys{"sound", "clip", "bus", "volume", "pitch", "loop", "isPlaying",
                                           "spatial", "reverbSend", "reverbBus", "filter", "velocity"};

// Every field set and told apart from its neighbours of the same type.
AudioEmitter fullEmitter() {
    // The filter's 300 and 1.5 and the whole-number velocity are exact in binary, which lets a
    // test compare their canonical JSON as plain text.
    return AudioEmitter("footstep", "asset:0123456789abcdef0123456789abcdef#left", "sfx", 0.8f, 1.25f, true, true,
                        SpatialSettings{.maxDistance = 20, .rolloff = AudioRolloff::linear}, 0.3f, "reverb",
                        AudioFilter(AudioFilterType::highPass, 300, 1.5f), vec3(1, -2, 3));
}

// Differs from the full emitter in the two optionals alone. The null-decoding test relies on that
// when it expects a cleared full emitter to equal this one.
AudioEmitter plainEmitter() {
    AudioEmitter e = fullEmitter();
    e.filter.reset();
    e.velocity.reset();
    return e;
}

// Hints left out here keep their defaults, so comparing whole tables also catches an unexpected
// tooltip on a ranged field.
FieldHints ranged(double lower, double upper, double step) {
    return FieldHints{.range = {{lower, upper}}, .step = step};
}
FieldHints tip(std::string text) { return FieldHints{.tooltip = std::move(text)}; }

// Loads a scene document, answering what the load printed (it names the
// components it could not resolve).
std::string loadQuietly(World& world, const std::string& text, std::vector<Entity>& top) {
    // GoogleTest allows one stdout capture at a time, so it has to be closed on both paths. When
    // the load throws, the captured text is dropped and the exception passed on to the test.
    testing::internal::CaptureStdout();
    try {
        top = world.load(text);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(AudioEmitter, ConstructorsFillTheFieldsInOrder) {
    AudioEmitter e = fullEmitter();
    EXPECT_EQ(e.sound, "footstep");
    EXPECT_EQ(e.clip, "asset:0123456789abcdef0123456789abcdef#left");
    EXPECT_EQ(e.bus, "sfx");
    // Float fields are compared exactly: the constructor may not clamp or rescale what it is
    // given.
    EXPECT_EQ(e.volume, 0.8f);
    EXPECT_EQ(e.pitch, 1.25f);
    EXPECT_TRUE(e.loop);
    EXPECT_TRUE(e.isPlaying);
    EXPECT_EQ(e.spatial.rolloff, AudioRolloff::linear);
    EXPECT_EQ(e.reverbSend, 0.3f);
    EXPECT_EQ(e.reverbBus, "reverb");
    EXPECT_EQ(e.filter, AudioFilter(AudioFilterType::highPass, 300, 1.5f));
    EXPECT_EQ(e.velocity, vec3(1, -2, 3));

    // Stops before the last two arguments, so this also checks that filter and velocity default to
    // empty.
    AudioEmitter minimal("beep", "", "ui", 1, 1, false, false, {}, 0, "");
    EXPECT_FALSE(minimal.filter);
    EXPECT_FALSE(minimal.velocity);

    // An emitter made empty is silent until told otherwise, and plays at its natural rate.
    AudioEmitter empty;
    EXPECT_FALSE(empty.isPlaying);
    EXPECT_EQ(empty.volume, 1);
    EXPECT_EQ(empty.pitch, 1);
    EXPECT_EQ(empty.spatial, SpatialSettings());
    EXPECT_FALSE(empty.filter || empty.velocity);
}

TEST(AudioEmitter, WritesEveryKeyInFieldOrderAndLeavesOutAbsentOptionals) {
    // Order can only be seen through reflection, because the JSON tree sorts its keys. The tree is
    // therefore checked for its key count here and for its sorted names below.
    EXPECT_EQ(writtenOrder(fullEmitter()), emitterKeys);
    EXPECT_EQ(treeKeys(AssetJSON::value(fullEmitter())).size(), 12u);

    // Empty optionals are left out altogether rather than written as null: twelve keys become ten.
    JSONValue plain = AssetJSON::value(plainEmitter());
    EXPECT_EQ(treeKeys(plain), (std::vector<std::string>{"bus", "clip", "isPlaying", "loop", "pitch", "reverbBus",
                                                         "reverbSend", "sound", "spatial", "volume"}));
    // The nested values take their own JSON forms.
    JSONValue full = AssetJSON::value(fullEmitter());
    EXPECT_EQ(AssetJSON::canonical(*full.member("velocity")), "[1,-2,3]");
    EXPECT_EQ(AssetJSON::canonical(*full.member("filter")), R"({"cutoff":300,"q":1.5,"type":"highPass"})");
    // The fixture sets only two spatial fields, yet ten are written, so defaults are spelled out
    // in the nested object.
    EXPECT_EQ(full.member("spatial")->asObject()->size(), 10u);

    // Goes through encoded text rather than the tree, so values such as 0.8f must survive being
    // printed and parsed again.
    for (const AudioEmitter& e : {fullEmitter(), plainEmitter(), AudioEmitter()})
        EXPECT_EQ(AssetJSON::decodeFile<AudioEmitter>(AssetJSON::encode(e)), e);
}

TEST(AudioEmitter, OptionalKeysReadAsTheirDefaults) {
    // The plain tree already lacks filter and velocity; removing clip makes all three optional
    // keys absent at once.
    JSONValue tree = with(AssetJSON::value(plainEmitter()), "clip", std::nullopt);
    AudioEmitter read = AssetJSON::decode<AudioEmitter>(tree);
    EXPECT_EQ(read.clip, "");
    EXPECT_FALSE(read.filter);
    EXPECT_FALSE(read.velocity);

    // JSONValue() stores an explicit null, whereas std::nullopt would remove the member. Both
    // forms have to read as empty.
    JSONValue nulls = with(with(AssetJSON::value(fullEmitter()), "filter", JSONValue()), "velocity", JSONValue());
    AudioEmitter cleared = AssetJSON::decode<AudioEmitter>(nulls);
    EXPECT_EQ(cleared, plainEmitter());
}

TEST(AudioEmitter, RequiredKeysAndMalformedValuesFailWhereTheyAre) {
    const JSONValue full = AssetJSON::value(fullEmitter());
    // The nine required keys: the twelve fields less clip, filter and velocity.
    for (const char* key : {"sound", "bus", "volume", "pitch", "loop", "isPlaying", "spatial", "reverbSend",
                            "reverbBus"})
        EXPECT_EQ(decodingFailure<AudioEmitter>(with(full, key, std::nullopt)),
                  std::pair(Kind::keyNotFound, std::string(key)));
    // Keys are read in field order: the first missing one is reported.
    EXPECT_EQ(decodingFailure<AudioEmitter>(json("{}")).second, "sound");
    // The outcome must not depend on the order of removal: reverbSend goes first, but isPlaying
    // comes earlier in the fields and is the one reported.
    EXPECT_EQ(decodingFailure<AudioEmitter>(with(with(full, "reverbSend", std::nullopt), "isPlaying", std::nullopt))
                  .second,
              "isPlaying");

    struct Malformed {
        const char* key;
        const char* value;
        const char* failsAt;
    };
    // Failures inside a nested object carry the outer key. For example, spatial with only
    // minDistance fails on the next required key, giving "spatial.maxDistance", while a two-number
    // velocity fails at the array itself and not at an element.
    const Malformed cases[] = {
        {"volume", R"("loud")", "volume"},
        {"spatial", R"({"minDistance": 1})", "spatial.maxDistance"},
        {"velocity", "[1, 2]", "velocity"},
        {"filter", R"({"type": "notch", "cutoff": 100, "q": 1})", "filter.type"},
        {"filter", R"({"type": "lowPass", "cutoff": 100})", "filter.q"},
    };
    for (const Malformed& c : cases)
        EXPECT_EQ(decodingFailure<AudioEmitter>(with(full, c.key, json(c.value))).second, c.failsAt) << c.value;
}

TEST(AudioListener, DefaultsConstructorAndCoding) {
    AudioListener defaults;
    EXPECT_EQ(defaults, AudioListener(1, 343, 1, std::nullopt));
    EXPECT_EQ(defaults.volume, 1);
    EXPECT_EQ(defaults.speedOfSound, 343);
    EXPECT_EQ(defaults.headShadow, 1);
    EXPECT_FALSE(defaults.velocity);
    // Giving the volume alone must leave the other arguments at the same defaults as the empty
    // constructor.
    AudioListener quiet(0.5f);
    EXPECT_EQ(quiet.speedOfSound, 343);
    EXPECT_EQ(quiet.headShadow, 1);

    AudioListener moving(0.8f, 340, 0.25f, vec3(0, 0, -4));
    EXPECT_EQ(writtenOrder(moving), (std::vector<std::string>{"volume", "speedOfSound", "headShadow", "velocity"}));
    EXPECT_EQ(treeKeys(AssetJSON::value(defaults)), (std::vector<std::string>{"headShadow", "speedOfSound", "volume"}));
    for (const AudioListener& l : {defaults, moving})
        EXPECT_EQ(AssetJSON::decodeFile<AudioListener>(AssetJSON::encode(l)), l);

    const JSONValue full = AssetJSON::value(moving);
    for (const char* key : {"volume", "speedOfSound", "headShadow"})
        EXPECT_EQ(decodingFailure<AudioListener>(with(full, key, std::nullopt)),
                  std::pair(Kind::keyNotFound, std::string(key)));
    // The tree comes from a moving listener, so the empty result is due to the null and not to a
    // missing key.
    EXPECT_FALSE(AssetJSON::decode<AudioListener>(with(full, "velocity", JSONValue())).velocity);
}

TEST(AudioComponents, HintsAreExactlyTheListedOnesAndNameRealFields) {
    const std::string derived = "Empty derives it from the entity's movement";
    // Whole tables are compared, so an extra hint fails as surely as a missing one. Fields such as
    // bus and loop are expected to have none.
    EXPECT_EQ(AudioEmitter::fieldHints(),
              (FieldHintTable{
                  {"sound", tip("Name of a sound registered with AudioSystem::registerSound")},
                  {"clip", tip("A project audio asset (wav/ogg/mp3); takes priority over sound")},
                  {"volume", ranged(0, 4, 0.01)},
                  {"pitch", ranged(0.1, 4, 0.01)},
                  {"reverbSend", ranged(0, 1, 0.01)},
                  {"velocity", tip(derived)},
              }));
    // These two carry a range and a tooltip together, which neither helper builds alone.
    FieldHints speed = ranged(1, 2000, 1);
    speed.tooltip = "Meters per second";
    FieldHints shadow = ranged(0, 1, 0.01);
    shadow.tooltip = "How much the far ear is muffled (0 = off)";
    EXPECT_EQ(AudioListener::fieldHints(), (FieldHintTable{{"volume", ranged(0, 4, 0.01)},
                                                           {"speedOfSound", speed},
                                                           {"headShadow", shadow},
                                                           {"velocity", tip(derived)}}));

    // A hint under a misspelt key would silently never show.
    std::vector<std::string> listenerFields = writtenOrder(AudioListener());
    for (const auto& [key, hints] : AudioEmitter::fieldHints())
        EXPECT_NE(std::find(emitterKeys.begin(), emitterKeys.end(), key), emitterKeys.end()) << key;
    // The field list comes from a listener without a velocity, yet velocity has a hint, so this
    // passes only if reflection lists empty optionals too.
    for (const auto& [key, hints] : AudioListener::fieldHints())
        EXPECT_NE(std::find(listenerFields.begin(), listenerFields.end(), key), listenerFields.end()) << key;
}

TEST(AudioComponents, RegistrationCarriesBothTypesAndCanRepeat) {
    registerAudioComponents();
    // The snapshot is taken after the first call, so the comparison holds whatever was registered
    // before this test.
    std::vector<std::string> names = ComponentRegistry::names();
    registerAudioComponents();
    EXPECT_EQ(ComponentRegistry::names(), names);

    const ComponentType* emitter = ComponentRegistry::type("AudioEmitter");
    const ComponentType* listener = ComponentRegistry::type("AudioListener");
    ASSERT_TRUE(emitter && listener);
    // Compares addresses: the registry must hand out the very object that componentType returns,
    // not an equal copy.
    EXPECT_EQ(emitter, &componentType<AudioEmitter>());
    EXPECT_EQ(listener, &componentType<AudioListener>());
    for (const ComponentType* type : {emitter, listener}) {
        EXPECT_TRUE(type->isCodable()) << type->name;
        EXPECT_TRUE(type->isSerialized) << type->name;
    }
    EXPECT_EQ(emitter->fieldHints, AudioEmitter::fieldHints());
}

namespace {
// Distinct C++ types that borrow the real component names, to provoke a clash by name.
struct OtherEmitter {
    static constexpr std::string_view componentName = "AudioEmitter";
};
struct OtherListener {
    static constexpr std::string_view componentName = "AudioListener";
};
} // namespace

// The statement runs in a child process, so the false registrations never reach the other tests.
// The suite name matters as well: GoogleTest runs suites ending in DeathTest first, before the
// tests here that register the real types. Otherwise OtherEmitter would already find its name
// taken.
TEST(AudioComponentsDeathTest, RegistersTheListenerFirst) {
    // With both names taken, the first type registered is the one that clashes.
    EXPECT_DEATH(
        {
            ComponentRegistry::registerTypes<OtherEmitter>();
            ComponentRegistry::registerTypes<OtherListener>();
            registerAudioComponents();
        },
        "Two component types are named 'AudioListener'");
}

TEST(AudioComponents, SceneDocumentLoadsAndSavesBothComponents) {
    // Needed for the load to resolve the component names; repeating it is harmless.
    registerAudioComponents();
    const std::string text = R"({"format": "Quarn.Scene", "version": 2, "entities": [
        {"id": 0, "components": {"AudioListener": {"volume": 0.8, "speedOfSound": 340, "headShadow": 0.5}}},
        {"id": 1, "components": {"AudioEmitter": {
            "sound": "hum", "bus": "ambience", "volume": 0.5, "pitch": 1, "loop": true, "isPlaying": true,
            "spatial": {"minDistance": 2, "maxDistance": 40, "rolloff": "linear", "rolloffFactor": 1,
                        "coneInnerAngle": 360, "coneOuterAngle": 360, "coneOuterGain": 0, "dopplerFactor": 0,
                        "distanceLowPass": false, "farCutoff": 2500},
            "reverbSend": 0.2, "reverbBus": "hall",
            "filter": {"type": "lowPass", "cutoff": 900, "q": 0.7071},
            "velocity": [0, 0, 2]}}}]})";
    // Names only the values that differ from the defaults. The document spells out the rest, such
    // as farCutoff 2500, so the comparison also ties those defaults to the numbers in the text.
    SpatialSettings spatial{.minDistance = 2, .maxDistance = 40, .rolloff = AudioRolloff::linear,
                            .dopplerFactor = 0, .distanceLowPass = false};
    const AudioEmitter emitter("hum", "", "ambience", 0.5f, 1, true, true, spatial, 0.2f, "hall",
                               AudioFilter(AudioFilterType::lowPass, 900, 0.7071f), vec3(0, 0, 2));
    const AudioListener listener(0.8f, 340, 0.5f);

    World world;
    std::vector<Entity> top;
    EXPECT_EQ(loadQuietly(world, text, top), "");
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(world.get<AudioListener>(top[0]), listener);
    EXPECT_EQ(world.get<AudioEmitter>(top[1]), emitter);

    // A fresh world loads what the first one saved and is held to the same expected values, so the
    // saved text itself is free to differ from the input.
    World again;
    std::vector<Entity> reloaded;
    EXPECT_EQ(loadQuietly(again, world.save(), reloaded), "");
    ASSERT_EQ(reloaded.size(), 2u);
    EXPECT_EQ(again.get<AudioListener>(reloaded[0]), listener);
    EXPECT_EQ(again.get<AudioEmitter>(reloaded[1]), emitter);
}
