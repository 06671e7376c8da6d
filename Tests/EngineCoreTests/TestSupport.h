#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quarn::test {

/// A fresh folder under the system temporary folder, removed on destruction.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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

} // namespace quarn::test
