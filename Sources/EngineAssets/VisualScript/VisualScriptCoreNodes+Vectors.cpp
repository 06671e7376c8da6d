/*
 * Builds the definitions of the nodes that make, split and measure vectors and colors. Each
 * callback reads its inputs by pin index, computes in single precision and writes its outputs by
 * index, so the pin lists and the numbers in the callbacks have to stay in step. Scalar results
 * are widened to double on the way out, while vectors are passed on as they are. Length, normalize
 * and distance share one length function and so agree on rounding.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptRuntime.h"

#include <cmath>
#include <string>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;

// Leaves the pin without a default unless one is given; in this group only the color lanes give
// one.
VisualScriptPin vectorPin(std::string name, VisualScriptType type, std::optional<VisualScriptValue> defaultValue = {}) {
    return VisualScriptPin{.name = std::move(name), .type = type, .defaultValue = std::move(defaultValue)};
}

// Single precision throughout, the sums grouped as ((x² + y²) + z²).
float vectorLength(vec3 v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

// Goes through double explicitly, so the value is built from a double. The widening is exact: the
// float result reaches the output without further rounding.
VisualScriptValue laneAsFloat(float value) { return double(value); }

} // namespace

std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::vectors() {
    // Shared by dot, cross and distance, whose callbacks all count on `a` at index 0 and `b` at
    // index 1.
    const std::vector<VisualScriptPin> pair{vectorPin("a", T::vec3), vectorPin("b", T::vec3)};
    return {
        VSNode::pure("vec3.make", "Make Vector3", "Vector", "A vector from x, y, z.",
                     {vectorPin("x", T::float_), vectorPin("y", T::float_), vectorPin("z", T::float_)},
                     {vectorPin("vector", T::vec3)},
                     [](VisualScriptNodeContext& c) {
                         // Named locals make the inputs get read in pin order. Written straight
                         // into the constructor call, the three reads could happen in any order.
                         const float x = c.inputAt(0).asFloat();
                         const float y = c.inputAt(1).asFloat();
                         const float z = c.inputAt(2).asFloat();
                         c.setAt(0, vec3(x, y, z));
                     }),
        VSNode::pure("vec3.break", "Break Vector3", "Vector", "A vector's x, y, z.", {vectorPin("vector", T::vec3)},
                     {vectorPin("x", T::float_), vectorPin("y", T::float_), vectorPin("z", T::float_)},
                     [](VisualScriptNodeContext& c) {
                         // The input is read once, so the three outputs are parts of the same
                         // vector.
                         const vec3 v = c.inputAt(0).asVec3();
                         c.setAt(0, laneAsFloat(v.x));
                         c.setAt(1, laneAsFloat(v.y));
                         c.setAt(2, laneAsFloat(v.z));
                     }),
        VSNode::pure("vec2.make", "Make Vector2", "Vector", "A 2D vector from x, y.",
                     {vectorPin("x", T::float_), vectorPin("y", T::float_)}, {vectorPin("vector", T::vec2)},
                     [](VisualScriptNodeContext& c) {
                         // Read in pin order ahead of the constructor, as for the 3D vector.
                         const float x = c.inputAt(0).asFloat();
                         const float y = c.inputAt(1).asFloat();
                         c.setAt(0, vec2(x, y));
                     }),
        VSNode::pure("vec2.break", "Break Vector2", "Vector", "A 2D vector's x, y.", {vectorPin("vector", T::vec2)},
                     {vectorPin("x", T::float_), vectorPin("y", T::float_)},
                     [](VisualScriptNodeContext& c) {
                         const vec2 v = c.inputAt(0).asVec2();
                         c.setAt(0, laneAsFloat(v.x));
                         c.setAt(1, laneAsFloat(v.y));
                     }),
        VSNode::pure("color.make", "Make Color", "Vector", "A color from r, g, b, a (0...1, linear).",
                     {vectorPin("r", T::float_, VisualScriptValue(1.0)), vectorPin("g", T::float_, VisualScriptValue(1.0)),
                      vectorPin("b", T::float_, VisualScriptValue(1.0)), vectorPin("a", T::float_, VisualScriptValue(1.0))},
                     {vectorPin("color", T::color)},
                     [](VisualScriptNodeContext& c) {
                         // All four pins default to 1, which is opaque white. Nothing is clamped
                         // here, so a lane of 2.5 goes on as 2.5; the 0...1 range is a convention
                         // for the graph's author. The color travels as a vec4 with alpha last.
                         const float r = c.inputAt(0).asFloat();
                         const float g = c.inputAt(1).asFloat();
                         const float b = c.inputAt(2).asFloat();
                         const float a = c.inputAt(3).asFloat();
                         c.setAt(0, vec4(r, g, b, a));
                     }),
        VSNode::pure("vec3.length", "Length", "Vector", "A vector's length.", {vectorPin("vector", T::vec3)},
                     {vectorPin("length", T::float_)},
                     [](VisualScriptNodeContext& c) { c.setAt(0, laneAsFloat(vectorLength(c.inputAt(0).asVec3()))); }),
        VSNode::pure("vec3.normalize", "Normalize", "Vector", "The vector scaled to length 1 (zero stays zero).",
                     {vectorPin("vector", T::vec3)}, {vectorPin("result", T::vec3)},
                     [](VisualScriptNodeContext& c) {
                         // Held in a local because the vector is used twice, for the length test
                         // and for the scaling.
                         const vec3 v = c.inputAt(0).asVec3();
                         // The threshold keeps a zero or nearly zero vector from being divided by
                         // its length, which could give NaN or huge lanes. (3, 0, 4) has length 5
                         // and becomes (0.6, 0, 0.8), while (1e-9, 0, 0) becomes zero. A NaN
                         // length fails the comparison as well and gives zero.
                         c.setAt(0, vectorLength(v) > 1e-8f ? normalize(v) : vec3(0, 0, 0));
                     }),
        VSNode::pure("vec3.dot", "Dot", "Vector", "a · b.", pair, {vectorPin("result", T::float_)},
                     [](VisualScriptNodeContext& c) {
                         const vec3 a = c.inputAt(0).asVec3();
                         const vec3 b = c.inputAt(1).asVec3();
                         // Grouped like the sum in `vectorLength`. Float addition is not
                         // associative, so another grouping could change the last bits of the
                         // result. (1, 2, 3) and (4, 5, 6) give (4 + 10) + 18 = 32.
                         c.setAt(0, laneAsFloat((a.x * b.x + a.y * b.y) + a.z * b.z));
                     }),
        VSNode::pure("vec3.cross", "Cross", "Vector", "a × b.", pair, {vectorPin("result", T::vec3)},
                     [](VisualScriptNodeContext& c) {
                         const vec3 a = c.inputAt(0).asVec3();
                         const vec3 b = c.inputAt(1).asVec3();
                         // The order of the operands matters: (1, 0, 0) × (0, 1, 0) is (0, 0, 1),
                         // and swapping them flips the sign. Parallel vectors such as (1, 0, 0)
                         // and (2, 0, 0) give zero.
                         c.setAt(0, vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x));
                     }),
        VSNode::pure("vec3.distance", "Distance", "Vector", "The distance between two points.", pair,
                     {vectorPin("distance", T::float_)},
                     [](VisualScriptNodeContext& c) {
                         const vec3 a = c.inputAt(0).asVec3();
                         const vec3 b = c.inputAt(1).asVec3();
                         // The length of the difference, so swapping the points changes nothing
                         // once the lanes are squared. From (1, 2, 3) to (4, 6, 3) the difference
                         // is (-3, -4, 0) and the distance is 5.
                         c.setAt(0, laneAsFloat(vectorLength(vec3(a.x - b.x, a.y - b.y, a.z - b.z))));
                     }),
    };
}

} // namespace quarn
