/*
 * Gives a mesh-build part its form in a file and its view in the editor, along with the enum
 * texts, the colour conversion and the placement that go with it. encode and decode are a pair
 * held together by their key strings, and fieldHints uses those same keys, so a renamed or added
 * key has to be changed in step in all three. decode starts from a default part and lays the keys
 * it finds over it. The working fields that the building stages fill pass through neither
 * direction.
 */
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/MeshBuilds/MeshBuildCoding.h"
#include "EngineCore/Math/Math+Coding.h"

#include <cmath>

namespace quarn {

using componentCoding::readDefaulted;
using meshBuildCoding::readLenient;
using meshBuildCoding::readStrict;

// These texts go into files, so changing one changes the format. The switch has no default label,
// which lets a compiler warn when a new shape lacks a case; the new shape also belongs in allCases
// in the header, whose array size is fixed at 18.
std::string_view EnumText<MeshBuildShape>::name(MeshBuildShape value) {
    switch (value) {
    case MeshBuildShape::group: return "group";
    case MeshBuildShape::box: return "box";
    case MeshBuildShape::sphere: return "sphere";
    case MeshBuildShape::hemisphere: return "hemisphere";
    case MeshBuildShape::cylinder: return "cylinder";
    case MeshBuildShape::cone: return "cone";
    case MeshBuildShape::capsule: return "capsule";
    case MeshBuildShape::torus: return "torus";
    case MeshBuildShape::tube: return "tube";
    case MeshBuildShape::plane: return "plane";
    case MeshBuildShape::wedge: return "wedge";
    case MeshBuildShape::pyramid: return "pyramid";
    case MeshBuildShape::lathe: return "lathe";
    case MeshBuildShape::extrude: return "extrude";
    case MeshBuildShape::sculpt: return "sculpt";
    case MeshBuildShape::sweep: return "sweep";
    case MeshBuildShape::loft: return "loft";
    case MeshBuildShape::foliage: return "foliage";
    }
    // Reached when the value is none of the enumerators, for example 18 cast to the enum. Box is
    // also the shape a new part starts with.
    return "box";
}

std::string_view EnumText<MeshBuildProperty>::name(MeshBuildProperty value) {
    switch (value) {
    case MeshBuildProperty::position: return "position";
    case MeshBuildProperty::rotation: return "rotation";
    case MeshBuildProperty::scale: return "scale";
    }
    // The fallback for a value outside the three cases, which also keeps the function from ending
    // without a return.
    return "position";
}

// Works on the three channels separately, so an out-of-range channel does not disturb the others.
vec3 MeshBuildColor::linear(const vec3& srgb) {
    vec3 out;
    for (int i = 0; i < 3; ++i) {
        float c = srgb[i];
        // Negative input ends here as 0 and so never reaches the power below. NaN fails this
        // comparison and the next two, then passes through pow and comes out as NaN.
        if (c <= 0) {
            out[i] = 0;
            continue;
        }
        // Caps bright input, infinity included, so the result never exceeds 1.
        if (c > 1) c = 1;
        // The standard sRGB curve: a straight line near black, a power above it. For example 0.04
        // gives 0.04 / 12.92, about 0.0031, while 0.5 gives (0.555 / 1.055) to the power 2.4,
        // about 0.214.
        out[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return out;
}

// Scale is fixed at 1, so whatever is placed through this transform is not stretched by the part's
// size; code that needs the filled box has to apply size itself.
Transform MeshBuildPart::transform() const {
    return Transform(position, Quat::fromEulerDegrees(rotation), vec3(1, 1, 1));
}

// Builds the table in two passes: visible fields with their tooltips, steps and ranges, then a
// list of keys that are marked hidden. The keys name, shape and physicsMaterial get no entry in
// either pass.
FieldHintTable MeshBuildPart::fieldHints() {
    auto tip = [](const char* text) { return FieldHints{.tooltip = text}; };
    auto stepped = [](double step, const char* text) { return FieldHints{.step = step, .tooltip = text}; };
    // The text is optional because some ranged fields, such as opacity, have no tooltip. The range
    // is a hint for the editor; decode does not consult it.
    auto ranged = [](double lower, double upper, double step, std::optional<std::string> text = std::nullopt) {
        return FieldHints{.range = {{lower, upper}}, .step = step, .tooltip = std::move(text)};
    };
    FieldHintTable hints = {
        {"parent", tip("The part this one is attached to (moves with it)")},
        {"rotation", stepped(1, "Degrees")},
        {"size", stepped(0.05, "Meters: the box the shape fills")},
        {"position", stepped(0.05, "Meters, in the parent's space")},
        {"segments", ranged(3, 128, 1, "Smoothness of round shapes")},
        {"thickness", ranged(0.001, 100, 0.01, "Tube wall thickness")},
        {"color", FieldHints{.color = true, .srgb = true}},
        {"glow", FieldHints{.color = true, .srgb = true, .tooltip = "Emitted light color (black: none)"}},
        {"opacity", ranged(0, 1, 0.01)},
        {"metallic", ranged(0, 1, 0.01)},
        {"roughness", ranged(0, 1, 0.01)},
        {"glowStrength", ranged(0, 100, 0.1)},
        {"textureScale", stepped(0.1, "Texture repeats (per meter with World UV)")},
        {"worldUV",
         FieldHints{.displayName = "World UV", .tooltip = "Keep the texture's size in meters instead of stretching it"}},
        {"texture", tip("A texture asset (image or .proctex)")},
        {"material", tip("A material asset that replaces the look fields")},
        {"groom", tip("A .groom file: fur or hair grown on this part")},
    };
    // Edited by the tools that make them, not field by field.
    for (const char* key : {"bevel",     "profile", "mirror",   "repeat",  "blend", "smooth",    "resolution", "noise",
                            "path",      "radius",  "radii",    "closed",  "straight", "sections", "axis",     "deform",
                            "subdivide", "look",    "lookScale", "wear",   "grain", "cardSize",  "count",      "density",
                            "seed",      "on",      "along",    "open",    "ribbon"})
        hints.emplace(key, FieldHints{.hidden = true});
    return hints;
}

// Writes the keys in a fixed order, plain fields first.
void MeshBuildPart::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(shape, "shape");
    c.encode(parent, "parent");
    c.encode(position, "position");
    c.encode(rotation, "rotation");
    c.encode(size, "size");
    c.encode(segments, "segments");
    c.encode(thickness, "thickness");
    c.encode(color, "color");
    c.encode(opacity, "opacity");
    c.encode(texture, "texture");
    c.encode(textureScale, "textureScale");
    c.encode(worldUV, "worldUV");
    c.encode(metallic, "metallic");
    c.encode(roughness, "roughness");
    c.encode(glow, "glow");
    c.encode(glowStrength, "glowStrength");
    c.encode(material, "material");
    // From here on the fields are optionals, and leaving out an unset one keeps "not given"
    // distinct from a value that happens to equal some default. A new optional field needs a line
    // here and a matching read in decode.
    c.encodeIfPresent(bevel, "bevel");
    c.encodeIfPresent(profile, "profile");
    c.encodeIfPresent(mirror, "mirror");
    c.encodeIfPresent(repetition, "repeat");
    c.encodeIfPresent(path, "path");
    c.encodeIfPresent(radius, "radius");
    c.encodeIfPresent(radii, "radii");
    c.encodeIfPresent(closed, "closed");
    c.encodeIfPresent(straight, "straight");
    c.encodeIfPresent(sections, "sections");
    c.encodeIfPresent(axis, "axis");
    c.encodeIfPresent(deform, "deform");
    c.encodeIfPresent(subdivide, "subdivide");
    c.encodeIfPresent(look, "look");
    c.encodeIfPresent(lookScale, "lookScale");
    c.encodeIfPresent(wear, "wear");
    c.encodeIfPresent(grain, "grain");
    c.encodeIfPresent(blend, "blend");
    c.encodeIfPresent(smooth, "smooth");
    c.encodeIfPresent(resolution, "resolution");
    c.encodeIfPresent(noise, "noise");
    c.encodeIfPresent(cardSize, "cardSize");
    c.encodeIfPresent(count, "count");
    c.encodeIfPresent(density, "density");
    c.encodeIfPresent(seed, "seed");
    c.encodeIfPresent(on, "on");
    c.encodeIfPresent(along, "along");
    c.encodeIfPresent(open, "open");
    c.encodeIfPresent(ribbon, "ribbon");
    c.encodeIfPresent(groom, "groom");
    c.encodeIfPresent(physicsMaterial, "physicsMaterial");
}

namespace {

// An array of the element, else one element as a list of one, else unset.
template <class T>
std::optional<std::vector<T>> readListOrOne(KeyedDecodingContainer& c, const char* key) {
    // The array form is tried first. The read is lenient, so a value of another kind leaves the
    // list unset instead of failing, and the same key can be read again below.
    std::optional<std::vector<T>> list;
    readLenient(c, key, list);
    // Tests whether the list was read, not whether it has elements: an empty array is returned as
    // an empty list and is not retried as a single element.
    if (list) return list;
    std::optional<T> one;
    readLenient(c, key, one);
    // For example "on": "body" becomes a list holding just "body". When the key is absent both
    // reads leave their values unset and the function returns nullopt.
    if (one) return std::vector<T>{std::move(*one)};
    return std::nullopt;
}

} // namespace

// Reads into a part that already holds the header's defaults. Which reader a key uses is part of
// the format: moving a key from lenient to strict makes files fail that used to load, and the
// reverse hides a wrong value.
MeshBuildPart MeshBuildPart::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildPart p;
    readDefaulted(c, "name", p.name);
    readDefaulted(c, "shape", p.shape);
    readDefaulted(c, "parent", p.parent);
    readDefaulted(c, "position", p.position);
    readDefaulted(c, "rotation", p.rotation);
    readDefaulted(c, "size", p.size);
    readDefaulted(c, "segments", p.segments);
    readDefaulted(c, "thickness", p.thickness);
    readDefaulted(c, "color", p.color);
    readDefaulted(c, "opacity", p.opacity);
    readDefaulted(c, "texture", p.texture);
    readDefaulted(c, "textureScale", p.textureScale);
    readDefaulted(c, "worldUV", p.worldUV);
    readDefaulted(c, "metallic", p.metallic);
    readDefaulted(c, "roughness", p.roughness);
    readDefaulted(c, "glow", p.glow);
    readDefaulted(c, "glowStrength", p.glowStrength);
    readDefaulted(c, "material", p.material);
    // Strict and lenient reads alternate from here because the lines follow the order of encode,
    // not the kind of reader. Check the reader on each line before copying it for a new key.
    readStrict(c, "bevel", p.bevel);
    readStrict(c, "profile", p.profile);
    readStrict(c, "mirror", p.mirror);
    readStrict(c, "repeat", p.repetition);
    readStrict(c, "path", p.path);
    readLenient(c, "radius", p.radius);
    readStrict(c, "radii", p.radii);
    readLenient(c, "closed", p.closed);
    readLenient(c, "straight", p.straight);
    readStrict(c, "sections", p.sections);
    readLenient(c, "axis", p.axis);
    // Accepts one step as a bare object or several as an array. The field holds a list either way,
    // so a part read from the bare form is written back with an array of one.
    p.deform = readListOrOne<MeshBuildDeform>(c, "deform");
    readLenient(c, "subdivide", p.subdivide);
    readLenient(c, "look", p.look);
    readLenient(c, "lookScale", p.lookScale);
    readLenient(c, "wear", p.wear);
    readLenient(c, "grain", p.grain);
    readStrict(c, "blend", p.blend);
    readStrict(c, "smooth", p.smooth);
    readStrict(c, "resolution", p.resolution);
    readStrict(c, "noise", p.noise);
    readLenient(c, "cardSize", p.cardSize);
    readLenient(c, "count", p.count);
    readLenient(c, "density", p.density);
    readLenient(c, "seed", p.seed);
    // Takes a single name or an array of names, by the same rule as deform.
    p.on = readListOrOne<std::string>(c, "on");
    readLenient(c, "along", p.along);
    readLenient(c, "open", p.open);
    readLenient(c, "ribbon", p.ribbon);
    readLenient(c, "groom", p.groom);
    readLenient(c, "physicsMaterial", p.physicsMaterial);
    // The working fields still have their initial values here: reflection is (1, 1, 1),
    // curveRingStep is 1 and the gathered lists are empty, ready for the building stages.
    return p;
}

} // namespace quarn
