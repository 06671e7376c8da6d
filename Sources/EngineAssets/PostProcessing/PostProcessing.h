#pragma once
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineGraphics/GPUResources.h"
#include "EngineGraphics/RenderQuality.h"
#include "EngineGraphics/ShaderSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class AssetDatabase;
class ComputePass;
class RenderDevice;
class RenderPass;

/// The push records of the post-processing passes, byte for byte as the
/// shaders read them.
struct DepthOfFieldConstants {
    /// (P⁻¹ column 2 z, column 3 z, column 2 w, column 3 w).
    std::array<float, 4> linearize{0, 0, 0, 0};
    /// (focus, half range, scale × height in pixels, largest radius in pixels).
    std::array<float, 4> lens{0, 0, 0, 0};
    std::array<int32_t, 2> maxTexel{0, 0};
    float step = 0.5f;
    float pad = 0;
};
static_assert(sizeof(DepthOfFieldConstants) == 48);
static_assert(offsetof(DepthOfFieldConstants, lens) == 16 && offsetof(DepthOfFieldConstants, maxTexel) == 32 &&
              offsetof(DepthOfFieldConstants, step) == 40 && offsetof(DepthOfFieldConstants, pad) == 44);

struct BloomDownConstants {
    std::array<int32_t, 2> sourceMax{0, 0};
    /// 1 for the first step down, from the scene.
    float karis = 0;
    float maxValue = 65000;
};
static_assert(sizeof(BloomDownConstants) == 16);
static_assert(offsetof(BloomDownConstants, karis) == 8 && offsetof(BloomDownConstants, maxValue) == 12);

struct BloomUpConstants {
    /// The smaller texture's last texel.
    std::array<int32_t, 2> sourceMax{0, 0};
};
static_assert(sizeof(BloomUpConstants) == 8);

/// The record of the dispatch that makes the chain's smallest levels.
struct BloomSmallConstants {
    /// How many levels, 1...4, from the largest.
    int32_t levels = 0;
    /// 1 when the first level is the scene's down-sample.
    float karis = 0;
    float maxValue = 65000;
    /// 1 when every group of the dispatch makes a share of the first level
    /// and the last to finish goes on; that level's step up is then a pass.
    int32_t spread = 0;
    /// The last texel of the first level's source.
    std::array<int32_t, 2> sourceMax{0, 0};
    std::array<std::array<int32_t, 2>, 4> sizes{};
};
static_assert(sizeof(BloomSmallConstants) == 56);
static_assert(offsetof(BloomSmallConstants, sourceMax) == 16 && offsetof(BloomSmallConstants, sizes) == 24);

struct ExposureReduceConstants {
    std::array<int32_t, 2> sceneSize{0, 0};
    std::array<int32_t, 2> gridSize{16, 16};
};
static_assert(sizeof(ExposureReduceConstants) == 16);
static_assert(offsetof(ExposureReduceConstants, gridSize) == 8);

struct ExposureAdaptConstants {
    std::array<int32_t, 2> gridSize{16, 16};
    float rate = 1;
    /// log2 of the middle grey.
    float key = -2.473931f;
    float minEV = 0;
    float maxEV = 0;
};
static_assert(sizeof(ExposureAdaptConstants) == 24);
static_assert(offsetof(ExposureAdaptConstants, rate) == 8 && offsetof(ExposureAdaptConstants, key) == 12 &&
              offsetof(ExposureAdaptConstants, minEV) == 16 && offsetof(ExposureAdaptConstants, maxEV) == 20);

/// The exposure dispatch's record: the grid's, then the adaptation's.
struct ExposureConstants {
    ExposureReduceConstants reduce;
    ExposureAdaptConstants adapt;
};
static_assert(sizeof(ExposureConstants) == 40);
static_assert(offsetof(ExposureConstants, adapt) == 16);

