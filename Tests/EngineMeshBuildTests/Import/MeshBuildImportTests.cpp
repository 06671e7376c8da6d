// Whole imports through a real asset database over a temporary project.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Physics/PhysicsMaterialImporter.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EnginePhysics/World/PhysicsMaterial.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <memory>
#include <optional>

namespace quarn {
namespace {

// The physics material importer is registered beside the mesh build importer because one test
// imports a .physmat file together with a build that names it.
AssetImporterRegistry meshBuildImportRegistry() {
    AssetImporterRegistry registry;
    registry.registerImporter(MeshBuildImporter{});
    registry.registerImporter(PhysicsMaterialImporter{});
    return registry;
}

// A temporary project with a real database over it. Members are initialised in declaration order,
// so the folder exists before the project is created in it, and the project before the database
// opens it. They are destroyed in reverse, so the folder outlives everything that was opened
// inside it.
struct MeshBuildImportProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db{project, meshBuildImportRegistry()};
    AssetScanReport report;

    // Writes the text below Assets, lets the database find and import it, and keeps that refresh's
    // report in place of the one before. The path must be known to the database afterwards, since
    // value() throws on an empty result; a file whose import failed is still known and has an ID.
    AssetID imported(const std::string& path, const std::string& text) {
        test::writeText(project.root / "Assets" / path, text);
        report = db.refresh();
        return db.idForPath(path).value();
    }
    std::vector<std::string> objectIDs(const AssetID& id) const { return test::objectIDs(db, id); }
    // Warnings without the "<path>: " prefix the report adds.
    std::vector<std::string> warnings() const {
        // Cuts at the first ": " only, so "Models/a.meshbuild: part 'Lid': size ..." becomes "part
        // 'Lid': size ..." and colons inside the warning stay.
        std::vector<std::string> out;
        for (const std::string& w : report.warnings) out.push_back(w.substr(w.find(": ") + 2));
        return out;
    }
    // The reference points into the prefab held by the member below, so it lives until the next
    // call replaces that prefab or the fixture goes. A prefab without roots throws at at(0)
    // instead of being read past its end.
    const PrefabNode& root(const AssetID& id) {
        prefab = db.prefab(AssetReference(id));
        return prefab->roots.at(0);
    }
    // Holds the asset that root() last returned a reference into; without it the shared pointer
    // would be gone before the caller used the node.
    std::shared_ptr<const PrefabAsset> prefab;
};

// Looks at direct children only and returns the first match, or null. A part with a parent must
// therefore be looked up under that parent, as Seat is under Chair. The pointer goes into the
// node's own children and is valid as long as the prefab is held.
const PrefabNode* childNamed(const PrefabNode& node, std::string_view name) {
    for (const PrefabNode& child : node.children)
        if (child.name == name) return &child;
    return nullptr;
}

TEST(MeshBuildImportTests, UndecodableFilesFailWithTheDecodersTextAndNothingElse) {
    // The first text isn't JSON at all; the other two are valid JSON of the wrong shape, with a
    // number for "parts" and an array at the top.
    for (const char* text : {"not json {", R"({"parts": 3})", "[1, 2]"}) {
        MeshBuildImportProject p;
        const AssetID id = p.imported("Models/bad.meshbuild", text);
        ASSERT_EQ(p.report.errors.size(), 1u) << text;
        // The database puts its own words before the importer's text.
        const std::string& message = p.report.errors[0].message;
        const std::size_t at = message.find("not a mesh build: ");
        // Has to stop the test: npos plus the prefix's 18 characters wraps around to 17, and the
        // size check below would then pass for nearly every message.
        ASSERT_NE(at, std::string::npos) << message;
        // The prefix alone isn't enough; the decoder's own reason must follow it.
        EXPECT_GT(message.size(), at + std::string_view("not a mesh build: ").size());
        EXPECT_TRUE(p.report.warnings.empty()) << text;
        // A failed import leaves the file's record in the database, but with no objects in it.
        EXPECT_TRUE(p.db.record(id)->objects.empty()) << text;
    }
}

TEST(MeshBuildImportTests, AnEmptyBuildGivesOnlyItsPrefabNamedAfterTheFile) {
    MeshBuildImportProject p;
    const AssetID id = p.imported("Models/Empty Crate.meshbuild", R"({"parts": [], "animations": []})");
    EXPECT_TRUE(p.report.errors.empty());
    EXPECT_TRUE(p.report.warnings.empty());
    // The prefab's ID is the file name without its extension, with the space kept.
    EXPECT_EQ(p.objectIDs(id), std::vector<std::string>{"prefab/Empty Crate"});
    const PrefabNode& root = p.root(id);
    EXPECT_EQ(root.name, "Empty Crate");
    EXPECT_TRUE(root.children.empty());
    // With no parts there is no physics material to choose from, so the root gets no surface
    // instead of a default one.
    EXPECT_FALSE(root.physicsSurface);
}

// A sculpted chair in fabric on wooden legs, worn and unworn, with a brass
// plate; a group part carries a groom it cannot show.
constexpr const char* threeLookChair = R"({
  "parts": [
    {"name": "Chair", "shape": "sculpt", "look": "fabric", "color": [0.2, 0.5, 0.25]},
    {"name": "Seat", "shape": "box", "parent": "Chair", "position": [0, 0.45, 0], "size": [0.6, 0.1, 0.6]},
    {"name": "Back", "shape": "box", "parent": "Chair", "position": [0, 0.8, -0.27], "size": [0.6, 0.6, 0.08],
     "smooth": 0.04},
    {"name": "Leg A", "shape": "cylinder", "look": "wood", "wear": 0.5, "position": [0.25, 0.2, 0.25],
     "size": [0.05, 0.4, 0.05]},
    {"name": "Leg B", "shape": "cylinder", "look": "wood", "wear": 0.5, "position": [-0.25, 0.2, 0.25],
     "size": [0.05, 0.4, 0.05]},
    {"name": "Leg C", "shape": "cylinder", "look": "wood", "position": [0, 0.2, -0.25], "size": [0.05, 0.4, 0.05]},
    {"name": "Plate", "shape": "box", "look": "brass", "position": [0, 0.9, -0.32], "size": [0.1, 0.05, 0.01]},
    {"name": "Pivot", "shape": "group", "groom": " Grooms/fur.groom "},
    {"name": "Stuck", "shape": "box", "look": "wood", "material": "asset:0123456789abcdef0123456789abcdef"}
  ],
  "animations": [
    {"name": "Rock", "tracks": [{"part": "Lid", "property": "position", "interpolation": "linear",
                                 "keys": [{"time": 0, "value": [0, 1, 0]}]},
                                {"part": "Plate", "property": "position", "interpolation": "linear",
                                 "keys": [{"time": 0, "value": [0, 1, 0]}]}]}
  ]
})";

