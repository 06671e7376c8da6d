#include "EngineNet/State/NetSnapshot.h"

#include "EngineNet/Codec/NetValue.h"
#include "EngineNet/State/ByteCursor.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ranges>
#include <set>

namespace quarn {

namespace {

constexpr std::string_view transformName = Transform::componentName;

enum Sections : uint8_t { mergedSection = 1, removedByIdentity = 2, gapsSection = 4, incompleteWithoutGaps = 8 };

struct Prefix {
    uint32_t tick = 0;
    std::optional<uint32_t> baselineTick;
    double serverTime = 0;
    uint8_t sections = 0;
    std::vector<uint32_t> mergedTicks;
};

Prefix readPrefix(ByteReader& r) {
    Prefix p;
    p.tick = r.little32();
    auto distance = uint32_t(r.varint(p.tick));
    p.serverTime = std::bit_cast<double>(r.little64());
    p.sections = r.byte();
    if (p.sections >= 12) throw NetError::malformed("snapshot sections");
    if (distance == 0) {
        if (p.sections & mergedSection) throw NetError::malformed("merged ticks without a baseline");
        return p;
    }
    p.baselineTick = p.tick - distance;
    if (p.sections & mergedSection) {
        auto count = std::size_t(r.varint(NetSnapshot::maxMergedTicks));
        p.mergedTicks.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            auto d = uint32_t(r.varint(p.tick));
            if (d == 0) throw NetError::malformed("merged tick");
            p.mergedTicks.push_back(p.tick - d);
        }
    }
    return p;
}

// Names are short and mostly differ in length: compared inline, not by a
// call per name of every entity.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

const NetBytes* transformOf(const NetComponentMap* map) {
    if (!map) return nullptr;
    // An entity has a few components: a scan that mostly compares lengths
    // beats halving with an ordered comparison per step.
    if (map->size() <= 8) {
        for (const auto& [name, bytes] : *map)
            if (sameName(name, transformName)) return &bytes;
        return nullptr;
    }
    auto it = map->find(transformName);
    return it == map->end() ? nullptr : &it->second;
}

void writeIdentity(ByteCursor& w, const EntityID& id) {
    // Both halves, least significant byte first.
    w.little(id.high);
    w.little(id.low);
}

// Entities' lists lie apart on the heap: a walk asks for the lists, their
// entries and their bytes ahead of where it reads, at falling distances, so
// that the misses overlap instead of coming one after another.
template <class Entries>
void prefetchAhead(const Entries& entries, typename Entries::const_iterator at) {
    const auto left = entries.end() - at;
    if (left > 24) at[24].second.prefetch(0);
    if (left > 12) at[12].second.prefetch(1);
    if (left > 6) at[6].second.prefetch(2);
}

// True when `now` has new bytes for every component of `then` and no
// other name is gone; finds the transform on the way.
bool changedThroughout(const NetComponentMap& then, const NetComponentMap& now, const NetBytes*& baseTransform,
                       bool& carriesTransform) {
    if (then.size() > now.size()) return false;
    auto o = then.begin();
    const auto oldEnd = then.end();
    for (const auto& [name, bytes] : now) {
        int order = 1;
        if (o != oldEnd && (order = netNameOrder(o->first, name)) < 0) return false;
        const bool transform = name == transformName;
        if (order == 0) {
            if (o->second == bytes) return false;
            if (transform) baseTransform = &o->second;
            ++o;
        }
        carriesTransform = carriesTransform || transform;
    }
    return o == oldEnd;
}

} // namespace

