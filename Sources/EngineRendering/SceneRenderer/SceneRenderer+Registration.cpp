/*
 * Turns meshes, materials and textures into GPU resources filed under string keys. For meshes and
 * materials the registries in prep_ map a key to a numeric id, and that id indexes the parallel
 * arrays here, so both sides must change together. GPU objects are made before a registry is
 * touched, so a throw while making them leaves the earlier registration as it was. Registering a
 * key again replaces its entry.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/GraphicsError.h"

namespace quarn {

MeshHandle SceneRenderer::registerMesh(const MeshGeometry& input, const std::string& key) {
    assertMainThread("SceneRenderer.registerMesh");
    std::optional<MeshGeometry> filled;
    // `geometry` may refer to `filled` rather than to `input`, so `filled` has to live until the
    // geometry has been copied below.
    const MeshGeometry& geometry = input.withTangents(filled);
    const size_t vertexCount = geometry.vertices.size();
    GPUMesh mesh;
    std::optional<SkinnedMeshInfo> skinInfo;
    if (geometry.skin) {
        const std::vector<SkinInfluence>& influences = *geometry.skin;
        // Influences pair with vertices by index, so the counts must match before the loop reads
        // both arrays.
        if (influences.size() != vertexCount)
            throw GraphicsError("Mesh '" + key + "' has " + std::to_string(influences.size()) +
                                " skin influences for " + std::to_string(vertexCount) + " vertices");
        skinInfo = SkinnedMeshInfo(geometry.jointBounds());
        if (skinInfo->jointCount > SkinPose::maxJoints)
            throw GraphicsError("Mesh '" + key + "' uses " + std::to_string(skinInfo->jointCount) +
                                " joints; at most " + std::to_string(SkinPose::maxJoints) + " are supported");
        std::vector<SkinnedMeshVertex> vertices;
        vertices.reserve(vertexCount);
        for (size_t i = 0; i < vertexCount; ++i) {
            // Edits a copy. Weights (1, 0, 0, 0) with joints (3, 99, 7, 0) become joints (3, 0, 0,
            // 0); the negated test also catches a NaN weight.
            SkinInfluence influence = influences[i];
            // A slot that moves nothing may name any joint; joint 0 keeps it inside the palette.
            for (int k = 0; k < 4; ++k)
                if (!(influence.weights[k] > 0)) influence.joints[size_t(k)] = 0;
            vertices.emplace_back(geometry.vertices[i], influence);
        }
        mesh.vertexBuffer = device_->makeBuffer(vertices, BufferUsage::vertex);
        mesh.isSkinned = true;
    } else {
        if (geometry.paint && geometry.paint->size() != vertexCount)
            throw GraphicsError("Mesh '" + key + "' has " + std::to_string(geometry.paint->size()) +
                                " vertex paints for " + std::to_string(vertexCount) + " vertices");
        mesh.vertexBuffer = device_->makeBuffer(geometry.vertices, BufferUsage::vertex);
        if (geometry.paint) mesh.paintBuffer = device_->makeBuffer(*geometry.paint, BufferUsage::vertex);
    }
    mesh.indexBuffer = device_->makeBuffer(geometry.indices, BufferUsage::index);
    mesh.indexCount = int64_t(geometry.indices.size());
    mesh.bounds = geometry.bounds();

    int64_t id = prep_.meshes.register_(mesh.bounds, key);
    if (skinInfo) prep_.skinnedMeshes.insert_or_assign(id, std::move(*skinInfo));
    else prep_.skinnedMeshes.erase(id);
    // An id equal to the array size is new and is appended; a smaller one overwrites its slot.
    // meshes_ and geometries_ must stay the same length.
    if (id == int64_t(meshes_.size())) {
        meshes_.push_back(std::move(mesh));
        geometries_.push_back(geometry);
    } else {
        meshes_[size_t(id)] = std::move(mesh);
        geometries_[size_t(id)] = geometry;
    }
    return MeshHandle(key);
}

MaterialHandle SceneRenderer::registerMaterial(const Material& material, const std::string& key) {
    assertMainThread("SceneRenderer.registerMaterial");
    auto sampler = device_->makeSampler(material.sampler);
    std::shared_ptr<GPUBuffer> graphBuffer;
    if (material.graph) graphBuffer = device_->makeBuffer(material.graph->values, BufferUsage::storage);
    MaterialTraits traits(material.blends(), material.masksDepth() || material.sways(),
                          material.fur ? std::optional(material.fur->traits()) : std::nullopt);
    int64_t id = prep_.materials.register_(traits, key);
    if (id == int64_t(materials_.size())) materials_.push_back({material, sampler});
    else materials_[size_t(id)] = {material, sampler};
    if (graphBuffer) {
        graphBuffers_[id] = graphBuffer;
        graphPrograms_.insert_or_assign(material.graph->key, *material.graph);
    } else {
        // Only the buffer belongs to this id. The program stays, as it is filed by graph key and
        // another material may use the same one.
        graphBuffers_.erase(id);
    }
    return MaterialHandle(key);
}

TextureHandle SceneRenderer::registerTexture(std::shared_ptr<GPUTexture> texture, const std::string& key) {
    assertMainThread("SceneRenderer.registerTexture");
    textures_.insert_or_assign(key, std::move(texture));
    return TextureHandle(key);
}

void SceneRenderer::unregisterMesh(const std::string& key) {
    assertMainThread("SceneRenderer.unregisterMesh");
    auto id = prep_.meshes.id(key);
    if (!id) return;
    // The id was read first because the key no longer leads to it after this.
    prep_.meshes.remove(key);
    prep_.skinnedMeshes.erase(*id);
    if (!vanishedMesh_) {
        try {
            GPUMesh empty;
            empty.vertexBuffer = device_->makeBuffer(std::vector<MeshVertex>(1), BufferUsage::vertex);
            empty.indexBuffer = device_->makeBuffer(std::vector<uint32_t>{0}, BufferUsage::index);
            vanishedMesh_ = empty;
        } catch (const std::exception&) {
            // Without it the old mesh keeps its slot; only its key is gone.
        }
    }
    if (vanishedMesh_) meshes_[size_t(*id)] = *vanishedMesh_;
    geometries_[size_t(*id)] = MeshGeometry{};
}

} // namespace quarn
