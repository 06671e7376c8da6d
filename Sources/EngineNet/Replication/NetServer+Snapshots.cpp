#include "EngineNet/Replication/NetServer.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineNet/Wire/NetCompression.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

using NetPacket::Kind;

namespace {

const EngineLog::Category serverSnapshotLog("net");

} // namespace

/// What the client is believed to hold, with the ticks it includes.
struct NetServer::Baseline {
    /// The acknowledged record's state, or `merged` when older ticks were
    /// merged into a copy of it.
    const SentState* state = nullptr;
    SentState merged;
    std::optional<uint32_t> tick;
    /// Ascending.
    std::vector<uint32_t> covers;
    std::vector<uint32_t> mergedTicks;

    const SentState& get() const { return state ? *state : merged; }
};

namespace {

const NetReplicatedState& stateOf(const std::shared_ptr<const NetReplicatedState>& state) {
    static const NetReplicatedState empty;
    return state ? *state : empty;
}

// Identity order written out, so the walks below compare inline.
inline bool identityBefore(const EntityID& a, const EntityID& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}
// The same as an object, so sorts and searches inline it.
constexpr auto inIdentityOrder = [](const EntityID& a, const EntityID& b) { return identityBefore(a, b); };

auto versionAt(std::vector<std::pair<EntityID, uint32_t>>& versions, const EntityID& id) {
    return std::lower_bound(versions.begin(), versions.end(), id,
                            [](const std::pair<EntityID, uint32_t>& v, const EntityID& e) { return identityBefore(v.first, e); });
}

} // namespace

const std::vector<EntityID>& NetServer::SentState::carriedIDs() const {
    static const std::vector<EntityID> none;
    return carried ? *carried : none;
}

const std::shared_ptr<NetServer::SentState::Versions>& NetServer::SentState::table() const {
    if (table_) return table_;
    auto made = std::make_shared<Versions>();
    const Versions empty;
    const Versions& base = from_ ? *from_ : empty;
    const std::vector<EntityID>& stamped = stampedCarried_ ? carriedIDs() : stamped_;
    made->reserve(base.size() + stamped.size());
    // Runs of the baseline's versions go across whole, between the stamped entities.
    auto v = base.begin();
    for (const EntityID& id : stamped) {
        auto run = v;
        while (run != base.end() && identityBefore(run->first, id)) ++run;
        made->insert(made->end(), v, run);
        v = run;
        if (v != base.end() && v->first == id) ++v;
        made->emplace_back(id, stampTick_);
    }
    made->insert(made->end(), v, base.end());
    const NetReplicatedState& held = stateOf(state);
    if (floor_ && made->size() > held.size())
        std::erase_if(*made, [&](const auto& entry) { return entry.second < *floor_ && !held.contains(entry.first); });
    table_ = std::move(made);
    from_.reset();
    std::vector<EntityID>().swap(stamped_);
    stampedCarried_ = false;
    return table_;
}

NetServer::SentState::Versions& NetServer::SentState::ownVersions() {
    table();
    if (table_.use_count() > 1) table_ = std::make_shared<Versions>(*table_);
    return *table_;
}

void NetServer::SentState::stamp(const SentState& base, std::span<const EntityID> stamped, uint32_t tick,
                                 std::optional<uint32_t> floor) {
    from_ = base.table();
    // Usually the carried entities are already sorted and distinct: the
    // record then keeps no second list of them.
    const std::vector<EntityID>& carriedList = carriedIDs();
    stampedCarried_ = std::equal(stamped.begin(), stamped.end(), carriedList.begin(), carriedList.end());
    if (stampedCarried_) stamped_.clear();
    else stamped_.assign(stamped.begin(), stamped.end());
    stampTick_ = tick;
    floor_ = floor;
    table_.reset();
}

