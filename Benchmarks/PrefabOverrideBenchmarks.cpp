// Prefab overrides on a 1,000-entity instance (names, transforms, mesh
// renderers, box colliders): applying one field override per entity beside
// the same edits made directly on the components' JSON trees, diffing the
// edited instance against its template beside encoding the components of
// both worlds alone, and ordering 10,000 and 20,000 overrides for
// application; and syncing the instance to a changed template beside
// loading the template's scene data. Aims: applying within 3x of the tree edits, diffing within
// 3x of the encoding, twice the overrides ordered in at most 2.5x the time,
// and a sync within 3x of the load.
// The ratios come from rounds timed alternately, so that both sides meet the
// same load on the machine.
// The sync service over a real database: a second sync with no new revision
// within 2% of walking the instances alone, and 100 instances of a
// re-imported prefab rebuilt from one template build.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/PrefabSync.h"
#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabDiff.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EngineAssets/Prefabs/World+PrefabSync.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace quarn;

Entity benchEntity(World& world, std::string name, int i, float green = 1) {
    return world.spawn(Name(std::move(name)), Transform(vec3(float(i % 17), float(i % 5), float(i % 11))),
                       MeshRenderer(MeshHandle("mesh" + std::to_string(i % 8)), MaterialHandle("wood"), vec3(1, green, 1)),
                       Collider(ColliderShape::box(vec3(0.5f, 0.25f + float(i % 4) * 0.1f, 0.5f))));
}

// One root, nine children, 110 grandchildren each: 1,000 entities.
std::shared_ptr<const PrefabTemplate> benchTemplate(float green) {
    auto world = std::make_shared<World>();
    int i = 0;
    Entity top = benchEntity(*world, "root", i++, green);
    for (int c = 0; c < 9; ++c) {
        Entity child = benchEntity(*world, "part" + std::to_string(c), i++, green);
        world->setParent(child, top);
        for (int g = 0; g < 110; ++g)
            world->setParent(benchEntity(*world, "piece" + std::to_string(g), i++, green), child);
    }
    assignStableIDs(*world, top);
    return PrefabTemplate::make(world, top);
}

struct Fixture {
    std::shared_ptr<const PrefabTemplate> prefab;
    std::unique_ptr<World> scene = std::make_unique<World>();
    Entity root;
    PrefabInstance link;
    std::map<std::string, Entity> entities;
    std::vector<PrefabOverride> overrides;
    // The mesh renderers' JSON, one per override, for the reference.
    std::vector<JSONValue> trees;

    Fixture() {
        ComponentRegistry::registerTypes<Transform, Name, MeshRenderer, Collider, PrefabInstance>();
        prefab = benchTemplate(1);
        root = scene->load(prefab->data(), std::nullopt, EntityIDPolicy::regenerate())[0];
        std::vector<Entity> order = subtreeOrder(*scene, root);
        link.prefab = AssetReference(AssetID(1, 1));
        for (std::size_t k = 0; k < order.size(); ++k) {
            std::string local = *prefab->localID(prefab->order()[k]);
            link.entities[local] = EntityRef(scene->ensureID(order[k]));
            entities[local] = order[k];
            overrides.emplace_back(PrefabOverride::Kind::field, local, "MeshRenderer", "tint.1",
                                   JSONValue(0.25 + double(k % 7) * 0.125));
            trees.push_back(World::encodeComponent(*scene->component("MeshRenderer", order[k])));
        }
        scene->add(link, root);
        applyOverrides(*scene, overrides, PrefabSpace::instanceSpace(*scene, link), entities);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ApplyFieldOverrides(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        PrefabSpace space = PrefabSpace::instanceSpace(*f.scene, f.link);
        std::vector<PrefabOverride> applied = applyOverrides(*f.scene, f.overrides, space, f.entities);
        if (applied.size() != f.overrides.size()) state.SkipWithError("an override did not apply");
        benchmark::DoNotOptimize(applied);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.overrides.size()));
}
BENCHMARK(BM_ApplyFieldOverrides)->Unit(benchmark::kMicrosecond);

// The reference: the same paths read and values set on JSON trees, no world.
void BM_ApplyFieldEditsOnJSONTrees(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (std::size_t k = 0; k < f.overrides.size(); ++k) {
            const PrefabOverride& o = f.overrides[k];
            std::vector<std::string> path = PrefabOverride::pathSegments(*o.path);
            if (!prefabSet(f.trees[k], path, *o.value)) state.SkipWithError("an edit did not apply");
        }
        benchmark::DoNotOptimize(f.trees.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.overrides.size()));
}
BENCHMARK(BM_ApplyFieldEditsOnJSONTrees)->Unit(benchmark::kMicrosecond);

