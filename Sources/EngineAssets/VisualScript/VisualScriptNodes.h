#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineScene/World/Component.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The vocabulary of visual scripts: what a node type is (its pins, settings,
// kind and behaviour) and the one process-wide table of node types that
// graphs, the compiler and tools look them up in. Main thread only, except
// the plain values (pins, keys, signatures), which are ordinary data.

namespace quarn {

class VisualScriptNodeContext;
class VisualScriptInstance;
class VSFrame;
struct VSPlanStep;

/// How a node takes part in flow.
enum class VisualScriptNodeKind : uint8_t {
    /// Starts an exec chain when its event happens; gets an exec output "out".
    event,
    /// A step of an exec chain; gets an exec input "in" and output "out".
    action,
    /// A data node without exec pins, computed when read.
    pure
};

template <>
struct EnumText<VisualScriptNodeKind> : EnumTextFromCases<VisualScriptNodeKind> {
    static constexpr std::array<VisualScriptNodeKind, 3> allCases{
        VisualScriptNodeKind::event, VisualScriptNodeKind::action, VisualScriptNodeKind::pure};
    static std::string_view name(VisualScriptNodeKind kind);
};

/// One pin of one node instance.
struct VisualScriptPin {
    std::string name{};
    VisualScriptType type = VisualScriptType::any;
    std::optional<std::string> title{};
    /// What an unwired input reads when the node gives no literal for it.
    std::optional<VisualScriptValue> defaultValue{};
    /// Must be wired or given a literal.
    bool required = false;
    std::optional<std::string> doc{};

    /// An exec pin of the name.
    static VisualScriptPin exec(std::string name, std::optional<std::string> title = std::nullopt);
    /// `title` when present, else `name`.
    const std::string& displayName() const { return title ? *title : name; }

    bool operator==(const VisualScriptPin&) const = default;
};

/// One setting a node instance may carry in its config map.
struct VisualScriptConfigKey {
    std::string name{};
    VisualScriptType type = VisualScriptType::any;
    /// The allowed choices, when limited.
    std::optional<std::vector<std::string>> options{};
    std::optional<std::string> doc{};

    bool operator==(const VisualScriptConfigKey&) const = default;
};

/// The pins of one node instance, in display and compile order.
struct VisualScriptSignature {
    std::vector<VisualScriptPin> inputs{};
    std::vector<VisualScriptPin> outputs{};

    /// The first pin of the name on that side, or null.
    const VisualScriptPin* input(std::string_view name) const;
    const VisualScriptPin* output(std::string_view name) const;

    bool operator==(const VisualScriptSignature&) const = default;
};

/// What a signature or check function sees of a node instance. Refers to
/// values the caller keeps alive for the call.
struct VisualScriptSignatureContext {
    const VisualScriptNode& node;
    const VisualScriptGraph& graph;
    /// The function whose body holds the node; null in the main body.
    const VisualScriptFunction* function = nullptr;
};

/// How flow goes on after a node ran: out of the exec output of a name, or
/// nowhere. `next` leaves by "out" without making the text: `pin` is then
/// empty and `byOut` set; `exit` names the pin either way.
struct VisualScriptFlow {
    bool stop = false;
    std::string pin{};
    bool byOut = false;

    static VisualScriptFlow out(std::string pin) { return {false, std::move(pin)}; }
    static VisualScriptFlow stopped() { return {true, {}}; }
    /// Out of "out", the usual result of an action.
    static VisualScriptFlow next() { return {false, {}, true}; }

    std::string_view exit() const { return byOut ? std::string_view("out") : std::string_view(pin); }

