/*
 * Turns an imported model into renderer registrations and collects the handles in the model's own
 * order, so its mesh, primitive and material indices still work on the result. Meshes go first,
 * then materials, then the default material.
 */
#include "EngineRendering/SceneRenderer/ImportedModel+Rendering.h"

#include "EngineRendering/SceneRenderer/SceneRenderer.h"

namespace quarn {

ModelHandles registerWith(const ImportedModel& model, SceneRenderer& renderer, const std::string& keyPrefix,
                          const std::vector<std::shared_ptr<GPUTexture>>& textures) {
    ModelHandles handles;
    handles.meshes.reserve(model.meshes.size());
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        std::vector<std::optional<MeshHandle>>& primitives = handles.meshes.emplace_back();
        for (std::size_t p = 0; p < model.meshes[m].primitives.size(); ++p) {
            const MeshGeometry& geometry = model.meshes[m].primitives[p].geometry;
            if (geometry.indices.empty()) {
                // An empty slot keeps handle and primitive indices equal: with primitive 1 of mesh
                // 2 empty, the row holds mesh2.0, none, mesh2.2.
                primitives.push_back(std::nullopt);
                continue;
            }
            primitives.push_back(
                renderer.registerMesh(geometry, keyPrefix + "/mesh" + std::to_string(m) + "." + std::to_string(p)));
        }
    }
    auto lookup = [&](const TextureReference& reference) -> std::shared_ptr<GPUTexture> {
        // An index outside `textures` gives no texture, so the list may be shorter than the
        // model's own.
        if (reference.texture < 0 || reference.texture >= int64_t(textures.size())) return nullptr;
        return textures[std::size_t(reference.texture)];
    };
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const ImportedMaterial& material = model.materials[i];
        // Stays none without a primary texture or with its index outside model.textures, which is
        // a separate list from the `textures` argument.
        std::optional<ImportedSampler> sampler;
        if (std::optional<TextureReference> primary = material.primaryTexture();
            primary && primary->texture >= 0 && primary->texture < int64_t(model.textures.size()))
            sampler = model.textures[std::size_t(primary->texture)].sampler;
        handles.materials.push_back(
            renderer.registerMaterial(material.engineMaterial(lookup, sampler), keyPrefix + "/material" + std::to_string(i)));
    }
    handles.defaultMaterial = renderer.registerMaterial(ImportedMaterial::gltfDefault().engineMaterial(), keyPrefix + "/default");
    return handles;
}

} // namespace quarn