bool NetServer::SentState::merge(const SentState& other, uint32_t tick) {
    std::shared_ptr<NetReplicatedState> own;
    Versions& versions = ownVersions();
    for (const EntityID& id : other.carriedIDs()) {
        auto version = versionAt(versions, id);
        const bool known = version != versions.end() && version->first == id;
        if (known && version->second >= tick) continue;
        if (!own) {
            // Shared records never change: the merge writes into a copy.
            own = std::make_shared<NetReplicatedState>(stateOf(state));
            state = own;
        }
        const NetReplicatedState& source = stateOf(other.state);
        auto from = source.find(id);
        if (from != source.end()) {
            (*own)[id] = from->second;
        } else {
            own->erase(id);
        }
        if (known) version->second = tick;
        else versions.insert(version, {id, tick});
    }
    return own != nullptr;
}

void NetServer::SentRecords::push(uint32_t tick, Sent record) {
    if (records_.empty() || tick != uint32_t(first_ + records_.size())) {
        records_.clear();
        acked_.clear();
        first_ = tick;
    }
    records_.push_back(std::move(record));
    acked_.push_back(0);
}

void NetServer::SentRecords::dropThrough(uint32_t floor) {
    while (!records_.empty() && first_ <= floor) {
        records_.pop_front();
        acked_.pop_front();
        ++first_;
    }
}

uint32_t NetServer::history() const {
    return uint32_t(std::clamp<int64_t>(historyLength, 1, int64_t(std::numeric_limits<uint32_t>::max())));
}

NetReplicatedState NetServer::captureState() { return *capture().state; }

NetReplicatedState& NetServer::writableCapture() {
    // Besides this and the capture itself, any owner is a sent record.
    if (!capturing_ || captured_.state.get() != capturing_.get() || capturing_.use_count() > 2) {
        capturing_ = std::make_shared<NetReplicatedState>(*captured_.state);
        captured_.state = capturing_;
    }
    return *capturing_;
}

void NetServer::captureEntity(World& world, Entity entity, const Replicated& replicated, NetEntityMapping& mapping,
                              const Capture* previous) {
    std::optional<EntityID> id = world.ensureID(entity);
    if (!id) return;
    NetComponentMap map;
    for (const std::string& name : replicated.components) {
        if (name == NetHierarchy::parentKey) continue;
        std::optional<AnyComponent> component = world.component(name, entity);
        if (!component) continue;
        try {
            map[name] = NetComponentCoder::encode(*component, replicated.transform, &mapping);
        } catch (const std::exception& error) {
            if (encodeFailures_.insert(name).second)
                EngineLog::warning("can't encode " + loggable(name) + ": " + loggable(error.what()), serverSnapshotLog);
        }
    }
    if (std::optional<Entity> parent = world.parent(entity))
        if (std::optional<EntityID> parentID = world.ensureID(*parent))
            map[std::string(NetHierarchy::parentKey)] = NetHierarchy::parentValue(*parentID);
    // A priority that is not a number would poison every ordering and sum.
    const float priority = std::isfinite(replicated.priority) ? replicated.priority : 1.0f;
    captured_.priorities[*id] = priority;
    // Unchanged bytes keep their revision, and a shared state is not copied for them.
    const Capture& before = previous ? *previous : captured_;
    // A whole capture gathers its entities in world order and sorts them once.
    auto store = [&] {
        if (collecting_) collected_.emplace_back(*id, std::move(map));
        else writableCapture()[*id] = std::move(map);
    };
    auto old = before.state->find(*id);
    if (old != before.state->end() && old->second == map) {
        if (!previous) return;
        // The same bytes keep sharing the previous capture's list, so walks
        // against it find them unchanged at once.
        map = old->second;
        auto revision = previous->revisions.find(*id);
        if (revision != previous->revisions.end()) {
            captured_.revisions[*id] = revision->second;
            store();
            return;
        }
    }
    captured_.revisions[*id] = nextRevision_++;
    store();
}

