/*
 * Turns a material graph into a set of shaders by writing its operations as a function body and
 * splicing that body into prebuilt templates. compiling() lets a GraphBuilder walk the graph into
 * an IR, then takes the shader set from a guess, from the cache or from a fresh build, in that
 * order of cost. Templates are loaded once, on the first build that needs them, and kept with
 * their parsed SPIR-V modules. Sets are immutable once stored and shared by pointer, so programs
 * hold on to them while the cache, guarded by `cacheLock_`, may drop them. Failures end as
 * warnings on the compilation.
 */
#include "EngineAssets/Materials/MaterialGraphCompiler.h"

#include "EngineAssets/Materials/SPIRVSplicer.h"
#include "EngineAssets/Materials/ShaderEmitters.h"
#include "EngineAssets/Materials/ShortText.h"
#include "EngineCore/FNV1a.h"
#include "EngineCore/Files/FileRead.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarn {

namespace {

const char* const missingTemplates =
    "mesh_graph / mesh_graph_depth / decal_graph .frag.metal / .spv missing from the engine's resources";
const char* const buildFailure = "the material graph shader couldn't be built: ";

// The names a surface function must make visible, in the order they are checked.
constexpr std::array<std::string_view, 11> requiredNames = {
    "graphValues", "materialSampler", "gUV", "gTime", "gBaseColor", "gOcclusion",
    "baseColorMap", "metallicRoughnessMap", "normalMap", "occlusionMap", "emissiveMap"};

// A missing resource and an unreadable one look the same to the caller, which decides whether the
// text is required.
std::optional<std::string> readText(const ResourceBundle& bundle, std::string_view name, std::string_view extension) {
    auto url = bundle.engineResourceURL(name, extension, "Shaders");
    if (!url) return std::nullopt;
    try {
        std::vector<uint8_t> bytes = readWholeFile(*url);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint32_t>> readWords(const ResourceBundle& bundle, std::string_view name) {
    auto url = bundle.engineResourceURL(name, "frag.spv", "Shaders");
    if (!url) return std::nullopt;
    std::vector<uint8_t> bytes;
    try {
        bytes = readWholeFile(*url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // SPIR-V is a stream of 32-bit words, so a length that isn't a multiple of 4 can't be a whole
    // module.
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::vector<uint32_t> words(bytes.size() / 4);
    // Puts the bytes together with the lowest first, whatever the byte order of the host: 03 02 23
    // 07 becomes 0x07230203, the SPIR-V magic number.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
    return words;
}

// Keeps both braces and replaces what lies between them. In "void f() {old}" `open` is 9 and
// `close` is 13, so "void f() {" and "}" stay, with the new body on lines of its own.
std::string splicedText(std::string_view text, std::size_t open, std::size_t close, std::string_view body) {
    std::string result;
    result.reserve(text.size() + body.size() + 2);
    result.append(text.substr(0, open + 1));
    result += '\n';
    result.append(body);
    result += '\n';
    result.append(text.substr(close));
    return result;
}

} // namespace

// The loader is only stored here; it runs on the first call of templates(), so constructing a
// compiler reads no resource and doesn't fail for a missing one.
MaterialGraphCompiler::MaterialGraphCompiler(std::function<Template()> loadTemplates) : loader_(std::move(loadTemplates)) {}

MaterialGraphCompiler::MaterialGraphCompiler(ResourceBundle bundle)
    : loader_([bundle = std::move(bundle)] { return loadTemplates(bundle); }) {}

// One compiler for the whole process, created on first use; its cache is shared by the callers of
// compile().
MaterialGraphCompiler& MaterialGraphCompiler::shared() {
    static MaterialGraphCompiler compiler([] { return loadTemplates(ResourceBundle::engineResources()); });
    return compiler;
}

MaterialGraphCompilation MaterialGraphCompiler::compile(const MaterialGraph& graph, MaterialTextureResolver resolveTexture) {
    return shared().compiling(graph, std::move(resolveTexture));
}

// Computed from the Metal body alone. Graphs that print the same body share a key, though the
// values and textures of their programs may differ.
std::string MaterialGraphCompiler::key(std::string_view code) {
    FNV1a64 hash;
    hash.add(code);
    return hash.hex();
}

// MARK: Templates

MaterialGraphCompiler::Template MaterialGraphCompiler::loadTemplates(const ResourceBundle& bundle) {
    Template t;
    struct Pair {
        const char* name;
        std::string* metal;
        std::vector<uint32_t>* spirv;
    };
    // The pairs point into `t`, so one loop fills the required templates. A single missing text or
    // module fails the whole load.
    for (const Pair& pair : {Pair{"mesh_graph", &t.metal, &t.spirv}, Pair{"mesh_graph_depth", &t.metalDepth, &t.spirvDepth},
                             Pair{"decal_graph", &t.metalDecal, &t.spirvDecal}}) {
        auto metal = readText(bundle, pair.name, "frag.metal");
        auto spirv = readWords(bundle, pair.name);
        if (!metal || !spirv) throw CompileError(missingTemplates);
        *pair.metal = std::move(*metal);
        *pair.spirv = std::move(*spirv);
    }
    auto wgsl = readText(bundle, "mesh_graph", "frag.wgsl");
    auto wgslDepth = readText(bundle, "mesh_graph_depth", "frag.wgsl");
    auto wgslDecal = readText(bundle, "decal_graph", "frag.wgsl");
    // WGSL is optional but comes as a whole: with one of the three texts missing none is kept, so
    // a shader set can't end up with a mesh shader that lacks its depth or decal partner.
    if (wgsl && wgslDepth && wgslDecal) {
        t.wgsl = std::move(wgsl);
        t.wgslDepth = std::move(wgslDepth);
        t.wgslDecal = std::move(wgslDecal);
    }
    t.metalColor0 = readText(bundle, "mesh_graph", "frag.color0.metal");
    return t;
}

const MaterialGraphCompiler::Template& MaterialGraphCompiler::templates() {
    // The exception is caught inside because call_once() would run the loader again after a call
    // that throws. As it stands, a failed load is final for this compiler and later calls repeat
    // the stored message.
    std::call_once(loadOnce_, [this] {
        try {
            template_ = loader_();
            // Parses the SPIR-V out of the template just stored, so `template_` has to be filled
            // first.
            splicing_.emplace(*template_);
        } catch (const std::exception& error) {
            templateError_ = error.what();
        }
    });
    if (templateError_) throw CompileError(*templateError_);
    return *template_;
}

// MARK: Text splices

std::optional<std::size_t> MaterialGraphCompiler::matchingBrace(std::string_view text, std::size_t index) {
    // Expects `index` at an opening brace. In "{a{b}c}" the brace at 4 lowers the depth from 2 to
    // 1, and the one at 6 is the match. Every brace counts, also one inside a comment or a string,
    // so templates have to balance there too.
    int depth = 0;
    for (std::size_t i = index; i < text.size(); ++i) {
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}') {
            if (depth == 1) return i;
            --depth;
        }
    }
    return std::nullopt;
}

std::string MaterialGraphCompiler::replacingFunctionBody(std::string_view text, std::string_view name, std::string_view body) {
    // The first occurrence of the head is taken, and the first "{" after it as the start of the
    // body. The definition therefore has to be the first mention of that form in the template,
    // with no forward declaration ahead of it.
    std::string head = "void " + std::string(name) + "(";
    std::size_t at = text.find(head);
    if (at == std::string_view::npos) throw CompileError("no function " + std::string(name) + " in the template MSL");
    std::size_t parameters = at + head.size();
    std::size_t open = text.find('{', parameters);
    if (open == std::string_view::npos) throw CompileError("no body for " + std::string(name) + " in the template MSL");
    auto close = matchingBrace(text, open);
    if (!close) throw CompileError("unbalanced braces in " + std::string(name));
    std::string_view parameterText = text.substr(parameters, open - parameters);
    // The body refers to these by name, so a template that has drifted from the emitter is
    // reported here by name and not later by the shader compiler.
    for (std::string_view required : requiredNames) {
        if (parameterText.find(required) == std::string_view::npos)
            throw CompileError(std::string(name) + " in the template MSL doesn't take " + std::string(required));
    }
    return splicedText(text, open, *close, body);
}

std::string MaterialGraphCompiler::replacingWGSLFunctionBody(std::string_view text, std::string_view name,
                                                             std::string_view body) {
    std::string head = "fn " + std::string(name) + "() {";
    std::size_t at = text.find(head);
    if (at == std::string_view::npos) throw CompileError("no function " + std::string(name) + " in the template WGSL");
    // The head ends in "{", so its last character is the opening brace.
    std::size_t open = at + head.size() - 1;
    auto close = matchingBrace(text, open);
    if (!close) throw CompileError("unbalanced braces in " + std::string(name));
    // The WGSL function takes no parameters and reads globals instead, so the whole text is
    // searched. The space before and the colon after make " gUV: " match a complete name and not
    // the tail of a longer one.
    for (std::string_view required : requiredNames) {
        std::string declaration(1, ' ');
        declaration.append(required).append(": ");
        if (text.find(declaration) == std::string_view::npos)
            throw CompileError("the template WGSL has no global " + std::string(required));
    }
    return splicedText(text, open, *close, body);
}

// MARK: Shader sets

MaterialGraphCompiler::SplicingTemplates::SplicingTemplates(const Template& t) {
    // Index 0 is the mesh, 1 the depth and 2 the decal module; makeShaders() passes the same
    // numbers to spliced().
    const std::vector<uint32_t>* words[3] = {&t.spirv, &t.spirvDepth, &t.spirvDecal};
    for (std::size_t i = 0; i < 3; ++i) {
        try {
            modules_[i].emplace(*words[i]);
        } catch (const std::exception& error) {
            errors_[i] = error.what();
        }
    }
}

std::vector<uint8_t> MaterialGraphCompiler::SplicingTemplates::spliced(
    std::size_t which, const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs) const {
    if (!modules_.at(which)) throw CompileError(errors_[which]);
    return modules_[which]->replacingGraphSurface(ir, outputs);
}

// One body goes into each template of its language. Any splice that throws abandons the set, so a
// half-filled one is never returned. The optional members stay absent where the template has none.
MaterialGraphCompiler::Shaders MaterialGraphCompiler::makeShaders(
    const Template& t, const SplicingTemplates& spirv, const MaterialIR& ir,
    const std::vector<std::pair<std::string, GraphValue>>& outputs, const std::string& metalBody,
    const std::string& wgslBody) {
    Shaders s;
    s.metal = replacingFunctionBody(t.metal, "graphSurface", metalBody);
    if (t.metalColor0) s.metalColor0 = replacingFunctionBody(*t.metalColor0, "graphSurface", metalBody);
    s.spirv = spirv.spliced(0, ir, outputs);
    s.metalDepth = replacingFunctionBody(t.metalDepth, "graphSurface", metalBody);
    s.spirvDepth = spirv.spliced(1, ir, outputs);
    s.metalDecal = replacingFunctionBody(t.metalDecal, "graphSurface", metalBody);
    s.spirvDecal = spirv.spliced(2, ir, outputs);
    if (t.wgsl) s.wgsl = replacingWGSLFunctionBody(*t.wgsl, "graphSurface_u0028_", wgslBody);
    if (t.wgslDepth) s.wgslDepth = replacingWGSLFunctionBody(*t.wgslDepth, "graphSurface_u0028_", wgslBody);
    if (t.wgslDecal) s.wgslDecal = replacingWGSLFunctionBody(*t.wgslDecal, "graphSurface_u0028_", wgslBody);
    return s;
}

namespace {

// Comparing bits also makes a NaN equal to an identical NaN, which == would not, so a list that
// contains one can still match itself.
bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// A plain loop: these lists hold at most a few items.
bool sameInts(const SmallVector<int, 4>& a, const SmallVector<int, 4>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Equal operations print equal text. Numbers compare by their bits, as the
// bodies print them: -0 and 0, which the IR shares, print differently.
bool sameCode(const std::vector<MaterialIR::Op>& a, const std::vector<MaterialIR::Op>& b) {
    // Order counts: the same operations in another order are different code. The four-iterator
    // std::equal also fails on lists of different length.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const MaterialIR::Op& x = a[i];
        const MaterialIR::Op& y = b[i];
        if (x.kind.kase != y.kind.kase || x.size != y.size || x.kind.index != y.kind.index ||
            !sameInts(x.args, y.args) || !sameInts(x.kind.components, y.kind.components) ||
            x.kind.name.size() != y.kind.name.size() || (!x.kind.name.empty() && x.kind.name != y.kind.name) ||
            !std::equal(x.kind.numbers.begin(), x.kind.numbers.end(), y.kind.numbers.begin(), y.kind.numbers.end(),
                        sameBits))
            return false;
    }
    return true;
}

bool sameOutputs(const std::vector<std::pair<std::string, GraphValue>>& a,
                 const std::vector<std::pair<std::string, GraphValue>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].second != b[i].second || !sameShortText(a[i].first, b[i].first)) return false;
    return true;
}

// A filter only, for sameCode() and sameOutputs() decide. The variable names are left out of the
// hash. Shifting the id by 3 leaves room for a size below 8: id 5 with size 3 gives 43.
std::size_t codeHash(const MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs) {
    std::size_t seed = ir.codeHash();
    for (const auto& [variable, value] : outputs)
        seed = seed * 0x100000001b3ULL ^ (std::size_t(value.id) << 3 | std::size_t(value.size));
    return seed;
}

} // namespace