TEST(MeshBuildImportTests, TheChairSharesLookTexturesByKeyAndAddsItsPrefabLast) {
    MeshBuildImportProject p;
    const AssetID id = p.imported("Models/chair.meshbuild", threeLookChair);
    // The streamed message is evaluated only when the assertion fails, which is when errors[0]
    // exists.
    ASSERT_TRUE(p.report.errors.empty()) << p.report.errors[0].message;
    // The animation's warning comes before the part's, and the groom's path is shown without the
    // spaces it was written with at both ends.
    EXPECT_EQ(p.warnings(),
              (std::vector<std::string>{"animation 'Rock' moves a part that doesn't exist: 'Lid'",
                                        "part 'Pivot': groom 'Grooms/fur.groom' needs a part with a mesh"}));

    const std::vector<std::string> ids = p.objectIDs(id);
    // Counting by prefix finds an object whatever its ID has after the given text, and shows a
    // second one that differs only in its ending.
    const auto count = [&](std::string_view prefix) {
        return std::count_if(ids.begin(), ids.end(), [&](const std::string& s) { return s.starts_with(prefix); });
    };
    // The use is part of the prefix, so "texture/look wood albedo" for plain wood doesn't also
    // count "texture/look wood wear 2 albedo".
    for (const char* use : {"albedo", "normal", "orm"})
        for (const char* key : {"fabric", "wood wear 2", "wood", "brass"})
            EXPECT_EQ(count("texture/look " + std::string(key) + " " + use), 1) << key << " " << use;
    EXPECT_EQ(count("texture/look wood wear 2 albedo"), 1);
    // Four keys with three uses each make 12. Legs A and B have the same look and wear and share
    // one set; Leg C has no wear and needs the plain wood set. A texture made per part would push
    // the count above 12.
    EXPECT_EQ(count("texture/"), 12);
    // The part with a material asset gets a mesh but no generated material.
    EXPECT_EQ(count("mesh/Stuck"), 1);
    EXPECT_EQ(count("material/Stuck"), 0);
    // The order of the objects is part of the result, and the prefab comes after the meshes,
    // textures and materials.
    EXPECT_EQ(ids.back(), "prefab/chair");

    const PrefabNode& root = p.root(id);
    EXPECT_EQ(root.name, "chair");
    const PrefabNode* chair = childNamed(root, "Chair");
    ASSERT_TRUE(chair);
    EXPECT_TRUE(chair->mesh);
    // The sculpt's children are drawn by it: nodes without their own mesh.
    const PrefabNode* seat = childNamed(*chair, "Seat");
    // Seat is looked up under Chair because the prefab keeps the parts' hierarchy; it has a node
    // there even though the sculpt draws its shape.
    ASSERT_TRUE(seat);
    EXPECT_FALSE(seat->mesh);
    const PrefabNode* stuck = childNamed(root, "Stuck");
    ASSERT_TRUE(stuck);
    // The build names the asset alone; the import adds the "#material" sub-asset to the reference.
    EXPECT_EQ(stuck->material->description(), "asset:0123456789abcdef0123456789abcdef#material");
    const PrefabNode* pivot = childNamed(root, "Pivot");
    ASSERT_TRUE(pivot);
    EXPECT_FALSE(pivot->mesh);
    // The groom that was warned about is dropped, not kept on a node that has no mesh to grow it
    // on.
    EXPECT_FALSE(pivot->groom);
    const PrefabNode* plate = childNamed(root, "Plate");
    const PrefabNode* legA = childNamed(root, "Leg A");
    ASSERT_TRUE(plate && legA);
    // The track for the unknown part 'Lid' costs a warning, but the animation's other track still
    // gives Plate its animator. A part that no track moves gets none.
    EXPECT_TRUE(plate->animator);
    EXPECT_FALSE(legA->animator);
    // Wood is the most common physics material; the brass plate is metal.
    ASSERT_TRUE(root.physicsSurface);
    EXPECT_EQ(root.physicsSurface->material, "wood");
    // The leg's surface equals the root's, so its node carries none of its own; a surface on a
    // node marks a difference from the root, as on the plate below.
    EXPECT_FALSE(legA->physicsSurface);
    ASSERT_TRUE(plate->physicsSurface);
    EXPECT_EQ(plate->physicsSurface->material, "metal");
    // A still build: no wind on any material.
    ASSERT_TRUE(legA->material);
    const std::shared_ptr<const MaterialAsset> leg = p.db.material(*legA->material);
    ASSERT_TRUE(leg);
    EXPECT_FALSE(leg->wind);
    // The leg's wear of 0.5 shows up in the texture key as "wear 2", the set it shares with Leg B.
    EXPECT_EQ(leg->texture->subAsset, "texture/look wood wear 2 albedo");
}

