/*
 * Drives NetServer one update at a time and checks what each snapshot carries: full state or
 * delta, compression, budget order, removals, kept history and fragment limits. ServerBench
 * connects a hand-driven client in its constructor; step advances the clock and updates the
 * server, and receive opens, joins, inflates and decodes the fragments. Each decoded state is
 * stored by tick, because a later delta can be read only against the state of its baseline.
 * Nothing is acknowledged until a test calls acknowledge, so each test decides which baseline the
 * server may use.
 */
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineNet/Wire/NetCompression.h"
#include "EngineNetTests/NetTestSupport.h"
#include "EngineNetTests/Support/RawPeer.h"
#include "EngineNetTests/Support/ReplicationPeers.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quarn;
using namespace quarn::test;
using NetPacket::Kind;

namespace {

/// A server over a world, with one hand-driven client that reads every
/// snapshot it is sent and acknowledges only what the test says.
struct ServerBench {
    std::shared_ptr<World> world = std::make_shared<World>();
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    std::shared_ptr<LoopbackTransport> serverEnd = net->makeEndpoint();
    // Members are initialised in declaration order: the server needs the world and endpoint above
    // it, and the raw client needs the endpoint's id.
    NetServer server{world, serverEnd, 11};
    RawClient raw{net, serverEnd->id(), 21};
    NetClientID id{1};
    /// Every decoded state by tick, to decode deltas against.
    std::map<uint32_t, NetReplicatedState> states;
    // Counts every snapshot fragment, including those of a set that never completes; tests reset
    // it themselves.
    int64_t fragmentsSeen = 0;

    struct Received {
        uint8_t flags = 0;
        uint32_t inputAck = 0;
        // Bytes after the flags and input acknowledgement as they came over the wire, so still
        // compressed if bit 0 of flags is set.
        std::size_t bodySize = 0;
        NetSnapshot snapshot;
    };

    ServerBench() {
        ComponentRegistry::registerTypes<NetTarget, NetLabel>();
        uint64_t next = 1;
        world->setEntityIDGenerator([next]() mutable { return EntityID(0, next++); });
        // The connection is up before any entity exists, so a test's first step yields its first
        // snapshot, tick 1.
        EXPECT_TRUE(raw.connect(server));
    }

    Entity spawn(vec3 position, float priority = 1, std::vector<std::string> names = {"Transform"}) {
        Entity e = world->spawn();
        world->add(Transform(position), e);
        world->add(Replicated(std::move(names), priority), e);
        return e;
    }
    EntityID idOf(Entity e) { return *world->ensureID(e); }