/// Bloom's small levels' record with the exposure's, for the dispatch that
/// also meters the exposure in a second group.
struct BloomSmallExposureConstants {
    BloomSmallConstants small;
    std::array<int32_t, 2> pad{0, 0};
    ExposureConstants exposure;
};
static_assert(sizeof(BloomSmallExposureConstants) == 104);
static_assert(offsetof(BloomSmallExposureConstants, exposure) == 64);

/// Depth of field's tiles' record with the exposure's, for the dispatch that
/// also meters the exposure in a first group.
struct DepthOfFieldExposureConstants {
    DepthOfFieldConstants depthOfField;
    ExposureConstants exposure;
};
static_assert(sizeof(DepthOfFieldExposureConstants) == 88);
static_assert(offsetof(DepthOfFieldExposureConstants, exposure) == 48);

/// The high tier's first step where it finds the gather's tiles too: its
/// record, then the gather's largest radius, step and reduction.
struct DepthOfFieldGatherTilesConstants {
    DepthOfFieldConstants depthOfField;
    std::array<float, 4> gather{0, 0, 0, 0};
};
static_assert(sizeof(DepthOfFieldGatherTilesConstants) == 64);

struct TonemapConstants {
    float exposure = 1;
    float bloomIntensity = 0;
    /// none, reinhard, neutral, aces: 0 to 3.
    int32_t tonemapper = 0;
    float autoExposure = 0;
    std::array<int32_t, 2> bloomMax{0, 0};
    /// Unread by the shader; kept zero so the record's bytes are fixed.
    std::array<uint8_t, 8> padding{};
    /// (lift r, g, b, grading flag).
    std::array<float, 4> lift{0, 0, 0, 0};
    /// (1/γr, 1/γg, 1/γb, 0).
    std::array<float, 4> gamma{1, 1, 1, 0};
    std::array<float, 4> gain{1, 1, 1, 0};
    /// (saturation, contrast, vignette, vignette softness).
    std::array<float, 4> look{1, 1, 0, 0.5f};
    /// (chromatic aberration, film grain, grain time, split).
    std::array<float, 4> fx{0, 0, 0, 0};
    /// (intensity, table size N or 0, 0, 0).
    std::array<float, 4> lut{0, 0, 0, 0};
};
static_assert(sizeof(TonemapConstants) == 128);
static_assert(offsetof(TonemapConstants, bloomMax) == 16 && offsetof(TonemapConstants, lift) == 32 &&
              offsetof(TonemapConstants, gamma) == 48 && offsetof(TonemapConstants, gain) == 64 &&
              offsetof(TonemapConstants, look) == 80 && offsetof(TonemapConstants, fx) == 96 &&
              offsetof(TonemapConstants, lut) == 112);

/// The chain between the scene's HDR colour and the displayed image: an
/// optional scene effect, depth of field, a bloom mip chain and automatic
/// exposure with two alternating history targets, each one full-screen
/// triangle into an `rgba16Float` target, then one output pass with
/// exposure, bloom, tone curve, grading, vignette, aberration, grain, a
/// lookup table and a split preview. Targets persist while the scene size
/// stays and are dropped when their feature is off. Main thread only.
class PostProcessor {
public:
    /// The scene depth that depth of field reads, with its projection.
    struct Depth {
        std::shared_ptr<GPUTexture> texture;
        Mat4 projection = Mat4::identity;
    };

    /// What `render` made for the output pass; empty fields use the scene or
    /// `black`.
    struct Inputs {
        /// The image to tone map when it is not the scene itself.
        std::shared_ptr<GPUTexture> scene;
        /// What entered depth of field, when it ran.
        std::shared_ptr<GPUTexture> before;
        std::shared_ptr<GPUTexture> bloom;
        /// 1×1: the adapted exposure in EV.
        std::shared_ptr<GPUTexture> exposure;
        /// Set when the output draws depth of field's full-resolution blend
        /// itself: the reduced blur, the scene depth and their record.
        std::shared_ptr<GPUTexture> gathered;
        std::shared_ptr<GPUTexture> depth;
        std::optional<DepthOfFieldConstants> depthOfField;
        /// With the folded blend: one texel a 32x32 tile of the frame, 1
        /// where every pixel takes only the plain read of the reduced blur.
        std::shared_ptr<GPUTexture> tiles;
    };

