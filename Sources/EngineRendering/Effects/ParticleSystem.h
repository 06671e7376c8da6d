#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Effects/ParticleEmitter.h"
#include "EngineAssets/Effects/ParticleSpawnSchedule.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Frame.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/ShaderSource.h"
#include "EngineRendering/Effects/ParticleSceneDepth.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

class World;

/// Runs every `ParticleEmitter` of a world on the GPU. This side gathers the
/// emitters each frame, keeps or rebuilds their buffers, advances their spawn
/// schedules in fixed steps, links sub-emitters one level deep and decides
/// the draw order. Main thread only.
class ParticleSystem {
public:
    struct Stats {
        /// Emitters in the current draw order, and the sum of their capacities.
        int64_t emitters = 0;
        int64_t capacity = 0;
        /// Live particles as of the last completed read-back.
        int64_t aliveParticles = 0;
        /// Schedule steps and scheduled spawns (after the capacity limit) of
        /// the current preparation.
        int64_t steps = 0;
        int64_t spawned = 0;
        int64_t subEmitterLinks = 0;
        /// Prewarm steps beyond `maxPrewarmSteps` the current preparation
        /// left out (saturating).
        int64_t prewarmStepsSkipped = 0;
        bool operator==(const Stats&) const = default;
    };

    /// What an emitter's buffers were made for; a change restarts it.
    struct RestartKey {
        int64_t capacity = 256;
        ParticleBlend blend = ParticleBlend::additive;
        uint32_t seed = 1;
        bool operator==(const RestartKey&) const = default;
    };

    /// One fixed simulation step of an emitter.
    struct Step {
        /// Slot of the step's first new particle.
        int64_t firstSlot = 0;
        int64_t count = 0;
        /// Running spawn index of the first new particle, modulo 2^32.
        uint32_t firstIndex = 0;
        /// Schedule time at the start of the step.
        double time = 0;
        bool operator==(const Step&) const = default;
    };

    /// A sub-emitter relation of this frame.
    struct Link {
        Entity child;
        ParticleSubEmitter sub;
        /// Length of the link's event list.
        int64_t maxEvents = 0;
    };

    struct EventList {
        std::shared_ptr<GPUBuffer> buffer;
        int64_t events = 0;
    };

    /// The GPU buffers and schedule of one emitting entity.
    class EmitterState {
    public:
        RestartKey key;
        /// Particle slots: a multiple of 256, at least 256.
        int64_t capacity = 256;
        /// 48 bytes a slot.
        std::shared_ptr<GPUBuffer> particles;
        /// Draw arguments and counters: 16 + 16 per 256 slots.
        std::shared_ptr<GPUBuffer> state;
        /// 4 bytes a slot.
        std::shared_ptr<GPUBuffer> drawList;
        /// Alpha-blended: the power-of-two sort size (at least 2048); else 0.
        int64_t sortCapacity = 0;
        std::shared_ptr<GPUBuffer> sortKeys;
        std::shared_ptr<GPUBuffer> sortArgs;
        std::shared_ptr<GPUBuffer> eventFlags;
        std::map<int64_t, EventList> eventLists;
        std::shared_ptr<GPUBuffer> spawner;
        std::vector<Link> links;
        /// Another emitter's sub-emitter this frame: its own schedule rests.
        bool driven = false;
        ParticleSpawnSchedule schedule;
        /// Ring position of the next spawned particle.
        int64_t cursor = 0;
        /// World time of the last scheduling; none until the first.
        std::optional<double> lastElapsed;
        /// Time not yet turned into steps.
        double pendingTime = 0;
        int64_t alive = 0;
        ParticleEmitter emitter;
        Mat4 transform = Mat4::identity;
        std::vector<Step> steps;

    private:
        friend class ParticleSystem;
        uint64_t seenInPreparation_ = 0;
    };

    using Resolve = std::function<std::optional<Entity>(const EntityRef&)>;