    /// Advances the clock by `dt`, updates the server and reads what it sent.
    std::vector<Received> step(double dt = 1.0 / 30) {
        net->now += dt;
        server.update(net->now);
        return receive();
    }
    std::vector<Received> receive() {
        // Local to the call: all fragments of a tick must arrive in the same receive, which the
        // perfect link provides. An incomplete set is forgotten on return.
        std::map<uint32_t, std::map<uint8_t, Bytes>> pieces;
        std::vector<Received> out;
        for (NetDatagram& d : raw.end->receive()) {
            if (NetPacket::recognize(d.bytes) != Kind::snapshotFragment) continue;
            ++fragmentsSeen;
            std::span<const uint8_t> body = NetPacket::opened(d.bytes, raw.key, NetPacket::Direction::serverToClient);
            ByteReader r(body);
            // The opened span has lost its tag but still begins with the prefix, so reading starts
            // after it.
            r.offset = NetPacket::prefixSize;
            // Takes the connection header off the front; the tick, fragment index and fragment
            // count follow it.
            raw.connection->readHeader(r, net->now, d.bytes.size());
            const uint32_t tick = r.little32();
            const uint8_t index = r.byte();
            const uint8_t count = r.byte();
            std::span<const uint8_t> piece = r.view(r.remaining());
            auto& set = pieces[tick];
            // Keyed by index, so the pieces join in order however they arrived, and a repeated
            // fragment overwrites itself instead of raising the count.
            set[index] = Bytes(piece.begin(), piece.end());
            if (set.size() != count) continue;
            Bytes joined;
            for (auto& [i, p] : set) joined.insert(joined.end(), p.begin(), p.end());
            ByteReader pr(joined);
            Received got;
            got.flags = pr.byte();
            got.inputAck = pr.little32();
            std::span<const uint8_t> rest = pr.view(pr.remaining());
            got.bodySize = rest.size();
            // Bit 0 of flags marks a compressed body; otherwise the rest of the payload is the
            // encoding itself.
            Bytes encoded = got.flags & 1 ? NetCompression::inflate(rest) : Bytes(rest.begin(), rest.end());
            NetSnapshot::References refs = NetSnapshot::references(encoded);
            EXPECT_TRUE(refs.mergedTicks.empty());
            // A full snapshot has no baseline and decodes against null. For a delta, at() throws
            // if that tick was never decoded here, which fails the test instead of decoding
            // against a wrong state.
            const NetReplicatedState* base = refs.baselineTick ? &states.at(*refs.baselineTick) : nullptr;
            got.snapshot = NetSnapshot::decoding(encoded, base);
            // Stores the whole resulting state, not the delta, so that this tick can itself serve
            // as a baseline.
            states[tick] = got.snapshot.applied(base);
            out.push_back(std::move(got));
        }
        return out;
    }
    /// A client update acknowledging `tick`; `lost` marks older ticks missing.
    void acknowledge(uint32_t tick, uint64_t lost = 0) {
        // The server reads the packet at once through receive, without an update, so acknowledging
        // neither advances the clock nor sends a snapshot.
        raw.send(raw.packet(Kind::clientUpdate, clientUpdateBody(0, {}, lost, tick)));
        server.receive(net->now);
    }
};

bool carries(const NetSnapshot& s, const EntityID& id) { return s.changed.contains(id); }
bool removes(const NetSnapshot& s, const EntityID& id) {
    return std::find(s.removed.begin(), s.removed.end(), id) != s.removed.end();
}

} // namespace

TEST(NetServerSnapshots, FirstSnapshotIsFullAndCompressedThenDeltasFollowAcknowledgements) {
    ServerBench b;
    for (int i = 0; i < 20; ++i) b.spawn(vec3(float(i), 0, 0));
    auto first = b.step();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].snapshot.tick, 1u);
    EXPECT_FALSE(first[0].snapshot.baselineTick);
    EXPECT_EQ(first[0].flags, 1);
    // lastSnapshotBytes is the size before compression and lastSnapshotWireBytes the size after
    // it, so only the second matches the body received.
    EXPECT_LT(first[0].bodySize, std::size_t(b.server.lastSnapshotBytes().at(b.id)));
    EXPECT_EQ(b.server.lastSnapshotWireBytes().at(b.id), int64_t(first[0].bodySize));
    EXPECT_EQ(b.states.at(1), b.server.captureState());

    // Unacknowledged, the next is full again; once tick 2 is acknowledged,
    // a delta against it that is not compressed under the default policy.
    EXPECT_FALSE(b.step()[0].snapshot.baselineTick);
    // The unacknowledged step above was tick 2, so its decoded state is already in states when the
    // delta arrives.
    b.acknowledge(2);
    EXPECT_EQ(b.server.ackedTick(b.id), 2u);
    auto delta = b.step();
    ASSERT_EQ(delta.size(), 1u);
    EXPECT_EQ(delta[0].snapshot.baselineTick, 2u);
    EXPECT_EQ(delta[0].flags, 0);
    // Nothing moved since tick 2, yet an empty delta is still sent and counts as complete.
    EXPECT_TRUE(delta[0].snapshot.changed.empty());
    EXPECT_TRUE(delta[0].snapshot.complete);

    // An acknowledgement past the newest tick, or of tick 0, moves nothing.
    b.acknowledge(b.server.tick() + 5);
    b.acknowledge(0);
    EXPECT_EQ(b.server.ackedTick(b.id), 2u);
}

