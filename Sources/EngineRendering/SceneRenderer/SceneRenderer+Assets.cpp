/*
 * Brings database meshes, materials and textures to the GPU and keeps them in step with their
 * revisions. resolveAsset registers a key when it is first wanted; syncAssets later walks the same
 * keys in assetKeys_, which holds a mesh revision, a material signature or a negative stamp for
 * each, and registers again what changed. Both charge uploads to assetUploadedBytes_, which
 * syncAssets sets back to zero, so it has to run once a frame for the budget to be a frame's. Work
 * put off sets assetsNeedRetry_, which makes the next sync walk the keys even when the database
 * stands still.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <variant>

namespace quarn {

namespace {

constexpr double pumpBudget = 0.004;
constexpr double loadWait = 300;
// These stand in assetKeys_ where a revision or signature would: loadingStamp marks a material
// drawn as a placeholder until its asset loads, deletedStamp one whose asset is gone from the
// database.
constexpr int64_t loadingStamp = -2;
constexpr int64_t deletedStamp = -3;

// The cost charged to the upload budget, 64 a vertex and 4 an index: 4 vertices and 6 indices come
// to 280.
int64_t meshByteCount(const MeshGeometry& mesh) {
    return int64_t(mesh.vertices.size()) * 64 + int64_t(mesh.indices.size()) * 4;
}

// Signatures wrap on overflow, which signed arithmetic must not do.
int64_t wrappingStep(int64_t signature, int64_t add) {
    // A signature of 5 with 7 added gives 5 x 1000003 + 7 = 5000022. The multiplication makes the
    // order of the slots count.
    return int64_t(uint64_t(signature) * 1000003u + uint64_t(add));
}

} // namespace

// ---- Settings -------------------------------------------------------

void SceneRenderer::setAssets(std::shared_ptr<AssetDatabase> assets) {
    assets_ = std::move(assets);
    failedAssetKeys_.clear();
    // Forgets the old database's revision, which the new one might happen to share, so that the
    // next syncAssets walks the keys.
    seenAssetRevision_ = -1;
}

void SceneRenderer::setTextureUploader(TextureUploader uploader) {
    textureUploader_ = std::move(uploader);
    usesDefaultTextureUploader_ = false;
}

std::shared_ptr<GPUTexture> SceneRenderer::uploadTexture(const TextureAsset& texture, RenderDevice& device) {
    if (const Image* image = std::get_if<Image>(&texture.pixels))
        return makeTexture(device, *image, texture.isSRGB, texture.generatesMipmaps);
    if (const FloatImage* image = std::get_if<FloatImage>(&texture.pixels))
        return makeTexture(device, *image, texture.generatesMipmaps);
    const auto& compressed = std::get<CompressedTexturePixels>(texture.pixels);
    return makeTextureFromCompressedLevels(device, compressed.levels, compressed.format);
}

Material SceneRenderer::placeholderMaterial() {
    Material m;
    m.shading = ShadingModel::pbr;
    m.baseColor = {0.5f, 0.5f, 0.5f, 1};
    m.sampler = SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat);
    return m;
}

// ---- Per-frame sync -------------------------------------------------

void SceneRenderer::syncAssets() {
    if (!assets_) return;
    assets_->pump(pumpBudget);
    // Starts a new budget: uploads until the next sync add to this sum.
    assetUploadedBytes_ = 0;

    const int64_t revision = assets_->revision();
    if (revision == seenAssetRevision_) {
        // With the database unchanged, the walk is worth it only for work put off earlier. The
        // flag is cleared first, as the walk sets it again for whatever still waits.
        if (!assetsNeedRetry_) return;
        assetsNeedRetry_ = false;
    } else {
        seenAssetRevision_ = revision;
        assetsNeedRetry_ = false;
        // A change may have mended a failed key, so each gets another try.
        failedAssetKeys_.clear();
        auto current = [&](const std::string& key, int64_t stored) {
            auto reference = AssetReference::parse(key);
            return reference && assets_->revision(reference->asset) == stored;
        };
        std::erase_if(assetTextures_, [&](const auto& entry) { return !current(entry.first, entry.second.revision); });
        std::erase_if(preparingTextures_,
                      [&](const auto& entry) { return !current(entry.first, entry.second->revision()); });
    }

    for (auto it = assetKeys_.begin(); it != assetKeys_.end();) {
        const std::string& key = it->first;
        auto reference = AssetReference::parse(key);
        if (!reference) {
            ++it;
            continue;
        }
        const bool isMesh = prep_.meshes.contains(key);
        if (!isMesh && !prep_.materials.contains(key)) {
            it = assetKeys_.erase(it);
            continue;
        }
        // No record means the asset was deleted. A material already on its placeholder stays
        // listed, so that a later return is noticed.
        if (!assets_->record(reference->asset)) {
            if (it->second == deletedStamp) {
                ++it;
                continue;
            }
            auto next = std::next(it);
            // A copy: reporting a mesh erases its entry, and with it `key`.
            reportVanished(std::string(key), isMesh);
            it = next;
            continue;
        }
        if (it->second == deletedStamp) {
            // Back after a deletion: nothing else asks for it while the
            // placeholder draws, so it is asked for here.
            assets_->request(reference->asset, AssetLoadPriority::normal);
            if (blocksOnAssetLoading_) assets_->waitForAll(loadWait);
            it->second = loadingStamp;
        }
        // What is registered keeps drawing while its asset isn't loaded. Only a placeholder asks
        // for another walk, and only while its load is still to come; after a failed load it waits
        // for the database to change.
        if (const AssetLoadState state = assets_->loadState(reference->asset); state != AssetLoadState::loaded) {
            if (it->second == loadingStamp && (state == AssetLoadState::loading || state == AssetLoadState::unloaded))
                assetsNeedRetry_ = true;
            ++it;
            continue;
        }
        const int64_t assetRevision = assets_->revision(reference->asset);
        if (isMesh) {
            if (assetRevision != it->second) {
                auto asset = assets_->asset(reference->asset);
                const ImportedObject* object = asset ? asset->object(reference->subAsset, AssetKind::mesh) : nullptr;
                if (const MeshGeometry* geometry = object ? object->value.mesh() : nullptr) {
                    const int64_t bytes = meshByteCount(*geometry);
                    // The first upload since the reset passes whatever its size, or a mesh above
                    // the whole budget would never get in. With a budget of 100, a mesh of 150 may
                    // go first but waits once 60 are spent.
                    if (!blocksOnAssetLoading_ && assetUploadedBytes_ != 0 &&
                        assetUploadedBytes_ + bytes > assetUploadBudget) {
                        assetsNeedRetry_ = true;
                        ++it;
                        continue;
                    }
                    assetUploadedBytes_ += bytes;
                    try {
                        registerMesh(*geometry, key);
                    } catch (const std::exception& error) {
                        reportSyncFailure(key, *reference, error);
                    }
                    // Stamped even when registering failed, so the same revision isn't tried on
                    // every walk.
                    it->second = assetRevision;
                }
            }
            ++it;
            continue;
        }
        auto asset = assets_->asset(reference->asset);
        const ImportedObject* object = asset ? asset->object(reference->subAsset, AssetKind::material) : nullptr;
        const MaterialAsset* stored = object ? object->value.material() : nullptr;
        if (stored) {
            try {
                const MaterialAsset& material = *stored;
                // desiredSignature only predicts and uploads nothing; materialTextures does the
                // uploads and answers the signature it reached. While a texture loads, both count
                // it as -1; once it has loaded, the prediction moves to its revision and the
                // material is rebuilt.
                if (desiredSignature(material, *reference) != it->second) {
                    auto [built, signature] = materialTextures(material, *reference, false);
                    try {
                        registerMaterial(built, key);
                    } catch (const std::exception& error) {
                        reportSyncFailure(key, *reference, error);
                    }
                    it->second = signature;
                }
            } catch (const std::exception& error) {
                // A material that can't be read or whose textures fail keeps
                // what it drew before; the line says why.
                reportSyncFailure(key, *reference, error);
            }
        }
        ++it;
    }
}

void SceneRenderer::reportSyncFailure(const std::string& key, const AssetReference& reference,
                                      const std::exception& error) {
    const int64_t revision = assets_->revision(reference.asset);
    // One line per key and revision: a second failure at revision 4 is silent, a first one at
    // revision 5 prints again. Without this, a material whose textures throw would print on every
    // walk, as its stamp stays old.
    auto [entry, added] = reportedSyncFailures_.try_emplace(key, revision);
    if (!added) {
        if (entry->second == revision) return;
        entry->second = revision;
    }
    print("SceneRenderer: uploading " + loggable(assets_->displayName(reference)) + " failed: " +
          loggable(error.what()));
}

void SceneRenderer::reportVanished(const std::string& key, bool isMesh) {
    std::string tail;
    if (isMesh) {
        unregisterMesh(key);
        assetKeys_.erase(key);
        tail = "mesh is no longer drawn";
    } else {
        try {
            registerMaterial(placeholderMaterial(), key);
        } catch (const std::exception&) {
            // The old material keeps drawing; the line below still tells.
        }
        assetKeys_[key] = deletedStamp;
        tail = "material is replaced by a placeholder";
    }
    print("SceneRenderer: asset " + loggable(key) + " was deleted; its " + tail);
}

// ---- Resolution -----------------------------------------------------

bool SceneRenderer::resolveMissingAssets() {
    // True when at least one missing key became drawable, a material's placeholder included. Keys
    // known to have failed or that name no asset are passed over.
    if (!assets_) return false;
    bool resolved = false;
    auto tryKeys = [&](const std::set<std::string>& keys, AssetKind kind, const auto& registry) {
        for (const std::string& key : keys) {
            if (registry.contains(key) || failedAssetKeys_.contains(key) || !AssetReference::parse(key)) continue;
            if (resolveAsset(key, kind, false)) resolved = true;
        }
    };
    // Registration leaves the missing sets alone, so they are walked in place.
    tryKeys(prep_.missingMeshKeys, AssetKind::mesh, prep_.meshes);
    tryKeys(prep_.missingMaterialKeys, AssetKind::material, prep_.materials);
    return resolved;
}

// Makes the key drawable and answers whether it is. A key already registered returns true early,
// even as a placeholder or out of date, because refreshing is the work of syncAssets.
// ignoringBudget lifts the upload limit but doesn't wait for a load.
bool SceneRenderer::resolveAsset(const std::string& key, AssetKind kind, bool ignoringBudget) {
    if (kind == AssetKind::mesh ? prep_.meshes.contains(key) : prep_.materials.contains(key)) return true;
    if (!assets_ || failedAssetKeys_.contains(key)) return false;
    auto reference = AssetReference::parse(key);
    if (!reference) return false;
    if (kind != AssetKind::mesh && kind != AssetKind::material) {
        failedAssetKeys_.insert(key);
        return false;
    }
    AssetLoadState state = assets_->request(reference->asset, AssetLoadPriority::normal);
    if (state == AssetLoadState::loading && blocksOnAssetLoading_) {
        assets_->waitForAll(loadWait);
        state = assets_->loadState(reference->asset);
    }
    try {
        switch (state) {
        case AssetLoadState::loading:
        case AssetLoadState::unloaded:
            // A mesh has nothing to show yet. A material draws a grey placeholder under its real
            // key, and loadingStamp lets syncAssets swap in the loaded one.
            assetsNeedRetry_ = true;
            if (kind == AssetKind::mesh) return false;
            registerMaterial(placeholderMaterial(), key);
            assetKeys_[key] = loadingStamp;
            return true;
        case AssetLoadState::failed:
        case AssetLoadState::missing:
            // Not asked for again until the database's revision changes or another database is
            // set.
            failedAssetKeys_.insert(key);
            return false;
        case AssetLoadState::loaded:
            break;
        }
        auto asset = assets_->asset(reference->asset);
        const ImportedObject* object = asset ? asset->object(reference->subAsset, kind) : nullptr;
        if (kind == AssetKind::mesh) {
            const MeshGeometry* geometry = object ? object->value.mesh() : nullptr;
            if (!geometry) {
                failedAssetKeys_.insert(key);
                return false;
            }
            if (!reserveUpload(meshByteCount(*geometry), ignoringBudget)) return false;
            registerMesh(*geometry, key);
            assetKeys_[key] = assets_->revision(reference->asset);
            return true;
        }
        const MaterialAsset* material = object ? object->value.material() : nullptr;
        if (!material) {
            failedAssetKeys_.insert(key);
            return false;
        }
        // Textures not ready leave empty slots for now; the signature records them as absent, so
        // syncAssets rebuilds the material later.
        auto [built, signature] = materialTextures(*material, *reference, ignoringBudget);
        registerMaterial(built, key);
        assetKeys_[key] = signature;
        return true;
    } catch (const std::exception& error) {
        print("SceneRenderer: uploading " + loggable(assets_->displayName(*reference)) + " failed: " +
              loggable(error.what()));
        failedAssetKeys_.insert(key);
        return false;
    }
}

bool SceneRenderer::reserveUpload(int64_t bytes, bool ignoringBudget) {
    if (!ignoringBudget && !blocksOnAssetLoading_ && assetUploadedBytes_ != 0 &&
        assetUploadedBytes_ + bytes > assetUploadBudget) {
        assetsNeedRetry_ = true;
        return false;
    }
    // Work that ignores the budget or blocks still adds its bytes, leaving less for the rest of
    // the frame.
    assetUploadedBytes_ += bytes;
    return true;
}

// ---- Textures -------------------------------------------------------

std::shared_ptr<GPUTexture> SceneRenderer::assetTexture(const AssetReference& reference, bool ignoringBudget) {
    // Answers null whenever the texture can't be had yet. A load under way, unfinished levels and
    // a spent budget each set assetsNeedRetry_, so the next sync looks at the material again.
    if (!assets_) return nullptr;
    const std::string key = reference.description();
    if (auto cached = assetTextures_.find(key);
        cached != assetTextures_.end() && cached->second.revision == assets_->revision(reference.asset))
        return cached->second.texture;

    AssetLoadState state = assets_->request(reference.asset, AssetLoadPriority::normal);
    if (state == AssetLoadState::loading) {
        if (!blocksOnAssetLoading_) {
            assetsNeedRetry_ = true;
            return nullptr;
        }
        assets_->waitForAll(loadWait);
        state = assets_->loadState(reference.asset);
    }
    if (state == AssetLoadState::loading || state == AssetLoadState::unloaded) {
        assetsNeedRetry_ = true;
        return nullptr;
    }
    std::shared_ptr<const ImportedAsset> asset =
        state == AssetLoadState::loaded ? assets_->asset(reference.asset) : nullptr;
    const ImportedObject* object = asset ? asset->object(reference.subAsset, AssetKind::texture) : nullptr;
    const TextureAsset* texture = object ? object->value.texture() : nullptr;
    if (!texture) {
        if (reportedTextures_.insert(key).second)
            print("SceneRenderer: material texture " + loggable(assets_->displayName(reference)) +
                  " not found; drawing untextured");
        return nullptr;
    }

    const int64_t revision = assets_->revision(reference.asset);
    std::shared_ptr<GPUTexture> made;
    // A custom uploader gets the texture asset itself, so only the default path uses levels made
    // by the job.
    if (usesDefaultTextureUploader_ && PreparedTextureLevels::isWorthPreparing(*texture)) {
        auto prepared = preparedLevels(*texture, key, revision);
        if (!prepared) {
            assetsNeedRetry_ = true;
            return nullptr;
        }
        // Comes before the erase: when the budget refuses, the finished levels stay in
        // preparingTextures_ and the next try needs no new job.
        if (!reserveUpload(texture->gpuByteCount(), ignoringBudget)) return nullptr;
        preparingTextures_.erase(key);
        made = Profiler::scope("asset texture upload",
                               [&] { return device_->makeTexture(prepared->first, prepared->second); });
    } else {
        if (!reserveUpload(texture->gpuByteCount(), ignoringBudget)) return nullptr;
        made = Profiler::scope("asset texture upload", [&] { return textureUploader_(*texture, *device_); });
    }
    assetTextures_.insert_or_assign(key, AssetTexture{made, revision});
    return made;
}

std::optional<std::pair<std::vector<TextureMipLevel>, TextureFormat>>
SceneRenderer::preparedLevels(const TextureAsset& texture, const std::string& key, int64_t revision) {
    auto& entry = preparingTextures_[key];
    // A changed revision starts a new job; the old one finishes on its own reference and its
    // levels go unused.
    if (!entry || entry->revision() != revision)
        entry = PreparedTextureLevels::make(texture, revision, textureJobs_ ? *textureJobs_ : JobSystem::shared());
    if (blocksOnAssetLoading_ && entry->job()) entry->jobs().wait(entry->job());
    auto levels = entry->levels();
    if (!levels) return std::nullopt;
    return std::pair{std::move(*levels), entry->format()};
}

std::pair<Material, int64_t> SceneRenderer::materialTextures(const MaterialAsset& material,
                                                             const AssetReference& reference, bool ignoringBudget) {
    if (!assets_) return {material.material(std::shared_ptr<GPUTexture>()), loadingStamp};
    // Uploads what it can first, then builds the material from the cache alone, so the lookup
    // below starts no work of its own. Each slot takes one step of the signature, adding 0 when
    // empty and -1 when its texture is absent: revision 5 with a single slot at revision 7 gives
    // 5000022, or 5000014 while that texture is absent.
    int64_t signature = assets_->revision(reference.asset);
    for (const std::optional<AssetReference>* slot : material.textureSlots()) {
        signature = wrappingStep(signature, 0);
        if (!*slot) continue;
        const bool found = assetTexture(**slot, ignoringBudget) != nullptr;
        signature = int64_t(uint64_t(signature) + uint64_t(found ? assets_->revision((*slot)->asset) : -1));
    }
    Material built = material.material([this](const AssetReference& texture) -> std::shared_ptr<GPUTexture> {
        auto entry = assetTextures_.find(texture.description());
        if (entry == assetTextures_.end() || entry->second.revision != assets_->revision(texture.asset)) return nullptr;
        return entry->second.texture;
    });
    return {std::move(built), signature};
}

int64_t SceneRenderer::desiredSignature(const MaterialAsset& material, const AssetReference& reference) const {
    if (!assets_) return loadingStamp;
    // Must step through the slots just as materialTextures does, or an unchanged material would be
    // rebuilt on every walk. A loaded texture counts with its revision even before it is uploaded,
    // and that mismatch is what gets it uploaded.
    int64_t signature = assets_->revision(reference.asset);
    for (const std::optional<AssetReference>* slot : material.textureSlots()) {
        int64_t add = 0;
        if (*slot)
            add = assets_->loadState((*slot)->asset) == AssetLoadState::loaded ? assets_->revision((*slot)->asset) : -1;
        signature = wrappingStep(signature, add);
    }
    return signature;
}

// ---- Lookups --------------------------------------------------------

std::shared_ptr<GPUTexture> SceneRenderer::texture(const TextureHandle& handle) {
    assertMainThread("SceneRenderer.texture");
    if (auto found = textures_.find(handle.key); found != textures_.end()) return found->second;
    if (assets_) {
        if (auto reference = handle.assetReference()) {
            try {
                return assetTexture(*reference, false);
            } catch (const std::exception&) {
                // An upload that throws reads as no texture here, while materialTextures lets the
                // exception through to its caller.
                return nullptr;
            }
        }
    }
    if (reportedTextures_.insert(handle.key).second)
        print("SceneRenderer: no texture registered as '" + loggable(handle.key) + "'");
    return nullptr;
}

const Material* SceneRenderer::material(const MaterialHandle& handle) {
    // Ignores the budget so that a loaded asset is answered at once; one still loading gives the
    // placeholder, or null if that couldn't be registered.
    resolveAsset(handle.key, AssetKind::material, true);
    auto id = prep_.materials.id(handle.key);
    return id ? &materials_[size_t(*id)].material : nullptr;
}

const MeshGeometry* SceneRenderer::geometry(const MeshHandle& handle) {
    // Unlike a material, a mesh that is still on its first load has no placeholder and gives null.
    resolveAsset(handle.key, AssetKind::mesh, true);
    auto id = prep_.meshes.id(handle.key);
    return id ? &geometries_[size_t(*id)] : nullptr;
}

const GPUMesh* SceneRenderer::mesh(const MeshHandle& handle) {
    resolveAsset(handle.key, AssetKind::mesh, true);
    auto id = prep_.meshes.id(handle.key);
    return id ? &meshes_[size_t(*id)] : nullptr;
}

} // namespace quarn
