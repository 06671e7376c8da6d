/*
 * Ties the path description types to their JSON form and to the hints that describe their fields.
 * PathBuild is the root: encoding or decoding it brings in its points, profiles, pieces, terrain
 * and junctions through their own encode and decode, while fileData and fromFileData wrap the
 * whole in file text. Each decode starts from a default-built object and overwrites just the keys
 * it finds, so the member initialisers in the header double as the file format's defaults. Values
 * pass through without range checks. The key strings in fieldHints, encode and decode have to stay
 * the same, because nothing here links them.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

namespace {

// Overwrites the field only when the key yields a value, so a missing key keeps what the caller's
// object already holds. That makes it necessary to pass a field of a default-built object. A value
// of the wrong type still throws instead of falling back to the default.
template <class T>
void decodePathKey(KeyedDecodingContainer& c, const char* key, T& field) {
    // The whole field is replaced, never merged: a decoded list takes the place of a default list,
    // even when the decoded one is empty.
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = std::move(*value);
}

// The bounds are a hint and limit nothing here: a file with a width of 0 decodes to 0 although the
// profile hint starts at 0.001. Code that uses a value has to apply its own limits.
FieldHints pathRange(double lower, double upper, double step, const char* tooltip = nullptr) {
    FieldHints hints{.range = {{lower, upper}}, .step = step};
    // A null tooltip leaves the hint's own default in place, and the check keeps a null pointer
    // from being assigned as text.
    if (tooltip) hints.tooltip = tooltip;
    return hints;
}

// For fields with no natural bounds, such as positions and offsets: only the step is set, and the
// range stays at its default.
FieldHints pathStep(double step, const char* tooltip = nullptr) {
    FieldHints hints{.step = step};
    if (tooltip) hints.tooltip = tooltip;
    return hints;
}

// Sets both flags together, so the color fields of profiles and pieces are all described as sRGB.
FieldHints pathColour(const char* tooltip = nullptr) {
    FieldHints hints{.color = true, .srgb = true};
    if (tooltip) hints.tooltip = tooltip;
    return hints;
}

} // namespace

// These strings are what files store, so renaming one makes existing files with the old name fail
// to decode. A new kind needs a case here and also an entry in allCases, whose size is written out
// as 7.
std::string_view EnumText<PathKind>::name(PathKind kind) {
    switch (kind) {
    case PathKind::road: return "road";
    case PathKind::rail: return "rail";
    case PathKind::river: return "river";
    case PathKind::fence: return "fence";
    case PathKind::cable: return "cable";
    case PathKind::wall: return "wall";
    case PathKind::custom: return "custom";
    }
    // Reached only by a value outside the enumerators, for example from a cast. The switch has no
    // default, which lets compilers warn when a new kind lacks its case.
    return "custom";
}

std::string_view EnumText<PathProfileShape>::name(PathProfileShape shape) {
    switch (shape) {
    case PathProfileShape::flat: return "flat";
    case PathProfileShape::box: return "box";
    case PathProfileShape::tube: return "tube";
    case PathProfileShape::custom: return "custom";
    }
    // The fallback is flat, the shape a default-built profile has, and not custom as for kinds: a
    // custom shape relies on an outline in points, which may be empty.
    return "flat";
}

// MARK: Points

FieldHintTable PathPoint::fieldHints() {
    return {
        {"position", pathStep(0.1, "Meters (y is ignored when following a terrain)")},
        {"bank", pathRange(-89, 89, 1, "Degrees; positive lowers the right side")},
        {"width", pathRange(0.01, 100, 0.05, "Multiplies the profiles' widths here")},
    };
}

// A point read from the short array form is written back as an object, so [1, 2, 3] comes out with
// position, bank 0 and width 1.
void PathPoint::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(position, "position");
    c.encode(bank, "bank");
    c.encode(width, "width");
}

// Tries the short form first, then reads the same decoder again as an object. An array of three
// numbers gives a point with bank 0 and width 1.
PathPoint PathPoint::decode(Decoder& decoder) {
    try {
        // Only DecodingError leads to the second attempt; any other exception leaves the function
        // at once.
        return PathPoint(Coding<vec3>::decode(decoder));
    } catch (const DecodingError&) {
        // Not three bare numbers: the object form, whose error is the one reported.
    }
    KeyedDecodingContainer c = decoder.container();
    PathPoint p;
    // Even the position is optional in the object form: an empty object decodes to a point at the
    // origin with bank 0 and width 1.
    decodePathKey(c, "position", p.position);
    decodePathKey(c, "bank", p.bank);
    decodePathKey(c, "width", p.width);
    return p;
}

// MARK: Profiles

PathProfile::PathProfile(std::string name, PathProfileShape shape, float width, float height, vec2 offset,
                         int64_t sides, std::vector<vec2> points, bool closedShape, float sag, vec3 color,
                         float opacity, float metallic, float roughness, vec3 glow, std::string texture,
                         vec2 textureScale, std::string material, bool collider)
    : name(std::move(name)), shape(shape), width(width), height(height), offset(offset), sides(sides),
      points(std::move(points)), closedShape(closedShape), sag(sag), color(color), opacity(opacity),
      metallic(metallic), roughness(roughness), glow(glow), texture(std::move(texture)), textureScale(textureScale),
      material(std::move(material)), collider(collider) {}

// The name and shape keys have no hint. A new field needs its key here only if it wants one, but
// it needs matching lines in encode and decode or it is lost on saving.
FieldHintTable PathProfile::fieldHints() {
    return {
        {"width", pathRange(0.001, 200, 0.05, "Meters across (a tube's diameter)")},
        {"height", pathRange(0.001, 200, 0.05, "Meters tall (box)")},
        {"offset", pathStep(0.05, "[right, up] meters from the centerline")},
        {"sides", pathRange(3, 32, 1, "Corners of a tube")},
        {"points", tipHints("Custom outline: [right, up] meters, counter-clockwise seen along the path")},
        {"closedShape", tipHints("Join a custom outline's last point to its first")},
        {"sag", pathRange(0, 50, 0.05, "How far each span between control points hangs (cables)")},
        {"color", pathColour()},
        {"glow", pathColour("Emitted light color (black: none)")},
        {"opacity", pathRange(0, 1, 0.01)},
        {"metallic", pathRange(0, 1, 0.01)},
        {"roughness", pathRange(0, 1, 0.01)},
        {"texture", tipHints("An image or .proctex under Assets/")},
        {"textureScale", pathStep(0.05, "Repeats across, and per meter along")},
        {"material", tipHints("A material asset that replaces the look fields")},
        {"collider", tipHints("A triangle-mesh collider, so things can stand on it")},
    };
}

// Writes the fields of all shapes whatever the current shape is, so a tube keeps its unused height
// and outline points, and switching back after a reload finds them again.
void PathProfile::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(shape, "shape");
    c.encode(width, "width");
    c.encode(height, "height");
    c.encode(offset, "offset");
    c.encode(sides, "sides");
    c.encode(points, "points");
    c.encode(closedShape, "closedShape");
    c.encode(sag, "sag");
    c.encode(color, "color");
    c.encode(opacity, "opacity");
    c.encode(metallic, "metallic");
    c.encode(roughness, "roughness");
    c.encode(glow, "glow");
    c.encode(texture, "texture");
    c.encode(textureScale, "textureScale");
    c.encode(material, "material");
    c.encode(collider, "collider");
}

// An empty object decodes to the default profile: a flat surface 4 meters wide. Fields are not
// checked against each other, so a custom shape without points is accepted here.
PathProfile PathProfile::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PathProfile p;
    decodePathKey(c, "name", p.name);
    decodePathKey(c, "shape", p.shape);
    decodePathKey(c, "width", p.width);
    decodePathKey(c, "height", p.height);
    decodePathKey(c, "offset", p.offset);
    decodePathKey(c, "sides", p.sides);
    decodePathKey(c, "points", p.points);
    decodePathKey(c, "closedShape", p.closedShape);
    decodePathKey(c, "sag", p.sag);
    decodePathKey(c, "color", p.color);
    decodePathKey(c, "opacity", p.opacity);
    decodePathKey(c, "metallic", p.metallic);
    decodePathKey(c, "roughness", p.roughness);
    decodePathKey(c, "glow", p.glow);
    decodePathKey(c, "texture", p.texture);
    decodePathKey(c, "textureScale", p.textureScale);
    decodePathKey(c, "material", p.material);
    decodePathKey(c, "collider", p.collider);
    return p;
}

// MARK: Pieces

PathPiece::PathPiece(std::string name, std::string asset, std::string material, MeshBuildShape shape, vec3 size,
                     vec3 color, float metallic, float roughness, float spacing, float start, vec3 offset,
                     vec3 rotation, float scale, bool upright, bool mirror, bool collider)
    : name(std::move(name)), asset(std::move(asset)), material(std::move(material)), shape(shape), size(size),
      color(color), metallic(metallic), roughness(roughness), spacing(spacing), start(start), offset(offset),
      rotation(rotation), scale(scale), upright(upright), mirror(mirror), collider(collider) {}

FieldHintTable PathPiece::fieldHints() {
    return {
        {"asset", tipHints("A .meshbuild, or asset:<id>#mesh/<name> (blank: the shape below)")},
        {"size", pathStep(0.05, "Meters: the box the shape fills")},
        {"color", pathColour()},
        {"metallic", pathRange(0, 1, 0.01)},
        {"roughness", pathRange(0, 1, 0.01)},
        {"spacing", pathRange(0.05, 1000, 0.1, "Meters between pieces")},
        {"start", pathRange(0, 10000, 0.1, "Meters before the first piece")},
        {"offset", pathStep(0.05, "[right, up, forward] meters from the centerline")},
        {"rotation", pathStep(1, "Extra rotation, degrees")},
        {"scale", pathRange(0.01, 100, 0.05)},
        {"upright", tipHints("Stand straight up instead of tilting with slope and bank")},
        {"mirror", tipHints("Also place one on the other side")},
        {"collider", tipHints("A box collider on each built-in piece")},
    };
}

void PathPiece::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(asset, "asset");
    c.encode(material, "material");
    c.encode(shape, "shape");
    c.encode(size, "size");
    c.encode(color, "color");
    c.encode(metallic, "metallic");
    c.encode(roughness, "roughness");
    c.encode(spacing, "spacing");
    c.encode(start, "start");
    c.encode(offset, "offset");
    c.encode(rotation, "rotation");
    c.encode(scale, "scale");
    c.encode(upright, "upright");
    c.encode(mirror, "mirror");
    c.encode(collider, "collider");
}

// Keeps asset and shape side by side without choosing between them; the rule that a blank asset
// means the built-in shape is left to the code that uses the piece.
PathPiece PathPiece::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PathPiece p;
    decodePathKey(c, "name", p.name);
    decodePathKey(c, "asset", p.asset);
    decodePathKey(c, "material", p.material);
    decodePathKey(c, "shape", p.shape);
    decodePathKey(c, "size", p.size);
    decodePathKey(c, "color", p.color);
    decodePathKey(c, "metallic", p.metallic);
    decodePathKey(c, "roughness", p.roughness);
    decodePathKey(c, "spacing", p.spacing);
    decodePathKey(c, "start", p.start);
    decodePathKey(c, "offset", p.offset);
    decodePathKey(c, "rotation", p.rotation);
    decodePathKey(c, "scale", p.scale);
    decodePathKey(c, "upright", p.upright);
    decodePathKey(c, "mirror", p.mirror);
    decodePathKey(c, "collider", p.collider);
    return p;
}

// MARK: Terrain link and junctions

FieldHintTable PathTerrain::fieldHints() {
    return {
        {"asset", tipHints("A .terrain to follow (blank: off)")},
        {"offset", pathStep(0.1, "The terrain's origin in the path's space (zero when both are placed at the same "
                                 "spot)")},
        {"height", pathRange(-100, 100, 0.01, "Meters above the ground")},
    };
}

// Looks at the text alone and opens nothing, so a name whose file does not exist still counts as
// on. The trimming is for this test only; the stored asset keeps its blanks.
bool PathTerrain::isOn() const { return !utf8::trimmingSpacesAndTabs(asset).empty(); }

void PathTerrain::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(asset, "asset");
    c.encode(offset, "offset");
    c.encode(height, "height");
}

// Without an asset key the name stays blank, so isOn is false even if the file gives an offset or
// a height.
PathTerrain PathTerrain::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PathTerrain t;
    decodePathKey(c, "asset", t.asset);
    decodePathKey(c, "offset", t.offset);
    decodePathKey(c, "height", t.height);
    return t;
}

FieldHintTable PathJunction::fieldHints() {
    return {
        {"path", tipHints("The other .path this one meets or crosses")},
        {"radius", pathRange(0, 100, 0.1, "Meters: how round the corners are where the roads meet")},
        {"offset", pathStep(0.1, "The other path's origin in this path's space (zero when both are placed at the "
                                 "same spot)")},
    };
}

void PathJunction::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(path, "path");
    c.encode(radius, "radius");
    c.encode(offset, "offset");
}

// Stores just the reference to the other path and does not load it. A missing radius becomes 3
// meters, whereas an explicit 0 is kept as 0.
PathJunction PathJunction::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PathJunction j;
    decodePathKey(c, "path", j.path);
    decodePathKey(c, "radius", j.radius);
    decodePathKey(c, "offset", j.offset);
    return j;
}

// MARK: The path build

PathBuild::PathBuild(PathKind kind, std::vector<PathPoint> points, bool closed, bool smooth, float spacing,
                     float bank, float autoBank, std::vector<PathProfile> profiles, std::vector<PathPiece> pieces,
                     PathTerrain terrain, std::vector<PathJunction> junctions)
    : kind(kind), points(std::move(points)), closed(closed), smooth(smooth), spacing(spacing), bank(bank),
      autoBank(autoBank), profiles(std::move(profiles)), pieces(std::move(pieces)), terrain(std::move(terrain)),
      junctions(std::move(junctions)) {}

// Covers the path's own switches and numbers; points, profiles, pieces, terrain and junctions
// describe their fields in their own tables.
FieldHintTable PathBuild::fieldHints() {
    return {
        {"closed", tipHints("Join the end back to the start (a loop)")},
        {"smooth", tipHints("Round the curve through the points (off: straight lines)")},
        {"spacing", pathRange(0.05, 50, 0.05, "Meters between samples along the curve")},
        {"bank", pathRange(-89, 89, 1, "Degrees added to every point's bank")},
        {"autoBank", pathRange(-60, 60, 1, "Extra bank in tight turns, up to this many degrees")},
    };
}

void PathBuild::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(kind, "kind");
    c.encode(points, "points");
    c.encode(closed, "closed");
    c.encode(smooth, "smooth");
    c.encode(spacing, "spacing");
    c.encode(bank, "bank");
    c.encode(autoBank, "autoBank");
    c.encode(profiles, "profiles");
    c.encode(pieces, "pieces");
    c.encode(terrain, "terrain");
    // Leaving out the key is lossless because junctions defaults to an empty list. The same
    // shortcut would break points and profiles, whose defaults are not empty: a path saved with no
    // profiles would come back with one default surface.
    if (!junctions.empty()) c.encode(junctions, "junctions");
}

// Missing and empty differ for lists: without a points key the path keeps its two default points
// at x = -10 and x = 10, while an empty array leaves it with none. The result is built in a local,
// so a failure part way through yields no half-filled path.
PathBuild PathBuild::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PathBuild b;
    decodePathKey(c, "kind", b.kind);
    decodePathKey(c, "points", b.points);
    decodePathKey(c, "closed", b.closed);
    decodePathKey(c, "smooth", b.smooth);
    decodePathKey(c, "spacing", b.spacing);
    decodePathKey(c, "bank", b.bank);
    decodePathKey(c, "autoBank", b.autoBank);
    decodePathKey(c, "profiles", b.profiles);
    decodePathKey(c, "pieces", b.pieces);
    decodePathKey(c, "terrain", b.terrain);
    decodePathKey(c, "junctions", b.junctions);
    return b;
}

std::string PathBuild::fileData() const { return AssetJSON::encode(*this); }

// Returns a new object instead of filling an existing one, so a caller's current path is untouched
// when the text fails to parse or decode.
PathBuild PathBuild::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<PathBuild>(bytes); }

} // namespace quarn