TEST(NetServerSnapshots, SmallEncodingsAreNeverCompressed) {
    ServerBench b;
    b.server.compression = NetSnapshotCompression::all;
    auto got = b.step();
    ASSERT_EQ(got.size(), 1u);
    // The snapshot of an empty world stays under 65 bytes, so it goes out plain even with the
    // policy set to compress all.
    EXPECT_LT(b.server.lastSnapshotBytes().at(b.id), 65);
    EXPECT_EQ(got[0].flags, 0);
}

TEST(NetServerSnapshots, SendsOncePerUpdateWhenUpdatesAreFurtherApartThanTheInterval) {
    ServerBench b;
    for (int i = 0; i < 5; ++i) b.step(0.1);
    // Five updates 0.1 s apart span fifteen intervals of 1/30 s, but each update sends one
    // snapshot at most.
    EXPECT_EQ(b.server.tick(), 5u);
    // A long stall is not made up by a burst.
    b.step(2.0);
    EXPECT_EQ(b.server.tick(), 6u);
    // Faster than the interval, some updates send nothing.
    for (int i = 0; i < 12; ++i) b.step(1.0 / 120);
    // Twelve updates of 1/120 s cover 0.1 s, three intervals, which takes the tick from 6 to 9.
    EXPECT_EQ(b.server.tick(), 9u);
}

TEST(NetServerSnapshots, ATinyBudgetStillSendsTheTopCandidateSoTheWorldConvergesInPriorityOrder) {
    ServerBench b;
    const EntityID low = b.idOf(b.spawn(vec3(1, 0, 0), 1));
    const EntityID mid = b.idOf(b.spawn(vec3(2, 0, 0), 2));
    const EntityID high = b.idOf(b.spawn(vec3(3, 0, 0), 3));
    // One byte per second is less than any entity needs, so what goes out is only the single
    // candidate that is sent regardless of the budget.
    b.server.bandwidthLimit = 1;
    std::vector<EntityID> order;
    for (int i = 0; i < 3; ++i) {
        auto got = b.step();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].snapshot.changed.size(), 1u) << i;
        order.push_back(got[0].snapshot.changed.begin()->first);
        // Three entities are waiting and one goes per round, so 2, 1 and then 0 are deferred; only
        // the last snapshot is complete.
        EXPECT_EQ(b.server.lastSnapshotDeferred().at(b.id), 2 - i);
        EXPECT_EQ(got[0].snapshot.complete, i == 2);
        // Makes this snapshot the next baseline, so the entity just delivered no longer differs
        // and drops out of the candidates.
        b.acknowledge(b.server.tick());
    }
    EXPECT_EQ(order, (std::vector<EntityID>{high, mid, low}));
    // Three partial snapshots, each applied to the one before, add up to the server's full state.
    EXPECT_EQ(b.states.at(3), b.server.captureState());
}

TEST(NetServerSnapshots, UnderABudgetAnEntityStillOnItsWayYieldsToOneNeverSent) {
    ServerBench b;
    const EntityID low = b.idOf(b.spawn(vec3(1, 0, 0), 1));
    // Ten times the priority of low, so priority alone would pick this one in both rounds.
    const EntityID high = b.idOf(b.spawn(vec3(2, 0, 0), 10));
    b.server.bandwidthLimit = 1;
    auto first = b.step();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].snapshot.changed.size(), 1u);
    EXPECT_TRUE(carries(first[0].snapshot, high));
    // Unacknowledged but not yet overdue, the high one waits: the low one
    // goes next despite its lower priority.
    auto second = b.step();
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(second[0].snapshot.changed.size(), 1u);
    EXPECT_TRUE(carries(second[0].snapshot, low));
}

TEST(NetServerSnapshots, ASelectedChildBringsAlongTheParentTheBaselineLacks) {
    ServerBench b;
    Entity parent = b.spawn(vec3(1, 0, 0), 0.5f);
    Entity child = b.spawn(vec3(0, 1, 0), 10);
    // At priority 5 this entity outranks the parent's 0.5. The parent still goes ahead of it,
    // because the child at 10 is chosen first and the client can't attach it to a parent it lacks.
    b.spawn(vec3(5, 0, 0), 5);
    ASSERT_TRUE(b.world->setParent(child, parent));
    b.server.bandwidthLimit = 1;
    auto got = b.step();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].snapshot.changed.size(), 2u);
    EXPECT_TRUE(carries(got[0].snapshot, b.idOf(child)));
    EXPECT_TRUE(carries(got[0].snapshot, b.idOf(parent)));
    // The third entity was held back, so the snapshot has pendingGaps set and must not claim to be
    // complete.
    ASSERT_TRUE(got[0].snapshot.pendingGaps);
    EXPECT_FALSE(got[0].snapshot.complete);
}

