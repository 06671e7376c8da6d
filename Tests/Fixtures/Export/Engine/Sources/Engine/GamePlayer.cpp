#include "Engine/GamePlayer.h"
#include "Engine/GameModule/GameModule.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quarn::GamePlayer {

void main(const ModuleEntry& entry, const std::vector<std::string>& arguments) {
    // Keeps the shared library linked, as the engine's image code does.
    if (spng_version_string() == nullptr) std::exit(1);
    GameModule module;
    const int32_t version = entry(&module);
    std::string text = "arguments:";
    for (const std::string& argument : arguments) text += " [" + argument + "]";
    text += "\nversion: " + std::to_string(version) + "\nname: " + module.name + "\n";
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const bool bundle = !error && std::filesystem::is_directory(executable.parent_path() / "Quarn_EngineCore.bundle");
    text += std::string("bundle: ") + (bundle ? "beside" : "missing") + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

} // namespace quarn::GamePlayer