const NetServer::Capture& NetServer::capture() {
    assertMainThread("NetServer.capture");
    if (!world_) {
        captured_ = Capture();
        capturing_.reset();
        captureValid_ = false;
        return captured_;
    }
    World& world = *world_;
    auto marks = [&] {
        storeMarks_.clear();
        for (const ComponentType* type : world.registeredComponentTypes())
            if (const AnyComponentStore* s = world.existingStore(*type))
                storeMarks_.emplace_back(s->identity(), s->shapeCount());
    };
    marks();
    // A value added or removed anywhere, a slot freed or a parent changed
    // can change what any entity encodes to (a reference to a despawned
    // entity, say): the whole capture is taken again.
    const bool sameShape = captureValid_ && captureSeen_.world == world.instanceNumber() &&
                           captureSeen_.hierarchy == world.hierarchyVersion() &&
                           captureSeen_.identifiers == world.identifierVersion() && captureSeen_.stores == storeMarks_;
    const uint64_t since = captureSeen_.since;
    captureSeen_.since = world.advanceChangeTick();
    NetEntityMapping mapping(world_);
    if (sameShape) {
        const ComponentStore<Replicated>* replicated = world.existingStore<Replicated>();
        if (!replicated) return captured_;
        // The entities with any value written since the last capture.
        recapture_.clear();
        for (const ComponentType* type : world.registeredComponentTypes()) {
            const AnyComponentStore* s = world.existingStore(*type);
            if (!s || !s->changedSince(since)) continue;
            const EntityList owners = s->entities();
            s->forEachChangedSince(since, [&](size_t d) {
                const Entity e = owners[d];
                if (replicated->contains(e)) recapture_.push_back(e);
            });
        }
        std::sort(recapture_.begin(), recapture_.end(), [](Entity a, Entity b) { return a.index < b.index; });
        recapture_.erase(std::unique(recapture_.begin(), recapture_.end()), recapture_.end());
        for (const Entity e : recapture_) captureEntity(world, e, *replicated->get(e), mapping, nullptr);
        return captured_;
    }
    const Capture previous = std::move(captured_);
    captured_ = Capture();
    capturing_ = std::make_shared<NetReplicatedState>();
    captured_.state = capturing_;
    struct Entry {
        Entity entity;
        Replicated replicated;
    };
    std::vector<Entry> entries;
    entries.reserve(std::size_t(world.count<Replicated>()));
    world.query<Replicated>([&](Entity e, const Replicated& r) { entries.push_back({e, r}); });
    // One mapping for the whole capture: every reference resolves the same way.
    collecting_ = true;
    collected_.clear();
    collected_.reserve(entries.size());
    for (const Entry& entry : entries) captureEntity(world, entry.entity, entry.replicated, mapping, &previous);
    collecting_ = false;
    *capturing_ = NetReplicatedState::fromUnsorted(std::move(collected_));
    collected_ = {};
    marks();
    captureSeen_.world = world.instanceNumber();
    captureSeen_.hierarchy = world.hierarchyVersion();
    captureSeen_.identifiers = world.identifierVersion();
    captureSeen_.stores = storeMarks_;
    captureValid_ = true;
    return captured_;
}

void NetServer::sendSnapshots(double time) {
    if (time > now_) now_ = time;
    ++tick_;
    const Capture& captured = capture();
    indexCapture(captured);
    for (auto& [id, client] : clientStates_) sendSnapshot(*client, captured, now_);
}

void NetServer::indexCapture(const Capture& captured) {
    captureIndex_.clear();
    captureHighs_.clear();
    componentless_.clear();
    captureIndex_.reserve(captured.state->size());
    captureHighs_.reserve(captured.state->size() + 1);
    auto revision = captured.revisions.begin();
    for (const auto& [id, components] : *captured.state) {
        while (revision != captured.revisions.end() && identityBefore(revision->first, id)) ++revision;
        const bool known = revision != captured.revisions.end() && revision->first == id;
        captureIndex_.push_back({id, known ? std::optional(revision->second) : std::nullopt});
        captureHighs_.push_back(id.high);
        if (components.empty()) componentless_.push_back(id);
    }
    captureHighs_.push_back(std::numeric_limits<uint64_t>::max());
}

