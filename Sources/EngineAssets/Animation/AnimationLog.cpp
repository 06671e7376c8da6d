/*
 * Logs a warning once per key, using a process-wide set guarded by a mutex.
 */
#include "EngineAssets/Animation/AnimationLog.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <mutex>
#include <unordered_set>

namespace quarn {

void animationWarningOnce(std::string_view key, const std::string& message) {
    constexpr std::size_t remembered = 4096;
    static std::mutex mutex;
    static std::unordered_set<std::string> warned;
    {
        std::lock_guard lock(mutex);
        if (warned.contains(std::string(key))) return;
        if (warned.size() < remembered) warned.emplace(key);
    }
    // Logged after the lock is released, so slow output does not hold up other callers.
    EngineLog::warning(message, EngineLog::Category::animation);
}

} // namespace quarn
