#include "EngineCore/Threads/MainThread.h"
#include "EngineCore/Diagnostics/EngineLog.h"

#include <thread>

namespace quarn {

namespace {
// Captured during static initialisation, which runs on the main thread.
const std::thread::id mainThreadID = std::this_thread::get_id();
} // namespace

bool isMainThread() { return std::this_thread::get_id() == mainThreadID; }

void assertMainThread(const char* what) {
    if (!isMainThread())
        engineFatal([&] { return std::string(what) + " must be called on the main thread"; });
}

} // namespace quarn