NetServer::Baseline NetServer::baseline(const ClientState& c) const {
    Baseline b;
    if (!c.ackedTick) return b;
    const Sent* record = c.sent.find(*c.ackedTick);
    if (!record) return b;
    const uint32_t acked = *c.ackedTick;
    b.state = &record->state;
    b.tick = acked;
    b.covers = record->covers;
    auto cover = [&](uint32_t g) {
        auto at = std::lower_bound(b.covers.begin(), b.covers.end(), g);
        if (at == b.covers.end() || *at != g) b.covers.insert(at, g);
    };
    cover(acked);
    // Only the acknowledged ticks within the window below are merged.
    const uint32_t oldest = acked > mergeWindow ? acked - mergeWindow : 0;
    // Acknowledged ticks always have records, all at or above the oldest.
    for (uint32_t g = std::max(oldest, c.sent.first()); g < acked; ++g) {
        if (!c.sent.acked(g)) continue;
        if (std::binary_search(b.covers.begin(), b.covers.end(), g)) continue;
        const Sent* older = c.sent.find(g);
        if (b.state) {
            b.merged = *b.state;
            b.state = nullptr;
        }
        if (b.merged.merge(older->state, g)) b.mergedTicks.push_back(g);
        cover(g);
    }
    if (tick_ > history()) {
        const uint32_t floor = tick_ - history();
        std::erase_if(b.covers, [&](uint32_t g) { return g <= floor; });
    }
    return b;
}

bool NetServer::ClientState::lost(uint32_t n, double now, double interval) const {
    if (sent.acked(n)) return false;
    const Sent* record = sent.find(n);
    if (!record || (ackedTick && n < *ackedTick)) return true;
    const std::optional<double> rtt = connection.stats.rtt;
    const double roundTrip = rtt ? 1.5 * *rtt : 0.375;
    return now - record->time > std::max(4 * interval, 2 * interval + roundTrip);
}

