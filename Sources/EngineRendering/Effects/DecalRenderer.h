#pragma once
#include "EngineAssets/Components/Decal.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineRendering/Effects/ParticleSceneDepth.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class World;

/// Draws the world's decals in the main pass: each decal draws the back
/// faces of its box without a depth test, rebuilds the scene surface from the
/// scene depth and paints what lies inside the box. Main thread only.
class DecalRenderer {
public:
    struct Item {
        Decal decal;
        Mat4 model;
        /// Order in the upper 32 bits, entity index in the lower.
        int64_t sortKey = 0;
    };
    /// What a graph decal draws with: the material's program, constants,
    /// sampler and its five textures.
    struct Graph {
        std::shared_ptr<const MaterialGraphProgram> program;
        std::shared_ptr<GPUBuffer> values;
        std::shared_ptr<GPUSampler> sampler;
        std::vector<std::shared_ptr<GPUTexture>> textures;
    };
    struct GraphPipelineKey {
        bool reversedZ = false;
        std::string graph;
        bool operator==(const GraphPipelineKey&) const = default;
    };
    struct GraphPipelineKeyHash {
        size_t operator()(const GraphPipelineKey& k) const noexcept {
            return std::hash<std::string>()(k.graph) * 2 ^ size_t(k.reversedZ);
        }
    };
    /// One decal draw's constants at uniform 2, both stages.
    struct Uniforms {
        Mat4 model;
        Mat4 inverseModel;
        Mat4 inverseViewProj;
        /// Tint, clamped opacity.
        vec4 color;
        /// Emission, roughness, angle fade, 1 when a plain decal's texture was found.
        vec4 params;
        /// The unit projection axis (the decal's −Z), w 0.
        vec4 axis;
    };
    struct GraphPush {
        /// (time, 0, 0, 0).
        vec4 params;
        vec4 eye;
    };
    /// What a draw did to the pass.
    struct Drawn {
        uint8_t rawValue = 0;
        static constexpr uint8_t boundPipeline = 1;
        static constexpr uint8_t boundGraph = 2;
        bool contains(uint8_t flag) const { return (rawValue & flag) == flag; }
        bool empty() const { return rawValue == 0; }
        bool operator==(const Drawn&) const = default;
    };
    using TextureLookup = std::function<std::shared_ptr<GPUTexture>(const TextureHandle&)>;
    using GraphLookup = std::function<std::optional<Graph>(const MaterialHandle&)>;
    using Sink = std::function<void(const std::string&)>;

    /// Throws what the device throws.
    DecalRenderer(std::shared_ptr<RenderDevice> device, const ResourceBundle& bundle = ResourceBundle::engineResources());

    /// Refills the items from the world, sorted by key.
    void gather(World& world);
    Drawn draw(RenderPass& pass, const Mat4& viewProjection, bool reversedZ, const ParticleSceneDepth& depth,
               float time, const TextureLookup& texture, const GraphLookup& graph);

    /// The order clamped into 32 bits, so orders beyond that range still sort
    /// above (or below) every order inside it.
    static int64_t sortKey(int64_t sortOrder, uint32_t entityIndex);
    static Uniforms uniforms(const Decal& decal, const Mat4& model, const Mat4& inverseViewProj, bool textured);

    const std::vector<Item>& items() const { return items_; }
    size_t graphPipelineCount() const { return graphPipelines_.size(); }
    const std::shared_ptr<GPUTexture>& whiteTexture() const { return whiteTexture_; }

    /// Where failure lines go.
    Sink print;
    /// Told about every decal whose transform is not finite; it is left out.
    std::function<void(Entity)> reportNonFinite;

private:
    std::shared_ptr<RenderPipeline> pipeline(bool reversedZ);
    std::shared_ptr<RenderPipeline> graphPipeline(const GraphPipelineKey& key, const MaterialGraphProgram& program);
    PipelineDescriptor descriptor(ShaderSource source) const;
    void say(const std::string& line) const;

    std::shared_ptr<RenderDevice> device_;
    ResourceBundle bundle_;
    std::optional<ShaderSource> shader_;
    std::map<bool, std::shared_ptr<RenderPipeline>> pipelines_;
    std::unordered_map<GraphPipelineKey, std::shared_ptr<RenderPipeline>, GraphPipelineKeyHash> graphPipelines_;
    std::shared_ptr<GPUSampler> sampler_;
    std::shared_ptr<GPUTexture> whiteTexture_;
    std::vector<Item> items_;
};

static_assert(sizeof(DecalRenderer::Uniforms) == 240);
static_assert(offsetof(DecalRenderer::Uniforms, inverseViewProj) == 128);
static_assert(offsetof(DecalRenderer::Uniforms, color) == 192);
static_assert(offsetof(DecalRenderer::Uniforms, params) == 208);
static_assert(offsetof(DecalRenderer::Uniforms, axis) == 224);
static_assert(sizeof(DecalRenderer::GraphPush) == 32);

} // namespace quarn
