/*
 * Checks character prediction from the bytes of one input up to a client and a server running
 * together. The first tests pin the wire forms of inputs and controllers: their sizes, their
 * rounding and the text of each refusal. The later ones drive a PredictionRig, where tick() brings
 * server states to the client and the prediction's step() that follows reconciles with the newest
 * one, then moves the character at once by the new input. Inputs the server has not acknowledged
 * stay in the history and are replayed, and the stats tell how far that replay was from the
 * server.
 */
#include "EngineNet/Prediction/NetPrediction.h"

#include "EngineNet/Links/UDPTransport.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNetTests/NetTestSupport.h"
#include "EngineNetTests/Prediction/PredictionRig.h"
#include "EngineNetTests/Support/UDPRelay.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

/// Netting errors by their detail text.
std::string inputError(const Bytes& bytes) {
    // The decoded value is discarded because the constructor is run for its exception alone. A
    // different exception type would pass through and fail the calling test.
    try {
        (void)NetCharacterInput{std::span<const uint8_t>(bytes)};
    } catch (const NetError& e) {
        return e.text;
    }
    return "";
}

// The same probe for the controller's compact form. Tests also use it the other way round, to show
// that a form decodes without a NetError.
std::string controllerError(const Bytes& bytes) {
    try {
        (void)netDecodedCharacterController(bytes);
    } catch (const NetError& e) {
        return e.text;
    }
    return "";
}

/// A controller with every carried field away from its default.
CharacterController busyController() {
    // The widths matter to the malformed-form test: eight floats make 32 bytes, the mask
    // 0x00FF00FF has 24 significant bits and so takes four varint bytes, and -7 becomes 13 in
    // zigzag form, which takes one.
    CharacterController c(0.4f, 1.7f, 0.03f, 40, 0.3f, 1.5f, 6, 300, 0x00FF00FFu, -7);
    // This vector and the ground normal, ground velocity and launch velocity below account for 48
    // bytes, the vertical velocity for 4, and the three booleans for bits in the state byte.
    c.moveVelocity = {1, 0, -2};
    c.jump = true;
    c.verticalVelocity = -3.5f;
    c.isGrounded = true;
    c.groundNormal = {0, 0.8f, 0.6f};
    c.groundVelocity = {0.5f, 0, 0};
    c.isSliding = true;
    c.launchVelocity = {0, 1, 0};
    // The fields from here on fit the optional climbing section: five floats in 20 bytes, four
    // vectors in 48, then one byte for the mode and one for the six booleans, 70 in all.
    c.crouchHeight = 0.9f;
    c.crouchSpeedScale = 0.4f;
    c.grabLedges = true;
    c.climbSpeed = 3;
    c.mantleTime = 0.5f;
    c.crouch = true;
    c.grabLedge = true;
    c.mantle = true;
    c.drop = true;
    c.mode = CharacterMode::climbing;
    c.isCrouching = true;
    c.ledgePoint = {1, 2, 3};
    c.ledgeNormal = {0, 0, -1};
    c.mantleFrom = {4, 5, 6};
    c.mantleTo = {7, 8, 9};
    c.mantleProgress = 0.25f;
    return c;
}

/// Steps the rig without input until the predictor knows its character.
void untilPredicting(PredictionRig& rig, NetCharacterPrediction& prediction, int limit = 120) {
    // The tick comes first so that a state it delivers is there for the step to reconcile with.
    // The loop ends at the first known position, so callers start right after the first
    // reconciliation; the limit of 120 is two seconds of ticks.
    for (int i = 0; i < limit && !prediction.position(); ++i) {
        rig.tick();
        prediction.step({});
    }
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
    ASSERT_TRUE(prediction.position());
}

/// Updates both ends without new input until the newest state acknowledges
/// every input sent, then reconciles.
void settle(PredictionRig& rig, NetCharacterPrediction& prediction) {
    // No step is taken here, so the history can only shrink and the display offset does not decay.
    // Tests that read the offset after settling rely on this.
    for (int i = 0; i < 60; ++i) rig.tick();
    prediction.reconcile();
}

} // namespace

