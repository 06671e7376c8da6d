#pragma once
#include "EngineAssets/Materials/GraphBuilder.h"
#include "EngineAssets/Materials/MaterialIR.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

/// A parsed SPIR-V template module whose function "graphSurface" gets its
/// body replaced by SPIR-V made directly from material IR. Everything it
/// needs is found by debug name and type declaration; it needs no shader
/// compiler. Errors are MaterialGraphCompiler::CompileError.
class SPIRVSplicer {
public:
    struct Instruction {
        uint16_t opcode = 0;
        /// The whole instruction, its first word included.
        std::vector<uint32_t> words;
        bool operator==(const Instruction&) const = default;
    };

    /// Function name to GLSL.std.450 instruction number.
    static const std::map<std::string, uint32_t, std::less<>>& glsl();

    /// Throws "not SPIR-V" or "malformed SPIR-V".
    explicit SPIRVSplicer(std::span<const uint32_t> words);

    /// The bytes of the words up to the first zero byte, as UTF-8 with
    /// invalid sequences replaced.
    static std::string string(std::span<const uint32_t> words);

    /// The module with the body of "graphSurface" replaced, as little-endian
    /// bytes. The splicer itself is left unchanged.
    std::vector<uint8_t> replacingGraphSurface(const MaterialIR& ir,
                                               const std::vector<std::pair<std::string, GraphValue>>& outputs) const;

    /// Magic, version, generator, id bound, schema.
    std::vector<uint32_t> header;
    std::vector<Instruction> instructions;
};

/// A template module looked through once for any number of splices: its
/// names, types, variables and the old body are found at construction, so a
/// splice only encodes the new body and copies the kept words. Splices give
/// the bytes and errors of `SPIRVSplicer::replacingGraphSurface`, in the same
/// order. Const use from several threads at once is safe.
class SPIRVTemplate {
public:
    /// Throws "not SPIR-V" or "malformed SPIR-V".
    explicit SPIRVTemplate(std::span<const uint32_t> words);
    /// The parsed module as it stands.
    explicit SPIRVTemplate(const SPIRVSplicer& splicer);
    ~SPIRVTemplate();
    SPIRVTemplate(SPIRVTemplate&&) noexcept;
    SPIRVTemplate& operator=(SPIRVTemplate&&) noexcept;

    std::vector<uint8_t> replacingGraphSurface(const MaterialIR& ir,
                                               const std::vector<std::pair<std::string, GraphValue>>& outputs) const;

    struct Layout;

private:
    std::unique_ptr<const Layout> layout_;
};

} // namespace quarn
