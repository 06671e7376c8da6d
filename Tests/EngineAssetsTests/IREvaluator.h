/*
 * Interprets a material IR op by op, in list order. run() gives evaluate() each op along with the
 * results so far, and an op's arguments are indices into those results, so an op can read only
 * what stands before it. Most arithmetic goes lane by lane through each(), while named GLSL
 * functions are picked by text in function(). Uniforms come from the IR, but shader inputs and the
 * texture sample come from the two public fields, which a test can change before it runs a graph.
 */
#pragma once
// Runs material IR on the CPU with GLSL's meanings, so tests can check what a
// graph computes rather than how its text reads.
#include "EngineAssets/Materials/GraphBuilder.h"

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace quarn::test {

using Lanes = std::array<float, 4>;

struct IREvaluator {
    std::map<std::string, Lanes> inputs = {
        {"gUV", {0.25f, 0.75f, 0, 0}},   {"gPosition", {1, 2, 3, 0}}, {"gNormal", {0, 0, 1, 0}},
        {"gView", {0, 0, 1, 0}},         {"gVertexColor", {1, 1, 1, 1}}, {"gTime", {0, 0, 0, 0}},
    };
    // A texture op gives this colour whatever its arguments, so coordinates fed to it have no
    // effect on the result.
    Lanes sample = {0.25f, 0.5f, 0.75f, 1};

    // Entry n of the result belongs to op n. evaluate() returns by value, so its references into
    // out are finished with before push_back can move the storage.
    std::vector<Lanes> run(const MaterialIR& ir) const {
        std::vector<Lanes> out;
        for (const MaterialIR::Op& op : ir.ops) out.push_back(evaluate(ir, op, out));
        return out;
    }

    // Reruns the whole graph on each call. The id must be the index of an op, as the lookup is
    // unchecked.
    Lanes value(const MaterialIR& ir, GraphValue v) const { return run(ir)[size_t(v.id)]; }

private:
    // Nothing is broadcast: lane i of the result reads lane i of each operand, so operands should
    // be as wide as the op. Operands the op lacks read as 0, and lanes past op.size stay 0.
    static Lanes each(const MaterialIR::Op& op, const std::vector<Lanes>& r, float (*f)(float, float, float)) {
        Lanes result{};
        for (int i = 0; i < op.size; ++i) {
            float a = r[size_t(op.args[0])][size_t(i)];
            float b = op.args.size() > 1 ? r[size_t(op.args[1])][size_t(i)] : 0;
            float c = op.args.size() > 2 ? r[size_t(op.args[2])][size_t(i)] : 0;
            result[size_t(i)] = f(a, b, c);
        }
        return result;
    }

    Lanes evaluate(const MaterialIR& ir, const MaterialIR::Op& op, const std::vector<Lanes>& r) const {
        using Case = MaterialIR::Kind::Case;
        Lanes result{};
        switch (op.kind.kase) {
        case Case::constant:
            for (size_t i = 0; i < op.kind.numbers.size(); ++i) result[i] = op.kind.numbers[i];
            return result;
        // An index past the values throws out_of_range here, and so does an input name missing
        // from the map below.
        case Case::uniform: return ir.values.at(size_t(op.kind.index));
        case Case::input: return inputs.at(op.kind.name);
        case Case::texture: return sample;
        case Case::swizzle:
            // Components are lane numbers: {2, 0} taken from {1, 2, 3, 0} gives {3, 1, 0, 0}.
            for (size_t i = 0; i < op.kind.components.size(); ++i)
                result[i] = r[size_t(op.args[0])][size_t(op.kind.components[i])];
            return result;
        case Case::add: return each(op, r, [](float a, float b, float) { return a + b; });
        case Case::subtract: return each(op, r, [](float a, float b, float) { return a - b; });
        case Case::multiply: return each(op, r, [](float a, float b, float) { return a * b; });
        case Case::divide: return each(op, r, [](float a, float b, float) { return a / b; });
        case Case::negate: return each(op, r, [](float a, float, float) { return -a; });
        case Case::dot: {
            const Lanes& a = r[size_t(op.args[0])];
            const Lanes& b = r[size_t(op.args[1])];
            // The width comes from the operand, since the result is a single lane: (1, 2, 3) with
            // (0, 0, 1) gives 3 in lane 0.
            for (int i = 0; i < ir.ops[size_t(op.args[0])].size; ++i) result[0] += a[size_t(i)] * b[size_t(i)];
            return result;
        }
        case Case::length: {
            const Lanes& a = r[size_t(op.args[0])];
            for (int i = 0; i < ir.ops[size_t(op.args[0])].size; ++i) result[0] += a[size_t(i)] * a[size_t(i)];
            result[0] = std::sqrt(result[0]);
            return result;
        }
        case Case::construct: {
            // Runs on across the arguments, packing their lanes end to end: (0.25, 0.75) then 1
            // gives {0.25, 0.75, 1, 0}. The widths may add up to 4 at most.
            size_t at = 0;
            for (int arg : op.args)
                for (int i = 0; i < ir.ops[size_t(arg)].size; ++i) result[at++] = r[size_t(arg)][size_t(i)];
            return result;
        }
        case Case::function: return function(ir, op, r);
        }
        throw std::logic_error("unknown IR kind");
    }

    static Lanes function(const MaterialIR& ir, const MaterialIR::Op& op, const std::vector<Lanes>& r) {
        const std::string& f = op.kind.name;
        if (f == "abs") return each(op, r, [](float a, float, float) { return std::fabs(a); });
        if (f == "floor") return each(op, r, [](float a, float, float) { return std::floor(a); });
        // Floor rather than truncation keeps the result positive for negative input: -0.25 gives
        // 0.75.
        if (f == "fract") return each(op, r, [](float a, float, float) { return a - std::floor(a); });
        if (f == "sin") return each(op, r, [](float a, float, float) { return std::sin(a); });
        if (f == "cos") return each(op, r, [](float a, float, float) { return std::cos(a); });
        if (f == "sqrt") return each(op, r, [](float a, float, float) { return std::sqrt(a); });
        if (f == "pow") return each(op, r, [](float a, float b, float) { return std::pow(a, b); });
        if (f == "min") return each(op, r, [](float a, float b, float) { return std::fmin(a, b); });
        if (f == "max") return each(op, r, [](float a, float b, float) { return std::fmax(a, b); });
        // The edge comes first, and x equal to it already gives 1.
        if (f == "step") return each(op, r, [](float e, float x, float) { return x < e ? 0.0f : 1.0f; });
        if (f == "clamp") return each(op, r, [](float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); });
        if (f == "mix") return each(op, r, [](float x, float y, float a) { return x * (1 - a) + y * a; });
        if (f == "smoothstep")
            return each(op, r, [](float e0, float e1, float x) {
                // Edges 0 and 1 with x 0.25 give 0.0625 * 2.5 = 0.15625. With equal edges the
                // division gives an infinity or NaN; fmax turns NaN into 0, so the outcome is 1
                // above the edge and 0 at or below it.
                float t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0f), 1.0f);
                return t * t * (3 - 2 * t);
            });
        if (f == "normalize") {
            // A copy, so the operand's stored result stays as it was for later ops. (3, 4) has sum
            // 25 and becomes (0.6, 0.8); a zero vector gives NaN lanes.
            Lanes a = r[size_t(op.args[0])];
            float sum = 0;
            for (int i = 0; i < op.size; ++i) sum += a[size_t(i)] * a[size_t(i)];
            for (int i = 0; i < op.size; ++i) a[size_t(i)] /= std::sqrt(sum);
            return a;
        }
        (void)ir;
        throw std::logic_error("unknown function " + f);
    }
};

} // namespace quarn::test
