#pragma once
#include <array>
#include <cstdint>
#include <memory>

namespace quarn {

/// A plain view of one reverb's delay memory, as it travels to the mixer in
/// a command. Lines 0-7 are the left combs, 8-15 the right combs, 16-19 the
/// left all-passes and 20-23 the right all-passes. The memory belongs to a
/// `ReverbMemory` on the main thread; the render thread only reads and
/// writes through this view.
struct ReverbRef {
    static constexpr int64_t lineCount = 24;
    static constexpr int64_t combCount = 16;

    /// All delay lines back to back, `totalFrames` samples.
    float* delay = nullptr;
    int64_t totalFrames = 0;
    /// Where each line starts in `delay`.
    int64_t* offsets = nullptr;
    int64_t* lengths = nullptr;
    /// Each line's current index, 0 ... length - 1.
    int64_t* positions = nullptr;
    /// The damping filter state of the 16 combs.
    float* stores = nullptr;

    /// Zeroes the delay memory, the positions and the stores.
    void clear() const noexcept;

    friend bool operator==(const ReverbRef&, const ReverbRef&) = default;
};

/// Owns one reverb's delay memory, sized for a sample rate: the classic
/// eight combs and four all-passes per channel, the right channel's lines 23
/// samples longer at 44.1 kHz. Made on the main thread; the front end keeps
/// one per bus effect slot that ever held a reverb, for the life of the
/// audio system.
class ReverbMemory {
public:
    /// The tunings at 44.1 kHz.
    static constexpr std::array<int64_t, 8> combTunings{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr std::array<int64_t, 4> allpassTunings{556, 441, 341, 225};
    static constexpr int64_t stereoSpread = 23;

    /// The 24 line lengths at `sampleRate`: each tuning scaled by
    /// `sampleRate` / 44100, rounded half away from zero, and 1 when below 2
    /// (also for a rate that is not a positive number). A line never exceeds
    /// 2^24 samples.
    static std::array<int64_t, ReverbRef::lineCount> lineLengths(double sampleRate);

    /// Zero-filled memory for `sampleRate`.
    explicit ReverbMemory(double sampleRate);
    ReverbMemory(const ReverbMemory&) = delete;
    ReverbMemory& operator=(const ReverbMemory&) = delete;

    const ReverbRef& ref() const { return ref_; }
    /// Samples in all 24 lines together.
    int64_t totalFrames() const { return ref_.totalFrames; }

private:
    std::unique_ptr<float[]> delay_;
    std::unique_ptr<int64_t[]> offsets_, lengths_, positions_;
    std::unique_ptr<float[]> stores_;
    ReverbRef ref_;
};

} // namespace quarn
