/*
 * Calls a render function from a worker thread at a fixed period and counts the frames asked for.
 * The render function and the buffer's size change only while no worker exists, so the worker uses
 * them without a lock; flags and counters shared during a run are atomic. A reported removal is
 * queued, and the queued task stops and restarts the device.
 */
#include "Support/ThreadedTestDevice.h"

#include "EngineAudio/Devices/AudioError.h"
#include "EngineCore/Threads/MainThreadQueue.h"

#include <cmath>

namespace quarn::test {

ThreadedTestDevice::ThreadedTestDevice(Script script)
    : script_(std::move(script)), self_(std::make_shared<ThreadedTestDevice*>(this)) {
    if (script_.failCreation) throw AudioError(*script_.failCreation);
}

ThreadedTestDevice::~ThreadedTestDevice() { stop(); }

std::string ThreadedTestDevice::name() const {
    return "Threaded test device (" + audioRateText(script_.sampleRate) + " Hz)";
}

void ThreadedTestDevice::start(AudioRenderFunction render) {
    if (script_.failStart) throw AudioError(*script_.failStart);
    // A second start while running keeps the first render function.
    if (thread_.joinable()) return;
    render_ = std::move(render);
    // Two floats per frame: 256 frames give 512.
    buffer_.assign(size_t(script_.framesPerCall * 2), 0.0f);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { run(); });
}

void ThreadedTestDevice::stop() {
    if (!thread_.joinable()) return;
    running_.store(false, std::memory_order_release);
    thread_.join();
    // Cleared only after the join, since the worker calls it until then.
    render_ = nullptr;
}

void ThreadedTestDevice::run() {
    auto next = std::chrono::steady_clock::now();
    while (running_.load(std::memory_order_acquire)) {
        // Marked before the hold is read, so `hold` sees any render that
        // missed it (both sequentially consistent).
        rendering_.store(true);
        if (!held_.load()) {
            render_(buffer_.data(), script_.framesPerCall);
            rendered_.fetch_add(script_.framesPerCall, std::memory_order_acq_rel);
        }
        rendering_.store(false);
        // Steps from the last deadline, not from now, so a late call is caught up instead of
        // shifting later ones.
        next += script_.period;
        std::this_thread::sleep_until(next);
    }
}

void ThreadedTestDevice::hold(bool held) {
    held_.store(held);
    // Calling this from the render function would spin forever.
    if (held)
        while (rendering_.load()) std::this_thread::yield();
}

void ThreadedTestDevice::reportRemoval() {
    // Expires with the device, so a task run after destruction does nothing.
    std::weak_ptr<ThreadedTestDevice*> weak = self_;
    MainThreadQueue::shared().post([weak] {
        auto self = weak.lock();
        if (!self || !(*self)->thread_.joinable()) return;
        ThreadedTestDevice& device = **self;
        // Copied first because stop clears it.
        AudioRenderFunction render = device.render_;
        device.stop();
        device.start(std::move(render));
        device.restarts_.fetch_add(1, std::memory_order_acq_rel);
    });
}

bool ThreadedTestDevice::waitForFrames(int64_t since, int64_t frames, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (renderedFrames() - since < frames) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace quarn::test