    struct BloomChain {
        int64_t width = 0;
        int64_t height = 0;
        /// The targets of the levels drawn as passes, the larger ones.
        std::vector<std::shared_ptr<GPURenderTarget>> down;
        std::vector<std::shared_ptr<GPURenderTarget>> up;
        /// Every level's textures, largest first: the targets' textures,
        /// taken once so that a steady frame binds them without copying a
        /// handle per pass, then the small levels' storage textures.
        std::vector<std::shared_ptr<GPUTexture>> downTextures;
        std::vector<std::shared_ptr<GPUTexture>> upTextures;
        /// Each pass's record, fixed by the sizes.
        std::vector<BloomDownConstants> downRecords;
        std::vector<BloomUpConstants> upRecords;
        /// The small levels made by one dispatch, the last `small.levels`
        /// of the chain, none when `small.levels` is 0.
        BloomSmallConstants small;
        /// That dispatch's groups for the levels (more than one where the
        /// first level is spread), and the switch it was made under.
        int64_t smallGroups = 1;
        bool spread = false;
    };

    /// The two alternating adapted exposures, storage textures the
    /// exposure's dispatch writes.
    struct ExposureTargets {
        std::array<std::shared_ptr<GPUTexture>, 2> historyTextures;
    };

    struct LUTCacheEntry {
        std::string key;
        int64_t revision = 0;
        std::shared_ptr<GPUTexture> texture;
    };

    static constexpr int gridSize = 16;
    static constexpr int bloomLevels = 8;
    static constexpr int bloomMinSize = 8;
    /// The chain's last levels of at most this many texels, at most four,
    /// are made by one dispatch of one workgroup instead of a pass each. A
    /// software device runs that group on one thread: a larger level costs
    /// more there than a pass of its own spread over every thread.
    static constexpr int64_t bloomSmallTexels = 64 * 64;
    static constexpr int bloomSmallLevels = 4;
    /// The level before them, of at most this many texels, can join them
    /// as a spread first level, a group of the dispatch for each share of
    /// this many texels: a software device pays for each group it starts,
    /// so a few large shares (eight for 160x90), not many small ones.
    static constexpr int64_t bloomSpreadTexels = 128 * 128;
    static constexpr int64_t bloomSpreadShare = 2048;
    /// The grain clock's step per output draw, whatever the frame time.
    static constexpr float grainStep = 1.0f / 60.0f;

    /// Makes the pipelines (bloom down, bloom up, the exposure's dispatch,
    /// bloom's small levels' dispatch, tonemap, depth of field), the point and linear samplers and the 1×1
    /// `black`, in that order; throws the first failure. The dispatches that
    /// can also meter the exposure are made last, and left out on failure.
    static std::shared_ptr<PostProcessor> make(std::shared_ptr<RenderDevice> device,
                                               const ResourceBundle& bundle = ResourceBundle::engineResources());

