#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::meshbuild;

TEST(MeshBuildLook, NamedReducesToLettersThenTriesAliases) {
    const std::pair<const char*, std::optional<MeshBuildLook>> cases[] = {
        {"brushedMetal", MeshBuildLook::brushedMetal}, {"Brushed metal", MeshBuildLook::brushedMetal},
        {"BRUSHED-METAL 2", MeshBuildLook::brushedMetal}, {"  wood ", MeshBuildLook::wood},
        {"Steel", MeshBuildLook::brushedMetal},        {"cobbles", MeshBuildLook::cobblestone},
        {"Floor boards", MeshBuildLook::planks},       {"bronze", MeshBuildLook::brass},
        {"mud", MeshBuildLook::dirt},                  {"grass", MeshBuildLook::grass},
        {"", std::nullopt},                            {"wobble", std::nullopt},
        {"metals", std::nullopt},
    };
    for (const auto& [text, look] : cases) EXPECT_EQ(lookNamed(text), look) << text;
}

TEST(MeshBuildLook, CatalogueOrderScalesAndEdgeWear) {
    EXPECT_EQ(lookNameList(),
              "wood, paintedWood, planks, bark, brushedMetal, polishedMetal, paintedMetal, rustyMetal, gold, copper, "
              "brass, stone, cobblestone, concrete, brick, ceramic, plastic, rubber, glass, fabric, leather, dirt, "
              "grass");
    EXPECT_EQ(defaultScale(MeshBuildLook::bark), 0.8f);
    EXPECT_EQ(defaultScale(MeshBuildLook::concrete), 2.0f);
    EXPECT_EQ(defaultScale(MeshBuildLook::fabric), 0.25f);
    EXPECT_EQ(defaultScale(MeshBuildLook::grass), 1.0f);
    int wearing = 0;
    for (MeshBuildLook look : EnumText<MeshBuildLook>::allCases) wearing += wearsEdges(look) ? 1 : 0;
    EXPECT_EQ(wearing, 20);
    EXPECT_FALSE(wearsEdges(MeshBuildLook::glass));
    EXPECT_FALSE(wearsEdges(MeshBuildLook::dirt));
    EXPECT_FALSE(wearsEdges(MeshBuildLook::grass));
    EXPECT_EQ(EnumText<MeshBuildLook>::fromName("paintedWood"), MeshBuildLook::paintedWood);
    EXPECT_EQ(EnumText<MeshBuildLook>::fromName("paintedwood"), std::nullopt);
}

TEST(MeshBuildLeafLook, NamedListAndUpright) {
    const std::pair<const char*, std::optional<MeshBuildLeafLook>> cases[] = {
        {"Pine needles", MeshBuildLeafLook::pineNeedles}, {"PINE-NEEDLES", MeshBuildLeafLook::pineNeedles},
        {"oak", MeshBuildLeafLook::oakLeaves},           {"vines", MeshBuildLeafLook::ivy},
        {"Tall grass", MeshBuildLeafLook::grassBlades},  {"foliage", MeshBuildLeafLook::broadleaf},
        {"grass", std::nullopt},                         {"", std::nullopt},
    };
    for (const auto& [text, look] : cases) EXPECT_EQ(leafLookNamed(text), look) << text;
    EXPECT_EQ(leafLookNameList(), "broadleaf, oakLeaves, mapleLeaves, pineNeedles, fern, grassBlades, flowers, ivy");
    std::vector<MeshBuildLeafLook> upright;
    for (MeshBuildLeafLook look : EnumText<MeshBuildLeafLook>::allCases)
        if (isUpright(look)) upright.push_back(look);
    EXPECT_EQ(upright, (std::vector{MeshBuildLeafLook::fern, MeshBuildLeafLook::grassBlades, MeshBuildLeafLook::flowers}));
}
