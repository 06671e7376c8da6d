#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// A clip file's JSON as an importer of an earlier build stored it.
const char* const storedClipText = R"({"channels": [{"path": "translation", "sampler": {"interpolation": "STEP",
    "times": [0, 1], "values": [0, 0, 0, 1, 2, 3]}, "target": 1}], "duration": 1, "events": [{"name": "hit",
    "time": 0.5}], "name": "jab"})";

} // namespace

TEST(AnimationAssets, ArtifactsKeepTheClipJSONAndServeTheDecodedClip) {
    JSONValue stored = JSONValue::parse(storedClipText);
    AnimationClip clip = AssetJSON::decode<AnimationClip>(stored);
    ImportedAsset asset;
    asset.add("jab", std::nullopt, AssetObject::animation(clip));
    AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
    ASSERT_EQ(encoded.manifest.objects.size(), 1u);
    EXPECT_EQ(encoded.manifest.objects[0].animation, stored);

    test::TemporaryFolder folder;
    AssetArtifacts::write(asset, folder.path());
    std::optional<ImportedAsset> back = AssetArtifacts::read(folder.path());
    ASSERT_TRUE(back);
    ASSERT_NE(back->objects[0].value.animation(), nullptr);
    EXPECT_EQ(*back->objects[0].value.animation(), clip);
    EXPECT_EQ(back->objects[0].value.animationGraph(), nullptr);

    // A stored clip that no longer decodes makes the asset unreadable, as a
    // damaged prefab does, rather than serving half of it.
    AssetArtifacts::Manifest damaged = encoded.manifest;
    damaged.objects[0].animation = JSONValue::parse(R"({"name": "jab"})");
    EXPECT_FALSE(AssetArtifacts::decode(damaged, [](const std::string&) { return std::nullopt; }));
}