    /// A chain with no device: only the fields the scene renderer fills
    /// (its tests use it); `render` and `drawOutput` do nothing.
    PostProcessor() = default;
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    /// Cleared by the renderer at the start of every frame.
    std::optional<Depth> sceneDepth;
    /// Where lookup tables are resolved from; not kept alive by the chain.
    std::weak_ptr<AssetDatabase> assets;
    /// Runs first on the scene texture; a texture it returns replaces the
    /// scene for every later pass.
    std::function<std::shared_ptr<GPUTexture>(const std::shared_ptr<GPUTexture>&)> sceneEffect;
    /// Where the split preview divides the frame, 0 (off) to 1.
    float splitPreview = 0;
    /// The tier the chain draws for; at the low tier depth of field gathers
    /// half the taps.
    RenderQuality quality = RenderQuality::high;
    /// On: the output draws with a pipeline made for the steps its record
    /// runs (and the record's tone curve), the same image for less work on
    /// devices that run every branch; off: always with `tonemap`.
    bool specialisedOutput = true;
    /// On: at the low tier the output pass draws depth of field's
    /// full-resolution blend itself, one read and one write of the frame
    /// fewer, where no other pass reads the blurred image (no bloom, no
    /// chromatic aberration; automatic exposure then meters the scene before
    /// the blur); off: the blend has its pass into `depthOfFieldTarget`.
    bool foldedDepthOfField = true;
    /// On: the folded blend is drawn tile by tile, the tiles whose pixels
    /// all take only the plain read of the reduced blur with a program that
    /// has no blend, the same image; off: one program over the whole frame.
    /// The high tier's blend pass draws so the tiles whose pixels all take
    /// only the half-resolution blur.
    bool tiledDepthOfField = true;
    /// On: the high tier's gather is drawn tile by tile, the tiles whose
    /// texels take every tap of the spiral at full weight, or none, with
    /// programs without its loop's tests, the same image; off: the spiral
    /// over the whole image.
    bool tiledDepthOfFieldGather = true;
    /// On: the high tier's tiled gather takes its tiles from the first
    /// step's dispatch where that dispatch stores its image, the same image
    /// for one dispatch fewer; off: from a dispatch of their own.
    bool gatherTilesWithFirstStep = true;
    /// On: automatic exposure is metered by a workgroup of a dispatch the
    /// chain runs anyway after the image it meters is made (bloom's small
    /// levels, or the low tier's folded depth-of-field tiles), the same
    /// exposure for one dispatch fewer; off: by a dispatch of its own.
    bool sharedExposureDispatch = true;
    /// On: bloom's level before the small ones, when small enough, is made
    /// by groups of the small levels' dispatch, each a share, the last of
    /// them going on with the small levels: the same levels for one pass
    /// fewer; off: by a pass of its own.
    bool spreadBloomLevel = true;

    /// The passes before the output. A scene beyond 32-bit sizes (or empty)
    /// runs none.
    Inputs render(const std::shared_ptr<GPUTexture>& scene, const PostProcessSettings& settings, float dt);
    /// Binds the output pipeline and draws the final image into a pass the
    /// caller begun and ends.
    void drawOutput(RenderPass& pass, const std::shared_ptr<GPUTexture>& scene, const PostProcessSettings& settings,
                    const Inputs& inputs);
    /// The whole chain into the caller's `rgba8Srgb` target, with this depth
    /// for the one frame.
    void renderPreview(const std::shared_ptr<GPUTexture>& scene, const PostProcessSettings& settings,
                       const std::shared_ptr<GPURenderTarget>& target, float dt, std::optional<Depth> depth);
    /// The next exposure starts at its target, without a fade.
    void resetExposure() { exposureValid_ = false; }
    /// The strip texture of the named table (trimmed; an asset reference
    /// text or a path with or without "Assets/"), or null. One entry is
    /// cached by name and revision, failures included.
    std::shared_ptr<GPUTexture> lutTexture(const std::string& name);

