// The character importer's figures, each beside a reference in the same run
// with alternating rounds:
// - body meshes at 16 slices for the humanoid beside a plain loop writing the
//   same vertex, index and skin counts into reserved arrays (aim: within 3x);
// - the knight's import beside importing its two attachment mesh builds
//   alone with the mesh-build importer;
// - spawning the knight's prefab from its scene data beside spawning a scene
//   file of the same entities and components saved from it (aim: 1.2x);
// - a character of 1,000 attachments of the sword's build beside one of a
//   single attachment: the build is read and expanded once an import, so
//   the thousand pay for their copies and not for 1,000 builds.
// "ratio" is the median of the rounds' ratios, with their range.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineMeshBuild/Characters/CharacterImporter.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

// Runs bodyMeshes once before timing and adds up the counts over its regions, so the plain loop
// can write the same totals into one set of arrays.
void BM_BodyMeshesBesidePlainLoop(benchmark::State& state) {
    const CharacterRig rig(CharacterTemplate::humanoid, {});
    std::size_t vertices = 0, indices = 0;
    for (const auto& [region, geometry] : meshbuild::bodyMeshes(rig, 16, true)) {
        vertices += geometry.vertices.size();
        indices += geometry.indices.size();
    }
    // Holds the totals by value and builds new vectors at each call, so the reference pays for
    // allocation and release too. Reserving the exact sizes keeps regrowth out of it.
    const auto plain = [vertices, indices] {
        std::vector<MeshVertex> v;
        std::vector<uint32_t> i;
        std::vector<SkinInfluence> s;
        v.reserve(vertices);
        i.reserve(indices);
        s.reserve(vertices);
        for (std::size_t k = 0; k < vertices; ++k) {
            v.emplace_back(vec3(float(k), 0, 1), vec3(0, 1, 0), vec2(float(k), 0), vec4(0));
            // The mask holds the joint number within 0 to 15, so vertex 18 gets joint 2, and the
            // full weight sits on the first influence.
            s.emplace_back(std::array<uint16_t, 4>{uint16_t(k & 15), 0, 0, 0}, vec4(1, 0, 0, 0));
        }
        // The modulo keeps each index inside the vertex array: with 500 vertices, index 1,203
        // becomes 203.
        for (std::size_t k = 0; k < indices; ++k) i.push_back(uint32_t(k % vertices));
        // Without these three calls the compiler could drop the writes, since nothing else reads
        // the arrays.
        benchmark::DoNotOptimize(v.data());
        benchmark::DoNotOptimize(i.data());
        benchmark::DoNotOptimize(s.data());
    };
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(9), 20, [&] { benchmark::DoNotOptimize(meshbuild::bodyMeshes(rig, 16, true)); }, plain);
        bench::ratioCounters(state, timed, "body_ms", "plain_ms", 3);
    }
    state.counters["vertices"] = double(vertices);
}
// One iteration is enough because alternatingRounds repeats the work itself. The time the library
// prints covers both sides together, so the figures to read are the counters.
BENCHMARK(BM_BodyMeshesBesidePlainLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reads the file as raw bytes. A file that cannot be opened gives an empty string and no error
// here.
std::string characterBenchFixture(const fs::path& relative) {
    std::ifstream in(fs::path(QUARN_FIXTURES_DIR) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The knight's project: Heroes/ with its props and grooms, and the glTF walk.
struct KnightProject {
    fs::path root;
    AssetPathTable table;
    // Order matters: the glTF is put first because its ID is written into the knight's text, and
    // the table is built last, once the map of paths is complete.
    KnightProject() {
        root = bench::makeScratchFolder("quarn-characterimport");
        AssetPathTable::Map paths;
        uint64_t next = 1;
        // Writes the text under Assets and gives the path the next ID, so the glTF gets AssetID(7,
        // 1) and the sword AssetID(7, 2). The temporary stream closes at the end of its statement,
        // so the file is complete before the next step.
        const auto put = [&](const std::string& path, const std::string& text) {
            fs::create_directories((root / "Assets" / path).parent_path());
            std::ofstream(root / "Assets" / path, std::ios::binary) << text;
            paths[path] = AssetID(7, next++);
        };
        put("Models/skinned-animated.gltf", characterBenchFixture("Models/skinned-animated.gltf"));
        for (const char* file : {"sword.meshbuild", "helmet.meshbuild", "crest.groom", "plume.groom"})
            put(std::string("Heroes/") + file, characterBenchFixture(fs::path("MeshBuild/Characters") / file));
        std::string knight = characterBenchFixture("MeshBuild/Characters/knight.character");
        // Swaps the six characters of the marker for the model's ID. The fixture must hold the
        // marker: if find returns npos, replace throws std::out_of_range.
        knight.replace(knight.find("@GLTF@"), 6, paths.at("Models/skinned-animated.gltf").description());
        put("Heroes/knight.character", knight);
        // Writes swords1 and swords1000, which differ just in how many attachments they list. The
        // names run from Sword0 upwards and stay distinct, while bone and asset are the same
        // throughout, so one build serves them all.
        for (int count : {1, 1000}) {
            std::string attachments;
            for (int i = 0; i < count; ++i)
                attachments += std::string(i ? "," : "") + R"({"name": "Sword)" + std::to_string(i) +
                               R"(", "bone": "hand.R", "asset": "Heroes/sword.meshbuild"})";
            put("Heroes/swords" + std::to_string(count) + ".character",
                R"({"template": "humanoid", "clips": [], "attachments": [)" + attachments + "]}");
        }
        // The map is moved from here, so a put after this line would not reach the table.
        table = AssetPathTable(std::move(paths));
    }
    // The error_code overload reports a failed removal through its argument instead of throwing a
    // filesystem error out of the destructor.
    ~KnightProject() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The path must be one the constructor put, because the result of find is dereferenced without
    // a check.
    ImportContext context(const std::string& path) const {
        return ImportContext(*table.find(path), root / "Assets" / path, path, root / "Artifacts", std::nullopt, table);
    }
    ImportedAsset importKnight() const { return importCharacter("Heroes/knight.character"); }
    // Makes a new context per call, so nothing kept in a context carries over between rounds. The
    // call to the log's all() sits inside, so its cost counts in the timed import.
    ImportedAsset importCharacter(const std::string& path) const {
        ImportContext c = context(path);
        ImportedAsset asset = CharacterImporter{}.importAsset(c, {});
        c.dependencyLog->all();
        return asset;
    }
    // Covers the two mesh builds but not the grooms. The summed object count gives the caller a
    // value to test for zero and to hand to DoNotOptimize.
    std::size_t importAttachments() const {
        std::size_t objects = 0;
        for (const char* path : {"Heroes/sword.meshbuild", "Heroes/helmet.meshbuild"}) {
            ImportContext c = context(path);
            objects += MeshBuildImporter{}.importAsset(c, {}).objects.size();
        }
        return objects;
    }
};

