/*
 * Pins down the bytes of a snapshot and what they do to a replicated state. A snapshot is computed
 * from a state and an optional baseline, encoded, decoded against a baseline of the same content,
 * and applied to give the state back. The sender's and receiver's baselines must match, because a
 * delta names entities by their position in it and may send a transform as a difference from it.
 * Other tests feed in broken bytes, edit snapshots by hand before encoding, and compare applying
 * in place with applying to a copy.
 */
#include "EngineNet/Replication/NetVersionedState.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetSnapshot.h"
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

EntityID id(uint64_t n) { return EntityID(0, n); }

Bytes transformAt(float x, NetTransformEncoding encoding = NetTransformEncoding::quantized) {
    return NetComponentCoder::encodeTransform(Transform(vec3(x, 0, 0)), encoding);
}

// Six entities with a health, the last one placed at x = 1.
NetReplicatedState sixEntities() {
    // The state is ordered by identity, so id(i) sits at position i here; the tests count their
    // position steps from that.
    NetReplicatedState state;
    for (uint64_t i = 0; i < 6; ++i) state[id(i)]["Health"] = {0x03, 0x00};
    state[id(5)]["Transform"] = transformAt(1);
    return state;
}

// Each entry's component kinds and its length in bytes, read from a
// snapshot without merged ticks.
struct Entry {
    // 0 is a lost component, 1 its whole bytes and 2 a difference from the baseline; 3 is refused
    // by the decoder.
    std::vector<int> kinds;
    std::size_t size = 0;
};
std::vector<Entry> entries(const Bytes& bytes) {
    ByteReader r(bytes);
    // Skips the header: tick 4, distance to the baseline 1, server time 8, sections 1. The
    // distance is a varint, so this holds only while it is below 128.
    r.bytes(14);
    uint64_t names = r.varint64();
    for (uint64_t i = 0; i < names; ++i) r.bytes(std::size_t(r.varint64()));
    std::vector<Entry> out(std::size_t(r.varint64()));
    for (Entry& e : out) {
        std::size_t start = r.offset;
        // Reference 0 means that the 16 bytes of an identity follow; another value is a step
        // through the baseline and stands alone.
        if (r.varint64() == 0) r.bytes(16);
        uint64_t count = r.varint64();
        for (uint64_t c = 0; c < count; ++c) {
            // A key packs the name's index above two bits of kind: key 6 is name 1 with kind 2.
            int kind = int(r.varint64() % 4);
            e.kinds.push_back(kind);
            // A lost component has no length and no bytes after its key.
            if (kind != 0) r.bytes(std::size_t(r.varint64()));
        }
        e.size = r.offset - start;
    }
    return out;
}

} // namespace

TEST(NetSnapshot, FullSnapshotsNameEntitiesByIdentity) {
    NetReplicatedState baseline{{id(2), {{"Health", {0x03, 0x02}}}}};
    NetReplicatedState state{{id(1), {{"Health", {0x03, 0x14}}}}};
    // With a baseline but no baseline tick the snapshot is a full one, yet the baseline still
    // serves to find what was removed: id(2) is in it and not in the state.
    NetSnapshot snapshot(10, 0.5, state, &baseline, std::nullopt);
    EXPECT_FALSE(snapshot.baselineTick);
    EXPECT_EQ(snapshot.removed, std::vector<EntityID>{id(2)});

    Bytes bytes = snapshot.encoded(&baseline);
    // The fixture fixes the wire format itself; a round trip alone would still pass if encoder and
    // decoder changed together.
    EXPECT_EQ(hex(bytes), hex(hexFixture("full-snapshot.hex")));
    // A full snapshot ignores any baseline given to the decoder.
    EXPECT_EQ(NetSnapshot::decoding(bytes, nullptr), snapshot);
    EXPECT_EQ(NetSnapshot::decoding(bytes, &baseline), snapshot);
    EXPECT_EQ(snapshot.applied(&baseline), state);
}