std::vector<EntityID> NetServer::reconcile(ClientState& c, NetSnapshot& snapshot, const SentState& base,
                                           double time) const {
    std::vector<EntityID> waiting;
    // Only a byte budget asks which entities are still on their way.
    const bool budgeted = bandwidthLimit.has_value();
    // Forced entities come in identity order: the changes are walked beside them.
    std::size_t changedAt = 0;
    auto force = [&](const EntityID& e) {
        auto& changed = snapshot.changed;
        while (changedAt < changed.size() && identityBefore((changed.begin() + std::ptrdiff_t(changedAt))->first, e))
            ++changedAt;
        if (changedAt < changed.size() && (changed.begin() + std::ptrdiff_t(changedAt))->first == e) return;
        // An empty entry re-asserts the baseline's value at this tick.
        changedAt = std::size_t(changed.try_emplace(e).first - changed.begin());
    };
    // The client's record, the capture's index and the baseline's versions
    // are all ordered by identity: one walk side by side. The baseline's
    // state is looked up only for entities the capture lacks.
    const NetReplicatedState& held = stateOf(base.state);
    auto current = captureIndex_.begin();
    const SentState::Versions& versions = base.versions();
    auto versionIt = versions.begin();
    std::size_t kept = 0;
    std::optional<uint32_t> lostTick;
    bool lostAt = false;
    // Most entities were last sent at the same tick: it is judged once.
    auto isLost = [&](uint32_t n) {
        if (lostTick != n) {
            lostTick = n;
            lostAt = c.lost(n, time, sendInterval);
        }
        return lostAt;
    };
    std::vector<std::pair<EntityID, Latest>>& latest = c.latest;
    // Nothing below adds to or drops from the record while it is walked.
    std::pair<EntityID, Latest>* const entries = latest.data();
    const std::size_t count = latest.size();
    const auto currentEnd = captureIndex_.end();
    const auto versionsEnd = versions.end();
    const auto captureBegin = captureIndex_.begin();
    const std::size_t captureCount = captureIndex_.size();
    for (std::size_t k = 0;; ++k) {
        // The usual case, in runs: an entity whose value was sent and which
        // the baseline's versions know. It needs nothing when the baseline
        // holds it at that tick or later; else, while captured, it is sent
        // again when changed since, or waited for while on its way.
        const std::size_t runStart = k;
        for (; k < count; ++k, ++versionIt) {
            const auto& [id, sent] = entries[k];
            if (!sent.revision) break;
            if (versionIt == versionsEnd || versionIt->first != id) {
                while (versionIt != versionsEnd && identityBefore(versionIt->first, id)) ++versionIt;
                if (versionIt == versionsEnd || versionIt->first != id) break;
            }
            if (versionIt->second >= sent.tick) continue;
            // The capture mostly holds the record's entities at the same places.
            if (k < captureCount && captureBegin[std::ptrdiff_t(k)].id == id) current = captureBegin + std::ptrdiff_t(k);
            else
                while (current != currentEnd && identityBefore(current->id, id)) ++current;
            if (current == currentEnd || current->id != id) break;
            if (current->revision != sent.revision) force(id);
            else if (budgeted && !isLost(sent.tick)) waiting.push_back(id);
        }
        if (kept != runStart) std::copy(entries + runStart, entries + k, entries + kept);
        kept += k - runStart;
        if (k == count) break;
        const EntityID e = latest[k].first;
        const uint32_t n = latest[k].second.tick;
        const std::optional<uint64_t> sentValue = latest[k].second.revision;
        if (k < captureCount && captureBegin[std::ptrdiff_t(k)].id == e) current = captureBegin + std::ptrdiff_t(k);
        else
            while (current != currentEnd && identityBefore(current->id, e)) ++current;
        while (versionIt != versionsEnd && identityBefore(versionIt->first, e)) ++versionIt;
        const bool present = current != currentEnd && current->id == e;
        const uint32_t version = versionIt != versionsEnd && versionIt->first == e ? versionIt->second : 0;
        if (present && sentValue) {
            // The usual case: a captured entity whose value was sent. It is
            // sent again when changed since, or waited for while on its way.
            if (version < n) {
                if (current->revision != sentValue) force(e);
                else if (budgeted && !isLost(n)) waiting.push_back(e);
            }
            if (kept != k) latest[kept] = latest[k];
            ++kept;
            continue;
        }
        const bool inBase = !present && held.contains(e);
        auto lossCheck = [&] {
            if (!isLost(n)) {
                if (budgeted) waiting.push_back(e);
            } else if (!present && !inBase) {
                snapshot.removed.push_back(e);
            }
        };
        if (!present && !inBase && !sentValue) {
            // Forgotten once the removal is known to have arrived.
            if (version >= n || c.sent.acked(n)) continue;
            lossCheck();
        } else if (version >= n) {
        } else if (!sentValue && present) {
            force(e);
        } else if (!sentValue) {
            lossCheck();
        } else if (!inBase) {
            snapshot.removed.push_back(e);
        }
        if (kept != k) latest[kept] = latest[k];
        ++kept;
    }
    latest.resize(kept);
    return waiting;
}

