/*
 * Replaces the body of one function in a precompiled SPIR-V shader with instructions generated
 * from a `MaterialIR`, and returns the new module as little-endian bytes. The template is split
 * into instructions and scanned once into a `Layout`, which holds the ids of the types and
 * variables a body needs and the word ranges that survive a splice. Each splice then walks the
 * operations in order with its own `Emitter`, which collects constants and body instructions in
 * two separate lists. Those lists are finally written between the kept ranges. The layout is only
 * read after it is built, so one template serves many graphs.
 */
#include "EngineAssets/Materials/SPIRVSplicer.h"

#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineCore/Text/UTF8.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

namespace quarn {

namespace {

using CompileError = MaterialGraphCompiler::CompileError;

// Opcodes by their standard numbers.
enum Op : uint16_t {
    OpName = 5, OpMemberName = 6, OpExtInstImport = 11, OpExtInst = 12, OpTypeInt = 21, OpTypeFloat = 22,
    OpTypeVector = 23, OpTypeSampler = 26, OpTypeSampledImage = 27, OpTypePointer = 32, OpConstant = 43,
    OpConstantComposite = 44, OpFunction = 54, OpFunctionEnd = 56, OpVariable = 59, OpLoad = 61, OpStore = 62,
    OpAccessChain = 65, OpDecorate = 71, OpMemberDecorate = 72, OpVectorShuffle = 79, OpCompositeConstruct = 80,
    OpCompositeExtract = 81, OpSampledImage = 86, OpImageSampleImplicitLod = 87, OpFNegate = 127, OpFAdd = 129,
    OpFSub = 131, OpFMul = 133, OpFDiv = 136, OpDot = 148, OpLabel = 248, OpReturn = 253,
};

// The first word of a module; with its bytes swapped it does not match, so `instructionSpans`
// accepts only words already in native order.
constexpr uint32_t spirvMagic = 0x07230203;
// The storage class compared with the first half of a `pointers` entry to find the uniform array's
// element pointer.
constexpr uint32_t storageBuffer = 12;
// The same number as "length" in `glsl()`, so the `length` case needs no lookup by name.
constexpr uint32_t glslLength = 66;

// Tells the scan of the old body which instructions to pass over. OpStore, for example, has the
// stored value in word 2, where most others have their result; taking it as a definition could
// drop the name or decorations of a global that survives.
bool hasNoResult(uint16_t opcode) {
    switch (opcode) {
    case 62: case 253: case 254: case 249: case 250: case 247: case 246:
    case 252: case 8: case 317: case 251: case 255: case 63: case 99:
        return true;
    default:
        return false;
    }
}

// These four carry their target id in word 1, which is what the kept-range pass checks against the
// removed ids.
bool isDebugOrAnnotation(uint16_t opcode) {
    return opcode == OpName || opcode == OpDecorate || opcode == OpMemberName || opcode == OpMemberDecorate;
}

CompileError templateError(const std::string& what) { return CompileError("template SPIR-V: " + what); }

// The generated instructions, their ids and the shared constants, each
// list one run of words.
class Emitter {
public:
    // The next unused id. When the body is complete it is also the new module's bound, as it is
    // greater than every id handed out.
    uint32_t nextID;
    std::vector<uint32_t> globals;
    std::vector<uint32_t> body;

    Emitter(uint32_t bound, uint32_t floatType, uint32_t intType, std::size_t ops)
        : nextID(bound), floatType_(floatType), intType_(intType) {
        // Estimates to save regrowth, not limits; both lists may become longer.
        body.reserve(ops * 6 + 64);
        globals.reserve(ops * 2 + 16);
    }

    uint32_t fresh() { return nextID++; }

    // The first word holds the opcode in its low half and the word count, itself included, in its
    // high half. OpLoad with three operands is 61 | 4 << 16, or 0x0004003D.
    static void append(std::vector<uint32_t>& to, uint16_t opcode, std::initializer_list<uint32_t> operands) {
        to.push_back(uint32_t(opcode) | (uint32_t(operands.size() + 1) << 16));
        to.insert(to.end(), operands.begin(), operands.end());
    }

