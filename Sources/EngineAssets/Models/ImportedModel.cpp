/*
 * Answers simple questions about imported data: the fallback material, the textures a material
 * uses, and the size of the model's geometry.
 */
#include "EngineAssets/Models/ImportedModel.h"

namespace quarn {

ImportedMaterial ImportedMaterial::gltfDefault() {
    // Built once on first use; callers get a copy that they can change freely.
    static const ImportedMaterial material(std::string("Default"));
    return material;
}

std::vector<std::pair<TextureSlot, TextureReference>> ImportedMaterial::textureReferences() const {
    std::vector<std::pair<TextureSlot, TextureReference>> out;
    // The order is a rule, not a convenience: primaryTexture() takes the first entry.
    const std::pair<TextureSlot, const std::optional<TextureReference>*> slots[] = {
        {TextureSlot::baseColor, &baseColorTexture},
        {TextureSlot::metallicRoughness, &metallicRoughnessTexture},
        {TextureSlot::normal, &normalTexture},
        {TextureSlot::occlusion, &occlusionTexture},
        {TextureSlot::emissive, &emissiveTexture},
    };
    for (const auto& [slot, reference] : slots)
        if (*reference) out.emplace_back(slot, **reference);
    return out;
}

// Counts stored geometry, so a mesh drawn by several nodes counts once.
int64_t ImportedModel::vertexCount() const {
    int64_t count = 0;
    for (const ImportedMesh& mesh : meshes)
        for (const ImportedPrimitive& primitive : mesh.primitives) count += int64_t(primitive.geometry.vertices.size());
    return count;
}

// Divides per primitive, so leftover indices don't add up across primitives: 7 and 5 indices give
// 2 + 1 = 3 triangles, not 4.
int64_t ImportedModel::triangleCount() const {
    int64_t count = 0;
    for (const ImportedMesh& mesh : meshes)
        for (const ImportedPrimitive& primitive : mesh.primitives)
            count += int64_t(primitive.geometry.indices.size() / 3);
    return count;
}

} // namespace quarn