// Every node transform under `node` and every vertex of every mesh the
// import made is finite.
bool importIsFinite(MeshBuildImportProject& p, const AssetID& id, const PrefabNode& node) {
    // Walks the tree with a stack of its own. The pointers go into the prefab's child lists, which
    // stay unchanged during the walk.
    std::vector<const PrefabNode*> stack{&node};
    while (!stack.empty()) {
        const PrefabNode& n = *stack.back();
        stack.pop_back();
        const Transform& t = n.transform;
        // The quaternion is checked in two pieces, its imaginary vector and its w, because a bad
        // angle can spoil either.
        if (!isFinite(t.position) || !isFinite(t.scale) || !isFinite(t.rotation.imaginary()) ||
            !std::isfinite(t.rotation.w()))
            return false;
        for (const PrefabNode& child : n.children) stack.push_back(&child);
    }
    // The meshes are found through the import's object list and not through the nodes, so a mesh
    // that no node uses is checked as well.
    for (const std::string& object : p.objectIDs(id))
        if (object.starts_with("mesh/"))
            for (const MeshVertex& v : p.db.mesh(AssetReference(id, object))->vertices)
                if (!isFinite(v.position) || !isFinite(v.normal)) return false;
    return true;
}

// The engine's JSON reads "nan" and "inf" as numbers. A part sized, placed or
// repeated with them warns, naming the file, the part and the field, and is
// built with the field's default: nothing the import stores is non-finite.
TEST(MeshBuildImportTests, NonFinitePlacementFieldsWarnAndTakeTheirDefaults) {
    // Each entry is the middle of a part's JSON object, placed after its name, and the text the
    // warning must have after "part 'Lid': ".
    const struct {
        const char* fields;
        const char* warning;
    } cases[] = {
        {R"("shape": "box", "size": ["nan", 1, 1])", "size must be three finite numbers of meters; [1, 1, 1] is used"},
        {R"("shape": "sphere", "size": [1, "inf", 1])", "size must be three finite numbers of meters; [1, 1, 1] is used"},
        {R"("shape": "lathe", "size": ["-inf", 1, 1], "profile": [[0, 0], [0.3, 0], [0.2, 0.5], [0, 0.6]])",
         "size must be three finite numbers of meters; [1, 1, 1] is used"},
        {R"("shape": "box", "position": ["nan", 0, 0])",
         "position must be three finite numbers of meters; [0, 0, 0] is used"},
        {R"("shape": "box", "rotation": [0, "inf", 0])",
         "rotation must be three finite numbers of degrees; [0, 0, 0] is used"},
        {R"("shape": "box", "repeat": {"count": 3, "offset": ["inf", 0, 0]})",
         "repeat offset must be three finite numbers of meters; [0, 0, 0] is used"},
        {R"("shape": "box", "repeat": {"count": 3, "radial": {"axis": "y", "radius": "nan"}})",
         "repeat radius must be a finite number of meters; the copies turn in place"},
    };
    // Every case has a fresh project, so the report holds the warnings of that case alone.
    for (const auto& c : cases) {
        MeshBuildImportProject p;
        // Knob is a child of Lid with sound values of its own. It shows that the bad field spoils
        // neither the import of other parts nor the transforms below the part that has it.
        const AssetID id = p.imported("Models/crate.meshbuild", std::string(R"({"parts": [{"name": "Lid", )") +
                                                                     c.fields +
                                                                     R"(}, {"name": "Knob", "parent": "Lid",
              "shape": "sphere", "position": [0, 0.5, 0], "size": [0.1, 0.1, 0.1]}], "animations": []})");
        ASSERT_TRUE(p.report.errors.empty()) << c.fields << ": " << p.report.errors[0].message;
        // The whole list is compared, with the path in front: exactly one warning per part, even
        // in the repeat cases, where three copies come from the one bad field.
        EXPECT_EQ(p.report.warnings, std::vector<std::string>{"Models/crate.meshbuild: part 'Lid': " +
                                                              std::string(c.warning)})
            << c.fields;
        const PrefabNode& root = p.root(id);
        ASSERT_FALSE(root.children.empty()) << c.fields;
        EXPECT_TRUE(importIsFinite(p, id, root)) << c.fields;
        // A lower bound and not an exact count, since looks and materials add objects of their own
        // and the repeat cases may add more.
        EXPECT_TRUE(p.objectIDs(id).size() >= 3) << c.fields;  // the part's mesh, the knob's, the prefab
    }
}