TEST(NetCharacterInput, WireFormRoundsClampsAndRefusesMalformedBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One flag byte is followed by x and z as little-endian 16-bit millimetres. 1.5 m is 1500, or
    // 0x05DC, written dc 05; 40 m is held to 32767 and -40 m to -32767, written 01 80. Values that
    // are not finite become 0. Halves round away from zero: 0.5 mm gives 1 and -1.5 mm gives -2.
    const struct {
        NetCharacterInput input;
        const char* wire;
    } encodings[] = {
        {{{1.5f, -0.0004f}, true}, "01 dc 05 00 00"},
        {{{40, -40}, false}, "00 ff 7f 01 80"},
        {{{nan, std::numeric_limits<float>::infinity()}, false}, "00 00 00 00 00"},
        {{{0.0005f, -0.0015f}, false}, "00 01 00 fe ff"},
    };
    // Decoding has to give the quantized input, not the one passed in. A client that predicted
    // with unrounded values would move differently from the server, which sees the rounded ones.
    for (const auto& e : encodings) {
        EXPECT_EQ(hex(e.input.encoded()), e.wire);
        const NetCharacterInput back{std::span<const uint8_t>(e.input.encoded())};
        EXPECT_EQ(back, e.input.quantized());
    }
    EXPECT_EQ(NetCharacterInput({1.5f, -0.0004f}, true).quantized(), NetCharacterInput({1.5f, 0}, true));
    EXPECT_EQ(NetCharacterInput({40, -40}, false).quantized(), NetCharacterInput({32.767f, -32.767f}, false));

    // Bit 0 of the first byte is the jump, so 2 sets a bit with no meaning and is refused. Four
    // bytes are one too few and six are one too many.
    const struct {
        Bytes bytes;
        const char* error;
    } refusals[] = {
        {{}, "truncated"},
        {{2, 0, 0, 0, 0}, "input flags"},
        {{1, 0, 0, 0}, "truncated"},
        {{1, 0, 0, 0, 0, 0}, "trailing bytes"},
    };
    for (const auto& r : refusals) EXPECT_EQ(inputError(r.bytes), r.error) << hex(r.bytes);

    CharacterController c;
    // The 9 in y shows that apply() overwrites the whole vector: the input holds x and z, and y
    // comes out as 0.
    c.moveVelocity = {9, 9, 9};
    NetCharacterInput({2, -3}, true).apply(c);
    EXPECT_EQ(c.moveVelocity, vec3(2, 0, -3));
    EXPECT_TRUE(c.jump);
}

TEST(NetCharacterController, CompactFormCarriesTheClimbingSectionOnlyWhenNeeded) {
    const CharacterController plain;
    const Bytes plainBytes = netEncodedCharacterController(plain);
    // 32 bytes of floats, 5 for the mask, 1 for the iterations, 48 of vectors, 4 for the vertical
    // velocity and 1 state byte add up to 91. The state byte comes last here, and a value below 8
    // means that the bit announcing a climbing section is clear.
    EXPECT_EQ(plainBytes.size(), 91u);
    EXPECT_LT(plainBytes.back(), 8);
    EXPECT_EQ(netDecodedCharacterController(plainBytes), plain);

    // One field away from its default is enough to bring in the whole section, whether it is a
    // boolean like crouch or a float like mantleProgress.
    CharacterController crouching;
    crouching.crouch = true;
    CharacterController mantling;
    mantling.mantleProgress = 0.1f;
    constexpr std::size_t climbingBytes = 20 + 48 + 2;
    EXPECT_EQ(netEncodedCharacterController(crouching).size(), plainBytes.size() + climbingBytes);
    for (const CharacterController& c : {crouching, mantling, busyController()}) {
        const Bytes bytes = netEncodedCharacterController(c);
        // Stepping back over the 70 section bytes and one more lands on the state byte, whose bit
        // 3 tells the reader that the section follows.
        EXPECT_TRUE(bytes[bytes.size() - climbingBytes - 1] & 8);
        EXPECT_EQ(netDecodedCharacterController(bytes), c);
    }

    // Body handles name bodies of one world and stay behind.
    CharacterController standing = busyController();
    // Both handles are set, yet the bytes equal those of the controller without them, and decoding
    // gives their defaults.
    standing.groundBody = BodyID{3};
    standing.ledgeBody = BodyID{4};
    EXPECT_EQ(netEncodedCharacterController(standing), netEncodedCharacterController(busyController()));
    EXPECT_EQ(netDecodedCharacterController(netEncodedCharacterController(standing)), busyController());

    // The component coder takes the compact form for the component's name.
    ComponentRegistry::registerTypes<CharacterController>();
    // The quantized setting concerns transforms. The controller still gets the same bytes as from
    // a direct call.
    EXPECT_EQ(NetComponentCoder::encode(AnyComponent(busyController()), NetTransformEncoding::quantized), netEncodedCharacterController(busyController()));
    AnyComponent decoded = NetComponentCoder::decode(netEncodedCharacterController(busyController()), "CharacterController");
    ASSERT_TRUE(decoded.as<CharacterController>());
    EXPECT_EQ(*decoded.as<CharacterController>(), busyController());
}

