#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineNet/Wire/NetCompression.h"
#include "EngineNetTests/NetTestSupport.h"
#include "EngineNetTests/Support/RawPeer.h"
#include "EngineNetTests/Support/ReplicationPeers.h"
#include "EnginePhysics/Character/CharacterController.h"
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

const EntityID idA(0, 10), idB(0, 20), idC(0, 30);

Bytes transformBytes(vec3 position, Quat rotation = Quat::identity) {
    return NetComponentCoder::encodeTransform(Transform(position, rotation), NetTransformEncoding::quantized);
}
Bytes labelBytes(const std::string& text) {
    return NetComponentCoder::encode(NetLabel{text}, NetTransformEncoding::quantized);
}
Bytes parentBytes(const EntityID& id) { return NetHierarchy::parentValue(id); }

/// A client over a world, fed by a hand-driven server.
struct ClientBench {
    std::shared_ptr<World> world = std::make_shared<World>();
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    RawServer raw{net};
    NetClient client{world, net->makeEndpoint(), raw.end->id(), 5};
    std::map<uint32_t, NetReplicatedState> sentStates;

    ClientBench() {
        ComponentRegistry::registerTypes<NetTarget, NetLabel, CharacterController>();
        EXPECT_TRUE(raw.accept(client, 99));
    }

    void fragment(uint32_t tick, uint8_t index, uint8_t count, std::span<const uint8_t> piece) {
        raw.end->send(raw.packet(Kind::snapshotFragment, fragmentBody(tick, index, count, piece)), raw.client);
    }
    /// Sends a snapshot of `state` at `time`, against the state sent at
    /// `baseline` when given, as one fragment.
    void send(uint32_t tick, double time, const NetReplicatedState& state, std::optional<uint32_t> baseline = {},
              uint32_t inputAck = 0) {
        const NetReplicatedState* base = baseline ? &sentStates.at(*baseline) : nullptr;
        NetSnapshot s(tick, time, state, base, baseline);
        fragment(tick, 0, 1, snapshotPayload(s.encoded(base), inputAck));
        sentStates[tick] = state;
    }
    void update(double dt = 0) { client.update(dt); }
    std::optional<Entity> entity(const EntityID& id) { return world->entity(id); }
    Transform transform(const EntityID& id) { return *world->get<Transform>(*entity(id)); }
};

} // namespace

TEST(NetClientReassembly, PiecesJoinInIndexOrderAndLateCopiesAreIgnored) {
    NetReplicatedState state{{idA, {{"Transform", transformBytes(vec3(1, 2, 3))}, {"NetLabel", labelBytes("hello")}}}};
    Bytes payload = snapshotPayload(NetSnapshot(1, 1.0, state).encoded(nullptr), 7);
    const std::span<const uint8_t> all(payload);
    for (bool reversed : {false, true}) {
        ClientBench b;
        const std::size_t half = payload.size() / 2;
        if (reversed) b.fragment(1, 1, 2, all.subspan(half));
        b.fragment(1, 0, 2, all.first(half));
        if (!reversed) b.fragment(1, 1, 2, all.subspan(half));
        b.client.receive();
        EXPECT_EQ(b.client.stats().snapshots, 1) << reversed;
        EXPECT_EQ(b.client.latestTick(), 1u);
        EXPECT_EQ(b.client.latestInputAck(), 7u);
        EXPECT_EQ(b.client.stats().snapshotBytes, int64_t(payload.size()));
        ASSERT_TRUE(b.client.newestState(idA));
        EXPECT_EQ(b.client.newestState(idA)->components, state.at(idA));
        // A third copy of a buffered tick changes nothing and fails nothing.
        b.fragment(1, 0, 2, all.first(half));
        b.client.receive();
        EXPECT_EQ(b.client.stats().snapshots, 1);
        EXPECT_EQ(b.client.stats().malformed, 0);
        EXPECT_EQ(b.client.incompleteSnapshotCount(), 0u);
    }
}