    /// The per-dispatch record of the simulate, compact and spawn kernels.
    struct SimulationUniforms {
        Mat4 transform = Mat4::identity;
        vec4 shape{0, 0, 0, 0};
        vec4 direction{0, 1, 0, 1};
        vec4 speedLife{0, 0, 0, 0};
        vec4 sizeSpin{0, 0, 0, 0};
        vec4 forces{0, 0, 0, 0};
        vec4 turbulence{0, 0, 0, 0};
        vec4 ground{0, 0, 0, 0};
        vec4 disc{0, 0, 0, 0};
        std::array<uint32_t, 4> spawn{0, 0, 0, 0};
        std::array<uint32_t, 4> info{0, 0, 0, 0};
        vec4 arms{0, 0, 0, 0};
        std::array<uint32_t, 4> collision{0, 0, 0, 0};
        vec4 depthParams{0, 1, 1, 0};
        vec4 depthLinear{1, 0, 0, 0};
        vec4 camera{0, 0, 0, 0};
        Mat4 viewProj = Mat4::identity;
        Mat4 inverseViewProj = Mat4::identity;
        std::array<vec4, 8> colliders{};
    };

    /// Push constants of the events kernel.
    struct EventPush {
        std::array<uint32_t, 4> parent{0, 0, 0, 0};
        std::array<uint32_t, 4> child{0, 0, 0, 0};
    };

    /// Push constants of the spawn kernel.
    struct SpawnPush {
        uint32_t perEvent = 1;
        float inheritVelocity = 0;
    };

    /// The per-emitter record of both draw shaders.
    struct DrawUniforms {
        Mat4 viewProj = Mat4::identity;
        vec4 camera{0, 0, 0, 0};
        std::array<vec4, 4> colors{};
        vec4 colorTimes{0, 0, 0, 0};
        vec4 sizes{1, 1, 1, 1};
        vec4 sizeTimes{0, 0, 0, 0};
        vec4 params{0, 1, 0, 0};
        vec4 counts{1, 1, 0, 0};
        vec4 atlas{1, 1, 1, 0};
        vec4 atlasFlags{0, 0, 0, 0};
        vec4 soft{0, 1, 0, 0};
    };

    struct PipelineKey {
        ParticleBlend blend = ParticleBlend::additive;
        bool reversedZ = false;
        bool lit = false;
        bool operator==(const PipelineKey&) const = default;
    };

    /// Loads the nine kernels, the "particle" shader, and makes the white
    /// texture, the sampler and the placeholder buffer; throws the first
    /// error and makes no system then.
    static std::unique_ptr<ParticleSystem> make(std::shared_ptr<RenderDevice> device,
                                                const ResourceBundle& bundle = ResourceBundle::engineResources());

    /// The kernel names, in loading order.
    static const std::array<const char*, 9>& kernelNames();

    /// The frame preparation: gathers the emitters with a global transform,
    /// keeps or remakes their states, runs their schedules, links
    /// sub-emitters and orders alpha emitters far to near before additive
    /// ones. An emitter whose buffers cannot be made is logged in "particles"
    /// and left out of this frame.
    void prepare(World& world, const vec3& cameraPosition);

    /// Adds max(count, 0) to the pending burst of the entity's emitter; an
    /// entity without state is ignored.
    void burst(int64_t count, Entity entity);

    /// Encodes this frame's compute pass ("particles") for the draw order:
    /// steps with sub-emitters in lockstep, then every draw list; reads the
    /// live counts back every `countReadbackInterval` frames.
    void simulate(Frame& frame);
    void simulateStep(EmitterState& state, const Step& step, ComputePass& pass);
    void spawnSubEmitter(const Link& link, size_t index, EmitterState& parent, EmitterState& child,
                         ComputePass& pass);
    void buildDrawList(EmitterState& state, ComputePass& pass);
    SimulationUniforms simulationUniforms(const EmitterState& state, const Step* step,
                                          const ParticleSceneDepth* depth) const;

    /// One indirect draw per emitter of the draw order, inside an open pass.
    void draw(RenderPass& pass, const Mat4& viewProjection, const vec3& cameraPosition, bool reversedZ,
              const ParticleSceneDepth* sceneDepth);
    /// None when the pipeline cannot be made (logged; tried again next time).
    std::shared_ptr<RenderPipeline> pipeline(const PipelineKey& key);
    static DrawUniforms drawUniforms(const ParticleEmitter& emitter, const Mat4& viewProjection,
                                     const vec3& cameraPosition, bool textured, const ParticleSceneDepth* depth);
    size_t pipelineCount() const { return pipelines_.size(); }

    /// Registers `ParticleEmitter` with the component registry.
    static void registerComponents();

    /// Which emitter drives which sub-emitter, one level deep: child to
    /// parent. A parent that is itself a candidate child never drives; the
    /// first candidate of a child wins.
    static std::unordered_map<Entity, Entity>
    subEmitterDrivers(std::span<const std::pair<Entity, const ParticleEmitter*>> emitters, const Resolve& resolve);

