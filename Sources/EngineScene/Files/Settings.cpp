/*
 * Reads, merges and writes the JSON behind `SettingsStore`, without knowing the record type:
 * whether a value is usable is asked through the `decodes` callback. The store parses a file,
 * migrates its values, merges them over the defaults and reports the rejected names.
 */
#include "EngineScene/Files/Settings.h"

#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/JSON/AssetJSON.h"


namespace quarn::detail {

namespace fs = std::filesystem;

SettingsFileContents parseSettingsFile(std::string_view bytes) {
    JSONValue file = JSONValueParser::parse(bytes, {.entityReferences = false});
    const JSONObject* top = file.asObject();
    if (!top) throw SettingsError();
    const JSONValue* format = top->find("format");
    const JSONValue* values = top->find("values");
    if (!format || !format->asString() || !FileFormat::matches(*format->asString(), FileFormat::tag("Settings")) ||
        !values || !values->asObject())
        throw SettingsError();
    SettingsFileContents contents{*values->asObject(), std::nullopt};
    // A version that is absent or not an integer leaves `version` empty; `SettingsStore` then
    // neither migrates the values nor treats the file as newer.
    if (const JSONValue* version = top->find("version"))
        if (const int64_t* number = version->asInt()) contents.version = *number;
    return contents;
}

// With `working` {lang: "en", volume: 1} and `stored` {lang: "de", volume: "loud"}, `lang` is
// taken, then `volume` fails to decode as a number, goes back to 1 and is answered as rejected.
// `working` must decode before the call, or good members are rejected too.
std::vector<std::string> mergeSettings(JSONObject& working, const JSONObject& stored,
                                       const std::function<bool(const JSONValue&)>& decodes) {
    std::vector<std::string> rejected;
    JSONValue tree{JSONObject(working)};
    JSONObject& object = *tree.asObject();
    for (const auto& member : stored) { // sorted by name
        std::optional<JSONValue> previous;
        // Copied, because `set` replaces the value that `old` points to.
        if (const JSONValue* old = object.find(member.key)) previous = *old;
        object.set(member.key, member.value);
        if (decodes(tree)) continue;
        if (previous)
            object.set(member.key, std::move(*previous));
        else
            object.erase(member.key);
        rejected.push_back(member.key);
    }
    // Assigned only here, so `working` is unchanged if `decodes` throws.
    working = std::move(object);
    return rejected;
}

std::string settingsFileText(JSONValue values, int64_t version) {
    JSONObject file;
    file.set("format", JSONValue(FileFormat::tag("Settings")));
    file.set("version", JSONValue(version));
    file.set("values", std::move(values));
    return PlainJSON::text(JSONValue(std::move(file)));
}

std::string ignoredSettingsMessage(const std::vector<std::string>& names) {
    std::string message = "Ignored settings with unusable values: ";
    for (size_t i = 0; i < names.size(); ++i) message += (i ? ", " : "") + names[i];
    return message;
}

} // namespace quarn::detail
