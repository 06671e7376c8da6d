/*
 * Runs the conversations of a world's DialoguePlayer components. Each frame the director walks the
 * components, builds or refreshes a DialogueRunner for each that names a readable dialogue, drops
 * the runners whose component is gone and starts those marked to start by themselves. At most one
 * entity is active, and the presenter is shown that entity's runner, or null when there is none.
 * Runners report back through callbacks that update the shared variables, pass events to listeners
 * and drive the presenter. Those callbacks can re-enter the director, so entries are looked up
 * again and runners are held by shared_ptr around such calls.
 */
#include "EngineAssets/Dialogue/DialoguePlayer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialogueImporter.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

namespace quarn {

// MARK: Component

FieldHintTable DialoguePlayer::fieldHints() {
    return {
        {"dialogue", FieldHints{.tooltip = "A .dialogue file: a path under Assets/ or asset:<id>"}},
        {"startNode", FieldHints{.tooltip = "The node to start at (empty: the dialogue's start)"}},
        {"autoStart", FieldHints{.tooltip = "Start the conversation when play begins"}},
        {"uiLayout", FieldHints{.tooltip = "A .ui layout that shows the conversation (empty: the dialogue's own, "
                                           "else the default box)"}},
    };
}

void DialoguePlayer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(dialogue, "dialogue");
    c.encode(startNode, "startNode");
    c.encode(autoStart, "autoStart");
    c.encode(uiLayout, "uiLayout");
}

DialoguePlayer DialoguePlayer::decode(Decoder& decoder) {
    // Each key may be absent: a missing text reads as empty and a missing autoStart as false.
    KeyedDecodingContainer c = decoder.container();
    DialoguePlayer p;
    p.dialogue = c.decodeIfPresent<std::string>("dialogue").value_or("");
    p.startNode = c.decodeIfPresent<std::string>("startNode").value_or("");
    p.autoStart = c.decodeIfPresent<bool>("autoStart").value_or(false);
    p.uiLayout = c.decodeIfPresent<std::string>("uiLayout").value_or("");
    return p;
}

// MARK: Director

DialogueDirector::DialogueDirector(World& world, Assets assets) : assets(std::move(assets)), world_(&world) {}

// The new presenter is stored before the old one is called, and the old one is cleared before the
// new one is shown anything. Either may be null. Passing the current presenter again clears it and
// then shows it the active conversation.
void DialogueDirector::setPresenter(std::shared_ptr<DialoguePresenter> presenter) {
    std::shared_ptr<DialoguePresenter> old = std::exchange(presenter_, std::move(presenter));
    if (old) old->present(nullptr, std::string());
    if (presenter_) presenter_->present(activeRunner(), activeLayout());
}

std::shared_ptr<DialogueRunner> DialogueDirector::activeRunner() const {
    if (!activeEntity_) return nullptr;
    auto found = players_.find(*activeEntity_);
    return found == players_.end() ? nullptr : found->second.runner;
}

// The component's own layout wins over the one its dialogue names. The result is empty when
// nothing is active or neither names a layout.
std::string DialogueDirector::activeLayout() const {
    if (!activeEntity_) return {};
    if (world_)
        if (const ComponentStore<DialoguePlayer>* store = world_->existingStore<DialoguePlayer>())
            if (const DialoguePlayer* player = store->get(*activeEntity_); player && !player->uiLayout.empty())
                return player->uiLayout;
    if (std::shared_ptr<DialogueRunner> runner = activeRunner()) return runner->dialogue().uiLayout;
    return {};
}

void DialogueDirector::presentNothing() {
    if (presenter_) presenter_->present(nullptr, std::string());
}

