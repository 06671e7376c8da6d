/*
 * Prints material IR as the text of a shader function body, in Metal or WGSL, from one walk over
 * the operations. Both body functions go through emit, which starts each line and leaves the
 * right-hand side to appendExpression; all text lands in one Writer. Operation i becomes the local
 * "t" followed by i, and operands and outputs refer to it by that index. An operation may
 * therefore use only earlier ones, and their order must be kept.
 */
#include "EngineAssets/Materials/ShaderEmitters.h"

#include "EngineAssets/Materials/MaterialGraphCompiler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quarn {

namespace {

// Decides the type names, the form of a local's declaration and the texture sampling call; the
// rest of the text is the same in both.
enum class Language { metal, wgsl };

// A body is thousands of short pieces: they are copied into room made
// ahead, with one size check each, and the text is cut to length at the end.
class Writer {
public:
    explicit Writer(std::size_t expected) { text_.resize(std::max<std::size_t>(expected, 64)); }

    Writer& operator+=(std::string_view piece) {
        append(piece.data(), piece.size());
        return *this;
    }
    Writer& operator+=(char c) {
        room(1);
        text_[at_++] = c;
        return *this;
    }
    // The piece must not point into this writer's own text, because room() may move that text
    // before the copy.
    void append(const char* piece, std::size_t length) {
        room(length);
        std::memcpy(text_.data() + at_, piece, length);
        at_ += length;
    }
    template <class Number> void number(Number value) {
        // 24 characters hold any 64-bit integer with its sign, so an integer always fits.
        room(24);
        at_ = std::size_t(std::to_chars(text_.data() + at_, text_.data() + at_ + 24, value).ptr - text_.data());
    }
    bool empty() const { return at_ == 0; }
    // Callable only on an expiring writer, as it gives the text away. Without the cut, the unused
    // tail would come out as zero bytes.
    std::string finish() && {
        text_.resize(at_);
        return std::move(text_);
    }

private:
    std::string text_;
    // End of the written part. The text itself is kept longer, so its size says nothing about how
    // much was written.
    std::size_t at_ = 0;

    void room(std::size_t length) {
        // Doubling keeps the number of moves low, and a long piece still gets what it needs: with
        // 60 of 64 bytes used, 10 more give 128 and 100 more give 160.
        if (text_.size() - at_ < length) text_.resize(std::max(text_.size() * 2, at_ + length));
    }
};

void appendLocal(Writer& text, int index) {
    text += 't';
    text.number(index);
}

void appendArguments(Writer& text, const MaterialIR::Op& op) {
    for (std::size_t i = 0; i < op.args.size(); ++i) {
        if (i) text += ", ";
        appendLocal(text, op.args[i]);
    }
}

// "%.9g", with ".0" when the text has no ".", "e" or "n"; non-finite as "0.0".
// `to_chars` at precision 9 prints what "%.9g" prints in the C locale, at a
// fraction of the cost, and never a locale's decimal comma.
void appendLiteral(Writer& text, float value) {
    if (!std::isfinite(value)) {
        text += "0.0";
        return;
    }
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 9).ptr;
    std::string_view printed(buffer, std::size_t(end - buffer));
    text += printed;
    // 1 prints as "1" and becomes "1.0", so it stays a floating-point literal; 0.1f gives
    // "0.100000001" and 1e10f gives "1e+10", both left alone.
    if (printed.find_first_of(".en") == std::string_view::npos) text += ".0";
}