    /// The most steps a new emitter's prewarm runs in its first preparation:
    /// the editor's longest prewarm (60 s) at the default step. A longer
    /// prewarm, or a shorter step, runs only its last `maxPrewarmSteps`
    /// steps; the earlier ones are skipped and counted in `stats()`.
    static constexpr int64_t maxPrewarmSteps = 3600;

    double fixedTimestep = 1.0 / 60.0;
    int64_t maxStepsPerFrame = 8;
    int64_t countReadbackInterval = 10;
    std::optional<ParticleSceneDepth> sceneDepth;
    std::function<std::shared_ptr<GPUTexture>(const TextureHandle&)> textureResolver;

    const Stats& stats() const { return stats_; }
    bool needsSceneDepth() const { return needsSceneDepth_; }
    bool hasLitEmitters() const { return hasLitEmitters_; }
    const std::unordered_map<Entity, std::shared_ptr<EmitterState>>& emitters() const { return emitters_; }
    const std::vector<Entity>& order() const { return order_; }
    const vec3& cameraPosition() const { return cameraPosition_; }
    int64_t frameCount() const { return frameCount_; }

    const std::shared_ptr<RenderDevice>& device() const { return device_; }
    /// The kernels, in `kernelNames` order.
    const std::array<std::shared_ptr<ComputePipeline>, 9>& kernels() const { return kernels_; }
    const ShaderSource& shader() const { return shader_; }
    const std::shared_ptr<GPUTexture>& whiteTexture() const { return whiteTexture_; }
    const std::shared_ptr<GPUSampler>& sampler() const { return sampler_; }
    const std::shared_ptr<GPUBuffer>& placeholderBuffer() const { return placeholderBuffer_; }

private:
    explicit ParticleSystem(std::shared_ptr<RenderDevice> device) : device_(std::move(device)) {}

    std::shared_ptr<EmitterState> makeState(const RestartKey& key, const ParticleEmitter& emitter);
    void schedule(EmitterState& state, double elapsed);
    void findDrivers(World& world);
    const Entity* driverOf(Entity child) const;

    std::shared_ptr<RenderDevice> device_;
    /// Read-back completions hold this weakly: a late one after the system
    /// is gone does nothing.
    std::shared_ptr<ParticleSystem*> alive_ = std::make_shared<ParticleSystem*>(this);
    std::vector<std::pair<PipelineKey, std::shared_ptr<RenderPipeline>>> pipelines_;
    std::optional<ShaderSource> litShader_;
    std::optional<ResourceBundle> bundle_;
    std::array<std::shared_ptr<ComputePipeline>, 9> kernels_;
    ShaderSource shader_;
    std::shared_ptr<GPUTexture> whiteTexture_;
    std::shared_ptr<GPUSampler> sampler_;
    std::shared_ptr<GPUBuffer> placeholderBuffer_;

    Stats stats_;
    bool needsSceneDepth_ = false;
    bool hasLitEmitters_ = false;
    std::unordered_map<Entity, std::shared_ptr<EmitterState>> emitters_;
    /// The states of `emitters_` by entity slot, so that a frame finds each
    /// emitter's without hashing.
    struct SlotState {
        Entity entity;
        EmitterState* state = nullptr;
    };
    std::vector<SlotState> bySlot_;
    std::vector<Entity> order_;
    vec3 cameraPosition_{0, 0, 0};
    int64_t frameCount_ = 0;
    uint64_t preparation_ = 0;

    // Reused from frame to frame so a steady frame allocates nothing.
    struct Collected {
        Entity entity;
        EmitterState* state = nullptr;
    };
    std::vector<std::pair<Entity, const ParticleEmitter*>> gathered_;
    std::vector<Mat4> gatheredMatrices_;
    std::vector<Collected> collected_;
    std::vector<std::pair<Entity, Entity>> drivers_;
    std::vector<std::pair<Entity, Entity>> candidates_;
    std::vector<Entity> candidateChildren_;
    struct AlphaEntry {
        Entity entity;
        float distance = 0;
        size_t position = 0;
    };
    std::vector<AlphaEntry> alpha_;
    std::vector<Entity> additive_;
    std::vector<ParticleBurst> delayedBursts_;
};

} // namespace quarn