TEST(NetServerSnapshots, AnUnacknowledgedChangeBackToTheBaselineValueIsSentAgain) {
    ServerBench b;
    Entity e = b.spawn(vec3(1, 0, 0));
    const EntityID id = b.idOf(e);
    b.step();
    b.acknowledge(1);
    // Adding a Transform again replaces the value, which makes tick 2 differ from baseline 1.
    b.world->add(Transform(vec3(2, 0, 0)), e);
    EXPECT_TRUE(carries(b.step()[0].snapshot, id));
    // Back to the acknowledged value while tick 2 is in flight: against
    // baseline 1 nothing differs, but the client may hold tick 2's value.
    b.world->add(Transform(vec3(1, 0, 0)), e);
    auto got = b.step();
    ASSERT_EQ(got[0].snapshot.baselineTick, 1u);
    EXPECT_TRUE(carries(got[0].snapshot, id));
    // The client's state after tick 3 has the restored value, whether or not tick 2 had reached
    // it.
    EXPECT_EQ(b.states.at(3).at(id), b.server.captureState().at(id));
}

TEST(NetServerSnapshots, AnEntityGoneBeforeItsCreationWasAcknowledgedIsRemovedAgainOnlyOnceLost) {
    ServerBench b;
    b.spawn(vec3(1, 0, 0));
    b.step();
    b.acknowledge(1);
    Entity brief = b.spawn(vec3(9, 0, 0));
    const EntityID id = b.idOf(brief);
    EXPECT_TRUE(carries(b.step()[0].snapshot, id));  // tick 2, never acknowledged
    // Baseline 1 never held this entity, so a plain comparison with it would say nothing, although
    // the client may have created the entity from tick 2.
    b.world->despawn(brief);
    auto third = b.step();  // tick 3: the baseline lacks it, so it is listed explicitly
    EXPECT_TRUE(removes(third[0].snapshot, id));
    const double sentAt = b.net->now;
    // Tick 3 is reported lost; until the loss rule says so it is not listed again.
    b.acknowledge(1);
    int relisted = 0;
    double relistedAt = 0;
    // No acknowledgements are sent in the loop, so time alone brings the removal back. Thirty
    // steps, one second, bound the wait, and the loop stops at the first repeat.
    for (int i = 0; i < 30 && !relisted; ++i) {
        auto got = b.step();
        if (removes(got[0].snapshot, id)) {
            ++relisted;
            relistedAt = b.net->now;
        }
    }
    ASSERT_EQ(relisted, 1);
    // The repeat must come more than four sending intervals after the first listing, so the
    // removal is not simply sent in each snapshot.
    EXPECT_GT(relistedAt - sentAt, 4.0 / 30);
    // Once a snapshot listing it is acknowledged, the removal is settled.
    b.acknowledge(b.server.tick());
    auto settled = b.step();
    auto after = b.step();
    EXPECT_FALSE(removes(after[0].snapshot, id));
    EXPECT_EQ(b.states.at(b.server.tick()), b.server.captureState());
}

TEST(NetServerSnapshots, LoweringHistoryLengthDropsEveryRecordAboveTheNewBound) {
    ServerBench b;
    b.spawn(vec3(1, 0, 0));
    for (int i = 0; i < 20; ++i) b.step();
    // With no acknowledgements each step adds one record, and twenty still fit in the default
    // history.
    EXPECT_EQ(b.server.sentRecordCount(b.id), 20u);
    b.server.historyLength = 8;
    b.step();
    // One step has to drop many records at once, from 20 plus the new one down to 8, not just one
    // for each added.
    EXPECT_LE(b.server.sentRecordCount(b.id), 8u);
    // Out-of-range lengths are clamped rather than wrapped.
    for (int64_t length : {int64_t(0), int64_t(-5), int64_t(1) << 40}) {
        // Cut to 32 bits, 2^40 would become 0. For all three lengths the record just sent must
        // still be kept.
        b.server.historyLength = length;
        b.step();
        EXPECT_GE(b.server.sentRecordCount(b.id), 1u) << length;
    }
}