// Applying over the tree edits, in alternating rounds.
void BM_ApplyOverEditsRatio(benchmark::State& state) {
    Fixture& f = fixture();
    auto apply = [&] {
        PrefabSpace space = PrefabSpace::instanceSpace(*f.scene, f.link);
        std::vector<PrefabOverride> applied = applyOverrides(*f.scene, f.overrides, space, f.entities);
        benchmark::DoNotOptimize(applied);
    };
    auto edit = [&] {
        for (std::size_t k = 0; k < f.overrides.size(); ++k) {
            const PrefabOverride& o = f.overrides[k];
            prefabSet(f.trees[k], PrefabOverride::pathSegments(*o.path), *o.value);
        }
        benchmark::DoNotOptimize(f.trees.data());
    };
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(10), apply, edit, 1);
    state.counters["apply_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["edits_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(BM_ApplyOverEditsRatio)->Iterations(31)->Unit(benchmark::kMillisecond);

void BM_DiffInstance(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<PrefabOverride> found = prefabOverrides(*f.scene, f.root, f.link, *f.prefab);
        if (found.size() < f.overrides.size() / 2) state.SkipWithError("too few overrides");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.prefab->order().size()));
}
BENCHMARK(BM_DiffInstance)->Unit(benchmark::kMicrosecond);

// The reference: every serialised component of both worlds encoded to JSON.
void BM_EncodeComponentsOfBothWorlds(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::size_t count = 0;
        for (const World* world : {&f.prefab->world(), static_cast<const World*>(f.scene.get())}) {
            for (Entity e : world->entities())
                for (const AnyComponent& component : world->components(e))
                    if (component.type().isSerialized) {
                        JSONValue json = World::encodeComponent(component);
                        benchmark::DoNotOptimize(json);
                        ++count;
                    }
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.prefab->order().size()));
}
BENCHMARK(BM_EncodeComponentsOfBothWorlds)->Unit(benchmark::kMicrosecond);

// A mix of every kind, a third of them removals by index.
std::vector<PrefabOverride> orderedOverrides(int64_t n) {
    std::mt19937 random(7);
    std::vector<PrefabOverride> list;
    list.reserve(std::size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        switch (random() % 6) {
        case 0: list.emplace_back(PrefabOverride::Kind::field, "e", "C", "a.b"); break;
        case 1: list.emplace_back(PrefabOverride::Kind::addedEntity, "e"); break;
        case 2: list.emplace_back(PrefabOverride::Kind::removedElement, "e", "C", "list.@k" + std::to_string(i)); break;
        default:
            list.emplace_back(PrefabOverride::Kind::removedElement, "e", "C", "list." + std::to_string(random() % 1000));
        }
    }
    return list;
}

