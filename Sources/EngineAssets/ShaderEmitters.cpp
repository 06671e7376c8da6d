/*
 * Turns a material graph's op list into the statements of a shader function body, as Metal or WGSL
 * text. Both public body methods go through one emit function, which declares a local per op,
 * named by its index, and then assigns the outputs. The languages differ in the declaration form,
 * the type names and the texture call, while number literals and swizzles come from MSLEmitter for
 * both.
 */
#include "EngineAssets/ShaderEmitters.h"

#include "EngineAssets/MaterialGraphCompiler.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quarn {

namespace {

enum class Language { metal, wgsl };

void appendLocal(std::string& text, int index) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    text += 't';
    text.append(digits, end);
}

std::string local(int index) {
    std::string text;
    appendLocal(text, index);
    return text;
}

std::string argumentList(const MaterialIR::Op& op) {
    std::string text;
    for (std::size_t i = 0; i < op.args.size(); ++i) {
        if (i) text += ", ";
        appendLocal(text, op.args[i]);
    }
    return text;
}

// Gives only the right-hand side of an op's declaration. Operands are locals and never nested
// expressions, so no parentheses are needed to keep precedence: a sum fed into a product reads "t2
// * t3".
std::string expression(const MaterialIR::Op& op, Language language) {
    using Case = MaterialIR::Kind::Case;
    const auto& types = language == Language::metal ? MSLEmitter::typeNames : WGSLEmitter::typeNames;
    // Missing operands become empty text, so ops with fewer than two arguments can pass here
    // without reading outside the list.
    std::string a = op.args.empty() ? std::string() : local(op.args[0]);
    std::string b = op.args.size() < 2 ? std::string() : local(op.args[1]);
    switch (op.kind.kase) {
    case Case::constant: {
        if (op.kind.numbers.size() == 1) return MSLEmitter::literal(op.kind.numbers[0]);
        std::string text = std::string(types[size_t(op.size)]) + "(";
        for (std::size_t i = 0; i < op.kind.numbers.size(); ++i) {
            if (i) text += ", ";
            text += MSLEmitter::literal(op.kind.numbers[i]);
        }
        return text + ")";
    }
    case Case::uniform: {
        std::string text = "graphValues.values[" + std::to_string(op.kind.index) + "]";
        // A slot has four components, so a smaller op takes the leading ones: size 3 appends
        // ".xyz" and size 1 ".x".
        if (op.size != 4) text += "." + std::string("xyzw").substr(0, size_t(op.size));
        return text;
    }
    case Case::input: return op.kind.name;
    case Case::texture: {
        std::string_view name = MaterialGraphCompiler::textureNames[size_t(op.kind.index)];
        if (language == Language::metal) return std::string(name) + ".sample(materialSampler, " + a + ")";
        return "textureSample(" + std::string(name) + ", materialSampler, " + a + ")";
    }
    case Case::function: return op.kind.name + "(" + argumentList(op) + ")";
    case Case::swizzle: return a + "." + MSLEmitter::swizzleText(op.kind.components);
    case Case::add: return a + " + " + b;
    case Case::subtract: return a + " - " + b;
    case Case::multiply: return a + " * " + b;
    case Case::divide: return a + " / " + b;
    case Case::negate: return "-" + a;
    case Case::dot: return "dot(" + a + ", " + b + ")";
    case Case::length: return "length(" + a + ")";
    case Case::construct: return std::string(types[size_t(op.size)]) + "(" + argumentList(op) + ")";
    }
    return {};
}

std::string emit(const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs, Language language) {
    const auto& types = language == Language::metal ? MSLEmitter::typeNames : WGSLEmitter::typeNames;
    std::string text;
    text.reserve(ir.ops.size() * 48 + outputs.size() * 24);
    // Puts line breaks between statements only, so the text has neither a leading nor a trailing
    // one, and an empty graph without outputs gives an empty string.
    auto newLine = [&] {
        if (!text.empty()) text += '\n';
    };
    // Op order is kept because a local must be declared before a later expression names it.
    for (std::size_t i = 0; i < ir.ops.size(); ++i) {
        const MaterialIR::Op& op = ir.ops[i];
        newLine();
        if (language == Language::metal) {
            text += "    ";
            text += types[size_t(op.size)];
            text += ' ';
            appendLocal(text, int(i));
            text += " = ";
        } else {
            text += "    let ";
            appendLocal(text, int(i));
            text += ": ";
            text += types[size_t(op.size)];
            text += " = ";
        }
        text += expression(op, language);
        text += ';';
    }
    for (const auto& [variable, value] : outputs) {
        newLine();
        text += "    ";
        text += variable;
        text += " = ";
        appendLocal(text, value.id);
        text += ';';
    }
    return text;
}

} // namespace

std::string MSLEmitter::literal(float value) {
    // Infinity and NaN have no literal form here and are written as zero, as the SPIR-V constants
    // are.
    if (!std::isfinite(value)) return "0.0";
    char buffer[64];
    // Nine significant digits are enough to read the same float back.
    std::snprintf(buffer, sizeof buffer, "%.9g", double(value));
    std::string text = buffer;
    // Keeps whole numbers from reading as integers: 2 becomes "2.0", while "0.5" and "1e+10" stay
    // as they are.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string MSLEmitter::swizzleText(const std::vector<int>& components) {
    std::string text;
    // Components are indexes from 0 to 3, so the list 2, 0 gives "zx".
    for (int c : components) text += "xyzw"[c];
    return text;
}

std::string MSLEmitter::body(const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs) {
    return emit(ir, outputs, Language::metal);
}

std::string WGSLEmitter::body(const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs) {
    return emit(ir, outputs, Language::wgsl);
}

} // namespace quarn
