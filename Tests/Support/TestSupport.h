#pragma once
// Helpers shared by every test executable: scratch folders, whole-file
// reads and writes, scoped environment changes and forked children.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarn::test {

/// True in builds with AddressSanitizer or ThreadSanitizer: their runtimes
/// catch fatal signals themselves, so a crash under the default signal action
/// ends in their report and an error exit, not in death by the signal.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizerCatchesFatalSignals = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitizerCatchesFatalSignals = true;
#else
inline constexpr bool sanitizerCatchesFatalSignals = false;
#endif
#else
inline constexpr bool sanitizerCatchesFatalSignals = false;
#endif

/// Those runtimes also keep freed blocks in quarantine and pad every block,
/// so a peak-memory bound set for the plain build needs room under them.
inline constexpr int sanitizerMemoryFactor = sanitizerCatchesFatalSignals ? 3 : 1;

/// A fresh folder, removed on destruction. Inside a test it lies in the
/// test's own scratch folder, which the test main removes when the test ends:
/// a death test's child stops before its destructors run, and what it made
/// goes with the test. Elsewhere it lies in the system temporary folder.
/// Only the process that made it removes it: a forked child that exits
/// normally leaves its parent's folders alone.
/// (The test main also gives every test one as its ENGINE_CRASH_DIR.)
class TemporaryFolder {
public:
    static constexpr const char* testScratchVariable = "QUARN_TEST_SCRATCH";

    TemporaryFolder() {
        const char* scratch = std::getenv(testScratchVariable);
        std::filesystem::path parent = scratch && *scratch ? scratch : std::filesystem::temp_directory_path();
        std::string pattern = (parent / "quarn-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        if (::getpid() != owner_) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    pid_t owner_ = ::getpid();
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Sets a file's access and modification times to `seconds`, not following
/// a last link; false when the file can't be touched.
inline bool setModifiedTime(const std::filesystem::path& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

/// The permission bits of a path, not following a last link.
inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

/// The names in a folder, hidden ones included.
inline std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

/// Sets (or unsets, for none) an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

/// Runs `body` in a forked child with standard error sent to `stderrPath`
/// and answers the child's wait status; the child exits 0 when the body
/// returns. Crashes and exits stay real this way.
template <class Body>
int forkAndWait(Body body, const std::filesystem::path& stderrPath = "/dev/null") {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(stderrPath.c_str(), "w", stderr)) _exit(125);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

inline bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

/// A figure of this process's /proc/self/status ("VmSize", "VmPeak", ...) in
/// bytes; 0 when it is missing.
inline uint64_t processStatusBytes(std::string_view key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

/// Lets the process map at most `bytes` more address space than it has now
/// (its size may be large already, as under AddressSanitizer); for children.
/// It first takes up the heap's free blocks of a MiB and more, which it never
/// gives back: memory that earlier tests freed would otherwise serve a large
/// allocation without mapping anything, and the limit would not bite.
inline void limitAddressSpaceGrowth(uint64_t bytes) {
    static void* volatile held = nullptr;
    const uint64_t size = processStatusBytes("VmSize");
    for (int block = 0; block < 16384; ++block) {
        held = std::malloc(std::size_t(1) << 20);
        if (!held || processStatusBytes("VmSize") != size) break;
    }
    rlim_t limit = rlim_t(processStatusBytes("VmSize") + bytes);
    rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_AS, &cap);
}

/// Runs `body` (answering whether its results were right) in a forked child
/// and answers how many MiB the child's address space grew at most meanwhile:
/// a child's peak starts at its size when forked. None when the body answered
/// false or the child did not exit by itself.
template <class Body>
std::optional<int> peakGrowthInChild(Body body) {
    int status = forkAndWait([&] {
        uint64_t before = processStatusBytes("VmSize");
        bool right = body();
        uint64_t growth = (processStatusBytes("VmPeak") - before) >> 20;
        _exit(right ? int(std::min<uint64_t>(growth, 250)) : 255);
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return std::nullopt;
    return WEXITSTATUS(status);
}

/// The text `body` answers, or that of the exception it throws, from a
/// forked child that has `seconds` to finish and may grow by at most
/// `bytes`: a reader that would wait on a pipe for ever or read a device
/// without end fails the test instead of holding up the runner ("timed
/// out", "ended by signal N", "exited N").
template <class Body>
std::string answerInChild(Body body, unsigned seconds = 1, uint64_t bytes = uint64_t(512) << 20) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    int status = forkAndWait([&] {
        ::close(ends[0]);
        ::alarm(seconds);
        limitAddressSpaceGrowth(bytes);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = "threw something other than an exception";
        }
        // Short enough for the pipe, which no one reads until the child ends.
        if (::write(ends[1], text.data(), std::min<std::size_t>(text.size(), 4096)) < 0) _exit(124);
        _exit(0);
    });
    ::close(ends[1]);
    std::string text;
    char piece[4096];
    for (ssize_t n; (n = ::read(ends[0], piece, sizeof piece)) > 0;) text.append(piece, std::size_t(n));
    ::close(ends[0]);
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "timed out" : "ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exited " + std::to_string(WEXITSTATUS(status));
    return text;
}

} // namespace quarn::test
