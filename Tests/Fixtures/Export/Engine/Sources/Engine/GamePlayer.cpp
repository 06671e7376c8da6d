#include "Engine/GamePlayer.h"
#include "Engine/GameModule/GameModule.h"

#include <cstdint>
#ifndef __EMSCRIPTEN__
#include <spng.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quarn::GamePlayer {

#ifdef __EMSCRIPTEN__
namespace {

constexpr const char* fixtureEngineVersion = "Quarn fixture engine 0.1.0";

uint64_t littleEndian(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The scene paths of a pack's table of contents, one per line: the strings
// under "path" between "scenes" and the end of its array (a scene's blob
// holds no arrays).
int listScenes(const std::string& packPath) {
    std::ifstream in(packPath, std::ios::binary);
    unsigned char header[64] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        std::fprintf(stderr, "can't read %s\n", packPath.c_str());
        return 1;
    }
    const uint64_t offset = littleEndian(header + 16), length = littleEndian(header + 24);
    std::string toc(length, '\0');
    if (length > (1u << 26) || !in.seekg(std::streamoff(offset)) || !in.read(toc.data(), std::streamsize(length))) {
        std::fprintf(stderr, "%s has no table of contents\n", packPath.c_str());
        return 1;
    }
    std::size_t at = toc.find("\"scenes\"");
    const std::size_t end = at == std::string::npos ? at : toc.find(']', at);
    while (at != std::string::npos && (at = toc.find("\"path\"", at)) != std::string::npos && at < end) {
        const std::size_t open = toc.find('"', toc.find(':', at) + 1), close = toc.find('"', open + 1);
        std::printf("scene: %s\n", toc.substr(open + 1, close - open - 1).c_str());
        at = close;
    }
    return 0;
}

} // namespace
#endif

void main(const ModuleEntry& entry, const std::vector<std::string>& arguments) {
#ifdef __EMSCRIPTEN__
    // The web player answers what the exporter's tests ask of it.
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::printf("%s\n", fixtureEngineVersion);
        std::fflush(stdout);
        std::exit(0);
    }
    if (arguments.size() == 2 && arguments[0] == "--pack") {
        GameModule module;
        entry(&module);
        std::printf("game: %s\n", module.name.c_str());
        const int status = listScenes(arguments[1]);
        std::fflush(stdout);
        std::exit(status);
    }
#else
    // Keeps the shared library linked, as the engine's image code does.
    if (spng_version_string() == nullptr) std::exit(1);
#endif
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
