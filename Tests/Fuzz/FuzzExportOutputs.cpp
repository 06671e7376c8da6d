// Any bytes as a package builder's answer, as ldd's listing of an
// executable, as a pack's header and as the name a web site's player
// configuration records. The last absolute path is a whole trimmed line of
// the text that starts as a path; every listed library has a name and an
// absolute path, neither holding a space, a tab or a line break; the first
// output line is part of the text, short, and neither blank nor broken; a
// pack hash is bytes 32 to 47 when those are hexadecimal digits, else none;
// the player configuration always reads back as JSON with the name and the
// sizes.
#include "Engine/Packaging/GameExporter.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A scratch site for one input, removed after it: the fuzzer's own exit
// runs no exit handlers.
struct ScratchSite {
    fs::path path;
    ScratchSite() {
        std::string pattern = (fs::temp_directory_path() / "fuzz-export-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
        fs::create_directories(path / "app");
    }
    ~ScratchSite() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

void checkPackAndConfig(std::string_view bytes) {
    const ScratchSite scratch;
    const fs::path& site = scratch.path;
    std::ofstream(site / "game.pack", std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    std::optional<std::string> hash = quarn::GameExporter::packHash(site / "game.pack");
    bool hex = bytes.size() >= 48;
    for (std::size_t i = 32; hex && i < 48; ++i) hex = std::isxdigit(static_cast<unsigned char>(bytes[i])) != 0;
    if (hash.has_value() != hex || (hash && *hash != bytes.substr(32, 16))) std::abort();

    const std::string name(bytes.substr(0, 64));
    quarn::GameExporter::writeWebPlayerConfig(site, "M.wasm", name);
    std::ifstream in(site / "player.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty() || text.back() != '\n') std::abort();
    const quarn::JSONValue config = quarn::JSONValue::parse(text);
    const quarn::JSONObject* object = config.asObject();
    if (!object) std::abort();
    const quarn::JSONValue* packName = object->find("packName");
    if (!packName || !packName->asString() || *packName->asString() != quarn::utf8::repaired(name)) std::abort();
    const quarn::JSONValue* packSize = object->find("packSize");
    if (!packSize || !packSize->asInt() || *packSize->asInt() != int64_t(bytes.size())) std::abort();
    if (object->contains("wasmSize") || object->contains("packHash") != hash.has_value()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (std::optional<std::string> path = quarn::GameExporter::lastAbsolutePath(text)) {
        if (path->empty() || text.find(*path) == std::string_view::npos) std::abort();
        if (path->front() == ' ' || path->front() == '\t' || path->back() == ' ' || path->back() == '\t') std::abort();
        if (path->find_first_of("\n\r\v\f") != std::string::npos) std::abort();
    }
    for (const quarn::GameExporter::SharedLibrary& library : quarn::GameExporter::sharedLibraries(text)) {
        if (library.name.empty() || !library.path.starts_with('/')) std::abort();
        if ((library.name + library.path).find_first_of(" \t\r\n") != std::string::npos) std::abort();
    }
    const std::string first = quarn::GameExporter::firstOutputLine(text);
    const std::string_view shown = std::string_view(first).substr(0, first.ends_with("…") ? first.size() - 3 : first.size());
    if (first.size() > 403 || text.find(shown) == std::string_view::npos) std::abort();
    if (first.find_first_of("\n\r") != std::string::npos) std::abort();
    if (!first.empty() && (first.front() == ' ' || first.front() == '\t' || first.back() == ' ' || first.back() == '\t'))
        std::abort();
    checkPackAndConfig(text);
    return 0;
}
