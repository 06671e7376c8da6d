/*
 * Turns one graph node into operations. A chain of text comparisons picks the formula, and the
 * formula reads its inputs through inputValue, which may evaluate linked nodes first and so come
 * back here. Values carry an operation index and a width, and the arithmetic helpers widen the
 * narrower side. Equal operations share an index, so a repeated constant or swizzle adds nothing
 * to the list. Indices follow the order of the calls, so moving a statement can change the list
 * and its hash. An unknown setting or an absent texture adds a warning and yields a usable value.
 */
#include "EngineAssets/Materials/GraphBuilder.h"

#include "EngineAssets/Materials/MaterialGraphNodeType.h"

#include <cmath>

// Operations are made in the order the formulas evaluate, innermost first and
// arguments left to right, so each step below is its own statement (C++
// leaves the order of function arguments open).

namespace quarn {

using Case = MaterialIR::Kind::Case;
using Kind = MaterialIR::Kind;

GraphValue GraphBuilder::evaluateNode(const MaterialGraphNode& n) {
    // Compared as views: a length check settles most of these at once.
    std::string_view type = n.type;
    // A scalar link is splatted over all four lanes, while a three-component one gets 1 as its
    // fourth lane.
    if (type == "color" || type == "vector") return convert(inputValue(n, "value"), 4);
    if (type == "value") return convert(inputValue(n, "value"), 1);
    if (type == "uv") {
        // builtin is dereferenced unchecked here and below, which holds as long as each name used
        // has a row in GraphBuilder::sources().
        GraphValue uv = *builtin("uv");
        GraphValue scale = inputValue(n, "scale");
        GraphValue scaled = mul(uv, scale);
        GraphValue offset = inputValue(n, "offset");
        return add(scaled, offset);
    }
    if (type == "position" || type == "normal" || type == "viewDir" || type == "vertexColor") return *builtin(type);
    if (type == "time") {
        GraphValue t = *builtin("time");
        GraphValue speed = inputValue(n, "speed");
        return mul(t, speed);
    }
    if (type == "texture") return textureNode(n);
    if (type == "triplanar") return triplanarNode(n);
    if (type == "noise") return noiseNode(n);
    if (type == "scrollUV") return scrollUVNode(n);
    if (type == "rotateUV") return rotateUVNode(n);
    if (type == "math") return math(n);
    if (type == "blend") return blendNode(n);
    if (type == "fresnel") return fresnelNode(n);
    if (type == "combine") return combineNode(n);
    if (type == "remap") return remapNode(n);
    // An unknown type reads as 0 without a warning here, because build has already reported it.
    return constant(0.0f);
}

GraphValue GraphBuilder::textureNode(const MaterialGraphNode& n) {
    // Read before the texture is looked up, so a faulty uv link is reported even when the node has
    // no texture.
    GraphValue uv = inputValue(n, "uv");
    std::optional<int> slot = textureSlot(n);
    // Opaque white leaves whatever the colour is multiplied with unchanged.
    if (!slot) return constant({1, 1, 1, 1});
    GraphValue s{ir.add(Kind::texture(*slot), 4, {uv.id}), 4};
    const JSONValue* normalMap = settingValue(n, "normalMap");
    // Only a JSON true turns unpacking on; a number or a text such as "true" leaves the sample as
    // it is.
    if (!(normalMap && normalMap->asBool() && *normalMap->asBool())) return s;
    // Maps stored 0 … 1 to -1 … 1 as rgb * 2 - 1, so 0.5 becomes 0. The sampled alpha is dropped
    // and replaced by 1.
    GraphValue rgb = swizzle(s, {0, 1, 2});
    GraphValue two = constant(2.0f);
    GraphValue doubled = mul(rgb, two);
    GraphValue one = constant(1.0f);
    GraphValue unpacked = sub(doubled, one);
    return construct({unpacked, constant(1.0f)});
}

// Samples the texture along the three axes and blends by how far the normal points along each. The
// weights are |normal| raised to the sharpness, divided by their sum so that they add up to 1. A
// normal along z with sharpness 1 gives nearly all the weight to the xy sample.
GraphValue GraphBuilder::triplanarNode(const MaterialGraphNode& n) {
    GraphValue scale = inputValue(n, "scale");
    GraphValue sharpness = inputValue(n, "sharpness");
    std::optional<int> slot = textureSlot(n);
    if (!slot) return constant({1, 1, 1, 1});
    GraphValue normal = *builtin("normal");
    GraphValue absolute = function("abs", {normal});
    // Keeps the base of pow above 0 in lanes where the normal has no part.
    GraphValue floor = constant(0.0001f);
    GraphValue bounded = function("max", {absolute, floor});
    // The explicit width of 3 keeps one weight per axis whatever the width of the sharpness.
    GraphValue w0 = function("pow", {bounded, sharpness}, 3);
    GraphValue ones = constant({1, 1, 1});
    // A dot product with ones is the sum of the three lanes.
    GraphValue total = dot(w0, ones);
    GraphValue w = div(w0, total);
    GraphValue position = *builtin("position");
    GraphValue p = mul(position, scale);
    // The sample for an axis uses the two other coordinates: zy for x, xz for y and xy for z. Each
    // pairs with the weight of the same axis below.
    GraphValue zy = swizzle(p, {2, 1});
    GraphValue x{ir.add(Kind::texture(*slot), 4, {zy.id}), 4};
    GraphValue xz = swizzle(p, {0, 2});
    GraphValue y{ir.add(Kind::texture(*slot), 4, {xz.id}), 4};
    GraphValue xy = swizzle(p, {0, 1});
    GraphValue z{ir.add(Kind::texture(*slot), 4, {xy.id}), 4};
    GraphValue wx = swizzle(w, {0});
    GraphValue xPart = mul(x, wx);
    GraphValue wy = swizzle(w, {1});
    GraphValue yPart = mul(y, wy);
    GraphValue xy2 = add(xPart, yPart);
    GraphValue wz = swizzle(w, {2});
    GraphValue zPart = mul(z, wz);
    return add(xy2, zPart);
}

GraphValue GraphBuilder::noiseNode(const MaterialGraphNode& n) {
    GraphValue uv = inputValue(n, "uv");
    GraphValue scale = inputValue(n, "scale");
    GraphValue p = mul(uv, scale);
    std::string_view kind = settingText(n, "kind");
    // An empty text means that the setting is missing or is not a text; it counts as the plain
    // kind, without a warning.
    if (kind == "value" || kind.empty()) return valueNoise(p);
    if (kind == "cells") return cellNoise(p);
    if (kind == "fbm") return fbm(n, p);
    warnings.push_back("node '" + n.id + "': unknown noise kind '" + std::string(kind) + "' (kinds: " +
                       joined(MaterialGraphNodeType::noiseKinds()) + ")");
    return valueNoise(p);
}

GraphValue GraphBuilder::scrollUVNode(const MaterialGraphNode& n) {
    GraphValue uv = inputValue(n, "uv");
    GraphValue speed = inputValue(n, "speed");
    // Time is splatted to the width of the speed, so each lane scrolls at its own rate.
    GraphValue t = convert(*builtin("time"), speed.size);
    GraphValue moved = mul(speed, t);
    return add(uv, moved);
}

// Turns uv about the center by angle + speed * time, in radians as sin and cos take them. The
// offset from the center becomes (c*x - s*y, s*x + c*y) and the center is added back. A quarter
// turn takes the offset (1, 0) to (0, 1).
GraphValue GraphBuilder::rotateUVNode(const MaterialGraphNode& n) {
    GraphValue uv = inputValue(n, "uv");
    GraphValue center = inputValue(n, "center");
    GraphValue angle = inputValue(n, "angle");
    GraphValue speed = inputValue(n, "speed");
    GraphValue t = convert(*builtin("time"), speed.size);
    GraphValue turned = mul(speed, t);
    GraphValue r = add(angle, turned);
    GraphValue c = function("cos", {r});
    GraphValue s = function("sin", {r});
    GraphValue d = sub(uv, center);
    GraphValue x = swizzle(d, {0});
    GraphValue y = swizzle(d, {1});
    GraphValue cx = mul(c, x);
    GraphValue sy = mul(s, y);
    GraphValue u = sub(cx, sy);
    GraphValue sx = mul(s, x);
    GraphValue cy = mul(c, y);
    GraphValue v = add(sx, cy);
    GraphValue rotated = construct({u, v});
    return add(rotated, center);
}

GraphValue GraphBuilder::blendNode(const MaterialGraphNode& n) {
    GraphValue a = inputValue(n, "a");
    GraphValue b = inputValue(n, "b");
    GraphValue factor = convert(inputValue(n, "factor"), 1);
    // Both sides get the wider width before any mode runs: a scalar is splatted, and three
    // components against four gain a fourth lane of 1.
    int w = std::max(a.size, b.size);
    a = convert(a, w);
    b = convert(b, w);
    std::string_view mode = settingText(n, "mode");
    // The mode decides only what full strength looks like; the final mix moves from `a` at factor
    // 0 to `m` at factor 1. An unknown mode leaves `m` at `b` and so acts as "mix".
    GraphValue m = b;
    if (mode == "mix" || mode.empty()) {
        m = b;
    } else if (mode == "multiply") {
        m = mul(a, b);
    } else if (mode == "add") {
        m = add(a, b);
    } else if (mode == "subtract") {
        m = sub(a, b);
    } else if (mode == "screen") {
        // 1 - (1 - a)(1 - b), so 0.5 over 0.5 gives 0.75.
        GraphValue ia = oneMinus(a);
        GraphValue ib = oneMinus(b);
        GraphValue product = mul(ia, ib);
        m = oneMinus(product);
    } else if (mode == "overlay") {
        // Both branches are computed and step picks one per lane: 2ab where a is below 0.5, else 1
        // - 2(1 - a)(1 - b). With b = 0.5, a = 0.25 gives 0.25 and a = 0.75 gives 0.75. At a = 0.5
        // both branches equal b, so there is no seam.
        GraphValue ab = mul(a, b);
        GraphValue two = constant(2.0f);
        GraphValue dark = mul(ab, two);
        GraphValue ia = oneMinus(a);
        GraphValue ib = oneMinus(b);
        GraphValue product = mul(ia, ib);
        GraphValue twice = mul(product, constant(2.0f));
        GraphValue light = oneMinus(twice);
        GraphValue half = constant(0.5f);
        GraphValue edge = function("step", {half, a}, w);
        m = function("mix", {dark, light, edge});
    } else {
        warnings.push_back("node '" + n.id + "': unknown blend mode '" + std::string(mode) + "' (modes: " +
                           joined(MaterialGraphNodeType::blendModes()) + ")");
    }
    // The width is given so that the scalar factor is splatted to match the colours.
    return function("mix", {a, m, factor}, w);
}

// (1 - saturate(normal · view)) ^ power: 0 where the surface faces the viewer, 1 at the
// silhouette. At a dot product of 0.5 and a power of 2 it gives 0.25.
GraphValue GraphBuilder::fresnelNode(const MaterialGraphNode& n) {
    GraphValue normalIn = inputValue(n, "normal");
    GraphValue normalized = function("normalize", {normalIn});
    GraphValue view = *builtin("viewDir");
    GraphValue facing = dot(normalized, view);
    GraphValue clamped = saturate(facing);
    GraphValue grazing = oneMinus(clamped);
    GraphValue zero = constant(0.0f);
    GraphValue positive = function("max", {grazing, zero});
    // Read last, so the operations of a linked power come after those of the facing term.
    GraphValue power = inputValue(n, "power");
    return function("pow", {positive, power});
}

GraphValue GraphBuilder::combineNode(const MaterialGraphNode& n) {
    GraphValue x = inputValue(n, "x");
    GraphValue y = inputValue(n, "y");
    GraphValue z = inputValue(n, "z");
    GraphValue w = inputValue(n, "w");
    // construct adds up the widths of its parts, so the result stays within four lanes only while
    // each input is declared as one component.
    return construct({x, y, z, w});
}

GraphValue GraphBuilder::remapNode(const MaterialGraphNode& n) {
    GraphValue value = inputValue(n, "value");
    GraphValue inMin = inputValue(n, "inMin");
    GraphValue inMax = inputValue(n, "inMax");
    GraphValue outMin = inputValue(n, "outMin");
    GraphValue outMax = inputValue(n, "outMax");
    // outMin + (value - inMin) / (inMax - inMin) * (outMax - outMin). Mapping 5 from 0 … 10 to 20
    // … 40 gives 20 + 0.5 * 20 = 30. Nothing is clamped, so 15 goes on to 50.
    GraphValue offset = sub(value, inMin);
    GraphValue span = sub(inMax, inMin);
    GraphValue unit = div(offset, span);
    GraphValue range = sub(outMax, outMin);
    GraphValue scaled = mul(unit, range);
    return add(outMin, scaled);
}

// `a` is read for every operation, but `b` and `c` only by those that use them. A link on an
// unused input is therefore not followed: it adds no operations, no uniform slot and no warning.
GraphValue GraphBuilder::math(const MaterialGraphNode& n) {
    GraphValue a = inputValue(n, "a");
    std::string_view op = settingText(n, "op");
    auto in = [&](std::string_view name) { return inputValue(n, name); };
    if (op == "add" || op.empty()) return add(a, in("b"));
    if (op == "subtract") return sub(a, in("b"));
    if (op == "multiply") return mul(a, in("b"));
    if (op == "divide") return div(a, in("b"));
    // The setting's text doubles as the function's name, and the arguments keep their order, so
    // for step `a` is the edge.
    if (op == "min" || op == "max" || op == "step") return function(op, {a, in("b")});
    if (op == "power") {
        GraphValue b = in("b");
        // pow is undefined for a negative base in shaders, so the base is held at 0 or above.
        GraphValue zero = constant(0.0f);
        GraphValue positive = function("max", {a, zero});
        return function("pow", {positive, b});
    }
    if (op == "mod") {
        GraphValue b = in("b");
        // a - b * floor(a / b), which takes the sign of the divisor: -1 mod 3 is -1 - 3 * -1 = 2.
        GraphValue quotient = div(a, b);
        GraphValue whole = function("floor", {quotient});
        GraphValue multiple = mul(b, whole);
        return sub(a, multiple);
    }
    if (op == "dot") return dot(a, in("b"));
    if (op == "length") return length(a);
    // A scalar has no direction to keep, so the result is the constant 1, whatever its sign or
    // value.
    if (op == "normalize") return a.size == 1 ? constant(1.0f) : function("normalize", {a});
    if (op == "sin" || op == "cos" || op == "abs" || op == "floor" || op == "fract" || op == "sqrt")
        return function(op, {a});
    if (op == "oneMinus") return oneMinus(a);
    if (op == "negate") return {ir.add(Kind::plain(Case::negate), a.size, {a.id}), a.size};
    if (op == "saturate") return saturate(a);
    if (op == "clamp" || op == "smoothstep") {
        GraphValue b = in("b");
        GraphValue c = in("c");
        return function(op, {a, b, c});
    }
    if (op == "lerp") {
        GraphValue b = in("b");
        GraphValue c = in("c");
        // The width comes from the two ends alone. A scalar `c` is splatted and a wider one cut,
        // so the blend amount cannot widen the result.
        return function("mix", {a, b, c}, std::max(a.size, b.size));
    }
    warnings.push_back("node '" + n.id + "': unknown math op '" + std::string(op) + "' (ops: " +
                       joined(MaterialGraphNodeType::mathOps()) + ")");
    // An unknown operation passes its first input through.
    return a;
}

// Sums octaves of value noise, each at twice the frequency and half the weight of the one before.
// The loop runs while the graph is built, so the operations are unrolled and every further octave
// lengthens the list.
GraphValue GraphBuilder::fbm(const MaterialGraphNode& n, GraphValue p) {
    int octaves = 4;
    if (const JSONValue* value = settingValue(n, "octaves")) {
        if (const int64_t* i = value->asInt()) {
            // Whole numbers are clamped to 1 … 8; fractions are cut first, so 2.9 gives 2. A value
            // of another kind keeps the default of 4.
            octaves = int(std::clamp<int64_t>(*i, 1, 8));
        } else if (const JSONValue::Double* d = value->asDouble()) {
            double t = std::trunc(d->value);
            octaves = !(t >= 1) ? 1 : t > 8 ? 8 : int(t); // NaN reads as 1
        }
    }
    GraphValue sum = constant(0.0f);
    float frequency = 1.0f;
    float amplitude = 0.5f;
    float total = 0.0f;
    for (int k = 0; k < octaves; ++k) {
        GraphValue f = constant(frequency);
        GraphValue scaled = mul(p, f);
        // Shifts each octave by a different amount. Without it every octave would hash the same
        // lattice point at p = 0 and repeat the same value there.
        GraphValue offset = constant({17.31f * float(k), 9.13f * float(k)});
        GraphValue q = add(scaled, offset);
        GraphValue noise = valueNoise(q);
        GraphValue weight = constant(amplitude);
        GraphValue v = mul(noise, weight);
        sum = add(sum, v);
        total = total + amplitude;
        amplitude = amplitude * 0.5f;
        frequency = frequency * 2.0f;
    }
    // Divides by the sum of the weights to bring the result back to the range of one octave. Four
    // octaves weigh 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375.
    GraphValue normaliser = constant(1.0f / total);
    return mul(sum, normaliser);
}

// Hashes the four corners of the cell around `p` and blends them, first along x on both edges,
// then along y. Neighbouring cells hash the same shared corners, which keeps the noise continuous.
GraphValue GraphBuilder::valueNoise(GraphValue p) {
    GraphValue i = function("floor", {p});
    GraphValue f = function("fract", {p});
    // The blend weight f * f * (3 - 2f) has zero slope at 0 and 1, which hides creases at cell
    // borders. f = 0.25 gives 0.0625 * 2.5 = 0.15625.
    GraphValue ff = mul(f, f);
    GraphValue three = constant(3.0f);
    GraphValue two = constant(2.0f);
    GraphValue f2 = mul(f, two);
    GraphValue rest = sub(three, f2);
    GraphValue u = mul(ff, rest);
    GraphValue a = hash12(i);
    GraphValue ib = add(i, constant({1, 0}));
    GraphValue b = hash12(ib);
    GraphValue ic = add(i, constant({0, 1}));
    GraphValue c = hash12(ic);
    GraphValue id = add(i, constant({1, 1}));
    GraphValue d = hash12(id);
    GraphValue ux = swizzle(u, {0});
    GraphValue bottom = function("mix", {a, b, ux});
    // Equal to `ux`, so ir.add returns the index it already has.
    GraphValue ux2 = swizzle(u, {0});
    GraphValue top = function("mix", {c, d, ux2});
    GraphValue uy = swizzle(u, {1});
    return function("mix", {bottom, top, uy}, 1);
}

// Distance to the nearest of the scattered points, one per cell, capped at 1. The 3 by 3 block is
// enough because of the cap: a point two cells away is more than 1 from anywhere in the middle
// cell.
GraphValue GraphBuilder::cellNoise(GraphValue p) {
    GraphValue i = function("floor", {p});
    GraphValue f = function("fract", {p});
    // Any start above 2 would do, since the point in the middle cell is less than 1 away in each
    // lane.
    GraphValue best = constant(8.0f);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            GraphValue o = constant({float(x), float(y)});
            GraphValue cell = add(i, o);
            GraphValue h = hash22(cell);
            GraphValue moved = add(o, h);
            // From `p` to the point of the neighbouring cell; the shared floor of `p` cancels out.
            GraphValue r = sub(moved, f);
            GraphValue d = dot(r, r);
            best = function("min", {best, d});
        }
    }
    // Comparing squared distances gives the same minimum, so one root at the end is enough.
    GraphValue root = function("sqrt", {best});
    GraphValue one = constant(1.0f);
    return function("min", {root, one});
}

