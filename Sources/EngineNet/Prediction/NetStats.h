#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// The health of one network link, seen from either end: round-trip time,
/// loss, throughput, traffic, snapshot flow, buffering and prediction
/// corrections. A plain value; as JSON its keys are the field names and
/// absent fields are left out.
struct NetStatsReport {
    std::string name;
    bool connected = false;
    /// Smoothed round-trip time.
    std::optional<double> rttMs;
    double lossPercent = 0;
    double bytesInPerSecond = 0;
    double bytesOutPerSecond = 0;
    int64_t bytesIn = 0;
    int64_t bytesOut = 0;
    int64_t packetsIn = 0;
    int64_t packetsOut = 0;
    /// Received (client) or sent (server).
    int64_t snapshots = 0;
    // Server side.
    std::optional<int64_t> lastSnapshotBytes;
    std::optional<int64_t> deferredEntities;
    // Client side.
    std::optional<double> interpolationDelayMs;
    /// How far the newest buffered state lies ahead of the render clock.
    std::optional<double> bufferedMs;
    std::optional<int64_t> bufferedSnapshots;
    std::optional<int64_t> starvedFrames;
    std::optional<int64_t> missingBaseline;
    std::optional<int64_t> entities;
    std::optional<int64_t> unresolvedParents;
    // With a predictor.
    std::optional<int64_t> reconciliations;
    std::optional<int64_t> corrections;
    /// Metres.
    std::optional<double> lastCorrection;

    /// Four to six short lines for an on-screen overlay.
    std::vector<std::string> overlayLines() const;

    bool operator==(const NetStatsReport&) const = default;

    void encode(Encoder& encoder) const;
    /// Every non-optional key is required.
    static NetStatsReport decode(Decoder& decoder);
};

} // namespace quarn
