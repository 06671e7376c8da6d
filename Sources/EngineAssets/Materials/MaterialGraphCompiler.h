#pragma once
#include "EngineAssets/Materials/GraphBuilder.h"
#include "EngineAssets/Materials/MaterialGraph.h"
#include "EngineAssets/Materials/SPIRVSplicer.h"
#include "EngineCore/Error.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/SharedBuffer.h"
#include "EngineScene/Files/AssetReference.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

/// A compiled material graph: the three fragment programs (mesh, depth,
/// decal) in each shading language the bundle has, with the uniform values
/// and textures they read.
struct MaterialGraphProgram {
    /// Lowercase hex of the 64-bit FNV-1a hash of `code`.
    std::string key;
    // The shader texts and bytes are shared with the compiler's cached set,
    // so programs of one shape copy none of them.
    SharedText metalFragment;
    std::optional<SharedText> metalFragmentColor0;
    /// Little-endian SPIR-V words.
    SharedBytes spirvFragment;
    std::optional<SharedText> wgslFragment;
    std::optional<SharedText> metalDepthFragment;
    std::optional<SharedBytes> spirvDepthFragment;
    std::optional<SharedText> wgslDepthFragment;
    std::optional<SharedText> metalDecalFragment;
    std::optional<SharedBytes> spirvDecalFragment;
    std::optional<SharedText> wgslDecalFragment;
    /// The contents of "graphValues"; never empty.
    std::vector<std::array<float, 4>> values;
    /// The textures of slots 0...4, at most 5.
    std::vector<AssetReference> textures;
    /// The code reads "gTime".
    bool usesTime = false;
    /// The generated Metal body, shared with the cached set.
    SharedText code;

    /// Equal keys, values and textures; the shader texts are not compared.
    bool operator==(const MaterialGraphProgram& other) const {
        return key == other.key && values == other.values && textures == other.textures;
    }
};

struct MaterialGraphCompilation {
    /// Absent only when the shader templates are broken.
    std::optional<MaterialGraphProgram> program;
    std::vector<std::string> warnings;
};

/// Turns material graphs into fragment programs by splicing generated code
/// into the template shaders of the engine's bundle. Compiled shader sets are
/// cached by the generated Metal code, so graphs that differ only in their
/// numbers or textures share one set. Any thread, several at once.
class MaterialGraphCompiler {
public:
    class CompileError : public Error {
    public:
        explicit CompileError(const std::string& description) : Error(description) {}
    };

    /// The loaded templates; SPIR-V as 32-bit words.
    struct Template {
        std::string metal;
        std::optional<std::string> metalColor0;
        std::vector<uint32_t> spirv;
        std::string metalDepth;
        std::vector<uint32_t> spirvDepth;
        std::string metalDecal;
        std::vector<uint32_t> spirvDecal;
        std::optional<std::string> wgsl;
        std::optional<std::string> wgslDepth;
        std::optional<std::string> wgslDecal;
    };

    /// One compiled shader set; SPIR-V as bytes.
    struct Shaders {
        std::string metal;
        std::optional<std::string> metalColor0;
        std::vector<uint8_t> spirv;
        std::string metalDepth;
        std::vector<uint8_t> spirvDepth;
        std::string metalDecal;
        std::vector<uint8_t> spirvDecal;
        std::optional<std::string> wgsl;
        std::optional<std::string> wgslDepth;
        std::optional<std::string> wgslDecal;
    };

    /// The three SPIR-V templates (mesh, depth, decal), each looked through
    /// once; a template that is not SPIR-V keeps its error for the splice.
    class SplicingTemplates {
    public:
        explicit SplicingTemplates(const Template& templates);
        /// Throws what the template's splice throws.
        std::vector<uint8_t> spliced(std::size_t which, const MaterialIR& ir,
                                     const std::vector<std::pair<std::string, GraphValue>>& outputs) const;

    private:
        std::array<std::optional<SPIRVTemplate>, 3> modules_;
        std::array<std::string, 3> errors_;
    };

    static constexpr std::size_t maxTextures = GraphBuilder::maxTextures;
    /// The template's texture of slots 0...4.
    static constexpr std::array<std::string_view, 5> textureNames = {"baseColorMap", "metallicRoughnessMap", "normalMap",
                                                                     "occlusionMap", "emissiveMap"};
    static const std::map<std::string, std::string, std::less<>>& outputVariables() {
        return GraphBuilder::outputVariables();
    }
    /// More entries than this empty the cache before the next store.
    static constexpr std::size_t cacheLimit = 256;

