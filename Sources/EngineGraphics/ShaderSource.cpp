#include "EngineGraphics/ShaderSource.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineGraphics/GraphicsError.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace quarn {

namespace fs = std::filesystem;

ShaderSource::ShaderSource(std::optional<std::string> metal, std::optional<std::string> metalFragment,
                           std::optional<std::string> metalColor0, std::optional<std::vector<uint8_t>> vertex,
                           std::optional<std::vector<uint8_t>> fragment)
    : metalSource(std::move(metal)), metalFragmentSource(std::move(metalFragment)),
      metalFragmentColor0Source(std::move(metalColor0)), spirvVertex(std::move(vertex)),
      spirvFragment(std::move(fragment)) {}

namespace {

// Shader names come from callers; one that could reach outside the folder
// is treated as not there.
bool isPlainName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

struct Finder {
    const ResourceBundle& bundle;
    std::optional<std::string_view> subdirectory;

    std::optional<fs::path> locate(std::string_view name, std::string_view extension) const {
        if (!isPlainName(name)) return std::nullopt;
        return bundle.engineResourceURL(name, extension, subdirectory);
    }

    std::optional<std::vector<uint8_t>> bytes(std::string_view name, std::string_view extension) const {
        auto path = locate(name, extension);
        if (!path) return std::nullopt;
        std::ifstream in(*path, std::ios::binary);
        if (!in) throw GraphicsError("Could not read " + path->string() + ": " + std::strerror(errno));
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw GraphicsError("Could not read " + path->string());
        return data;
    }

    std::optional<std::string> text(std::string_view name, std::string_view extension) const {
        auto data = bytes(name, extension);
        if (!data) return std::nullopt;
        std::string s(data->begin(), data->end());
        if (!utf8::isValid(s)) {
            auto path = locate(name, extension);
            throw GraphicsError("The shader file " + path->string() + " is not valid UTF-8 text");
        }
        return s;
    }

    std::string bundlePath() const { return bundle.root().string(); }
};

} // namespace

ShaderSource ShaderSource::load(std::string_view name, const ResourceBundle& bundle,
                                std::optional<std::string_view> subdirectory) {
    Finder find{bundle, subdirectory};
    ShaderSource s;
    if (auto combined = find.text(name, "metal")) {
        s.metalSource = std::move(combined);
    } else if (auto vertex = find.text(name, "vert.metal")) {
        s.metalSource = std::move(vertex);
        s.metalFragmentSource = find.text(name, "frag.metal");
        s.metalFragmentColor0Source = find.text(name, "frag.color0.metal");
    }
    s.spirvVertex = find.bytes(name, "vert.spv");
    s.spirvFragment = find.bytes(name, "frag.spv");
    s.wgslVertex = find.text(name, "vert.wgsl");
    s.wgslFragment = find.text(name, "frag.wgsl");
    if (!s.metalSource && !s.spirvVertex && !s.wgslVertex)
        throw GraphicsError("No shader named '" + std::string(name) + "' found in " + find.bundlePath());
    return s;
}

ShaderSource ShaderSource::load(std::string_view vertex, std::string_view fragment, const ResourceBundle& bundle,
                                std::optional<std::string_view> subdirectory) {
    ShaderSource s = load(vertex, bundle, subdirectory);
    Finder find{bundle, subdirectory};
    s.spirvFragment = find.bytes(fragment, "frag.spv");
    s.metalFragmentSource = find.text(fragment, "frag.metal");
    s.metalFragmentColor0Source = find.text(fragment, "frag.color0.metal");
    s.wgslFragment = find.text(fragment, "frag.wgsl");
    if (!s.spirvFragment && !s.metalFragmentSource && !s.wgslFragment)
        throw GraphicsError("No fragment shader named '" + std::string(fragment) + "' found in " + find.bundlePath());
    return s;
}

ShaderSource ShaderSource::loadCompute(std::string_view name, const ResourceBundle& bundle,
                                       std::optional<std::string_view> subdirectory) {
    Finder find{bundle, subdirectory};
    ShaderSource s;
    s.metalComputeSource = find.text(name, "metal");
    if (!s.metalComputeSource) s.metalComputeSource = find.text(name, "comp.metal");
    s.spirvCompute = find.bytes(name, "comp.spv");
    s.wgslCompute = find.text(name, "comp.wgsl");
    if (!s.metalComputeSource && !s.spirvCompute && !s.wgslCompute)
        throw GraphicsError("No compute shader named '" + std::string(name) + "' found in " + find.bundlePath());
    return s;
}

} // namespace quarn
