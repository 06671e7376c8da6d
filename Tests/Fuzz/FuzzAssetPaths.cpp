// Any bytes as the outside text the asset-tree operations take: a ".gltf"
// document whose references get copied, an asset path from a tool, and the
// same text as a location under Assets. No reference or checked path may
// point above its folder, and no location may leave Assets.
#include "EngineAssets/Database/AssetDatabase.h"

#include <cstdlib>

namespace {

void requirePlainRelative(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.back() == '/' || text.find('\0') != std::string_view::npos)
        std::abort();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") std::abort();
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& reference : quarn::AssetDatabase::gltfExternalURIsOfText(text)) {
        requirePlainRelative(reference);
        if (reference.substr(0, reference.find('/')).find(':') != std::string::npos) std::abort();
    }
    try {
        std::string path = quarn::AssetDatabase::validated(text);
        requirePlainRelative(path);
        if (path.ends_with(".meta") || path.starts_with('.') || path.find("/.") != std::string::npos) std::abort();
    } catch (const quarn::AssetFileError&) {
    }
    quarn::Project project;
    project.root = "/project";
    std::filesystem::path url = project.url(text);
    auto piece = url.begin();
    for (const char* expected : {"/", "project", "Assets"})
        if (piece == url.end() || *piece++ != expected) std::abort();
    for (; piece != url.end(); ++piece)
        if (*piece == ".." || *piece == "." || piece->empty()) std::abort();
    return 0;
}
