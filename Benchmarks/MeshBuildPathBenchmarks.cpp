// Path imports beside the work they cannot avoid, in alternating rounds of
// one run:
// - a road of two profiles and two pieces, about 20000 samples on a 513²
//   terrain, beside decoding the files and calling samples, mesh and
//   instances for it in a plain loop (aim: within 1.3x);
// - a path with 100 junctions to one street beside the same path with one
//   (aim: within 2x, each other path is read and sampled once);
// - 1000 followers on the imported fixture road from a cooked pack beside
//   the same from its project, per frame after the first (aim: within 1.1x).
// "ratio" is the median of the rounds' ratios, with their range.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineMeshBuild/Import/PathBuildImporter.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineScene/World/World.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

void writePathBenchFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readPathBenchFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A winding road about 10 km long over the terrain: 20000 samples at 0.5 m.
std::string pathBenchRoad() {
    std::string points;
    for (int i = 0; i <= 40; ++i) {
        const float x = -4500.0f + float(i) * 225.0f;
        const float z = (i % 2 ? 60.0f : -60.0f);
        points += std::string(i ? ", " : "") + "[" + std::to_string(x) + ", 0, " + std::to_string(z) + "]";
    }
    return R"({"kind": "road", "spacing": 0.5, "points": [)" + points + R"(],
      "profiles": [{"name": "Asphalt", "shape": "flat", "width": 8, "collider": true},
                   {"name": "Curb", "shape": "box", "width": 9, "height": 0.15}],
      "pieces": [{"name": "Lamp", "shape": "cylinder", "size": [0.15, 4, 0.15], "spacing": 12, "offset": [5, 2, 0]},
                 {"name": "Marker", "shape": "box", "size": [0.3, 0.6, 0.3], "spacing": 8, "offset": [-5, 0.3, 0]}],
      "terrain": {"asset": "Ground/Hills.terrain"}})";
}

std::string pathBenchJunctions(int count) {
    std::string junctions;
    for (int i = 0; i < count; ++i) junctions += std::string(i ? ", " : "") + R"({"path": "Roads/Street.path"})";
    return R"({"kind": "road", "points": [[-200, 0, 0], [200, 0, 0]], "junctions": [)" + junctions + "]}";
}

struct PathBenchFolder {
    fs::path root;
    PathBenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "quarn-pathbench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        writePathBenchFile(root / "Assets/Ground/Hills.terrain",
                           Terrain::generated({10000, 10000}, 513, 5, 0.6f, 40).fileData());
        writePathBenchFile(root / "Assets/Roads/Road.path", pathBenchRoad());
        // A long street, so sampling it is real work.
        writePathBenchFile(root / "Assets/Roads/Street.path",
                           R"({"spacing": 0.25, "points": [[0, 0, -2], [0, 0, -1000], [300, 0, -2500]]})");
        writePathBenchFile(root / "Assets/Roads/One.path", pathBenchJunctions(1));
        writePathBenchFile(root / "Assets/Roads/Hundred.path", pathBenchJunctions(100));
    }
    ~PathBenchFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ImportContext context(const std::string& assetPath) const {
        return ImportContext(AssetID(1, 2), root / "Assets" / assetPath, assetPath, root / "Artifacts", std::nullopt,
                             AssetPathTable({{"Ground/Hills.terrain", AssetID(3, 4)},
                                             {"Roads/Road.path", AssetID(1, 2)},
                                             {"Roads/Street.path", AssetID(5, 6)},
                                             {"Roads/One.path", AssetID(7, 8)},
                                             {"Roads/Hundred.path", AssetID(9, 10)}}));
    }
};

const PathBenchFolder& pathBenchFolder() {
    static const PathBenchFolder folder;
    return folder;
}

std::size_t importBenchPath(const std::string& path) {
    ImportContext context = pathBenchFolder().context(path);
    const ImportedAsset asset = PathBuildImporter{}.importAsset(context, {});
    context.dependencyLog->all();
    return asset.objects.size() + context.warnings.size();
}

// The same road by hand: both files decoded, sampled, swept and placed.
std::size_t plainBenchRoad() {
    const fs::path assets = pathBenchFolder().root / "Assets";
    const PathBuild build = AssetJSON::decodeFile<PathBuild>(readPathBenchFile(assets / "Roads/Road.path"));
    const std::optional<Terrain> ground = PathBuild::decodeTerrain(readPathBenchFile(assets / "Ground/Hills.terrain"));
    const std::vector<PathSample> samples = build.samples(ground ? &*ground : nullptr);
    std::size_t count = samples.size();
    for (const PathProfile& profile : build.profiles)
        if (const auto mesh = build.mesh(profile, samples)) count += mesh->vertices.size();
    for (const PathPiece& piece : build.pieces)
        count += build.instances(piece, samples, ground ? &*ground : nullptr, 10001).size();
    return count;
}