    const std::shared_ptr<RenderDevice>& device() const { return device_; }
    const std::optional<BloomChain>& bloomChain() const { return bloomChain_; }
    /// The blend's target; none while the output draws the blend itself.
    const std::shared_ptr<GPURenderTarget>& depthOfFieldTarget() const { return depthOfFieldTarget_; }
    /// The reduced scene (half resolution, a quarter at the low tier) and the
    /// blur gathered over it, made and dropped with depth of field.
    /// A storage texture rather than a target where the high tier's tiled
    /// blend makes it together with its tiles.
    const std::shared_ptr<GPURenderTarget>& depthOfFieldHalf() const { return depthOfFieldHalf_; }
    const std::shared_ptr<GPUTexture>& depthOfFieldHalfTexture() const { return depthOfFieldHalfTexture_; }
    const std::shared_ptr<GPURenderTarget>& depthOfFieldGathered() const { return depthOfFieldGathered_; }
    const std::optional<ExposureTargets>& exposureTargets() const { return exposureTargets_; }
    int exposureCurrent() const { return exposureCurrent_; }
    bool exposureValid() const { return exposureValid_; }
    float grainTime() const { return grainTime_; }
    const std::optional<LUTCacheEntry>& lutCache() const { return lutCache_; }
    const std::shared_ptr<GPUTexture>& black() const { return black_; }
    const std::shared_ptr<GPUSampler>& pointSampler() const { return pointSampler_; }
    const std::shared_ptr<GPUSampler>& linearSampler() const { return linearSampler_; }

    // The records, from their inputs (NaN settings take the clamps' lower ends).
    /// None when the depth-of-field radius is under half a pixel.
    static std::optional<DepthOfFieldConstants> depthOfFieldConstants(const PostProcessSettings& settings,
                                                                      const Mat4& projection, int64_t width,
                                                                      int64_t height);
    /// Scene pixels per texel of the reduced image the blur is gathered over:
    /// 2, or 4 at the low tier, where a sixteenth of the pixels and taps
    /// give the blur a software device can afford.
    static int depthOfFieldReduction(RenderQuality quality) { return quality == RenderQuality::low ? 4 : 2; }
    /// The reduced gather's record from the scene's: the reduced image's last
    /// texel, the largest radius in its pixels and that radius's step, and in
    /// `pad` the reduction (scene pixels per texel).
    static DepthOfFieldConstants depthOfFieldGatherConstants(const DepthOfFieldConstants& scene, RenderQuality quality);
    static BloomDownConstants bloomDownConstants(int64_t sourceWidth, int64_t sourceHeight, bool first);
    static BloomUpConstants bloomUpConstants(int64_t width, int64_t height);
    /// How many of the chain's last levels (`sizes`, largest first) one
    /// dispatch makes, and its record; the first level's source is the
    /// scene of the given size or the level before. With `spread`, the
    /// level before the small ones joins them as a spread first level where
    /// it is small enough and there is room.
    static BloomSmallConstants bloomSmallConstants(const std::vector<PostProcessMath::MipSize>& sizes,
                                                   int64_t sceneWidth, int64_t sceneHeight, bool spread = false);
    static ExposureReduceConstants exposureReduceConstants(int64_t width, int64_t height);
    static ExposureAdaptConstants exposureAdaptConstants(const PostProcessSettings& settings, float rate);
    /// `bloom` is the bloom input's size, when there is one.
    static TonemapConstants tonemapConstants(const PostProcessSettings& settings, std::optional<PostProcessMath::MipSize> bloom,
                                             bool exposure, int lutSize, float grainTime, float split);

private:
    /// The blurred scene, or with `folded` the reduced blur the output
    /// blends in; null when depth of field does not run.
    std::shared_ptr<GPUTexture> runDepthOfField(const std::shared_ptr<GPUTexture>& scene,
                                                const PostProcessSettings& settings, bool folded);
    /// A frame's automatic exposure while the chain runs. Its history
    /// textures are made when a dispatch first takes its group, after that
    /// dispatch's own textures, or at the end for a dispatch of its own, so
    /// the textures are made in one order either way.
    struct PendingExposure {
        const PostProcessSettings* settings = nullptr;
        float dt = 0;
        /// The image it meters, the one the output exposes.
        std::shared_ptr<GPUTexture> scene;
        bool prepared = false;
        /// Null when the history textures cannot be made.
        std::optional<ExposureConstants> record;
        /// Set once a dispatch has taken its group.
        bool metered = false;
    };
    /// The pending exposure's record, its textures made on first use; null
    /// when there is none or they cannot be made.
    const ExposureConstants* prepareExposure(PendingExposure& pending);
    /// Binds what the exposure's group reads and writes in the slots a
    /// dispatch names.
    void bindExposure(ComputePass& pass, const PendingExposure& pending, int64_t scene, int64_t previous,
                      int64_t adapted) const;
    /// With `exposure`, the small levels' dispatch meters it too where it can.
    std::shared_ptr<GPUTexture> runBloom(const std::shared_ptr<GPUTexture>& scene, PendingExposure* exposure);
    /// Meters the exposure by a dispatch of its own unless a dispatch has,
    /// and makes the result the current exposure; null when its textures
    /// cannot be made.
    std::shared_ptr<GPUTexture> finishExposure(PendingExposure& pending);
    std::shared_ptr<GPUTexture> lookedUpLUT(const std::string& name, AssetDatabase& database);

