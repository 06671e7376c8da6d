/*
 * Runs the visual scripts attached to a world's entities. A script key is turned into a compiled,
 * cached program, and syncInstances matches live instances to the enabled VisualScript components,
 * starting, reloading or ending them. Each update syncs first, then feeds input, physics contacts,
 * event sources, timers, the update event and latents to the instances in that order. These all
 * arrive at raise, apart from latents, which advanceLatents moves on; raise writes the event's
 * values into the main frame and runs the matching event nodes. Programs and instances are shared
 * pointers, so a graph may end or replace what is running, and the counters graphRevision_ and
 * instancesGeneration_ tell the caches when to rebuild. make, update, fixedUpdate and lateUpdate
 * must be called on the main thread.
 */
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptTimedDestroy.h"
#include "EngineAssets/VisualScript/VisualScriptValidator.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quarn {

namespace visualscript {
/// The world's weak hold on its runtime, kept in the world's state slots so
/// that it goes with the world.
struct RuntimeRegistration {
    std::weak_ptr<VisualScriptRuntime> runtime;
};
} // namespace visualscript

namespace {

/// A timer's interval in config: a finite number, else none.
std::optional<double> configNumber(const VisualScriptNode& node, std::string_view key) {
    auto found = node.config.find(key);
    if (found == node.config.end()) return std::nullopt;
    double value;
    if (const JSONValue::Double* d = found->second.asDouble()) value = d->value;
    else if (const int64_t* i = found->second.asInt()) value = double(*i);
    else return std::nullopt;
    // Callers fall back to an interval of 1 when they get none. A NaN or positive infinity let
    // through here would become a countdown that never reaches zero.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A missing key and a value that is not a string both count as no match, so a node left without
// the setting is skipped by filters built on this.
bool configStringEquals(const VisualScriptNode& node, std::string_view key, std::string_view text) {
    auto found = node.config.find(key);
    if (found == node.config.end()) return false;
    const std::string* value = found->second.asString();
    return value && *value == text;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// The component's text trimmed of spaces and tabs, without a search when
/// neither end is blank (the usual case).
std::string_view scriptKey(std::string_view text) {
    if (text.empty() || (!isBlank(text.front()) && !isBlank(text.back()))) return text;
    return utf8::trimmingSpacesAndTabs(text);
}

/// Equality that keeps short keys out of the library's memcmp.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 32) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

/// A long frame fires a short timer many times; past this many in one
/// update the backlog is dropped, so a huge frame time cannot hang the loop.
constexpr int timerFiresPerUpdate = 10000;

} // namespace

void VisualScriptHost::defaultLog(const std::string& text) {
    // Script text may hold control bytes meant for no terminal.
    const std::string line = loggable(text, 4096) + "\n";
    // Written by length in one call, so the text is not cut at a zero byte. The newline was added
    // after loggable and is therefore not escaped by it.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// MARK: Frames and instances

VSFrame::VSFrame(std::shared_ptr<const VisualScriptProgram> owner, const VSCompiledBody& compiled)
    : program(std::move(owner)), body(&compiled) {
    // The pins of all nodes lie end to end in node order, exec pins included, so nodes with 2 and
    // 3 outputs take slots 0 to 1 and 2 to 4. The body is held as a bare pointer into the program,
    // and the shared program kept beside it is what keeps that pointer valid.
    outputs.reserve(compiled.outputSlots);
    for (const VSCompiledNode& node : compiled.nodes)
        for (const VisualScriptPin& pin : node.outputs) outputs.push_back(VisualScriptValue::zero(pin.type));
    epochs.assign(compiled.nodes.size(), -1);
    memos.resize(compiled.memoCount);
    states.resize(compiled.nodes.size());
}

VisualScriptInstance::VisualScriptInstance(Entity entity, std::string key,
                                           std::shared_ptr<const VisualScriptProgram> program, int64_t revision)
    : entity(entity), key(std::move(key)), program(std::move(program)), revision(revision) {
    // The parameter of the same name was moved from in the initializer list and is empty by now,
    // so the member has to be named through this.
    main = std::make_shared<VSFrame>(this->program, this->program->main);
    if (this->program->actionBindings) actions.emplace(*this->program->actionBindings);
}

uint64_t VisualScriptVariables::nextGeneration() noexcept {
    // Relaxed: a generation only has to differ from every other one.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Resolves a variable by its slot, keeping pointers to values already found so that repeated reads
// skip the search by name. The pointers hold for one generation of the variables and one program;
// a change of either empties the table. A slot outside the table is still looked up by name, just
// not remembered.
const VisualScriptValue* VisualScriptInstance::findVariable(const VisualScriptProgram& of, uint32_t slot,
                                                            const std::optional<std::string>& name) {
    if (slotsGeneration_ != variables.generation() || slotsProgram_ != &of) {
        variableSlots_.assign(of.graph.variables.size(), nullptr);
        slotsGeneration_ = variables.generation();
        slotsProgram_ = &of;
    }
    const bool kept = slot < variableSlots_.size();
    if (kept && variableSlots_[slot]) return variableSlots_[slot];
    // Read only: a lookup that may write would move the version.
    const VisualScriptVariables& values = variables;
    auto found = values.find(name ? std::string_view(*name) : std::string_view());
    if (found == values.end()) return nullptr;
    // A miss is not kept: an insert, which leaves the generation, may add it.
    if (kept) variableSlots_[slot] = &found->second;
    return &found->second;
}

// Rebuilds the variables from the program's declarations. The first source that has a value wins:
// the kept value, the component's override, the declared default, then the type's zero. With a
// default of 5 and an override of 8 a new instance gets 8; if a graph then sets it to 3, a reload
// keeps 3. Kept values that the program no longer declares are dropped.
void VisualScriptInstance::resetVariables(const VisualScriptVariables& keeping,
                                          const std::map<std::string, JSONValue, std::less<>>& overrides) {
    VisualScriptVariables rebuilt;
    for (const VisualScriptVariable& variable : program->graph.variables) {
        // When a name is declared twice, the first declaration settles both the type and the
        // value.
        if (rebuilt.contains(variable.name)) continue;
        if (auto kept = keeping.find(variable.name); kept != keeping.end()) {
            rebuilt.emplace(variable.name, kept->second.converted(variable.type));
            continue;
        }
        std::optional<VisualScriptValue> value;
        if (auto over = overrides.find(variable.name); over != overrides.end())
            value = VisualScriptValue::literal(over->second, variable.type);
        // Also reached when an override exists but literal could not make a value of the declared
        // type from it.
        if (!value && variable.defaultValue) value = VisualScriptValue::literal(*variable.defaultValue, variable.type);
        rebuilt.emplace(variable.name, value ? std::move(*value) : VisualScriptValue::zero(variable.type));
    }
    variables = std::move(rebuilt);
}

// Swaps in a newly compiled program while carrying over what still fits. Node positions may differ
// between the two programs, so node state, latents and timers are matched by node id: a node "a"
// at index 3 before and 5 now finds its state again at 5. The start event is not raised again.
void VisualScriptInstance::reload(std::shared_ptr<const VisualScriptProgram> newProgram, int64_t newRevision) {
    std::shared_ptr<VSFrame> oldMain = main;
    std::map<std::string, VisualScriptNodeState, std::less<>> kept;
    // The states are moved out while oldMain still holds the old program, since the ids are read
    // from that program's body.
    for (std::size_t i = 0; i < oldMain->states.size(); ++i)
        if (!oldMain->states[i].empty()) kept.emplace(oldMain->body->nodes[i].id, std::move(oldMain->states[i]));

    program = std::move(newProgram);
    revision = newRevision;
    main = std::make_shared<VSFrame>(program, program->main);
    const StringMap<uint32_t>& index = program->main.index;
    for (auto& [id, state] : kept)
        if (auto found = index.find(id); found != index.end()) main->states[found->second] = std::move(state);

    // Moved aside first because resetVariables replaces the member. The empty overrides mean that
    // component values count at creation and not on a reload: a variable new to the program starts
    // from its default.
    VisualScriptVariables current = std::move(variables);
    resetVariables(current, {});

    std::vector<std::shared_ptr<VSLatent>> moved;
    for (const std::shared_ptr<VSLatent>& latent : latents) {
        // Latents waiting in another frame than the main one are dropped, because only the main
        // frame has a successor here.
        if (latent->frame != oldMain) continue;
        auto found = index.find(latent->nodeID);
        if (found == index.end()) continue;
        // A copy is redirected rather than the latent itself, so whoever still holds the old one
        // does not see its frame and node index change underneath.
        auto copy = std::make_shared<VSLatent>(*latent);
        copy->frame = main;
        copy->node = found->second;
        moved.push_back(std::move(copy));
    }
    latents = std::move(moved);

    // Countdowns of surviving nodes go on from where they stood. Those whose node is gone are
    // erased.
    for (auto timer = timers.begin(); timer != timers.end();)
        timer = index.contains(timer->first) ? std::next(timer) : timers.erase(timer);
    actions.reset();
    if (program->actionBindings) actions.emplace(*program->actionBindings);
    // An instance halted under the old program gets to run again under the new one.
    halted = false;
}

// Gives the current data outputs of one main graph node by pin name, leaving out exec pins as they
// carry no value. An unknown node id gives an empty map, and of two pins with the same name the
// first is reported.
std::map<std::string, VisualScriptValue, std::less<>> VisualScriptInstance::outputs(std::string_view nodeID) const {
    std::map<std::string, VisualScriptValue, std::less<>> out;
    auto found = main->body->index.find(nodeID);
    if (found == main->body->index.end()) return out;
    const VSCompiledNode& node = main->body->nodes[found->second];
    for (std::size_t i = 0; i < node.outputs.size(); ++i)
        if (node.outputs[i].type != VisualScriptType::exec)
            out.emplace(node.outputs[i].name, main->output(found->second, uint32_t(i)));
    return out;
}

// MARK: Registration

VisualScriptRuntime::VisualScriptRuntime(Passkey, World& world, std::shared_ptr<VisualScriptHost> host)
    : world(world), host(host ? std::move(host) : std::make_shared<VisualScriptHost>()),
      seenRemovals_(VisualScriptNodes::removalCount()) {}

// The world gets just a weak reference, so the caller must keep the returned pointer or the
// runtime dies at once. Calling this again for the same world makes the newer runtime the
// registered one.
std::shared_ptr<VisualScriptRuntime> VisualScriptRuntime::make(World& world, std::shared_ptr<VisualScriptHost> host) {
    assertMainThread("VisualScriptRuntime.make");
    auto runtime = std::make_shared<VisualScriptRuntime>(Passkey{}, world, std::move(host));
    world.state<visualscript::RuntimeRegistration>().runtime = runtime;
    return runtime;
}

std::shared_ptr<VisualScriptRuntime> VisualScriptRuntime::runtime(const World& world) {
    const auto* registration = world.findState<visualscript::RuntimeRegistration>();
    return registration ? registration->runtime.lock() : nullptr;
}

// Clears the registration if it is this runtime's or has expired. When a newer runtime has
// registered itself in the meantime, its entry is left in place.
void VisualScriptRuntime::detach() {
    if (auto* registration = world.findState<visualscript::RuntimeRegistration>()) {
        std::shared_ptr<VisualScriptRuntime> registered = registration->runtime.lock();
        if (registered.get() == this || registration->runtime.expired())
            world.resetState<visualscript::RuntimeRegistration>();
    }
    // The handlers are taken out before any runs. A second detach thus does not repeat them, and
    // one that is added by a running handler waits for the next detach instead of growing the list
    // being walked.
    std::vector<std::function<void()>> handlers = std::move(detachHandlers_);
    detachHandlers_.clear();
    for (auto& handler : handlers)
        if (handler) handler();
}

// The instances are copied out first because end erases from the map. Detaching comes last, so
// graphs handling their destroy event can still find the runtime through the world.
void VisualScriptRuntime::shutdown() {
    std::vector<std::shared_ptr<VisualScriptInstance>> ordered;
    for (auto& [entity, instance] : instances) ordered.push_back(instance);
    for (auto& instance : ordered) end(instance);
    detach();
}

void VisualScriptRuntime::onDetach(std::function<void()> handler) { detachHandlers_.push_back(std::move(handler)); }

// MARK: Live graphs and programs

void VisualScriptRuntime::setGraph(std::string key, VisualScriptGraph graph) {
    graphs_.insert_or_assign(std::move(key), std::move(graph));
    // One counter serves all live graphs, so a change to any of them makes the cached programs of
    // the others out of date too; they are compiled again at their next lookup.
    ++graphRevision_;
}

void VisualScriptRuntime::removeGraph(std::string_view key) {
    if (auto found = graphs_.find(key); found != graphs_.end()) graphs_.erase(found);
    ++graphRevision_;
}

bool VisualScriptRuntime::modifyGraph(std::string_view key, const std::function<void(VisualScriptGraph&)>& change) {
    auto found = graphs_.find(key);
    if (found == graphs_.end()) return false;
    // Counted first: a throwing change may have changed the graph already.
    ++graphRevision_;
    change(found->second);
    return true;
}

// The registry's removal count is a cheap test that lets the usual call return at once. Dropping a
// program here makes the next lookup compile a new one, and syncInstances then reloads the
// instances because their program pointer differs.
void VisualScriptRuntime::dropStalePrograms() {
    const uint64_t removals = VisualScriptNodes::removalCount();
    if (removals == seenRemovals_) return;
    seenRemovals_ = removals;
    // A program holding a definition that left the registry (a game module's,
    // unregistered by owner) must not keep running it.
    auto stale = [](const VSCompiledBody& body) {
        // Definitions are compared by identity, not by id, so one that was removed and registered
        // anew under the same id also counts as gone. Definitions without an owner are not
        // checked.
        for (const VSCompiledNode& node : body.nodes)
            if (node.definition && node.definition->owner &&
                VisualScriptNodes::definitionRef(node.definition->id) != node.definition)
                return true;
        return false;
    };
    for (auto entry = programs_.begin(); entry != programs_.end();) {
        bool drop = false;
        if (const auto& program = entry->second.program) {
            drop = stale(program->main);
            for (const auto& [name, body] : program->functions) drop = drop || stale(body);
        }
        entry = drop ? programs_.erase(entry) : std::next(entry);
    }
}

void VisualScriptRuntime::tellUnknownNodeTypes(const VisualScriptGraph& graph, const std::string& path,
                                               const AssetID& id, int64_t revision) {
    // A chain that reaches a node of no known type ends there without a
    // word, so the validator's line for each is told at load, once per
    // asset revision.
    auto unknown = [](const std::vector<VisualScriptNode>& nodes) {
        return std::any_of(nodes.begin(), nodes.end(), [](const VisualScriptNode& node) {
            return !node.type.empty() && !VisualScriptNodes::definition(node.type);
        });
    };
    bool any = unknown(graph.nodes);
    for (const VisualScriptFunction& function : graph.functions) any = any || unknown(function.nodes);
    // The emplace both tests and records the pair: an asset at revision 3 is told about once, and
    // again when it reaches revision 4. The pair is recorded even when the host has no log.
    if (!any || !toldUnknownTypes_.emplace(id, revision).second || !host->log) return;
    for (const VisualScriptIssue& issue : VisualScriptValidator::nodeIssues(graph))
        if (issue.message.starts_with("unknown node type '")) host->log("VisualScript: " + path + ": " + issue.description());
}

std::optional<VisualScriptRuntime::ProgramLookup> VisualScriptRuntime::program(std::string_view rawKey) {
    // Finds the compiled program for a key, trying live graphs before the asset database, so
    // setGraph can override an asset of the same key. Stale programs must go first, or the cache
    // checks below could return one.
    dropStalePrograms();
    const std::string_view key = utf8::trimmingSpacesAndTabs(rawKey);
    if (key.empty()) return std::nullopt;

    auto cached = [&](int64_t revision) -> const CachedProgram* {
        auto found = programs_.find(key);
        return found != programs_.end() && found->second.revision == revision ? &found->second : nullptr;
    };

    if (auto live = graphs_.find(key); live != graphs_.end()) {
        // The bitwise not of n is -n - 1, so counts 0 and 5 give -1 and -6. Negative revisions
        // keep a cached live program apart from one cached under the same key at the pack's
        // revision 0.
        const int64_t revision = ~graphRevision_;
        if (const CachedProgram* hit = cached(revision); hit && hit->program) return ProgramLookup{hit->program, revision};
        auto compiled = std::make_shared<const VisualScriptProgram>(live->second, std::string(key));
        programs_.insert_or_assign(std::string(key), CachedProgram{revision, compiled});
        return ProgramLookup{compiled, revision};
    }

    AssetDatabase* database = host->assets ? host->assets() : nullptr;
    if (!database) return std::nullopt;
    std::optional<AssetID> id = visualScriptID(*database, key);
    if (!id) return std::nullopt;
    int64_t revision = 0;
    // With a pack the revision stays 0, so a script is compiled once and then served from the
    // cache.
    if (!database->pack()) {
        // Loading brings a changed script in and moves its revision.
        try {
            (void)database->asset(*id);
        } catch (const std::exception&) {
        }
        // Read after the load attempt, since that attempt may move it. A load that throws is not
        // reported here; the outcome rests on what visualScript returns below.
        revision = database->revision(*id);
    }
    if (const CachedProgram* hit = cached(revision)) {
        // An entry without a program records a failed load. The script is not tried again until
        // its revision changes, which spares a broken script a new attempt on each lookup.
        if (!hit->program) return std::nullopt;
        return ProgramLookup{hit->program, revision};
    }
    std::shared_ptr<const VisualScriptProgram> compiled;
    if (std::optional<VisualScriptGraph> graph = visualScript(*database, *id)) {
        std::string path = database->path(*id).value_or(std::string(key));
        tellUnknownNodeTypes(*graph, path, *id, revision);
        compiled = std::make_shared<const VisualScriptProgram>(std::move(*graph), std::move(path));
    }
    programs_.insert_or_assign(std::string(key), CachedProgram{revision, compiled});
    if (!compiled) return std::nullopt;
    return ProgramLookup{compiled, revision};
}

// MARK: Keeping instances in step

VisualScriptRuntime::SyncInputs VisualScriptRuntime::syncInputs() const {
    // Collects the counters that a sync's result depends on: live graphs, registry removals,
    // instances, the component store's writes and the database. Two equal snapshots mean that a
    // new pass over the components would find nothing to do. A new source of change for
    // syncInstances has to be added here, or the pass will be skipped.
    SyncInputs inputs{.graphs = graphRevision_,
                      .removals = VisualScriptNodes::removalCount(),
                      .instances = instancesGeneration_,
                      .instanceCount = instances.size()};
    if (const ComponentStore<VisualScript>* store = std::as_const(world).existingStore<VisualScript>()) {
        inputs.store = store->identity();
        inputs.storeWrites = store->writeCount();
    }
    if (const AssetDatabase* database = host && host->assets ? host->assets() : nullptr) {
        inputs.database = database;
        inputs.records = database->recordsRevision();
        inputs.loads = database->revision();
    }
    return inputs;
}

// Brings the instances in line with the enabled components in one pass. Instances that are met get
// this frame's stamp and are counted; those left without it are ended afterwards.
void VisualScriptRuntime::syncInstances() {
    const SyncInputs inputs = syncInputs();
    if (settledSync_ == inputs) return;
    settledSync_.reset();
    const int64_t stamp = frameCount;
    std::vector<std::shared_ptr<VisualScriptInstance>> ending, started;
    std::size_t seen = 0;
    if (const ComponentStore<VisualScript>* store = std::as_const(world).existingStore<VisualScript>()) {
        // The entity list and the component pointer are read directly until endIteration, so no
        // graph may run in this loop. Destroy and start events are collected and raised after it.
        world.beginIteration();
        const EntityList entities = store->entities();
        const VisualScript* components = store->values();
        // Neighbouring components mostly name the same script: the lookup
        // of the last key is reused.
        std::string lastKey;
        std::optional<ProgramLookup> lastLookup;
        bool haveLast = false;
        for (int64_t i = 0; i < store->count(); ++i) {
            const VisualScript& component = components[i];
            if (!component.enabled) continue;
            const Entity entity = entities[std::size_t(i)];
            const std::string_view key = scriptKey(component.graph);
            // The common case: the instance is there with the key, holding
            // the program just looked up. Programs are made per key, so
            // holding it means the key is the one looked up.
            if (haveLast && lastLookup && entity.index < bySlot_.size())
                if (VisualScriptInstance* held = bySlot_[entity.index];
                    held && held->entity == entity && held->program == lastLookup->program &&
                    sameText(held->key, key)) {
                    held->syncStamp = stamp;
                    ++seen;
                    continue;
                }
            // A failed lookup is remembered too, so a row of components naming the same missing
            // script costs one lookup.
            if (!haveLast || !sameText(key, lastKey)) {
                lastKey.assign(key);
                lastLookup = program(key);
                haveLast = true;
            }
            // The instance is neither stamped nor counted here, nor for a disabled component
            // above. One that was running for this entity is therefore ended below as unseen.
            if (!lastLookup) continue;
            VisualScriptInstance* existing = nullptr;
            if (entity.index < bySlot_.size() && bySlot_[entity.index] && bySlot_[entity.index]->entity == entity)
                existing = bySlot_[entity.index];
            if (existing && sameText(existing->key, key)) {
                existing->syncStamp = stamp;
                ++seen;
                // A recompiled script shows as a different program pointer. The instance is kept
                // and reloaded, and the generation moves because the set of events it handles may
                // have changed.
                if (existing->program != lastLookup->program) {
                    existing->reload(lastLookup->program, lastLookup->revision);
                    ++instancesGeneration_;
                }
                continue;
            }
            // The component now names another script. The old instance is ended and a new one is
            // made from the component's values, with no variables carried over.
            if (existing) {
                auto found = instances.find(entity);
                ending.push_back(found->second);
                instances.erase(found);
                ++instancesGeneration_;
            }
            auto made = std::make_shared<VisualScriptInstance>(entity, std::string(key), lastLookup->program,
                                                               lastLookup->revision);
            made->resetVariables({}, component.variables);
            made->syncStamp = stamp;
            ++seen;
            // The table is indexed by entity index, so index 7 needs 8 entries. It holds bare
            // pointers to instances owned by the map, which is why every erase from the map must
            // also clear or overwrite the slot.
            if (bySlot_.size() <= entity.index) bySlot_.resize(std::size_t(entity.index) + 1, nullptr);
            bySlot_[entity.index] = made.get();
            instances.emplace(entity, made);
            ++instancesGeneration_;
            started.push_back(std::move(made));
        }
        world.endIteration();
    }
    const bool changedNothing = ending.empty() && started.empty() && seen == instances.size();
    // The inputs are read again because looking up programs may load assets and move the
    // database's counters. If they moved, the next call makes another full pass.
    if (changedNothing && syncInputs() == inputs) settledSync_ = inputs;
    for (auto& instance : ending) finish(*instance);
    std::vector<std::shared_ptr<VisualScriptInstance>> unseen;
    // Every instance found is in the map: equal counts leave none unseen.
    if (seen != instances.size())
        for (auto entry = instances.begin(); entry != instances.end();) {
            if (entry->second->syncStamp == stamp) {
                ++entry;
                continue;
            }
            // Unseen instances leave the map before any destroy event runs, since a graph run by
            // finish could change the map during this walk.
            forgetSlot(*entry->second);
            unseen.push_back(std::move(entry->second));
            entry = instances.erase(entry);
            ++instancesGeneration_;
        }
    for (auto& instance : unseen) finish(*instance);
    // Start events go out in entity order and not in the order of the component store.
    std::stable_sort(started.begin(), started.end(), [](const auto& a, const auto& b) {
        return ScriptEntityOrder()(a->entity, b->entity);
    });
    for (auto& instance : started) {
        // The destroy and start events raised before this one may already have ended the instance.
        if (instance->ended) continue;
        startTimers(*instance);
        raise("start", *instance);
    }
}

void VisualScriptRuntime::startTimers(VisualScriptInstance& instance) {
    const VSCompiledBody& body = instance.program->main;
    for (const VSCompiledNode& node : body.nodes) {
        if (!node.definition || !node.definition->event || *node.definition->event != "timer") continue;
        // The first fire comes one full interval after the start. A missing interval counts as 1,
        // and values under 0.001, zero and negatives included, are raised to 0.001.
        instance.timers[node.id] = std::max(configNumber(node.source, "interval").value_or(1.0), 0.001);
    }
}

// The entity may already have a newer instance in the map, so the entry is removed only when it is
// this very one. finish runs in either case and returns at once for an instance that has ended.
void VisualScriptRuntime::end(const std::shared_ptr<VisualScriptInstance>& instance) {
    auto found = instances.find(instance->entity);
    if (found != instances.end() && found->second == instance) {
        forgetSlot(*instance);
        instances.erase(found);
        ++instancesGeneration_;
    }
    finish(*instance);
}

// Compares the pointer as well, since a new instance for an entity with the same index may already
// have taken the slot.
void VisualScriptRuntime::forgetSlot(const VisualScriptInstance& instance) {
    if (instance.entity.index < bySlot_.size() && bySlot_[instance.entity.index] == &instance)
        bySlot_[instance.entity.index] = nullptr;
}

void VisualScriptRuntime::finish(VisualScriptInstance& instance) {
    if (instance.ended) return;
    // Must come before ended is set, as raise ignores an ended instance and the destroy event
    // would be lost.
    raise("destroy", instance);
    instance.ended = true;
    // The latents are flagged as well as dropped, so that code still holding one can tell that it
    // must not go on.
    for (auto& latent : instance.latents) latent->cancelled = true;
    instance.latents.clear();
}

// MARK: One frame

struct VisualScriptRuntime::ContactRecord {
    // A common form for 3D and 2D contacts. The number is read back as a PhysicsEvent::Kind,
    // whichever world it came from.
    uint8_t kind;
    std::optional<Entity> entityA, entityB;
    vec3 point, normal;
};

// Runs one frame. Syncing comes first, so an instance made this frame has had its start event
// before it gets input, contacts or its first update.
void VisualScriptRuntime::update() {
    assertMainThread("VisualScriptRuntime.update");
    ++frameCount;
    timings.clear();
    syncInstances();
    float dt = world.time.delta;
    // A NaN would otherwise be subtracted into the timers' countdowns and stay there, and those
    // timers would never fire again.
    if (!std::isfinite(dt)) dt = 0;

    // A snapshot that keeps the instances alive for the whole frame, even if a graph ends one.
    // This is why each phase below asks again whether the instance is still running.
    std::vector<std::shared_ptr<VisualScriptInstance>> ordered;
    ordered.reserve(instances.size());
    for (auto& [entity, instance] : instances) ordered.push_back(instance);
    auto running = [](const VisualScriptInstance& instance) { return !instance.halted && !instance.ended; };

    if (host->input)
        for (auto& instance : ordered)
            if (running(*instance)) raiseKeysAndActions(*instance);

    if (host->physics)
        if (PhysicsWorld* physics = host->physics()) {
            // The unread events are copied before any is dispatched, so the loop that runs graphs
            // holds no reference into the physics world's own list.
            std::vector<ContactRecord> records;
            const std::vector<PhysicsEvent>& events = physics->events();
            for (std::size_t i = contacts_.unreadFrom(*physics); i < events.size(); ++i) {
                const PhysicsEvent& event = events[i];
                records.push_back({uint8_t(event.kind), event.entityA, event.entityB, event.point, event.normal});
            }
            dispatchPhysics(records, "");
        }
    if (host->physics2D)
        if (PhysicsWorld2D* physics = host->physics2D()) {
            std::vector<ContactRecord> records;
            const std::vector<PhysicsEvent2D>& events = physics->events();
            for (std::size_t i = contacts2D_.unreadFrom(*physics); i < events.size(); ++i) {
                const PhysicsEvent2D& event = events[i];
                records.push_back({uint8_t(event.kind), event.entityA, event.entityB,
                                   vec3(event.point.x, event.point.y, 0), vec3(event.normal.x, event.normal.y, 0)});
            }
            dispatchPhysics(records, "2D");
        }

    // Walked by index with the size read each round, so a source added by another source is polled
    // in this same update, and growth of the vector does no harm.
    for (std::size_t i = 0; i < eventSources_.size(); ++i) {
        // A copy: a source may add sources.
        std::function<void(VisualScriptRuntime&)> poll = eventSources_[i].second;
        if (poll) poll(*this);
    }

    updateTimedDestroys(world);

    for (auto& instance : ordered)
        if (running(*instance)) runTimers(*instance, dt);

    const VSEventOutput delta[] = {{"dt", VisualScriptValue(double(dt))}};
    for (auto& instance : ordered)
        if (running(*instance)) raise("update", *instance, delta);

    for (auto& instance : ordered)
        if (running(*instance) && !instance->latents.empty()) advanceLatents(*instance, dt);
}

void VisualScriptRuntime::fixedUpdate() {
    assertMainThread("VisualScriptRuntime.fixedUpdate");
    stageEvent("fixedUpdate");
}

void VisualScriptRuntime::lateUpdate() {
    assertMainThread("VisualScriptRuntime.lateUpdate");
    stageEvent("lateUpdate");
}

// Shared by fixedUpdate and lateUpdate. It visits just the instances whose program handles the
// event, and both events get the world's frame delta as dt.
void VisualScriptRuntime::stageEvent(std::string_view event) {
    float dt = world.time.delta;
    if (!std::isfinite(dt)) dt = 0;
    const VSEventOutput delta[] = {{"dt", VisualScriptValue(double(dt))}};
    const std::shared_ptr<const Hearing> ordered = hearing(event);
    for (const auto& instance : *ordered)
        if (!instance->halted && !instance->ended) raise(event, *instance, delta);
}

// Keeps one list of handling instances for each event name and rebuilds it when
// instancesGeneration_ has moved. Any code that adds, removes or reloads an instance must
// therefore raise that counter.
std::shared_ptr<const VisualScriptRuntime::Hearing> VisualScriptRuntime::hearing(std::string_view event) {
    auto found = hearing_.find(event);
    if (found == hearing_.end()) found = hearing_.emplace(std::string(event), HearingEntry{}).first;
    HearingEntry& entry = found->second;
    if (entry.list && entry.generation == instancesGeneration_) return entry.list;
    // A list no caller still holds is refilled in place.
    if (!entry.list || entry.list.use_count() > 1) entry.list = std::make_shared<Hearing>();
    entry.list->clear();
    for (const auto& [entity, instance] : instances)
        if (instance->program && instance->program->handles(event)) entry.list->push_back(instance);
    entry.generation = instancesGeneration_;
    return entry.list;
}

// The caller must have checked that the host has an input, as it is dereferenced here without a
// test.
void VisualScriptRuntime::raiseKeysAndActions(VisualScriptInstance& instance) {
    const Input& input = *host->input;
    // The copy keeps the program alive while graphs run, because the node ids and action names
    // used by the filters below are references into it.
    const std::shared_ptr<const VisualScriptProgram> program = instance.program;
    for (std::string_view event : {std::string_view("keyPressed"), std::string_view("keyReleased")}) {
        auto nodes = program->events.find(event);
        if (nodes == program->events.end()) continue;
        const bool pressed = event == "keyPressed";
        for (uint32_t index : nodes->second) {
            const VSCompiledNode& node = program->main.nodes[index];
            auto config = node.source.config.find("key");
            if (config == node.source.config.end() || !config->second.asString()) continue;
            std::optional<Key> key = keyFromName(*config->second.asString());
            if (!key || !(pressed ? input.wasPressed(*key) : input.wasReleased(*key))) continue;
            const std::string& id = node.id;
            // The filter admits this one node. Without it, pressing one key would also run the
            // keyPressed nodes that wait for other keys.
            raise(event, instance, {}, [&id](const VSCompiledNodeView& view) { return view.id() == id; });
        }
    }
    if (!instance.actions) return;
    // The action state is advanced once per frame, before the pressed and released questions are
    // asked for any action.
    instance.actions->update(input);
    for (const auto& [name, sources] : program->graph.actions) {
        if (instance.halted || instance.ended) return;
        auto admits = [&name](const VSCompiledNodeView& view) { return configStringEquals(view.source(), "action", name); };
        if (instance.actions->wasPressed(name)) raise("actionPressed", instance, {}, admits);
        // The raise just above runs a graph, and actions can be emptied by a reload, so it is
        // tested again.
        if (instance.actions && instance.actions->wasReleased(name)) raise("actionReleased", instance, {}, admits);
    }
}

void VisualScriptRuntime::dispatchPhysics(const std::vector<ContactRecord>& records, std::string_view suffix) {
    using Kind = PhysicsEvent::Kind;
    // Both kinds of event travel as the same number, so the two enumerations must agree in value.
    // Adding or reordering an enumerator in one calls for the same change in the other.
    static_assert(uint8_t(Kind::triggerStayed) == uint8_t(PhysicsEvent2D::Kind::triggerStayed));
    for (const ContactRecord& record : records) {
        std::string event;
        switch (Kind(record.kind)) {
        case Kind::collisionBegan: event = "collisionEnter"; break;
        case Kind::collisionEnded: event = "collisionExit"; break;
        case Kind::triggerEntered: event = "triggerEnter"; break;
        case Kind::triggerExited: event = "triggerExit"; break;
        // Staying in a trigger has no script event; this goes on with the next record.
        case Kind::triggerStayed: continue;
        }
        event += suffix;
        // Tells one of the two entities about the contact. The instance is looked up for each side
        // because the graph run for the first may have removed the second. A missing partner
        // reaches the graph as Entity::invalid.
        auto side = [&](const std::optional<Entity>& self, const std::optional<Entity>& other, vec3 normal) {
            if (!self) return;
            auto found = instances.find(*self);
            if (found == instances.end() || found->second->halted) return;
            std::shared_ptr<VisualScriptInstance> instance = found->second;
            const VSEventOutput outputs[] = {{"other", VisualScriptValue(other.value_or(Entity::invalid))},
                                             {"point", VisualScriptValue(record.point)},
                                             {"normal", VisualScriptValue(normal)}};
            raise(event, *instance, outputs);
        };
        side(record.entityA, record.entityB, record.normal);
        // The normal is turned round for the second entity: if the first gets (0, 1, 0), this one
        // gets (0, -1, 0).
        side(record.entityB, record.entityA, -record.normal);
    }
}

void VisualScriptRuntime::runTimers(VisualScriptInstance& instance, float dt) {
    const std::shared_ptr<const VisualScriptProgram> program = instance.program;
    for (auto& [id, timer] : instance.timers) {
        const VSCompiledNode* node = program->main.node(id);
        if (!node) continue;
        // Time past zero is carried over, so the average rate holds over uneven frames. With an
        // interval of 0.5, 0.2 left and a dt of 1.0, the countdown goes to -0.8, fires to -0.3,
        // then fires again to 0.2: two fires in this update.
        double remaining = timer - double(dt);
        int fires = 0;
        while (remaining <= 0) {
            const std::string& nodeID = id;
            raise("timer", instance, {}, [&nodeID](const VSCompiledNodeView& view) { return view.id() == nodeID; });
            const VisualScriptNode& source = node->source;
            if (source.config.empty()) {
                remaining += 1;
            } else if (auto repeat = source.config.find("repeat");
                       repeat != source.config.end() && repeat->second.asBool() && !*repeat->second.asBool()) {
                // Infinity less any finite dt is still infinity, so a timer set not to repeat
                // stays in the map but does not fire again.
                remaining = std::numeric_limits<double>::infinity();
                break;
            } else if (std::optional<double> interval = configNumber(source, "interval")) {
                remaining += *interval > 0.001 ? *interval : 0.001;
            } else {
                remaining += 1;
            }
            // An interval of 0.001 and a dt of 100 would ask for about 100000 fires. After 10000
            // the rest is dropped and the countdown starts over with one whole interval.
            if (++fires >= timerFiresPerUpdate && remaining <= 0) {
                remaining = std::max(configNumber(source, "interval").value_or(1.0), 0.001);
                break;
            }
        }
        timer = remaining;
    }
}

// MARK: Events and messages

void VisualScriptRuntime::raise(std::string_view event, VisualScriptInstance& instance,
                                std::span<const VSEventOutput> outputs, const VSEventFilter& filter) {
    // Runs the instance's nodes for one event, in the order the program lists them. The given
    // values are written to the node's output pins before it runs, so the nodes that follow can
    // read them. An event that the program does not handle costs one lookup.
    if (instance.ended) return;
    const std::shared_ptr<const VisualScriptProgram> program = instance.program;
    auto nodes = program->events.find(event);
    if (nodes == program->events.end()) return;
    // A halted instance still gets its destroy event, so its graph can clean up; other events stop
    // at the check in the loop.
    const bool destroy = event == "destroy";
    std::shared_ptr<VSFrame> frame = instance.main;
    // The outputs' names packed once for every node of the event; made only
    // when the event gives any, so that a plain event clears no table.
    constexpr std::size_t packedLimit = 16;
    std::optional<std::array<VSPinKey, packedLimit>> keys;
    const std::size_t packed = std::min(outputs.size(), packedLimit);
    if (packed != 0) keys.emplace();
    for (std::size_t i = 0; i < packed; ++i) (*keys)[i] = VSPinKey::of(outputs[i].name);
    for (uint32_t index : nodes->second) {
        // Checked before every node: a run that halts the instance stops the
        // rest of the event.
        if (instance.halted && !destroy) return;
        const VSCompiledNode& node = program->main.nodes[index];
        if (filter && !filter(VSCompiledNodeView{node})) continue;
        // Event nodes list their outputs after "out" in the order events
        // give them, so each is first looked for after the one before.
        uint32_t hint = 1;
        // A value whose name the node has no pin for is skipped. For a node with out, other, point
        // and normal, other is found at 1, which moves the hint to 2 for point and then to 3 for
        // normal. Outputs past the sixteenth are looked up by name without a packed key.
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const VSEventOutput& output = outputs[i];
            std::optional<uint32_t> pin = i < packed ? node.outputIndex((*keys)[i], output.name, hint)
                                                     : node.outputIndex(output.name);
            if (!pin) continue;
            frame->output(index, *pin) = output.value;
            hint = *pin + 1;
        }
        runEvent(instance, program, frame, index);
    }
}

void VisualScriptRuntime::send(std::string_view name, std::optional<Entity> target, const VisualScriptValue& value,
                               Entity from) {
    // Native listeners hear the message before any graph does, and they hear it even when it is
    // aimed at a single entity.
    if (auto found = listeners_.find(name); found != listeners_.end()) {
        // Copied because a listener may call onEvent for the same name, which would grow the list
        // during the loop.
        auto listeners = found->second;
        for (auto& listener : listeners)
            if (listener) listener(from, value);
    }
    const VSEventOutput outputs[] = {{"sender", VisualScriptValue(from)}, {"value", value}};
    const auto& customNames = VisualScriptNodes::customEventNames();
    auto admits = [&](const VSCompiledNodeView& view) {
        const VisualScriptNode& source = view.source();
        // A name given as a string in the node's config decides alone, and if it differs, the node
        // is refused. The name registered for the node's type is used just for nodes without such
        // a setting.
        if (auto config = source.config.find("name"); config != source.config.end() && config->second.asString())
            return *config->second.asString() == name;
        if (!view.node.definition) return false;
        auto registered = customNames.find(view.node.definition->id);
        return registered != customNames.end() && registered->second == name;
    };
    if (target) {
        auto found = instances.find(*target);
        // A target that runs no script drops the message; it is not passed on to the other
        // instances.
        if (found == instances.end()) return;
        std::shared_ptr<VisualScriptInstance> instance = found->second;
        raise("custom", *instance, outputs, admits);
        return;
    }
    const std::shared_ptr<const Hearing> ordered = hearing("custom");
    for (const auto& instance : *ordered) raise("custom", *instance, outputs, admits);
}

void VisualScriptRuntime::onEvent(std::string name, std::function<void(Entity, const VisualScriptValue&)> listener) {
    listeners_[std::move(name)].push_back(std::move(listener));
}

void VisualScriptRuntime::addEventSource(std::string name, std::function<void(VisualScriptRuntime&)> poll) {
    // The first source under a name stays and later ones are ignored, so registering the same
    // source twice does not poll it twice.
    for (const auto& source : eventSources_)
        if (source.first == name) return;
    eventSources_.emplace_back(std::move(name), std::move(poll));
}

// Returns a copy, so changing the result does not change the script. An entity without an instance
// and an unknown name both give none.
std::optional<VisualScriptValue> VisualScriptRuntime::variable(std::string_view name, Entity entity) const {
    auto instance = instances.find(entity);
    if (instance == instances.end()) return std::nullopt;
    const VisualScriptVariables& values = instance->second->variables;
    auto value = values.find(name);
    if (value == values.end()) return std::nullopt;
    return value->second;
}

// The value is converted to the declared type, so a variable keeps its type whatever the caller
// passes in. An undeclared name is refused and not added, since resetVariables would drop it at
// the next reload.
bool VisualScriptRuntime::setVariable(std::string_view name, Entity entity, const VisualScriptValue& value) {
    auto instance = instances.find(entity);
    if (instance == instances.end()) return false;
    const VisualScriptVariable* declared = instance->second->program->graph.variable(name);
    if (!declared) return false;
    instance->second->variables.insert_or_assign(std::string(name), value.converted(declared->type));
    return true;
}

} // namespace quarn