void BM_ApplicationOrder(benchmark::State& state) {
    std::vector<PrefabOverride> list = orderedOverrides(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(prefabApplicationOrder(list));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplicationOrder)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Twice the overrides over the single list, in alternating rounds.
void BM_ApplicationOrderScaling(benchmark::State& state) {
    const std::vector<PrefabOverride> single = orderedOverrides(10000), twice = orderedOverrides(20000);
    bench::AlternatingRounds rounds;
    for (auto _ : state)
        rounds.round(
            bench::briefOr(10), [&] { benchmark::DoNotOptimize(prefabApplicationOrder(twice)); },
            [&] { benchmark::DoNotOptimize(prefabApplicationOrder(single)); }, 1);
    state.counters["twice_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["single_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(BM_ApplicationOrderScaling)->Iterations(31)->Unit(benchmark::kMillisecond);

// Every mesh renderer differs between the two templates; each iteration
// syncs the instance to the other one.
void BM_SyncToChangedTemplate(benchmark::State& state) {
    std::shared_ptr<const PrefabTemplate> templates[2] = {benchTemplate(1), benchTemplate(0.5f)};
    World scene;
    Entity root = instantiatePrefab(scene, *templates[0], AssetReference(AssetID(1, 1)));
    int next = 1;
    for (auto _ : state) {
        syncPrefabInstance(scene, root, *templates[next], nullptr, std::vector<PrefabOverride>{});
        next = 1 - next;
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SyncToChangedTemplate)->Unit(benchmark::kMicrosecond);

// The reference: the template's scene data loaded into a world.
void BM_LoadTemplateScene(benchmark::State& state) {
    std::shared_ptr<const PrefabTemplate> made = benchTemplate(1);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(world->load(made->data(), std::nullopt, EntityIDPolicy::regenerate()));
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LoadTemplateScene)->Unit(benchmark::kMicrosecond);

// Imports a ".benchprefab" file's bytes as a prefab's scene data.
struct BenchPrefabImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "benchprefab"; }
    std::vector<std::string> fileExtensions() const { return {"benchprefab"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        ImportedAsset asset;
        asset.add("prefab", "Prefab", AssetObject::prefab(PrefabAsset(context.data())));
        asset.main = "prefab";
        return asset;
    }
};

// Scene data of a crate with `parts` children, each tinted `green`.
std::string crateSceneData(int parts, float green) {
    World world;
    Entity top = benchEntity(world, "crate", 0, green);
    for (int i = 1; i <= parts; ++i) world.setParent(benchEntity(world, "part" + std::to_string(i), i, green), top);
    return world.save();
}

// A scratch project holding one prefab file, and a scene with `count`
// instances of it that the service has synced once.
struct ServiceScene {
    std::filesystem::path folder;
    std::filesystem::path file;
    std::shared_ptr<AssetDatabase> db;
    AssetReference crate;
    PrefabSync service;
    World world;
    std::vector<Entity> roots;

    explicit ServiceScene(int count) {
        ComponentRegistry::registerTypes<Transform, Name, MeshRenderer, Collider, PrefabInstance>();
        folder = bench::makeScratchFolder("quarn-prefabsync");
        Project project = Project::create(folder / "Game");
        AssetImporterRegistry registry;
        registry.registerImporter(BenchPrefabImporter{});
        db = std::make_shared<AssetDatabase>(project, registry);
        file = project.root / "Assets" / "crate.benchprefab";
        write(1);
        crate = AssetReference(*db->idForPath("crate.benchprefab"));
        std::shared_ptr<const PrefabTemplate> made = service.templateFor(crate, *db);
        for (int i = 0; i < count; ++i) roots.push_back(instantiatePrefab(world, *made, crate));
        service.sync(world, *db);
    }
    ~ServiceScene() {
        db.reset();
        std::filesystem::remove_all(folder);
    }
    void write(float green) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << crateSceneData(9, green);
        db->refresh();
    }
};

// Nothing changed since the last sync: no template is built, no instance
// rebuilt.
void BM_SyncWithoutNewRevision(benchmark::State& state) {
    ServiceScene scene(100);
    int64_t built = scene.service.templatesBuilt();
    for (auto _ : state) benchmark::DoNotOptimize(scene.service.sync(scene.world, *scene.db));
    if (scene.service.templatesBuilt() != built) state.SkipWithError("a template was built");
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SyncWithoutNewRevision)->Unit(benchmark::kMicrosecond);

// The reference: the same instances found and their prefabs read.
void BM_WalkPrefabInstances(benchmark::State& state) {
    ServiceScene scene(100);
    for (auto _ : state) {
        std::map<AssetReference, int> seen;
        for (Entity root : independentPrefabInstances(scene.world))
            if (const PrefabInstance* link = scene.world.find<PrefabInstance>(root)) ++seen[link->prefab];
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_WalkPrefabInstances)->Unit(benchmark::kMicrosecond);

// Each iteration re-imports the prefab with other tints (not timed) and
// syncs 100 instances of it; "builds/sync" counts the templates built.
void BM_Sync100InstancesOfChangedPrefab(benchmark::State& state) {
    ServiceScene scene(100);
    int64_t before = scene.service.templatesBuilt();
    float green = 1;
    for (auto _ : state) {
        state.PauseTiming();
        green = green == 1 ? 0.5f : 1;
        scene.write(green);
        state.ResumeTiming();
        if (scene.service.sync(scene.world, *scene.db).size() != 100) state.SkipWithError("an instance wasn't rebuilt");
    }
    state.counters["builds/sync"] = benchmark::Counter(double(scene.service.templatesBuilt() - before),
                                                       benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Sync100InstancesOfChangedPrefab)->Unit(benchmark::kMicrosecond);

} // namespace