// Finite values whose products leave the float range: a copy repeated that
// far out goes to the origin with the same warning.
TEST(MeshBuildImportTests, CopiesCarriedPastTheFloatRangeTakeTheDefaultPlacement) {
    MeshBuildImportProject p;
    // The largest float is about 3.4e38. The part itself at 3e38 still fits and gives no warning;
    // its copies would be at 3e38 + 3e38 = 6e38 and at 9e38, which both overflow to infinity.
    const AssetID id = p.imported("Models/far.meshbuild", R"({"parts": [{"name": "Post", "shape": "box",
        "position": [3e38, 0, 0], "repeat": {"count": 3, "offset": [3e38, 0, 0]}}], "animations": []})");
    ASSERT_TRUE(p.report.errors.empty());
    EXPECT_EQ(p.report.warnings,
              (std::vector<std::string>{"Models/far.meshbuild: part 'Post 2': position must be three finite numbers "
                                        "of meters; [0, 0, 0] is used",
                                        "Models/far.meshbuild: part 'Post 3': position must be three finite numbers "
                                        "of meters; [0, 0, 0] is used"}));
    // The first post stays at 3e38, which is finite, so the walk accepts it together with the two
    // that went to the origin.
    EXPECT_TRUE(importIsFinite(p, id, p.root(id)));
}