TEST(NetClientReassembly, CompressedPayloadsInflate) {
    ClientBench b;
    NetReplicatedState state{{idA, {{"NetLabel", labelBytes(std::string(500, 'z'))}}}};
    Bytes encoded = NetSnapshot(1, 1.0, state).encoded(nullptr);
    b.fragment(1, 0, 1, snapshotPayload(NetCompression::deflate(encoded, 6), 0, 1));
    b.client.receive();
    ASSERT_EQ(b.client.stats().snapshots, 1);
    EXPECT_EQ(b.client.newestState(idA)->components, state.at(idA));
}

TEST(NetClientReassembly, BadFragmentsFailByName) {
    const Bytes piece{1, 2, 3};
    struct Case {
        const char* name;
        std::vector<std::tuple<uint32_t, uint8_t, uint8_t>> fragments;
        std::string rejection;
    };
    const std::vector<Case> cases = {
        {"index at the count", {{3, 3, 3}}, "fragment index"},
        {"count of zero", {{3, 0, 0}}, "fragment index"},
        {"count changed within a tick", {{2, 0, 2}, {2, 1, 3}}, "fragment count"},
        {"empty join", {{4, 0, 1}}, "truncated"},
    };
    for (const Case& c : cases) {
        ClientBench b;
        for (auto [tick, index, count] : c.fragments)
            b.fragment(tick, index, count, c.rejection == "truncated" ? std::span<const uint8_t>() : std::span(piece));
        b.client.receive();
        EXPECT_EQ(b.client.stats().malformed, 1) << c.name;
        EXPECT_EQ(b.client.lastRejection(), c.rejection) << c.name;
        EXPECT_EQ(b.client.stats().snapshots, 0) << c.name;
    }
}

TEST(NetClientReassembly, FloodsOfFarAheadTicksKeepAtMostHistoryLengthSets) {
    ClientBench b;
    b.client.historyLength = 16;
    const Bytes piece(600, 0xAB);
    for (uint32_t tick = 1000; tick < 3000; ++tick) b.fragment(tick, 0, 2, piece);
    b.client.receive();
    EXPECT_EQ(b.client.incompleteSnapshotCount(), 16u);
    EXPECT_EQ(b.client.stats().malformed, 0);
    // Whole snapshots still arrive beside the leftovers, and a set of a
    // newer tick pushes out the lowest.
    b.send(1, 1.0, {{idA, {{"Transform", transformBytes(vec3(1, 0, 0))}}}});
    b.fragment(5000, 0, 2, piece);
    b.client.receive();
    EXPECT_EQ(b.client.stats().snapshots, 1);
    EXPECT_EQ(b.client.incompleteSnapshotCount(), 16u);
    b.fragment(5000, 1, 2, piece);
    b.client.receive();
    EXPECT_EQ(b.client.incompleteSnapshotCount(), 15u);
    EXPECT_EQ(b.client.stats().malformed, 1);  // its 1200 bytes are no payload
}

TEST(NetClientReassembly, ADeltaWithoutItsBaselineIsCountedAndDropped) {
    ClientBench b;
    b.send(1, 1.0, {{idA, {{"Transform", transformBytes(vec3(1, 0, 0))}}}});
    b.client.receive();
    b.sentStates[7] = {};
    b.send(9, 1.3, {{idB, {{"Transform", transformBytes(vec3(2, 0, 0))}}}}, 7);
    b.client.receive();
    EXPECT_EQ(b.client.stats().missingBaseline, 1);
    EXPECT_EQ(b.client.stats().snapshots, 1);
    EXPECT_EQ(b.client.latestTick(), 1u);
    EXPECT_FALSE(b.client.newestState(idB));
    // A delta against a buffered tick decodes.
    b.send(2, 1.1, {{idA, {{"Transform", transformBytes(vec3(3, 0, 0))}}}}, 1);
    b.client.receive();
    EXPECT_EQ(b.client.stats().snapshots, 2);
    EXPECT_EQ(b.client.newestState(idA)->components.at("Transform"), transformBytes(vec3(3, 0, 0)));
}

