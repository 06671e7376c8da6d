/*
 * Builds a server and a client in one process, each with its own world and its own physics, and
 * runs them in lockstep. The entity is created on the server alone and reaches the client's world
 * through replication. Tests call tick() to advance both ends by one fixed step, then step their
 * own prediction, whose input the server takes up in a later tick. The link is either a simulated
 * loopback or a pair of transports supplied by the caller.
 */
#pragma once
// A server and a client world sharing one level, with the client's own
// character replicated and predicted.
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Prediction/NetPrediction.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineNet/Wire/NetError.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <functional>
#include <memory>

namespace quarn::test {

// Sizes are half extents, so a box reaches that far from its centre on both sides.
inline BodyDescriptor predictionBox(const vec3& centre, const vec3& halfExtents, MotionType motion) {
    BodyDescriptor d;
    d.motion = motion;
    d.pose = Pose(centre, Quat::identity);
    d.shape = ColliderShape::box(halfExtents);
    return d;
}

/// A floor with its top at 0 and a 0.2 m step from x 2 to 4, with a way
/// down on the far side.
inline void addPredictionLevel(PhysicsWorld& physics) {
    // The centre at -0.5 with a half height of 0.5 puts the top at 0. The step below spans 3 ± 1
    // in x and 0.1 ± 0.1 in height.
    physics.addBody(predictionBox({0, -0.5f, 0}, {50, 0.5f, 50}, MotionType::staticBody));
    physics.addBody(predictionBox({3, 0.1f, 0}, {1, 0.1f, 5}, MotionType::staticBody));
}

struct PredictionRig {
    static constexpr float dt = 1.0f / 60;

    std::shared_ptr<World> serverWorld = std::make_shared<World>();
    std::shared_ptr<World> clientWorld = std::make_shared<World>();
    // Stays null when the caller supplies the transports, and tick() then has no simulated clock
    // to advance.
    std::shared_ptr<LoopbackNetwork> net;
    std::unique_ptr<NetServer> server;
    std::unique_ptr<NetClient> client;
    PhysicsWorld serverPhysics, clientPhysics;
    Entity character;
    EntityID id;
    double now = 0;
    /// The server moves the character by the inputs it receives.
    bool appliesInputs = true;
    /// Runs after each server and client update on real sockets.
    std::function<void()> pump;

    explicit PredictionRig(LinkConditions conditions,
                           NetTransformEncoding encoding = NetTransformEncoding::exact, vec3 start = {0, 0.02f, 0})
        : net(LoopbackNetwork::make(conditions, 5)) {
        auto s = net->makeEndpoint();
        auto c = net->makeEndpoint();
        setUp(s, c, s->id(), encoding, start);
    }
    PredictionRig(std::shared_ptr<NetTransport> serverSocket, std::shared_ptr<NetTransport> clientSocket,
                  PeerID serverPeer, NetTransformEncoding encoding = NetTransformEncoding::exact,
                  vec3 start = {0, 0.02f, 0}) {
        setUp(std::move(serverSocket), std::move(clientSocket), serverPeer, encoding, start);
    }

    void setUp(std::shared_ptr<NetTransport> serverEnd, std::shared_ptr<NetTransport> clientEnd, PeerID serverPeer,
               NetTransformEncoding encoding, vec3 start) {
        // Both ends need the same level, since the client replays inputs against its own physics
        // and compares the result with the server's.
        addPredictionLevel(serverPhysics);
        addPredictionLevel(clientPhysics);
        server = std::make_unique<NetServer>(serverWorld, serverEnd, 3);
        server->compression = NetSnapshotCompression::none;
        client = std::make_unique<NetClient>(clientWorld, clientEnd, serverPeer, 4);
        character = serverWorld->spawn();
        serverWorld->add(Transform(start), character);
        serverWorld->add(CharacterController(), character);
        serverWorld->add(Replicated({"Transform", "CharacterController"}, 1, encoding), character);
        // Predictions are made with this ID before the client's world holds the entity.
        id = *serverWorld->ensureID(character);
    }

    /// The server applies the inputs it has, then both ends update.
    void tick() {
        now += dt;
        // The simulated link takes its time from here, so it has to move forward before either end
        // is updated.
        if (net) net->now = now;
        // Inputs are applied before the server's update so that the states it sends already
        // include them.
        for (NetClientID c : server->clients())
            for (const NetInputCommand& command : server->takeInputs(c, 64)) {
                // The commands are still taken from the server when they are not applied, so they
                // do not pile up.
                if (!appliesInputs) continue;
                NetCharacterInput input;
                try {
                    input = NetCharacterInput(std::span<const uint8_t>(command.bytes));
                } catch (const NetError&) {
                    // An input that does not decode is skipped, and the ones after it are still
                    // applied.
                    continue;
                }
                applyCharacterInput(serverPhysics, input, character, *serverWorld, dt);
            }
        // The server takes the absolute time but the client the time elapsed. The pump between
        // them can pass the server's packets on before the client looks for them.
        server->update(now);
        if (pump) pump();
        client->update(dt);
        if (pump) pump();
    }

    vec3 serverPosition() const { return serverWorld->get<Transform>(character)->position; }
    // Moves the character on the server alone; the client learns of it from a later state, which
    // is how tests provoke a prediction error.
    void teleport(const vec3& position) {
        serverWorld->modify<Transform>(character, [&](Transform& t) { t.position = position; });
    }
};

} // namespace quarn::test