TEST(NetServerSnapshots, AcknowledgementsCountOnlyForKeptRecordsHoweverTheirTicksLie) {
    ServerBench b;
    b.spawn(vec3(1, 0, 0));
    b.server.historyLength = 4;
    for (int i = 0; i < 10; ++i) b.step();
    ASSERT_EQ(b.server.tick(), 10u);
    ASSERT_EQ(b.server.sentRecordCount(b.id), 4u);
    // Below the oldest record (ticks 7 ... 10 are kept), never sent, wrapped
    // around, far ahead: nothing moves, whatever the lost mask claims.
    for (uint32_t tick : {6u, 1u, 11u, 10u - 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        // Tried with an empty lost mask and with one that has bits set, as neither may make an
        // unknown tick count. 10 - 0x80000000 lies exactly half the 32-bit range from tick 10,
        // where wrapping comparisons are ambiguous.
        b.acknowledge(tick);
        b.acknowledge(tick, 0x5);
        EXPECT_FALSE(b.server.ackedTick(b.id)) << tick;
    }
    // This is tick 11; it pushes out 7 and leaves 8 to 11, so tick 9 can still be acknowledged
    // below.
    EXPECT_FALSE(b.step()[0].snapshot.baselineTick);
    // A kept tick counts, also when its mask reaches below the oldest record;
    // a later lie leaves it as it was.
    b.acknowledge(9);
    b.acknowledge(6);
    b.acknowledge(b.server.tick() + 1);
    EXPECT_EQ(b.server.ackedTick(b.id), 9u);
    // Tick 12 leaves records 9 to 12, so 9 is now the oldest one kept.
    EXPECT_EQ(b.step()[0].snapshot.baselineTick, 9u);
    EXPECT_EQ(b.server.sentRecordCount(b.id), 4u);
    // Once its record is gone the client is sent whole states again.
    for (int i = 0; i < 4; ++i) b.step();
    // Tick 13 pushed record 9 out, so by this step, tick 17, the acknowledged baseline is gone and
    // the snapshot is full.
    EXPECT_FALSE(b.step()[0].snapshot.baselineTick);
    EXPECT_EQ(b.states.at(b.server.tick()), b.server.captureState());
}

TEST(NetServerSnapshots, PayloadsUpTo255FragmentsGoOutAndOneByteMoreIsWarnedAboutAndDropped) {
    ServerBench b;
    b.server.compression = NetSnapshotCompression::none;
    Entity e = b.world->spawn();
    b.world->add(Replicated({"NetLabel"}), e);
    auto payloadFor = [&](std::size_t length) {
        // Replaces the label, so the snapshot grows with the string; with nothing acknowledged,
        // the label is sent in full each time.
        b.world->add(NetLabel{std::string(length, 'x')}, e);
        b.fragmentsSeen = 0;
        b.step();
        // The payload is the encoding plus five bytes: one of flags and four of input
        // acknowledgement. The size is reported even when the snapshot is then not sent.
        return std::size_t(b.server.lastSnapshotBytes().at(b.id)) + 5;
    };
    const std::size_t base = payloadFor(270000);
    // Each extra character adds one byte, so the gap to the target is added to the length: a base
    // of 270050 would give 278920. 278970 is 255 fragments of 1094 bytes, and the assertion below
    // confirms the size was hit.
    const std::size_t exact = 270000 + (278970 - base);
    ASSERT_EQ(payloadFor(exact), 278970u);
    EXPECT_EQ(b.fragmentsSeen, 255);
    // Created after the two payloads that fit, so it holds only what the oversized one logs.
    LogCapture log;
    ASSERT_EQ(payloadFor(exact + 1), 278971u);
    EXPECT_EQ(b.fragmentsSeen, 0);
    EXPECT_EQ(log.entries("warning: "),
              (std::vector<std::string>{"warning: snapshot of 278971 bytes is over 255 fragments; not sent"}));
}

TEST(NetServerSnapshots, ComponentsThatFailToEncodeAreLeftOutAndWarnedAboutOnceEscaped) {
    ServerBench b;
    ComponentRegistry::registerTypes<NetRefuses>();
    Entity e = b.spawn(vec3(1, 0, 0), 1, {"Transform", "NetRefuses"});
    b.world->add(NetRefuses{}, e);
    LogCapture log;
    NetReplicatedState state = b.server.captureState();
    // The second capture meets the same failure, yet the log below holds one warning.
    b.server.captureState();
    EXPECT_TRUE(state.at(b.idOf(e)).contains("Transform"));
    EXPECT_FALSE(state.at(b.idOf(e)).contains("NetRefuses"));
    EXPECT_TRUE(b.server.encodeFailures().contains("NetRefuses"));
    // The line break inside the error text appears as the four characters \x0a, which keeps the
    // warning on one log line.
    EXPECT_EQ(log.entries("warning: "), (std::vector<std::string>{"warning: can't encode NetRefuses: refused\\x0aline"}));
}

namespace {

TEST(NetServerSnapshots, ACaptureReencodesOnlyWhatWasWrittenAndStaysTheFullCapture) {
    ServerBench b;
    World& w = *b.world;
    const Entity a = b.spawn(vec3(1, 0, 0), 1, {"Transform", "NetLabel"});
    const Entity c = b.spawn(vec3(2, 0, 0), 1, {"Transform", "NetTarget"});
    const Entity d = b.spawn(vec3(3, 0, 0));
    w.add(NetLabel{"a"}, a);
    // c refers to d, so despawning d later may affect how c is encoded although c itself is not
    // written.
    w.add(NetTarget{d, 2}, c);
    // A new server on its own endpoint has no earlier capture to reuse, so it encodes everything
    // and serves as the reference.
    auto fresh = [&] {
        NetServer other{b.world, b.net->makeEndpoint(), 12};
        return other.captureState();
    };
    (void)b.server.capture();

    // A value changed without a write through the store is not looked at:
    // only written entities are encoded again.
    const_cast<NetLabel*>(w.find<NetLabel>(a))->text = "unseen";
    w.modifyInPlace<Transform>(d, [](Transform& t) { t.position.x = 30; });
    const NetReplicatedState partial = b.server.captureState();
    // They differ because the fresh server reads "unseen" from a, while b.server still has the old
    // encoding of that label.
    EXPECT_NE(partial, fresh());
    EXPECT_EQ(partial.at(b.idOf(d)), fresh().at(b.idOf(d)));
    // A write through the store marks a as changed, so its label is read again and both captures
    // agree.
    w.modifyInPlace<NetLabel>(a, [](NetLabel& l) { l.text = "seen"; });
    EXPECT_EQ(b.server.captureState(), fresh());

    // Every other kind of change leaves the capture as a full one takes it.
    const std::vector<std::pair<const char*, std::function<void()>>> edits{
        {"a write of a whole store", [&] { w.store<Transform>().values()[0].position.y = 4; }},
        {"a new component", [&] { w.add(NetLabel{"d"}, d); }},
        {"a replicated list changed", [&] { w.add(Replicated({"Transform", "NetLabel"}), d); }},
        {"a priority changed", [&] { w.modifyInPlace<Replicated>(a, [](Replicated& r) { r.priority = 7; }); }},
        {"a parent given", [&] { w.setParent(a, c); }},
        {"a referenced entity despawned", [&] { w.despawn(d); }},
        {"a component removed", [&] { w.remove<NetLabel>(a); }},
        {"a new replicated entity", [&] { b.spawn(vec3(5, 5, 5)); }},
    };
    // The edits run in order on the same world and build on each other: d gains a component and a
    // longer replicated list before it is despawned. Comparing after each one shows which kind of
    // change left a stale encoding.
    for (const auto& [what, edit] : edits) {
        edit();
        EXPECT_EQ(b.server.captureState(), fresh()) << what;
    }
}

} // namespace