// Runs the importer directly, without a database, so that no stored import result can stand in for
// the second run.
TEST(MeshBuildImportTests, TwoImportsOfOneFileGiveEqualObjectsInEqualOrder) {
    test::TemporaryFolder tmp;
    test::writeText(tmp.path() / "chair.meshbuild", threeLookChair);
    // Each run gets a new context with the same ID and paths. Whatever differs between the results
    // would have to come from state kept between the runs or from an unstable order.
    const auto once = [&] {
        ImportContext context(AssetID{3, 4}, tmp.path() / "chair.meshbuild", "Models/chair.meshbuild",
                              tmp.path() / "out", std::nullopt, AssetPathTable());
        ImportedAsset asset = MeshBuildImporter{}.importAsset(context, {});
        // The warnings are read after importAsset has returned, since the importer adds them to
        // the context while it works.
        return std::pair(std::move(asset), context.warnings);
    };
    const auto [a, aw] = once();
    const auto [b, bw] = once();
    EXPECT_EQ(aw, bw);
    // Must stop on a difference, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(a.objects.size(), b.objects.size());
    // Compares position by position, so equal objects in another order fail too.
    for (std::size_t i = 0; i < a.objects.size(); ++i) EXPECT_EQ(a.objects[i], b.objects[i]) << a.objects[i].id;
    EXPECT_EQ(a.main, "prefab/chair");
}

TEST(MeshBuildImportTests, OnlyDeclaredPartsRepeatingANameWarnAndTheRepeatGetsItsOwnMesh) {
    MeshBuildImportProject p;
    // Mirroring Left Hand in x makes a copy on the side where Right Hand is already declared. That
    // copy is made by the import and must not be reported as a repeated name; the two Arms are
    // both declared and must be.
    const AssetID id = p.imported("Models/arms.meshbuild", R"({"parts": [
        {"name": "Arm", "shape": "box"},
        {"name": "Arm", "shape": "box", "position": [1, 0, 0]},
        {"name": "Left Hand", "shape": "box", "position": [0.5, 0, 0], "mirror": "x"},
        {"name": "Right Hand", "shape": "box", "position": [-0.5, 0, 0]}
      ], "animations": []})");
    const std::vector<std::string> warnings = p.warnings();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "two parts are named 'Arm'"), 1);
    // The second count covers every name, so together with the first it shows that 'Arm' is the
    // one name reported.
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) { return w.starts_with("two parts are named"); }),
              1);
    const std::vector<std::string> ids = p.objectIDs(id);
    // The later part gets "~2" after its name in its object IDs. Without it both arms would claim
    // "mesh/Arm" and "material/Arm".
    EXPECT_NE(std::find(ids.begin(), ids.end(), "mesh/Arm~2"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "material/Arm~2"), ids.end());
}

