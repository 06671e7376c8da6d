/*
 * Replaces the body of the graphSurface function inside a template SPIR-V module with instructions
 * generated from a material graph. The constructor cuts the word stream into instructions, and
 * replacingGraphSurface then finds the template's ids by name and type, translates each graph op
 * through Emitter, and writes a new module as bytes. Emitter keeps function code apart from
 * constants because the two land in different places of the output. The parsed template is only
 * read, so one splicer can produce modules for many graphs. Problems with the template are thrown
 * as CompileError.
 */
#include "EngineAssets/SPIRVSplicer.h"

#include "EngineAssets/MaterialGraphCompiler.h"
#include "EngineCore/UTF8.h"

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

constexpr uint32_t magic = 0x07230203;
// The storage class number compared with a pointer type's first operand when the uniform array's
// element pointer is looked up.
constexpr uint32_t storageBuffer = 12;
// The same instruction number that glsl() lists for "length"; the length op uses it directly and
// so needs no table lookup.
constexpr uint32_t glslLength = 66;

// Tells which opcodes carry no result id, so that the scan of the old body does not mistake an
// operand for one. OpStore (62), for example, has the stored value in its word 2; counting that as
// defined in the body could strip the name of an id that lives elsewhere.
bool hasNoResult(uint16_t opcode) {
    switch (opcode) {
    case 62: case 253: case 254: case 249: case 250: case 247: case 246:
    case 252: case 8: case 317: case 251: case 255: case 63: case 99:
        return true;
    default:
        return false;
    }
}

// These four instructions have their target id in word 1, which is what the final copy loop relies
// on when it drops those aimed at removed ids.
bool isDebugOrAnnotation(uint16_t opcode) {
    return opcode == OpName || opcode == OpDecorate || opcode == OpMemberName || opcode == OpMemberDecorate;
}

CompileError templateError(const std::string& what) { return CompileError("template SPIR-V: " + what); }

// The generated instructions, their ids and the shared constants.
class Emitter {
public:
    // Starts at the template's id bound, which is above every id in use there, so fresh ids cannot
    // collide. Its final value becomes the new module's bound.
    uint32_t nextID;
    // Constants, placed before the first function of the module. Parts have to be pushed before
    // the composites that use them, since the order here is the order in the output.
    std::vector<std::vector<uint32_t>> globals;
    std::vector<std::vector<uint32_t>> body;

    Emitter(uint32_t bound, uint32_t floatType, uint32_t intType) : nextID(bound), floatType_(floatType), intType_(intType) {}

    uint32_t fresh() { return nextID++; }

    static std::vector<uint32_t> instruction(uint16_t opcode, std::vector<uint32_t> operands) {
        // The first word packs the word count, itself included, above the opcode: OpLabel (248)
        // with one operand gives a count of 2 and the word 0x000200F8.
        operands.insert(operands.begin(), uint32_t(opcode) | (uint32_t(operands.size() + 1) << 16));
        return operands;
    }

    void emit(uint16_t opcode, std::vector<uint32_t> operands) { body.push_back(instruction(opcode, std::move(operands))); }

    // One OpConstant per bit pattern; non-finite numbers are stored as 0.
    uint32_t floatConstant(float value) {
        if (!std::isfinite(value)) value = 0.0f;
        // The cache is keyed by bits rather than by value, so 0.0 and -0.0 compare equal as floats
        // yet keep separate constants.
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        if (auto it = floats_.find(bits); it != floats_.end()) return it->second;
        uint32_t id = fresh();
        globals.push_back(instruction(OpConstant, {floatType_, id, bits}));
        floats_.emplace(bits, id);
        return id;
    }

    uint32_t intConstant(int64_t value) {
        if (auto it = ints_.find(value); it != ints_.end()) return it->second;
        uint32_t id = fresh();
        // The operand is a single 32-bit word to match the 32-bit integer type, while the cache
        // key stays the full 64-bit value.
        globals.push_back(instruction(OpConstant, {intType_, id, uint32_t(int32_t(value))}));
        ints_.emplace(value, id);
        return id;
    }

private:
    uint32_t floatType_;
    uint32_t intType_;
    std::unordered_map<uint32_t, uint32_t> floats_;
    std::unordered_map<int64_t, uint32_t> ints_;
};

} // namespace

const std::map<std::string, uint32_t, std::less<>>& SPIRVSplicer::glsl() {
    static const std::map<std::string, uint32_t, std::less<>> table = {
        {"abs", 4},   {"floor", 8},  {"fract", 10}, {"sin", 13},   {"cos", 14},  {"pow", 26},
        {"exp2", 29}, {"sqrt", 31},  {"min", 37},   {"max", 40},   {"clamp", 43}, {"mix", 46},
        {"step", 48}, {"smoothstep", 49}, {"length", 66}, {"normalize", 69},
    };
    return table;
}

