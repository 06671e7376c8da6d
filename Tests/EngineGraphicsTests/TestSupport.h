#pragma once
#include "EngineGraphics/GraphicsError.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace quarn::testing {

/// Runs `body` and answers the GraphicsError text it threw, or "" when it passed.
template <class F>
std::string failure(F&& body) {
    try {
        body();
    } catch (const GraphicsError& e) {
        return e.what();
    }
    return "";
}

/// A scratch folder removed again at the end of the test.
class ScratchFolder {
public:
    ScratchFolder() {
        path_ = std::filesystem::temp_directory_path() /
                ("quarn-graphics-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& relative, const std::string& contents) const {
        auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

} // namespace quarn::testing