TEST(NetCharacterController, MalformedCompactFormsAreRefused) {
    // Its mask takes four varint bytes and its iterations one.
    const Bytes full = netEncodedCharacterController(busyController());
    // The state byte follows the floats, the two varints, the vectors and the vertical velocity,
    // so it sits at 89. With the 70 section bytes the form is 160 long, and the assertion stops
    // the test if the layout has moved, since the patches below would then hit other fields.
    const std::size_t stateOffset = 32 + 4 + 1 + 48 + 4;
    ASSERT_EQ(full.size(), stateOffset + 1 + 70);
    auto with = [&](std::size_t offset, uint8_t value) {
        Bytes b = full;
        b[offset] = value;
        return b;
    };
    // Rebuilds the form with other varints in rows 2 and 3.
    auto varints = [&](uint64_t mask, uint64_t iterations) {
        // The tail is taken from offset 37, past the original four-byte mask and one-byte
        // iteration count, so the new varints may have other lengths without disturbing what
        // follows.
        ByteWriter w;
        w.append(std::span<const uint8_t>(full).first(32));
        w.varint64(mask);
        w.varint64(iterations);
        w.append(std::span<const uint8_t>(full).subspan(32 + 4 + 1));
        return w.bytes;
    };
    Bytes trailing = full;
    trailing.push_back(0);
    // Each case breaks one rule: state bit 16 lies just above the climbing bit, mode 4 is out of
    // range, and 64 is the first bit beyond the six booleans. A mask must fit 32 bits. The
    // iteration count must lie within 1048575 either side of zero, and the smallest int64 is
    // included because it has no positive counterpart to compare by.
    const struct {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {with(stateOffset, 16), "character flags"},
        {with(full.size() - 2, 4), "character mode"},
        {with(full.size() - 1, 64), "character flags"},
        {varints(uint64_t(1) << 32, 2), "collision mask"},
        {varints(0xFFFFFFFFu, zigzagEncoded(1048576)), "iterations"},
        {varints(0xFFFFFFFFu, zigzagEncoded(-1048576)), "iterations"},
        {varints(0xFFFFFFFFu, zigzagEncoded(std::numeric_limits<int64_t>::min())), "iterations"},
        {trailing, "character trailing bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(controllerError(c.bytes), c.error) << hex(c.bytes);
    // The limit itself is still accepted, which together with the refusal of -1048576 above fixes
    // the lower bound exactly.
    EXPECT_EQ(netDecodedCharacterController(varints(0xFFFFFFFFu, zigzagEncoded(-1048575))).maxIterations, -1048575);

    // Every proper prefix has to be refused as truncated, including the one that ends right after
    // the state byte: its climbing bit promises 70 more bytes, so it can't pass for a plain
    // controller.
    for (const Bytes& form : {full, netEncodedCharacterController({})})
        for (std::size_t n = 0; n < form.size(); ++n)
            EXPECT_EQ(controllerError(Bytes(form.begin(), form.begin() + std::ptrdiff_t(n))), "truncated") << n;
}

// Whatever a scene or a script sets, the server writes a form every client
// reads: the iteration count is held to what the reader takes, and the
// controller sweeps the same (below 1 means one sweep).
TEST(NetCharacterController, EveryIterationCountIsWrittenAsOneTheReaderTakes) {
    const int64_t top = 1048575;
    // The writer clamps where the reader refuses. 1048576 goes out as 1048575, and the smallest
    // int64 as -1048575.
    const struct {
        int64_t set, sent;
    } cases[] = {
        {4, 4},
        {top, top},
        {top + 1, top},
        {std::numeric_limits<int64_t>::max(), top},
        {-top, -top},
        {-top - 1, -top},
        {std::numeric_limits<int64_t>::min(), -top},
    };
    for (const auto& c : cases) {
        CharacterController controller = busyController();
        controller.maxIterations = c.set;
        const Bytes bytes = netEncodedCharacterController(controller);
        EXPECT_EQ(controllerError(bytes), "") << c.set;
        // The controller is changed to the expected count before comparing, so the equality also
        // proves that clamping left the other fields alone.
        controller.maxIterations = c.sent;
        EXPECT_EQ(netDecodedCharacterController(bytes), controller) << c.set;
        // Through the component coder, as a client applies a server state.
        ComponentRegistry::registerTypes<CharacterController>();
        controller.maxIterations = c.set;
        const AnyComponent applied = NetComponentCoder::decode(
            NetComponentCoder::encode(AnyComponent(controller), NetTransformEncoding::quantized), "CharacterController");
        ASSERT_TRUE(applied.as<CharacterController>()) << c.set;
        EXPECT_EQ(applied.as<CharacterController>()->maxIterations, c.sent);
    }

    // A client predicting such a character takes the server's states.
    PredictionRig rig(LinkConditions::perfect());
    // The server leaves the character where it is, so the test depends on whether its states can
    // be read and not on how it moves.
    rig.appliesInputs = false;
    // 1 << 21 is 2097152, about twice what the reader takes. Without clamping on the server, the
    // client would refuse the controller and have nothing to predict from.
    rig.serverWorld->modify<CharacterController>(rig.character, [](CharacterController& c) { c.maxIterations = 1 << 21; });
    NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
    for (int i = 0; i < 60; ++i) {
        rig.tick();
        prediction.step(NetCharacterInput({1, 0}, false));
    }
    EXPECT_TRUE(prediction.position());
    EXPECT_GT(prediction.stats().reconciliations, 0);
}

TEST(NetCharacterServer, AnInputMovesTheCharacterAndPushesABox) {
    World world;
    PhysicsWorld physics;
    addPredictionLevel(physics);
    // The box rests on the floor with its near face at x -0.95, in the path of a character that
    // starts at 0 and walks towards negative x.
    const BodyID box = physics.addBody(predictionBox({-1.2f, 0.25f, 0}, vec3(0.25f), MotionType::dynamic));
    Entity character = world.spawn(Transform({0, 0.02f, 0}), CharacterController());
    // The character moves before the physics step, so a push given to the box is carried out in
    // the same iteration. Sixty rounds make one second, in which -2 m/s would cover 2 m on open
    // floor.
    for (int i = 0; i < 60; ++i) {
        applyCharacterInput(physics, NetCharacterInput({-2, 0}, false), character, world, PredictionRig::dt);
        physics.step(PredictionRig::dt);
    }
    EXPECT_LT(world.get<Transform>(character)->position.x, -0.5f);
    EXPECT_EQ(world.get<CharacterController>(character)->moveVelocity, vec3(-2, 0, 0));
    // The margin of a millimetre beyond the starting -1.2 keeps small settling movements from
    // passing as a push.
    EXPECT_LT(physics.pose(box)->position.x, -1.201f);

    // Entities lacking either component are left as they are.
    Entity noController = world.spawn(Transform({5, 1, 0}));
    Entity noTransform = world.spawn(CharacterController());
    applyCharacterInput(physics, NetCharacterInput({3, 0}, true), noController, world, PredictionRig::dt);
    applyCharacterInput(physics, NetCharacterInput({3, 0}, true), noTransform, world, PredictionRig::dt);
    EXPECT_EQ(world.get<Transform>(noController)->position, vec3(5, 1, 0));
    EXPECT_EQ(*world.get<CharacterController>(noTransform), CharacterController());
    EXPECT_FALSE(world.has<Transform>(noTransform));
}

TEST(NetCharacterPrediction, BeforeAnyStateStepsSendAndRememberButWriteNothing) {
    PredictionRig rig(LinkConditions::perfect());
    NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
    // Constructing the prediction is what enters the entity here, before the client has received
    // it.
    EXPECT_TRUE(rig.client->predictedEntities.contains(rig.id));
    EXPECT_EQ(prediction.smoothing(), 0.1f);
    // Sequence numbers start at 1 and rise by one per step, even while there is no character to
    // move. No tick has run, so no state can have arrived.
    EXPECT_EQ(prediction.step(NetCharacterInput({1, 0}, false)), 1u);
    EXPECT_EQ(prediction.step(NetCharacterInput({1, 0}, false)), 2u);
    EXPECT_EQ(prediction.history().size(), 2u);
    EXPECT_EQ(prediction.history().back().input, NetCharacterInput({1, 0}, false));
    EXPECT_FALSE(prediction.position());
    EXPECT_FALSE(prediction.controller());
    EXPECT_EQ(rig.clientWorld->entityCount(), 0);
    EXPECT_EQ(prediction.stats(), NetCharacterPrediction::Stats{});

    // Numbers given or set stay finite.
    for (float dt : {std::numeric_limits<float>::quiet_NaN(), -1.0f})
        EXPECT_EQ(NetCharacterPrediction(*rig.client, rig.clientPhysics, rig.id, dt).dt(), 0.0f);
    // A refused value leaves the current smoothing in place, unlike the constructor's dt, which
    // falls back to 0.
    for (float refused : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f}) {
        prediction.setSmoothing(refused);
        EXPECT_EQ(prediction.smoothing(), 0.1f);
    }
}

TEST(NetCharacterPrediction, OverARoundTripTheCharacterMovesAtOnceAndReconcilesOncePerTick) {
    // The delay is 50 ms each way, three ticks, so an input and the state that answers it take
    // about 100 ms together.
    PredictionRig rig({.latency = 0.05});
    NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
    untilPredicting(rig, prediction);
    const int64_t reconciled = prediction.stats().reconciliations;
    // Taking the first state counts as a reconciliation, although there was no prediction to
    // compare it with.
    EXPECT_EQ(reconciled, 1);
    ASSERT_TRUE(rig.clientWorld->entity(rig.id));
    const Entity shown = *rig.clientWorld->entity(rig.id);
    const vec3 before = *prediction.position();
    const vec3 serverBefore = rig.serverPosition();

    rig.tick();
    prediction.step(NetCharacterInput({2, 0}, false));
    // One step at 2 m/s covers 2/60 m, about 33 mm. The input was sent after the server's update
    // in this tick, so the server's character can't have moved yet.
    EXPECT_NEAR(prediction.position()->x - before.x, 2 * PredictionRig::dt, 1e-4f);
    EXPECT_EQ(rig.serverPosition().x, serverBefore.x);
    // The world shows the predicted position plus the display offset. A correction can then change
    // the prediction at once while the visible character eases over.
    EXPECT_EQ(rig.clientWorld->get<Transform>(shown)->position, *prediction.position() + prediction.displayOffset());
    EXPECT_EQ(rig.clientWorld->get<CharacterController>(shown), prediction.controller());

    // A second step before the next state finds the tick reconciled.
    const int64_t afterFirst = prediction.stats().reconciliations;
    prediction.step(NetCharacterInput({2, 0}, false));
    EXPECT_EQ(prediction.stats().reconciliations, afterFirst);
    EXPECT_EQ(prediction.reconciledTick(), rig.client->latestTick());

    // The server catches up about a round trip later; history holds what it has not seen.
    for (int i = 0; i < 12; ++i) {
        rig.tick();
        prediction.step(NetCharacterInput({2, 0}, false));
    }
    EXPECT_GT(rig.serverPosition().x, serverBefore.x);
    EXPECT_LT(rig.serverPosition().x, prediction.position()->x - 0.05f);
    EXPECT_GE(prediction.history().size(), 4u);
    // Fourteen steps carried movement: the two above and these twelve. A larger history would mean
    // that the earlier idle inputs had not been acknowledged.
    EXPECT_LE(prediction.history().size(), 14u);
    EXPECT_GT(prediction.stats().replayedSteps, 0);
    // The replay ran and reproduced the prediction, so the delay alone causes no correction.
    EXPECT_EQ(prediction.stats().corrections, 0);
}

TEST(NetCharacterPrediction, OnlyErrorsAboveATenthOfAMillimetreAreCorrected) {
    PredictionRig rig(LinkConditions::perfect());
    NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
    untilPredicting(rig, prediction);
    // The character starts 0.02 m above the floor and needs time to come to rest before its
    // position can serve as a reference.
    for (int i = 0; i < 60; ++i) {
        rig.tick();
        prediction.step({});
    }
    settle(rig, prediction);
    ASSERT_TRUE(prediction.history().empty());
    const vec3 still = *prediction.position();
    // An exact zero is needed so that the teleport by 1e-4 gives an error of exactly 1e-4, right
    // on the threshold.
    ASSERT_EQ(still.x, 0.0f);

    rig.teleport(still + vec3(1e-4f, 0, 0));
    settle(rig, prediction);
    // An error equal to the threshold is measured but not counted, so the comparison is strict.
    EXPECT_EQ(prediction.stats().lastError, 1e-4f);
    EXPECT_EQ(prediction.stats().corrections, 0);
    EXPECT_EQ(prediction.displayOffset(), vec3());

    // The target is 3e-4 from the start, yet the error is 2e-4: the earlier 1e-4 was taken into
    // the prediction although it did not count as a correction.
    rig.teleport(still + vec3(3e-4f, 0, 0));
    settle(rig, prediction);
    EXPECT_NEAR(prediction.stats().lastError, 2e-4f, 1e-7f);
    EXPECT_EQ(prediction.stats().maxError, prediction.stats().lastError);
    EXPECT_EQ(prediction.stats().corrections, 1);
    // The offset is the old position minus the new one, hence negative. Its full size remains
    // because settle() takes no step that would decay it.
    EXPECT_NEAR(prediction.displayOffset().x, -2e-4f, 1e-7f);
}

TEST(NetCharacterPrediction, TheVisibleCorrectionDecaysOverTheSmoothingTime) {
    // With a smoothing time of 0 the offset vanishes at once. With 0.1 s, one step leaves
    // exp(-1/6), about 0.846 of it.
    const struct {
        float smoothing;
        float remaining;
    } cases[] = {{0, 0}, {0.1f, std::exp(-PredictionRig::dt / 0.1f)}};
    for (const auto& c : cases) {
        PredictionRig rig(LinkConditions::perfect());
        NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
        prediction.setSmoothing(c.smoothing);
        untilPredicting(rig, prediction);
        for (int i = 0; i < 60; ++i) {
            rig.tick();
            prediction.step({});
        }
        settle(rig, prediction);
        const vec3 still = *prediction.position();
        rig.teleport(still + vec3(0, 0, 1));
        // The teleported state arrives, then the step reconciles and decays.
        for (int i = 0; i < 5 && prediction.stats().corrections == 0; ++i) {
            rig.tick();
            prediction.step({});
        }
        // The loop stopped at the first correction, so exactly one step of decay has been applied.
        // Of the 1 m offset, 0.846 m remains and the visible character stands near z 0.154.
        ASSERT_EQ(prediction.stats().corrections, 1) << c.smoothing;
        EXPECT_NEAR(prediction.displayOffset().z, -c.remaining, 1e-4f) << c.smoothing;
        const Entity shown = *rig.clientWorld->entity(rig.id);
        EXPECT_NEAR(rig.clientWorld->get<Transform>(shown)->position.z, 1 - c.remaining, 1e-4f) << c.smoothing;
    }
}

TEST(NetCharacterPrediction, APerfectLinkNeedsNoCorrectionOnlyWithExactTransforms) {
    // Quantized positions differ from a perfect prediction by up to half a
    // millimetre per axis, above the correction threshold.
    const struct {
        NetTransformEncoding encoding;
        bool corrects;
    } cases[] = {{NetTransformEncoding::exact, false}, {NetTransformEncoding::quantized, true}};
    for (const auto& c : cases) {
        PredictionRig rig({.latency = 0.05}, c.encoding);
        NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
        for (int i = 0; i < 600; ++i) {
            rig.tick();
            // Over the step and back, with a jump now and then.
            const float x = (i / 150) % 2 == 0 ? 3.0f : -3.0f;
            prediction.step(NetCharacterInput({x, 0.5f}, i % 97 == 40));
        }
        settle(rig, prediction);
        EXPECT_GT(prediction.stats().reconciliations, 200);
        if (c.corrects) {
            EXPECT_GT(prediction.stats().corrections, 0);
            EXPECT_LT(prediction.stats().maxError, 0.01f);
            // Half a millimetre on three axes is at most about 0.87 mm in length, which stays
            // under this bound.
            EXPECT_LT(length(*prediction.position() - rig.serverPosition()), 0.001f);
        } else {
            // Exact equality is possible because both ends run the same movement code on the same
            // level with the same inputs, starting from unrounded states.
            EXPECT_EQ(prediction.stats().corrections, 0);
            EXPECT_EQ(prediction.stats().maxError, 0);
            EXPECT_EQ(*prediction.position(), rig.serverPosition());
        }
    }
}

TEST(NetCharacterPrediction, ALossyReorderingUDPRelayStillAgreesWithTheServer) {
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    auto serverSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    auto clientSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    UDPRelay relay(serverSocket->port(), 0.1, 0.05, 0.1, 11);
    // The client is given the relay's port as its peer, not the server's, so its packets pass
    // through the relay.
    PredictionRig rig(serverSocket, clientSocket, clientSocket->peer("127.0.0.1", relay.port()));
    rig.pump = [&] { relay.pump(); };
    NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
    for (int i = 0; i < 300; ++i) {
        rig.tick();
        prediction.step(NetCharacterInput({i < 150 ? 3.0f : -2.0f, 0}, i == 100));
    }
    settle(rig, prediction);
    ASSERT_EQ(rig.client->state().kind, NetClientState::Kind::connected);
    // The relay must really have lost packets, or the agreement below would prove nothing about
    // loss.
    EXPECT_GT(relay.dropped(), 0);
    EXPECT_EQ(prediction.stats().corrections, 0);
    EXPECT_EQ(*prediction.position(), rig.serverPosition());
}

TEST(NetCharacterPrediction, StatesWithoutAUsableTransformOrControllerAreWaitedOut) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case takes away one thing the prediction needs, either by leaving a component out of
    // replication or by putting a NaN into it.
    const struct {
        const char* name;
        std::function<void(PredictionRig&)> spoil;
    } cases[] = {
        {"no controller replicated",
         [](PredictionRig& rig) { rig.serverWorld->add(Replicated({"Transform"}, 1, NetTransformEncoding::exact), rig.character); }},
        {"no transform replicated",
         [](PredictionRig& rig) { rig.serverWorld->add(Replicated({"CharacterController"}), rig.character); }},
        {"position not finite", [nan](PredictionRig& rig) { rig.teleport({nan, 0, 0}); }},
        {"controller not finite",
         [nan](PredictionRig& rig) {
             rig.serverWorld->modify<CharacterController>(rig.character, [nan](CharacterController& c) { c.radius = nan; });
         }},
    };
    for (const auto& c : cases) {
        PredictionRig rig(LinkConditions::perfect());
        // The server's own moves would mend what the case spoils.
        rig.appliesInputs = false;
        // The state is spoiled before the first tick, so the client has no earlier usable one to
        // start from.
        c.spoil(rig);
        NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
        for (int i = 0; i < 60; ++i) {
            rig.tick();
            prediction.step(NetCharacterInput({1, 0}, false));
        }
        // Snapshots did arrive, so the missing position comes from their content and not from a
        // silent link.
        EXPECT_GT(rig.client->stats().snapshots, 0) << c.name;
        EXPECT_FALSE(prediction.position()) << c.name;
        EXPECT_EQ(prediction.stats().reconciliations, 0) << c.name;
        // Without a reconciliation nothing is dropped from the history, so all 60 inputs are still
        // there.
        EXPECT_EQ(prediction.history().size(), 60u) << c.name;
    }
}