// What a graph's operations depend on but its numbers: graphs alike in
// this are guessed to make the set the last one made. A wrong guess costs
// a little time, never a different result.
std::size_t MaterialGraphCompiler::shapeHash(const MaterialGraph& graph) {
    // Numbers go in by kind and not by value, so turning a roughness of 0.5 into 0.7 keeps the
    // shape, while replacing it with a link text changes it. A node's position isn't visited at
    // all, so moving a node keeps the shape as well.
    uint64_t h = 0xcbf29ce484222325ULL;
    auto step = [&](uint64_t value) { h = (h ^ value) * 0x9E3779B97F4A7C15ULL; };
    // Eight letters a step.
    auto text = [&](std::string_view t) {
        std::size_t i = 0;
        for (; i + 8 <= t.size(); i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, t.data() + i, 8);
            step(word);
        }
        // Up to seven letters remain after the whole words. The length is added last, so that "ab"
        // followed by "c" hashes differently from "a" followed by "bc".
        uint64_t rest = 0;
        for (; i < t.size(); ++i) rest = rest << 8 | uint8_t(t[i]);
        step(rest);
        step(0x100 | t.size());
    };
    auto value = [&](const JSONValue& v) {
        if (const std::string* t = v.asString()) {
            text(*t);
        } else if (const bool* b = v.asBool()) {
            step(0x200 | uint64_t(*b));
        } else if (const JSONArray* array = v.asArray()) {
            // An array counts by its length alone: a colour of four numbers adds 0x304 whatever
            // the numbers are.
            step(0x300 | array->size());
        } else if (v.isNull()) {
            step(0x400);
        } else {
            step(0x500);
        }
    };
    for (const MaterialGraphNode& n : graph.nodes) {
        text(n.id);
        text(n.type);
        for (const auto& [key, v] : n.fields) {
            text(key);
            value(v);
        }
    }
    // Marks where the nodes end, so that fields of the last node and outputs don't run into one
    // another.
    step(0x600);
    for (const auto& [key, v] : graph.output) {
        text(key);
        value(v);
    }
    return std::size_t(h);
}

