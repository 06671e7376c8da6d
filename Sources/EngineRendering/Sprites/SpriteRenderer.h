#pragma once
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineRendering/Sprites/Sprite.h"
#include "EngineRendering/Sprites/SpriteAtlas.h"
#include "EngineRendering/Sprites/SpriteBatch.h"

#include <array>
#include <map>
#include <memory>
#include <string>

namespace quarn {

class World;

/// Draws a world's sprites, and whatever else is added to `batch()`, inside
/// an open pass: one pipeline per blend mode, atlases under string keys and
/// a linear default sampler for atlases without their own. Main thread only.
class SpriteRenderer {
public:
    /// A depth test in the buffer's direction, or none. Sprites never write depth.
    struct DepthMode {
        bool isTested = true;
        bool reversedZ = false;
        static DepthMode tested(bool reversedZ) { return {true, reversedZ}; }
        static DepthMode none() { return {false, false}; }
        bool operator==(const DepthMode&) const = default;
    };

    /// Loads "sprite" from the bundle's "Shaders" and makes the three
    /// pipelines and the default sampler; throws the loader's or the device's error.
    SpriteRenderer(std::shared_ptr<RenderDevice> device, DepthMode depth,
                   const ResourceBundle& bundle = ResourceBundle::engineResources());
    SpriteRenderer(const SpriteRenderer&) = delete;
    SpriteRenderer& operator=(const SpriteRenderer&) = delete;

    SpriteBatch& batch() { return batch_; }
    const SpriteBatchStats& stats() const { return stats_; }
    DepthMode depthMode() const { return depthMode_; }

    /// Replaces whatever the key held.
    void registerAtlas(std::shared_ptr<SpriteAtlas> atlas, const std::string& key);
    std::shared_ptr<SpriteAtlas> atlas(const SpriteAtlasHandle& handle) const;

    /// Adds a quad for each visible sprite with a global transform whose
    /// atlas is registered and whose frame is in range; never clears.
    void draw(World& world);
    /// Draws and empties the batch; an empty batch touches nothing.
    SpriteBatchStats render(RenderPass& pass, const Mat4& viewProjection);

private:
    std::shared_ptr<RenderDevice> device_;
    DepthMode depthMode_;
    SpriteBatch batch_;
    SpriteBatchStats stats_;
    std::array<std::shared_ptr<RenderPipeline>, 3> pipelines_;
    std::shared_ptr<GPUSampler> defaultSampler_;
    std::map<std::string, std::shared_ptr<SpriteAtlas>, std::less<>> atlases_;
    SpriteBatchData prepared_;
};

/// An orthographic 2D camera: `zoom` screen pixels per world unit,
/// `rotation` counter-clockwise in radians.
struct SpriteCamera {
    vec2 position;
    float zoom = 1;
    float rotation = 0;
    vec2 viewport{1, 1};

    SpriteCamera() = default;
    SpriteCamera(vec2 position, float zoom, float rotation, vec2 viewport)
        : position(position), zoom(zoom), rotation(rotation), viewport(viewport) {}

    Mat4 viewProjection() const;
    /// The world point under a viewport pixel (top-left origin, y down).
    vec2 worldPosition(vec2 pixel) const;

    bool operator==(const SpriteCamera&) const = default;
};

} // namespace quarn