    void emit(uint16_t opcode, std::initializer_list<uint32_t> operands) { append(body, opcode, operands); }

    // An instruction whose operands are pushed after it; `finish` sets its count.
    static std::size_t open(std::vector<uint32_t>& to, uint16_t opcode) {
        // The count half stays zero because `finish` ORs the count in. Nothing else may be
        // appended to the same list between the two calls, or its words would be counted as
        // operands.
        to.push_back(opcode);
        return to.size() - 1;
    }
    static void finish(std::vector<uint32_t>& to, std::size_t at) { to[at] |= uint32_t(to.size() - at) << 16; }

    // One OpConstant per bit pattern; non-finite numbers are stored as 0.
    uint32_t floatConstant(float value) {
        // Done before the bits are taken, so NaN and the infinities share the constant of +0. -0
        // is finite and keeps its own bit pattern, hence its own constant.
        if (!std::isfinite(value)) value = 0.0f;
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // A single lookup both searches and reserves the entry. The 0 is a placeholder, replaced
        // by the real id below before the map is used again.
        auto [it, inserted] = floats_.try_emplace(bits, 0);
        if (!inserted) return it->second;
        uint32_t id = fresh();
        append(globals, OpConstant, {floatType_, id, bits});
        it->second = id;
        return id;
    }

    // Shares one constant per value, so the 0 that every uniform read needs is declared once per
    // module.
    uint32_t intConstant(int64_t value) {
        auto [it, inserted] = ints_.try_emplace(value, 0);
        if (!inserted) return it->second;
        uint32_t id = fresh();
        append(globals, OpConstant, {intType_, id, uint32_t(int32_t(value))});
        it->second = id;
        return id;
    }

private:
    uint32_t floatType_;
    uint32_t intType_;
    std::unordered_map<uint32_t, uint32_t> floats_;
    std::unordered_map<int64_t, uint32_t> ints_;
};

// One instruction of a module: its opcode and where its words are.
struct Span {
    uint16_t opcode;
    std::size_t offset;
    std::size_t count;
};

// The instructions after the header; throws "not SPIR-V" or "malformed SPIR-V".
std::vector<Span> instructionSpans(std::span<const uint32_t> words) {
    // Five header words and at least one instruction are required, which also lets callers copy
    // the header without a check of their own.
    if (words.size() < 6 || words[0] != spirvMagic) throw CompileError("not SPIR-V");
    std::vector<Span> instructions;
    instructions.reserve(words.size() / 4);
    std::size_t at = 5;
    while (at < words.size()) {
        uint32_t first = words[at];
        std::size_t count = first >> 16;
        // A count of zero would keep the loop at the same place forever, and one past the end
        // would let later reads leave the words. After this check every span lies inside `words`.
        if (count == 0 || count > words.size() - at) throw CompileError("malformed SPIR-V");
        instructions.push_back({uint16_t(first & 0xffff), at, count});
        at += count;
    }
    return instructions;
}

// Words as little-endian bytes.
uint8_t* putWords(uint8_t* to, const uint32_t* words, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // An empty vector may have a null `data()`, which `memcpy` must not be given even for zero
        // bytes.
        if (count) std::memcpy(to, words, count * 4);
        return to + count * 4;
    } else {
        // The low byte goes first whatever the host order: 0x07230203 becomes 03 02 23 07.
        for (std::size_t i = 0; i < count; ++i)
            for (int b = 0; b < 4; ++b) *to++ = uint8_t(words[i] >> (8 * b));
        return to;
    }
}

} // namespace

// Instruction numbers within the GLSL.std.450 extended set, used as the literal after the import
// id in OpExtInst. The table is built on the first call and shared from then on.
const std::map<std::string, uint32_t, std::less<>>& SPIRVSplicer::glsl() {
    static const std::map<std::string, uint32_t, std::less<>> table = {
        {"abs", 4},   {"floor", 8},  {"fract", 10}, {"sin", 13},   {"cos", 14},  {"pow", 26},
        {"exp2", 29}, {"sqrt", 31},  {"min", 37},   {"max", 40},   {"clamp", 43}, {"mix", 46},
        {"step", 48}, {"smoothstep", 49}, {"length", 66}, {"normalize", 69},
    };
    return table;
}