NetSnapshot::NetSnapshot(uint32_t tick, double serverTime, const NetReplicatedState& state,
                         const NetReplicatedState* baseline, std::optional<uint32_t> baselineTick)
    : tick(tick), baselineTick(baseline ? baselineTick : std::nullopt), serverTime(serverTime) {
    static const NetReplicatedState empty;
    const NetReplicatedState& base = baseline ? *baseline : empty;
    // Only a delta is encoded against its baseline.
    const bool indexing = baseline && this->baselineTick;
    if (indexing) index_.baseline = baseline;
    auto b = base.begin();
    int64_t at = 0;
    // A full snapshot carries every entity.
    if (!baseline) changed.reserve(state.size());
    // Most entities of a delta are shared and need no look: the lists of
    // those that differ are asked for ahead, where both states still line
    // up. A full snapshot only counts each list.
    auto ahead = [&](NetReplicatedState::const_iterator s, std::ptrdiff_t k, int depth) {
        if (state.end() - s <= k) return;
        if (!baseline) {
            if (depth == 0) s[k].second.prefetch(0);
            return;
        }
        if (base.end() - b <= k) return;
        const auto& now = s[k];
        const auto& then = b[k];
        if (now.first == then.first && !now.second.shares(then.second))
            now.second.prefetch(depth), then.second.prefetch(depth);
    };
    for (auto s = state.begin(); s != state.end(); ++s) {
        ahead(s, 40, 0), ahead(s, 20, 1), ahead(s, 10, 2);
        const auto& [id, components] = *s;
        while (b != base.end() && b->first < id) {
            removed.push_back(b->first);
            if (indexing) index_.entries.push_back({b->first, at});
            ++b, ++at;
        }
        const NetComponentMap* old = nullptr;
        int64_t position = -1;
        if (b != base.end() && b->first == id) {
            old = &b->second;
            position = at;
            ++b, ++at;
            // A list both states share is unchanged without a look.
            if (old->shares(components)) continue;
        }
        NetComponentChanges difference;
        bool carriesTransform = false;
        const NetBytes* baseTransform = nullptr;
        if (!old) {
            if (components.empty()) continue;
            // A new entity carries every component: its list is shared, not copied.
            difference = NetComponentChanges::whole(components);
            // Only the index needs to know, and a full snapshot has none.
            carriesTransform = indexing && components.contains(transformName);
        } else if (changedThroughout(*old, components, baseTransform, carriesTransform)) {
            // Every component changed and none went: the changes are the
            // entity's list, shared.
            difference = NetComponentChanges::whole(components);
        } else {
            baseTransform = nullptr;
            carriesTransform = false;
            // Both maps are sorted by name: one merged walk, appending in order.
            NetComponentList list;
            auto o = old->begin();
            const auto oldEnd = old->end();
            // Room for every name either side, made when the first difference is found.
            auto room = [&] {
                if (list.empty()) list.reserve(components.size() + old->size());
            };
            for (const auto& [name, bytes] : components) {
                int order = 1;
                while (o != oldEnd && (order = netNameOrder(o->first, name)) < 0) {
                    room();
                    list.emplace_hint(list.end(), o->first, std::nullopt);
                    ++o;
                }
                const bool transform = name == transformName;
                if (o != oldEnd && order == 0) {
                    bool same = o->second == bytes;
                    if (transform) baseTransform = &o->second;
                    ++o;
                    if (same) continue;
                }
                carriesTransform = carriesTransform || transform;
                room();
                list.emplace_hint(list.end(), name, bytes);
            }
            for (; o != oldEnd; ++o) {
                room();
                list.emplace_hint(list.end(), o->first, std::nullopt);
            }
            if (list.empty()) continue;
            difference = NetComponentChanges(std::move(list));
        }
        if (indexing) {
            Known& k = index_.entries.emplace_back(Known{id, position});
            if (carriesTransform && !baseTransform) {
                k.transform = Known::Base::none;
            } else if (carriesTransform && baseTransform->size() <= k.transformBytes.size()) {
                k.transform = Known::Base::kept;
                k.transformSize = uint8_t(baseTransform->size());
                std::copy(baseTransform->begin(), baseTransform->end(), k.transformBytes.begin());
            }
        }
        changed.emplace_hint(changed.end(), id, std::move(difference));
    }
    for (; b != base.end(); ++b, ++at) {
        removed.push_back(b->first);
        if (indexing) index_.entries.push_back({b->first, at});
    }
}

