#pragma once
#include "EngineAssets/Materials/MaterialGraph.h"
#include "EngineAssets/Materials/MaterialIR.h"
#include "EngineScene/Files/AssetReference.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

struct MaterialGraphNodeType;

/// A value of the IR: the operation that computes it and its width.
struct GraphValue {
    int id = 0;
    int size = 1;
    bool operator==(const GraphValue&) const = default;
};

/// Turns a texture setting's text into an asset reference; nothing when the
/// text names no texture.
using MaterialTextureResolver = std::function<std::optional<AssetReference>(const std::string&)>;

/// Walks a material graph from its seven surface outputs and writes the
/// computation as IR. Nothing fails: every problem becomes a warning and a
/// fallback value. Lives for one compilation, on one thread.
class GraphBuilder {
public:
    /// Built-in source name, IR input variable and width.
    struct Source {
        std::string_view name;
        std::string_view variable;
        int size;
    };
    static const std::vector<Source>& sources();
    /// Surface output name to its shader variable.
    static const std::map<std::string, std::string, std::less<>>& outputVariables();
    static constexpr std::size_t maxTextures = 5;
    /// Links nested deeper than this are cut like a cycle, with a warning.
    static constexpr std::size_t maxLinkDepth = 256;

    GraphBuilder(MaterialGraph graph, MaterialTextureResolver resolveTexture);
    /// Reads `graph` in place, without a copy; it must outlive the builder.
    GraphBuilder(std::reference_wrapper<const MaterialGraph> graph, MaterialTextureResolver resolveTexture);

    const MaterialGraph& graph() const { return *graph_; }
    MaterialTextureResolver resolveTexture;
    MaterialIR ir;
    std::vector<std::string> warnings;
    std::vector<AssetReference> textures;
    /// One (variable, value) pair per surface output, in output order.
    std::vector<std::pair<std::string, GraphValue>> outputs;

    void build();

    GraphValue convert(GraphValue value, int size);
    GraphValue swizzle(GraphValue value, const MaterialIR::Components& components);
    GraphValue function(std::string_view name, std::initializer_list<GraphValue> args,
                        std::optional<int> size = std::nullopt);
    GraphValue dot(GraphValue a, GraphValue b);
    GraphValue length(GraphValue value);
    GraphValue construct(std::initializer_list<GraphValue> values);
    GraphValue oneMinus(GraphValue value);
    GraphValue saturate(GraphValue value);
    std::optional<GraphValue> builtin(std::string_view name);
    std::optional<GraphValue> resolve(const MaterialGraphLink& link, const std::string& context);
    std::optional<GraphValue> node(const std::string& id);
    GraphValue evaluateNode(const MaterialGraphNode& node);
    GraphValue inputValue(const MaterialGraphNode& node, std::string_view name);
    std::optional<JSONValue> setting(const MaterialGraphNode& node, std::string_view name) const;
    std::optional<int> textureSlot(const MaterialGraphNode& node);
    static std::optional<std::vector<float>> floats(const JSONValue& value) { return MaterialGraph::numbers(value); }

    // Node lowering.
    GraphValue math(const MaterialGraphNode& node);
    GraphValue valueNoise(GraphValue p);
    GraphValue cellNoise(GraphValue p);
    GraphValue hash12(GraphValue p);
    GraphValue hash22(GraphValue p);

    // The two-operand rule: both operands at the wider width.
    GraphValue add(GraphValue a, GraphValue b) { return binary(MaterialIR::Kind::Case::add, a, b); }
    GraphValue sub(GraphValue a, GraphValue b) { return binary(MaterialIR::Kind::Case::subtract, a, b); }
    GraphValue mul(GraphValue a, GraphValue b) { return binary(MaterialIR::Kind::Case::multiply, a, b); }
    GraphValue div(GraphValue a, GraphValue b) { return binary(MaterialIR::Kind::Case::divide, a, b); }
    GraphValue constant(MaterialIR::Numbers numbers);
    GraphValue constant(float number) { return constant(MaterialIR::Numbers{number}); }

private:
    // The graph read: the builder's own copy, or one the caller keeps.
    std::shared_ptr<const MaterialGraph> ownGraph_;
    const MaterialGraph* graph_;
    // By node position: the value of each node evaluated, whether it is on
    // the walk's current path of links, and its catalogue type, looked up once.
    struct NodeState {
        std::optional<GraphValue> memo;
        bool visiting = false;
        const MaterialGraphNodeType* type = nullptr;
    };
    std::vector<NodeState> nodes_;
    std::size_t depth_ = 0;
    // The nodes by id and position, for large graphs: the first entry of an
    // id is the node a link to it reads.
    std::vector<std::pair<std::string_view, std::size_t>> byID_;
    const MaterialGraphNode* firstNode(std::string_view id) const;

    void prepareNodeTables();
    const MaterialGraphNodeType* typeOf(const MaterialGraphNode& node);
    // The looked-up type when the tables are ready, else a fresh lookup.
    const MaterialGraphNodeType* knownType(const MaterialGraphNode& node) const;
    // The value of `first`, the first node of its id in the graph.
    std::optional<GraphValue> nodeValue(const MaterialGraphNode& first);
    bool reportedTextureLimit_ = false;

    // The reader's name for warnings, made only when one is given: a call
    // through a pointer to the caller's lambda, which outlives the call.
    class Context {
    public:
        template <class F>
        Context(const F& make) : make_(&make), call_([](const void* f) { return (*static_cast<const F*>(f))(); }) {}
        std::string operator()() const { return call_(make_); }

    private:
        const void* make_;
        std::string (*call_)(const void*);
    };
    std::optional<GraphValue> resolveIn(std::string_view node, std::optional<std::span<const int>> swizzle,
                                        const Context& context);
    // The value of a field read as an input or output: a link, 1 to 4
    // numbers, or (with a warning unless null) nothing.
    std::optional<GraphValue> fieldValue(const JSONValue& value, bool& isLink, const Context& context);
    GraphValue binary(MaterialIR::Kind::Case kase, GraphValue a, GraphValue b);
    GraphValue uniform(std::span<const float> numbers);
    GraphValue input(std::string_view variable, int size);
    // The setting's value, in the graph or the catalogue; null when neither has it.
    const JSONValue* settingValue(const MaterialGraphNode& node, std::string_view name) const;
    // The setting's text, viewing the graph or the catalogue; empty when not a text.
    std::string_view settingText(const MaterialGraphNode& node, std::string_view name) const;
    GraphValue fbm(const MaterialGraphNode& node, GraphValue p);
    // One function per larger node type, so the recursive walk's frames stay small.
    GraphValue textureNode(const MaterialGraphNode& node);
    GraphValue triplanarNode(const MaterialGraphNode& node);
    GraphValue noiseNode(const MaterialGraphNode& node);
    GraphValue scrollUVNode(const MaterialGraphNode& node);
    GraphValue rotateUVNode(const MaterialGraphNode& node);
    GraphValue blendNode(const MaterialGraphNode& node);
    GraphValue fresnelNode(const MaterialGraphNode& node);
    GraphValue combineNode(const MaterialGraphNode& node);
    GraphValue remapNode(const MaterialGraphNode& node);
    /// The names joined by ", ", for the warnings that list choices.
    static std::string joined(const std::vector<std::string>& names);
};

} // namespace quarn