// Copies every instruction into its own vector, first word included, so the splicer does not
// depend on `words` afterwards. Throws before copying anything when the module can't be split.
SPIRVSplicer::SPIRVSplicer(std::span<const uint32_t> words) {
    std::vector<Span> spans = instructionSpans(words);
    header.assign(words.begin(), words.begin() + 5);
    instructions.reserve(spans.size());
    for (const Span& in : spans)
        instructions.push_back({in.opcode, std::vector<uint32_t>(words.begin() + std::ptrdiff_t(in.offset),
                                                                 words.begin() + std::ptrdiff_t(in.offset + in.count))});
}

// Decodes a literal string packed four bytes to a word, low byte first, up to the first zero byte:
// 0x00636261 reads as "abc". Without a zero byte all the words are used.
std::string SPIRVSplicer::string(std::span<const uint32_t> words) {
    std::string bytes;
    for (uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            char c = char((word >> shift) & 0xff);
            if (c == 0) return utf8::repaired(bytes);
            bytes += c;
        }
    }
    return utf8::repaired(bytes);
}

// What a splice needs from a template, found once.
struct SPIRVTemplate::Layout {
    std::vector<uint32_t> words;
    // The first template error before the body is made, and the first after.
    std::optional<std::string> earlyError;
    // Thrown once the new body has been made, so an error in the graph, such as an unknown input
    // name, is reported ahead of this one.
    std::optional<std::string> lateError;
    std::unordered_map<std::string, uint32_t> names;
    // `vectors` is indexed by width; entries 0 and 1 stay 0 because a single component uses
    // `floatType`.
    uint32_t import = 0, intType = 0, floatType = 0, samplerType = 0, vectors[5] = {};
    // From an image type to the sampled image type made of it.
    std::unordered_map<uint32_t, uint32_t> sampledImages;
    // From a pointer type to its storage class and the type it points to.
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> pointers;
    // From a variable to its pointer type. Following these maps from a texture variable gives all
    // the types that sampling it needs.
    std::unordered_map<uint32_t, uint32_t> variables;
    uint32_t uniformPointer = 0, graphValues = 0, materialSampler = 0;
    // Kept word ranges: before the globals, up to the body, after the body.
    std::vector<std::pair<std::size_t, std::size_t>> kept[3];

    Layout(std::vector<uint32_t> module, const std::vector<Span>& instructions);

    // Expects a width of 1 to 4, the range `MaterialIR::Op::size` states.
    uint32_t typeOf(int width) const { return width == 1 ? floatType : vectors[width]; }

    // The name must belong to an OpVariable; a type or function of that name is refused as if it
    // were absent.
    uint32_t variable(std::string_view name) const {
        auto it = names.find(std::string(name));
        if (it == names.end() || !variables.count(it->second)) throw templateError("no variable " + std::string(name));
        return it->second;
    }
};

