#pragma once
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineCore/Coding.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class AssetDatabase;

/// The settings of importers without options: no fields, written as {},
/// read from any JSON value, all values equal.
struct NoImportSettings {
    void encode(Encoder& encoder) const { encoder.container(); }
    static NoImportSettings decode(Decoder&) { return {}; }
    friend bool operator==(const NoImportSettings&, const NoImportSettings&) = default;
};

/// An importer: a plain value that turns one source file into an
/// ImportedAsset. `Settings` is JSON-codable and comparable; `version`
/// changes force every asset of the importer to import again.
/// `defaultSettings()` may be left out when `Settings` is NoImportSettings.
/// `importAsset` may run on any thread, on several at once: it keeps nothing
/// between imports (the context's cache folder is for that) and throws on
/// failure.
template <class I>
concept Importer =
    requires { typename I::Settings; } && std::copy_constructible<I> && Encodable<typename I::Settings> && Decodable<typename I::Settings> &&
    std::equality_comparable<typename I::Settings> &&
    requires(const I& importer, ImportContext& context, const typename I::Settings& settings) {
        { importer.name() } -> std::convertible_to<std::string>;
        { importer.fileExtensions() } -> std::convertible_to<std::vector<std::string>>;
        { importer.version() } -> std::convertible_to<int64_t>;
        { importer.importAsset(context, settings) } -> std::convertible_to<ImportedAsset>;
    } &&
    (std::same_as<typename I::Settings, NoImportSettings> || requires(const I& importer) {
        { importer.defaultSettings() } -> std::convertible_to<typename I::Settings>;
    });

/// The optional refinement of an importer whose results need the live
/// database: `mainActorWarnings(id, database)` answers warning texts and
/// runs on the main thread while a fresh result is applied.
template <class I>
concept ImporterWithMainActorChecks = Importer<I> && requires(const I& importer, AssetID id, AssetDatabase& database) {
    { importer.mainActorWarnings(id, database) } -> std::convertible_to<std::vector<std::string>>;
};

template <Importer I>
typename I::Settings defaultSettingsOf(const I& importer) {
    if constexpr (requires { importer.defaultSettings(); })
        return importer.defaultSettings();
    else
        return NoImportSettings();
}

namespace AssetJSON {

/// Stored importer settings normalised against the defaults: the stored
/// value merged over `defaults`, read as `Settings` and written back, so
/// missing keys take defaults and unknown keys drop out. When reading or
/// writing fails (a value of the wrong type, stored settings that are no
/// object), the stored settings count as absent: the answer is the defaults
/// read as `Settings` (none when even that fails) and `defaults` unchanged.
/// Never throws.
template <class Settings>
std::pair<std::optional<Settings>, JSONValue> settingsValue(const std::optional<JSONValue>& stored,
                                                            const JSONValue& defaults) {
    try {
        JSONValue merged = stored ? merge(*stored, defaults) : defaults;
        Settings decoded = decode<Settings>(merged);
        JSONValue json = value(decoded);
        return {std::move(decoded), std::move(json)};
    } catch (const std::exception&) {
    }
    try {
        return {decode<Settings>(defaults), defaults};
    } catch (const std::exception&) {
        return {std::nullopt, defaults};
    }
}

} // namespace AssetJSON

/// A registered importer without its type: what the database, cooking and
/// nested imports use. Built once at registration and then only copied; its
/// functions hold their own copies of the importer and its default
/// settings, so `run` and `normalize` may be called from any thread.
class AnyAssetImporter {
public:
    using Run = std::function<ImportedAsset(ImportContext&, const std::optional<JSONValue>&)>;
    using Normalize = std::function<JSONValue(const std::optional<JSONValue>&)>;
    using MainActorChecks = std::function<std::vector<std::string>(AssetID, AssetDatabase&)>;

    // The type test comes first: `Importer` asks for copy construction, which
    // would otherwise consider this constructor for the class itself.
    template <class I>
        requires(!std::same_as<I, AnyAssetImporter> && Importer<I>)
    explicit AnyAssetImporter(I importer) {
        if constexpr (ImporterWithMainActorChecks<I>)
            mainActorChecks = [importer](AssetID id, AssetDatabase& database) {
                return std::vector<std::string>(importer.mainActorWarnings(id, database));
            };
        name = importer.name();
        fileExtensions = importer.fileExtensions();
        version = importer.version();
        using Settings = typename I::Settings;
        try {
            defaultSettings = AssetJSON::value(defaultSettingsOf(importer));
        } catch (const std::exception&) {
            defaultSettings = JSONObject();
        }
        JSONValue defaults = defaultSettings;
        normalize = [defaults](const std::optional<JSONValue>& stored) {
            return AssetJSON::settingsValue<Settings>(stored, defaults).second;
        };
        run = [importer, defaults](ImportContext& context, const std::optional<JSONValue>& stored) -> ImportedAsset {
            std::optional<Settings> settings = AssetJSON::settingsValue<Settings>(stored, defaults).first;
            return importer.importAsset(context, settings ? *settings : defaultSettingsOf(importer));
        };
    }

    std::string name;
    /// As the importer gives them.
    std::vector<std::string> fileExtensions;
    int64_t version = 0;
    /// The default settings as JSON; {} when they cannot be written.
    JSONValue defaultSettings;
    /// Decodes the stored settings (normalised) and imports; the importer's
    /// errors pass out unchanged.
    Run run;
    /// The normalised settings of a stored value.
    Normalize normalize;
    /// Empty unless the importer has main-thread checks; call on the main
    /// thread only.
    MainActorChecks mainActorChecks;

    /// What readers see of the stored settings (the re-import test, the
    /// Library index, the database's settings).
    JSONValue effectiveSettings(const std::optional<JSONValue>& stored) const { return normalize(stored); }
    /// Imports with the stored settings as the sidecar holds them.
    ImportedAsset importAsset(ImportContext& context, const std::optional<JSONValue>& settings) const {
        return run(context, settings);
    }
};

} // namespace quarn
