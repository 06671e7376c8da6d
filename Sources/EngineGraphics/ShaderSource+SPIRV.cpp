#include "EngineGraphics/ShaderSource.h"

#include <array>
#include <map>

namespace quarn {

// Reads bytes from files, so it expects anything: every index is checked
// against the module's length before it is read.
std::optional<ComputeSize> ShaderSource::workgroupSize(std::span<const uint8_t> spirv) {
    if (spirv.size() < 20 || spirv.size() % 4 != 0) return std::nullopt;
    size_t count = spirv.size() / 4;
    auto word = [&](size_t i) {
        const uint8_t* p = spirv.data() + i * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    if (word(0) != 0x07230203u || count < 6) return std::nullopt;

    constexpr uint32_t opConstant = 43, opSpecConstant = 50, opExecutionMode = 16, opExecutionModeId = 331;
    constexpr uint32_t localSize = 17, localSizeId = 38;
    std::optional<std::array<uint32_t, 3>> ids;
    std::map<uint32_t, uint32_t> constants;
    size_t i = 5;
    while (i < count) {
        uint32_t first = word(i);
        uint32_t length = first >> 16, opcode = first & 0xFFFFu;
        if (length == 0 || i + length > count) return std::nullopt;
        if (first == ((6u << 16) | opExecutionMode) && word(i + 2) == localSize)
            return ComputeSize(word(i + 3), word(i + 4), word(i + 5));
        if (opcode == opExecutionModeId && length == 6 && word(i + 2) == localSizeId && !ids)
            ids = std::array<uint32_t, 3>{word(i + 3), word(i + 4), word(i + 5)};
        // 32-bit scalar constants: result type, result id, one value word.
        if ((opcode == opConstant || opcode == opSpecConstant) && length == 4) constants[word(i + 2)] = word(i + 3);
        i += length;
    }
    if (!ids) return std::nullopt;
    auto x = constants.find((*ids)[0]), y = constants.find((*ids)[1]), z = constants.find((*ids)[2]);
    if (x == constants.end() || y == constants.end() || z == constants.end()) return std::nullopt;
    return ComputeSize(x->second, y->second, z->second);
}

} // namespace quarn