    /// Compiles with the process-wide compiler, whose templates come from
    /// the engine's bundle. Never throws: problems of the graph are warnings
    /// with fallbacks; broken templates give a warning and no program.
    /// Without a resolver only "asset:<id>" texts name textures.
    static MaterialGraphCompilation compile(const MaterialGraph& graph, MaterialTextureResolver resolveTexture = {});

    /// The process-wide compiler.
    static MaterialGraphCompiler& shared();

    /// A compiler with templates and a cache of its own; `loadTemplates` runs
    /// at most once, on the first miss, and may throw CompileError.
    explicit MaterialGraphCompiler(std::function<Template()> loadTemplates);
    /// A compiler reading the templates of `bundle`'s "Shaders" folder.
    explicit MaterialGraphCompiler(ResourceBundle bundle);

    MaterialGraphCompilation compiling(const MaterialGraph& graph, MaterialTextureResolver resolveTexture = {});

    /// The number of cached shader sets.
    std::size_t cacheCount() const;

    /// Reads the three required template pairs, the optional WGSL triple
    /// (all or none) and the optional "frag.color0.metal".
    static Template loadTemplates(const ResourceBundle& bundle);
    static Shaders makeShaders(const Template& templates, const SplicingTemplates& spirv, const MaterialIR& ir,
                               const std::vector<std::pair<std::string, GraphValue>>& outputs,
                               const std::string& metalBody, const std::string& wgslBody);
    /// Lowercase hex of the 64-bit FNV-1a hash of the text, no leading zeros.
    static std::string key(std::string_view code);

    /// The Metal template with the body of `void name(` replaced.
    static std::string replacingFunctionBody(std::string_view text, std::string_view name, std::string_view body);
    /// The WGSL template with the body of `fn name() {` replaced.
    static std::string replacingWGSLFunctionBody(std::string_view text, std::string_view name, std::string_view body);
    /// The index of the "}" closing the "{" at `index`; braces in comments
    /// and strings count too.
    static std::optional<std::size_t> matchingBrace(std::string_view text, std::size_t index);

private:
    std::function<Template()> loader_;
    std::once_flag loadOnce_;
    std::optional<Template> template_;
    std::optional<SplicingTemplates> splicing_;
    std::optional<std::string> templateError_;
    mutable std::mutex cacheLock_;
    // A set is found by the IR its Metal body is printed from: equal
    // operations and outputs print equal bodies, so a hit prints nothing,
    // and sets are told apart by the whole IR, never by a hash alone (two
    // graphs whose 64-bit keys collide never share shaders).
    struct CachedSet {
        Shaders shaders;
        /// The Metal body and its key.
        SharedText code;
        std::string key;
        std::vector<MaterialIR::Op> ops;
        std::vector<std::pair<std::string, GraphValue>> outputs;
        /// What each `add` of the walk returned, for walks that follow this one.
        std::vector<int> trace;
        std::size_t hash = 0;
        bool usesTime = false;
    };
    // By the IR's hash; sets whose hashes collide share a bucket.
    std::unordered_multimap<std::size_t, std::shared_ptr<const CachedSet>> cache_;
    // By a hash of a graph's texts (the shape), in the entry it picks: the
    // set its last compile found, which the next walk of that graph follows.
    // Holds only sets in `cache_`.
    struct Guess {
        std::size_t shape = 0;
        std::shared_ptr<const CachedSet> set;
    };
    std::array<Guess, 256> guesses_;

    const Template& templates();
    // On a miss the IR's operations and trace move into the stored set;
    // either way the set becomes the guess for `shape`.
    std::shared_ptr<const CachedSet> cachedShaders(MaterialIR& ir,
                                                   const std::vector<std::pair<std::string, GraphValue>>& outputs,
                                                   std::size_t shape);
    std::shared_ptr<const CachedSet> guess(std::size_t shape) const;
    // A hash of a graph's ids, types, field names, texts and flags and the
    // form of its other values, numbers left out.
    static std::size_t shapeHash(const MaterialGraph& graph);
};

} // namespace quarn