// Works in three passes after the walk: sync what may be out of date, drop what was not met, then
// start. The order matters, since a component met for the first time gets its runner in the sync
// and can then start in the same frame.
void DialogueDirector::update() {
    if (!world_) return;
    // Entries met in the walk or built during this update carry this number; an entry with an
    // older one has lost its component.
    ++frame_;
    seen_.clear();
    toStart_.clear();
    std::shared_ptr<AssetDatabase> database = assets ? assets() : nullptr;
    std::size_t marked = 0;
    if (const ComponentStore<DialoguePlayer>* store = world_->existingStore<DialoguePlayer>()) {
        // Listeners run from the syncs below may change the world; the walk
        // only gathers, and changes made meanwhile wait for its end.
        world_->beginIteration();
        std::size_t at = 0;
        for (Entity e : store->entities()) {
            Player* entry = nullptr;
            // `walked_` remembers which entry was found at each position last time, so an
            // unchanged store needs no map lookup. The entity is compared too, so a shifted
            // position falls back to the lookup.
            if (at < walked_.size() && walked_[at].entity == e) {
                entry = walked_[at].player;
            } else {
                auto found = players_.find(e);
                if (found != players_.end()) entry = &found->second;
                if (entry) {
                    // Positions are filled without gaps. Once an entity without an entry is passed
                    // at the end of the list, `at` runs ahead of the size and nothing more is
                    // appended in this walk.
                    if (at < walked_.size()) {
                        walked_[at] = {e, entry};
                    } else if (at == walked_.size()) {
                        walked_.push_back({e, entry});
                    }
                }
            }
            ++at;
            const DialoguePlayer* player = store->get(e);
            if (entry) {
                Player& p = *entry;
                p.seenFrame = frame_;
                ++marked;
                // Unchanged text, records and loads: the entry is up to date.
                const bool current = database && p.checkedIn == database.get() &&
                                     p.checkedRecords == database->recordsRevision() &&
                                     p.checkedLoads == database->revision() && player && p.source == player->dialogue;
                if (!current) seen_.push_back(e);
            } else {
                seen_.push_back(e);
            }
            // An entity without an entry is listed as well, because the sync below may build one
            // for it.
            if (player && player->autoStart && (!entry || !entry->autoStarted)) toStart_.push_back(e);
        }
        world_->endIteration();
    }
    // Entries made by the syncs are seen; only those not met in the walk can be gone.
    const bool anyUnseen = marked != players_.size();
    for (Entity e : seen_) sync(e);
    if (anyUnseen) {
        // Collected first and dropped afterwards, because `drop` erases from the map being walked.
        gone_.clear();
        for (const auto& [entity, player] : players_)
            if (player.seenFrame != frame_) gone_.push_back(entity);
        for (Entity e : gone_) drop(e);
    }
    for (Entity e : toStart_) {
        auto found = players_.find(e);
        // Not built yet: tried again next frame.
        if (found == players_.end()) continue;
        // Set before starting, so a conversation that ends at once isn't started again next frame.
        // `build` carries the flag over to a replacement runner, while a dropped entry loses it.
        found->second.autoStarted = true;
        start(e, std::nullopt);
    }
}

// Does nothing for an entity without the component: an entry left from before stays until the next
// `update` drops it.
void DialogueDirector::sync(Entity entity) {
    if (!world_) return;
    const ComponentStore<DialoguePlayer>* store = world_->existingStore<DialoguePlayer>();
    if (!store || !store->get(entity)) return;
    sync(entity, assets ? assets() : nullptr);
}

// Brings one entity's entry up to date and records what it was checked against, so that `upToDate`
// can answer cheaply next time. Without a database an existing entry is left as it is.
void DialogueDirector::sync(Entity entity, const std::shared_ptr<AssetDatabase>& database) {
    if (!world_) return;
    const ComponentStore<DialoguePlayer>* store = world_->existingStore<DialoguePlayer>();
    const DialoguePlayer* player = store ? store->get(entity) : nullptr;
    if (!player) return;
    if (!database) return;
    // Unchanged text, records and loads since the entry was found up to
    // date: nothing to do (asked by every script poll, so it copies nothing).
    if (auto kept = players_.find(entity); kept != players_.end() && upToDate(kept->second, *player, *database))
        return;
    // The component may move while listeners run; work from a copy.
    const DialoguePlayer component = *player;
    sync(entity, component, *database);
    // Looked up afresh, as the sync may have dropped, replaced or created the entry.
    auto found = players_.find(entity);
    if (found == players_.end()) return;
    Player& p = found->second;
    const std::optional<AssetID> id = database->assetIDForTableValue(component.dialogue);
    const int64_t loads = database->revision();
    // Up to date only when built from what the component names now at the
    // revision it has now; a failed reload is tried again.
    if (p.source == component.dialogue && id && p.asset == id &&
        (database->isMounted() || p.revision == database->revision(*id))) {
        p.checkedIn = database.get();
        p.checkedRecords = database->recordsRevision();
        p.checkedLoads = loads;
    } else {
        // No database has a null address, so `upToDate` fails and the next call syncs again.
        p.checkedIn = nullptr;
    }
}