void NetServer::recordLatest(ClientState& c, const NetSnapshot& snapshot) {
    if (snapshot.removed.empty()) {
        // Only changed entities, in identity order: already known ones take
        // their entry in place, walked beside the capture's index.
        const auto indexBegin = captureIndex_.begin(), indexEnd = captureIndex_.end();
        const auto latestBegin = c.latest.begin(), latestEnd = c.latest.end();
        auto index = indexBegin;
        auto at = latestBegin;
        bool known = true;
        const uint64_t* const highs = captureHighs_.data();
        for (const auto& [id, changes] : snapshot.changed) {
            // Entities whose high word is below are passed by that word alone.
            std::ptrdiff_t skip = index - indexBegin;
            while (highs[skip] < id.high) ++skip;
            index = indexBegin + skip;
            while (index != indexEnd && identityBefore(index->id, id)) ++index;
            const bool captured = index != indexEnd && index->id == id;
            // The record mostly holds the capture's entities at the same places.
            const std::ptrdiff_t place = index - indexBegin;
            if (captured && place < latestEnd - latestBegin && latestBegin[place].first == id) {
                at = latestBegin + place;
            } else {
                while (at != latestEnd && identityBefore(at->first, id)) ++at;
                if (at == latestEnd || at->first != id) {
                    known = false;
                    break;
                }
            }
            at->second = {tick_, captured ? index->revision : std::nullopt};
        }
        if (known) return;
    }
    // What this snapshot carried, by identity: the changed entities with the
    // capture's revision, and the removed ones.
    std::vector<std::pair<EntityID, Latest>>& updates = latestUpdates_;
    updates.clear();
    auto index = captureIndex_.begin();
    for (const auto& [id, changes] : snapshot.changed) {
        while (index != captureIndex_.end() && identityBefore(index->id, id)) ++index;
        const bool known = index != captureIndex_.end() && index->id == id;
        updates.push_back({id, {tick_, known ? index->revision : std::nullopt}});
    }
    const std::size_t changedCount = updates.size();
    for (const EntityID& id : snapshot.removed) updates.push_back({id, {tick_, std::nullopt}});
    auto byIdentity = [](const std::pair<EntityID, Latest>& a, const std::pair<EntityID, Latest>& b) {
        return identityBefore(a.first, b.first);
    };
    if (changedCount != updates.size()) {
        std::sort(updates.begin() + std::ptrdiff_t(changedCount), updates.end(), byIdentity);
        std::inplace_merge(updates.begin(), updates.begin() + std::ptrdiff_t(changedCount), updates.end(), byIdentity);
    }

    // Entities already known take their new entry in place; only newcomers
    // make the record be merged afresh.
    bool newcomer = false;
    auto at = c.latest.begin();
    for (const auto& update : updates) {
        while (at != c.latest.end() && identityBefore(at->first, update.first)) ++at;
        if (at != c.latest.end() && at->first == update.first) at->second = update.second;
        else newcomer = true;
    }
    if (!newcomer) return;
    std::vector<std::pair<EntityID, Latest>>& merged = latestMerged_;
    merged.clear();
    merged.reserve(c.latest.size() + updates.size());
    auto old = c.latest.begin();
    for (const auto& update : updates) {
        while (old != c.latest.end() && identityBefore(old->first, update.first)) merged.push_back(*old++);
        if (old != c.latest.end() && old->first == update.first) ++old;
        if (!merged.empty() && merged.back().first == update.first) merged.back() = update;
        else merged.push_back(update);
    }
    merged.insert(merged.end(), old, c.latest.end());
    c.latest.swap(merged);
}

