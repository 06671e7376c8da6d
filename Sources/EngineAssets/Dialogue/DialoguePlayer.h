#pragma once
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "EngineCore/Coding.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Dialogue in a world: the component that names an entity's dialogue, the
// presenter that shows a conversation, and the director that keeps one
// runner per dialogue player, starts them, shares their variables and
// forwards their events. Main thread only; nothing is thrown or logged.

namespace quarn {

class AssetDatabase;
class World;

/// Lets its entity hold a conversation from a dialogue asset.
struct DialoguePlayer {
    static constexpr std::string_view componentName = "DialoguePlayer";
    static FieldHintTable fieldHints();

    /// The dialogue asset: a path under Assets/ or an "asset:" reference.
    std::string dialogue;
    /// The node to start at; empty for the dialogue's own start.
    std::string startNode;
    bool autoStart = false;
    /// The layout that shows the conversation; empty: the dialogue's own,
    /// else the default box.
    std::string uiLayout;

    DialoguePlayer() = default;
    DialoguePlayer(std::string dialogue, std::string startNode, bool autoStart, std::string uiLayout)
        : dialogue(std::move(dialogue)), startNode(std::move(startNode)), autoStart(autoStart),
          uiLayout(std::move(uiLayout)) {}

    friend bool operator==(const DialoguePlayer&, const DialoguePlayer&) = default;

    /// Every key; each is optional on read.
    void encode(Encoder& encoder) const;
    static DialoguePlayer decode(Decoder& decoder);
};

/// Shows a conversation: a dialogue box, a layout, a view.
class DialoguePresenter {
public:
    virtual ~DialoguePresenter() = default;
    /// Shows the runner's state; null: shows nothing.
    virtual void present(const std::shared_ptr<DialogueRunner>& runner) = 0;
    /// With the ".ui" layout to show it with (empty: the presenter's own
    /// look); by default the layout is ignored.
    virtual void present(const std::shared_ptr<DialogueRunner>& runner, const std::string& layout) {
        (void)layout;
        present(runner);
    }
};

/// The world's dialogue system (`dialogues(world)`): one runner for every
/// entity with a `DialoguePlayer`, built from its asset, rebuilt when the
/// component names another, reloaded in place when the asset's revision
/// moves. One entity's conversation at a time is the active one, which
/// the presenter shows.
class DialogueDirector : public std::enable_shared_from_this<DialogueDirector> {
public:
    using Assets = std::function<std::shared_ptr<AssetDatabase>()>;
    using EventListener = std::function<void(Entity entity, const DialogueEvent& event)>;
    static constexpr std::string_view systemName = "dialogue.players";

    DialogueDirector(World& world, Assets assets);
    DialogueDirector(const DialogueDirector&) = delete;
    DialogueDirector& operator=(const DialogueDirector&) = delete;

    /// Asked at every sync; null: nothing changes.
    Assets assets;

    const std::shared_ptr<DialoguePresenter>& presenter() const { return presenter_; }
    /// Tells the old presenter to show nothing, then the new one the active
    /// runner (whatever its state) with the active layout.
    void setPresenter(std::shared_ptr<DialoguePresenter> presenter);
    /// The variables shared by every runner of the world.
    const std::map<std::string, DialogueValue>& variables() const { return variables_; }
    const std::optional<Entity>& activeEntity() const { return activeEntity_; }
    std::shared_ptr<DialogueRunner> activeRunner() const;
    /// The active entity's `uiLayout`, else its dialogue's, else empty.
    std::string activeLayout() const;

