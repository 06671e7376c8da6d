#include "Engine/GameModule/GameModuleLoader.h"
#include "EngineCore/Diagnostics/CrashReporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Files/PrivateFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

LoadedGameModule::LoadedGameModule(std::shared_ptr<GameModule> module, fs::path sourceURL, fs::path loadedURL,
                                   int64_t duplicateClassWarnings, void* handle)
    : duplicateClassWarnings(duplicateClassWarnings), module_(std::move(module)), sourceURL_(std::move(sourceURL)),
      loadedURL_(std::move(loadedURL)), loadedAt_(std::chrono::system_clock::now()), handle_(handle) {}

namespace GameModuleLoader {

namespace {

// Copies made so far in this process; main thread only.
int64_t loads = 0;

[[noreturn]] void throwFileError(const fs::path& path, int code, const std::string& what) {
    throw FileError(path, code, "Couldn't " + what + " " + path.string() + ": " + std::strerror(code));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Copies all of `from` into `to`; errno is set when it answers false. The
// kernel copies when it can; other file systems take the plain loop.
bool copyContents(int from, int to) {
    for (;;) {
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!writeAllToDescriptor(to, std::string_view(buffer, size_t(n)))) return false;
    }
}

// A fresh copy of the source in the copies folder. The file is created
// exclusively and never through a link, so nothing already there (a stale
// copy of an earlier process with this id) is reused; such a name is passed
// over for the next number.
fs::path makeCopy(const fs::path& source) {
    Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) throwFileError(source, errno, "read");
    for (int attempt = 0;; ++attempt) {
        fs::path copy = uniqueCopyURL(source);
        int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 1000) continue;
            throwFileError(copy, errno, "create");
        }
        Descriptor output(fd);
        if (!copyContents(input.get(), output.get())) {
            int code = errno;
            ::unlink(copy.c_str());
            throwFileError(copy, code, "write");
        }
        return copy;
    }
}

// Points standard error at a file for one scope, and the crash reporter at
// the real standard error, so a crash inside still shows its lines.
class StandardErrorRedirect {
public:
    StandardErrorRedirect(int file) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ < 0) return;
        ::fcntl(saved_, F_SETFD, FD_CLOEXEC);
        previousReporterDescriptor_ = CrashReporter::setStandardErrorDescriptor(saved_);
        if (::dup2(file, STDERR_FILENO) < 0) restore();
    }
    ~StandardErrorRedirect() { restore(); }
    bool active() const { return saved_ >= 0; }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        while (::dup2(saved_, STDERR_FILENO) < 0 && errno == EINTR) {
        }
        CrashReporter::setStandardErrorDescriptor(previousReporterDescriptor_);
        ::close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    int previousReporterDescriptor_ = STDERR_FILENO;
};

std::string readAll(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) < 0) return text;
    char piece[16384];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n > 0) {
            text.append(piece, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

std::string lastComponent(const fs::path& path) { return pathLastComponent(path.string()); }

} // namespace

fs::path copiesFolder() {
    return perUserTemporaryFolder("velkor-modules") / std::to_string(::getpid());
}

fs::path uniqueCopyURL(const fs::path& source) {
    fs::path folder = copiesFolder();
    // Both levels are checked: the per-user folder could have been planted
    // before this process made its own folder inside it.
    ensurePrivateFolder(folder.parent_path());
    ensurePrivateFolder(folder);
    ++loads;
    std::string name = lastComponent(source);
    std::string extension = pathFileExtension(name);
    std::string copyName = pathDeletingExtension(name) + "-" + std::to_string(loads) + "." +
                           (extension.empty() ? std::string(libraryExtension) : extension);
    return folder / copyName;
}

std::pair<std::string, int64_t> withoutDuplicateClassLines(std::string_view captured) {
    std::string text = utf8::repaired(captured);
    std::string kept;
    kept.reserve(text.size());
    int64_t count = 0;
    bool first = true;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string_view line =
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.starts_with("objc[") && line.find(" is implemented in both ") != std::string_view::npos) {
            ++count;
        } else {
            if (!first) kept += '\n';
            kept += line;
            first = false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {kept, count};
}

int64_t filteringDuplicateClassWarnings(const std::function<void()>& body) {
    assertMainThread("GameModuleLoader::filteringDuplicateClassWarnings");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/game-module-stderr-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        body();
        return 0;
    }
    Descriptor capture(fd);
    ::unlink(pattern.c_str());
    auto passOn = [&] {
        auto [kept, count] = withoutDuplicateClassLines(readAll(capture.get()));
        if (!kept.empty()) writeAllToDescriptor(STDERR_FILENO, kept);
        return count;
    };
    try {
        StandardErrorRedirect redirect(capture.get());
        if (!redirect.active()) {
            body();
            return 0;
        }
        body();
    } catch (...) {
        // What the body wrote before it threw still reaches standard error.
        passOn();
        throw;
    }
    return passOn();
}

std::shared_ptr<LoadedGameModule> load(const fs::path& library, bool copy) {
    assertMainThread("GameModuleLoader::load");
    std::error_code error;
    if (!fs::exists(library, error)) throw GameModuleError::notFound(library.string());
    fs::path opened = copy ? makeCopy(library) : library;

    auto [handle, warnings] =
        filteringDuplicateClassWarnings([&] { return ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL); });
    if (!handle) {
        const char* message = ::dlerror();
        throw GameModuleError::loadFailed(message ? message : "dlopen failed");
    }
    // The library stays open from here on, whatever happens: its code may
    // already be referenced (static constructors ran), so closing is unsafe.

    std::string fileName = lastComponent(library);
    if (void* marker = ::dlsym(handle, GameModuleABI::engineMarker); marker && marker != quarnHostMarkerAddress())
        throw GameModuleError::embedsEngine(fileName);

    void* entry = ::dlsym(handle, GameModuleABI::entryPoint);
    if (!entry) entry = ::dlsym(handle, GameModuleABI::legacyEntryPoint);
    if (!entry) throw GameModuleError::noEntryPoint(fileName);

    auto module = std::make_shared<GameModule>();
    int32_t status = reinterpret_cast<int32_t (*)(void*)>(entry)(module.get());
    if (status != GameModuleABI::version) {
        // The entry ran: what it registered in the process-wide node table
        // must not outlive the refusal.
        module->removeScriptNodes();
        throw GameModuleError::versionMismatch(status);
    }
    if (module->name.empty()) module->name = pathDeletingExtension(fileName);
    return std::make_shared<LoadedGameModule>(std::move(module), library, opened, warnings, handle);
}

void unload(const LoadedGameModule& loaded) {
    assertMainThread("GameModuleLoader::unload");
    loaded.module()->removeScriptNodes();
}

} // namespace GameModuleLoader

} // namespace quarn
