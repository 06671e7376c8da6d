/*
 * Checks the network statistics report: its overlay text, its JSON form and the values a client
 * and a server put into it. Hand-made reports show which optional fields add or change a line, and
 * a live rig then shows which of those fields each end fills. Reports also go through JSON text
 * and back, where an absent optional has to stay absent.
 */
#include "EngineNet/Prediction/NetStats.h"

#include "EngineNetTests/Prediction/PredictionRig.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

// Going through compact text, and not just the value tree, also puts the writer and the parser to
// the test. Comparing the result with the original requires numbers to survive as text without
// loss.
NetStatsReport throughJSON(const NetStatsReport& report) {
    const JSONValue json = JSONValueEncoder().encode(report);
    return JSONValueDecoder().decode<NetStatsReport>(JSONValue::parse(JSONWriter::compact(json)));
}

} // namespace

TEST(NetStatsReport, AnUnconnectedClientReportsNothingButItsBuffer) {
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    auto server = net->makeEndpoint();
    // The peer is a bare endpoint with no NetServer behind it and the client is not updated, so no
    // connection can form.
    NetClient client(std::make_shared<World>(), net->makeEndpoint(), server->id(), 1);
    const NetStatsReport r = client.statsReport();
    EXPECT_EQ(r.name, "client");
    EXPECT_FALSE(r.connected);
    EXPECT_FALSE(r.rttMs);
    EXPECT_EQ(r.lossPercent, 0);
    EXPECT_EQ(r.bytesIn + r.bytesOut + r.packetsIn + r.packetsOut, 0);
    EXPECT_EQ(r.bytesInPerSecond + r.bytesOutPerSecond, 0);
    EXPECT_FALSE(r.bufferedMs);
    // An unknown round trip is printed as a dash. The buffer line appears because a client has an
    // interpolation delay, 100 ms here, while the corrections line is missing because no
    // prediction was passed in.
    EXPECT_EQ(r.overlayLines(), (std::vector<std::string>{
                                    "Net client (disconnected)",
                                    "RTT -  loss 0.0%",
                                    "in 0.0  out 0.0 kbit/s",
                                    "snapshots 0  entities 0",
                                    "buffer 0/100 ms  0 snapshots  starved 0",
                                }));
    const JSONValue json = JSONValueEncoder().encode(r);
    // Absent optionals leave their key out of the document.
    for (const char* key : {"reconciliations", "corrections", "lastCorrection", "rttMs", "lastSnapshotBytes"})
        EXPECT_FALSE(json.member(key)) << key;
    EXPECT_TRUE(json.member("interpolationDelayMs"));
    EXPECT_EQ(throughJSON(r), r);
}

TEST(NetStatsReport, OverlayLinesFollowWhatIsPresent) {
    // The values are chosen to show rounding and units: 99.6 ms prints as 100, 12.34 percent as
    // 12.3, and 12500 bytes per second times 8 is 100.0 kbit/s.
    NetStatsReport base;
    base.name = "server \u2192 client 2";
    base.connected = true;
    base.rttMs = 99.6;
    base.lossPercent = 12.34;
    base.bytesInPerSecond = 12500;
    base.bytesOutPerSecond = 12500;
    base.snapshots = 10;
    base.lastSnapshotBytes = 812;
    const struct {
        std::function<void(NetStatsReport&)> change;
        std::vector<std::string> lines;
    } cases[] = {
        {[](NetStatsReport&) {},
         {"Net server \u2192 client 2", "RTT 100 ms  loss 12.3%", "in 100.0  out 100.0 kbit/s",
          "snapshots 10  last 812 B"}},
        {[](NetStatsReport& r) { r.deferredEntities = 3; },
         {"Net server \u2192 client 2", "RTT 100 ms  loss 12.3%", "in 100.0  out 100.0 kbit/s",
          "snapshots 10  last 812 B  deferred 3"}},
        {[](NetStatsReport& r) {
             // A deferred count of zero prints nothing, and the entity count stays hidden while
             // the size of the last snapshot is known.
             r.deferredEntities = 0;
             r.entities = 4;
         },
         {"Net server \u2192 client 2", "RTT 100 ms  loss 12.3%", "in 100.0  out 100.0 kbit/s",
          "snapshots 10  last 812 B"}},
        {[](NetStatsReport& r) {
             // With the snapshot size gone, the entity count takes its place. 66.7 ms of buffer
             // rounds to 67, the corrections line reads corrections over reconciliations, and an
             // error of 0.0126 m prints as 0.013.
             r.lastSnapshotBytes.reset();
             r.entities = 4;
             r.interpolationDelayMs = 100;
             r.bufferedMs = 66.7;
             r.bufferedSnapshots = 2;
             r.starvedFrames = 1;
             r.corrections = 3;
             r.reconciliations = 40;
             r.lastCorrection = 0.0126;
         },
         {"Net server \u2192 client 2", "RTT 100 ms  loss 12.3%", "in 100.0  out 100.0 kbit/s",
          "snapshots 10  entities 4", "buffer 67/100 ms  2 snapshots  starved 1", "corrections 3/40  error 0.013 m"}},
    };
    for (const auto& c : cases) {
        NetStatsReport r = base;
        c.change(r);
        EXPECT_EQ(r.overlayLines(), c.lines);
        EXPECT_EQ(throughJSON(r), r);
    }

    // A document without a required key is refused.
    std::string lacking = JSONWriter::compact(JSONValueEncoder().encode(base));
    // The search includes the closing quote, so it can't match bytesInPerSecond. The new key has
    // the same nine characters with its quotes, which keeps the text valid JSON and leaves the
    // decoder to refuse it.
    lacking.replace(lacking.find("\"bytesIn\""), 9, "\"bytesXn\"");
    EXPECT_THROW(JSONValueDecoder().decode<NetStatsReport>(JSONValue::parse(lacking)), DecodingError);
}

