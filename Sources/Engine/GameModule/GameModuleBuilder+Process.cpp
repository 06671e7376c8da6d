#include "Engine/GameModule/GameModuleBuilder.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quarn {

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

constexpr int pipeCapacity = 1 << 20;

// Large outputs live in their own mappings; huge pages there spare the
// kernel a fault for every 4 KiB the text grows by.
void adviseHugePages(char* bytes, size_t count) {
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(bytes) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + count) & ~(huge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Grows the text to hold `needed` bytes, at least doubling it.
void reserveFor(std::string& bytes, size_t needed) {
    std::string larger;
    larger.reserve(std::max({needed, bytes.capacity() * 2, size_t(1) << 16}));
    adviseHugePages(larger.data(), larger.capacity());
    larger.append(bytes);
    bytes.swap(larger);
}

struct Drained {
    std::string bytes;
    // Whether every byte is below 0x80, so the text is valid UTF-8.
    bool ascii = true;
};

// The high bit of every byte of `bytes` or'ed into one word, 32 bytes a step.
uint64_t highBits(const char* bytes, size_t count) {
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        uint64_t words[4];
        std::memcpy(words, bytes + i, 32);
        bits |= words[0] | words[1] | words[2] | words[3];
    }
    for (; i < count; ++i) bits |= static_cast<unsigned char>(bytes[i]);
    return bits & 0x8080808080808080ULL;
}

Drained readToEnd(int fd) {
    // Each read lands in one small buffer that stays in the cache, where it
    // is also checked for ASCII; the text only ever receives the bytes read,
    // so no page of it is touched twice or zero-filled first.
    constexpr size_t piece = size_t(1) << 16;
    std::unique_ptr<char[]> buffer(new char[piece]);
    Drained drained;
    uint64_t high = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), piece);
        if (n > 0) {
            std::string& bytes = drained.bytes;
            if (bytes.size() + size_t(n) > bytes.capacity()) reserveFor(bytes, bytes.size() + size_t(n));
            bytes.append(buffer.get(), size_t(n));
            high |= highBits(buffer.get(), size_t(n));
        } else if (n == 0 || errno != EINTR) {
            drained.ascii = high == 0;
            return drained;
        }
    }
}

// The output as UTF-8, invalid sequences replaced.
std::string decoded(Drained drained) {
    if (drained.ascii || utf8::isValid(drained.bytes)) return std::move(drained.bytes);
    return utf8::repaired(drained.bytes);
}

struct Spawned {
    pid_t pid = -1;
    int output = -1; // the read end
    int error = 0;   // the launch error, when pid is -1
};

// "/usr/bin/env" with the words, in `folder`, the environment unchanged;
// standard output to a pipe, standard error to it too or to /dev/null.
Spawned spawn(const std::vector<std::string>& words, const fs::path& folder, bool mergeStandardError) {
    Spawned result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    // The default pipe holds 64 KiB; a larger one lets a chatty child write
    // on while this side copies, with far fewer wake-ups. The kernel may
    // refuse, and the default still works.
    ::fcntl(pipeFds[0], F_SETPIPE_SZ, pipeCapacity);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (mergeStandardError)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<char*> argv;
    std::string env = "/usr/bin/env";
    argv.push_back(env.data());
    std::vector<std::string> copies = words;
    for (std::string& word : copies) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int status = ::posix_spawn(&pid, env.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (status != 0) {
        ::close(pipeFds[0]);
        result.error = status;
        return result;
    }
    result.pid = pid;
    result.output = pipeFds[0];
    return result;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

GameModuleBuilder::StepResult GameModuleBuilder::run(const std::vector<std::string>& words, const fs::path& folder) {
    auto start = std::chrono::steady_clock::now();
    Spawned process = spawn(words, folder, true);
    if (process.pid < 0)
        return {false, "Couldn't run " + joined(words) + ": " + std::strerror(process.error), secondsSince(start)};
    // Read first, so a command that prints much never blocks on a full pipe.
    Drained output = readToEnd(process.output);
    ::close(process.output);
    int status = waitFor(process.pid);
    bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {succeeded, decoded(std::move(output)), secondsSince(start)};
}

GameModuleBuilder::StepResult GameModuleBuilder::runCapturingOutput(const std::vector<std::string>& words,
                                                                    const fs::path& folder, double timeout) {
    auto start = std::chrono::steady_clock::now();
    Spawned process = spawn(words, folder, false);
    if (process.pid < 0) return {false, std::strerror(process.error), 0};

    // The limit waits on its own thread. The child is reaped only after
    // `ended` is set under the lock, so the signal never reaches a process
    // that merely reused the id.
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread limit([&] {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, std::chrono::duration<double>(timeout), [&] { return ended; }))
            ::kill(process.pid, SIGTERM);
    });
    Drained output = readToEnd(process.output);
    ::close(process.output);
    siginfo_t info{};
    while (::waitid(P_PID, id_t(process.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard guard(lock);
        ended = true;
    }
    changed.notify_all();
    limit.join();
    int status = waitFor(process.pid);
    bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {succeeded, decoded(std::move(output)), secondsSince(start)};
}

std::string GameModuleBuilder::withoutVerboseLines(std::string_view output) {
    std::string kept;
    bool first = true;
    size_t start = 0;
    for (;;) {
        size_t end = output.find('\n', start);
        std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string_view trimmed = line;
        while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
        // Ninja puts "[3/7] " before each command it runs.
        std::string_view command = trimmed;
        if (command.starts_with("[")) {
            size_t close = command.find("] ");
            if (close != std::string_view::npos &&
                command.substr(1, close - 1).find_first_not_of("0123456789/") == std::string_view::npos)
                command.remove_prefix(close + 2);
        }
        bool toolLine = command.starts_with("/") && command.find(" -") != std::string_view::npos &&
                        command.find(": error:") == std::string_view::npos &&
                        command.find(": warning:") == std::string_view::npos;
        bool verbose = trimmed.starts_with("builtin-") || trimmed.starts_with("info: ") ||
                       trimmed.starts_with("cd ") || command.starts_with("cd ") || toolLine;
        if (!verbose) {
            if (!first) kept += '\n';
            kept += line;
            first = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return kept;
}

} // namespace quarn
