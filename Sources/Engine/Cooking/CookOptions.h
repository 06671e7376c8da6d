#pragma once
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineAssets/Project/GameBuildSettings.h"
#include "EngineAssets/Project/ProjectRuntimeSettings.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineGraphics/TextureCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// What a pack is cooked for: the platform, and the block-compression family
/// its textures are compressed to. Written as {"platform", "textureFamily"},
/// both required when read.
struct CookTarget {
    CookPlatform platform = CookPlatform::current();
    TextureFamily textureFamily = CookPlatform::current().defaultTextureFamily();

    /// The platform this engine runs on, with its family.
    CookTarget() = default;
    /// A family not given is the platform's own (`astc` for macOS, `bc` for
    /// Linux, Windows and the web); a given family stays, whatever the
    /// platform.
    explicit CookTarget(CookPlatform platform, std::optional<TextureFamily> textureFamily = std::nullopt)
        : platform(platform), textureFamily(textureFamily.value_or(platform.defaultTextureFamily())) {}

    void encode(Encoder& encoder) const;
    /// Both keys required; an unknown platform or family name fails.
    static CookTarget decode(Decoder& decoder);
    friend bool operator==(const CookTarget&, const CookTarget&) = default;
};

/// What one cook is asked to do. The cooker takes it unchanged; a game
/// export carries one and derives it from the project. Made with designated
/// initializers in field order (every field has an initializer, so any may
/// be left out); a value made without them holds no `textureQuality`,
/// `packName` or `runtime`.
///
/// JSON: one key per field, named as the field; the three optionals are left
/// out when absent; the enumerations as their names; `target` a nested
/// object. Reading requires the six other keys and fails on a wrong type or
/// an unknown name. There is no version key and no default for a missing key.
struct CookOptions {
    /// Scene files: absolute, or relative to the project folder or to its
    /// Assets folder (tried in that order by the planning).
    std::vector<std::string> scenes{};
    /// Further assets for the pack: paths relative to Assets, or asset ids.
    std::vector<std::string> include{};
    CookTarget target{};
    /// Decides only for textures whose compression setting is "none": shipped
    /// block-compressed for the target family, or uncompressed.
    TextureCookMode textures = TextureCookMode::compress;
    /// Overrides the block-compression quality of every shipped texture;
    /// absent: each texture keeps its own.
    std::optional<TextureCompressionQuality> textureQuality{};
    /// Base name of the output files ("<name>.pack", "<name>.manifest.json");
    /// absent: the project's name.
    std::optional<std::string> packName{};
    /// Whether the pack's table of contents is also written as JSON beside it.
    bool writesManifest = false;
    /// Runtime settings for the pack's player; absent: none given.
    std::optional<ProjectRuntimeSettings> runtime{};
    /// Whether blobs may be stored compressed.
    bool compressesBlobs = true;
    /// Whether assets that fail to import are left out of the pack (each
    /// named in the report) rather than failing the cook. Either way every
    /// asset is tried. JSON: "keepsGoing", written only when true and
    /// false when absent.
    bool keepsGoing = false;

    void encode(Encoder& encoder) const;
    static CookOptions decode(Decoder& decoder);
    friend bool operator==(const CookOptions&, const CookOptions&) = default;
};

/// Why a cook failed; `what()` is the sentence the user reads, with the
/// payloads inserted exactly as given. Equal when case and payloads are.
class CookError : public Error {
public:
    enum class Kind : uint8_t { sceneNotFound, unknownInclude, importFailed, noScenes, badPackName, importsFailed };

    /// "No scene file at <entry>".
    static CookError sceneNotFound(std::string entry);
    /// "No asset '<entry>' in the project (--include takes a path relative
    /// to Assets/ or an id)".
    static CookError unknownInclude(std::string entry);
    /// "Couldn't import <path> for the pack: <message>".
    static CookError importFailed(std::string path, std::string message);
    /// "Nothing to cook: name at least one scene".
    static CookError noScenes();
    /// "The pack name '<name>' isn't a file name": the name the output
    /// files would be made from is empty, "." or "..", or holds a "/" or a
    /// control character. Control characters and a backslash show as "\xNN" in
    /// the text; `entry()` keeps the name as given.
    static CookError badPackName(std::string name);

    /// "Couldn't import <count> assets for the pack: <path>: <message>; ...",
    /// for a cook in which more than one asset failed (one is
    /// `importFailed`); `failures()` holds each as `importFailed`.
    static CookError importsFailed(std::vector<CookError> failures);

    /// The same error carrying the warnings the cook gathered before it
    /// failed.
    CookError withWarnings(std::vector<std::string> warnings) &&;

    Kind kind() const { return kind_; }
    /// `importsFailed`: one `importFailed` per asset, in path order;
    /// `importFailed`: itself.
    const std::vector<CookError>& failures() const { return failures_; }
    /// What the cook had to say before it failed on imports.
    const std::vector<std::string>& warnings() const { return warnings_; }
    /// The scene or include entry as written in the options; the refused
    /// pack name.
    const std::string& entry() const { return entry_; }
    /// `importFailed`: the asset's path and the import error's text.
    const std::string& path() const { return entry_; }
    const std::string& message() const { return message_; }

    bool operator==(const CookError& other) const {
        return kind_ == other.kind_ && entry_ == other.entry_ && message_ == other.message_;
    }

private:
    CookError(Kind kind, std::string entry, std::string message, const std::string& text)
        : Error(text), kind_(kind), entry_(std::move(entry)), message_(std::move(message)) {}

    Kind kind_;
    std::string entry_;
    std::string message_;
    std::vector<CookError> failures_;
    std::vector<std::string> warnings_;
};

} // namespace quarn
