#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/GraphicsEnums.h"
#include "EngineGraphics/RenderQuality.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineGraphics/Upscaler.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

class World;
class PhysicsWorld;
class PhysicsWorld2D;

/// The "runtime" section of a project file and of a cooked pack's manifest:
/// the start-up window and renderer settings and the physics settings a game
/// ships with. Every setting is optional; an absent one leaves what the
/// receiving side would use anyway. Decoding fails only on a wrong JSON type
/// or an unknown quality or backend name; ranges are checked by
/// `validationError()` alone.
struct ProjectRuntimeSettings {
    struct Window {
        std::optional<std::string> title;
        /// 64 ... 16384.
        std::optional<int64_t> width;
        std::optional<int64_t> height;
        std::optional<bool> vsync;
        std::optional<RenderQuality> quality;
        std::optional<bool> showDebugOverlay;
        /// A RenderResolution text ("native", "1080p", "1920x1080", "1.5x", ...).
        std::optional<std::string> renderResolution;
        /// An Upscaler text ("bilinear", "fsr1", "taau", ...).
        std::optional<std::string> upscaler;
        /// 0 ... 4.
        std::optional<float> upscalerSharpness;
        /// 1, 2, 4 or 8.
        std::optional<int64_t> msaa;
        std::optional<GraphicsBackend> backend;
        std::optional<int64_t> minWidth;
        std::optional<int64_t> minHeight;
        std::optional<bool> allowLargerThanScreen;

        /// All fourteen fields absent.
        bool isEmpty() const;
        /// None when the text is absent or not a resolution.
        std::optional<RenderResolution> parsedRenderResolution() const;
        /// None when the text is absent or not an upscaler. `upscalerSharpness`,
        /// when set, replaces the sharpness of fsr1, taau and fsr3.
        std::optional<Upscaler> parsedUpscaler() const;

        void encode(Encoder& encoder) const;
        static Window decode(Decoder& decoder);
        friend bool operator==(const Window&, const Window&) = default;
    };

    struct Physics {
        /// The 3D world's gravity, three numbers.
        std::optional<vec3> gravity;
        /// The 2D world's gravity, two numbers.
        std::optional<vec2> gravity2D;
        /// Seconds, 0.001 ... 0.2.
        std::optional<double> fixedTimestep;

        bool isEmpty() const;
        void encode(Encoder& encoder) const;
        static Physics decode(Decoder& decoder);
        friend bool operator==(const Physics&, const Physics&) = default;
    };

    std::optional<Window> window;
    std::optional<Physics> physics;

    static constexpr std::array<int64_t, 2> windowSizeRange = {64, 16384};
    static constexpr std::array<int64_t, 4> msaaCounts = {1, 2, 4, 8};
    static constexpr std::array<double, 2> fixedTimestepRange = {0.001, 0.2};

    /// The first problem, in a fixed order of thirteen checks, as a message
    /// naming the dotted key ("runtime.window.width must be in 64...16384");
    /// none when every present setting is acceptable.
    std::optional<std::string> validationError() const;
    /// Both groups absent or empty.
    bool isEmpty() const;

    /// Sets the world's fixed step when `physics.fixedTimestep` is finite and
    /// above zero; otherwise the world is unchanged. Ranges are not checked.
    void apply(World& world) const;
    /// Sets the 3D world's gravity when `physics.gravity` is present.
    void apply(PhysicsWorld& world) const;
    /// Sets the 2D world's gravity when `physics.gravity2D` is present.
    void apply(PhysicsWorld2D& world) const;

    void encode(Encoder& encoder) const;
    static ProjectRuntimeSettings decode(Decoder& decoder);
    friend bool operator==(const ProjectRuntimeSettings&, const ProjectRuntimeSettings&) = default;
};

} // namespace quarn