void BM_RoadImportBesidePlainLoop(benchmark::State& state) {
    if (importBenchPath("Roads/Road.path") != 9 || plainBenchRoad() < 20000) state.SkipWithError("unexpected road");
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(5), 1, [] { benchmark::DoNotOptimize(importBenchPath("Roads/Road.path")); },
            [] { benchmark::DoNotOptimize(plainBenchRoad()); });
        bench::ratioCounters(state, timed, "import_ms", "plain_ms", 1.3);
    }
}
BENCHMARK(BM_RoadImportBesidePlainLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HundredJunctionsBesideOne(benchmark::State& state) {
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(7), 1, [] { benchmark::DoNotOptimize(importBenchPath("Roads/Hundred.path")); },
            [] { benchmark::DoNotOptimize(importBenchPath("Roads/One.path")); });
        bench::ratioCounters(state, timed, "hundred_ms", "one_ms", 2);
    }
}
BENCHMARK(BM_HundredJunctionsBesideOne)->Iterations(1)->Unit(benchmark::kMillisecond);

// The fixture project with its generated ground, imported; and a pack cooked
// from it as the default-pack maker does: each import's artifacts, with the
// sources of paths and terrains beside them.
struct PathFollowBench {
    fs::path root;
    std::shared_ptr<AssetDatabase> project, pack;
    PathFollowBench() {
        std::string pattern = (fs::temp_directory_path() / "quarn-followbench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        Project game = Project::create(root / "Game");
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "MeshBuild/Paths/Project/Assets", game.root / "Assets",
                 fs::copy_options::recursive);
        writePathBenchFile(game.root / "Assets/Ground/Hills.terrain",
                           Terrain::generated({160, 160}, 65, 7, 0.6f, 12).fileData());
        AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
        quarn_engineMeshBuild_registerImporters(registry);
        project = std::make_shared<AssetDatabase>(game, registry);
        project->refresh();
        AssetPackFormat::Writer writer;
        std::vector<AssetPackManifest::Asset> assets;
        for (const AssetRecord& r : project->allRecords()) {
            if (!r.importer || r.importError) continue;
            AssetPackManifest::Asset entry;
            entry.id = r.id;
            entry.path = r.path;
            entry.importer = r.importer;
            entry.settings = project->settings(r.id);
            const std::shared_ptr<const ImportedAsset> imported = project->asset(r.id);
            if (!imported) continue;
            AssetArtifacts::Encoded artifacts = AssetArtifacts::encode(*imported);
            entry.main = imported->main;
            entry.objects = artifacts.manifest.objects;
            for (const auto& [name, bytes] : artifacts.files)
                entry.files[name] = writer.add(bytes, AssetPackFormat::compression(name, entry.objects));
            if (*r.importer == BuiltInImporterName::pathBuild || *r.importer == BuiltInImporterName::terrain) {
                PackBytes bytes = project->fileData(r.id);
                entry.data = writer.add(bytes.span(), AssetPackFormat::Compression::deflate());
            }
            assets.push_back(std::move(entry));
        }
        AssetPackManifest manifest("Paths", CookPlatform::current(), TextureFamily::machine(), 64, {},
                                   std::move(assets));
        pack = std::make_shared<AssetDatabase>(
            std::make_shared<const AssetPack>(writer.finish(manifest), "paths.pack", true));
    }
    ~PathFollowBench() {
        project.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// A world of followers spread along the road, looping, stepped once so the
// samples are read before any timed frame.
struct PathFollowWorld {
    World world;
    std::shared_ptr<PathFollowerSystem> system;
    Entity last;
    explicit PathFollowWorld(std::shared_ptr<AssetDatabase> db) {
        system = addPathFollowers(world, [db] { return db; });
        for (int i = 0; i < 1000; ++i)
            last = world.spawn(Transform(), PathFollower("Roads/Main Road.path", 4 + float(i % 7), PathFollowMode::loop,
                                                  PathFollowOrient::heading, float(i) * 0.12f, vec3(0, 0, 0), "",
                                                  true, false));
        frame();
    }
    void frame() {
        world.time.delta = 1.0f / 60;
        system->update();
    }
};

void BM_PackedFollowersBesideProjectOnes(benchmark::State& state) {
    static const PathFollowBench bench;
    PathFollowWorld packed(bench.pack), inProject(bench.project);
    for (int i = 0; i < 30; ++i) {
        packed.frame();
        inProject.frame();
        const Transform a = *packed.world.get<Transform>(packed.last), b = *inProject.world.get<Transform>(inProject.last);
        if (!(a == b) || a.position == vec3(0, 0, 0))
            state.SkipWithError("the packed followers do not move as the project's");
    }
    for (auto _ : state) {
        const bench::AlternatingRounds timed =
            bench::alternatingRounds(bench::briefOr(15), 100, [&] { packed.frame(); }, [&] { inProject.frame(); });
        bench::ratioCounters(state, timed, "pack_ms", "project_ms", 1.1);
    }
}
BENCHMARK(BM_PackedFollowersBesideProjectOnes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
