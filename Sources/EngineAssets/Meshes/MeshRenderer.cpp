#include "EngineAssets/Meshes/MeshRenderer.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/World/FieldWrites.h"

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

bool MeshRenderer::writeField(std::span<const std::string> path, const JSONValue& json) {
    if (path.empty()) return false;
    const std::string& key = path[0];
    std::span<const std::string> rest = path.subspan(1);
    if (key == "tint") return fieldWrites::write(tint, rest, json);
    if (key == "opacity") return fieldWrites::write(opacity, rest, json);
    if (key == "castsShadows") return fieldWrites::write(castsShadows, rest, json);
    if (key == "receivesShadows") return fieldWrites::write(receivesShadows, rest, json);
    if (key == "isVisible") return fieldWrites::write(isVisible, rest, json);
    if (key == "emissiveTint") return fieldWrites::write(emissiveTint, rest, json);
    if (key == "emissiveStrength") return fieldWrites::write(emissiveStrength, rest, json);
    return false;
}

} // namespace quarn
