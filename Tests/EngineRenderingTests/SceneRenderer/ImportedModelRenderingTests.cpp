// An imported model's primitives and materials registered with the scene
// renderer on the recording device, and the handles placing it in a world.
#include "EngineRendering/SceneRenderer/ImportedModel+Rendering.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using ImportedModelRenderingTest = quarn::test::RecordingSceneTest;

// The geometry is a 1 by 1 plane; without `indexed` its index list is emptied and only the
// vertices remain. A null material leaves the primitive without one of the model's own.
ImportedPrimitive registeredTriangle(bool indexed, std::optional<int64_t> material) {
    ImportedPrimitive p;
    p.geometry = MeshGeometry::plane(1, 1);
    if (!indexed) p.geometry.indices.clear();
    p.material = material;
    return p;
}

TEST_F(ImportedModelRenderingTest, RegistersPrimitivesMaterialsAndTheDefault) {
    auto renderer = make();
    ImportedModel model;
    // The second primitive has neither indices nor a material, and is the one expected to get no
    // mesh handle.
    model.meshes.push_back(ImportedMesh{"two", {registeredTriangle(true, 0), registeredTriangle(false, std::nullopt)}});
    model.materials.push_back(ImportedMaterial("wood"));
    model.materials[0].baseColorTexture = TextureReference{3, 0, std::nullopt};
    model.textures.emplace_back(std::nullopt, std::nullopt,
                                ImportedSampler(SamplerFilter::nearest, SamplerFilter::nearest, SamplerMipFilter::none,
                                                SamplerAddressMode::clampToEdge, SamplerAddressMode::clampToEdge));
    ImportedNode node;
    // Indices link the model: root 0 is the node, and the node's mesh 0 is the pair of primitives
    // above.
    node.mesh = 0;
    model.nodes = {node};
    model.roots = {0};

    // No textures are handed over, yet the textured material must still be registered.
    ModelHandles handles = registerWith(model, *renderer, "Crate", {});
    ASSERT_EQ(handles.meshes.size(), 1u);
    // Keys read prefix, mesh index, primitive index. The skipped primitive keeps an empty slot, so
    // handles stay in step with the model's primitives.
    EXPECT_EQ(handles.meshes[0], (std::vector<std::optional<MeshHandle>>{MeshHandle("Crate/mesh0.0"), std::nullopt}));
    EXPECT_EQ(handles.materials, std::vector<MaterialHandle>{MaterialHandle("Crate/material0")});
    EXPECT_EQ(handles.defaultMaterial, MaterialHandle("Crate/default"));
    // The cast drops const from the renderer's own prep; it is used here only to look up ids.
    RenderPrep& prep = const_cast<RenderPrep&>(renderer->prep());
    EXPECT_TRUE(prep.meshes.id("Crate/mesh0.0").has_value());
    EXPECT_FALSE(prep.meshes.id("Crate/mesh0.1").has_value());
    EXPECT_TRUE(prep.materials.id("Crate/material0").has_value());
    EXPECT_TRUE(prep.materials.id("Crate/default").has_value());

    World world;
    InstantiatedModel placed = instantiate(model, world, std::nullopt, handles);
    // The node's mesh has two primitives but one handle, so a single renderer is spawned.
    ASSERT_EQ(placed.renderers.size(), 1u);
    EXPECT_EQ(world.get<MeshRenderer>(placed.renderers[0])->material, MaterialHandle("Crate/material0"));
}

} // namespace