TEST(NetSnapshot, DeltasNameBaselineEntitiesByPositionSteps) {
    NetReplicatedState baseline = sixEntities();
    NetReplicatedState state = baseline;
    state.erase(id(0));
    state.erase(id(1));
    state[id(4)]["Health"] = {0x03, 0x02};
    state[id(5)]["Transform"] = transformAt(1.0029296875f); // three units along x

    NetSnapshot snapshot(20, 2.0, state, &baseline, 18);
    // Only id(4) and id(5) changed. Steps count from just before the first position, so id(4) is
    // written as step 5 and id(5), right after it, as step 1.
    EXPECT_EQ(snapshot.changed.size(), 2u); // unchanged entities are left out
    Bytes bytes = snapshot.encoded(&baseline);
    EXPECT_EQ(hex(bytes), hex(hexFixture("delta-snapshot.hex")));

    NetSnapshot decoded = NetSnapshot::decoding(bytes, &baseline);
    EXPECT_EQ(decoded, snapshot);
    EXPECT_EQ(decoded.applied(&baseline), state);
    EXPECT_EQ(NetSnapshot::header(bytes), (NetSnapshot::Header{20, 18}));

    // The first indexed entity is the step 1.
    NetReplicatedState first = baseline;
    first[id(0)]["Health"] = {0x03, 0x04};
    Bytes firstBytes = NetSnapshot(20, 2.0, first, &baseline, 18).encoded(&baseline);
    // Past the 14 header bytes come 8 of name table (a count, a length and the six letters of
    // Health) and one entity count, so byte 23 is the first entity's reference.
    EXPECT_EQ(firstBytes[14 + 8 + 1], 1);
}

TEST(NetSnapshot, LostComponentsAndEmptyMaps) {
    NetReplicatedState baseline = sixEntities();
    NetReplicatedState state = baseline;
    // This was the entity's one component. Losing it must not read as losing the entity, which
    // would go into `removed` instead.
    state[id(3)].erase("Health");
    NetSnapshot snapshot(7, 0, state, &baseline, 6);
    ASSERT_EQ(snapshot.changed.size(), 1u);
    EXPECT_EQ(snapshot.changed.at(id(3)).at("Health"), std::nullopt);
    Bytes bytes = snapshot.encoded(&baseline);
    ASSERT_EQ(entries(bytes).size(), 1u);
    EXPECT_EQ(entries(bytes)[0].kinds, std::vector<int>{0});
    NetReplicatedState applied = NetSnapshot::decoding(bytes, &baseline).applied(&baseline);
    EXPECT_EQ(applied, state);
    EXPECT_TRUE(applied.at(id(3)).empty()); // the entity stays, without components

    NetSnapshot empty;
    empty.tick = 3;
    empty.changed[id(9)] = {};
    Bytes emptyBytes = empty.encoded(nullptr);
    // One byte for reference 0, 16 for the identity and one for a component count of zero.
    EXPECT_EQ(entries(emptyBytes)[0].size, 18u);
    NetSnapshot back = NetSnapshot::decoding(emptyBytes, nullptr);
    EXPECT_EQ(back, empty);
    EXPECT_TRUE(back.applied(nullptr).at(id(9)).empty());
}