TEST(NetStatsReport, BothEndsOfALiveLinkFillTheirFields) {
    PredictionRig rig({.latency = 0.05});
    NetCharacterPrediction prediction(*rig.client, rig.clientPhysics, rig.id, PredictionRig::dt);
    for (int i = 0; i < 120; ++i) {
        rig.tick();
        prediction.step(NetCharacterInput({1, 0}, false));
    }
    // An ID that no client holds gives an empty optional, not a blank report.
    EXPECT_FALSE(rig.server->statsReport(NetClientID{9}));
    const std::optional<NetStatsReport> server = rig.server->statsReport(NetClientID{1});
    ASSERT_TRUE(server);
    EXPECT_EQ(server->name, "server \u2192 client 1");
    EXPECT_TRUE(server->connected);
    ASSERT_TRUE(server->rttMs);
    // Two delays of 50 ms make 100 ms. The tolerance leaves room for both ends acting only once
    // per tick of about 17 ms.
    EXPECT_NEAR(*server->rttMs, 100, 25);
    EXPECT_GT(server->snapshots, 30);
    EXPECT_EQ(server->lastSnapshotBytes, rig.server->lastSnapshotWireBytes().at(NetClientID{1}));
    EXPECT_EQ(server->deferredEntities, 0);
    EXPECT_GT(server->bytesOutPerSecond, 0);
    EXPECT_EQ(server->bytesOut, rig.server->connectionStats(NetClientID{1})->bytesSent);
    // The server does not interpolate, so its report has no buffer line and no corrections line,
    // which leaves four.
    EXPECT_FALSE(server->interpolationDelayMs);
    EXPECT_EQ(server->overlayLines().size(), 4u);

    // Passing the prediction is what fills the correction fields, and with them the sixth overlay
    // line.
    const NetStatsReport client = rig.client->statsReport(&prediction);
    EXPECT_EQ(client.name, "client 1");
    EXPECT_TRUE(client.connected);
    EXPECT_EQ(client.snapshots, rig.client->stats().snapshots);
    EXPECT_EQ(client.bytesIn, rig.client->connectionStats()->bytesReceived);
    EXPECT_EQ(client.entities, 1);
    EXPECT_EQ(client.unresolvedParents, 0);
    ASSERT_TRUE(client.bufferedMs);
    EXPECT_GE(*client.bufferedMs, 0);
    EXPECT_LE(*client.bufferedMs, 150);
    EXPECT_EQ(client.reconciliations, prediction.stats().reconciliations);
    EXPECT_EQ(client.corrections, 0);
    EXPECT_EQ(client.lastCorrection, 0);
    const std::vector<std::string> lines = client.overlayLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Net client 1");
    // Only the start of the line is compared, because the number of reconciliations after the
    // slash depends on how many states arrived.
    EXPECT_EQ(lines[5].rfind("corrections 0/", 0), 0u) << lines[5];
    EXPECT_EQ(throughJSON(client), client);
}
