/*
 * Checks how a material derives its drawing flags and UV rows from its fields, how traits compare,
 * and how the asset registry hands out ids. The material tests build a value through one helper,
 * change a few fields and compare the derived results with a table. The registry tests follow ids
 * through registration, removal and registering again, first step by step and then against a plain
 * map. Lookups there depend on the calls made before them, because the registry remembers a
 * looked-up key, so the order of statements is part of the test.
 */
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include "EngineAssets/Database/AssetRegistry.h"
#include "EngineAssets/Materials/Material.h"
#include "EngineAssets/Materials/MaterialTraits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

using namespace quarn;
using namespace quarn::test;

namespace {

// Mode and alpha are the two inputs that vary; the rest is fixed, with no graph, wind or fur, so a
// test adds just the feature it is about. The constructor takes its arguments by position, and
// several neighbours share a type, so a changed parameter order could still compile here.
Material madeMaterial(AlphaMode mode, float alpha) {
    return Material(ShadingModel::pbr, vec4(1, 1, 1, alpha), nullptr, SamplerDescriptor(), vec2(1, 1), vec2(0, 0),
                    0, false, 0, 0.35f, 48, 0, 0.5f, nullptr, nullptr, 1, nullptr, 1, vec3(0, 0, 0), nullptr, 1, mode,
                    0.5f, false);
}

// The Metal depth text is set in both variants and the SPIR-V bytes in just one. The flag table
// expects masksDepth to differ between them, so it is the SPIR-V that the flag follows here. Four
// bytes make one SPIR-V word.
std::shared_ptr<const MaterialGraphProgram> program(bool depthFragment) {
    auto p = std::make_shared<MaterialGraphProgram>();
    p->metalDepthFragment = "fragment";
    if (depthFragment) p->spirvDepthFragment = std::vector<uint8_t>{1, 2, 3, 4};
    return p;
}

} // namespace

TEST(Material, InitializerLeavesTheOptionalFeaturesAbsent) {
    Material m = madeMaterial(AlphaMode::mask, 0.5f);
    EXPECT_EQ(m.translucency, 0);
    EXPECT_FALSE(m.graph || m.edgeWear || m.wind || m.fur);
    EXPECT_EQ(m.alphaMode, AlphaMode::mask);
    EXPECT_EQ(m.alphaCutoff, 0.5f);
    // Lookup by name is exact about case and reports an unknown name as an empty optional, whereas
    // the JSON reader throws for one.
    EXPECT_EQ(EnumText<ShadingModel>::fromName("blinnPhong"), ShadingModel::blinnPhong);
    EXPECT_EQ(EnumText<ShadingModel>::fromName("Pbr"), std::nullopt);
    EXPECT_EQ(fromJSON<ShadingModel>(R"("pbr")"), ShadingModel::pbr);
    EXPECT_THROW(fromJSON<ShadingModel>(R"("phong")"), DecodingError);
}

