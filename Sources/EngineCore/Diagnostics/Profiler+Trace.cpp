// Chrome trace-event text of profiler frames, and writing it to files.
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Made-up thread ids that give whole frames and GPU passes rows of their own. Real thread numbers
// count up from 0, so they stay clear of these below a million.
constexpr uint64_t framesTrack = 1000000;
constexpr uint64_t gpuTrack = 1000001;

// Seconds as microseconds with three decimals, never in exponent form.
void appendMicroseconds(std::string& out, double seconds) {
    char buffer[64];
    // 0.0015 seconds becomes "1500.000".
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds * 1000000.0);
    out += buffer;
}

// Takes the raw name and quotes it itself, unlike `appendComplete`, which expects a name that is
// already a JSON literal.
void appendThreadName(std::string& out, uint64_t tid, std::string_view name) {
    out += R"({"name":"thread_name","ph":"M","pid":1,"tid":)";
    out += std::to_string(tid);
    out += R"(,"args":{"name":)";
    out += ProfilerCore::quoted(name);
    out += "}}";
}

// A "X" event holds start and duration in one record, so no matching end event is needed.
// `category` is inserted without escaping and must therefore be plain text.
void appendComplete(std::string& out, const std::string& quotedName, const char* category, double start,
                    double duration, uint64_t tid) {
    out += R"({"name":)";
    out += quotedName;
    out += R"(,"cat":")";
    out += category;
    out += R"(","ph":"X","ts":)";
    appendMicroseconds(out, start);
    out += R"(,"dur":)";
    appendMicroseconds(out, duration);
    out += R"(,"pid":1,"tid":)";
    out += std::to_string(tid);
    out += "}";
}

} // namespace

std::string ProfilerCore::quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Without `given`, the ring is copied under the lock and the text is then built without holding
// it, so recording threads are not held up. A given but empty list does not fall back to the ring;
// it yields a trace with only the naming records.
std::string ProfilerCore::chromeTrace(const std::optional<std::vector<ProfilerFrame>>& given) {
    std::vector<ProfilerFrame> ringFrames;
    if (!given) ringFrames = orderedRing();
    const std::vector<ProfilerFrame>& frames = given ? *given : ringFrames;

    std::vector<std::string> lines;
    lines.emplace_back(R"({"name":"process_name","ph":"M","pid":1,"args":{"name":"Engine"}})");
    std::string line;
    appendThreadName(line, framesTrack, "frames");
    lines.push_back(std::move(line));
    // The string was moved from, so its content is unspecified until it is cleared.
    line.clear();
    appendThreadName(line, gpuTrack, "GPU");
    lines.push_back(std::move(line));

    // A set lists each thread once and in ascending order, whatever order the events closed in.
    std::set<uint64_t> threads;
    for (const ProfilerFrame& frame : frames)
        for (const ProfilerEvent& event : frame.events) threads.insert(event.thread);
    for (uint64_t thread : threads) {
        std::string name;
        // Frames never carry a name for thread 0, so it gets a fixed one here.
        if (thread == 0) {
            name = "main";
        } else {
            name = "thread " + std::to_string(thread);
            // The earliest frame that knows a name wins.
            for (const ProfilerFrame& frame : frames) {
                if (auto it = frame.threadNames.find(thread); it != frame.threadNames.end()) {
                    name = it->second;
                    break;
                }
            }
        }
        line.clear();
        appendThreadName(line, thread, name);
        lines.push_back(std::move(line));
        // Sorting by the thread's number puts the main thread before the others.
        line = R"({"name":"thread_sort_index","ph":"M","pid":1,"tid":)" + std::to_string(thread) +
               R"(,"args":{"sort_index":)" + std::to_string(thread) + "}}";
        lines.push_back(std::move(line));
    }

    for (const ProfilerFrame& frame : frames) {
        line.clear();
        // The quotes are added by hand because "Frame " and a number hold nothing to escape.
        appendComplete(line, "\"Frame " + std::to_string(frame.index) + "\"", "frame", frame.start,
                       frame.end - frame.start, framesTrack);
        lines.push_back(std::move(line));
        for (const ProfilerEvent& event : frame.events) {
            line.clear();
            appendComplete(line, quoted(event.name), "cpu", event.start, event.duration, event.thread);
            lines.push_back(std::move(line));
        }
        // A frame's passes follow one another from the frame's start.
        double t = frame.start;
        // Passes come with durations only, so their positions are laid out rather than measured.
        // For a frame starting at 2 s, passes of 0.003 s and 0.002 s are placed at 2000000.000 and
        // 2003000.000 microseconds.
        for (const GPUPassTime& pass : frame.gpuPasses) {
            line.clear();
            appendComplete(line, quoted(pass.name), "gpu", t, pass.seconds, gpuTrack);
            lines.push_back(std::move(line));
            t += pass.seconds;
        }
    }

    std::string text = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before every line but the first, since JSON allows no trailing comma.
        if (i > 0) text += ",\n";
        text += lines[i];
    }
    text += "\n]}\n";
    return text;
}

std::string Profiler::chromeTrace(const std::optional<std::vector<ProfilerFrame>>& frames) {
    return ProfilerCore::shared().chromeTrace(frames);
}

void Profiler::exportChromeTrace(const fs::path& path, const std::optional<std::vector<ProfilerFrame>>& frames) {
    fs::path folder = path.parent_path();
    // A bare file name has no parent folder, and there is nothing to create.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The error code is tested rather than the return value, which is also false when the
        // folder already exists.
        if (ec) throw FileError(folder, ec.value(), "couldn't create " + folder.string() + ": " + ec.message());
    }
    writeFileAtomically(path, chromeTrace(frames));
}

void Profiler::finishTraceCapture(const fs::path& path) {
    // The capture ends before the write, so a failed write still ends it.
    std::vector<ProfilerFrame> frames = ProfilerCore::shared().finishCapture();
    // The frames are passed even when there are none, so an empty capture is written as an empty
    // trace and not replaced by the ring's frames.
    exportChromeTrace(path, frames);
}

fs::path Profiler::defaultTracePath() {
    fs::path folder = perUserTemporaryFolder("EngineProfiles");
    ensurePrivateFolder(folder);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // `localtime_r` fills the caller's struct, whereas the result of `localtime` is shared and
    // another thread could overwrite it.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return folder / ("profile-" + std::string(stamp) + ".json");
}

} // namespace quarn
