#pragma once
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/ShaderSource.h"
#include "EngineScene/World/Entity.h"
#include "EngineText/Font.h"
#include "EngineText/GlyphAtlas.h"
#include "EngineText/TextMesh.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class AssetDatabase;
class World;

/// Draws the world's `TextMesh` components as distance-field glyph quads in
/// the scene's main pass: laid out again only when a layout input changes,
/// farthest first, alpha-blended and depth-tested without writing depth.
/// Main thread only.
class WorldTextRenderer {
public:
    /// The inputs that decide a text's geometry, compared exactly.
    struct LayoutKey {
        std::string text;
        std::string font;
        float size = 0;
        TextAlignment alignment = TextAlignment::center;
        TextVerticalAlignment verticalAlignment = TextVerticalAlignment::middle;
        float lineSpacing = 0;
        float maxWidth = 0;
        bool operator==(const LayoutKey&) const = default;
        static LayoutKey of(const TextMesh& mesh);
        /// Equal to `of(mesh)`, without copying the strings.
        bool matches(const TextMesh& mesh) const;
    };

    struct Cached {
        LayoutKey key;
        /// Shared with this frame's items, so reuse copies no vertices.
        std::shared_ptr<const TextMeshGeometry> geometry;
        int64_t fontRevision = 0;
        /// The prepare that last saw the entity.
        uint64_t seenAt = 0;
    };

    /// Uploaded as is at uniform slot 2 of both stages.
    struct DrawUniforms {
        Mat4 model;
        /// Camera right axis; w 1 for a billboard.
        std::array<float, 4> right{1, 0, 0, 0};
        /// Camera up axis; w 1 when single-sided.
        std::array<float, 4> up{0, 1, 0, 0};
        std::array<float, 4> color{0, 0, 0, 0};
        std::array<float, 4> emissive{0, 0, 0, 0};
        /// w: the outline's reach in distance-field units (4 × ems).
        std::array<float, 4> outlineColor{0, 0, 0, 0};
        /// w: the glow's reach, as the outline's.
        std::array<float, 4> glowColor{0, 0, 0, 0};
        bool operator==(const DrawUniforms&) const = default;

        static DrawUniforms of(const TextMesh& mesh, const Mat4& model);
    };

    struct Item {
        DrawUniforms uniforms;
        vec3 position;
        std::shared_ptr<const TextMeshGeometry> geometry;
    };

    /// Where printed lines go; standard output unless replaced.
    std::function<void(const std::string&)> print;

    /// Loads "text3d" from the bundle's "Shaders" and makes the sampler;
    /// throws the loader's or the device's error. No pipeline is made yet.
    explicit WorldTextRenderer(std::shared_ptr<RenderDevice> device,
                               const ResourceBundle& bundle = ResourceBundle::engineResources());
    WorldTextRenderer(const WorldTextRenderer&) = delete;
    WorldTextRenderer& operator=(const WorldTextRenderer&) = delete;

    /// Builds this frame's items; `assets` resolves font names.
    void prepare(World& world, const AssetDatabase* assets);
    /// Draws the items farthest first inside the open pass, whose frame
    /// uniforms carry the view-projection.
    void draw(RenderPass& pass, const Mat4& view, const vec3& eye, bool reversedZ);

    /// The font for a text's font name, the bundled font when it cannot be
    /// loaded; null only when the bundled font cannot be loaded either.
    std::shared_ptr<const Font> font(const std::string& name, const AssetDatabase* assets);
    /// Loads a font by name without caching: "asset:" references through the
    /// database, else the name as a path inside the project's Assets folder
    /// or root (an absolute path only when inside them). Names holding "..",
    /// NUL or control characters, and anything reached outside the project,
    /// load nothing.
    static std::shared_ptr<const Font> loadFont(const std::string& name, const AssetDatabase* assets);
    /// The files `loadFont` would try, in order, with the face index.
    static std::vector<std::filesystem::path> fontCandidates(const std::string& name, const AssetDatabase* assets,
                                                             int64_t& faceIndex);

    const std::vector<Item>& items() const { return items_; }
    const std::unordered_map<Entity, Cached>& cache() const { return cache_; }
    const GlyphAtlas& atlas() const { return atlas_; }
    bool hasPipeline(bool reversedZ) const { return pipelines_.contains(reversedZ); }
    int64_t fontRevision() const { return fontRevision_; }

private:
    std::shared_ptr<RenderPipeline> pipeline(bool reversedZ);
    std::shared_ptr<const Font> bundledFont();

    GlyphAtlas atlas_;
    std::shared_ptr<RenderDevice> device_;
    ShaderSource shader_;
    std::shared_ptr<GPUSampler> sampler_;
    std::map<bool, std::shared_ptr<RenderPipeline>> pipelines_;
    std::unordered_map<Entity, Cached> cache_;
    std::map<std::string, std::shared_ptr<const Font>, std::less<>> fonts_;
    std::shared_ptr<const Font> bundled_;
    int64_t fontRevision_ = 0;
    std::vector<Item> items_;
    std::vector<std::pair<float, size_t>> order_;
    uint64_t prepares_ = 0;
    // The identity and write counts of the text and global-transform stores,
    // the font revision and the asset database at the last full prepare:
    // while they hold, every item would come out the same.
    std::array<uint64_t, 6> prepared_{};
    bool preparedValid_ = false;
    std::array<uint64_t, 6> preparedStamp(const World& world, const AssetDatabase* assets) const;
};

static_assert(sizeof(WorldTextRenderer::DrawUniforms) == 160);
static_assert(offsetof(WorldTextRenderer::DrawUniforms, right) == 64);
static_assert(offsetof(WorldTextRenderer::DrawUniforms, up) == 80);
static_assert(offsetof(WorldTextRenderer::DrawUniforms, color) == 96);
static_assert(offsetof(WorldTextRenderer::DrawUniforms, emissive) == 112);
static_assert(offsetof(WorldTextRenderer::DrawUniforms, outlineColor) == 128);
static_assert(offsetof(WorldTextRenderer::DrawUniforms, glowColor) == 144);

} // namespace quarn