int64_t NetServer::prioritize(ClientState& c, NetSnapshot& snapshot, const NetReplicatedState& base,
                              const Capture& captured, const std::vector<EntityID>& waiting, int64_t budget) const {
    std::erase_if(c.priority, [&](const auto& entry) { return !snapshot.changed.contains(entry.first); });
    struct Candidate {
        EntityID id;
        bool waiting;
        float priority;
        int64_t cost;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(snapshot.changed.size());
    std::set<std::string_view> names;
    for (const auto& [id, changes] : snapshot.changed) {
        const bool isWaiting = std::binary_search(waiting.begin(), waiting.end(), id, inIdentityOrder);
        float increment = 0;
        if (!isWaiting) {
            auto p = captured.priorities.find(id);
            increment = p == captured.priorities.end() ? 1.0f : p->second;
        }
        float& accumulated = c.priority[id];
        accumulated += increment;
        // Accumulated sums stay finite: an overflow counts as the largest.
        if (!std::isfinite(accumulated)) accumulated = std::numeric_limits<float>::max();
        auto b = base.find(id);
        candidates.push_back({id, isWaiting, accumulated, NetSnapshot::entrySize(changes, b == base.end() ? nullptr : &b->second)});
        for (const auto& [name, bytes] : changes) names.insert(name);
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.waiting != b.waiting) return !a.waiting;
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.id < b.id;
    });
    int64_t used = 20 + 2 * int64_t(snapshot.removed.size());
    for (std::string_view name : names) used += int64_t(name.size()) + 1;
    std::set<EntityID> selected;
    std::vector<EntityID> work;
    for (const Candidate& candidate : candidates) {
        const bool first = selected.empty() && !candidate.waiting;
        if (!first && used + candidate.cost > budget) continue;
        selected.insert(candidate.id);
        work.push_back(candidate.id);
        c.priority.erase(candidate.id);
        used += candidate.cost;
    }
    // A child is useless to the client without its parent: bring it free.
    while (!work.empty()) {
        const EntityID id = work.back();
        work.pop_back();
        auto current = captured.state->find(id);
        if (current == captured.state->end()) continue;
        auto link = current->second.find(std::string(NetHierarchy::parentKey));
        if (link == current->second.end()) continue;
        std::optional<EntityID> parent = NetHierarchy::parentID(link->second);
        if (!parent || selected.contains(*parent) || base.contains(*parent) || !snapshot.changed.contains(*parent))
            continue;
        selected.insert(*parent);
        c.priority.erase(*parent);
        work.push_back(*parent);
    }
    const auto before = int64_t(snapshot.changed.size());
    snapshot.changed.eraseIf([&](const auto& entry) { return !selected.contains(entry.first); });
    return before - int64_t(snapshot.changed.size());
}

