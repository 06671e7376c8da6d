// Effect descriptions and the sprites they name come from outside. The
// bytes up to the first zero are a ".vfx" text: whatever reads must check,
// edit, convert, import and write back as the same description. The bytes
// after it are a ".sprite" text laid out as a flipbook over frame ranges the
// description's emitters pick.
#include "EngineAssets/Effects/VFXBuildImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t split = all.find('\0');
    const std::string_view text = all.substr(0, split);
    const std::string_view spriteText = split == std::string_view::npos ? std::string_view() : all.substr(split + 1);

    VFXBuild build;
    bool read = true;
    try {
        build = VFXBuild::fromFileData(text);
    } catch (const Error&) {
        read = false;
    }
    if (read) {
        (void)VFXBuildCheck::problems(build);
        for (const VFXEmitter& emitter : build.emitters) {
            (void)emitter.particleEmitter();
            (void)emitter.transform();
        }
        // Nothing in the table: no texture resolves and no file is opened.
        ImportContext context(AssetID(), "/nonexistent/fx.vfx", "Effects/fx.vfx", "/nonexistent/out", std::nullopt,
                              AssetPathTable());
        try {
            (void)VFXBuildImporter::importBytes(text, context);
        } catch (const Error&) {
            std::abort(); // it read above, so it imports
        }
        VFXBuild written;
        try {
            written = VFXBuild::fromFileData(build.fileData());
        } catch (const Error&) {
            std::abort();
        }
        if (written.fileData() != build.fileData()) std::abort();
        VFXBuild edited = build;
        (void)edited.subEmitterTargets();
        if (!edited.emitters.empty()) {
            const std::string name = edited.emitters[0].name;
            edited.renameEmitter(name, edited.uniqueEmitterName(name));
            edited.removeEmitters({name});
        }
    }

    if (spriteText.empty()) return 0;
    PixelSprite sprite;
    try {
        sprite = PixelSprite::fromFileData(spriteText);
    } catch (const Error&) {
        return 0;
    }
    const int64_t frames = int64_t(sprite.frames.size());
    (void)VFXBuildImporter::flipbook(sprite, 0, frames - 1);
    for (const PixelSprite::Tag& tag : sprite.tags) {
        const int64_t from = std::clamp<int64_t>(tag.from, 0, frames - 1);
        (void)VFXBuildImporter::flipbook(sprite, from, std::clamp<int64_t>(tag.to, from, frames - 1));
    }
    return 0;
}