TEST(NetSnapshot, TransformsTravelAsDeltasOnlyWhenShorter) {
    // A case for each choice the encoder makes: id(1) moves a million along x, id(2) is stored
    // exact, and id(3) moves by a few quantized units.
    NetReplicatedState baseline{{id(1), {{"Transform", transformAt(-1000000)}}},
                                {id(2), {{"Transform", transformAt(5, NetTransformEncoding::exact)}}},
                                {id(3), {{"Transform", transformAt(5)}}}};
    NetReplicatedState state{{id(1), {{"Transform", transformAt(0)}}},
                             {id(2), {{"Transform", transformAt(5.001f, NetTransformEncoding::exact)}}},
                             {id(3), {{"Transform", transformAt(5.004f)}}}};
    Bytes bytes = NetSnapshot(2, 0, state, &baseline, 1).encoded(&baseline);
    std::vector<Entry> e = entries(bytes);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kinds, std::vector<int>{1}); // the delta would be longer
    EXPECT_EQ(e[1].kinds, std::vector<int>{1}); // exact transforms never have one
    EXPECT_EQ(e[2].kinds, std::vector<int>{2});
    // Reference, count, key and length take a byte each, which leaves two for the difference
    // itself.
    EXPECT_LE(e[2].size, 6u);
    EXPECT_EQ(NetSnapshot::decoding(bytes, &baseline).applied(&baseline), state);

    // The estimate matches each entry while names stay few.
    NetSnapshot snapshot(2, 0, state, &baseline, 1);
    std::size_t i = 0;
    // Entries are written in the order of `changed`, so the running index pairs each estimate with
    // its own entry.
    for (const auto& [entity, changes] : snapshot.changed)
        EXPECT_EQ(NetSnapshot::entrySize(changes, &baseline.at(entity)), int64_t(e[i++].size));
    // Covers what the transforms do not: a length that needs two bytes, a lost component and an
    // entity without a baseline. That makes 1 + 16 + 1 for the entity, 1 + 2 + 200 for Health and
    // 1 for Gone, 222 in all.
    NetComponentChanges fresh{{"Health", Bytes(200, 1)}, {"Gone", std::nullopt}};
    NetSnapshot added;
    added.changed[id(8)] = fresh;
    EXPECT_EQ(NetSnapshot::entrySize(fresh, nullptr), int64_t(entries(added.encoded(nullptr))[0].size));
}