    /// The last name `lutTexture` was asked for, with the database's state
    /// then and the answer.
    struct LUTRequest {
        std::string name;
        std::weak_ptr<AssetDatabase> database;
        int64_t revision = 0;
        int64_t recordsRevision = 0;
        std::shared_ptr<GPUTexture> texture;
        /// The table size of `texture`, 0 without one.
        int size = 0;
    };

    /// Everything the depth-of-field record is made from, compared by bytes
    /// (a NaN setting then still matches itself).
    struct DepthOfFieldKey {
        std::array<float, 5> lens{};
        Mat4 projection = Mat4::identity;
        int64_t width = 0;
        int64_t height = 0;
    };
    const std::optional<DepthOfFieldConstants>& cachedDepthOfFieldConstants(const PostProcessSettings& settings,
                                                                            const Mat4& projection, int64_t width,
                                                                            int64_t height);
    int lutSize(const std::shared_ptr<GPUTexture>& lut) const;
    /// The output pipeline made for the steps `record` runs, kept per set;
    /// `tonemap` when it cannot be made. With `depthOfField` it also draws
    /// depth of field's blend (then also when `specialisedOutput` is off,
    /// with every other step kept).
    /// With `plainBlur` it draws only the plain read of the reduced blur.
    const std::shared_ptr<RenderPipeline>& outputPipeline(const TonemapConstants& record, bool depthOfField,
                                                          bool plainBlur = false);
    /// The folded blend's tiles, or null when they cannot be found.
    /// With `exposure`, the dispatch meters it too where it can.
    std::shared_ptr<GPUTexture> runDepthOfFieldTiles(const GPUTexture& scene, const DepthOfFieldConstants& record,
                                                     PendingExposure* exposure = nullptr);
    /// The tiles' image for a frame of the scene's size; false when it cannot be made.
    bool makeDepthOfFieldTilesTexture(const GPUTexture& scene);
    /// The image of the gather's tiles over the reduced image, with the
    /// programs for the tiles that take every tap and none; null when they
    /// cannot be made.
    std::shared_ptr<GPUTexture> gatherTilesFor(const DepthOfFieldConstants& record,
                                               std::shared_ptr<RenderPipeline>& every,
                                               std::shared_ptr<RenderPipeline>& none);
    /// The gather's tiles found by a dispatch of their own.
    void runGatherTiles(const DepthOfFieldConstants& record);
    /// The words the first step keeps for the gather's tiles, for `tiles`
    /// tiles of its own; false when they cannot be made.
    bool makeGatherBits(int64_t tiles);
    /// The gather's program for tiles that take `taps` taps, at the step's
    /// unit `unit` or (0) the record's, made on first use; null when it
    /// cannot be made.
    const std::shared_ptr<RenderPipeline>& fixedGatherPipeline(int32_t taps, float unit);

