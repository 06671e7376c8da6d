/*
 * Builds the link health report for a client or a server and turns it into overlay text or keyed
 * data. The two statsReport() methods copy counters from live connection and replication state
 * into a plain NetStatsReport, converting seconds to milliseconds and fractions to percent. Fields
 * that a side doesn't have stay empty, and overlayLines() uses that emptiness to choose what to
 * print. encode() and decode() must agree on each key and on which keys may be absent.
 */
#include "EngineNet/Prediction/NetStats.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineNet/Prediction/NetPrediction.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/Replication/NetServer.h"

#include <algorithm>
#include <tuple>

namespace quarn {

namespace {

// Bytes to bits, then thousands: 12500 bytes per second is 100 kbit/s.
double statsKilobits(double bytesPerSecond) { return bytesPerSecond * 8 / 1000; }

} // namespace

std::vector<std::string> NetStatsReport::overlayLines() const {
    std::vector<std::string> lines;
    lines.reserve(6);
    lines.push_back("Net " + name + (connected ? "" : " (disconnected)"));
    lines.push_back("RTT " + (rttMs ? posixFormatted("%.0f ms", *rttMs) : std::string("-")) +
                    posixFormatted("  loss %.1f%%", lossPercent));
    lines.push_back("in " + posixFormatted("%.1f", statsKilobits(bytesInPerSecond)) + "  out " +
                    posixFormatted("%.1f", statsKilobits(bytesOutPerSecond)) + " kbit/s");
    std::string flow = "snapshots " + std::to_string(snapshots);
    // Client reports never set lastSnapshotBytes, so its absence selects the client wording with
    // the entity count. On a server report it also stays empty until a size is recorded for that
    // client; the line then shows just the snapshot count.
    if (!lastSnapshotBytes) {
        if (entities) flow += "  entities " + std::to_string(*entities);
    } else {
        flow += "  last " + std::to_string(*lastSnapshotBytes) + " B";
        if (deferredEntities && *deferredEntities >= 1) flow += "  deferred " + std::to_string(*deferredEntities);
    }
    lines.push_back(std::move(flow));
    // Set on client reports only, so this line is left out for a server. bufferedMs can still be
    // empty while the render clock hasn't started, and then prints as 0.
    if (interpolationDelayMs)
        lines.push_back(posixFormatted("buffer %.0f/%.0f ms", bufferedMs.value_or(0), *interpolationDelayMs) + "  " +
                        std::to_string(bufferedSnapshots.value_or(0)) + " snapshots  starved " +
                        std::to_string(starvedFrames.value_or(0)));
    // Present only when a predictor was passed to NetClient::statsReport(). The pair reads as
    // corrections out of reconciliations, such as 3/120.
    if (corrections)
        lines.push_back("corrections " + std::to_string(*corrections) + "/" +
                        std::to_string(reconciliations.value_or(0)) +
                        posixFormatted("  error %.3f m", lastCorrection.value_or(0)));
    return lines;
}

void NetStatsReport::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(connected, "connected");
    // An empty optional writes no key at all, so a reader can tell an unknown value from 0.
    c.encodeIfPresent(rttMs, "rttMs");
    c.encode(lossPercent, "lossPercent");
    c.encode(bytesInPerSecond, "bytesInPerSecond");
    c.encode(bytesOutPerSecond, "bytesOutPerSecond");
    c.encode(bytesIn, "bytesIn");
    c.encode(bytesOut, "bytesOut");
    c.encode(packetsIn, "packetsIn");
    c.encode(packetsOut, "packetsOut");
    c.encode(snapshots, "snapshots");
    c.encodeIfPresent(lastSnapshotBytes, "lastSnapshotBytes");
    c.encodeIfPresent(deferredEntities, "deferredEntities");
    c.encodeIfPresent(interpolationDelayMs, "interpolationDelayMs");
    c.encodeIfPresent(bufferedMs, "bufferedMs");
    c.encodeIfPresent(bufferedSnapshots, "bufferedSnapshots");
    c.encodeIfPresent(starvedFrames, "starvedFrames");
    c.encodeIfPresent(missingBaseline, "missingBaseline");
    c.encodeIfPresent(entities, "entities");
    c.encodeIfPresent(unresolvedParents, "unresolvedParents");
    c.encodeIfPresent(reconciliations, "reconciliations");
    c.encodeIfPresent(corrections, "corrections");
    c.encodeIfPresent(lastCorrection, "lastCorrection");
}

