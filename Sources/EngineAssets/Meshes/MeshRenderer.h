#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

class JSONValue;

/// Makes an entity visible as a mesh drawn with a material, with the
/// entity's own tint, opacity, emission and shadow flags on top of the
/// material. Pure data; render preparation reads it every frame.
struct MeshRenderer {
    static constexpr std::string_view componentName = "MeshRenderer";
    /// emissiveStrength 0 … 64 step 0.1 and the two emission tooltips.
    static FieldHintTable fieldHints();

    MeshHandle mesh;
    MaterialHandle material;
    /// Linear RGB multiplying the material's surface colour (not emission).
    vec3 tint{1, 1, 1};
    /// Below 1 the entity is drawn as transparent whatever its material says.
    float opacity = 1;
    bool castsShadows = true;
    bool receivesShadows = true;
    /// False leaves the entity out of every pass, shadows included.
    bool isVisible = true;
    vec3 emissiveTint{1, 1, 1};
    float emissiveStrength = 1;

    MeshRenderer() = default;
    MeshRenderer(MeshHandle mesh, MaterialHandle material, vec3 tint = vec3(1), float opacity = 1,
                 bool castsShadows = true, bool receivesShadows = true, bool isVisible = true,
                 vec3 emissiveTint = vec3(1), float emissiveStrength = 1)
        : mesh(std::move(mesh)), material(std::move(material)), tint(tint), opacity(opacity),
          castsShadows(castsShadows), receivesShadows(receivesShadows), isVisible(isVisible),
          emissiveTint(emissiveTint), emissiveStrength(emissiveStrength) {}

    bool operator==(const MeshRenderer&) const = default;

    /// All nine keys, always.
    void encode(Encoder& encoder) const;
    /// "mesh" and "material" are required; every other key may be missing or
    /// null and takes its default; a wrong JSON type fails.
    static MeshRenderer decode(Decoder& decoder);
    /// The tints, opacity, strength and switches written in place as
    /// `decode` would read them; false for the handles and anything else.
    bool writeField(std::span<const std::string> path, const JSONValue& json);
};

} // namespace quarn
