#pragma once
#include "EngineNet/State/NetComponentMap.h"
#include "EngineScene/World/EntityID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

/// Every replicated entity of a tick, ordered by identity so that equal
/// states encode to equal bytes.
using NetReplicatedState = NetFlatMap<EntityID, NetComponentMap>;

/// The difference between one tick's replicated state and a baseline the
/// receiver holds (or the whole state without one), with its compact form.
struct NetSnapshot {
    uint32_t tick = 0;
    std::optional<uint32_t> baselineTick;
    double serverTime = 0;
    /// Ascending by identity.
    NetFlatMap<EntityID, NetComponentChanges> changed;
    /// Ascending by identity as computed.
    std::vector<EntityID> removed;
    std::vector<uint32_t> mergedTicks;
    bool complete = true;
    /// Where left-out entities belong, in identity order of the state the
    /// receiver ends up with; at most 64.
    std::optional<std::vector<int64_t>> pendingGaps;

    static constexpr int64_t maxNames = 4096;
    static constexpr int64_t maxNameLength = 1024;
    static constexpr int64_t maxEntities = 1048576;
    static constexpr int64_t maxComponents = 4096;
    static constexpr int64_t maxKey = 16384;
    static constexpr int64_t maxComponentBytes = 16777216;
    static constexpr int64_t maxDeltaBytes = 64;
    static constexpr int64_t maxMergedTicks = 64;
    static constexpr int64_t maxGaps = 64;

    NetSnapshot() = default;
    /// `baselineTick` is kept only with a baseline.
    NetSnapshot(uint32_t tick, double serverTime, const NetReplicatedState& state,
                const NetReplicatedState* baseline = nullptr, std::optional<uint32_t> baselineTick = std::nullopt);

    /// The state that results from applying this snapshot to `state` (or to
    /// an empty one).
    NetReplicatedState applied(const NetReplicatedState* state) const;
    /// The same in place, for a receiver that keeps one state.
    void apply(NetReplicatedState& state) const;
    /// The bytes; `baseline` is used only with a baseline tick and must be
    /// the one the snapshot was computed against.
    std::vector<uint8_t> encoded(const NetReplicatedState* baseline) const;
    /// Throws NetError malformed. A full snapshot ignores `baseline`.
    static NetSnapshot decoding(std::span<const uint8_t> bytes, const NetReplicatedState* baseline);

    struct Header {
        uint32_t tick = 0;
        std::optional<uint32_t> baselineTick;
        bool operator==(const Header&) const = default;
    };
    struct References {
        uint32_t tick = 0;
        std::optional<uint32_t> baselineTick;
        std::vector<uint32_t> mergedTicks;
        bool operator==(const References&) const = default;
    };
    /// Read from the prefix only, with its errors.
    static Header header(std::span<const uint8_t> bytes);
    static References references(std::span<const uint8_t> bytes);

    /// An estimate of one entity's encoded entry, for the bandwidth budget.
    static int64_t entrySize(const NetComponentChanges& changes, const NetComponentMap* base);

    bool operator==(const NetSnapshot&) const = default;

private:
    // What the constructor learnt walking its baseline, so that encoding
    // against the same baseline finds each entity without walking it again.
    // Not part of the snapshot's value: equal snapshots compare equal with
    // or without it.
    struct Known {
        enum class Base : uint8_t { unknown, none, kept };
        EntityID id;
        /// In the baseline's order; -1 for an entity the baseline lacks.
        int64_t position = -1;
        /// The baseline's Transform bytes, for an entity whose changes carry one.
        Base transform = Base::unknown;
        uint8_t transformSize = 0;
        std::array<uint8_t, 48> transformBytes{};
    };
    struct BaselineIndex {
        const NetReplicatedState* baseline = nullptr;
        /// Every changed and removed entity, ascending by identity.
        std::vector<Known> entries;
        bool operator==(const BaselineIndex&) const { return true; }
    };
    BaselineIndex index_;
};

} // namespace quarn