std::shared_ptr<const MaterialGraphCompiler::CachedSet> MaterialGraphCompiler::guess(std::size_t shape) const {
    std::lock_guard lock(cacheLock_);
    // Different shapes can fall into one slot, and the later one overwrites the earlier, so the
    // full shape is compared before the set is handed out. The returned pointer keeps the set
    // alive after the lock is gone.
    const Guess& entry = guesses_[shape % guesses_.size()];
    return entry.shape == shape ? entry.set : nullptr;
}

std::shared_ptr<const MaterialGraphCompiler::CachedSet> MaterialGraphCompiler::cachedShaders(
    MaterialIR& ir, const std::vector<std::pair<std::string, GraphValue>>& outputs, std::size_t shape) {
    // Expects the complete operations in `ir`. A build moves the operations and the trace out of
    // it into the new set, so the caller may rely on the values afterwards but not on those two.
    std::size_t hash = codeHash(ir, outputs);
    // The operations are a parameter because they move during a build: `ir.ops` is compared before
    // it and `set->ops` after it.
    auto matches = [&](const CachedSet& set, const std::vector<MaterialIR::Op>& ops) {
        return sameOutputs(set.outputs, outputs) && sameCode(set.ops, ops);
    };
    // Made the guess only while still cached, so that guesses never
    // outlive the cache.
    auto remember = [&](const std::shared_ptr<const CachedSet>& set) {
        auto [first, last] = cache_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (it->second == set) {
                guesses_[shape % guesses_.size()] = {shape, set};
                return;
            }
        }
    };
    // The sets under the hash are compared outside the lock.
    std::vector<std::shared_ptr<const CachedSet>> candidates;
    {
        std::lock_guard lock(cacheLock_);
        auto [first, last] = cache_.equal_range(hash);
        for (auto it = first; it != last; ++it) candidates.push_back(it->second);
    }
    for (const auto& set : candidates) {
        // The lock is taken again just to record the guess. Should another thread have cleared the
        // cache meanwhile, nothing is recorded, yet the set is still valid through its own
        // pointer.
        if (matches(*set, ir.ops)) {
            std::lock_guard lock(cacheLock_);
            remember(set);
            return set;
        }
    }
    // Built without the lock: two threads missing one set both build it, and
    // the later store wins with an equal set.
    const Template& t = templates();
    auto made = std::make_shared<CachedSet>();
    std::string code = MSLEmitter::body(ir, outputs);
    std::string wgslBody = WGSLEmitter::body(ir, outputs);
    made->shaders = makeShaders(t, *splicing_, ir, outputs, code, wgslBody);
    // The key is taken before the next line moves the text away.
    made->key = key(code);
    made->code = std::move(code);
    made->outputs = outputs;
    made->hash = hash;
    // The operations are searched for the time input before they move into the set.
    for (const MaterialIR::Op& op : ir.ops)
        if (op.kind.kase == MaterialIR::Kind::Case::input && op.kind.name == "gTime") made->usesTime = true;
    made->ops = std::move(ir.ops);
    made->trace = std::move(ir.trace);
    std::shared_ptr<const CachedSet> set = std::move(made);
    std::lock_guard lock(cacheLock_);
    // Tested before the insertion, so the cache can hold one set more than the limit; the next
    // store then empties it completely. The guesses go with it, otherwise they would keep dropped
    // sets alive. Programs that use such sets are unaffected.
    if (cache_.size() > cacheLimit) {
        cache_.clear();
        guesses_.fill({});
    }
    auto [first, last] = cache_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        // Another thread may have stored an equal set during the build, so the search is repeated
        // under the lock; without it the cache would hold duplicates.
        if (matches(*it->second, set->ops)) {
            // Guesses of the set replaced now follow the new one.
            for (Guess& entry : guesses_)
                if (entry.set == it->second) entry.set = set;
            it->second = set;
            remember(set);
            return set;
        }
    }
    cache_.emplace(hash, set);
    remember(set);
    return set;
}