TEST(NetClientApply, TransformsInterpolateBetweenTheStatesAroundTheRenderTime) {
    ClientBench b;
    const Quat from = Quat::identity;
    const Quat to = Quat(1.5f, vec3(0, 1, 0));
    b.send(1, 1.0, {{idA, {{"Transform", transformBytes(vec3(0, 0, 0), from)}}}});
    b.send(2, 1.1, {{idA, {{"Transform", transformBytes(vec3(2, 4, 0), to)}}}});
    b.client.interpolationDelay = 0.05;
    b.update();
    ASSERT_EQ(b.client.renderTime(), 1.1 - 0.05);
    ASSERT_TRUE(b.entity(idA));
    const Transform t = b.transform(idA);
    EXPECT_NEAR(t.position.x, 1, 1e-3);
    EXPECT_NEAR(t.position.y, 2, 1e-3);
    const Quat expected = Quat::slerp(NetComponentCoder::decodeTransform(transformBytes(vec3(0), from)).rotation,
                                      NetComponentCoder::decodeTransform(transformBytes(vec3(0), to)).rotation, 0.5f);
    EXPECT_NEAR(t.rotation.x(), expected.x(), 1e-4);
    EXPECT_NEAR(t.rotation.y(), expected.y(), 1e-4);
    EXPECT_NEAR(t.rotation.z(), expected.z(), 1e-4);
    EXPECT_NEAR(t.rotation.w(), expected.w(), 1e-4);
    EXPECT_EQ(b.client.bufferedSnapshotCount(), 1u);
    EXPECT_EQ(b.client.replicatedEntityCount(), 1u);
}

TEST(NetClientApply, TheRenderClockJumpsFarTargetsEasesNearOnesAndStopsAtTheNewestState) {
    ClientBench b;
    const NetReplicatedState state{{idA, {{"Transform", transformBytes(vec3(0))}}}};
    b.send(1, 1.0, state);
    b.send(2, 1.1, state, 1);
    b.update(0.01);
    EXPECT_DOUBLE_EQ(*b.client.renderTime(), 1.0);  // the first target is taken as is
    b.send(3, 1.4, state, 2);
    b.update(0.01);
    EXPECT_DOUBLE_EQ(*b.client.renderTime(), 1.3);  // 0.3 s away: a jump
    b.send(4, 1.45, state, 3);
    b.update(0.01);
    const double eased = (1.3 + 0.01) + 0.02 * ((1.45 - 0.1) - (1.3 + 0.01));
    EXPECT_NEAR(*b.client.renderTime(), eased, 1e-12);
    EXPECT_EQ(b.client.stats().starvedFrames, 0);
    b.update(0.3);  // runs into the newest state
    EXPECT_EQ(b.client.stats().starvedFrames, 1);
    EXPECT_DOUBLE_EQ(*b.client.renderTime(), 1.45);
    // Never backwards, even when the target falls behind.
    b.client.interpolationDelay = 0.2;
    b.update(0.01);
    EXPECT_GE(*b.client.renderTime(), 1.45);
}

TEST(NetClientApply, PredictedEntitiesKeepTheirLocalTransformAndControllerAfterCreation) {
    ClientBench b;
    auto state = [](float x, float radius, const std::string& label) {
        CharacterController controller;
        controller.radius = radius;
        return NetReplicatedState{{idA,
                                   {{"Transform", transformBytes(vec3(x, 0, 0))},
                                    {"CharacterController", NetComponentCoder::encode(controller, NetTransformEncoding::quantized)},
                                    {"NetLabel", labelBytes(label)}}}};
    };
    b.client.predictedEntities = {idA};
    b.client.interpolationDelay = 0;
    b.send(1, 1.0, state(1, 0.5f, "first"));
    b.update();
    const Entity e = *b.entity(idA);
    EXPECT_EQ(b.world->get<Transform>(e)->position.x, 1);
    EXPECT_EQ(b.world->get<CharacterController>(e)->radius, 0.5f);
    b.world->add(Transform(vec3(9, 0, 0)), e);
    b.world->modify<CharacterController>(e, [](CharacterController& c) { c.radius = 0.9f; });
    b.send(2, 1.1, state(2, 0.6f, "second"), 1);
    b.update(0.1);
    b.update(0.1);
    EXPECT_EQ(b.world->get<Transform>(e)->position.x, 9);
    EXPECT_EQ(b.world->get<CharacterController>(e)->radius, 0.9f);
    EXPECT_EQ(b.world->get<NetLabel>(e)->text, "second");
}

