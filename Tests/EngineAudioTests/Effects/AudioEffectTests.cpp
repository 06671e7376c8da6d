/*
 * Checks the JSON form of filters, reverbs and the effect that wraps either one. Each value is
 * encoded to a tree, compared with the expected keys or text, and decoded back to an equal value.
 * Then keys are removed or replaced one at a time, and the error's kind, often with its key path,
 * must name what was broken.
 */
#include "EngineAudioTests/AudioCodingSupport.h"

#include "EngineAudio/Effects/AudioEffect.h"
#include "EngineAudio/Effects/AudioFilter.h"
#include "EngineAudio/Effects/AudioReverb.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;
using Kind = DecodingError::Kind;

TEST(AudioFilter, WritesTypeCutoffAndQAndNeedsAllThree) {
    // The names are spelled out here instead of being taken from the encoder, so a renamed type
    // fails even if it still survives the round trip.
    const std::pair<AudioFilterType, const char*> types[] = {
        {AudioFilterType::lowPass, "lowPass"}, {AudioFilterType::highPass, "highPass"},
        {AudioFilterType::bandPass, "bandPass"}};
    for (const auto& [type, name] : types) {
        AudioFilter filter(type, 800, 0.7071f);
        JSONValue tree = AssetJSON::value(filter);
        EXPECT_EQ(*tree.member("type")->asString(), name);
        EXPECT_EQ(AssetJSON::decode<AudioFilter>(tree), filter) << name;
    }
    EXPECT_EQ(writtenOrder(AudioFilter(AudioFilterType::lowPass, 1, 2)),
              (std::vector<std::string>{"type", "cutoff", "q"}));

    // A complete tree is the base for the failures below, so each one has a single cause.
    const JSONValue full = AssetJSON::value(AudioFilter(AudioFilterType::bandPass, 1000, 2));
    for (const char* key : {"type", "cutoff", "q"})
        EXPECT_EQ(decodingFailure<AudioFilter>(with(full, key, std::nullopt)),
                  std::pair(Kind::keyNotFound, std::string(key)));
    // An unknown name and two with the wrong capitals: matching is by exact case, and a string
    // that names no type counts as corrupted data, not as a type mismatch.
    for (const char* wrong : {"notch", "lowpass", "LowPass"})
        EXPECT_EQ(decodingFailure<AudioFilter>(with(full, "type", JSONValue(wrong))),
                  std::pair(Kind::dataCorrupted, std::string("type")))
            << wrong;
}

TEST(AudioReverb, WritesItsFiveKeysInOrderAndNeedsThemAll) {
    const AudioReverb reverb(0.8f, 0.3f, 0.9f, 0.4f, 0.7f);
    EXPECT_EQ(writtenOrder(reverb), (std::vector<std::string>{"roomSize", "damping", "width", "wet", "dry"}));
    const JSONValue tree = AssetJSON::value(reverb);
    EXPECT_EQ(AssetJSON::decode<AudioReverb>(tree), reverb);
    for (const char* key : {"roomSize", "damping", "width", "wet", "dry"})
        EXPECT_EQ(decodingFailure<AudioReverb>(with(tree, key, std::nullopt)),
                  std::pair(Kind::keyNotFound, std::string(key)));
    // Only the kind is compared here, not the path.
    EXPECT_EQ(decodingFailure<AudioReverb>(with(tree, "wet", JSONValue("loud"))).first, Kind::typeMismatch);
}

TEST(AudioEffect, NamesItsCaseWithThePayloadUnderAnUnderscoreZero) {
    const AudioEffect filter = AudioEffect::filter(AudioFilter(AudioFilterType::highPass, 250, 0.9f));
    const AudioEffect reverb = AudioEffect::reverb(AudioReverb(0.5f, 0.5f, 1, 0.3f, 1));
    // As a double, 0.9f is about 0.89999998, so this equality needs floats to be written or
    // compared at float precision.
    EXPECT_EQ(AssetJSON::value(filter), json(R"({"filter":{"_0":{"type":"highPass","cutoff":250,"q":0.9}}})"));
    EXPECT_EQ(AssetJSON::value(reverb),
              json(R"({"reverb":{"_0":{"roomSize":0.5,"damping":0.5,"width":1,"wet":0.3,"dry":1}}})"));
    for (const AudioEffect& effect : {filter, reverb})
        EXPECT_EQ(AssetJSON::decode<AudioEffect>(AssetJSON::value(effect)), effect);

    // Keys beside the one case key are ignored.
    JSONValue extra = with(AssetJSON::value(filter), "comment", JSONValue("bright"));
    EXPECT_EQ(AssetJSON::decode<AudioEffect>(extra), filter);
}

TEST(AudioEffect, NoCaseKeyOrBothFailWithTheCaseCountMessage) {
    // Both payloads are complete, so the number of case keys is the only thing that can fail.
    const JSONValue both = json(R"({"filter":{"_0":{"type":"lowPass","cutoff":1,"q":1}},)"
                                R"("reverb":{"_0":{"roomSize":0,"damping":0,"width":0,"wet":0,"dry":0}}})");
    // An unknown key such as "delay" does not count as a case, so that tree fails just like the
    // empty one.
    for (const JSONValue& tree : {json("{}"), json(R"({"delay":{"_0":{}}})"), both}) {
        try {
            AssetJSON::decode<AudioEffect>(tree);
            // Reached only when decode returns without throwing.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind, Kind::typeMismatch);
            EXPECT_EQ(e.debugDescription, "Invalid number of keys found, expected one.");
        }
    }
    // A case whose payload is missing or wrong fails inside it.
    EXPECT_EQ(decodingFailure<AudioEffect>(json(R"({"filter":{}})")),
              std::pair(Kind::keyNotFound, std::string("filter._0")));
    // The path is left out of the check because four keys are missing and any of them could be
    // reported.
    EXPECT_EQ(decodingFailure<AudioEffect>(json(R"({"reverb":{"_0":{"roomSize":1}}})")).first, Kind::keyNotFound);
}