TEST(MeshBuildImportTests, LeafLooksAndFoliageTakeLeafMaterialsAndTheWindIsLimited) {
    const struct {
        const char* wind;
        float strength;
    } cases[] = {{"7", 4}, {"-1", 0}, {"2.5", 2.5f}};
    // The wind is limited to the range 0 to 4: 7 becomes 4, -1 becomes 0, and 2.5 lies inside and
    // stays.
    for (const auto& c : cases) {
        MeshBuildImportProject p;
        const AssetID id = p.imported("Models/plant.meshbuild", std::string(R"({"parts": [
            {"name": "Tuft", "shape": "foliage", "look": "grass", "size": [0.5, 0.5, 0.5], "count": 4},
            {"name": "Wall", "shape": "box", "look": "ivy"}
          ], "animations": [], "lod": false, "wind": )") + c.wind + "}");
        ASSERT_TRUE(p.report.errors.empty()) << p.report.errors[0].message;
        const std::vector<std::string> ids = p.objectIDs(id);
        // Tuft accounts for two of these: the texture of its look, grass, and the broadleaf leaves
        // that its material shows. For Wall the look ivy is itself a leaf look, so a plain box
        // gets leaf textures too.
        for (const char* want : {"texture/look grass albedo", "texture/leaves broadleaf albedo",
                                 "texture/leaves ivy orm"})
            EXPECT_NE(std::find(ids.begin(), ids.end(), want), ids.end()) << want;
        const PrefabNode& root = p.root(id);
        const std::shared_ptr<const MaterialAsset> tuft = p.db.material(*childNamed(root, "Tuft")->material);
        const std::shared_ptr<const MaterialAsset> wall = p.db.material(*childNamed(root, "Wall")->material);
        ASSERT_TRUE(tuft && wall);
        // Leaves are cut out of their quads by the texture's alpha, hence the mask mode on both
        // materials.
        EXPECT_EQ(tuft->alphaMode, AlphaMode::mask);
        EXPECT_EQ(tuft->texture->subAsset, "texture/leaves broadleaf albedo");
        EXPECT_EQ(wall->alphaMode, AlphaMode::mask);
        EXPECT_TRUE(wall->doubleSided);
        EXPECT_EQ(wall->texture->subAsset, "texture/leaves ivy albedo");
        // No wind is an empty field and not a wind of strength 0. The comparison with 0 is exact
        // because the table holds the literal itself.
        if (c.strength == 0) {
            EXPECT_FALSE(tuft->wind) << c.wind;
        } else {
            ASSERT_TRUE(tuft->wind) << c.wind;
            EXPECT_FLOAT_EQ(tuft->wind->flutter, c.strength) << c.wind;
        }
    }
}

