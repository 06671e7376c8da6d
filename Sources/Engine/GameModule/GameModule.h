#pragma once
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/GameModule/Script.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/World.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quarn {

class Game;
struct EngineConfig;

/// One component type a module registers: its descriptor (name and the
/// type-erased operations) and the maker of the value tools add to an entity.
struct GameComponent {
    const ComponentType* type = nullptr;
    std::function<AnyComponent()> makeDefault;

    /// The type's component name.
    const std::string& name() const { return type->name; }
};

/// One system a module registers. `before` and `after` name a system of the
/// same stage to run just before or just after; `run` gets the world and
/// the game context, on the main thread.
struct GameSystem {
    std::string name;
    SystemStage stage = SystemStage::update;
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::function<void(World&, GameContext&)> run;
};

/// What a game module registers: components, systems, scripts, an optional
/// game factory, state hooks for a reloading host and a networked-world
/// hook. The host creates it empty and lets the module's entry fill it once
/// (`registerModule`); registration only records, and nothing takes effect
/// until the host reads it. Held by `std::shared_ptr`; main thread only.
class GameModule {
public:
    /// Bytes a module's state was saved as.
    using StateBytes = std::vector<uint8_t>;

    GameModule() = default;
    GameModule(const GameModule&) = delete;
    GameModule& operator=(const GameModule&) = delete;

    /// The module's display name; a loading host names an unnamed module
    /// after its library file.
    std::string name;
    /// A one-line description of the game.
    std::string summary;
    /// The factory of the module's own game, used when the host does not
    /// play scenes itself; may be empty. Main thread.
    std::function<std::shared_ptr<Game>()> makeGame;
    /// Adjusts the player's engine configuration before the engine is made
    /// (the game's own saved window settings, say); may be empty. Main thread.
    std::function<void(EngineConfig&)> configureEngine;
    /// The interface minor version the module was compiled against; set by
    /// `registerModule`.
    int32_t abiMinorVersion = 0;

    /// Component types in registration order.
    const std::vector<GameComponent>& components() const { return components_; }
    /// Systems in registration order (scripts' systems included).
    const std::vector<GameSystem>& systems() const { return systems_; }
    /// Icon texts by component name, stored unchanged.
    const std::map<std::string, std::string>& componentIcons() const { return componentIcons_; }
    /// The component name of every entry of `components()`, duplicates included.
    std::vector<std::string> componentNames() const;
    /// "gameModule@" and this object's address in decimal: the owner tag of
    /// the module's visual-script nodes, distinct between modules side by side.
    std::string scriptNodeOwner() const;

    /// A snapshot of the module's state before it is unloaded, or empty.
    /// Throws the encoder's error (a non-finite number cannot be saved).
    const std::function<StateBytes()>& saveState() const { return saveState_; }
    /// Hands a snapshot (or none) to a freshly loaded module, or empty.
    /// Never throws: bytes that do not decode reach the module as none.
    const std::function<void(const std::optional<StateBytes>&)>& restoreState() const { return restoreState_; }
    /// Fills a world that networked play creates, or empty.
    const std::function<void(World&)>& populateNetworkedWorld() const { return populateNetworkedWorld_; }

    // ---- Registration (only records; checks nothing) -------------------

    /// Appends the component type `T` with its default maker.
    template <Component T> void component(std::function<T()> make) {
        components_.push_back(GameComponent{&componentType<T>(), [make = std::move(make)] { return AnyComponent(make()); }});
    }
    /// The same, then sets the icon of `T`'s name (replacing an earlier one).
    template <Component T> void component(std::string icon, std::function<T()> make) {
        component<T>(std::move(make));
        componentIcons_[componentType<T>().name] = std::move(icon);
    }
    /// Sets the icon of a component name.
    void icon(std::string icon, const std::string& componentName) { componentIcons_[componentName] = std::move(icon); }

    /// Appends a system. Clashes and missing targets are dealt with by
    /// `addSystems`, never here.
    void system(std::string name, SystemStage stage, std::optional<std::string> before,
                std::optional<std::string> after, std::function<void(World&, GameContext&)> run) {
        systems_.push_back(GameSystem{std::move(name), stage, std::move(before), std::move(after), std::move(run)});
    }
    void system(std::string name, SystemStage stage, std::function<void(World&, GameContext&)> run) {
        system(std::move(name), stage, std::nullopt, std::nullopt, std::move(run));
    }

    /// Registers a script: its component (made by `T()`), its icon when one
    /// is given, and a system "script.<name>" in `stage` that calls `update`
    /// on every entity's `T`, in the world's query order, in place.
    template <Script T>
    void script(std::optional<std::string> icon = std::nullopt, SystemStage stage = SystemStage::update) {
        component<T>([] { return T(); });
        const std::string& componentName = componentType<T>().name;
        if (icon) componentIcons_[componentName] = std::move(*icon);
        system("script." + componentName, stage, [componentName](World& world, GameContext& game) {
            world.queryMutating<T>([&](Entity entity, T& script) {
                ScriptContext context{entity, world, game, componentName};
                script.update(context);
            });
        });
    }

    /// Registers a visual-script node whose work is module code, owned by
    /// `scriptNodeOwner()`: titled `title` or the id, a pure node when
    /// `pure` (its run stops) and otherwise an action (its run goes on out
    /// of "out"). An id the engine (or anyone but a game module) already
    /// holds, or one this module registered before, is refused: the node is
    /// skipped with a warning and nothing registered is lost. A node of
    /// another module under the id is replaced, as a rebuilt module loaded
    /// beside the old one takes the old one's nodes over. A failure of the
    /// work goes to the visual-script runtime. Main thread.
    void scriptNode(std::string id, std::optional<std::string> title, std::string category, std::string doc,
                    std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs, bool pure,
                    std::function<void(VisualScriptNodeContext&)> work);
    /// Registers the event node "event.<name>" (titled `title` or "On
    /// <name>", in category Game) that starts when the game sends the custom
    /// event `name`, with "sender" and "value" on its outputs, and records
    /// its name among the custom event names. Refused like `scriptNode`: an
    /// id already taken, or the same event twice, is skipped with a warning.
    void scriptEvent(std::string name, std::optional<std::string> title = std::nullopt, std::string doc = {});
    /// What registration refused, in order; each also went to the engine log.
    const std::vector<std::string>& scriptWarnings() const { return scriptWarnings_; }
    /// Takes the module's script nodes and events out of the registry (and
    /// their custom event names), leaving any that another module took
    /// over; answers the removed ids. For a host that drops the module or
    /// refuses it after its entry ran. Main thread.
    std::vector<std::string> removeScriptNodes() const;

    /// Sets `saveState` to `save`'s result as compact JSON with sorted keys.
    template <Encodable State> void willUnload(std::function<State()> save) {
        saveState_ = [save = std::move(save)] { return encodeState(JSONValue::encoding(save())); };
    }
    /// Sets `restoreState` to decode the bytes as `State` and call `load`
    /// with the value, or with none when there are no bytes or they do not
    /// decode (a decoding failure is not reported).
    template <Decodable State> void didLoad(std::function<void(std::optional<State>)> load) {
        restoreState_ = [load = std::move(load)](const std::optional<StateBytes>& bytes) {
            assertMainThread("GameModule restoreState");
            std::optional<State> state;
            if (bytes) {
                try {
                    state = JSONValue::parse(asText(*bytes)).decode<State>();
                } catch (const Error&) {
                    state.reset();
                }
            }
            load(std::move(state));
        };
    }
    /// Sets `populateNetworkedWorld`.
    void networkedWorld(std::function<void(World&)> populate) { populateNetworkedWorld_ = std::move(populate); }

    // ---- The host's side ------------------------------------------------

    /// Adds every registered system to `world`, in registration order, and
    /// answers the warnings, in the order they arose. The world's own fatal
    /// checks are never reached: a name the world already holds in any stage
    /// is skipped ("System 'X' already exists; skipped"); an ordering target
    /// missing from the system's stage gives "System 'X': no system 'Y' in
    /// <stage>; added last" and the system goes last; with both anchors
    /// present `before` wins. Names are read afresh for every system, so an
    /// earlier module system counts. The systems run with `context` while it
    /// lives and do nothing after. Main thread.
    std::vector<std::string> addSystems(World& world, const std::shared_ptr<GameContext>& context) const;
    /// Removes the systems this module added to `world`, for each registered
    /// name; a name the world does not hold, or holds for a system that
    /// another party added, is passed over.
    void removeSystems(World& world) const;

    /// The body of every module entry: sets `abiMinorVersion`, lets
    /// `registration` fill the module and answers the interface version.
    /// Inline so that the constants of the engine the module was compiled
    /// against are compiled into the module. Main thread only.
    static int32_t registerModule(void* module, void (*registration)(GameModule&)) {
        assertMainThread("GameModule::registerModule");
        GameModule& target = *static_cast<GameModule*>(module);
        target.abiMinorVersion = GameModuleABI::minorVersion;
        registration(target);
        return GameModuleABI::version;
    }

private:
    /// Compact, sorted-key JSON; throws EncodingError for a non-finite number.
    static StateBytes encodeState(const JSONValue& tree);
    static std::string_view asText(const StateBytes& bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    /// Refuses an id taken by the engine or by this module; else registers.
    bool registerScriptDefinition(std::shared_ptr<VisualScriptNodeDefinition> definition, const std::string& what);

    std::vector<GameComponent> components_;
    std::vector<GameSystem> systems_;
    /// The ids this module's script nodes and events were registered under.
    std::set<std::string, std::less<>> scriptNodeIDs_;
    std::vector<std::string> scriptWarnings_;
    std::map<std::string, std::string> componentIcons_;
    std::function<StateBytes()> saveState_;
    std::function<void(const std::optional<StateBytes>&)> restoreState_;
    std::function<void(World&)> populateNetworkedWorld_;
};

} // namespace quarn
