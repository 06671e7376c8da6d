// Line meshes on the recording device: built when a line's spec changes,
// released when the line goes, and gathered as ordinary items.
#include "EngineRendering/Effects/LineRenderer.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineRenderingTests/RecordingSceneTest.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// Gathers without drawing a frame, so tests read the mesh registry, the items and the kept specs
// directly. One renderer and one world last for the whole test: each gather meets what the one
// before it left, which the checks on rebuilding, releasing and not retrying depend on.
class SceneLinesTest : public RecordingSceneTest {
protected:
    // Transforms are propagated first so that the items carry positions set since the last gather.
    void gather() {
        world.propagateTransforms(JobSystem::shared());
        renderer->gather(world);
    }
    // Empty when nothing is registered under the entity's mesh key. prep() is const, and the cast
    // is there to call id() through it.
    std::optional<int64_t> meshId(Entity entity) const {
        return const_cast<RenderPrep&>(renderer->prep()).meshes.id(LineRenderer::meshKey(entity));
    }
    // Dereferences the id unchecked, so the line must have a mesh. The reference points into the
    // renderer's own list; tests keep the vertex buffer's shared_ptr across a gather instead.
    const GPUMesh& meshOf(Entity entity) const { return renderer->meshes()[size_t(*meshId(entity))]; }
    void changeLine(Entity entity, void (*change)(LineRenderer&)) { world.modify<LineRenderer>(entity, change); }

    std::shared_ptr<SceneRenderer> renderer = make();
    World world;
};

// The renderer that meshes lines makes their type known, as it does the
// other render components: a scene read after it holds real lines.
TEST_F(SceneLinesTest, ScenesReadAfterTheRendererHoldLines) {
    LineRenderer cable;
    // A value off the default, so the comparison after loading proves that fields were read and
    // not just that a component exists.
    cable.sag = 0.5f;
    world.spawn(Transform(), cable);
    const std::string scene = world.save();
    // The fixture's renderer has already made the type known; it is taken out so that only the
    // construction of `another` can bring it back.
    ComponentRegistry::unregister({"LineRenderer"});
    std::shared_ptr<SceneRenderer> another = make();
    World loaded;
    const std::vector<Entity> roots = loaded.load(scene);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(loaded.get<LineRenderer>(roots[0]), cable);
    ComponentRegistry::registerTypes<LineRenderer>();
}

TEST_F(SceneLinesTest, MeshesRebuildOnlyWhenTheSpecChangesAndDrawAsItems) {
    LineRenderer rope;
    rope.tint = {1, 0.5f, 0.25f};
    rope.opacity = 0.5f;
    rope.receivesShadows = false;
    rope.castsShadows = false;
    Entity line = world.spawn(Transform({0, 1, 0}), rope);
    LineRenderer hidden;
    hidden.isVisible = false;
    Entity unseen = world.spawn(Transform(), hidden);
    LineRenderer mossy;
    mossy.material = MaterialHandle("moss");
    world.spawn(Transform(), mossy);
    gather();

    ASSERT_TRUE(meshId(line));
    // Twice the 16 * 4 * 6 = 384 expected below for four sides, which fits eight sides at six
    // indices a quad.
    EXPECT_EQ(meshOf(line).indexCount, 768);
    EXPECT_TRUE(meshId(unseen)) << "an invisible line keeps its mesh";
    // Only the rope is left: the hidden line is skipped, and the mossy one waits for a material
    // that is not registered.
    ASSERT_EQ(renderer->prep().items.size(), 1u);
    const RenderItem& item = renderer->prep().items[0];
    EXPECT_EQ(item.mesh, *meshId(line));
    EXPECT_EQ(item.instance.color, (vec4{1, 0.5f, 0.25f, 0.5f}));
    EXPECT_EQ(item.instance.params, (vec4{0, 0, 0, 0}));
    EXPECT_TRUE(item.transparent);
    EXPECT_FALSE(item.castsShadows);
    EXPECT_EQ(item.skin, -1);
    EXPECT_NEAR(item.bounds.center.y, 1, 1e-6f);
    EXPECT_EQ(renderer->prep().missingMaterialKeys, (std::set<std::string>{"moss"}));
    EXPECT_TRUE(renderer->prep().missingMeshKeys.empty()) << "a line mesh is never missing";

    // Moving the entity or retinting keeps the mesh; a new shape rebuilds it.
    std::shared_ptr<GPUBuffer> built = meshOf(line).vertexBuffer;
    world.modify<Transform>(line, [](Transform& t) { t.position = {5, 1, 0}; });
    changeLine(line, [](LineRenderer& l) { l.tint = {0, 1, 0}; });
    gather();
    EXPECT_EQ(meshOf(line).vertexBuffer, built);
    EXPECT_EQ(renderer->prep().items[0].instance.color, (vec4{0, 1, 0, 0.5f}));
    changeLine(line, [](LineRenderer& l) { l.sides = 4; });
    gather();
    // `built` still owns the old buffer, so a new one cannot sit at the same address and a
    // different pointer proves the rebuild.
    EXPECT_NE(meshOf(line).vertexBuffer, built);
    EXPECT_EQ(meshOf(line).indexCount, 16 * 4 * 6);
    EXPECT_EQ(renderer->lineMeshes().at(line).sides, 4);
}

