#pragma once
#include "Engine/Viewport/SelectionOutline.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/Frame.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/ShaderSource.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class DebugDraw;
struct GPUMesh;
class SceneRenderer;
struct SceneView;
class World;

/// Draws the selection outline into an editor view: a mask pass redraws the
/// selected meshes (and, when hidden parts are dimmed, the other opaque ones
/// as occluders) that the scene renderer gathered this frame, then a
/// full-screen triangle inside the selection's scissor composites the
/// outline over the view. One view at a time; main thread only.
///
/// Either `prepare` before the view's pass and `draw` inside it, or
/// `renderView` for both around `SceneRenderer::renderView`. The scene
/// renderer must have gathered the frame first (`beginViews`).
class SelectionOutlineRenderer {
public:
    /// The mask pass's push constants, both stages.
    struct MaskConstants {
        /// The view's projection × view.
        Mat4 viewProj;
        /// What the mask fragment stage writes.
        vec4 color{0, 0, 0, 0};
    };
    /// The composite pass's push constants.
    struct CompositeConstants {
        vec4 primaryColor{0, 0, 0, 0};
        vec4 secondaryColor{0, 0, 0, 0};
        /// (width in pixels, hidden opacity 0…1, search radius n, 0).
        vec4 params{0, 0, 0, 0};
        /// (mask width − 1, mask height − 1, 0, 0): the largest texel coordinates.
        std::array<int32_t, 4> maskMax{0, 0, 0, 0};
    };

    /// Loads "outline_mask" and "outline_composite" from the bundle's
    /// "Shaders" folder and makes the 1 × 1 mask and its sampler; throws the
    /// first error.
    SelectionOutlineRenderer(std::shared_ptr<RenderDevice> device, std::string maskLabel,
                             const ResourceBundle& bundle = ResourceBundle::engineResources());

    const std::shared_ptr<RenderDevice>& device() const { return device_; }
    /// Read at each prepare; the colours and hidden opacity again at each draw.
    SelectionOutlineStyle style{2, {1, 0.6f, 0.08f, 1}, {0.9f, 0.25f, 0.02f, 1}, 0.3f, true};
    const RenderTarget& mask() const { return *mask_; }
    /// The batches of the latest prepare.
    const SelectionOutline::Draws& lastDraws() const { return lastDraws_; }
    /// Where every "SelectionOutlineRenderer: " line goes, one whole line per
    /// call; standard output by default.
    std::function<void(const std::string&)> messageSink;

    /// Renders the mask of the selection for the view in a pass of its own
    /// and remembers what `draw` draws; runs outside the view's pass.
    void prepare(const std::vector<Entity>& selection, std::optional<Entity> primary, const World& world,
                 SceneRenderer& sceneRenderer, const SceneView& view, const RenderTarget& target, float pixelScale,
                 Frame& frame);
    /// The outline of the latest prepare into the view's open pass; nothing
    /// when that prepare left none. The scissor is reset afterwards.
    void draw(RenderPass& pass);
    /// `prepare`, then the scene renderer's view with the outline drawn over
    /// the scene and its debug drawing, under the caller's overlay.
    void renderView(const SceneView& view, SceneRenderer& sceneRenderer, const World& world,
                    const std::vector<Entity>& selection, std::optional<Entity> primary, const RenderTarget& into,
                    float pixelScale, Frame& frame, const DebugDraw* debugDraw = nullptr,
                    const std::function<void(RenderPass&)>& overlay = {});

    /// The position of the static-mesh vertex: stride 64, location 0.
    static const VertexLayout& vertexLayout();
    /// Position, joints and weights of the skinned vertex: stride 96, locations 0, 14, 15.
    static const VertexLayout& skinnedVertexLayout();
    /// The model matrix of a `MeshInstance`: stride 160, locations 3 to 6.
    static const VertexLayout& instanceLayout();

private:
    struct PipelineKey {
        enum class Kind : uint8_t { occluder, selected, visible, composite };
        Kind kind = Kind::composite;
        /// Occluders only.
        bool doubleSided = false;
        /// Occluders and the visible pass.
        bool reversedZ = false;
        /// Every kind but the composite.
        bool skinned = false;
        bool operator==(const PipelineKey&) const = default;
        static PipelineKey occluder(bool doubleSided, bool reversedZ, bool skinned) {
            return {Kind::occluder, doubleSided, reversedZ, skinned};
        }
        static PipelineKey selected(bool skinned) { return {Kind::selected, false, false, skinned}; }
        static PipelineKey visible(bool reversedZ, bool skinned) { return {Kind::visible, false, reversedZ, skinned}; }
        static PipelineKey composite() { return {}; }
    };
    struct PipelineKeyHash {
        size_t operator()(const PipelineKey& k) const noexcept {
            return size_t(k.kind) | size_t(k.doubleSided) << 2 | size_t(k.reversedZ) << 3 | size_t(k.skinned) << 4;
        }
    };
    /// What `draw` draws.
    struct Pending {
        ScissorRect scissor;
        float width = 0;
        int64_t radius = 0;
    };

    /// Cached; nothing (after a line, not remembered) when it can't be made.
    std::shared_ptr<RenderPipeline> pipeline(const PipelineKey& key);
    void print(const std::string& line) const;

    std::shared_ptr<RenderDevice> device_;
    std::unique_ptr<RenderTarget> mask_;
    SelectionOutline::Draws lastDraws_;
    ResourceBundle bundle_;
    ShaderSource maskShader_;
    std::optional<ShaderSource> skinnedMaskShader_;
    ShaderSource compositeShader_;
    std::unordered_map<PipelineKey, std::shared_ptr<RenderPipeline>, PipelineKeyHash> pipelines_;
    std::shared_ptr<GPUSampler> sampler_;
    std::optional<Pending> pending_;
    // Rebuilt by each prepare; kept for their capacity.
    std::vector<uint8_t> doubleSided_;
    std::vector<const GPUMesh*> meshes_;
};

static_assert(sizeof(SelectionOutlineRenderer::MaskConstants) == 80);
static_assert(offsetof(SelectionOutlineRenderer::MaskConstants, color) == 64);
static_assert(sizeof(SelectionOutlineRenderer::CompositeConstants) == 64);
static_assert(offsetof(SelectionOutlineRenderer::CompositeConstants, secondaryColor) == 16);
static_assert(offsetof(SelectionOutlineRenderer::CompositeConstants, params) == 32);
static_assert(offsetof(SelectionOutlineRenderer::CompositeConstants, maskMax) == 48);

} // namespace quarn