TEST(NetSnapshot, SectionsCarryMergedTicksAndGaps) {
    NetReplicatedState baseline = sixEntities();
    // State and baseline are equal, so no entity is written and the test is about the sections
    // alone.
    NetSnapshot snapshot(100, 1, sixEntities(), &baseline, 90);
    snapshot.mergedTicks = {95, 91};
    snapshot.complete = false;
    snapshot.pendingGaps = std::vector<int64_t>{4, 1, 4};
    Bytes bytes = snapshot.encoded(&baseline);
    // Bit 1 announces merged ticks and bit 4 the pending gaps. The index works because the
    // distance, 10, fits one byte.
    EXPECT_EQ(bytes[13], 1 | 4);
    EXPECT_EQ(NetSnapshot::references(bytes), (NetSnapshot::References{100, 90, {95, 91}}));
    NetSnapshot decoded = NetSnapshot::decoding(bytes, &baseline);
    EXPECT_FALSE(decoded.complete);
    // Gaps went in as 4, 1, 4 and come out sorted and without the repeat.
    EXPECT_EQ(decoded.pendingGaps, (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(decoded.mergedTicks, snapshot.mergedTicks);

    std::vector<int64_t> many;
    // Sixty-five gaps are more than a snapshot carries. The list is then dropped whole, not cut
    // short, and the receiver learns just that the snapshot is incomplete.
    for (int64_t g = 0; g < 65; ++g) many.push_back(g);
    snapshot.pendingGaps = many;
    decoded = NetSnapshot::decoding(snapshot.encoded(&baseline), &baseline);
    EXPECT_FALSE(decoded.complete);
    EXPECT_FALSE(decoded.pendingGaps);
}

TEST(NetSnapshot, EqualStatesEncodeToEqualBytes) {
    NetReplicatedState a, b;
    for (uint64_t i = 0; i < 20; ++i) a[EntityID(i % 3, i)]["Health"] = {uint8_t(i)};
    // The decrement in the condition makes the body see 19 down to 0, the reverse of the loop
    // above.
    for (uint64_t i = 20; i-- > 0;) b[EntityID(i % 3, i)]["Health"] = {uint8_t(i)};
    EXPECT_EQ(NetSnapshot(1, 0, a).encoded(nullptr), NetSnapshot(1, 0, b).encoded(nullptr));
}

TEST(NetSnapshot, DecodingRefusesBrokenInput) {
    NetReplicatedState baseline = sixEntities();
    Bytes delta = hexFixture("delta-snapshot.hex");
    // Writes the header by hand in wire order. A distance of 0 means a full snapshot; with the
    // default of 2 below, tick 20 names tick 18 as its baseline.
    auto prefix = [](uint32_t tick, uint64_t distance, uint8_t sections) {
        ByteWriter w;
        w.little(tick);
        w.varint64(distance);
        w.little(std::bit_cast<uint64_t>(1.0));
        w.byte(sections);
        return w;
    };
    auto snapshotWith = [&](uint8_t sections, std::string_view rest, uint64_t distance = 2) {
        ByteWriter w = prefix(20, distance, sections);
        w.append(fromHex(rest));
        return w.bytes;
    };
    ByteWriter longName = prefix(20, 0, 0);
    // One name, one byte over the longest length allowed.
    longName.varint64(1), longName.varint64(1025), longName.append(std::string(1025, 'n'));
    ByteWriter nanTime;
    nanTime.little(uint32_t(1)), nanTime.varint64(0), nanTime.little(std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN()));
    // The four zeros are sections, names, entities and removals, all well formed, so that the time
    // is the one thing left to refuse.
    nanTime.append(fromHex("00 00 00 00"));
    Bytes trailing = delta;
    trailing.push_back(0);
    ByteWriter hugeClaim = prefix(20, 0, 0);
    // The bytes 80 80 40 are the varint 1048576. The decoder has to fail on the missing input and
    // not trust the count.
    hugeClaim.append(fromHex("00 80 80 40")); // a million entities in a few bytes

    struct Case {
        Bytes bytes;
        const NetReplicatedState* baseline;
        std::string text;
    };
    // The rest of each row reads as names, entities, removals. In "00 01 07 00" there are no names
    // and one entity at step 7, past the six in the baseline. Removals are plain positions from
    // zero, so there 06 is already out of range. The row of three zeros is the control: it
    // decodes, which shows that the hand-made header is not what the other rows fail on.
    const Case cases[] = {
        {snapshotWith(12, "00 00 00"), &baseline, "snapshot sections"},
        {snapshotWith(1, "01 01 00 00 00", 0), &baseline, "merged ticks without a baseline"},
        {snapshotWith(1, "01 00 00 00 00"), &baseline, "merged tick"},
        {snapshotWith(1, "01 15 00 00 00"), &baseline, "count 21 over 20"},
        {snapshotWith(1, "41"), &baseline, "count 65 over 64"},
        {delta, nullptr, "delta without its baseline"},
        {longName.bytes, nullptr, "count 1025 over 1024"},
        {trailing, &baseline, "trailing bytes"},
        {snapshotWith(0, "00 02 06 00 01 00"), &baseline, "entity reference"},
        {snapshotWith(0, "00 01 07 00"), &baseline, "count 7 over 6"},
        {snapshotWith(0, "00 01 01 01 04 00"), &baseline, "name index"},
        {snapshotWith(0, "01 01 41 01 01 01 03"), &baseline, "component kind"},
        {snapshotWith(0, "01 01 41 01 01 01 02 01 00"), &baseline, "delta without a base"},
        {snapshotWith(0, "01 09 54 72 61 6e 73 66 6f 72 6d 01 01 01 02 01 00 00"), &baseline, "delta without a base"},
        {snapshotWith(0, "01 09 54 72 61 6e 73 66 6f 72 6d 01 06 01 02 01 10 00"), &baseline, "transform delta mask"},
        {snapshotWith(0, "00 00 01 06"), &baseline, "removed index"},
        {snapshotWith(0, "00 00 00"), &baseline, "no error"},
        {snapshotWith(0, "00 01 00 00"), &baseline, "truncated"},
        {hugeClaim.bytes, nullptr, "truncated"},
        {nanTime.bytes, nullptr, "server time"},
        {fromHex("01 00 00"), nullptr, "truncated"},
    };
    for (const Case& c : cases) EXPECT_EQ(malformedText([&] { NetSnapshot::decoding(c.bytes, c.baseline); }), c.text) << hex(c.bytes);
}

// A computed snapshot remembers where its entities sit in the baseline; a
// caller may still add, drop or rewrite entries before encoding, and the
// bytes must be those of the same fields assembled by hand.
TEST(NetSnapshot, EditedSnapshotsEncodeAsTheirFields) {
    NetReplicatedState baseline = sixEntities();
    baseline[id(2)]["Transform"] = transformAt(4);
    // These bytes are also no valid transform, so the state's change to this entity has to be sent
    // whole.
    baseline[id(3)]["Transform"] = Bytes(60, 4); // too long to be remembered
    NetReplicatedState state = baseline;
    state.erase(id(0));
    state[id(2)]["Health"] = {0x03, 0x09};
    state[id(3)]["Transform"] = transformAt(2);
    state[id(5)]["Transform"] = transformAt(1.01f);
    // Not in the baseline, so this entity goes by identity among others that go by position.
    state[id(7)]["Transform"] = transformAt(3);

    using Edit = void (*)(NetSnapshot&);
    const std::pair<const char*, Edit> edits[] = {
        {"none", [](NetSnapshot&) {}},
        {"baseline entity added", [](NetSnapshot& s) { s.changed[id(1)]["Health"] = Bytes{0x03, 0x07}; }},
        {"new entity added", [](NetSnapshot& s) { s.changed[id(6)]; }},
        {"transform added", [](NetSnapshot& s) { s.changed[id(2)]["Transform"] = transformAt(4.01f); }},
        {"baseline entity removed", [](NetSnapshot& s) { s.removed.push_back(id(4)); }},
        {"unknown entity removed", [](NetSnapshot& s) { s.removed.push_back(id(9)); }},
        {"entry dropped", [](NetSnapshot& s) { s.changed.erase(id(5)); }},
    };
    for (const auto& [name, edit] : edits) {
        NetSnapshot computed(30, 1, state, &baseline, 29);
        edit(computed);
        // Filled from the public fields alone, so it has no remembered positions and the encoder
        // must look them up. Adding id(1), for one, puts step 2 in front and turns the step of
        // id(2) from 3 into 1; stale positions would show here.
        NetSnapshot assembled;
        assembled.tick = computed.tick;
        assembled.baselineTick = computed.baselineTick;
        assembled.serverTime = computed.serverTime;
        assembled.changed = computed.changed;
        assembled.removed = computed.removed;
        EXPECT_EQ(hex(computed.encoded(&baseline)), hex(assembled.encoded(&baseline))) << name;
        // Against another baseline of the same content, nothing remembered applies.
        NetReplicatedState same = baseline;
        EXPECT_EQ(hex(computed.encoded(&same)), hex(assembled.encoded(&baseline))) << name;
    }
}

// Applying is removals first, then each change in turn; the result must be
// that whatever the order the fields were filled in, and the state applied
// to must keep its own value.
TEST(NetSnapshot, ApplyingRemovesThenChanges) {
    // A plain model of applying, slow but easy to check, which the real code is held against. It
    // takes the state by value, so the caller's is untouched.
    auto stepwise = [](NetReplicatedState state, const NetSnapshot& s) {
        for (const EntityID& e : s.removed) state.erase(e);
        for (const auto& [e, changes] : s.changed)
            for (const auto& [name, bytes] : changes) {
                if (bytes) state[e][name] = *bytes;
                else state[e].erase(name);
            }
        // A change without components still has to create its entity, and the loops above never
        // touch such an entry.
        for (const auto& [e, changes] : s.changed) state[e];
        return state;
    };
    // A gap at id(2), for entities that arrive between others.
    const NetReplicatedState baseline = [] {
        NetReplicatedState s = sixEntities();
        s.erase(id(2));
        return s;
    }();
    // Kept for comparison: copies may share their component lists, so a careless write to a result
    // could reach the baseline.
    const NetReplicatedState original = baseline;
    using Edit = void (*)(NetSnapshot&);
    const std::pair<const char*, Edit> edits[] = {
        {"bytes changed", [](NetSnapshot& s) { s.changed[id(1)]["Health"] = Bytes{0x03, 0x05}; }},
        {"entity added between", [](NetSnapshot& s) { s.changed[id(2)]["Health"] = Bytes{0x03, 0x05}; }},
        {"component lost", [](NetSnapshot& s) { s.changed[id(5)]["Transform"] = std::nullopt; }},
        {"entities added around", [](NetSnapshot& s) {
             s.changed[EntityID(0, 0)]["Health"] = Bytes{1}; // equal to id(0): changed in place
             s.changed[EntityID(1, 0)]["Health"] = Bytes{2};
             s.changed[id(3)]["Armour"] = Bytes{3};
         }},
        {"empty entry for a new entity", [](NetSnapshot& s) { s.changed[id(40)]; }},
        {"removals out of order and repeated", [](NetSnapshot& s) { s.removed = {id(4), id(1), id(4), id(9)}; }},
        {"removed and changed at once", [](NetSnapshot& s) {
             // The order matters for id(3): removed first, it loses its Health and comes back with
             // Armour alone. Changed first, it would be gone. id(2) is not in the baseline, so its
             // removal does nothing.
             s.removed = {id(3), id(2)};
             s.changed[id(3)]["Armour"] = Bytes{7};
         }},
        {"everything removed", [](NetSnapshot& s) { s.removed = {id(5), id(4), id(3), id(2), id(1), id(0)}; }},
    };
    for (const auto& [what, edit] : edits) {
        NetSnapshot s;
        s.tick = 2;
        edit(s);
        const NetReplicatedState expected = stepwise(baseline, s);
        EXPECT_EQ(s.applied(&baseline), expected) << what;
        NetReplicatedState kept = baseline;
        s.apply(kept);
        EXPECT_EQ(kept, expected) << what;
        EXPECT_EQ(baseline, original) << what;
        // An empty state meets removals and lost components it has never held; these must pass
        // without error and agree with applying to no baseline.
        NetReplicatedState fromNothing;
        s.apply(fromNothing);
        EXPECT_EQ(fromNothing, s.applied(nullptr)) << what;
        EXPECT_EQ(fromNothing, stepwise({}, s)) << what;
    }
}

// A receiver that gives its state up gets what a copy would have become,
// whether the snapshot applies in place or reshapes the state.
TEST(NetVersionedState, AdvancingATakenStateMatchesAdvancingACopy) {
    NetVersionedState held;
    held.state = sixEntities();
    for (const auto& [e, components] : held.state) held.versions[e] = 1;
    // id(9) has a version and a place in `carried` but no entry in the state, so advancing starts
    // with bookkeeping that the snapshot does not mention.
    held.versions[id(9)] = 1;
    held.carried = {id(9)};
    using Edit = void (*)(NetSnapshot&);
    const std::pair<const char*, Edit> edits[] = {
        {"changed in place", [](NetSnapshot& s) { s.changed[id(1)]["Health"] = Bytes{0x03, 0x05}; }},
        {"added and removed", [](NetSnapshot& s) {
             s.changed[id(7)]["Health"] = Bytes{0x03, 0x05};
             s.removed = {id(4)};
         }},
    };
    for (const auto& [what, edit] : edits) {
        NetSnapshot s;
        s.tick = 40;
        s.baselineTick = 39;
        edit(s);
        const NetVersionedState expected = held.advanced(s);
        // Copied before the move, since `held` has to be whole again for the next edit.
        NetVersionedState taken = held;
        EXPECT_EQ(std::move(taken).advanced(s), expected) << what;
        // A changed entity takes the snapshot's tick as its version and goes to the front of
        // `carried`, ahead of the older id(9). Both edits change at least one entity, so begin()
        // is valid.
        EXPECT_EQ(expected.versions.at(s.changed.begin()->first), 40u) << what;
        EXPECT_EQ(expected.carried.front(), s.changed.begin()->first) << what;
    }
}

// Every count, step, key and length in its longest form, and identities
// wherever they can stand: the encoder writes into room it sized from a
// bound, so the bytes must still decode to the same snapshot.
TEST(NetSnapshot, LongestFieldsStillRoundTrip) {
    NetReplicatedState baseline;
    // Even identities leave room for id(599) as a newcomer, and 300 of them push positions past
    // 127, where a varint needs a second byte.
    for (uint64_t i = 0; i < 300; ++i) baseline[id(i * 2)]["Health"] = {0x01};
    NetReplicatedState state = baseline;
    for (uint64_t i = 0; i < 300; ++i) state.erase(id(i * 2));
    state[id(599)]["Transform"] = transformAt(-1000000, NetTransformEncoding::exact);
    for (int n = 0; n < 40; ++n) {
        // The number keeps the names distinct once the letters repeat after 26. With Transform
        // that makes 41 names, enough for two-byte keys, and names and values are both long enough
        // for two-byte lengths.
        const std::string name = std::string(200, char('a' + n % 26)) + std::to_string(n);
        state[EntityID(~uint64_t(0), ~uint64_t(n))][name] = Bytes(300, uint8_t(n));
    }
    for (bool delta : {false, true}) {
        // Tick 4294967295 against baseline tick 0 gives the longest distance, five varint bytes.
        // Without a baseline the tick passed here is ignored and the snapshot is full.
        NetSnapshot snapshot(std::numeric_limits<uint32_t>::max(), 1, state, delta ? &baseline : nullptr, 0u);
        // Merged ticks need a baseline; the decoder refuses them in a full snapshot.
        if (delta) snapshot.mergedTicks = {1, 2, 3};
        // In neither state, so this removal cannot be a position and has to be written as an
        // identity.
        snapshot.removed.push_back(EntityID(~uint64_t(0), 1));
        snapshot.complete = false;
        snapshot.pendingGaps = std::vector<int64_t>{NetSnapshot::maxEntities, 1, 1000};
        const Bytes bytes = snapshot.encoded(delta ? &baseline : nullptr);
        NetSnapshot decoded = NetSnapshot::decoding(bytes, delta ? &baseline : nullptr);
        EXPECT_EQ(decoded.changed, snapshot.changed) << delta;
        EXPECT_EQ(decoded.mergedTicks, snapshot.mergedTicks) << delta;
        EXPECT_EQ(decoded.pendingGaps, (std::vector<int64_t>{1, 1000, NetSnapshot::maxEntities})) << delta;
        EXPECT_EQ(decoded.applied(delta ? &baseline : nullptr), state) << delta;
        // Encoding what was decoded must give the same bytes, which also covers `removed`, not
        // compared above.
        EXPECT_EQ(decoded.encoded(delta ? &baseline : nullptr), bytes) << delta;
    }
}

TEST(NetSnapshot, NameTableIsSortedWhateverOrderEntitiesBringNames) {
    // Names come in descending order, around the count where keys need a
    // second byte.
    for (int count : {3, 32, 33, 40}) {
        NetReplicatedState state;
        for (int n = 0; n < count; ++n) {
            // For a count of 40 the first entity brings C39 and the last C00.
            const int number = count - 1 - n;
            const std::string name = {'C', char('0' + number / 10), char('0' + number % 10)};
            NetComponentMap& c = state[id(uint64_t(n))];
            c[name] = {uint8_t(n)};
            c["Transform"] = transformAt(float(n));
        }
        const NetReplicatedState baseline = state;
        for (auto& [entity, c] : state) {
            // The loop writes to `c`, so it walks a copy. It bumps Transform's first byte too,
            // which the line after it replaces with a real transform.
            const NetComponentMap before = c;
            for (const auto& [name, bytes] : before) c[name] = {uint8_t(bytes[0] + 1)};
            c["Transform"] = transformAt(float(entity.low) + 0.5f);
        }
        // Each component changed, so the delta needs the same name table as the full snapshot.
        for (const NetReplicatedState* base : {static_cast<const NetReplicatedState*>(nullptr), &baseline}) {
            const Bytes bytes = NetSnapshot(2, 0, state, base, 1).encoded(base);
            ByteReader r(bytes);
            r.bytes(14);
            std::vector<std::string> names(std::size_t(r.varint64()));
            for (std::string& name : names) {
                const Bytes text = r.bytes(std::size_t(r.varint64()));
                name.assign(text.begin(), text.end());
            }
            // Transform is the extra name. It sorts after the C names, so with 32 of them it gets
            // index 32 and a key of at least 128, the first to take two bytes.
            EXPECT_EQ(names.size(), std::size_t(count + 1)) << count;
            EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << count;
            EXPECT_EQ(NetSnapshot::decoding(bytes, base).applied(base), state) << count;
        }
    }
}