namespace {

// An entity's components with its changes made: one merged walk of both
// sorted lists into a list of its own.
NetComponentMap changedComponents(const NetComponentMap* old, const NetComponentChanges& changes) {
    if (changes.empty()) return old ? *old : NetComponentMap();
    // Changes that give bytes to every component the entity keeps are its
    // components: the map shares their list.
    std::size_t covered = 0;
    if (old && old->size() == changes.size()) {
        // Mostly the same names in the same order: a look at each pair.
        auto c = changes.begin();
        for (const auto& [name, bytes] : *old) {
            if (!sameName(c->first, name)) break;
            ++covered, ++c;
        }
    }
    if (old && covered != old->size()) {
        covered = 0;
        auto c = changes.begin();
        for (const auto& [name, bytes] : *old) {
            while (c != changes.end() && netNameOrder(c->first, name) < 0) ++c;
            if (c != changes.end() && netNameOrder(c->first, name) == 0) ++covered;
        }
    }
    if (!old || covered == old->size())
        if (std::optional<NetComponentMap> shared = NetComponentMap::sharing(changes)) return *shared;
    NetComponentList entries;
    entries.reserve((old ? old->size() : 0) + changes.size());
    auto o = old ? old->begin() : NetComponentMap::const_iterator();
    auto oldEnd = old ? old->end() : NetComponentMap::const_iterator();
    for (const auto& [name, bytes] : changes) {
        int order = 1;
        while (o != oldEnd && (order = netNameOrder(o->first, name)) < 0) {
            entries.emplace_hint(entries.end(), o->first, o->second);
            ++o;
        }
        if (o != oldEnd && order == 0) ++o;
        if (bytes) entries.emplace_hint(entries.end(), name, *bytes);
    }
    for (; o != oldEnd; ++o) entries.emplace_hint(entries.end(), o->first, o->second);
    return NetComponentMap(std::move(entries));
}

// The removed entities, ascending and distinct (a caller may have added
// some out of order).
std::vector<EntityID> sortedRemovals(const std::vector<EntityID>& removed) {
    std::vector<EntityID> sorted = removed;
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

// The state with the removals made, then the changes: one walk of the three
// sorted lists. `take` moves the entities out of `state` instead of sharing them.
template <bool take, class State>
NetReplicatedState merged(State& state, const std::vector<EntityID>& removed,
                          const NetFlatMap<EntityID, NetComponentChanges>& changed) {
    std::vector<NetReplicatedState::value_type> out;
    out.reserve(state.size() + changed.size());
    auto s = state.begin();
    auto c = changed.begin();
    auto r = removed.begin();
    auto gone = [&](const EntityID& id) {
        while (r != removed.end() && *r < id) ++r;
        return r != removed.end() && *r == id;
    };
    auto keep = [&](auto& entry) {
        if constexpr (take) out.emplace_back(entry.first, std::move(entry.second));
        else out.emplace_back(entry.first, entry.second);
    };
    while (s != state.end() || c != changed.end()) {
        // Each kept list is counted: its count is asked for ahead.
        if (state.end() - s > 12) s[12].second.prefetch(0);
        if (c == changed.end() || (s != state.end() && s->first < c->first)) {
            if (!gone(s->first)) keep(*s);
            ++s;
            continue;
        }
        const NetComponentMap* old = nullptr;
        if (s != state.end() && s->first == c->first) {
            if (!gone(s->first)) old = &s->second;
            ++s;
        }
        out.emplace_back(c->first, changedComponents(old, c->second));
        ++c;
    }
    // Both walks ascend and each identity is taken once.
    return NetReplicatedState::fromAscending(std::move(out));
}

} // namespace

NetReplicatedState NetSnapshot::applied(const NetReplicatedState* state) const {
    static const NetReplicatedState empty;
    return merged<false>(state ? *state : empty, sortedRemovals(removed), changed);
}

void NetSnapshot::apply(NetReplicatedState& out) const {
    // Changes to entities the state holds are made in place; removals and
    // new entities change its shape, and it is built again in one walk.
    bool inPlace = removed.empty();
    // Each changed entity is looked for from the last one found, in steps
    // that double and then halve: changes mostly lie close together, and a
    // search over the whole rest of the state would read far apart.
    std::vector<NetReplicatedState::iterator> places;
    if (inPlace) places.reserve(changed.size());
    auto at = out.begin();
    const auto less = [](const auto& e, const EntityID& id) { return e.first < id; };
    for (auto c = changed.begin(); inPlace && c != changed.end(); ++c) {
        std::ptrdiff_t step = 1;
        auto from = at;
        while (out.end() - from > step && from[step].first < c->first) from += step, step *= 2;
        auto to = out.end() - from > step ? from + step + 1 : out.end();
        at = std::lower_bound(from, to, c->first, less);
        inPlace = at != out.end() && at->first == c->first;
        places.push_back(at);
    }
    if (!inPlace) {
        out = merged<true>(out, sortedRemovals(removed), changed);
        return;
    }
    auto place = places.begin();
    for (const auto& [id, changes] : changed) {
        (*place)->second = changedComponents(&(*place)->second, changes);
        ++place;
    }
}

std::vector<uint8_t> NetSnapshot::encoded(const NetReplicatedState* baseline) const {
    const NetReplicatedState* base = baselineTick ? baseline : nullptr;
    // Positions in the baseline, found by walking it beside the sorted ids;
    // the entry found is where the walk stands.
    struct BaselineWalk {
        const NetReplicatedState* base;
        NetReplicatedState::const_iterator it;
        int64_t at = 0;
        std::optional<int64_t> operator()(const EntityID& id) {
            if (!base) return std::nullopt;
            while (it != base->end() && it->first < id) ++it, ++at;
            if (it != base->end() && it->first == id) return at;
            return std::nullopt;
        }
    };
    const BaselineWalk position{base, base ? base->begin() : NetReplicatedState::const_iterator()};

    std::vector<EntityID> sorted = removed;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    // The constructor's index stands in for the walks when it was made
    // against this baseline and still holds every entity the snapshot names
    // (a caller may have added some since).
    const std::vector<Known>* known = nullptr;
    if (base && index_.baseline == base) {
        const std::vector<Known>& entries = index_.entries;
        auto holds = [&](auto&& ids) {
            auto k = entries.begin();
            for (const EntityID& id : ids) {
                while (k != entries.end() && k->id < id) ++k;
                if (k == entries.end() || k->id != id) return false;
            }
            return true;
        };
        if (holds(sorted) && holds(std::views::keys(changed))) known = &entries;
    }
    // The entry of `id`, ascending from the last one asked for.
    auto lookup = [k = known ? known->begin() : std::vector<Known>::const_iterator()](const EntityID& id) mutable {
        while (k->id < id) ++k;
        return k;
    };
    const auto firstLookup = lookup;

    std::vector<int64_t> removedPositions;
    std::vector<EntityID> removedIdentities;
    {
        BaselineWalk find = position;
        auto indexed = lookup;
        for (const EntityID& id : sorted) {
            std::optional<int64_t> p;
            if (known) {
                if (int64_t at = indexed(id)->position; at >= 0) p = at;
            } else {
                p = find(id);
            }
            if (p) {
                removedPositions.push_back(*p);
            } else {
                removedIdentities.push_back(id);
            }
        }
    }
    std::vector<int64_t> gaps;
    bool carriesGaps = false;
    if (!complete && pendingGaps) {
        for (int64_t g : *pendingGaps)
            if (g >= 0) gaps.push_back(g);
        std::sort(gaps.begin(), gaps.end());
        gaps.erase(std::unique(gaps.begin(), gaps.end()), gaps.end());
        carriesGaps = gaps.size() <= std::size_t(maxGaps);
    }
    uint8_t sections = 0;
    if (!mergedTicks.empty()) sections |= mergedSection;
    if (!removedIdentities.empty()) sections |= removedByIdentity;
    if (!complete) sections |= carriesGaps ? gapsSection : incompleteWithoutGaps;

    // Every varint is bounded as ten bytes and an identity as sixteen, so
    // each part is written into memory sized beforehand, without a check per
    // byte.
    constexpr std::size_t varint = 10;
    BaselineWalk find = position;
    int64_t previous = -1;
    // The entries are written first, into the buffer that becomes the
    // output (one large block, reused by the allocator from call to call),
    // grown as they go; the name table is put in front of them at the end.
    std::vector<uint8_t> out(std::max<std::size_t>(256, changed.size() * 64));
    std::size_t used = 0;
    auto roomFor = [&](NetFlatMap<EntityID, NetComponentChanges>::const_iterator at) {
        std::size_t bound = 2 * varint + 16;
        for (const auto& [name, bytes] : at->second) bound += 2 * varint + (bytes ? bytes->size() : 0);
        if (used + bound > out.size()) out.resize(std::max(2 * out.size(), used + bound));
    };
    // One entity's entry, its names numbered by `indexOf`; the transform's
    // number is read as each name is, since one walk finds it on the way.
    auto writeEntity = [&](auto&& look, NetFlatMap<EntityID, NetComponentChanges>::const_iterator at, auto&& indexOf,
                           const uint64_t& transformIndex) {
        ByteCursor w{out.data() + used};
        const auto& [id, changes] = *at;
        const NetComponentMap* old = nullptr;
        const Known* entry = nullptr;
        std::optional<int64_t> p;
        if (known) {
            entry = &*look(id);
            if (entry->position >= 0) p = entry->position;
        } else if ((p = find(id))) {
            old = &find.it->second;
        }
        if (p) {
            w.varint64(uint64_t(*p - previous));
            previous = *p;
        } else {
            w.byte(0);
            writeIdentity(w, id);
        }
        w.varint64(changes.size());
        for (const auto& [name, bytes] : changes) {
            const uint64_t index = indexOf(name);
            const uint64_t key = index * 4;
            if (!bytes) {
                w.varint64(key);
                continue;
            }
            if (index == transformIndex) {
                std::optional<std::span<const uint8_t>> from;
                if (entry && entry->transform == Known::Base::kept) {
                    from = std::span(entry->transformBytes).first(entry->transformSize);
                } else if (entry && entry->transform == Known::Base::unknown && p) {
                    auto it = base->find(id);
                    const NetBytes* t = it == base->end() ? nullptr : transformOf(&it->second);
                    if (t) from = *t;
                } else if (const NetBytes* t = transformOf(old)) {
                    from = *t;
                }
                if (from) {
                    std::array<uint8_t, NetComponentCoder::maxTransformDeltaBytes> delta;
                    const std::size_t size = NetComponentCoder::writeTransformDelta(*from, *bytes, delta);
                    if (size != 0 && size < bytes->size()) {
                        w.varint64(key + 2), w.varint64(size), w.append(std::span(delta).first(size));
                        continue;
                    }
                }
            }
            w.varint64(key + 1), w.varint64(bytes->size()), w.append(*bytes);
        }
        used = std::size_t(w.at - out.data());
    };

    // The entries are written in one walk, their names numbered as they are
    // found: each entity's lists are read once, while its memory is at hand.
    // The name table that precedes them is sorted, so the numbers are mended
    // afterwards; with at most 32 names every key is one byte either way.
    // More names take a first walk for the table.
    constexpr std::size_t oneByteNames = 32;
    std::vector<std::string_view> found;
    uint64_t foundTransform = oneByteNames;
    bool oneWalk = true;
    // Entities mostly repeat one another's names in the same order: the one
    // after the last found is tried first.
    std::size_t after = 0;
    auto foundIndex = [&](std::string_view name) {
        if (after < found.size() && sameName(found[after], name)) return uint64_t(after++);
        for (std::size_t i = 0; i < found.size(); ++i)
            if (sameName(found[i], name)) return after = i + 1, uint64_t(i);
        if (found.size() == oneByteNames) {
            oneWalk = false;
            return uint64_t(0);
        }
        if (name == transformName) foundTransform = found.size();
        found.push_back(name);
        after = found.size();
        return uint64_t(found.size() - 1);
    };
    for (auto at = changed.begin(); oneWalk && at != changed.end(); ++at) {
        prefetchAhead(changed, at);
        roomFor(at);
        writeEntity(lookup, at, foundIndex, foundTransform);
    }

    std::vector<std::string_view> names;
    if (oneWalk) {
        names = found;
        std::sort(names.begin(), names.end());
        std::array<uint8_t, oneByteNames> renumbered{};
        bool inOrder = true;
        for (std::size_t i = 0; i < found.size(); ++i) {
            renumbered[i] = uint8_t(std::lower_bound(names.begin(), names.end(), found[i]) - names.begin());
            inOrder = inOrder && renumbered[i] == i;
        }
        if (!inOrder) {
            // Each key byte is found by reading the entries back.
            ByteReader r(std::span<const uint8_t>(out.data(), used));
            for (std::size_t e = 0; e < changed.size(); ++e) {
                if (r.varint64() == 0) r.view(16);
                const uint64_t count = r.varint64();
                for (uint64_t c = 0; c < count; ++c) {
                    uint8_t& key = out[r.offset];
                    const uint8_t kind = r.byte() & 3;
                    key = uint8_t(renumbered[key >> 2] * 4 + kind);
                    if (kind != 0) r.view(std::size_t(r.varint64()));
                }
            }
        }
    } else {
        // Sorted and distinct as they are found: entities mostly repeat a
        // few names, each found in place without sorting every entity's copy.
        for (auto entry = changed.begin(); entry != changed.end(); ++entry) {
            prefetchAhead(changed, entry);
            for (const auto& [name, bytes] : entry->second) {
                if (names.size() <= 8 &&
                    std::any_of(names.begin(), names.end(), [&](std::string_view n) { return sameName(n, name); }))
                    continue;
                auto at = std::lower_bound(names.begin(), names.end(), std::string_view(name));
                if (at == names.end() || *at != name) names.insert(at, name);
            }
        }
        // Many names are found by halving.
        auto indexOf = [&](std::string_view name) {
            return uint64_t(std::lower_bound(names.begin(), names.end(), name) - names.begin());
        };
        uint64_t transformIndex = indexOf(transformName);
        if (transformIndex >= names.size() || names[std::size_t(transformIndex)] != transformName)
            transformIndex = names.size();
        find = position;
        previous = -1;
        used = 0;
        auto again = firstLookup;
        for (auto at = changed.begin(); at != changed.end(); ++at) {
            prefetchAhead(changed, at);
            roomFor(at);
            writeEntity(again, at, indexOf, transformIndex);
        }
    }

    std::size_t headRoom = 4 + 8 + 1 + 4 * varint + varint * mergedTicks.size();
    for (std::string_view name : names) headRoom += varint + name.size();
    std::vector<uint8_t> head(headRoom);
    ByteCursor w{head.data()};
    w.little(tick);
    w.varint64(baselineTick ? uint32_t(tick - *baselineTick) : 0);
    w.little(std::bit_cast<uint64_t>(serverTime));
    w.byte(sections);
    if (sections & mergedSection) {
        w.varint64(mergedTicks.size());
        for (uint32_t m : mergedTicks) w.varint64(uint32_t(tick - m));
    }
    w.varint64(names.size());
    for (std::string_view name : names) w.varint64(name.size()), w.append(name);
    w.varint64(changed.size());
    head.resize(std::size_t(w.at - head.data()));

    out.resize(used + 4 * varint + varint * (removedPositions.size() + gaps.size()) + 16 * removedIdentities.size());
    w.at = out.data() + used;
    w.varint64(removedPositions.size());
    previous = -1;
    for (int64_t p : removedPositions) {
        w.varint64(uint64_t(p - previous - 1));
        previous = p;
    }
    if (sections & removedByIdentity) {
        w.varint64(removedIdentities.size());
        for (const EntityID& id : removedIdentities) writeIdentity(w, id);
    }
    if (sections & gapsSection) {
        w.varint64(gaps.size());
        int64_t last = 0;
        for (int64_t g : gaps) {
            w.varint64(uint64_t(g - last));
            last = g;
        }
    }
    out.resize(std::size_t(w.at - out.data()));
    out.insert(out.begin(), head.begin(), head.end());
    return out;
}

NetSnapshot NetSnapshot::decoding(std::span<const uint8_t> bytes, const NetReplicatedState* baseline) {
    ByteReader r(bytes);
    Prefix prefix = readPrefix(r);
    // A clock that is not finite would poison the receiver's timing.
    if (!std::isfinite(prefix.serverTime)) throw NetError::malformed("server time");
    static const NetReplicatedState empty;
    const NetReplicatedState* base = &empty;
    if (prefix.baselineTick) {
        if (!baseline) throw NetError::malformed("delta without its baseline");
        base = baseline;
    }
    NetSnapshot s;
    s.tick = prefix.tick;
    s.baselineTick = prefix.baselineTick;
    s.serverTime = prefix.serverTime;
    s.mergedTicks = std::move(prefix.mergedTicks);

    // The baseline's order is the position order, and both lists of
    // positions ascend: each is found by walking on from the last one, only
    // as far as the references reach, with no list of the whole baseline.
    struct Walk {
        NetReplicatedState::const_iterator it;
        NetReplicatedState::const_iterator to(int64_t p) { return it + std::ptrdiff_t(p); }
    };
    const auto baseCount = int64_t(base->size());
    Walk entities{base->begin()};

    auto nameCount = std::size_t(r.varint(maxNames));
    std::vector<std::string> names;
    names.reserve(std::min(nameCount, r.remaining()));
    // An encoder writes the table sorted and distinct; then entries whose
    // numbers ascend have ascending names and are appended as they come.
    bool namesAscend = true;
    for (std::size_t i = 0; i < nameCount; ++i) {
        auto length = std::size_t(r.varint(maxNameLength));
        names.push_back(netText(r.view(length)));
        namesAscend = namesAscend && (i == 0 || netNameOrder(names[i - 1], names[i]) < 0);
    }

    auto entityCount = std::size_t(r.varint(maxEntities));
    // Every entry takes at least two bytes: room is never more than the input claims.
    s.changed.reserve(std::min(entityCount, r.remaining() / 2));
    int64_t previous = -1;
    for (std::size_t e = 0; e < entityCount; ++e) {
        int64_t step = r.varint(baseCount);
        EntityID id;
        const NetComponentMap* old = nullptr;
        if (step != 0) {
            int64_t p = previous + step;
            if (p >= baseCount) throw NetError::malformed("entity reference");
            previous = p;
            auto it = entities.to(p);
            id = it->first;
            old = &it->second;
        } else {
            id.high = r.little64();
            id.low = r.little64();
            auto it = base->find(id);
            if (it != base->end()) old = &it->second;
        }
        auto componentCount = std::size_t(r.varint(maxComponents));
        // Made in the list that keeps them, whose room comes from lists freed
        // before: bytes are made where they stay, none for a component that goes.
        NetComponentChanges changes = NetComponentChanges::filled([&](NetComponentList& list) {
            list.reserve(std::min(componentCount, r.remaining()));
            // With the table sorted, an entry whose number passes every one
            // before it is appended; any other takes the list's own insertion.
            uint64_t last = 0;
            auto put = [&](uint64_t index, const std::span<const uint8_t>* bytes) {
                const std::string& name = names[std::size_t(index)];
                if (namesAscend && (list.empty() || index > last)) {
                    last = index;
                    if (bytes)
                        list.appendAscending(std::piecewise_construct, std::forward_as_tuple(name),
                                             std::forward_as_tuple(std::in_place, *bytes));
                    else list.appendAscending(name, std::nullopt);
                    return;
                }
                if (bytes) list.insert_or_assign(list.end(), name, NetBytes(*bytes));
                else list.insert_or_assign(list.end(), name, std::nullopt);
            };
            for (std::size_t c = 0; c < componentCount; ++c) {
                auto key = uint64_t(r.varint(maxKey));
                uint64_t index = key / 4;
                if (index >= names.size()) throw NetError::malformed("name index");
                switch (key % 4) {
                case 0: put(index, nullptr); break;
                case 1: {
                    auto n = std::size_t(r.varint(maxComponentBytes));
                    const std::span<const uint8_t> v = r.view(n);
                    put(index, &v);
                    break;
                }
                case 2: {
                    const NetBytes* from = names[std::size_t(index)] == transformName ? transformOf(old) : nullptr;
                    if (!from) throw NetError::malformed("delta without a base");
                    auto n = std::size_t(r.varint(maxDeltaBytes));
                    std::array<uint8_t, NetComponentCoder::maxTransformBytes> moved;
                    const std::size_t size = NetComponentCoder::writeAppliedTransformDelta(r.view(n), *from, moved);
                    const std::span<const uint8_t> v = std::span(moved).first(size);
                    put(index, &v);
                    break;
                }
                default: throw NetError::malformed("component kind");
                }
            }
        });
        // Mostly ascending, so the end is the usual place.
        s.changed.insert_or_assign(s.changed.end(), id, std::move(changes));
    }

    auto removedCount = std::size_t(r.varint(maxEntities));
    s.removed.reserve(std::min(removedCount, r.remaining()));
    previous = -1;
    Walk removals{base->begin()};
    for (std::size_t i = 0; i < removedCount; ++i) {
        int64_t p = previous + r.varint(maxEntities) + 1;
        if (p >= baseCount) throw NetError::malformed("removed index");
        previous = p;
        s.removed.push_back(removals.to(p)->first);
    }
    if (prefix.sections & removedByIdentity) {
        auto count = std::size_t(r.varint(maxEntities));
        s.removed.reserve(s.removed.size() + std::min(count, r.remaining() / 16));
        for (std::size_t i = 0; i < count; ++i) {
            EntityID id;
            id.high = r.little64();
            id.low = r.little64();
            s.removed.push_back(id);
        }
    }
    if (prefix.sections & gapsSection) {
        auto count = std::size_t(r.varint(maxGaps));
        std::vector<int64_t> gaps;
        gaps.reserve(count);
        int64_t last = 0;
        for (std::size_t i = 0; i < count; ++i) {
            last += r.varint(maxEntities);
            gaps.push_back(last);
        }
        s.pendingGaps = std::move(gaps);
    }
    if (!r.atEnd()) throw NetError::malformed("trailing bytes");
    s.complete = !(prefix.sections & (gapsSection | incompleteWithoutGaps));
    return s;
}

NetSnapshot::Header NetSnapshot::header(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    Prefix p = readPrefix(r);
    return {p.tick, p.baselineTick};
}

NetSnapshot::References NetSnapshot::references(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    Prefix p = readPrefix(r);
    return {p.tick, p.baselineTick, std::move(p.mergedTicks)};
}

int64_t NetSnapshot::entrySize(const NetComponentChanges& changes, const NetComponentMap* base) {
    int64_t size = base ? 2 : 18;
    for (const auto& [name, bytes] : changes) {
        size += 1;
        if (!bytes) continue;
        auto full = int64_t(bytes->size());
        if (name == transformName && base && !base->empty()) {
            if (const NetBytes* from = transformOf(base)) {
                std::array<uint8_t, NetComponentCoder::maxTransformDeltaBytes> delta;
                if (const std::size_t n = NetComponentCoder::writeTransformDelta(*from, *bytes, delta)) {
                    size += std::min(int64_t(n), full) + 1;
                    continue;
                }
            }
        }
        size += full + 1 + (full > 127 ? 1 : 0);
    }
    return size;
}

} // namespace quarn
