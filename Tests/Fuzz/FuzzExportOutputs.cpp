// Any bytes as a package builder's answer and as ldd's listing of an
// executable. The last absolute path is a whole trimmed line of the text that
// starts as a path; every listed library has a name and an absolute path,
// neither holding a space, a tab or a line break. The first output line is
// part of the text, short, and neither blank nor broken.
#include "Engine/Packaging/GameExporter.h"

#include <cstdlib>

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
    return 0;
}