// Built on first use and shared by the benchmarks below, so the files are written once per
// process. As a static it is destroyed, and its folder removed, at normal exit.
const KnightProject& knightProject() {
    static const KnightProject project;
    return project;
}

void BM_KnightCharacterImportBesideItsAttachments(benchmark::State& state) {
    const KnightProject& p = knightProject();
    // Tries both sides once outside the timing. After SkipWithError the state loop runs no
    // iteration, so an empty import yields no ratio.
    if (p.importKnight().objects.empty() || p.importAttachments() == 0) state.SkipWithError("nothing imported");
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(7), 3, [&] { benchmark::DoNotOptimize(p.importKnight().objects.size()); },
            [&] { benchmark::DoNotOptimize(p.importAttachments()); });
        // The last argument is 0 here, where the body meshes pass their aim of 3: this comparison
        // has no aim.
        bench::ratioCounters(state, timed, "character_ms", "attachments_ms", 0);
    }
}
BENCHMARK(BM_KnightCharacterImportBesideItsAttachments)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThousandAttachmentsOfOneBuildBesideOne(benchmark::State& state) {
    const KnightProject& p = knightProject();
    const std::size_t thousand = p.importCharacter("Heroes/swords1000.character").objects.size();
    const std::size_t one = p.importCharacter("Heroes/swords1.character").objects.size();
    // Equal counts would mean the extra 999 attachments added no objects, and the ratio would then
    // say nothing about copies.
    if (thousand <= one) state.SkipWithError("the attachments were not imported");
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(5), 1,
            [&] { benchmark::DoNotOptimize(p.importCharacter("Heroes/swords1000.character").objects.size()); },
            [&] { benchmark::DoNotOptimize(p.importCharacter("Heroes/swords1.character").objects.size()); });
        bench::ratioCounters(state, timed, "thousand_ms", "one_ms", 0);
    }
    state.counters["objects_thousand"] = double(thousand);
    state.counters["objects_one"] = double(one);
}
BENCHMARK(BM_ThousandAttachmentsOfOneBuildBesideOne)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_KnightPrefabSpawnBesideSceneFile(benchmark::State& state) {
    // Registration comes before the import and before a World loads or saves text holding these
    // components.
    ComponentRegistry::registerTypes<Transform, Name, MeshRenderer, GroomRenderer, Skin, Animator>();
    GameplayComponents::registerComponents();
    const ImportedAsset asset = knightProject().importKnight();
    // Relies on the importer placing the prefab last among its objects. The local asset must stay
    // alive while data is read, since data refers to bytes reached through it.
    const std::vector<uint8_t>& data = *asset.objects.back().value.prefab()->scene;
    const std::string prefabText(data.begin(), data.end());
    std::string sceneText;
    {
        // Loading the prefab and saving the world again gives a scene text of the same entities,
        // so the two sides differ in their text and not in their content. The block destroys this
        // world before timing starts.
        World world;
        world.load(prefabText);
        sceneText = world.save();
    }
    // A new World per call keeps entities from piling up over the rounds. Its construction and
    // destruction are timed on both sides alike.
    const auto spawn = [](const std::string& text) {
        World world;
        benchmark::DoNotOptimize(world.load(text).size());
    };
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(9), 20, [&] { spawn(prefabText); }, [&] { spawn(sceneText); });
        bench::ratioCounters(state, timed, "prefab_ms", "scene_ms", 1.2);
    }
}
BENCHMARK(BM_KnightPrefabSpawnBesideSceneFile)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