TEST_F(SceneLinesTest, RemovedAndTooShortLinesReleaseTheirKeys) {
    Entity seventh;
    // Steers the entity to index 7, generation 2, so its key can be written out as text. The
    // second loop counts on the freed index being handed out again with its generation raised.
    while ((seventh = world.spawn()).index != 7) {}
    while (seventh.generation < 2) {
        world.despawn(seventh);
        seventh = world.spawn();
    }
    ASSERT_EQ(LineRenderer::meshKey(seventh), "line/7.2");
    world.add(Transform(), seventh);
    world.add(LineRenderer(), seventh);
    Entity shortLine = world.spawn(Transform(), LineRenderer());
    gather();
    int64_t slot = *meshId(seventh);

    world.remove<LineRenderer>(seventh);
    // Two equal points leave a line of no length. It had a mesh from the first gather, so this
    // covers release as well as refusal.
    changeLine(shortLine, [](LineRenderer& l) { l.points = {{1, 1, 1}, {1, 1, 1}}; });
    gather();
    EXPECT_FALSE(renderer->prep().meshes.contains("line/7.2"));
    EXPECT_EQ(renderer->meshes()[size_t(slot)].indexCount, 0) << "the slot draws the empty mesh";
    EXPECT_FALSE(renderer->lineMeshes().contains(seventh));
    EXPECT_FALSE(meshId(shortLine));
    ASSERT_TRUE(renderer->lineMeshes().contains(shortLine)) << "the spec is kept";
    EXPECT_TRUE(renderer->prep().items.empty());

    // Not retried while it stays the same: a mesh put under its key stays.
    renderer->registerMesh(MeshGeometry::cube(1), LineRenderer::meshKey(shortLine));
    // A retry would find the line still too short and drop the key, cube included.
    gather();
    EXPECT_TRUE(meshId(shortLine));
    world.despawn(shortLine);
    gather();
    EXPECT_FALSE(meshId(shortLine));
    EXPECT_TRUE(renderer->lineMeshes().empty());
}

TEST_F(SceneLinesTest, AFailedUploadIsPrintedOncePerChangeAndKeepsThePreviousMesh) {
    Entity line = world.spawn(Transform(), LineRenderer());
    gather();
    std::shared_ptr<GPUBuffer> built = meshOf(line).vertexBuffer;
    changeLine(line, [](LineRenderer& l) { l.width = 0.2f; });
    device->failMakeBuffer = 1;
    gather();
    // The second gather meets the same spec, so it must neither print nor build again.
    gather();
    EXPECT_EQ(lines, (std::vector<std::string>{"SceneRenderer: LineRenderer mesh failed: injected makeBuffer failure"}));
    EXPECT_EQ(meshOf(line).vertexBuffer, built) << "neither replaced nor retried";
    EXPECT_EQ(renderer->prep().items.size(), 1u);

    // 2^40 segments, far beyond the 4,294,967,295 a 32-bit index can reach. The LL suffix matters:
    // shifting a 32-bit int by 40 is undefined.
    changeLine(line, [](LineRenderer& l) { l.segments = 1LL << 40; });
    gather();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("more vertices than 32-bit indices address"), std::string::npos) << lines[1];
    changeLine(line, [](LineRenderer& l) { l.segments = 2; });
    gather();
    EXPECT_NE(meshOf(line).vertexBuffer, built);
    EXPECT_EQ(lines.size(), 2u);
}

} // namespace
