// Detail levels and impostors, through whole imports of small builds.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineAssets/Meshes/MeshLOD.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn {
namespace {

// The result of one import, with lookups for the checks. node() takes the prefab from the last
// imported object, so it needs the importer to add the prefab last. It looks only at the direct
// children of the first root; a part nested under another part is not found and throws.
struct LODImport {
    ImportedAsset asset;
    const PrefabNode& node(std::string_view name) const {
        const PrefabNode& root = asset.objects.back().value.prefab()->roots.at(0);
        for (const PrefabNode& child : root.children)
            if (child.name == name) return child;
        throw std::runtime_error("no node " + std::string(name));
    }
    // Counts instead of testing for presence, so that an object added twice under one id fails a
    // check for 1.
    std::size_t count(std::string_view id) const {
        return std::size_t(std::count_if(asset.objects.begin(), asset.objects.end(),
                                         [&](const ImportedObject& o) { return o.id == id; }));
    }
};

// Both arguments are list contents without their outer brackets: parts goes into "parts", rest
// into "animations". The asset is given the id {5, 6}, which the checks use to build the expected
// mesh and material keys.
LODImport lodImported(const std::string& parts, const std::string& rest = "") {
    test::TemporaryFolder tmp;
    test::writeText(tmp.path() / "plant.meshbuild", R"({"parts": [)" + parts + R"(], "animations": [)" + rest + "]}");
    ImportContext context(AssetID{5, 6}, tmp.path() / "plant.meshbuild", "Plants/plant.meshbuild", tmp.path() / "out",
                          std::nullopt, AssetPathTable());
    return {MeshBuildImporter{}.importAsset(context, {})};
}

// Closes the "parts" list early, adds the "lod" key and opens an "animations" list that the text
// in lodImported then closes. The finished JSON therefore has two "animations" lists, both empty
// as long as lodImported gets no rest.
std::string withLOD(std::string parts, const char* lod) {
    return parts + R"(], "lod": )" + lod + R"(, "animations": [)";
}

// The fronds differ only in name and position, so their materials come out equal. There is no
// "lod" key: that foliage gets levels without one is part of what is tested.
const std::string threeFronds =
    R"({"name": "Frond A", "shape": "foliage", "look": "fern", "size": [0.5, 0.5, 0.5], "count": 12},
       {"name": "Frond B", "shape": "foliage", "look": "fern", "size": [0.5, 0.5, 0.5], "count": 12, "position": [0.3, 0, 0]},
       {"name": "Frond C", "shape": "foliage", "look": "fern", "size": [0.5, 0.5, 0.5], "count": 12, "position": [0, 0, 0.3]})";

TEST(MeshBuildImporterLODTests, LevelsComeOnlyWithLodOrFoliageAndStillBuildsGetAnImpostor) {
    const std::string boxes = R"({"name": "Pot", "shape": "cylinder", "segments": 32, "look": "ceramic"},
                                 {"name": "Lid", "shape": "box", "position": [0, 1, 0]})";
    // Neither a lod key nor foliage: no levels and no impostor.
    const LODImport plain = lodImported(boxes);
    EXPECT_FALSE(plain.node("Pot").lod);
    EXPECT_EQ(plain.count("mesh/impostor"), 0u);
    // An explicit false wins over the foliage, which would otherwise bring levels by itself.
    EXPECT_FALSE(lodImported(withLOD(threeFronds, "false")).node("Frond A").lod);

    const LODImport still = lodImported(withLOD(boxes, "true"));
    const MeshLOD& pot = *still.node("Pot").lod;
    // The list begins past the part's own mesh: entry 0 is already lod1, and the last entry is the
    // impostor.
    ASSERT_EQ(pot.meshes.size(), 3u);
    EXPECT_EQ(pot.distances.size(), 3u);
    EXPECT_FLOAT_EQ(pot.hysteresis, 0.1f);
    EXPECT_EQ(pot.meshes[0].key, AssetReference(AssetID{5, 6}, "mesh/Pot lod1").description());
    EXPECT_EQ(pot.meshes[2].key, AssetReference(AssetID{5, 6}, "mesh/impostor").description());
    EXPECT_EQ(pot.materials[2].key, AssetReference(AssetID{5, 6}, "material/impostor").description());
    ASSERT_TRUE(pot.sphere);
    EXPECT_GE(pot.sphere->w, 0.05f);
    // A box has no reduced form: it keeps its own mesh, and draws nothing as an impostor.
    const MeshLOD& lid = *still.node("Lid").lod;
    // The list is as long as that of Pot, so index 2 means the impostor for both parts. An empty
    // key means that the part draws nothing at that level.
    ASSERT_EQ(lid.meshes.size(), 3u);
    EXPECT_EQ(lid.meshes[0].key, still.node("Lid").mesh->description());
    EXPECT_EQ(lid.meshes[2].key, "");
    EXPECT_EQ(lid.materials[2].key, "");
    // Two parts share one impostor, so its two textures, its material and its mesh are added once
    // for the build and not once for each part.
    for (const char* id : {"texture/impostor albedo", "texture/impostor normal", "material/impostor", "mesh/impostor"})
        EXPECT_EQ(still.count(id), 1u) << id;
    const MaterialAsset& impostor = *std::find_if(still.asset.objects.begin(), still.asset.objects.end(), [](const ImportedObject& o) {
        return o.id == "material/impostor";
    })->value.material();
    EXPECT_EQ(impostor.alphaMode, AlphaMode::mask);
    EXPECT_EQ(impostor.addressMode, SamplerAddressMode::clampToEdge);
    // Pot and Lid are no foliage, so the impostor neither lets light through nor moves in the
    // wind; the fronds in the next test give 0.5 and true.
    EXPECT_FLOAT_EQ(impostor.translucency, 0);
    EXPECT_FALSE(impostor.wind);
}