    std::shared_ptr<RenderDevice> device_;
    std::shared_ptr<ComputePipeline> exposure_, bloomSmall_, depthOfFieldTiles_;
    /// Bloom's small levels and the low tier's tiles, each with the
    /// exposure's group; null when they cannot be made.
    std::shared_ptr<ComputePipeline> bloomSmallExposure_, depthOfFieldTilesExposure_;
    /// The half-resolution first step with the high tier's blend tiles, and
    /// with the gather's tiles too; null when they cannot be made.
    std::shared_ptr<ComputePipeline> depthOfFieldPrefilterTiles_, depthOfFieldPrefilterGatherTiles_;
    /// Bloom's small levels' count of groups done with a spread first level.
    std::shared_ptr<GPUBuffer> bloomGroups_;
    /// Its groups' count, the blend tiles' kinds and its tiles' bits,
    /// zero-filled when made.
    std::shared_ptr<GPUBuffer> gatherBits_;
    int64_t gatherBitsTiles_ = 0;
    std::shared_ptr<RenderPipeline> bloomDown_, bloomUp_, tonemap_, depthOfFieldPipeline_,
        depthOfFieldQuarterPipeline_, depthOfFieldPrefilter_, depthOfFieldQuarterPrefilter_, depthOfFieldGather_;
    /// The half-resolution blend drawn tile by tile: the full blend, and
    /// only the reduced blur; null when they cannot be made.
    std::shared_ptr<RenderPipeline> depthOfFieldTiledPipeline_, depthOfFieldFarPipeline_;
    /// The gather drawn tile by tile: its tiles' dispatch, the full spiral,
    /// and by taps and unit (its bits) the fixed taps, at most two programs
    /// for each count of taps; the source they share.
    std::shared_ptr<ComputePipeline> gatherTiles_;
    std::shared_ptr<RenderPipeline> gatherTiledPipeline_;
    std::unordered_map<uint64_t, std::shared_ptr<RenderPipeline>> fixedGatherPipelines_;
    std::optional<ShaderSource> gatherTiledSource_;
    std::shared_ptr<GPUTexture> gatherTilesTexture_;
    bool gatherTilesUnavailable_ = false;
    std::shared_ptr<GPUSampler> pointSampler_;
    /// Clamped to the edge like the point reads: one filtered read stands in
    /// for four texel reads where a pass blends neighbours of a colour image.
    std::shared_ptr<GPUSampler> linearSampler_;
    std::optional<ShaderSource> tonemapSource_;
    /// By steps (bits 0 to 9) and tone curve (bits 10 on).
    std::unordered_map<uint32_t, std::shared_ptr<RenderPipeline>> outputPipelines_;
    std::shared_ptr<GPUTexture> black_;
    std::shared_ptr<GPURenderTarget> depthOfFieldTarget_;
    std::shared_ptr<GPUTexture> depthOfFieldTexture_;
    std::shared_ptr<GPURenderTarget> depthOfFieldHalf_, depthOfFieldGathered_;
    std::shared_ptr<GPUTexture> depthOfFieldHalfTexture_, depthOfFieldGatheredTexture_;
    std::shared_ptr<GPUTexture> depthOfFieldTilesTexture_;
    std::optional<BloomChain> bloomChain_;
    std::optional<ExposureTargets> exposureTargets_;
    std::optional<LUTCacheEntry> lutCache_;
    std::optional<LUTRequest> lastLUT_;
    /// The output could not be made with depth of field's blend: the blend
    /// keeps its own pass.
    bool foldUnavailable_ = false;
    /// The tiles or their program could not be made: the folded blend is
    /// drawn over the whole frame.
    bool tilesUnavailable_ = false;
    std::optional<DepthOfFieldKey> depthOfFieldKey_;
    std::optional<DepthOfFieldConstants> depthOfFieldRecord_;
    int exposureCurrent_ = 0;
    bool exposureValid_ = false;
    float grainTime_ = 0;
};

} // namespace quarn