SPIRVSplicer::SPIRVSplicer(std::span<const uint32_t> words) {
    // Five header words and at least one instruction word are required. Comparing the magic number
    // as a whole word also rejects a module of the opposite byte order.
    if (words.size() < 6 || words[0] != magic) throw CompileError("not SPIR-V");
    header.assign(words.begin(), words.begin() + 5);
    instructions.reserve(words.size() / 4);
    std::size_t at = 5;
    while (at < words.size()) {
        uint32_t first = words[at];
        std::size_t count = first >> 16;
        // A zero count would keep the loop at the same word for ever, and a count beyond the
        // remaining words would read past the end.
        if (count == 0 || count > words.size() - at) throw CompileError("malformed SPIR-V");
        // The leading count-and-opcode word stays in the stored words, so operands are numbered
        // from 1 throughout and an instruction can be copied out unchanged.
        instructions.push_back({uint16_t(first & 0xffff), std::vector<uint32_t>(words.begin() + std::ptrdiff_t(at),
                                                                                words.begin() + std::ptrdiff_t(at + count))});
        at += count;
    }
}

// Reads a literal string packed four bytes to a word, lowest byte first, up to the first zero
// byte: the word 0x6E69616D yields "main". Without a terminator it takes every word given.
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

// Works in a fixed order: collect names and types, generate the new body, find the old one, then
// assemble. Generation comes before assembly because the header's bound and the constants are
// known only once the last op has been translated.
std::vector<uint8_t> SPIRVSplicer::replacingGraphSurface(
    const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs) const {
    auto operands = [](const Instruction& in, std::size_t from) {
        // Clamping the start makes a too short instruction give an empty span instead of an
        // invalid one.
        return std::span<const uint32_t>(in.words).subspan(std::min(from, in.words.size()));
    };

    // 1. Names.
    std::optional<uint32_t> surface;
    std::unordered_map<std::string, uint32_t> names;
    for (const Instruction& in : instructions) {
        if (in.opcode != OpName || in.words.size() < 3) continue;
        std::string name = string(operands(in, 2));
        // Matches the function name up to its opening parenthesis, so the parameter part of the
        // name does not matter. If several names match, the last one wins.
        if (name.rfind("graphSurface(", 0) == 0) {
            surface = in.words[1];
        } else {
            // The first id keeps a name that occurs more than once, as emplace leaves an existing
            // entry alone.
            names.emplace(std::move(name), in.words[1]);
        }
    }
    if (!surface) throw templateError("no graphSurface function");

    // 2. Types.
    std::optional<uint32_t> import, intType, floatType, samplerType;
    // Indexed by component count; slots 0 and 1 stay empty because a single component uses the
    // plain float type.
    std::optional<uint32_t> vectors[5];
    // Three lookups chained by the texture case: variables gives a variable's pointer type,
    // pointers gives that type's storage class and pointee, and sampledImages gives the combined
    // type for an image type.
    std::unordered_map<uint32_t, uint32_t> sampledImages;
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> pointers;
    std::unordered_map<uint32_t, uint32_t> variables;
    for (const Instruction& in : instructions) {
        const auto& w = in.words;
        switch (in.opcode) {
        case OpExtInstImport:
            if (w.size() >= 3 && string(operands(in, 2)) == "GLSL.std.450") import = w[1];
            break;
        case OpTypeInt:
            if (w.size() >= 4 && w[2] == 32 && w[3] == 1) intType = w[1];
            break;
        case OpTypeFloat:
            if (w.size() >= 3 && w[2] == 32) floatType = w[1];
            break;
        case OpTypeVector:
            // Needs the float type to have been seen already, which holds because SPIR-V declares
            // a type before its use. The width test also keeps the index inside the array.
            if (w.size() >= 4 && floatType && w[2] == *floatType && w[3] >= 2 && w[3] <= 4) vectors[w[3]] = w[1];
            break;
        case OpTypeSampler:
            if (w.size() >= 2) samplerType = w[1];
            break;
        case OpTypeSampledImage:
            if (w.size() >= 3) sampledImages[w[2]] = w[1];
            break;
        case OpTypePointer:
            if (w.size() >= 4) pointers[w[1]] = {w[2], w[3]};
            break;
        case OpVariable:
            if (w.size() >= 3) variables[w[2]] = w[1];
            break;
        default:
            break;
        }
    }
    // Nothing here adds type declarations to the module, so the template must already declare each
    // type the generated code may name, even if this graph does not use it.
    if (!floatType || !intType || !import || !samplerType || !vectors[2] || !vectors[3] || !vectors[4])
        throw templateError("missing types");
    auto typeOf = [&](int width) { return width == 1 ? *floatType : *vectors[width]; };

    // 3. The pointer to one element of the uniform array.
    std::optional<uint32_t> uniformPointer;
    for (const auto& [id, pointer] : pointers)
        if (pointer.first == storageBuffer && pointer.second == *vectors[4]) uniformPointer = id;
    if (!uniformPointer) throw templateError("no StorageBuffer vec4 pointer");

    // 4. Variables by name.
    auto variable = [&](std::string_view name) {
        auto it = names.find(std::string(name));
        // A debug name can also belong to a type or function, so the id must be that of an
        // OpVariable as well.
        if (it == names.end() || !variables.count(it->second)) throw templateError("no variable " + std::string(name));
        return it->second;
    };
    uint32_t graphValues = variable("graphValues");
    uint32_t materialSampler = variable("materialSampler");

    // 5-8. The new body.
    Emitter out(header[3], *floatType, *intType);
    // A function body has to open with a labelled block; the generated code is this one block,
    // closed by the OpReturn below.
    out.emit(OpLabel, {out.fresh()});
    // Holds the id produced by each op at the op's own index. Arguments are such indexes, so an op
    // can refer only to ops before it, and each case must leave exactly one id.
    std::vector<uint32_t> results;
    results.reserve(ir.ops.size());
    using Case = MaterialIR::Kind::Case;
    for (const MaterialIR::Op& op : ir.ops) {
        uint32_t type = typeOf(op.size);
        auto arg = [&](std::size_t i) { return results[size_t(op.args[i])]; };
        uint32_t result = 0;
        switch (op.kind.kase) {
        case Case::constant: {
            // A single number needs no composite and shares its constant with equal numbers
            // elsewhere in the graph.
            if (op.kind.numbers.size() == 1) {
                result = out.floatConstant(op.kind.numbers[0]);
                break;
            }
            std::vector<uint32_t> parts;
            for (float n : op.kind.numbers) parts.push_back(out.floatConstant(n));
            result = out.fresh();
            parts.insert(parts.begin(), {type, result});
            // The parts were pushed to the globals by floatConstant above, so they are already
            // declared when this composite refers to them.
            out.globals.push_back(Emitter::instruction(OpConstantComposite, std::move(parts)));
            break;
        }
        case Case::uniform: {
            uint32_t zero = out.intConstant(0);
            uint32_t slot = out.intConstant(op.kind.index);
            uint32_t address = out.fresh();
            // The first index picks member 0 of the buffer's struct, the second the slot in its
            // array.
            out.emit(OpAccessChain, {*uniformPointer, address, graphValues, zero, slot});
            uint32_t loaded = out.fresh();
            out.emit(OpLoad, {*vectors[4], loaded, address});
            // A slot is always loaded as four components and then narrowed. For size 3 the shuffle
            // lists 0, 1, 2; for size 1 an extract is used, since SPIR-V has no one-component
            // vector.
            if (op.size == 4) {
                result = loaded;
            } else if (op.size == 1) {
                result = out.fresh();
                out.emit(OpCompositeExtract, {*floatType, result, loaded, 0});
            } else {
                result = out.fresh();
                std::vector<uint32_t> shuffle = {type, result, loaded, loaded};
                for (int c = 0; c < op.size; ++c) shuffle.push_back(uint32_t(c));
                out.emit(OpVectorShuffle, std::move(shuffle));
            }
            break;
        }
        case Case::input:
            result = out.fresh();
            out.emit(OpLoad, {type, result, variable(op.kind.name)});
            break;
        case Case::texture: {
            uint32_t texture = variable(MaterialGraphCompiler::textureNames.at(size_t(op.kind.index)));
            auto pointer = pointers.find(variables.at(texture));
            if (pointer == pointers.end()) throw templateError("untyped variable");
            // The pointee of the texture variable's pointer is its image type, which is both the
            // type to load and the key for the combined type.
            uint32_t image = pointer->second.second;
            auto sampled = sampledImages.find(image);
            if (sampled == sampledImages.end()) throw templateError("no sampled image type");
            uint32_t loadedImage = out.fresh();
            out.emit(OpLoad, {image, loadedImage, texture});
            uint32_t loadedSampler = out.fresh();
            out.emit(OpLoad, {*samplerType, loadedSampler, materialSampler});
            uint32_t combined = out.fresh();
            // Image and sampler are separate variables and are joined just before sampling; SPIR-V
            // requires the joined value to be used in the block that made it.
            out.emit(OpSampledImage, {sampled->second, combined, loadedImage, loadedSampler});
            result = out.fresh();
            out.emit(OpImageSampleImplicitLod, {*vectors[4], result, combined, arg(0)});
            break;
        }
        case Case::function: {
            auto number = glsl().find(op.kind.name);
            if (number == glsl().end()) throw templateError("no GLSL.std.450 function " + op.kind.name);
            result = out.fresh();
            std::vector<uint32_t> call = {type, result, *import, number->second};
            for (std::size_t i = 0; i < op.args.size(); ++i) call.push_back(arg(i));
            out.emit(OpExtInst, std::move(call));
            break;
        }
        case Case::swizzle: {
            result = out.fresh();
            if (op.kind.components.size() == 1) {
                out.emit(OpCompositeExtract, {*floatType, result, arg(0), uint32_t(op.kind.components[0])});
            } else {
                // A shuffle takes two vectors and numbers their components in sequence. Passing
                // the same vector twice leaves indexes from 0 meaning its own components, so a
                // "zy" swizzle lists 2, 1.
                std::vector<uint32_t> shuffle = {type, result, arg(0), arg(0)};
                for (int c : op.kind.components) shuffle.push_back(uint32_t(c));
                out.emit(OpVectorShuffle, std::move(shuffle));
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
            out.emit(opcode, {type, result, arg(0), arg(1)});
            break;
        }
        case Case::negate:
            result = out.fresh();
            out.emit(OpFNegate, {type, result, arg(0)});
            break;
        case Case::dot:
            result = out.fresh();
            out.emit(OpDot, {*floatType, result, arg(0), arg(1)});
            break;
        case Case::length:
            result = out.fresh();
            out.emit(OpExtInst, {*floatType, result, *import, glslLength, arg(0)});
            break;
        case Case::construct: {
            result = out.fresh();
            std::vector<uint32_t> parts = {type, result};
            for (std::size_t i = 0; i < op.args.size(); ++i) parts.push_back(arg(i));
            out.emit(OpCompositeConstruct, std::move(parts));
            break;
        }
        }
        results.push_back(result);
    }
    // The stores follow the whole computation and keep the order of the list, so a later entry for
    // the same variable overwrites an earlier one. A value id that matches no op makes at() throw.
    for (const auto& [name, value] : outputs) out.emit(OpStore, {variable(name), results.at(size_t(value.id))});
    out.emit(OpReturn, {});

    // 10-11. The old body and the ids it defines.
    std::optional<std::size_t> begin, end, firstFunction;
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const Instruction& in = instructions[i];
        if (in.opcode == OpFunction && !firstFunction) firstFunction = i;
        // Word 2 of OpFunction is its result id. The first OpFunctionEnd after the match closes
        // the body, as functions do not nest.
        if (!begin && in.opcode == OpFunction && in.words.size() >= 3 && in.words[2] == *surface) {
            begin = i;
        } else if (begin && !end && in.opcode == OpFunctionEnd) {
            end = i;
        }
    }
    if (!begin || !end) throw templateError("graphSurface has no body");
    std::set<uint32_t> defined;
    // Starts after OpFunction, so the function's own id is not collected and its name and
    // decorations survive.
    for (std::size_t i = *begin + 1; i < *end; ++i) {
        const Instruction& in = instructions[i];
        if (hasNoResult(in.opcode)) continue;
        if (in.opcode == OpLabel && in.words.size() >= 2) {
            // A label has no result type, so its id is in word 1 and not in word 2.
            defined.insert(in.words[1]);
        } else if (in.words.size() >= 3) {
            defined.insert(in.words[2]);
        }
    }
    if (!firstFunction) throw templateError("no functions");

    // 13-14. The new module.
    std::vector<uint32_t> words = header;
    words.reserve(std::size_t(header[3]) * 4 + out.body.size() * 5 + out.globals.size() * 4);
    // The bound must be greater than every id in the module, generated ones included.
    words[3] = out.nextID;
    auto append = [&](const std::vector<uint32_t>& w) { words.insert(words.end(), w.begin(), w.end()); };
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const Instruction& in = instructions[i];
        // Constants have to precede all functions. This stands before the skips below so that it
        // runs whichever function comes first, graphSurface included.
        if (i == *firstFunction)
            for (const auto& g : out.globals) append(g);
        // Drops what lies strictly between OpFunction and OpFunctionEnd; those two are kept as the
        // frame of the new body.
        if (i > *begin && i < *end) continue;
        // Names and decorations of ids that went with the old body would otherwise point at
        // nothing.
        if (isDebugOrAnnotation(in.opcode) && in.words.size() >= 2 && defined.count(in.words[1])) continue;
        append(in.words);
        if (i == *begin)
            for (const auto& b : out.body) append(b);
    }
    std::vector<uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + size_t(b)] = uint8_t(words[i] >> (8 * b));
    return bytes;
}

} // namespace quarn