SPIRVTemplate::Layout::Layout(std::vector<uint32_t> module, const std::vector<Span>& instructions)
    : words(std::move(module)) {
    // Clamps `from` to the instruction's length, so a short instruction gives an empty span. It
    // reads the member `words`, as `module` has been moved from.
    auto operands = [&](const Span& in, std::size_t from) {
        return std::span<const uint32_t>(words).subspan(in.offset + std::min(from, in.count), in.count - std::min(from, in.count));
    };
    // Does no bounds check: each use tests `in.count` first.
    auto word = [&](const Span& in, std::size_t i) { return words[in.offset + i]; };

    // 1. Names; the first of equal names counts.
    std::optional<uint32_t> surface;
    for (const Span& in : instructions) {
        if (in.opcode != OpName || in.count < 3) continue;
        std::string name = SPIRVSplicer::string(operands(in, 2));
        // Function names carry their parameter list, so only the part up to the parenthesis is
        // compared. Unlike the other names, the last match wins here.
        if (name.rfind("graphSurface(", 0) == 0) {
            surface = word(in, 1);
        } else {
            names.emplace(std::move(name), word(in, 1));
        }
    }

    // 2. Types.
    std::optional<uint32_t> importID, intID, floatID, samplerID;
    std::optional<uint32_t> vectorIDs[5];
    // Types and the import have their id in word 1, but a variable has its type there and its own
    // id in word 2. An instruction too short for its case is ignored.
    for (const Span& in : instructions) {
        auto w = [&](std::size_t i) { return word(in, i); };
        switch (in.opcode) {
        case OpExtInstImport:
            if (in.count >= 3 && SPIRVSplicer::string(operands(in, 2)) == "GLSL.std.450") importID = w(1);
            break;
        case OpTypeInt:
            if (in.count >= 4 && w(2) == 32 && w(3) == 1) intID = w(1);
            break;
        case OpTypeFloat:
            if (in.count >= 3 && w(2) == 32) floatID = w(1);
            break;
        case OpTypeVector:
            // A component type is declared before the vectors made of it, so `floatID` is already
            // known here. Vectors of integers or of other float widths do not match.
            if (in.count >= 4 && floatID && w(2) == *floatID && w(3) >= 2 && w(3) <= 4) vectorIDs[w(3)] = w(1);
            break;
        case OpTypeSampler:
            if (in.count >= 2) samplerID = w(1);
            break;
        case OpTypeSampledImage:
            if (in.count >= 3) sampledImages[w(2)] = w(1);
            break;
        case OpTypePointer:
            if (in.count >= 4) pointers[w(1)] = {w(2), w(3)};
            break;
        case OpVariable:
            if (in.count >= 3) variables[w(2)] = w(1);
            break;
        default:
            break;
        }
    }
    // `variable` and the checks report by throwing; the catch turns that into `earlyError` and
    // leaves the kept ranges empty, which is fine because a splice throws before it reads them.
    try {
        if (!surface) throw templateError("no graphSurface function");
        if (!floatID || !intID || !importID || !samplerID || !vectorIDs[2] || !vectorIDs[3] || !vectorIDs[4])
            throw templateError("missing types");
        import = *importID;
        intType = *intID;
        floatType = *floatID;
        samplerType = *samplerID;
        for (int width = 2; width <= 4; ++width) vectors[width] = *vectorIDs[width];

        // 3. The pointer to one element of the uniform array.
        std::optional<uint32_t> uniform;
        for (const auto& [id, pointer] : pointers)
            if (pointer.first == storageBuffer && pointer.second == vectors[4]) uniform = id;
        if (!uniform) throw templateError("no StorageBuffer vec4 pointer");
        uniformPointer = *uniform;

        // 4. Variables every body reads.
        graphValues = variable("graphValues");
        materialSampler = variable("materialSampler");
    } catch (const CompileError& error) {
        earlyError = error.what();
        return;
    }

    // 10-11. The old body and the ids it defines.
    std::optional<std::size_t> begin, end, firstFunction;
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const Span& in = instructions[i];
        if (in.opcode == OpFunction && !firstFunction) firstFunction = i;
        if (!begin && in.opcode == OpFunction && in.count >= 3 && word(in, 2) == *surface) {
            begin = i;
        } else if (begin && !end && in.opcode == OpFunctionEnd) {
            end = i;
        }
    }
    if (!begin || !end) {
        lateError = templateError("graphSurface has no body").what();
        return;
    }
    // Ids that vanish with the old body. A label has its id in word 1, having no type; other
    // results are in word 2.
    std::set<uint32_t> defined;
    for (std::size_t i = *begin + 1; i < *end; ++i) {
        const Span& in = instructions[i];
        if (hasNoResult(in.opcode)) continue;
        if (in.opcode == OpLabel && in.count >= 2) {
            defined.insert(word(in, 1));
        } else if (in.count >= 3) {
            defined.insert(word(in, 2));
        }
    }
    if (!firstFunction) {
        lateError = templateError("no functions").what();
        return;
    }

    // 13. The words a splice keeps, as runs.
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const Span& in = instructions[i];
        // Strictly between the two, so the OpFunction and OpFunctionEnd of the replaced function
        // are kept around the new body.
        if (i > *begin && i < *end) continue;
        // A name or decoration whose target is gone would refer to an undefined id.
        if (isDebugOrAnnotation(in.opcode) && in.count >= 2 && defined.count(word(in, 1))) continue;
        // With the first function at instruction 40 and `begin` at 60, instructions 0 to 39 go to
        // list 0, 40 to 60 to list 1, and the rest, from the OpFunctionEnd on, to list 2.
        auto& runs = kept[i < *firstFunction ? 0 : i <= *begin ? 1 : 2];
        // Extends the last run when this instruction starts where that one ends: (5, 4) followed
        // by three words at offset 9 becomes (5, 7). A splice then copies a few long blocks
        // instead of single instructions.
        if (!runs.empty() && runs.back().first + runs.back().second == in.offset) {
            runs.back().second += in.count;
        } else {
            runs.emplace_back(in.offset, in.count);
        }
    }
}

