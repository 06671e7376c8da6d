/*
 * Turns a cook's options into keyed data and back, and builds the errors a cook can fail with.
 * Encoding and decoding mirror each other key by key, with the target nested through its own pair
 * of methods, so a key changed on one side must change on the other. Each error factory composes
 * its full sentence first, then hands it to the private constructor along with the raw payloads,
 * which callers can read back without parsing the text.
 */
#include "Engine/Cooking/CookOptions.h"

#include "EngineCore/Text/LogText.h"

namespace quarn {

void CookTarget::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(platform, "platform");
    c.encode(textureFamily, "textureFamily");
}

CookTarget CookTarget::decode(Decoder& decoder) {
    auto c = decoder.container();
    CookPlatform platform = c.decode<CookPlatform>("platform");
    // The family read here is passed explicitly, so the constructor's fallback to the platform's
    // own family never applies: a stored macOS target with `bc` stays `bc`.
    return CookTarget(platform, c.decode<TextureFamily>("textureFamily"));
}

void CookOptions::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(scenes, "scenes");
    c.encode(include, "include");
    c.encode(target, "target");
    c.encode(textures, "textures");
    // The codec's quality has no coding of its own: written by its name.
    if (textureQuality) c.encode(std::string(TextureCompressionQualities::name(*textureQuality)), "textureQuality");
    c.encodeIfPresent(packName, "packName");
    c.encode(writesManifest, "writesManifest");
    c.encodeIfPresent(runtime, "runtime");
    c.encode(compressesBlobs, "compressesBlobs");
    // Left out when false, so options stored before it read the same.
    if (keepsGoing) c.encode(keepsGoing, "keepsGoing");
}

CookOptions CookOptions::decode(Decoder& decoder) {
    auto c = decoder.container();
    CookOptions options;
    options.scenes = c.decode<std::vector<std::string>>("scenes");
    options.include = c.decode<std::vector<std::string>>("include");
    options.target = c.decode<CookTarget>("target");
    options.textures = c.decode<TextureCookMode>("textures");
    // An absent key leaves the quality empty, which means each texture keeps its own. A name that
    // isn't recognised must therefore throw, or a misspelt quality would silently read as no
    // override.
    if (std::optional<std::string> quality = c.decodeIfPresent<std::string>("textureQuality")) {
        options.textureQuality = TextureCompressionQualities::fromName(*quality);
        if (!options.textureQuality) {
            // Extends the container's path with the key, so the error points at this field even
            // when the options are nested in a larger document.
            CodingPath path = c.codingPath();
            path.emplace_back("textureQuality");
            throw DecodingError::dataCorrupted(
                path, "Cannot initialize TextureCompressionQuality from invalid string value " + *quality);
        }
    }
    options.packName = c.decodeIfPresent<std::string>("packName");
    options.writesManifest = c.decode<bool>("writesManifest");
    options.runtime = c.decodeIfPresent<ProjectRuntimeSettings>("runtime");
    options.compressesBlobs = c.decode<bool>("compressesBlobs");
    options.keepsGoing = c.decodeIfPresent<bool>("keepsGoing").value_or(false);
    return options;
}

CookError CookError::sceneNotFound(std::string entry) {
    // Built before `entry` is moved from; composing it inside the call could read an emptied
    // string.
    std::string text = "No scene file at " + entry;
    return CookError(Kind::sceneNotFound, std::move(entry), {}, text);
}

CookError CookError::unknownInclude(std::string entry) {
    std::string text = "No asset '" + entry + "' in the project (--include takes a path relative to Assets/ or an id)";
    return CookError(Kind::unknownInclude, std::move(entry), {}, text);
}

CookError CookError::importFailed(std::string path, std::string message) {
    std::string text = "Couldn't import " + path + " for the pack: " + message;
    return CookError(Kind::importFailed, std::move(path), std::move(message), text);
}

// Failures (a.png, "bad") and (b.png, "gone") give "Couldn't import 2 assets for the pack: a.png:
// bad; b.png: gone", while `entry()` holds "a.png, b.png", which equality compares.
CookError CookError::importsFailed(std::vector<CookError> failures) {
    std::string text = "Couldn't import " + std::to_string(failures.size()) + " assets for the pack: ";
    std::string paths;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        text += (i ? "; " : "") + failures[i].path() + ": " + failures[i].message();
        paths += (i ? ", " : "") + failures[i].path();
    }
    CookError error(Kind::importsFailed, std::move(paths), {}, text);
    // Moved last, since the loop above still reads each path and message.
    error.failures_ = std::move(failures);
    return error;
}

// Consumes the error it is called on, so a named one needs `std::move`. Kind, text and payloads
// carry over; warnings set earlier are replaced, not appended to.
CookError CookError::withWarnings(std::vector<std::string> warnings) && {
    warnings_ = std::move(warnings);
    return std::move(*this);
}

CookError CookError::noScenes() {
    return CookError(Kind::noScenes, {}, {}, "Nothing to cook: name at least one scene");
}

CookError CookError::badPackName(std::string name) {
    // The name may hold the very control characters it is refused for.
    std::string text = "The pack name '" + loggable(name) + "' isn't a file name";
    return CookError(Kind::badPackName, std::move(name), {}, text);
}

} // namespace quarn
