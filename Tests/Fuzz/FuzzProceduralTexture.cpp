// ".proctex" files are project input: any bytes either fail to decode or give
// a description that renders at its clamped size with heights in 0 … 1, and
// that writes back to text which reads as the same text again.
#include "EngineMeshBuild/Textures/ProceduralTexture.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

void proctexCheck(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    using namespace quarn;
    ProceduralTexture texture;
    try {
        texture = AssetJSON::decodeFile<ProceduralTexture>(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    const std::string text = AssetJSON::encode(texture);
    proctexCheck(AssetJSON::encode(AssetJSON::decodeFile<ProceduralTexture>(text)) == text);

    // Rendered small: the size clamp is checked on the way, the pixels below.
    const int64_t fullWidth = texture.clampedWidth(), fullHeight = texture.clampedHeight();
    proctexCheck(fullWidth >= 1 && fullWidth <= ProceduralTexture::maxSize);
    proctexCheck(fullHeight >= 1 && fullHeight <= ProceduralTexture::maxSize);
    ProceduralTexture small = texture;
    small.width = std::min<int64_t>(fullWidth, 64);
    small.height = std::min<int64_t>(fullHeight, 64);
    const Image image = small.render();
    proctexCheck(image.width() == small.width && image.height() == small.height);
    for (std::size_t i = 3; i < image.pixels().size(); i += 4) proctexCheck(image.pixels()[i] == 255);
    const std::vector<float> heights = small.renderHeight();
    proctexCheck(heights.size() == std::size_t(small.width * small.height));
    for (float h : heights) proctexCheck(h >= 0 && h <= 1);
    proctexCheck(small.renderNormalMap().width() == small.width);
    if (auto value = small.noiseValueSampler()) {
        const float v = (*value)(0.37f, 0.61f);
        proctexCheck(v >= 0 && v <= 1);
    }
    return 0;
}