TEST(Material, DerivedFlagsOverModesAlphasGraphsAndWind) {
    const float nan_ = std::numeric_limits<float>::quiet_NaN();
    enum Graph { none, withDepth, withoutDepth };
    struct Case {
        AlphaMode mode;
        float alpha;
        Graph graph;
        bool wind;
        bool blends, alphaTested, masksDepth, sways;
    };
    // Opaque blends once alpha is below 1, and NaN does not count as below. Mask never blends in
    // these rows, even at alpha 0.5. A graph turns alphaTested off, and a masked material then
    // keeps masksDepth just when its graph has a depth fragment. Sways is true in the two rows
    // that have wind and no graph.
    const Case cases[] = {
        {AlphaMode::opaque, 1, none, false, false, false, false, false},
        {AlphaMode::opaque, 0.5f, none, false, true, false, false, false},
        {AlphaMode::opaque, nan_, none, false, false, false, false, false},
        {AlphaMode::opaque, 1, withDepth, true, false, false, false, false},
        {AlphaMode::mask, 0.5f, none, false, false, true, true, false},
        {AlphaMode::mask, 1, none, true, false, true, true, true},
        {AlphaMode::mask, 1, withDepth, false, false, false, true, false},
        {AlphaMode::mask, 1, withoutDepth, true, false, false, false, false},
        {AlphaMode::blend, 1, none, false, true, false, false, false},
        {AlphaMode::blend, 0.2f, withDepth, false, true, false, false, false},
        {AlphaMode::blend, 1, none, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        Material m = madeMaterial(c.mode, c.alpha);
        if (c.graph != none) m.graph = program(c.graph == withDepth);
        if (c.wind) m.wind = MaterialWind();
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " alpha " << c.alpha << " graph " << c.graph
                                          << " wind " << c.wind);
        EXPECT_EQ(m.blends(), c.blends);
        EXPECT_EQ(m.alphaTested(), c.alphaTested);
        EXPECT_EQ(m.masksDepth(), c.masksDepth);
        EXPECT_EQ(m.sways(), c.sways);
        // Transparency follows the mode alone: the opaque row with alpha 0.5 blends and yet is not
        // transparent.
        EXPECT_EQ(m.isTransparent(), c.mode == AlphaMode::blend);
    }

    Material m = madeMaterial(AlphaMode::mask, 1);
    // Clearing transparency on a masked material must leave the mask alone. Once blend has
    // replaced the mode, the mask is forgotten, so clearing it again gives opaque.
    m.setTransparent(false);
    EXPECT_EQ(m.alphaMode, AlphaMode::mask);
    m.setTransparent(true);
    EXPECT_EQ(m.alphaMode, AlphaMode::blend);
    m.setTransparent(false);
    EXPECT_EQ(m.alphaMode, AlphaMode::opaque);
}

TEST(Material, UVTransformRowsWithAndWithoutRotation) {
    Material m;
    m.uvScale = {2, 3};
    m.uvOffset = {0.5f, 0.25f};
    auto rows = m.uvTransformRows();
    // Each row holds two matrix entries, then the offset, then zero. Without rotation the matrix
    // is just the scale: 2 and 3 on the diagonal.
    EXPECT_EQ(rows[0], vec4(2, 0, 0.5f, 0));
    EXPECT_EQ(rows[1], vec4(0, 3, 0.25f, 0));

    m.uvScale = {1, 1};
    m.uvOffset = {0, 0};
    m.uvRotation = std::numbers::pi_v<float> / 2;
    rows = m.uvTransformRows();
    // Pi has no exact float, so this cosine is a tiny nonzero number. The rows are compared
    // exactly, hence the expected value reuses the computed cosine instead of 0, while the sine
    // does round to 1.
    const float c = std::cos(std::numbers::pi_v<float> / 2);
    EXPECT_NE(c, 0);
    EXPECT_EQ(rows[0], vec4(c, 1, 0, 0));
    EXPECT_EQ(rows[1], vec4(-1, c, 0, 0));
}

TEST(MaterialTraits, FurTakesPartInEquality) {
    MaterialTraits plain(true, false);
    MaterialTraits furry(true, false, MaterialFur().traits());
    EXPECT_NE(plain, furry);
    EXPECT_EQ(furry, MaterialTraits(true, false, MaterialFur().traits()));
    GroomBuild dense;
    dense.density = 80;
    // A groom setting has to reach the traits: two furry materials with different densities must
    // not compare equal.
    EXPECT_NE(furry, MaterialTraits(true, false, MaterialFur(dense).traits()));
    EXPECT_NE(plain, MaterialTraits(true, true));
}

