#include "EngineAssets/Meshes/MeshRenderer.h"

#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

FieldHintTable MeshRenderer::fieldHints() {
    return {
        {"emissiveStrength",
         FieldHints{.range = {{0, 64}}, .step = 0.1, .tooltip = "Scales the material's emissive light for this entity"}},
        {"emissiveTint",
         FieldHints{.tooltip = "Multiplies the material's emissive color (tint does not affect emission)"}},
    };
}

void MeshRenderer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(mesh, "mesh");
    c.encode(material, "material");
    c.encode(tint, "tint");
    c.encode(opacity, "opacity");
    c.encode(castsShadows, "castsShadows");
    c.encode(receivesShadows, "receivesShadows");
    c.encode(isVisible, "isVisible");
    c.encode(emissiveTint, "emissiveTint");
    c.encode(emissiveStrength, "emissiveStrength");
}

MeshRenderer MeshRenderer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshRenderer r;
    r.mesh = c.decode<MeshHandle>("mesh");
    r.material = c.decode<MaterialHandle>("material");
    r.tint = c.decodeIfPresent<vec3>("tint").value_or(r.tint);
    r.opacity = c.decodeIfPresent<float>("opacity").value_or(r.opacity);
    r.castsShadows = c.decodeIfPresent<bool>("castsShadows").value_or(r.castsShadows);
    r.receivesShadows = c.decodeIfPresent<bool>("receivesShadows").value_or(r.receivesShadows);
    r.isVisible = c.decodeIfPresent<bool>("isVisible").value_or(r.isVisible);
    r.emissiveTint = c.decodeIfPresent<vec3>("emissiveTint").value_or(r.emissiveTint);
    r.emissiveStrength = c.decodeIfPresent<float>("emissiveStrength").value_or(r.emissiveStrength);
    return r;
}

} // namespace quarn
