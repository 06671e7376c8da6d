#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace quarn::test {

/// Collects log entries of debug level and above as "level: message" while
/// it lives; nothing reaches standard error meanwhile.
class LogCapture {
public:
    LogCapture() : previousLevel(EngineLog::minimumLevel()) {
        EngineLog::setMinimumLevel(EngineLog::Level::debug);
        EngineLog::setHandler([this](EngineLog::Level level, const std::string& message) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(std::string(EngineLog::name(level)) + ": " + message);
        });
    }
    ~LogCapture() {
        EngineLog::setHandler(nullptr);
        EngineLog::setMinimumLevel(previousLevel);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    /// Entries whose text starts with `prefix` ("warning: ").
    std::vector<std::string> entries(const std::string& prefix) {
        std::vector<std::string> found;
        for (auto& line : entries())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

private:
    EngineLog::Level previousLevel;
    std::mutex lock;
    std::vector<std::string> lines;
};

} // namespace quarn::test