TEST(MeshBuildImportTests, PhysicsSurfacesTakeTheMostCommonNameForTheRoot) {
    // Makes a part from a look and a physics material name, either of which may be absent. The
    // part's name is built from both, so partWith(nullptr, "lava") is called "plain lava", which
    // the expected warning below relies on.
    const auto partWith = [](const char* look, std::optional<std::string> physics = std::nullopt) {
        MeshBuildPart part{.name = std::string(look ? look : "plain") + (physics ? " " + *physics : "")};
        if (look) part.look = look;
        // Moved last, after the name above has been built from it.
        part.physicsMaterial = std::move(physics);
        return part;
    };
    // Each case lists the parts, the surface expected on the root, the surface expected on each
    // part's node in the same order, and the number of warnings. A node's entry is empty when its
    // surface equals the root's or when it has none, as with velvet.
    const struct {
        std::vector<MeshBuildPart> parts;
        std::optional<std::string> root;
        std::vector<std::optional<std::string>> nodes;
        std::size_t warnings;
    } cases[] = {
        {{partWith(nullptr, "stone"), partWith(nullptr, "stone")}, "stone", {std::nullopt, std::nullopt}, 0},
        {{partWith("planks"), partWith("planks"), partWith("rustyMetal"), partWith(nullptr, "rubber")},
         "wood",
         {std::nullopt, std::nullopt, "metal", "rubber"},
         0},
        // A tie goes to the name met first.
        {{partWith("glass"), partWith("brick"), partWith("brick"), partWith("glass")},
         "glass",
         {std::nullopt, "brick", "brick", std::nullopt},
         0},
        // A blank name falls back to the look.
        {{partWith("stone", " \t "), partWith(nullptr, "wood")}, "stone", {std::nullopt, "wood"}, 0},
        {{partWith(nullptr, "lava"), partWith(nullptr, " lava")}, "lava", {std::nullopt, std::nullopt}, 1},
        {{partWith(nullptr, "Assets/Surfaces/ice.physmat"), partWith(nullptr, "asset:00000000000000000000000000000001")},
         "Assets/Surfaces/ice.physmat",
         {std::nullopt, "asset:00000000000000000000000000000001"},
         0},
        {{partWith(nullptr), partWith("velvet")}, std::nullopt, {std::nullopt, std::nullopt}, 0},
    };
    for (const auto& c : cases) {
        ImportContext context;
        // The table's paths start below Assets, while a part may write the folder in front:
        // "Assets/Surfaces/ice.physmat" is found as "Surfaces/ice.physmat" and gives no warning.
        context.assetsByPath = AssetPathTable({{"Surfaces/ice.physmat", AssetID{1, 2}}});
        // One node per part at the same index, as assignPhysicsSurfaces pairs them by position.
        std::vector<PrefabNode> nodes(c.parts.size());
        // The root's surface is returned, while the surfaces that differ from it are written into
        // the nodes.
        const std::optional<PhysicsSurface> root = MeshBuildImporter::assignPhysicsSurfaces(c.parts, nodes, context);
        // Both sides are optionals, so a missing root surface is compared as such and not read.
        EXPECT_EQ(root ? std::optional(root->material) : std::nullopt, c.root) << c.parts[0].name;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i].physicsSurface ? std::optional(nodes[i].physicsSurface->material) : std::nullopt,
                      c.nodes[i])
                << c.parts[0].name << " " << i;
            if (nodes[i].physicsSurface) {
                EXPECT_FALSE(nodes[i].physicsSurface->regions);
            }
        }
        // "lava" and " lava" are one name once the space is gone, so two parts give one warning,
        // and it names the first. An unknown name is still used as the surface, as that case's
        // root shows.
        ASSERT_EQ(context.warnings.size(), c.warnings) << c.parts[0].name;
        if (c.warnings) {
            // The expected text is joined from the built-in names themselves, so adding a built-in
            // material doesn't break this test.
            std::string all;
            for (const std::string& n : PhysicsMaterial::builtInNames()) all += (all.empty() ? "" : ", ") + n;
            EXPECT_EQ(context.warnings[0],
                      "part 'plain lava': physicsMaterial 'lava' is neither a built-in (" + all + ") nor a .physmat file");
        }
    }
}

