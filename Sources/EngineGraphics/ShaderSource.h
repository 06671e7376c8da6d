#pragma once
#include "EngineGraphics/ComputeSize.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class ResourceBundle;

/// The stages a binding is visible to. There is no compute member: compute
/// bindings have calls of their own.
struct ShaderStage {
    int64_t rawValue = 0;

    constexpr ShaderStage() = default;
    constexpr explicit ShaderStage(int64_t raw) : rawValue(raw) {}
    constexpr ShaderStage(std::initializer_list<ShaderStage> members) {
        for (auto m : members) rawValue |= m.rawValue;
    }

    static const ShaderStage vertex, fragment, all;

    constexpr bool contains(ShaderStage o) const { return (rawValue & o.rawValue) == o.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool isSubset(ShaderStage o) const { return (rawValue & ~o.rawValue) == 0; }
    constexpr bool isDisjoint(ShaderStage o) const { return (rawValue & o.rawValue) == 0; }
    constexpr ShaderStage unionWith(ShaderStage o) const { return ShaderStage(rawValue | o.rawValue); }
    constexpr ShaderStage intersection(ShaderStage o) const { return ShaderStage(rawValue & o.rawValue); }
    constexpr ShaderStage symmetricDifference(ShaderStage o) const { return ShaderStage(rawValue ^ o.rawValue); }
    constexpr void insert(ShaderStage o) { rawValue |= o.rawValue; }
    constexpr void remove(ShaderStage o) { rawValue &= ~o.rawValue; }

    friend constexpr ShaderStage operator|(ShaderStage a, ShaderStage b) { return a.unionWith(b); }
    friend constexpr ShaderStage operator&(ShaderStage a, ShaderStage b) { return a.intersection(b); }
    friend constexpr ShaderStage operator^(ShaderStage a, ShaderStage b) { return a.symmetricDifference(b); }
    constexpr bool operator==(const ShaderStage&) const = default;
};

inline constexpr ShaderStage ShaderStage::vertex{int64_t(1)};
inline constexpr ShaderStage ShaderStage::fragment{int64_t(2)};
inline constexpr ShaderStage ShaderStage::all{int64_t(3)};

/// The texts of one shader program for every backend: Metal source, SPIR-V
/// binaries and WGSL, for a vertex and fragment pair or a compute kernel.
/// Each backend takes the fields it understands; any may be absent.
///
/// Files live in a bundle folder (the engine passes "Shaders") named after
/// the shader: N.metal, N.vert.metal, N.frag.metal, N.frag.color0.metal,
/// N.vert.spv, N.frag.spv, N.vert.wgsl, N.frag.wgsl, N.comp.metal,
/// N.comp.spv, N.comp.wgsl. Nothing is cached: every load reads the files.
struct ShaderSource {
    std::optional<std::string> metalSource;
    std::optional<std::string> metalFragmentSource;
    std::optional<std::string> metalFragmentColor0Source;
    std::optional<std::vector<uint8_t>> spirvVertex;
    std::optional<std::vector<uint8_t>> spirvFragment;
    std::optional<std::string> metalComputeSource;
    std::optional<std::vector<uint8_t>> spirvCompute;
    std::optional<std::string> wgslVertex;
    std::optional<std::string> wgslFragment;
    std::optional<std::string> wgslCompute;

    ShaderSource() = default;
    ShaderSource(std::optional<std::string> metalSource, std::optional<std::string> metalFragmentSource = std::nullopt,
                 std::optional<std::string> metalFragmentColor0Source = std::nullopt,
                 std::optional<std::vector<uint8_t>> spirvVertex = std::nullopt,
                 std::optional<std::vector<uint8_t>> spirvFragment = std::nullopt);

    bool operator==(const ShaderSource&) const = default;

    /// A vertex and fragment program stored under one name. Throws
    /// GraphicsError "No shader named 'N' found in <bundle path>" when no
    /// language has its vertex stage; a file that exists but cannot be read,
    /// or text that is not UTF-8, throws GraphicsError naming the file.
    /// Names that could leave the folder (holding "/", "\" or "..") are
    /// never looked up.
    static ShaderSource load(std::string_view name, const ResourceBundle& bundle,
                             std::optional<std::string_view> subdirectory = "Shaders");
    /// The vertex stage (and its own fragment files) from one name, then the
    /// fragment fields replaced from another name's files; throws "No
    /// fragment shader named 'F' found in <bundle path>" when none is left.
    static ShaderSource load(std::string_view vertex, std::string_view fragment, const ResourceBundle& bundle,
                             std::optional<std::string_view> subdirectory = "Shaders");
    /// A compute kernel by name; throws "No compute shader named 'N' found
    /// in <bundle path>".
    static ShaderSource loadCompute(std::string_view name, const ResourceBundle& bundle,
                                    std::optional<std::string_view> subdirectory = "Shaders");

    /// The workgroup size a SPIR-V module declares, or nothing for a module
    /// that is malformed or declares none. Reads the literal LocalSize form
    /// and, as Vulkan 1.3 compilers emit it, the LocalSizeId form whose
    /// operands are (specialisation) constants, with their default values.
    static std::optional<ComputeSize> workgroupSize(std::span<const uint8_t> spirv);
};

} // namespace quarn
