/*
 * Finds the folder of engine resources near the running program and turns resource names into file
 * paths inside it. Candidate folders come from the executable's location and from the binary this
 * code was loaded from; the first holding a bundle is kept for the whole process. Lookups then
 * refuse names that climb upwards before testing the disk.
 */
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Diagnostics/EngineLog.h"

#include <dlfcn.h>
#include <mutex>

namespace quarn {

namespace fs = std::filesystem;

namespace {

fs::path executableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// A component that could climb out of the bundle or name an absolute path.
bool isUnsafeComponent(std::string_view text) {
    fs::path p{std::string(text)};
    // Appending an absolute path with `/=` would discard the bundle root in front of it.
    if (p.is_absolute()) return true;
    // Compared piece by piece, so "a/../b" is unsafe but "a..b" is an ordinary name.
    for (const auto& part : p)
        if (part == "..") return true;
    return false;
}

} // namespace

std::vector<fs::path> ResourceBundle::candidateFolders() {
    std::vector<fs::path> folders;
    fs::path exeFolder = executableFolder();
    if (!exeFolder.empty()) folders.push_back(exeFolder / "Resources");
    Dl_info info{};
    // The address of a function in this file tells the loader which binary holds it, a shared
    // library or the executable itself.
    if (dladdr(reinterpret_cast<void*>(&ResourceBundle::candidateFolders), &info) != 0 && info.dli_fname) {
        std::error_code ec;
        fs::path lib = fs::canonical(info.dli_fname, ec);
        if (!ec) folders.push_back(lib.parent_path());
    }
    if (!exeFolder.empty()) folders.push_back(exeFolder);
    return folders;
}

std::optional<ResourceBundle> ResourceBundle::find(const std::vector<fs::path>& candidates) {
    for (const auto& folder : candidates) {
        std::error_code ec;
        fs::path bundle = folder / std::string(folderName);
        if (fs::is_directory(bundle, ec)) return ResourceBundle(bundle);
    }
    return std::nullopt;
}

const ResourceBundle& ResourceBundle::engineResources() {
    // Initialized once even with several threads calling, and never deleted, so the reference
    // stays valid while static objects are destroyed at exit.
    static const ResourceBundle* bundle = [] {
        auto found = find(candidateFolders());
        if (!found) engineFatal("unable to find bundle named Quarn_EngineCore");
        return new ResourceBundle(std::move(*found));
    }();
    return *bundle;
}

std::optional<fs::path> ResourceBundle::engineResourceURL(std::string_view name,
    std::optional<std::string_view> extension, std::optional<std::string_view> subdirectory) const {
    std::string file(name);
    if (extension && !extension->empty()) file += "." + std::string(*extension);
    // Tested after the extension is joined on, so a ".." piece in either part is caught.
    if (file.empty() || isUnsafeComponent(file)) return std::nullopt;
    fs::path p = root_;
    if (subdirectory && !subdirectory->empty()) {
        if (isUnsafeComponent(*subdirectory)) return std::nullopt;
        p /= std::string(*subdirectory);
    }
    p /= file;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

} // namespace quarn