// Takes its own copy of the words, so the caller's need not outlive the call.
SPIRVTemplate::SPIRVTemplate(std::span<const uint32_t> words) {
    std::vector<Span> instructions = instructionSpans(words);
    layout_ = std::make_unique<const Layout>(std::vector<uint32_t>(words.begin(), words.end()), instructions);
}

// Flattens the splicer's separate instructions back into one list; each span is recorded before
// its words are appended, when the current size is its offset.
SPIRVTemplate::SPIRVTemplate(const SPIRVSplicer& splicer) {
    std::vector<uint32_t> words = splicer.header;
    std::vector<Span> instructions;
    instructions.reserve(splicer.instructions.size());
    for (const SPIRVSplicer::Instruction& in : splicer.instructions) {
        instructions.push_back({in.opcode, words.size(), in.words.size()});
        words.insert(words.end(), in.words.begin(), in.words.end());
    }
    layout_ = std::make_unique<const Layout>(std::move(words), instructions);
}

// Defined here, where `Layout` is complete, because destroying the `unique_ptr` needs the full
// type.
SPIRVTemplate::~SPIRVTemplate() = default;
// A moved-from template has no layout and must not splice until another is assigned to it.
SPIRVTemplate::SPIRVTemplate(SPIRVTemplate&&) noexcept = default;
SPIRVTemplate& SPIRVTemplate::operator=(SPIRVTemplate&&) noexcept = default;

// Scans the whole module again on each call; keep a `SPIRVTemplate` to splice several graphs into
// the same shader.
std::vector<uint8_t> SPIRVSplicer::replacingGraphSurface(
    const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs) const {
    return SPIRVTemplate(*this).replacingGraphSurface(ir, outputs);
}

