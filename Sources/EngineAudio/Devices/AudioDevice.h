#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace quarn {

/// A rate as the device names write it: the whole number of Hz ("48000").
std::string audioRateText(double sampleRate);

/// Fills `frames` interleaved stereo frames (left, right) of 32-bit float
/// at the device's rate. A real-time device calls it on its own thread.
using AudioRenderFunction = std::function<void(float* output, int64_t frames)>;

/// Where the mix goes: hardware behind a driver, or nowhere (the offline
/// device, which renders only when asked). Made and driven on the main
/// thread; only the render function runs elsewhere.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    /// Output rate in Hz, known from creation on.
    virtual double sampleRate() const = 0;
    /// A human-readable name for logs.
    virtual std::string name() const = 0;
    /// True when a thread of the device's own drives rendering.
    virtual bool isRealtime() const = 0;
    /// Begins calling `render`; throws `AudioError` when the device cannot
    /// start.
    virtual void start(AudioRenderFunction render) = 0;
    /// Stops calling the render function and lets go of it; once this
    /// returns the render function is not running and will not run again.
    virtual void stop() = 0;
};

} // namespace quarn