// Chooses between keeping, reloading, rebuilding and dropping the runner. The same text and asset
// keep the runner object, with its content replaced if the revision moved. A different text or a
// different asset behind the same text gets a new runner, and a name that leads to no readable
// dialogue drops the entry.
void DialogueDirector::sync(Entity entity, const DialoguePlayer& player, AssetDatabase& database) {
    const std::optional<AssetID> id = database.assetIDForTableValue(player.dialogue);
    // Stays 0 while mounted, so an entry built from mounted content always matches and isn't
    // reloaded.
    int64_t revision = 0;
    if (id && !database.isMounted()) {
        // Loads the asset when a scan dropped it, so its revision is the current one.
        database.asset(*id);
        revision = database.revision(*id);
    }
    auto found = players_.find(entity);
    if (found != players_.end() && found->second.source == player.dialogue) {
        Player& p = found->second;
        if (id && p.asset == id) {
            // An asset that has changed and is no longer a dialogue also leaves the old runner in
            // place.
            if (revision == p.revision || !isDialogue(database, *id)) return;
            // A failed reload keeps the runner; the next sync tries again.
            if (std::optional<DialogueAsset> loaded = dialogueContents(database, *id)) {
                // Stored before `replace`, and the runner is held by a local copy, because a
                // listener reached from there could drop the entry and leave `p` dangling.
                p.revision = revision;
                std::shared_ptr<DialogueRunner> runner = p.runner;
                runner->replace(*loaded);
            }
            return;
        }
        if (!id) {
            drop(entity);
            return;
        }
    }
    if (!id) {
        drop(entity);
        return;
    }
    std::optional<DialogueAsset> loaded;
    if (isDialogue(database, *id)) loaded = dialogueContents(database, *id);
    if (!loaded) {
        drop(entity);
        return;
    }
    build(entity, player.dialogue, *id, revision, *loaded);
}

// Makes a runner with its callbacks and puts it in the entity's entry, replacing an earlier one.
// It does not start the conversation.
void DialogueDirector::build(Entity entity, const std::string& source, const AssetID& id, int64_t revision,
                             const DialogueAsset& dialogue) {
    auto runner = std::make_shared<DialogueRunner>(dialogue);
    // Only variables the dialogue declares are passed on. The callbacks are attached after this,
    // so values set here don't come back through onVariableChange.
    for (const auto& [name, value] : variables_)
        for (const DialogueVariable& declared : dialogue.variables)
            if (declared.name == name) {
                runner->setVariable(name, value);
                break;
            }
    // The director owns the runner through its entry, so a strong capture in the callbacks would
    // form a cycle and neither would be freed.
    std::weak_ptr<DialogueDirector> weak = weak_from_this();
    // A change made by one runner is kept for runners built later; those already running aren't
    // told. `setVariable` is the call that reaches them all.
    runner->onVariableChange([weak](const std::string& name, const DialogueValue& value) {
        if (std::shared_ptr<DialogueDirector> director = weak.lock()) director->variables_.insert_or_assign(name, value);
    });
    runner->onEvent([weak, entity](const DialogueEvent& event) {
        if (std::shared_ptr<DialogueDirector> director = weak.lock()) director->dispatch(entity, event);
    });
    // A runner holding itself strongly in its own callback would never be destroyed.
    std::weak_ptr<DialogueRunner> weakRunner = runner;
    runner->onStateChange([weak, weakRunner, entity](const DialogueRunner::State& state) {
        if (std::shared_ptr<DialogueDirector> director = weak.lock())
            director->runnerChanged(entity, weakRunner.lock(), state);
    });

    auto found = players_.find(entity);
    const bool autoStarted = found != players_.end() && found->second.autoStarted;
    Player entry{std::move(runner), source, id, revision, autoStarted, frame_};
    // Counts up whenever an entity's runner object is created, exchanged or dropped, but not when
    // a runner merely has its content replaced.
    ++runnersRevision_;
    if (found != players_.end()) {
        // Assigned in place, so the pointers in `walked_` to this entry remain valid.
        found->second = std::move(entry);
    } else {
        players_.emplace(entity, std::move(entry));
    }
    // The old conversation is dropped without an end: its box must not stay
    // on a line that can no longer advance.
    if (activeEntity_ == entity) {
        activeEntity_.reset();
        presentNothing();
    }
}