// Reads `ir.ops` directly, so an IR that is still following another, whose `ops` is empty, needs
// `stopFollowing` first.
std::vector<uint8_t> SPIRVTemplate::replacingGraphSurface(
    const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs) const {
    const Layout& t = *layout_;
    if (t.earlyError) throw CompileError(*t.earlyError);

    // 5-8. The new body.
    Emitter out(t.words[3], t.floatType, t.intType, ir.ops.size());
    out.emit(OpLabel, {out.fresh()});
    // The SPIR-V id of each operation, by its index. Arguments refer only to earlier operations,
    // so their ids are already here when read.
    std::vector<uint32_t> results;
    results.reserve(ir.ops.size());
    using Case = MaterialIR::Kind::Case;
    for (const MaterialIR::Op& op : ir.ops) {
        uint32_t type = t.typeOf(op.size);
        auto arg = [&](std::size_t i) { return results[size_t(op.args[i])]; };
        uint32_t result = 0;
        switch (op.kind.kase) {
        case Case::constant: {
            if (op.kind.numbers.size() == 1) {
                result = out.floatConstant(op.kind.numbers[0]);
                break;
            }
            // The parts are made before the composite takes its id.
            uint32_t parts[4];
            std::size_t count = std::min<std::size_t>(op.kind.numbers.size(), 4);
            std::vector<uint32_t> more;
            for (std::size_t i = 0; i < op.kind.numbers.size(); ++i) {
                // `floatConstant` may append an OpConstant to the same list the composite is
                // written to, so all parts must exist before the composite is opened.
                uint32_t id = out.floatConstant(op.kind.numbers[i]);
                if (i < 4) parts[i] = id;
                else more.push_back(id);
            }
            result = out.fresh();
            std::size_t at = Emitter::open(out.globals, OpConstantComposite);
            out.globals.push_back(type);
            out.globals.push_back(result);
            out.globals.insert(out.globals.end(), parts, parts + count);
            out.globals.insert(out.globals.end(), more.begin(), more.end());
            Emitter::finish(out.globals, at);
            break;
        }
        case Case::uniform: {
            uint32_t zero = out.intConstant(0);
            uint32_t slot = out.intConstant(op.kind.index);
            uint32_t address = out.fresh();
            // The first index selects the block's first member, the array, and the second the
            // element in it.
            out.emit(OpAccessChain, {t.uniformPointer, address, t.graphValues, zero, slot});
            uint32_t loaded = out.fresh();
            out.emit(OpLoad, {t.vectors[4], loaded, address});
            // A slot is loaded as a whole vec4 and narrowed afterwards. For size 3 the shuffle
            // names the same vector twice and takes lanes 0, 1 and 2 of the first.
            if (op.size == 4) {
                result = loaded;
            } else if (op.size == 1) {
                result = out.fresh();
                out.emit(OpCompositeExtract, {t.floatType, result, loaded, 0});
            } else {
                result = out.fresh();
                std::size_t at = Emitter::open(out.body, OpVectorShuffle);
                out.body.insert(out.body.end(), {type, result, loaded, loaded});
                for (int c = 0; c < op.size; ++c) out.body.push_back(uint32_t(c));
                Emitter::finish(out.body, at);
            }
            break;
        }
        case Case::input:
            result = out.fresh();
            out.emit(OpLoad, {type, result, t.variable(op.kind.name)});
            break;
        case Case::texture: {
            // `at` throws `std::out_of_range` for a slot without a texture name, unlike the
            // template errors below, which are a `CompileError`.
            uint32_t texture = t.variable(MaterialGraphCompiler::textureNames.at(size_t(op.kind.index)));
            auto pointer = t.pointers.find(t.variables.at(texture));
            if (pointer == t.pointers.end()) throw templateError("untyped variable");
            uint32_t image = pointer->second.second;
            auto sampled = t.sampledImages.find(image);
            if (sampled == t.sampledImages.end()) throw templateError("no sampled image type");
            uint32_t loadedImage = out.fresh();
            // The image and the sampler are separate variables, so both are loaded and combined
            // before sampling.
            out.emit(OpLoad, {image, loadedImage, texture});
            uint32_t loadedSampler = out.fresh();
            out.emit(OpLoad, {t.samplerType, loadedSampler, t.materialSampler});
            uint32_t combined = out.fresh();
            out.emit(OpSampledImage, {sampled->second, combined, loadedImage, loadedSampler});
            result = out.fresh();
            // The result is a vec4 whatever `op.size` says; narrowing it takes a swizzle
            // operation.
            out.emit(OpImageSampleImplicitLod, {t.vectors[4], result, combined, arg(0)});
            break;
        }
        case Case::function: {
            auto number = SPIRVSplicer::glsl().find(op.kind.name);
            if (number == SPIRVSplicer::glsl().end()) throw templateError("no GLSL.std.450 function " + op.kind.name);
            result = out.fresh();
            std::size_t at = Emitter::open(out.body, OpExtInst);
            out.body.insert(out.body.end(), {type, result, t.import, number->second});
            // `arg` only reads `results` and emits nothing, so the open instruction stays in one
            // piece.
            for (std::size_t i = 0; i < op.args.size(); ++i) out.body.push_back(arg(i));
            Emitter::finish(out.body, at);
            break;
        }
        case Case::swizzle: {
            result = out.fresh();
            // SPIR-V has no one-component vectors, so a single lane is extracted as a scalar.
            // Components {2, 0} give a shuffle of 7 words: the opcode, four ids and two lanes.
            if (op.kind.components.size() == 1) {
                out.emit(OpCompositeExtract, {t.floatType, result, arg(0), uint32_t(op.kind.components[0])});
            } else {
                std::size_t at = Emitter::open(out.body, OpVectorShuffle);
                out.body.insert(out.body.end(), {type, result, arg(0), arg(0)});
                for (int c : op.kind.components) out.body.push_back(uint32_t(c));
                Emitter::finish(out.body, at);
            }
            break;
        }
        case Case::add:
        case Case::subtract:
        case Case::multiply:
        case Case::divide: {
            uint16_t opcode = op.kind.kase == Case::add        ? OpFAdd
                              : op.kind.kase == Case::subtract ? OpFSub
                              : op.kind.kase == Case::multiply ? OpFMul
                                                                : OpFDiv;
            result = out.fresh();
            // These instructions want both operands in the result's type; a scalar is not widened
            // here, so the IR must already have done it.
            out.emit(opcode, {type, result, arg(0), arg(1)});
            break;
        }
        case Case::negate:
            result = out.fresh();
            out.emit(OpFNegate, {type, result, arg(0)});
            break;
        case Case::dot:
            result = out.fresh();
            out.emit(OpDot, {t.floatType, result, arg(0), arg(1)});
            break;
        case Case::length:
            result = out.fresh();
            out.emit(OpExtInst, {t.floatType, result, t.import, glslLength, arg(0)});
            break;
        // The arguments may be scalars or vectors, and together they must supply exactly `op.size`
        // components.
        case Case::construct: {
            result = out.fresh();
            std::size_t at = Emitter::open(out.body, OpCompositeConstruct);
            out.body.push_back(type);
            out.body.push_back(result);
            for (std::size_t i = 0; i < op.args.size(); ++i) out.body.push_back(arg(i));
            Emitter::finish(out.body, at);
            break;
        }
        }
        results.push_back(result);
    }
    // Stores come after all operations, in the order given, so a name listed twice ends with its
    // last value. An id outside the list, negative ones included, makes `at` throw.
    for (const auto& [name, value] : outputs) out.emit(OpStore, {t.variable(name), results.at(size_t(value.id))});
    out.emit(OpReturn, {});
    if (t.lateError) throw CompileError(*t.lateError);

    // 13-14. The new module: the kept words with the constants before the
    // first function and the body inside graphSurface.
    std::size_t total = 5 + out.globals.size() + out.body.size();
    for (const auto& runs : t.kept)
        for (const auto& run : runs) total += run.second;
    std::vector<uint8_t> bytes(total * 4);
    // Only the bound changes; it now covers the generated ids too.
    uint32_t header[5] = {t.words[0], t.words[1], t.words[2], out.nextID, t.words[4]};
    uint8_t* to = putWords(bytes.data(), header, 5);
    auto putRuns = [&](const std::vector<std::pair<std::size_t, std::size_t>>& runs) {
        for (const auto& [offset, count] : runs) to = putWords(to, t.words.data() + offset, count);
    };
    // Constants follow the template's types, which they refer to. The second list ends with the
    // replaced function's OpFunction and the third begins with its OpFunctionEnd, if nothing
    // between them and the body is kept.
    putRuns(t.kept[0]);
    to = putWords(to, out.globals.data(), out.globals.size());
    putRuns(t.kept[1]);
    to = putWords(to, out.body.data(), out.body.size());
    putRuns(t.kept[2]);
    return bytes;
}

} // namespace quarn