// Two import jobs from one database run at once on workers, then again one
// after the other on this thread: the look caches are shared, so the results
// must not depend on which import painted a texture first.
TEST(MeshBuildImportTests, TwoImportsAtOnceOnWorkersEqualSerialImports) {
    MeshBuildImportProject p;
    test::writeText(p.project.root / "Assets" / "Models" / "chair.meshbuild", threeLookChair);
    test::writeText(p.project.root / "Assets" / "Models" / "crate.meshbuild", R"({"parts": [
        {"name": "Crate", "shape": "box", "look": "wood", "wear": 0.5, "size": [0.6, 0.6, 0.6]},
        {"name": "Band", "shape": "box", "parent": "Crate", "look": "brass", "size": [0.62, 0.05, 0.62]}
      ], "ao": true, "animations": []})");
    // The scan gives both files their IDs but leaves the importing to the jobs; the fixture's
    // imported() would import them right here.
    p.db.scan();
    const AssetID chair = p.db.idForPath("Models/chair.meshbuild").value();
    const AssetID crate = p.db.idForPath("Models/crate.meshbuild").value();
    // Textures painted by earlier tests in this process would otherwise be found ready, and the
    // two jobs would have nothing to paint at the same time.
    MeshBuildLookTextures::clearCache();

    // Each job holds its thread while it waits for the other to start, so there must be two
    // workers to run them.
    JobSystem workers(2);
    // Each job writes its own slot, and the slots are read after both jobs have been waited for,
    // so they need no lock.
    std::optional<AssetImportResult> atOnce[2];
    std::atomic<int> started{0};
    std::vector<std::shared_ptr<JobHandle>> handles;
    for (int i = 0; i < 2; ++i)
        handles.push_back(workers.schedule("import", [&, i] {
            // The job is fetched before the meeting point, which leaves just the import itself to
            // overlap. Chair and crate both use worn wood and brass, so they want the same cached
            // textures.
            const std::optional<AssetImportJob> job = p.db.importJob(i == 0 ? chair : crate);
            // Both start together so their texture paintings overlap.
            ++started;
            while (started.load() < 2) JobSystem::spinPause();
            atOnce[i] = job->run();
        }));
    // The jobs use locals of this test by reference; all of them must be finished before the
    // results are read or the locals go.
    for (const auto& handle : handles) workers.wait(handle);

    // Cleared again so that the serial imports paint for themselves and don't take over textures
    // made by the workers.
    MeshBuildLookTextures::clearCache();
    // The elements of a braced list are evaluated from left to right, so the chair is always
    // imported before the crate.
    const AssetImportResult serial[2] = {p.db.importJob(chair)->run(), p.db.importJob(crate)->run()};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(atOnce[i] && atOnce[i]->asset()) << i;
        ASSERT_TRUE(serial[i].asset()) << *serial[i].failure();
        // A result taken from the import cache would make the comparison below compare an import
        // with itself.
        EXPECT_FALSE(atOnce[i]->fromCache || serial[i].fromCache);
        EXPECT_EQ(atOnce[i]->warnings, serial[i].warnings) << i;
        EXPECT_EQ(*atOnce[i]->asset(), *serial[i].asset()) << i;
    }
    // The chair's two known warnings, for the track on 'Lid' and the groom on 'Pivot'. It shows
    // that the equal lists above weren't both empty.
    EXPECT_EQ(serial[0].warnings.size(), 2u);
}

// A part names a material file of the project; another names one that isn't
// there. The file's node keeps its own surface while the metal parts win the
// root.
TEST(MeshBuildImportTests, APartNamingAPhysicsMaterialFileTakesItsSurfaceThroughTheDatabase) {
    MeshBuildImportProject p;
    // Written before the build is imported, so that the same refresh finds both files and the
    // reference can be resolved. An empty JSON object is enough for a valid material.
    test::writeText(p.project.root / "Assets" / "Surfaces" / "ice.physmat", "{}");
    const AssetID id = p.imported("Models/sled.meshbuild", R"({"parts": [
        {"name": "Runner", "shape": "box", "physicsMaterial": "Assets/Surfaces/ice.physmat"},
        {"name": "Frame", "shape": "box", "look": "rustyMetal"},
        {"name": "Rail", "shape": "box", "look": "brushedMetal"},
        {"name": "Seat", "shape": "box", "physicsMaterial": "Surfaces/slush.physmat"}
      ], "animations": []})");
    ASSERT_TRUE(p.report.errors.empty()) << p.report.errors[0].message;
    const std::vector<std::string> warnings = p.warnings();
    // Must stop on another count, since the first element is read next.
    ASSERT_EQ(warnings.size(), 1u);
    // Checks the beginning alone, as the rest of the message lists the built-in names.
    EXPECT_TRUE(warnings[0].starts_with("part 'Seat': physicsMaterial 'Surfaces/slush.physmat' is neither"))
        << warnings[0];

    const PrefabNode& root = p.root(id);
    ASSERT_TRUE(root.physicsSurface);
    // rustyMetal and brushedMetal both give "metal", so it is named twice while each file is named
    // once.
    EXPECT_EQ(root.physicsSurface->material, "metal");
    const PrefabNode* runner = childNamed(root, "Runner");
    const PrefabNode* frame = childNamed(root, "Frame");
    ASSERT_TRUE(runner && frame);
    ASSERT_TRUE(runner->physicsSurface);
    // The surface keeps the reference as the part wrote it, with "Assets/" in front.
    EXPECT_EQ(runner->physicsSurface->material, "Assets/Surfaces/ice.physmat");
    EXPECT_FALSE(frame->physicsSurface);
}

} // namespace
} // namespace quarn