void DialogueDirector::drop(Entity entity) {
    auto found = players_.find(entity);
    if (found == players_.end()) return;
    // Kept alive until the presenter has let go of it.
    std::shared_ptr<DialogueRunner> runner = std::move(found->second.runner);
    players_.erase(found);
    ++runnersRevision_;
    // The list holds raw pointers to entries and one of them has just been erased. The next walk
    // fills it again.
    walked_.clear();
    if (activeEntity_ == entity) {
        activeEntity_.reset();
        presentNothing();
    }
}

void DialogueDirector::runnerChanged(Entity entity, const std::shared_ptr<DialogueRunner>& runner,
                                     const DialogueRunner::State& state) {
    // Other entities' runners may change state too, but only the active one reaches the presenter.
    if (activeEntity_ != entity) return;
    // A runner the entity no longer has speaks for nobody.
    auto found = players_.find(entity);
    if (found == players_.end() || found->second.runner != runner) return;
    if (std::holds_alternative<DialogueRunner::Idle>(state) || std::holds_alternative<DialogueRunner::Finished>(state)) {
        // Cleared before the presenter is told, so a presenter that asks for the active runner
        // during the call gets null.
        activeEntity_.reset();
        presentNothing();
    } else if (presenter_) {
        presenter_->present(runner, activeLayout());
    }
}

// Syncs first, so a component added or edited since the last `update` is already taken into
// account.
std::shared_ptr<DialogueRunner> DialogueDirector::runner(Entity entity) {
    sync(entity);
    auto found = players_.find(entity);
    return found == players_.end() ? nullptr : found->second.runner;
}

bool DialogueDirector::upToDate(const Player& p, const DialoguePlayer& player, const AssetDatabase& database) {
    return p.checkedIn == &database && p.checkedRecords == database.recordsRevision() &&
           p.checkedLoads == database.revision() && p.source == player.dialogue;
}

// The pointer is borrowed from the entry and is good only until the entity's runner is rebuilt or
// dropped; callers that keep it longer should use `runner`.
DialogueRunner* DialogueDirector::lendRunner(Entity entity, const std::shared_ptr<AssetDatabase>& database) {
    // The common case, one lookup: the entry is up to date.
    if (world_ && database)
        if (const ComponentStore<DialoguePlayer>* store = world_->existingStore<DialoguePlayer>())
            if (const DialoguePlayer* player = store->get(entity))
                if (auto kept = players_.find(entity);
                    kept != players_.end() && upToDate(kept->second, *player, *database))
                    return kept->second.runner.get();
    sync(entity, database);
    auto found = players_.find(entity);
    return found == players_.end() ? nullptr : found->second.runner.get();
}

// Makes the entity the active one and starts its runner at the given node, else at the component's
// startNode, else wherever the runner begins when given none. Returns null, with the active
// conversation untouched, when the entity has no runner.
std::shared_ptr<DialogueRunner> DialogueDirector::start(Entity entity, const std::optional<std::string>& node) {
    assertMainThread("DialogueDirector.start");
    std::shared_ptr<DialogueRunner> runner = this->runner(entity);
    if (!runner) return nullptr;
    // Set before the runner starts, because `runnerChanged` ignores every entity but the active
    // one and would discard the first state.
    activeEntity_ = entity;
    std::optional<std::string> at = node;
    if (!at && world_)
        if (const ComponentStore<DialoguePlayer>* store = world_->existingStore<DialoguePlayer>())
            if (const DialoguePlayer* player = store->get(entity); player && !player->startNode.empty())
                at = player->startNode;
    runner->start(at);
    // A conversation may end during its own start, in which case the presenter gets null instead
    // of a finished runner.
    if (presenter_) presenter_->present(runner->isActive() ? runner : nullptr, activeLayout());
    return runner;
}

