/*
 * Turns the navigation bake settings and the area component into keyed data and back, converts one
 * into the other, and supplies the area's field hints. The eight fields both types share go
 * through one pair of templates, so their keys agree; `maxCells` and `size` are handled by the
 * type that has them. Decoding starts from a default-constructed value and overwrites it key by
 * key, and a number that is not finite ends it with an error.
 */
#include "EngineRendering/Navigation/NavigationSettings.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineRendering/Navigation/NavigationLink.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <cmath>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;

namespace {

// The coding layer reads "nan" and "inf" texts as numbers; a setting that is
// not finite would reach a bake's integer conversions.
void readFinite(KeyedDecodingContainer& c, const char* key, float& field) {
    // Starts from the field's current value, so a missing key leaves the default in place; the
    // field itself is written only after the check has passed.
    float value = field;
    readDefaulted(c, key, value);
    if (!std::isfinite(value)) {
        CodingPath path = c.codingPath();
        path.emplace_back(key);
        throw DecodingError::dataCorrupted(path, std::string("navigation setting \"") + key + "\" is not finite");
    }
    field = value;
}

// A template because the two structs share field names but no base class. `maxCells` cannot be
// read here, since an area has no such field.
template <class T>
void readCommon(KeyedDecodingContainer& c, T& s) {
    readFinite(c, "cellSize", s.cellSize);
    readFinite(c, "agentRadius", s.agentRadius);
    readFinite(c, "agentHeight", s.agentHeight);
    readFinite(c, "stepHeight", s.stepHeight);
    readFinite(c, "maxSlope", s.maxSlope);
    readDefaulted(c, "navMesh", s.navMesh);
    readFinite(c, "voxelSize", s.voxelSize);
    readFinite(c, "maxPolygonSize", s.maxPolygonSize);
}

// The keys must match those in `readCommon`: a key spelled differently on one side would be read
// as missing and silently give the default.
template <class T>
void writeCommon(KeyedEncodingContainer& c, const T& s) {
    c.encode(s.cellSize, "cellSize");
    c.encode(s.agentRadius, "agentRadius");
    c.encode(s.agentHeight, "agentHeight");
    c.encode(s.stepHeight, "stepHeight");
    c.encode(s.maxSlope, "maxSlope");
    c.encode(s.navMesh, "navMesh");
    c.encode(s.voxelSize, "voxelSize");
    c.encode(s.maxPolygonSize, "maxPolygonSize");
}

} // namespace

void NavigationSettings::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    writeCommon(c, *this);
    c.encode(maxCells, "maxCells");
}

NavigationSettings NavigationSettings::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    NavigationSettings s;
    readCommon(c, s);
    readDefaulted(c, "maxCells", s.maxCells);
    return s;
}

// Going through an area loses the cell limit: settings with `maxCells` 5 come back from
// `settings()` with 250000.
NavigationArea::NavigationArea(vec3 size, const NavigationSettings& s)
    : size(size), cellSize(s.cellSize), agentRadius(s.agentRadius), agentHeight(s.agentHeight),
      stepHeight(s.stepHeight), maxSlope(s.maxSlope), navMesh(s.navMesh), voxelSize(s.voxelSize),
      maxPolygonSize(s.maxPolygonSize) {}

NavigationSettings NavigationArea::settings() const {
    // The arguments are positional, and numbers and bools convert into each other, so a swapped
    // pair would still compile. 250000 has to stay between `maxSlope` and `navMesh`.
    return NavigationSettings(cellSize, agentRadius, agentHeight, stepHeight, maxSlope, 250000, navMesh, voxelSize,
                              maxPolygonSize);
}

// The ranges are hints only; decoding does not apply them, so a stored `cellSize` of 10 is read as
// 10 although the hint ends at 4.
FieldHintTable NavigationArea::fieldHints() {
    return {
        {"size", componentCoding::tooltip("Width, height and depth of the baked box, centered on the entity "
                                          "(0 on an axis: the static colliders' extent)")},
        {"cellSize", ranged(0.1, 4, 0.05, "Grid cell edge in meters (smaller: finer paths, slower bake)")},
        {"agentRadius", ranged(0, 4, 0.05, "Agents keep this far from walls and drops")},
        {"agentHeight", ranged(0.2, 6, 0.05, "Space an agent needs above the ground")},
        {"stepHeight", ranged(0, 2, 0.05, "Highest step an agent walks up or down")},
        {"maxSlope", ranged(0, 89, 1, "Steepest walkable ground in degrees")},
        {"navMesh", componentCoding::tooltip("Also bake a navmesh (several floors, ramps, bridges, off-mesh "
                                             "links); paths use it when there is one")},
        {"voxelSize", ranged(0, 2, 0.01, "Navmesh voxel edge in meters (0: half the agent radius)")},
        {"maxPolygonSize", ranged(0.5, 100, 0.5, "The widest a navmesh polygon gets, in meters")},
    };
}

void NavigationArea::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(size, "size");
    writeCommon(c, *this);
}

NavigationArea NavigationArea::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    NavigationArea a;
    readDefaulted(c, "size", a.size);
    // `readFinite` takes single floats, so the vector has its own check. Zero and negative sizes
    // pass, because `navigationBounds` gives them a meaning.
    if (!isFinite(a.size)) {
        CodingPath path = c.codingPath();
        path.emplace_back("size");
        throw DecodingError::dataCorrupted(path, "navigation area size is not finite");
    }
    readCommon(c, a);
    return a;
}

void Navigation::registerComponents() { ComponentRegistry::registerTypes<NavigationArea, NavigationLink>(); }

} // namespace quarn