NetStatsReport NetStatsReport::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    NetStatsReport r;
    r.name = c.decode<std::string>("name");
    r.connected = c.decode<bool>("connected");
    // Optional here because encode() leaves the key out when it is empty. Making a side-specific
    // field required would refuse reports from the other side of the link.
    r.rttMs = c.decodeIfPresent<double>("rttMs");
    r.lossPercent = c.decode<double>("lossPercent");
    r.bytesInPerSecond = c.decode<double>("bytesInPerSecond");
    r.bytesOutPerSecond = c.decode<double>("bytesOutPerSecond");
    r.bytesIn = c.decode<int64_t>("bytesIn");
    r.bytesOut = c.decode<int64_t>("bytesOut");
    r.packetsIn = c.decode<int64_t>("packetsIn");
    r.packetsOut = c.decode<int64_t>("packetsOut");
    r.snapshots = c.decode<int64_t>("snapshots");
    r.lastSnapshotBytes = c.decodeIfPresent<int64_t>("lastSnapshotBytes");
    r.deferredEntities = c.decodeIfPresent<int64_t>("deferredEntities");
    r.interpolationDelayMs = c.decodeIfPresent<double>("interpolationDelayMs");
    r.bufferedMs = c.decodeIfPresent<double>("bufferedMs");
    r.bufferedSnapshots = c.decodeIfPresent<int64_t>("bufferedSnapshots");
    r.starvedFrames = c.decodeIfPresent<int64_t>("starvedFrames");
    r.missingBaseline = c.decodeIfPresent<int64_t>("missingBaseline");
    r.entities = c.decodeIfPresent<int64_t>("entities");
    r.unresolvedParents = c.decodeIfPresent<int64_t>("unresolvedParents");
    r.reconciliations = c.decodeIfPresent<int64_t>("reconciliations");
    r.corrections = c.decodeIfPresent<int64_t>("corrections");
    r.lastCorrection = c.decodeIfPresent<double>("lastCorrection");
    return r;
}

NetStatsReport NetClient::statsReport(const NetCharacterPrediction* prediction) const {
    assertMainThread("NetClient.statsReport");
    NetStatsReport r;
    const std::optional<NetClientID> id = clientID();
    r.name = id ? "client " + std::to_string(id->value) : "client";
    r.connected = state_.kind == NetClientState::Kind::connected;
    // With no connection the traffic totals keep their zero defaults and the round trip stays
    // empty, but the replication counters below are still filled.
    if (connection_) {
        const NetConnectionStats& link = connection_->stats;
        if (link.rtt) r.rttMs = *link.rtt * 1000;
        r.lossPercent = link.loss * 100;
        r.bytesIn = link.bytesReceived;
        r.bytesOut = link.bytesSent;
        r.packetsIn = link.packetsReceived;
        r.packetsOut = link.packetsSent;
    }
    // The pair holds incoming first, then outgoing; std::tie assigns by position, so the order
    // matters.
    std::tie(r.bytesInPerSecond, r.bytesOutPerSecond) = rates_.rates();
    r.snapshots = stats_.snapshots;
    r.interpolationDelayMs = interpolationDelay * 1000;
    // How much is left to play: newest state at 10.00 and render clock at 9.88 give 120 ms. The
    // clamp reports 0 rather than a negative lead if the clock is past the newest state.
    if (renderTime_ && !states_.empty()) r.bufferedMs = std::max(states_.back().time - *renderTime_, 0.0) * 1000;
    r.bufferedSnapshots = int64_t(bufferedSnapshotCount());
    r.starvedFrames = stats_.starvedFrames;
    r.missingBaseline = stats_.missingBaseline;
    r.entities = int64_t(applied_.size());
    r.unresolvedParents = int64_t(unresolvedParents_.size());
    if (prediction) {
        r.reconciliations = prediction->stats().reconciliations;
        r.corrections = prediction->stats().corrections;
        r.lastCorrection = double(prediction->stats().lastError);
    }
    return r;
}

std::optional<NetStatsReport> NetServer::statsReport(NetClientID of) const {
    assertMainThread("NetServer.statsReport");
    auto found = clientStates_.find(of);
    // An id with no client state gives no report, in contrast to the client's method, which
    // returns one even while disconnected.
    if (found == clientStates_.end()) return std::nullopt;
    const ClientState& client = *found->second;
    const NetConnectionStats& link = client.connection.stats;
    NetStatsReport r;
    r.name = "server \u2192 client " + std::to_string(of.value);
    // Only ids found in clientStates_ get here, so presence there counts as connected.
    r.connected = true;
    if (link.rtt) r.rttMs = *link.rtt * 1000;
    r.lossPercent = link.loss * 100;
    std::tie(r.bytesInPerSecond, r.bytesOutPerSecond) = client.rates.rates();
    r.bytesIn = link.bytesReceived;
    r.bytesOut = link.bytesSent;
    r.packetsIn = link.packetsReceived;
    r.packetsOut = link.packetsSent;
    r.snapshots = client.snapshotsSent;
    // Sizes and deferrals are kept in separate maps by client id. A client without an entry leaves
    // the field empty, not 0.
    if (auto wire = lastSnapshotWireBytes_.find(of); wire != lastSnapshotWireBytes_.end())
        r.lastSnapshotBytes = wire->second;
    if (auto deferred = lastSnapshotDeferred_.find(of); deferred != lastSnapshotDeferred_.end())
        r.deferredEntities = deferred->second;
    return r;
}

} // namespace quarn