    bool operator==(const VisualScriptFlow& other) const {
        return stop == other.stop && (stop || exit() == other.exit());
    }
};

/// What a node throws to fail; `what()` is the message alone.
class VisualScriptError : public std::exception {
public:
    explicit VisualScriptError(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

/// One node type. Shared by the registry and every program compiled with
/// it; only `owner` may change, and only before the definition is
/// registered.
class VisualScriptNodeDefinition {
public:
    using SignatureFunction = std::function<VisualScriptSignature(const VisualScriptSignatureContext&)>;
    using CheckFunction = std::function<std::vector<std::string>(const VisualScriptSignatureContext&)>;
    using RunFunction = std::function<VisualScriptFlow(VisualScriptNodeContext&)>;
    using RunPointer = VisualScriptFlow (*)(VisualScriptNodeContext&);
    /// A pure node's run as a step of a compiled pull plan: it reads each
    /// input once, in pin order, as stored, writes its outputs and nothing else, throws
    /// no script error and calls no function, so that the interpreter may
    /// run its sources before it instead of from within it.
    using FlatRun = void (*)(VisualScriptInstance&, VSFrame&, const VSPlanStep&);

    /// Texts shared by both forms.
    struct Texts {
        std::string id;
        std::string title;
        std::string category;
        std::string doc;
    };

    /// A type whose pins depend on the instance; `signature` must be set.
    VisualScriptNodeDefinition(Texts texts, VisualScriptNodeKind kind, std::vector<VisualScriptConfigKey> config,
                               std::optional<std::string> event, SignatureFunction signature,
                               CheckFunction check = {}, RunFunction run = {});
    /// A type with the same pins on every instance: the standard signature
    /// of the kind and pins, computed once.
    VisualScriptNodeDefinition(Texts texts, VisualScriptNodeKind kind, std::vector<VisualScriptConfigKey> config,
                               std::optional<std::string> event, std::vector<VisualScriptPin> inputs,
                               std::vector<VisualScriptPin> outputs, RunFunction run = {});
    /// The same with a run that is a plain function (a lambda without
    /// captures), kept as one so that `runPointer` is set.
    template <class Run>
        requires std::is_convertible_v<Run, RunPointer>
    VisualScriptNodeDefinition(Texts texts, VisualScriptNodeKind kind, std::vector<VisualScriptConfigKey> config,
                               std::optional<std::string> event, SignatureFunction signature, CheckFunction check,
                               Run run)
        : VisualScriptNodeDefinition(std::move(texts), kind, std::move(config), std::move(event), std::move(signature),
                                     std::move(check), RunFunction(RunPointer(run))) {}
    template <class Run>
        requires std::is_convertible_v<Run, RunPointer>
    VisualScriptNodeDefinition(Texts texts, VisualScriptNodeKind kind, std::vector<VisualScriptConfigKey> config,
                               std::optional<std::string> event, std::vector<VisualScriptPin> inputs,
                               std::vector<VisualScriptPin> outputs, Run run)
        : VisualScriptNodeDefinition(std::move(texts), kind, std::move(config), std::move(event), std::move(inputs),
                                     std::move(outputs), RunFunction(RunPointer(run))) {}

    /// The pins with the exec pins a kind adds: "out" in front of an event's
    /// outputs and "in" in front of an action's inputs, "out" in front of its
    /// outputs, each only where that side has no exec pin yet.
    static VisualScriptSignature standardSignature(VisualScriptNodeKind kind, std::vector<VisualScriptPin> inputs,
                                                   std::vector<VisualScriptPin> outputs);

    /// The pins of a node instance in a graph (and function body).
    VisualScriptSignature signature(const VisualScriptNode& node, const VisualScriptGraph& graph,
                                    const VisualScriptFunction* function = nullptr) const;

    std::string id;
    std::string title;
    std::string category;
    std::string doc;
    VisualScriptNodeKind kind;
    std::vector<VisualScriptConfigKey> config;
    /// The event an event node answers (its id unless named); none for the
    /// other kinds.
    std::optional<std::string> event;
    /// Who registered it, so that all its types can leave together
    /// ("gameModule@" and a number for a game module's); none for built-ins.
    std::optional<std::string> owner;
    SignatureFunction signatureFunction;
    CheckFunction check;
    RunFunction run;
    /// `run` when it holds a plain function, else null: the interpreter
    /// calls it directly, without the closure's indirection.
    RunPointer runPointer = nullptr;
    /// The same work as `run` in plan form, for pure nodes that have one;
    /// set before the definition is registered.
    FlatRun flatRun = nullptr;

    /// Runs the node: through `runPointer` when set, else `run`.
    VisualScriptFlow invoke(VisualScriptNodeContext& context) const {
        return runPointer ? runPointer(context) : run(context);
    }
};

using VisualScriptDefinitionRef = std::shared_ptr<const VisualScriptNodeDefinition>;

/// The process-wide table of node types: the built-ins, registered on first
/// use, then the named providers, then whatever modules register. Main
/// thread only.
class VisualScriptNodes {
public:
    VisualScriptNodes() = delete;

    /// Registers the built-ins and runs the providers added so far, the
    /// first time; later calls do nothing.
    static void ensureBuiltins();
    /// Stores the definition under its id, replacing one of the same id.
    static void registerNode(VisualScriptDefinitionRef definition);
    static void registerNodes(const std::vector<VisualScriptDefinitionRef>& definitions);
    /// Removes each id in turn; the ids that were there at their turn.
    static std::vector<std::string> unregister(const std::vector<std::string>& ids);
    /// Removes every definition of the owner; the removed ids.
    static std::vector<std::string> unregisterOwner(std::string_view owner);
    /// Adds a named routine that registers definitions. A name already added
    /// is ignored. Once the built-ins are in, it runs before this returns.
    static void addProvider(std::string name, std::function<void()> routine);
    /// The definition of the id, or null.
    static const VisualScriptNodeDefinition* definition(std::string_view id);
    /// The shared definition of the id, or null.
    static VisualScriptDefinitionRef definitionRef(std::string_view id);
    /// Every definition, by category, then id, in byte order.
    static std::vector<VisualScriptDefinitionRef> all();

    /// Custom event node types: definition id to the event name it answers.
    static std::map<std::string, std::string, std::less<>>& customEventNames();
    /// Supplies the default value of a component by name, when set.
    static std::function<std::optional<AnyComponent>(std::string_view)>& componentDefaults();
    /// The hook's answer, else the registered type's value decoded from an
    /// empty object; none when neither gives one.
    static std::optional<AnyComponent> defaultComponent(std::string_view name);

    /// Grows whenever `unregister` removes a definition, so that holders of
    /// compiled programs can tell when one may keep a removed type alive.
    static uint64_t removalCount();

    /// Forgets every definition, provider and the built-in flag. Tests only.
    static void resetForTesting();
    /// Adds the engine's node libraries as providers; defined by the Engine
    /// module, so only code linked with it may call it.
    static void registerEngineNodes();

    /// One node a palette or tool could place, its pins worked out.
    struct CatalogEntry {
        struct Pin {
            std::string name{};
            VisualScriptType type = VisualScriptType::any;
            /// Present and true for a required pin only.
            std::optional<bool> required{};
            std::optional<JSONValue> defaultValue{};

            bool operator==(const Pin&) const = default;
            void encode(Encoder& encoder) const;
            static Pin decode(Decoder& decoder);
        };
        /// A copy of one config key of the definition.
        struct Setting {
            std::string name{};
            VisualScriptType type = VisualScriptType::any;
            std::optional<std::vector<std::string>> options{};
            std::optional<std::string> doc{};

            bool operator==(const Setting&) const = default;
            void encode(Encoder& encoder) const;
            static Setting decode(Decoder& decoder);
        };

        std::string type{};
        std::string title{};
        std::string category{};
        VisualScriptNodeKind kind = VisualScriptNodeKind::action;
        std::string doc{};
        /// What a new node must carry for this entry; none when nothing.
        std::optional<std::map<std::string, JSONValue, std::less<>>> config{};
        std::optional<std::vector<Setting>> settings{};
        std::vector<Pin> inputs{};
        std::vector<Pin> outputs{};

        bool operator==(const CatalogEntry&) const = default;
        void encode(Encoder& encoder) const;
        static CatalogEntry decode(Decoder& decoder);
    };

    /// The node types that fit: every search word (split at spaces) in the
    /// entry's texts, and a pin that can meet `pinType` when given; per
    /// variable and function of the graph, and per component field when
    /// asked. At most `limit` entries; none for a limit below 1.
    static std::vector<CatalogEntry> catalog(std::string_view search, const VisualScriptGraph& graph,
                                             std::optional<VisualScriptType> pinType = std::nullopt,
                                             bool includeComponentFields = false, int64_t limit = 1000);
};

} // namespace quarn