void NetServer::sendSnapshot(ClientState& c, const Capture& captured, double time) {
    Baseline chosen = baseline(c);
    const SentState& base = chosen.get();
    const NetReplicatedState& held = stateOf(base.state);
    const NetReplicatedState& current = *captured.state;
    const NetReplicatedState* baseState = chosen.tick ? &held : nullptr;
    NetSnapshot snapshot(tick_, time, current, baseState, chosen.tick);
    snapshot.mergedTicks = chosen.mergedTicks;
    const std::vector<EntityID> waiting = reconcile(c, snapshot, base, time);

    int64_t deferred = 0;
    if (bandwidthLimit) {
        // In doubles, then through the guarded conversion: a zero interval
        // or an enormous limit never reaches an undefined cast.
        const double share = sendInterval * double(*bandwidthLimit) / std::max(c.compressionRatio, 0.2);
        const double truncated = share < 0 ? std::ceil(share) : share;
        int64_t budget = 0;
        if (std::optional<int64_t> b = floorToInt64(truncated)) budget = *b;
        else if (share > 0) budget = std::numeric_limits<int64_t>::max() / 2;
        deferred = prioritize(c, snapshot, held, captured, waiting, budget);
    }

    SentState next;
    std::vector<EntityID>& carried = carried_;
    carried.clear();
    carried.reserve(snapshot.changed.size() + snapshot.removed.size());
    for (const auto& [id, changes] : snapshot.changed) carried.push_back(id);
    for (const EntityID& id : snapshot.removed) carried.push_back(id);
    // Clients sent the same share one list: records are kept a long while.
    if (!lastCarried_ || *lastCarried_ != carried) lastCarried_ = std::make_shared<const std::vector<EntityID>>(carried);
    next.carried = lastCarried_;
    // The client ends up with the capture itself unless the budget left
    // something out, or an entity without components never reached it:
    // then, and only then, its state is a copy of its own.
    bool whole = deferred == 0;
    for (auto it = componentless_.begin(); whole && it != componentless_.end(); ++it)
        if (!held.contains(*it) && !snapshot.changed.contains(*it)) whole = false;
    if (whole) {
        next.state = captured.state;
    } else {
        auto own = std::make_shared<NetReplicatedState>(held);
        snapshot.apply(*own);
        next.state = std::move(own);
    }
    {
        // The changed entities come in identity order; only the removed ones need sorting.
        std::vector<EntityID>& stamped = stamped_;
        stamped.assign(carried.begin(), carried.end());
        const auto removedFrom = stamped.begin() + std::ptrdiff_t(snapshot.changed.size());
        if (removedFrom != stamped.end()) {
            std::sort(removedFrom, stamped.end(), inIdentityOrder);
            std::inplace_merge(stamped.begin(), removedFrom, stamped.end(), inIdentityOrder);
        }
        stamped.erase(std::unique(stamped.begin(), stamped.end()), stamped.end());
        constexpr uint32_t window = NetVersionedState::versionWindow;
        std::optional<uint32_t> floor;
        if (snapshot.baselineTick && *snapshot.baselineTick > window) floor = *snapshot.baselineTick - window;
        next.stamp(base, stamped, tick_, floor);
    }
    // Captured entities the client will still lack: where they belong.
    if (!whole) {
        std::vector<int64_t> gaps;
        bool missing = false;
        auto it = next.state->begin();
        int64_t position = 0;
        for (const auto& [id, components] : current) {
            while (it != next.state->end() && it->first < id) ++it, ++position;
            if (it != next.state->end() && it->first == id) continue;
            missing = true;
            if (gaps.empty() || gaps.back() != position) gaps.push_back(position);
        }
        if (missing) {
            snapshot.complete = false;
            if (gaps.size() <= std::size_t(NetSnapshot::maxGaps)) snapshot.pendingGaps = std::move(gaps);
        }
    }

    recordLatest(c, snapshot);

    std::vector<uint8_t> encoded = snapshot.encoded(baseState);
    c.sent.push(tick_, {std::move(next), std::move(chosen.covers), time});
    // Everything at or below the horizon goes, so a lowered history frees
    // every record above its new bound at once.
    if (tick_ > history()) {
        const uint32_t floor = tick_ - history();
        c.sent.dropThrough(floor);
    }

    const std::size_t encodedSize = encoded.size();
    std::vector<uint8_t> body;
    uint8_t flags = 0;
    const bool wanted = compression == NetSnapshotCompression::all ||
                        (compression == NetSnapshotCompression::fullSnapshots && !snapshot.baselineTick);
    if (wanted && encoded.size() >= minCompressedSize) {
        std::vector<uint8_t> deflated = NetCompression::deflate(encoded, compressionLevel);
        if (deflated.size() < encoded.size()) {
            body = std::move(deflated);
            flags = 1;
        }
    }
    if (flags == 0) body = std::move(encoded);
    c.compressionRatio += 0.2 * (double(body.size()) / double(std::max<std::size_t>(encodedSize, 1)) - c.compressionRatio);

    ByteWriter payload;
    payload.bytes.reserve(body.size() + 5);
    payload.byte(flags);
    payload.little(c.lastProcessedInput);
    payload.append(body);
    lastSnapshotBytes_[c.id] = int64_t(encodedSize);
    lastSnapshotWireBytes_[c.id] = int64_t(body.size());
    lastSnapshotDeferred_[c.id] = deferred;
    c.snapshotsSent += 1;
    c.snapshotBytesSent += int64_t(payload.bytes.size());
    sendFragments(c, payload.bytes);
}

void NetServer::sendFragments(ClientState& c, std::span<const uint8_t> payload) {
    constexpr std::size_t piece = NetPacket::fragmentPieceSize;
    if (payload.size() > piece * NetPacket::maxFragments) {
        EngineLog::warning("snapshot of " + std::to_string(payload.size()) + " bytes is over 255 fragments; not sent",
                           serverSnapshotLog);
        return;
    }
    const std::size_t count = std::max<std::size_t>(1, (payload.size() + piece - 1) / piece);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t start = index * piece;
        const std::size_t length = std::min(piece, payload.size() - std::min(start, payload.size()));
        sendConnection(c, Kind::snapshotFragment, NetPacket::controlBudget, [&](ByteWriter& w) {
            w.little(tick_);
            w.byte(uint8_t(index));
            w.byte(uint8_t(count));
            w.append(payload.subspan(std::min(start, payload.size()), length));
        });
    }
}

} // namespace quarn