TEST(NetClientApply, HierarchyWaitsForLateParentsAndDepartingParentsLeaveTheirChildrenDetached) {
    ClientBench b;
    b.client.interpolationDelay = 0;
    const Bytes t = transformBytes(vec3(1, 0, 0));
    b.send(1, 1.0, {{idB, {{"Transform", t}, {"$parent", parentBytes(idA)}}}});
    b.update();
    ASSERT_TRUE(b.entity(idB));
    EXPECT_FALSE(b.world->parent(*b.entity(idB)));
    EXPECT_EQ(b.client.unresolvedParents(), std::set<EntityID>{idB});

    b.send(2, 1.1, {{idA, {{"Transform", t}}}, {idB, {{"Transform", t}, {"$parent", parentBytes(idA)}}}}, 1);
    b.update(0.1);
    ASSERT_TRUE(b.entity(idA));
    EXPECT_EQ(b.world->parent(*b.entity(idB)), b.entity(idA));
    EXPECT_TRUE(b.client.unresolvedParents().empty());

    // The parent leaves: the child survives at the roots.
    b.send(3, 1.2, {{idB, {{"Transform", t}}}}, 2);
    b.update(0.1);
    EXPECT_FALSE(b.entity(idA));
    ASSERT_TRUE(b.entity(idB));
    EXPECT_FALSE(b.world->parent(*b.entity(idB)));
    EXPECT_EQ(b.client.replicatedEntityCount(), 1u);

    // Parent links that form a cycle are refused and the apply still ends.
    b.send(4, 1.3,
           {{idA, {{"Transform", t}, {"$parent", parentBytes(idB)}}}, {idB, {{"Transform", t}, {"$parent", parentBytes(idA)}}}},
           3);
    b.update(0.1);
    const bool aUnderB = b.world->parent(*b.entity(idA)) == b.entity(idB);
    const bool bUnderA = b.world->parent(*b.entity(idB)) == b.entity(idA);
    EXPECT_NE(aUnderB, bUnderA);
    b.update(0.1);
}

TEST(NetClientApply, LocalReplicatedEntitiesTheServerLacksGoUnlessPendingGapsCoverThem) {
    for (bool covered : {false, true}) {
        ClientBench b;
        b.client.interpolationDelay = 0;
        const Entity local = b.world->spawn();
        b.world->add(Replicated({"Transform"}), local);
        ASSERT_TRUE(b.world->setEntityID(idB, local));
        NetSnapshot s(1, 1.0, {{idA, {{"Transform", transformBytes(vec3(0))}}}, {idC, {{"Transform", transformBytes(vec3(0))}}}});
        if (covered) {
            s.complete = false;
            s.pendingGaps = std::vector<int64_t>{1};  // between idA and idC
        }
        b.fragment(1, 0, 1, snapshotPayload(s.encoded(nullptr)));
        b.update();
        EXPECT_EQ(b.world->isAlive(local), covered) << covered;
        EXPECT_TRUE(b.entity(idA));
    }
}

TEST(NetClientApply, UndecodableComponentsWarnEscapedAndKeepTheirValue) {
    ClientBench b;
    b.client.interpolationDelay = 0;
    b.send(1, 1.0, {{idA, {{"NetLabel", labelBytes("kept")}}}});
    b.update();
    ASSERT_EQ(b.world->get<NetLabel>(*b.entity(idA))->text, "kept");
    LogCapture log;
    b.send(2, 1.1, {{idA, {{"NetLabel", Bytes{0xFF, 0x00}}, {"No\x1bSuch", Bytes{1}}}}}, 1);
    b.update(0.1);
    b.update(0.01);
    EXPECT_EQ(b.world->get<NetLabel>(*b.entity(idA))->text, "kept");
    std::vector<std::string> warnings = log.entries("warning: ");
    ASSERT_EQ(warnings.size(), 4u);  // both names, at each apply
    EXPECT_EQ(warnings[0].rfind("warning: can't decode NetLabel: ", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1], "warning: can't decode No\\x1bSuch: unknown component 'No\\x1bSuch'");
}