    /// The entity's runner, brought up to date first; null without one.
    std::shared_ptr<DialogueRunner> runner(Entity entity);
    /// As `runner`, for a run of lookups that asked `assets` once for the
    /// database; the runner is lent until anything else changes the
    /// director.
    DialogueRunner* lendRunner(Entity entity, const std::shared_ptr<AssetDatabase>& database);
    /// Starts the entity's conversation at the node (absent: the
    /// component's `startNode`, else the dialogue's start; empty: the
    /// dialogue's start) and makes it the active one. Null, changing
    /// nothing, when the entity has no runner.
    std::shared_ptr<DialogueRunner> start(Entity entity, const std::optional<std::string>& node = std::nullopt);
    /// Stops the entity's conversation, by default the active one.
    void stop(std::optional<Entity> entity = std::nullopt);
    /// Sets the shared variable and passes it to every runner.
    void setVariable(const std::string& name, const DialogueValue& value);
    std::optional<DialogueValue> variable(const std::string& name) const;
    /// Events of every runner, with their entity; ids count from 1.
    DialogueListener onEvent(EventListener listener);
    void removeListener(DialogueListener listener);

    /// The frame's step: syncs every dialogue player, drops the entries of
    /// those gone, and starts the `autoStart` ones once.
    void update();
    /// The world is going away; from now on nothing reads it.
    void detach() { world_ = nullptr; }
    /// Moves whenever an entity's runner is made, replaced or dropped.
    uint64_t runnersRevision() const { return runnersRevision_; }

private:
    struct Player {
        std::shared_ptr<DialogueRunner> runner;
        /// The component's text it was built from.
        std::string source;
        std::optional<AssetID> asset;
        int64_t revision = 0;
        bool autoStarted = false;
        /// The last `update` that saw its component.
        uint64_t seenFrame = 0;
        /// The database and its record and load counters when the entry was
        /// last found up to date: while they stand, nothing it was built
        /// from can have changed.
        const AssetDatabase* checkedIn = nullptr;
        int64_t checkedRecords = -1;
        int64_t checkedLoads = -1;
    };

    void sync(Entity entity);
    void sync(Entity entity, const std::shared_ptr<AssetDatabase>& database);
    /// Unchanged text, records and loads since the entry was found up to date.
    static bool upToDate(const Player& p, const DialoguePlayer& player, const AssetDatabase& database);
    void sync(Entity entity, const DialoguePlayer& player, AssetDatabase& database);
    void build(Entity entity, const std::string& source, const AssetID& id, int64_t revision,
               const DialogueAsset& dialogue);
    void drop(Entity entity);
    void presentNothing();
    void runnerChanged(Entity entity, const std::shared_ptr<DialogueRunner>& runner,
                       const DialogueRunner::State& state);
    void dispatch(Entity entity, const DialogueEvent& event);

    World* world_;
    std::shared_ptr<DialoguePresenter> presenter_;
    std::map<std::string, DialogueValue> variables_;
    std::optional<Entity> activeEntity_;
    std::unordered_map<Entity, Player> players_;
    std::map<int64_t, EventListener> eventListeners_;
    int64_t nextListener_ = 0;
    uint64_t frame_ = 0;
    uint64_t runnersRevision_ = 0;
    /// The entries by the store's order at the last walk, so an unchanged
    /// store finds them without a lookup; entries stay put in the map until
    /// erased, and an erase clears this.
    struct Walked {
        Entity entity;
        Player* player;
    };
    std::vector<Walked> walked_;
    // Reused from frame to frame.
    std::vector<Entity> seen_;
    std::vector<Entity> toStart_;
    std::vector<Entity> gone_;
};

/// Registers `DialoguePlayer`, replaces any dialogue system the world has
/// with a new director in the world's state, and adds the system
/// "dialogue.players" at the update stage; answers the director.
std::shared_ptr<DialogueDirector> addDialogueSystem(World& world, DialogueDirector::Assets assets);
/// Tells the director's presenter to show nothing and removes the system.
void removeDialogueSystem(World& world);
/// The world's director, or null.
DialogueDirector* dialogues(World& world);
/// The entity's runner, or null.
std::shared_ptr<DialogueRunner> dialogue(World& world, Entity entity);

} // namespace quarn