// One operation's right-hand side, appended to the body being written.
void appendExpression(Writer& text, const MaterialIR::Op& op, Language language) {
    using Case = MaterialIR::Kind::Case;
    const auto& types = language == Language::metal ? MSLEmitter::typeNames : WGSLEmitter::typeNames;
    // A missing operand prints as nothing.
    auto a = [&] {
        if (!op.args.empty()) appendLocal(text, op.args[0]);
    };
    auto b = [&] {
        if (op.args.size() >= 2) appendLocal(text, op.args[1]);
    };
    // Neither side needs brackets: operands are locals such as t3, not nested expressions, so
    // precedence cannot change the result.
    auto infix = [&](const char* sign) {
        a();
        text += sign;
        b();
    };
    switch (op.kind.kase) {
    case Case::constant: {
        // A single number prints bare, with no type around it, while three numbers become, in
        // Metal, "float3(1.0, 0.5, 0.0)".
        if (op.kind.numbers.size() == 1) {
            appendLiteral(text, op.kind.numbers[0]);
            return;
        }
        text += types[size_t(op.size)];
        text += '(';
        for (std::size_t i = 0; i < op.kind.numbers.size(); ++i) {
            if (i) text += ", ";
            appendLiteral(text, op.kind.numbers[i]);
        }
        text += ')';
        return;
    }
    case Case::uniform: {
        text += "graphValues.values[";
        text.number(op.kind.index);
        text += ']';
        // A slot is a four-component vector, so smaller sizes select its leading components: size
        // 2 at index 3 prints "graphValues.values[3].xy". The size must be 1 to 4, as it is also
        // the count of letters copied.
        if (op.size != 4) {
            text += '.';
            text.append("xyzw", size_t(op.size));
        }
        return;
    }
    case Case::input: text += op.kind.name; return;
    case Case::texture: {
        std::string_view name = MaterialGraphCompiler::textureNames[size_t(op.kind.index)];
        if (language == Language::metal) {
            text += name;
            text += ".sample(materialSampler, ";
        } else {
            text += "textureSample(";
            text += name;
            text += ", materialSampler, ";
        }
        a();
        text += ')';
        return;
    }
    case Case::function:
        // The name goes out unchanged, so it has to be callable under that name in either
        // language.
        text += op.kind.name;
        text += '(';
        appendArguments(text, op);
        text += ')';
        return;
    case Case::swizzle:
        a();
        text += '.';
        // Components index the four letters unchecked, so each must be 0 to 3; 0, 0, 2 on t5
        // prints "t5.xxz".
        for (int c : op.kind.components) text += "xyzw"[c];
        return;
    case Case::add: infix(" + "); return;
    case Case::subtract: infix(" - "); return;
    case Case::multiply: infix(" * "); return;
    case Case::divide: infix(" / "); return;
    case Case::negate:
        text += '-';
        a();
        return;
    case Case::dot:
        text += "dot(";
        infix(", ");
        text += ')';
        return;
    case Case::length:
        text += "length(";
        a();
        text += ')';
        return;
    case Case::construct:
        text += types[size_t(op.size)];
        text += '(';
        appendArguments(text, op);
        text += ')';
        return;
    }
}

std::string emit(const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs, Language language) {
    const auto& types = language == Language::metal ? MSLEmitter::typeNames : WGSLEmitter::typeNames;
    Writer text(ir.ops.size() * 48 + outputs.size() * 24);
    auto newLine = [&] {
        // The break goes before each line but the first, so the body does not end in one.
        if (!text.empty()) text += '\n';
    };
    for (std::size_t i = 0; i < ir.ops.size(); ++i) {
        const MaterialIR::Op& op = ir.ops[i];
        newLine();
        // For operation 2, a product of size 3, Metal gets "float3 t2 = t0 * t1;" and WGSL gets
        // "let t2: vec3<f32> = t0 * t1;".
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
        appendExpression(text, op, language);
        text += ';';
    }
    for (const auto& [variable, value] : outputs) {
        newLine();
        text += "    ";
        text += variable;
        text += " = ";
        // The id is the index of an operation in the IR, which makes it the local's number too.
        // Outputs come last, when every local is declared.
        appendLocal(text, value.id);
        text += ';';
    }
    return std::move(text).finish();
}

} // namespace

std::string MSLEmitter::literal(float value) {
    Writer text(16);
    appendLiteral(text, value);
    return std::move(text).finish();
}

std::string MSLEmitter::swizzleText(const std::vector<int>& components) {
    std::string text;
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
