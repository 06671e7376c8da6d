/*
 * Saves, loads and edits in place the per-entity drawing settings. `encode`, `decode` and
 * `writeField` each spell out the same key strings by hand, so a new or renamed field has to be
 * changed in all three to survive a save and stay editable.
 */
#include "EngineAssets/Meshes/MeshRenderer.h"

#include "EngineCore/CodingDefaults.h"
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

// Values equal to their defaults are written too, so a stored entity keeps its look even if a
// default in the struct changes later.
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
    // Starts from the member defaults, which is what a missing optional key leaves in place.
    MeshRenderer r;
    r.mesh = c.decode<MeshHandle>("mesh");
    r.material = c.decode<MaterialHandle>("material");
    readDefaulted(c, "tint", r.tint);
    readDefaulted(c, "opacity", r.opacity);
    readDefaulted(c, "castsShadows", r.castsShadows);
    readDefaulted(c, "receivesShadows", r.receivesShadows);
    readDefaulted(c, "isVisible", r.isVisible);
    readDefaulted(c, "emissiveTint", r.emissiveTint);
    readDefaulted(c, "emissiveStrength", r.emissiveStrength);
    return r;
}

// The first path element picks the field and the remainder goes to the field's own writer, so for
// "tint" an empty remainder addresses the whole vector.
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
    // "mesh" and "material" end here as well, leaving the component unchanged.
    return false;
}

} // namespace quarn