// Counts sets, so two sets under one hash are two.
std::size_t MaterialGraphCompiler::cacheCount() const {
    std::lock_guard lock(cacheLock_);
    return cache_.size();
}

// MARK: Compiling

namespace {

// The program's share of one text or byte list of the cached set.
template <class T, class Set> SharedBuffer<T> sharing(const std::shared_ptr<Set>& set, const T& member) {
    // Uses the shared_ptr aliasing constructor: the buffer points at one member but owns a share
    // of the whole set. No text is copied, and the set lives as long as any buffer of any program
    // does.
    return SharedBuffer<T>(std::shared_ptr<const T>(set, &member));
}

template <class T, class Set>
std::optional<SharedBuffer<T>> sharing(const std::shared_ptr<Set>& set, const std::optional<T>& member) {
    if (!member) return std::nullopt;
    // `*member` is a reference into the set itself, so the address taken from it stays valid with
    // the set.
    return sharing(set, *member);
}

} // namespace

// Three ways lead to a shader set: the guess confirmed during the walk, a cache hit by IR hash,
// and a build. On failure the compilation comes back without a program and with the reason among
// its warnings.
MaterialGraphCompilation MaterialGraphCompiler::compiling(const MaterialGraph& graph,
                                                          MaterialTextureResolver resolveTexture) {
    MaterialGraphCompilation compilation;
    try {
        // A hit drops its operations; the room of the list and its index is
        // kept for the thread's next compilation, so hits neither allocate
        // nor free it.
        thread_local MaterialIR spareIR;
        GraphBuilder builder(std::cref(graph), std::move(resolveTexture));
        // The list comes from an earlier compilation on this thread or has been moved from;
        // clear() brings either to an empty state before use.
        builder.ir = std::move(spareIR);
        builder.ir.clear();
        builder.ir.recordsTrace = true;
        // The walk checks its operations against the set this graph's last
        // compile found; when all of them and the outputs agree, that set is
        // the one a lookup by the IR finds.
        std::size_t shape = shapeHash(graph);
        std::shared_ptr<const CachedSet> guessed = guess(shape);
        // `guessed` has to stay alive during the walk, which compares against its operations; it
        // is moved from after the last comparison.
        if (guessed) builder.ir.follow(guessed->ops, guessed->trace);
        builder.build();
        // Taken before any shader is built, so the graph's own warnings are reported even when the
        // build fails.
        compilation.warnings = std::move(builder.warnings);
        std::shared_ptr<const CachedSet> cached;
        // The outputs are compared separately, because equal operations can still feed different
        // surface outputs. On this path neither the IR hash nor the cache is needed.
        if (guessed && builder.ir.followedAll() && sameOutputs(guessed->outputs, builder.outputs)) {
            cached = std::move(guessed);
        } else {
            // The walk has left the guessed set, so following ends before cachedShaders() hashes
            // and compares the operations.
            builder.ir.stopFollowing();
            try {
                cached = cachedShaders(builder.ir, builder.outputs, shape);
            } catch (const std::exception& error) {
                compilation.warnings.push_back(buildFailure + std::string(error.what()));
                // Returns with the program still absent. The IR isn't handed back to `spareIR`
                // here, so the thread's next compilation starts without the spare room.
                return compilation;
            }
        }
        const Shaders& shaders = cached->shaders;
        MaterialGraphProgram p;
        p.key = cached->key;
        p.metalFragment = sharing(cached, shaders.metal);
        p.metalFragmentColor0 = sharing(cached, shaders.metalColor0);
        p.spirvFragment = sharing(cached, shaders.spirv);
        p.wgslFragment = sharing(cached, shaders.wgsl);
        p.metalDepthFragment = sharing(cached, shaders.metalDepth);
        p.spirvDepthFragment = sharing(cached, shaders.spirvDepth);
        p.wgslDepthFragment = sharing(cached, shaders.wgslDepth);
        p.metalDecalFragment = sharing(cached, shaders.metalDecal);
        p.spirvDecalFragment = sharing(cached, shaders.spirvDecal);
        p.wgslDecalFragment = sharing(cached, shaders.wgslDecal);
        // A graph without values gets one entry of four zeros, so the program's list is never
        // empty.
        p.values = builder.ir.values.empty() ? std::vector<std::array<float, 4>>{{0, 0, 0, 0}} : std::move(builder.ir.values);
        p.textures = std::move(builder.textures);
        p.usesTime = cached->usesTime;
        p.code = cached->code;
        compilation.program = std::move(p);
        // Comes last because it gives the IR away; the values have already been moved into the
        // program.
        spareIR = std::move(builder.ir);
    } catch (const std::exception& error) {
        // Only allocation failures reach here; compiling never throws.
        compilation.program.reset();
        compilation.warnings.push_back(buildFailure + std::string(error.what()));
    }
    return compilation;
}

} // namespace quarn