TEST(MeshBuildImporterLODTests, EqualMaterialsMergeIntoTheFirstPartUnlessTheBuildMoves) {
    const LODImport plant = lodImported(threeFronds);
    const MeshLOD& a = *plant.node("Frond A").lod;
    ASSERT_EQ(a.meshes.size(), 3u);
    EXPECT_EQ(a.meshes[0].key, AssetReference(AssetID{5, 6}, "mesh/Frond A lod1").description());
    EXPECT_EQ(a.meshes[1].key, AssetReference(AssetID{5, 6}, "mesh/Frond A lod2").description());
    // Frond A carries the merged mesh for all three, so B and C draw nothing at any of the three
    // levels, the impostor included.
    for (const char* other : {"Frond B", "Frond C"}) {
        const MeshLOD& lod = *plant.node(other).lod;
        ASSERT_EQ(lod.meshes.size(), 3u) << other;
        for (const MeshHandle& m : lod.meshes) EXPECT_EQ(m.key, "") << other;
    }
    EXPECT_EQ(plant.count("mesh/Frond B lod1"), 0u);
    const MaterialAsset* impostor = std::find_if(plant.asset.objects.begin(), plant.asset.objects.end(), [](const ImportedObject& o) {
        return o.id == "material/impostor";
    })->value.material();
    EXPECT_FLOAT_EQ(impostor->translucency, 0.5f);
    EXPECT_TRUE(impostor->wind);

    // One track on Frond B is enough to stop the merging and the impostor for the whole build, as
    // a mesh shared by three parts could not follow one of them. Each frond then has its own lod1
    // and lod2, and the lists shrink from three entries to two.
    const LODImport moving = lodImported(threeFronds, R"({"name": "Sway", "tracks": [{"part": "Frond B",
        "property": "position", "interpolation": "linear", "keys": [{"time": 0, "value": [0, 1, 0]}]}]})");
    EXPECT_EQ(moving.count("mesh/impostor"), 0u);
    for (const char* name : {"Frond A", "Frond B", "Frond C"}) {
        const MeshLOD& lod = *moving.node(name).lod;
        ASSERT_EQ(lod.meshes.size(), 2u) << name;
        EXPECT_EQ(lod.distances.size(), 2u);
        EXPECT_EQ(lod.meshes[0].key, AssetReference(AssetID{5, 6}, "mesh/" + std::string(name) + " lod1").description());
    }
}

TEST(MeshBuildImporterLODTests, PartsNamingDifferentMaterialAssetsStayApart) {
    // A and C name the same asset and B another. C merges into A although B stands between them in
    // the list, so its key is empty, while B keeps a lod1 of its own.
    const LODImport build = lodImported(withLOD(
        R"({"name": "A", "shape": "sphere", "segments": 32, "material": "asset:0000000000000000000000000000000a"},
           {"name": "B", "shape": "sphere", "segments": 32, "material": "asset:0000000000000000000000000000000b"},
           {"name": "C", "shape": "sphere", "segments": 32, "material": "asset:0000000000000000000000000000000a"})",
        "true"));
    EXPECT_EQ(build.node("A").lod->meshes[0].key, AssetReference(AssetID{5, 6}, "mesh/A lod1").description());
    EXPECT_EQ(build.node("B").lod->meshes[0].key, AssetReference(AssetID{5, 6}, "mesh/B lod1").description());
    EXPECT_EQ(build.node("C").lod->meshes[0].key, "");
}

} // namespace
} // namespace quarn