// Without an entity this stops the active conversation. The active entity isn't cleared here: that
// happens in `runnerChanged` when the runner reports its new state.
void DialogueDirector::stop(std::optional<Entity> entity) {
    if (!entity) entity = activeEntity_;
    if (!entity) return;
    auto found = players_.find(*entity);
    if (found == players_.end()) return;
    // The copy keeps the runner alive even if a listener drops its entry during the stop.
    std::shared_ptr<DialogueRunner> runner = found->second.runner;
    runner->stop();
}

void DialogueDirector::setVariable(const std::string& name, const DialogueValue& value) {
    // Stored first, so a runner built while the loop below runs starts with the new value. Names
    // that no dialogue declares are kept too.
    variables_.insert_or_assign(name, value);
    // Listeners may add or drop entries while the value goes round.
    std::vector<std::shared_ptr<DialogueRunner>> runners;
    runners.reserve(players_.size());
    for (const auto& [entity, player] : players_) runners.push_back(player.runner);
    for (const std::shared_ptr<DialogueRunner>& runner : runners) runner->setVariable(name, value);
}

std::optional<DialogueValue> DialogueDirector::variable(const std::string& name) const {
    auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second;
}

DialogueListener DialogueDirector::onEvent(EventListener listener) {
    // Ids count up and aren't reused after a removal, so an old handle can't remove a newer
    // listener.
    eventListeners_.emplace(++nextListener_, std::move(listener));
    return DialogueListener{nextListener_};
}

void DialogueDirector::removeListener(DialogueListener listener) { eventListeners_.erase(listener.id); }

void DialogueDirector::dispatch(Entity entity, const DialogueEvent& event) {
    if (eventListeners_.empty()) return;
    // The ids are copied because listeners may add or remove others while running. One added now
    // waits for the next event, and one removed before its turn is skipped by the lookup.
    std::vector<int64_t> ids;
    ids.reserve(eventListeners_.size());
    for (const auto& entry : eventListeners_) ids.push_back(entry.first);
    for (int64_t id : ids) {
        auto found = eventListeners_.find(id);
        if (found == eventListeners_.end()) continue;
        // Called through a copy, since a listener that removes itself would otherwise destroy the
        // function being executed.
        EventListener listener = found->second;
        listener(entity, event);
    }
}

// MARK: World

namespace {

/// The world's director; the world destroys it first, so a director kept
/// elsewhere learns that the world is gone.
struct DialogueDirectorSlot {
    std::shared_ptr<DialogueDirector> director;
    DialogueDirectorSlot() = default;
    // A copy would detach the shared director when destroyed, while the original slot was still in
    // use.
    DialogueDirectorSlot(const DialogueDirectorSlot&) = delete;
    DialogueDirectorSlot& operator=(const DialogueDirectorSlot&) = delete;
    ~DialogueDirectorSlot() {
        if (director) director->detach();
    }
};

} // namespace

std::shared_ptr<DialogueDirector> addDialogueSystem(World& world, DialogueDirector::Assets assets) {
    assertMainThread("addDialogueSystem");
    ComponentRegistry::registerTypes<DialoguePlayer>();
    // Clears an earlier director first, so a second call replaces the system instead of adding
    // another one beside it.
    removeDialogueSystem(world);
    auto director = std::make_shared<DialogueDirector>(world, std::move(assets));
    // Both the slot and the system's function hold the director: the slot lets `dialogues` find
    // it, the function runs it.
    world.state<DialogueDirectorSlot>().director = director;
    world.addSystem(std::string(DialogueDirector::systemName), SystemStage::update,
                    [director](World&) { director->update(); });
    return director;
}

void removeDialogueSystem(World& world) {
    assertMainThread("removeDialogueSystem");
    // Must come before the slot is reset, since the director is found through it. The presenter is
    // told to show nothing before it is let go.
    if (DialogueDirector* director = dialogues(world)) director->setPresenter(nullptr);
    world.resetState<DialogueDirectorSlot>();
    world.removeSystem(DialogueDirector::systemName);
}

DialogueDirector* dialogues(World& world) {
    DialogueDirectorSlot* slot = world.findState<DialogueDirectorSlot>();
    return slot ? slot->director.get() : nullptr;
}

std::shared_ptr<DialogueRunner> dialogue(World& world, Entity entity) {
    DialogueDirector* director = dialogues(world);
    return director ? director->runner(entity) : nullptr;
}

} // namespace quarn
