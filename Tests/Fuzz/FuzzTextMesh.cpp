// World text comes out of scene files: any JSON must decode to a TextMesh or
// fail with a decoding error, and every mesh that decodes must lay out into
// geometry without a crash or a hang (its text is capped to keep one input
// small). Its strings also go through the UI's hex colour reader, which
// reads colours from layout files.
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineText/TextMesh.h"
#include "EngineUI/UIValues.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    static const std::shared_ptr<const Font> font = Font::bundledUI();
    static GlyphAtlas atlas(512);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)UIColor::fromHexString(text);
    TextMesh mesh;
    try {
        mesh = AssetJSON::decodeFile<TextMesh>(text);
    } catch (const Error&) {
        return 0;
    }
    (void)UIColor::fromHexString(mesh.text);
    (void)UIColor::fromHexString(mesh.font);
    if (mesh.text.size() > 256) mesh.text.resize(256);
    TextMeshGeometry geometry(mesh, font, atlas);
    (void)geometry.boxSize();
    return 0;
}
