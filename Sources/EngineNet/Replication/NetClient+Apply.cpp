/*
 * Turns received snapshot fragments into buffered server states and shows them in the client's
 * world, eased to run interpolationDelay behind the newest. receiveFragment() joins and decodes a
 * snapshot against states already held, and insert() keeps states_ in tick order and rebuilds the
 * displays that depend on the new state. advanceClock() moves renderTime_, and apply() then finds
 * the states around it, creates, updates, reparents and removes entities, and interpolates
 * transforms. applied_ remembers the bytes last written for each entity, so unchanged components
 * aren't normally decoded again. apply() does nothing until the clock has been set and a state is
 * buffered.
 */
#include "EngineNet/Replication/NetClient.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetCustomEncoding.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineNet/Wire/NetCompression.h"
#include "EngineNet/Wire/NetError.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <limits>

namespace quarn {

namespace {

const EngineLog::Category clientApplyLog("net");

// Position and scale blend linearly (10 to 12 at t = 0.25 gives 10.5). Rotation uses slerp,
// because blending quaternion components directly wouldn't turn at an even rate.
Transform interpolated(const Transform& a, const Transform& b, float t) {
    Transform out;
    for (int i = 0; i < 3; ++i) {
        out.position[i] = a.position[i] + (b.position[i] - a.position[i]) * t;
        out.scale[i] = a.scale[i] + (b.scale[i] - a.scale[i]) * t;
    }
    out.rotation = Quat::slerp(a.rotation, b.rotation, t);
    return out;
}

std::optional<Transform> decodedTransform(const NetComponentMap& map) {
    auto it = map.find(std::string(Transform::componentName));
    if (it == map.end()) return std::nullopt;
    try {
        return NetComponentCoder::decodeTransform(it->second);
    } catch (const NetError&) {
        return std::nullopt;
    }
}

} // namespace

// At least 1, so insert() never trims states_ down to nothing; receiveFragment() reads
// states_.back() right after it.
uint32_t NetClient::history() const {
    return uint32_t(std::clamp<int64_t>(historyLength, 1, int64_t(std::numeric_limits<uint32_t>::max())));
}

const NetClient::ReceivedState* NetClient::buffered(uint32_t tick) const {
    for (const ReceivedState& s : states_)
        if (s.tick == tick) return &s;
    return nullptr;
}

std::optional<uint32_t> NetClient::receiveFragment(ByteReader& r) {
    const uint32_t tick = r.little32();
    const uint8_t index = r.byte();
    const uint8_t count = r.byte();
    if (index >= count) throw NetError::malformed("fragment index");
    // A tick already buffered needs nothing more; late copies are dropped.
    if (buffered(tick)) return std::nullopt;
    auto found = fragments_.find(tick);
    const bool fresh = found == fragments_.end();
    if (fresh) {
        found = fragments_.emplace(tick, FragmentSet{count, {}}).first;
    } else if (found->second.count != count) {
        throw NetError::malformed("fragment count");
    }
    std::span<const uint8_t> piece = r.view(r.remaining());
    // Assigning by index makes a repeated fragment idempotent: it replaces the same piece, and the
    // size of the map doesn't grow.
    found->second.pieces[index].assign(piece.begin(), piece.end());
    // Indices are below the fixed count, so a full map holds 0 ... count - 1.
    if (found->second.pieces.size() < count) {
        // Sets that never complete must not pile up: the lowest tick goes.
        if (fresh)
            while (fragments_.size() > history()) fragments_.erase(fragments_.begin());
        // If the new set had the lowest tick, it may be the one just erased, so found must not be
        // used on this path.
        return std::nullopt;
    }
    std::vector<uint8_t> joined;
    for (auto& [i, bytes] : found->second.pieces) joined.insert(joined.end(), bytes.begin(), bytes.end());
    // Erased before decoding, so a payload that throws below doesn't stay behind as a full set.
    fragments_.erase(found);

    ByteReader payload(joined);
    const uint8_t flags = payload.byte();
    const uint32_t inputAck = payload.little32();
    std::span<const uint8_t> rest = payload.view(payload.remaining());
    // Declared outside the if because rest points into it until decoding is done.
    std::vector<uint8_t> inflated;
    if (flags & 1) {
        inflated = NetCompression::inflate(rest);
        rest = inflated;
    }
    stats_.snapshotBytes += int64_t(joined.size());

    const NetSnapshot::References refs = NetSnapshot::references(rest);
    NetVersionedState base;
    if (refs.baselineTick) {
        const ReceivedState* b = buffered(*refs.baselineTick);
        if (!b) {
            // A difference against a state no longer held can't be rebuilt. The snapshot is
            // dropped and counted, and returning no tick tells the caller that nothing was
            // buffered.
            ++stats_.missingBaseline;
            return std::nullopt;
        }
        base = b->state;
        for (uint32_t m : refs.mergedTicks) {
            const ReceivedState* older = buffered(m);
            if (!older) {
                ++stats_.missingBaseline;
                return std::nullopt;
            }
            base.merge(older->state, m);
        }
    }
    const NetSnapshot snapshot = NetSnapshot::decoding(rest, refs.baselineTick ? &base.state : nullptr);
    ReceivedState received;
    received.tick = snapshot.tick;
    received.time = snapshot.serverTime;
    received.inputAck = inputAck;
    // The merged baseline is not needed again: its entities move over.
    received.state = std::move(base).advanced(snapshot);
    received.baselineTick = snapshot.baselineTick;
    received.complete = snapshot.complete;
    received.pendingGaps = snapshot.pendingGaps;
    insert(std::move(received));
    ++stats_.snapshots;
    // Taken from the newest state, not this one: a late snapshot may carry an older
    // acknowledgement than one already buffered.
    const uint32_t acknowledged = states_.back().inputAck;
    while (!inputs_.empty() && inputs_.front().sequence <= acknowledged) inputs_.pop_front();
    return snapshot.tick;
}

void NetClient::insert(ReceivedState state) {
    auto at = std::upper_bound(states_.begin(), states_.end(), state.tick,
                               [](uint32_t tick, const ReceivedState& s) { return tick < s.tick; });
    const auto index = std::size_t(at - states_.begin());
    states_.insert(at, std::move(state));
    // Each display builds on the one before, so a late state can change all that follow it. This
    // happens before trimming, so what the dropped states contributed is already in the displays
    // that stay.
    for (std::size_t i = index; i < states_.size(); ++i) updateDisplay(i);
    if (states_.size() > history())
        states_.erase(states_.begin(), states_.begin() + std::ptrdiff_t(states_.size() - history()));
}

// Builds what is shown at this tick: the previous display, updated with each entity whose version
// here is newer. If the display has an entity at version 12 and this state has it at 10, the 12
// stays. The oldest state has no predecessor and shows just its own content.
void NetClient::updateDisplay(std::size_t index) {
    ReceivedState& s = states_[index];
    s.shownTransforms.clear();
    s.transformsDecoded = false;
    if (index == 0) {
        s.display = s.state.state;
        s.displayVersions = s.state.versions;
        return;
    }
    const ReceivedState& previous = states_[index - 1];
    s.display = previous.display;
    s.displayVersions = previous.displayVersions;
    for (const auto& [id, version] : s.state.versions) {
        uint32_t& shown = s.displayVersions[id];
        if (version <= shown) continue;
        auto entry = s.state.state.find(id);
        if (entry != s.state.state.end()) {
            s.display[id] = entry->second;
        } else {
            // A newer version without an entry in the state is a removal. Its version stays
            // recorded, so an older copy in a later state can't bring the entity back.
            s.display.erase(id);
        }
        shown = version;
    }
    constexpr uint32_t window = 64;
    // Versions of removed entities are kept for a while and then pruned, or the map would keep
    // growing. With baseline 100 the floor is 36: a removal at 35 is forgotten, one at 36 stays.
    // Requiring a baseline above the window also keeps the unsigned subtraction from wrapping.
    if (s.baselineTick && *s.baselineTick > window && s.displayVersions.size() > s.display.size()) {
        const uint32_t floor = *s.baselineTick - window;
        std::erase_if(s.displayVersions,
                      [&](const auto& entry) { return entry.second < floor && !s.display.contains(entry.first); });
    }
}

void NetClient::advanceClock(double dt) {
    if (states_.empty()) return;
    const double newest = states_.back().time;
    const double target = newest - interpolationDelay;
    if (!std::isfinite(target)) return;
    // The comparison is negated so that a NaN difference also takes this branch. A gap of
    // renderJump or more is jumped, not eased.
    if (!renderTime_ || !(std::abs(target - *renderTime_) < renderJump)) {
        renderTime_ = target;
        return;
    }
    const double stepped = *renderTime_ + dt;
    // Advances by dt, then closes part of the gap to the target: at 9.80 with dt 0.02 and target
    // 9.90, stepped is 9.82 and 4% of the remaining 0.08 is added, giving 9.8232. The cap at 1
    // prevents overshoot on long frames.
    double candidate = stepped + std::min(2 * dt, 1.0) * (target - stepped);
    if (candidate >= newest) {
        ++stats_.starvedFrames;
        candidate = newest;
    }
    // Easing never runs time backwards: the clock waits until the target catches up. Only the jump
    // above can move it back.
    renderTime_ = std::max(*renderTime_, candidate);
}

std::optional<double> NetClient::latestServerTime() const {
    if (states_.empty()) return std::nullopt;
    return states_.back().time;
}

std::optional<uint32_t> NetClient::latestInputAck() const {
    if (states_.empty()) return std::nullopt;
    return states_.back().inputAck;
}

std::size_t NetClient::bufferedSnapshotCount() const {
    if (!renderTime_) return 0;
    return std::size_t(std::count_if(states_.begin(), states_.end(),
                                     [&](const ReceivedState& s) { return s.time > *renderTime_; }));
}

std::optional<NetReceivedEntity> NetClient::newestState(const EntityID& id) const {
    if (states_.empty()) return std::nullopt;
    const ReceivedState& s = states_.back();
    auto it = s.display.find(id);
    if (it == s.display.end()) return std::nullopt;
    return NetReceivedEntity{s.tick, s.time, s.inputAck, it->second};
}

void NetClient::apply() {
    if (!world_ || !renderTime_ || states_.empty()) return;
    World& world = *world_;
    const double render = *renderTime_;
    auto later = std::find_if(states_.begin(), states_.end(), [&](const ReceivedState& s) { return s.time > render; });
    const ReceivedState* to = nullptr;
    const ReceivedState* from = nullptr;
    // With no later state the newest is held. If even the oldest state lies ahead, from and to are
    // the same one and alpha is 0.
    if (later == states_.end()) {
        from = &states_.back();
    } else {
        to = &*later;
        from = later == states_.begin() ? to : &*(later - 1);
    }
    // For example, states at 1.00 and 1.05 with the clock at 1.02 give 0.4. The test keeps equal
    // times from dividing by zero.
    const float alpha = from->time < (to ? to->time : from->time) ? float((render - from->time) / (to->time - from->time)) : 0.0f;

    std::vector<EntityID> ids;
    ids.reserve(from->display.size());
    for (const auto& [id, map] : from->display) ids.push_back(id);

    std::set<EntityID> created;
    // The live entity of each shown identity, in identity order.
    std::vector<std::optional<Entity>> handles;
    handles.reserve(ids.size());
    {
        auto appliedAt = applied_.begin();
        // Finds or makes an entity for each shown identity. An entity that exists locally but
        // isn't in applied_ is adopted, and one that has vanished from the world is spawned again.
        for (const EntityID& id : ids) {
            std::optional<Entity> existing = world.entity(id);
            while (appliedAt != applied_.end() && appliedAt->first < id) ++appliedAt;
            if (existing && appliedAt != applied_.end() && appliedAt->first == id) {
                handles.push_back(existing);
                continue;
            }
            if (!existing) {
                const Entity e = world.spawn();
                if (!world.setEntityID(id, e)) {
                    world.despawn(e);
                    // An empty handle keeps handles aligned with the display, since later code
                    // looks both up by position.
                    handles.push_back(std::nullopt);
                    continue;
                }
                existing = e;
                entityReferences_.erase(id);
            }
            // Starting from an empty map makes every component count as changed, so a new or
            // adopted entity gets them all.
            appliedAt = applied_.insert_or_assign(appliedAt, id, NetComponentMap());
            created.insert(id);
            handles.push_back(existing);
        }
    }

    // Decodes a state's transforms once and caches them in display order; updateDisplay() clears
    // the cache when it rebuilds the display.
    auto transformsOf = [](const ReceivedState& s) -> const std::vector<std::optional<Transform>>& {
        if (!s.transformsDecoded) {
            s.shownTransforms.clear();
            s.shownTransforms.reserve(s.display.size());
            for (const auto& [id, map] : s.display) s.shownTransforms.push_back(decodedTransform(map));
            s.transformsDecoded = true;
        }
        return s.shownTransforms;
    };
    const std::vector<std::optional<Transform>>& fromTransforms = transformsOf(*from);
    const std::vector<std::optional<Transform>>* toTransforms = to && to != from ? &transformsOf(*to) : nullptr;
    std::size_t toPosition = 0;

    const std::string transformName(Transform::componentName);
    const std::string parentName(NetHierarchy::parentKey);
    // Every map here is ordered by identity: walking them side by side
    // spares a tree lookup per entity and map.
    auto appliedAt = applied_.begin();
    auto toAt = to ? to->display.begin() : NetReplicatedState::const_iterator();
    std::size_t position = 0;
    for (const auto& [id, shown] : from->display) {
        const std::size_t shownPosition = position;
        const std::optional<Entity> found = handles[position++];
        if (!found || !world.isAlive(*found)) continue;
        const Entity entity = *found;
        // A predicted entity still takes everything when it is first created or adopted, so it
        // starts from the server's values. After that its predicted components are left alone
        // here.
        const bool takesAll = created.contains(id) || !predictedEntities.contains(id);
        auto leftAlone = [&](const std::string& name) { return !takesAll && predictedComponents.contains(name); };
        while (appliedAt != applied_.end() && appliedAt->first < id) ++appliedAt;
        if (appliedAt == applied_.end() || appliedAt->first != id) appliedAt = applied_.try_emplace(appliedAt, id);
        NetComponentMap& applied = appliedAt->second;
        // Most entities reference nothing: their entry is made only when needed.
        auto referencesOf = entityReferences_.find(id);
        std::map<std::string, References>* references =
            referencesOf == entityReferences_.end() ? nullptr : &referencesOf->second;

        for (const auto& [name, bytes] : shown) {
            if (name == transformName || name == parentName || leftAlone(name)) continue;
            bool referencesChanged = false;
            // Equal bytes aren't enough when a component names other entities. If it was decoded
            // before its target arrived, the lookup now gives a different result, and the
            // component must be decoded again.
            if (auto r = references ? references->find(name) : std::map<std::string, References>::iterator();
                references && r != references->end())
                for (const auto& [refID, resolved] : r->second)
                    if (world.entity(refID) != resolved) {
                        referencesChanged = true;
                        break;
                    }
            if (auto a = applied.find(name); a != applied.end() && a->second == bytes && !referencesChanged) continue;
            NetEntityMapping mapping(world_);
            try {
                const ComponentType* type = ComponentRegistry::type(name);
                if (!type) throw NetError::unknownComponent(name);
                AnyComponent component = [&] {
                    if (const NetCustomEncoding* custom = NetCustomEncoding::find(name)) return custom->netDecoded(bytes);
                    return NetComponentCoder::decode(bytes, *type, &mapping);
                }();
                world.add(component, entity);
            } catch (const std::exception& error) {
                // The bad bytes never become the applied ones, so this
                // repeats while they are shown.
                EngineLog::warning("can't decode " + loggable(name) + ": " + loggable(error.what()), clientApplyLog);
                continue;
            }
            applied[name] = bytes;
            if (mapping.referenced.empty()) {
                if (references) references->erase(name);
            } else {
                if (!references) references = &entityReferences_[id];
                (*references)[name] = std::move(mapping.referenced);
            }
        }
        // Removes components that the server no longer shows. applied holds only names written
        // above, so components the client added under other names aren't touched.
        for (auto a = applied.begin(); a != applied.end();) {
            if (shown.contains(a->first)) {
                ++a;
                continue;
            }
            if (const ComponentType* type = ComponentRegistry::type(a->first)) world.remove(*type, entity);
            if (references) references->erase(a->first);
            a = applied.erase(a);
        }
        // Comes after the last use of references, which points into the erased entry.
        if (references && references->empty()) entityReferences_.erase(id);

        if (!leftAlone(transformName)) {
            if (const std::optional<Transform>& current = fromTransforms[shownPosition]) {
                Transform result = *current;
                if (toTransforms) {
                    while (toAt != to->display.end() && toAt->first < id) ++toAt, ++toPosition;
                    auto next = toAt;
                    if (next != to->display.end() && next->first == id) {
                        auto a = shown.find(transformName);
                        auto b = next->second.find(transformName);
                        // Equal bytes mean no motion, so the decoded value is used exactly. A
                        // transform missing from the next state also holds still.
                        if (b != next->second.end() && a->second != b->second)
                            if (const std::optional<Transform>& target = (*toTransforms)[toPosition])
                                result = interpolated(*current, *target, alpha);
                    }
                }
                world.add(result, entity);
            }
        }
    }

    if (!hierarchyTick_ || from->tick != *hierarchyTick_ || !created.empty() || !unresolvedParents_.empty()) {
        hierarchyTick_ = from->tick;
        applyHierarchy(from->display, ids);
    }

    auto shownAt = from->display.begin();
    for (auto a = applied_.begin(); a != applied_.end();) {
        const EntityID id = a->first;
        while (shownAt != from->display.end() && shownAt->first < id) ++shownAt;
        if (shownAt != from->display.end() && shownAt->first == id) {
            ++a;
            continue;
        }
        if (std::optional<Entity> entity = world.entity(id)) {
            // Replicated children outlive their parent: the server sends
            // their own removal if they go too.
            std::vector<Entity> children = world.children(*entity);
            for (Entity child : children)
                if (std::optional<EntityID> childID = world.id(child); childID && from->display.contains(*childID))
                    world.setParent(child, std::nullopt, std::nullopt, false);
            world.despawn(*entity);
        }
        entityReferences_.erase(id);
        unresolvedParents_.erase(id);
        a = applied_.erase(a);
    }

    removeUnmatched(*from);
}

void NetClient::applyHierarchy(const NetReplicatedState& display, const std::vector<EntityID>& ids) {
    World& world = *world_;
    struct Move {
        Entity entity;
        std::optional<Entity> parent;
    };
    std::vector<Move> queue;
    const std::string parentName(NetHierarchy::parentKey);
    for (const EntityID& id : ids) {
        std::optional<Entity> entity = world.entity(id);
        if (!entity) continue;
        const NetComponentMap& map = display.at(id);
        std::optional<Entity> wanted;
        auto link = map.find(parentName);
        std::optional<EntityID> parentID = link == map.end() ? std::nullopt : NetHierarchy::parentID(link->second);
        if (parentID) {
            if (std::optional<Entity> parent = world.entity(*parentID)) {
                wanted = parent;
                unresolvedParents_.erase(id);
            } else {
                unresolvedParents_.insert(id);
                // An entity already without a parent just waits. One with a parent falls through
                // with wanted empty and is queued for detaching until the right parent arrives.
                if (!world.parent(*entity)) continue;
            }
        } else {
            unresolvedParents_.erase(id);
        }
        if (world.parent(*entity) == wanted) continue;
        queue.push_back({*entity, wanted});
    }
    // A parent queued after its child succeeds in a later pass; a cycle is
    // refused every pass and waits, so the loop ends.
    bool progressed = true;
    while (progressed && !queue.empty()) {
        progressed = false;
        // The predicate does the reparenting itself; erase_if calls it once per entry, so each
        // move is tried once in a pass.
        std::erase_if(queue, [&](const Move& m) {
            const bool moved = world.setParent(m.entity, m.parent, std::nullopt, false);
            progressed = progressed || moved;
            return moved;
        });
    }
}

void NetClient::removeUnmatched(const ReceivedState& s) {
    World& world = *world_;
    // Collected once: local replicated entities that no applied server entity matches. The query
    // ends before ensureID() runs, so identities aren't assigned while the world is being walked.
    if (!unmatched_) {
        std::vector<Entity> local;
        world.query<Replicated>([&](Entity e, const Replicated&) { local.push_back(e); });
        unmatched_.emplace();
        for (Entity e : local)
            if (std::optional<EntityID> id = world.ensureID(e); id && !applied_.contains(*id)) unmatched_->insert(*id);
    }
    if (unmatched_->empty()) return;
    std::erase_if(*unmatched_, [&](const EntityID& id) { return applied_.contains(id) || !world.entity(id); });
    // A partial state says nothing about what is absent, unless its pending gaps tell where
    // something may be missing.
    if (!despawnsUnmatchedEntities || !(s.complete || s.pendingGaps)) return;
    for (auto it = unmatched_->begin(); it != unmatched_->end();) {
        const EntityID& id = *it;
        bool survives = s.state.state.contains(id) || predictedEntities.contains(id);
        if (!survives && s.pendingGaps) {
            // The position is how many identities of the state sort before this one. With A, C and
            // F in the state, D has position 2; if 2 is a pending gap, D may still be on its way
            // and is kept.
            const auto position = int64_t(std::distance(s.state.state.begin(), s.state.state.lower_bound(id)));
            survives = std::find(s.pendingGaps->begin(), s.pendingGaps->end(), position) != s.pendingGaps->end();
        }
        if (survives) {
            ++it;
            continue;
        }
        if (std::optional<Entity> e = world.entity(id)) world.despawn(*e);
        it = unmatched_->erase(it);
    }
}

} // namespace quarn