TEST(NetClientApply, ComponentsFollowTheServerAndReferencesResolveWhenTheirTargetArrives) {
    ClientBench b;
    b.client.interpolationDelay = 0;
    // idA's target is idB, which the client does not know yet.
    auto sender = std::make_shared<World>();
    const Entity target = sender->spawn();
    sender->setEntityID(idB, target);
    NetEntityMapping mapping(sender);
    const Bytes pointing = NetComponentCoder::encode(NetTarget{target, 2}, NetTransformEncoding::quantized, &mapping);
    b.send(1, 1.0, {{idA, {{"NetTarget", pointing}, {"NetLabel", labelBytes("a")}}}});
    b.update();
    const Entity a = *b.entity(idA);
    EXPECT_FALSE(b.world->isAlive(b.world->get<NetTarget>(a)->target));
    b.send(2, 1.1, {{idA, {{"NetTarget", pointing}}}, {idB, {{"NetLabel", labelBytes("b")}}}}, 1);
    b.update(0.1);
    EXPECT_EQ(b.world->get<NetTarget>(a)->target, b.entity(idB));
    EXPECT_FALSE(b.world->has<NetLabel>(a));  // dropped by the server
}

TEST(NetClientApply, UpdatesAcknowledgeTheNewestTickMarkMissingOnesAndDropAcknowledgedInputs) {
    ClientBench b;
    for (int i = 0; i < 3; ++i) b.client.sendInput(Bytes{uint8_t(i)});
    const NetReplicatedState state{{idA, {{"Transform", transformBytes(vec3(0))}}}};
    b.send(1, 1.0, state);
    b.send(4, 1.3, state, {}, 2);
    (void)b.raw.end->receive();
    b.update(0.01);
    EXPECT_EQ(b.client.keptInputCount(), 1u);
    std::optional<Bytes> update;
    for (NetDatagram& d : b.raw.end->receive())
        if (NetPacket::recognize(d.bytes) == Kind::clientUpdate) update = d.bytes;
    ASSERT_TRUE(update);
    std::span<const uint8_t> body = NetPacket::opened(*update, b.raw.key, NetPacket::Direction::clientToServer);
    ByteReader r(body);
    r.offset = NetPacket::prefixSize;
    NetConnection reader(b.net->now);
    reader.readHeader(r, b.net->now, update->size());
    EXPECT_EQ(r.little32(), 4u);
    EXPECT_EQ(r.varint64(), 0b011u);  // ticks 3 and 2 are missing, 1 is held
    EXPECT_EQ(r.little32(), 3u);      // the one input left, numbered 3
}

TEST(NetClientApply, AStateShownBeforeALateEarlierOneArrivesShowsWhatThatOneAdds) {
    // Tick 2 arrives after tick 3 was shown and puts an entity ahead of the
    // shown one in tick 3's display: each must still get its own transform.
    ClientBench b;
    const EntityID early(0, 5);
    b.client.interpolationDelay = 0;
    b.send(1, 1.0, {{idA, {{"Transform", transformBytes(vec3(1, 0, 0))}}}});
    b.send(3, 1.2, {{idA, {{"Transform", transformBytes(vec3(3, 0, 0))}}}}, 1);
    b.update();
    ASSERT_TRUE(b.entity(idA));
    EXPECT_NEAR(b.transform(idA).position.x, 3, 1e-3);
    EXPECT_FALSE(b.entity(early));

    b.send(2, 1.1, {{early, {{"Transform", transformBytes(vec3(0, 7, 0))}}},
                    {idA, {{"Transform", transformBytes(vec3(2, 0, 0))}}}});
    b.update();
    ASSERT_TRUE(b.entity(early));
    EXPECT_NEAR(b.transform(early).position.y, 7, 1e-3);
    EXPECT_NEAR(b.transform(idA).position.x, 3, 1e-3);
    // Later frames between snapshots show the same.
    b.update();
    EXPECT_NEAR(b.transform(early).position.y, 7, 1e-3);
    EXPECT_NEAR(b.transform(idA).position.x, 3, 1e-3);
}