// Two lanes to one number in [0, 1), by arithmetic alone, so the same lattice point gives the same
// number from every cell that touches it. The origin hashes to 0.
GraphValue GraphBuilder::hash12(GraphValue p) {
    GraphValue pxyx = swizzle(p, {0, 1, 0});
    GraphValue k = constant(0.1031f);
    GraphValue scaled = mul(pxyx, k);
    GraphValue p3 = function("fract", {scaled});
    GraphValue yzx = swizzle(p3, {1, 2, 0});
    GraphValue offset = constant(33.33f);
    GraphValue shifted = add(yzx, offset);
    GraphValue d = dot(p3, shifted);
    // Adds the scalar `d` to all three lanes, so that each depends on both coordinates.
    p3 = add(p3, d);
    GraphValue x = swizzle(p3, {0});
    GraphValue y = swizzle(p3, {1});
    GraphValue xy = add(x, y);
    GraphValue z = swizzle(p3, {2});
    GraphValue product = mul(xy, z);
    return function("fract", {product});
}

GraphValue GraphBuilder::hash22(GraphValue p) {
    GraphValue pxyx = swizzle(p, {0, 1, 0});
    // Lanes 0 and 2 both read p.x, and the different factors keep them from being equal.
    GraphValue k = constant({0.1031f, 0.1030f, 0.0973f});
    GraphValue scaled = mul(pxyx, k);
    GraphValue p3 = function("fract", {scaled});
    GraphValue yzx = swizzle(p3, {1, 2, 0});
    GraphValue offset = constant(33.33f);
    GraphValue shifted = add(yzx, offset);
    GraphValue d = dot(p3, shifted);
    p3 = add(p3, d);
    // The two results are (x + y) * z and (x + z) * y, each then cut to its fraction.
    GraphValue xx = swizzle(p3, {0, 0});
    GraphValue yz = swizzle(p3, {1, 2});
    GraphValue sum = add(xx, yz);
    GraphValue zy = swizzle(p3, {2, 1});
    GraphValue product = mul(sum, zy);
    return function("fract", {product});
}

} // namespace quarn