TEST(AssetRegistry, RegisterRemoveAndReRegisterWithTheCache) {
    AssetRegistry<int> registry;
    EXPECT_EQ(registry.register_(10, "a"), 0);
    EXPECT_EQ(registry.register_(20, "b"), 1);
    // Registering a known key replaces its value and keeps its id, so the count stays at 2 and id
    // 0 now reads 11.
    EXPECT_EQ(registry.register_(11, "a"), 0);
    EXPECT_EQ(registry.count(), 2);
    EXPECT_EQ(registry[0], 11);
    EXPECT_EQ(registry["b"], 20);

    // A failed lookup keeps the cache.
    EXPECT_EQ(registry.id("b"), 1);
    EXPECT_EQ(registry.id("nothing"), std::nullopt);
    EXPECT_EQ(registry.id("b"), 1);

    // Removing the key last looked up must not leave it in the cache.
    EXPECT_EQ(registry.id("a"), 0);
    registry.remove("a");
    EXPECT_FALSE(registry.contains("a"));
    EXPECT_EQ(registry.id("a"), std::nullopt);
    EXPECT_EQ(registry["a"], std::nullopt);
    // The count covers ids handed out, not living keys: one key is left here, but two values are
    // stored. That keeps id 0 readable for holders of the old id.
    EXPECT_EQ(registry.count(), 2);
    EXPECT_EQ(registry[0], 11) << "a removed key leaves its value behind";

    // A removed key that returns gets a fresh id and not its old 0. Keys are listed by id, so "a"
    // now follows "b".
    EXPECT_EQ(registry.register_(12, "a"), 2);
    EXPECT_EQ(registry.keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(registry.id("a"), 2);

    // Removing a stranger clears the cache but nothing else.
    registry.remove("stranger");
    EXPECT_EQ(registry.id("a"), 2);
    EXPECT_EQ(registry.keys().size(), 2u);
}

TEST(AssetRegistry, ManyKeysThroughRemovalsAndChurnMatchAPlainMap) {
    AssetRegistry<int> registry;
    std::map<std::string, int64_t> model;
    std::vector<std::string> order;
    // Mirrors each registration in the model: a known key must return its recorded id, a new one
    // the last id counted. The key may refer to an element of order itself, and push_back can move
    // those elements, so nothing may read the key after that call.
    auto add = [&](const std::string& key, int value) {
        int64_t id = registry.register_(value, key);
        if (auto found = model.find(key); found != model.end()) {
            EXPECT_EQ(id, found->second) << key;
            return;
        }
        EXPECT_EQ(id, registry.count() - 1) << key;
        model[key] = id;
        order.push_back(key);
    };
    // Keys of every tail length, long paths and keys that differ in one byte.
    for (int i = 0; i < 600; ++i) add(i % 3 == 0 ? "Assets/Models/rock_" + std::to_string(i) + ".mesh#0"
                                                 : std::string(size_t(i % 11), 'k') + std::to_string(i),
                                      i);
    // All 600 keys are distinct, so the position in order equals the loop number. Steps of three
    // therefore remove exactly the 200 path-like keys.
    for (int i = 0; i < 600; i += 3) {
        const std::string key = order[size_t(i)];
        registry.remove(key);
        model.erase(key);
    }
    // A key registered and removed again and again leaves removed slots
    // behind; the table must be rebuilt before they fill it.
    for (int i = 0; i < 5000; ++i) {
        registry.register_(i, "churn");
        registry.remove("churn");
    }
    // Brings back every second removed key, 100 of them. The churn used up ids 600 to 5599, so
    // these start at 5600. They are also appended to order a second time, which merely repeats
    // their check below.
    for (int i = 0; i < 600; i += 6) add(order[size_t(i)], -i);

    for (const std::string& key : order) {
        auto found = model.find(key);
        std::optional<int64_t> expected;
        if (found != model.end()) expected = found->second;
        EXPECT_EQ(registry.id(key), expected) << key;
        EXPECT_EQ(registry.contains(key), expected.has_value()) << key;
    }
    EXPECT_EQ(registry.id("churn"), std::nullopt);
    EXPECT_EQ(registry.id("never registered"), std::nullopt);
    EXPECT_EQ(registry.id(""), std::nullopt);
    // The map sorts by key, but the registry lists by id, so the pairs are turned round and sorted
    // before comparing.
    std::vector<std::pair<int64_t, std::string>> byID;
    for (const auto& [key, id] : model) byID.emplace_back(id, key);
    std::sort(byID.begin(), byID.end());
    std::vector<std::string> keys;
    for (const auto& entry : byID) keys.push_back(entry.second);
    EXPECT_EQ(registry.keys(), keys);
}

TEST(AssetRegistryDeathTest, SubscriptByAnIDNeverHandedOutStops) {
    AssetRegistry<int> registry;
    registry.register_(1, "a");
    // With one registration, id 0 is the sole valid id, so 1 is the first one past the end. The
    // statement runs in a child process, which leaves the test itself alive.
    EXPECT_DEATH((void)registry[1], "id 1 was never handed out");
    EXPECT_DEATH((void)registry[-1], "never handed out");
}
