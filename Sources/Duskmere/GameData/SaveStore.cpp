/*
 * Keeps the game's save and settings as two JSON files in one folder, which is worked out from the
 * environment once and then cached. Reading goes from file bytes to a JSON tree to the data type;
 * writing builds the whole text first and then hands it to writeAtomically. The two files treat
 * failure differently: loading a save turns errors into a LoadResult and saving one lets them out,
 * while settings fall back to defaults on reading and log a failed write. The log target is shared
 * state that setLog swaps. decodeBits undoes encodeBits, given the same count.
 */
#include "Duskmere/GameData/SaveStore.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Text/Base64.h"
#include "EngineCore/Text/LogText.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/UserData.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace duskmere {

namespace fs = std::filesystem;

namespace {

// getenv gives null for an unset variable, which a std::string must not be built from. Unset and
// empty look alike to the caller.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Returned by reference so that setLog can replace the closure in place.
SaveStore::Log& storeLog() {
    // Leaked: a settings save from a static destructor must not meet a dead closure.
    static auto* log = new SaveStore::Log([](const std::string& message) {
        quarn::EngineLog::warning(message, quarn::EngineLog::Category::engine);
    });
    return *log;
}

// Pretty with sorted keys; a non-finite number cannot be written.
std::string fileText(const quarn::JSONValue& tree) {
    std::optional<std::string> text = quarn::JSONWriter::write(tree, {.pretty = true, .nonFiniteAsStrings = false});
    if (!text) throw quarn::EncodingError({}, "Unable to encode a non-finite number directly in JSON.");
    return *text;
}

quarn::JSONValue parsed(std::string_view bytes) {
    return quarn::JSONValueParser::parse(bytes, {.entityReferences = false});
}

// The view borrows the vector's memory: it is valid only while the vector lives and is not
// resized.
std::string_view textOf(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

SaveStore::LoadResult incompatible(std::string message) {
    return {.kind = SaveStore::LoadResult::Kind::incompatible, .save = std::nullopt, .message = std::move(message)};
}

} // namespace

SaveStore::Incompatible::Incompatible(int64_t version)
    : quarn::Error("Save incompatible (version " + std::to_string(version) + ")"), version(version) {}

fs::path SaveStore::directoryFromEnvironment() {
    // getenv needs a terminated string; data() gives one because directoryVariable views a whole
    // string literal.
    std::string overridden = environmentValue(directoryVariable.data());
    if (!overridden.empty()) return fs::path(overridden);
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    std::string data = environmentValue("XDG_DATA_HOME");
    // With XDG_DATA_HOME=/data the folder is /data/Duskmere; with "data" the search moves on to
    // HOME.
    if (!data.empty() && data.front() == '/') return fs::path(data) / "Duskmere";
    std::string home = environmentValue("HOME");
    if (!home.empty()) return fs::path(home) / ".local" / "share" / "Duskmere";
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    return (error ? fs::path("/tmp") : temporary) / "Duskmere";
}

const fs::path& SaveStore::directory() {
    static const fs::path folder = directoryFromEnvironment();
    return folder;
}

SaveStore::LoadResult SaveStore::decodeSave(std::string_view bytes) {
    try {
        return {.kind = LoadResult::Kind::ok, .save = parsed(bytes).decode<SaveData>(), .message = {}};
    } catch (const Incompatible& e) {
        // This text is already complete; the general form below would wrap it again, as "Save
        // incompatible (Save incompatible (version 3))".
        return incompatible(e.what());
    } catch (const std::exception& e) {
        return incompatible("Save incompatible (" + std::string(e.what()) + ")");
    }
}

SaveStore::LoadResult SaveStore::load() {
    std::vector<uint8_t> bytes;
    try {
        bytes = quarn::readWholeFile(directory() / saveFileName, largestFile);
    } catch (const quarn::FileError& e) {
        // Only a save that is not there is no save: one that cannot be read
        // must not be offered for overwriting.
        if (e.code == ENOENT) return {};
        return incompatible("Save unreadable (" + e.reason + ")");
    } catch (const std::exception& e) {
        return incompatible("Save unreadable (" + std::string(e.what()) + ")");
    }
    return decodeSave(textOf(bytes));
}

std::string SaveStore::encodeSave(const SaveData& data) { return fileText(quarn::JSONValue::encoding(data)); }

// The text is complete before the write begins, so an encoding error leaves the old save as it
// was.
void SaveStore::save(const SaveData& data) { writeAtomically(encodeSave(data), directory() / saveFileName); }

void SaveStore::deleteSave() {
    std::error_code ignored;
    // The error code is dropped, so a caller learns whether the file is gone only from a later
    // load().
    fs::remove(directory() / saveFileName, ignored);
}

SettingsData SaveStore::decodeSettings(std::string_view bytes) {
    try {
        return parsed(bytes).decode<SettingsData>();
    } catch (const std::exception&) {
        // Settings that do not decode fall back as a whole.
        return SettingsData();
    }
}

SettingsData SaveStore::loadSettings() {
    try {
        // The temporary vector lives until the full expression ends, so the view stays valid
        // throughout decodeSettings.
        return decodeSettings(textOf(quarn::readWholeFile(directory() / settingsFileName, largestFile)));
    } catch (const std::exception&) {
        return SettingsData();
    }
}

std::string SaveStore::encodeSettings(const SettingsData& settings) {
    return fileText(quarn::JSONValue::encoding(settings));
}

void SaveStore::saveSettings(const SettingsData& settings) {
    try {
        writeAtomically(encodeSettings(settings), directory() / settingsFileName);
    } catch (const std::exception& e) {
        // The settings screen goes on; a change that was not kept is logged
        // (the error names a folder that came from outside).
        if (storeLog()) storeLog()("Duskmere: settings save failed: " + quarn::loggable(e.what(), 1024));
    }
}

std::string SaveStore::encodeBits(const std::vector<bool>& flags) {
    // Rounds up to whole bytes: 10 flags take (10 + 7) / 8 = 2. The count itself is not stored, so
    // the reader must supply it.
    std::vector<uint8_t> bytes((flags.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) bytes[i / 8] |= uint8_t(1u << (i % 8));
    // Flags true, false, true set bits 0 and 2, which makes the byte 5 and the text "BQ==".
    return quarn::base64Encode(bytes);
}

std::vector<bool> SaveStore::decodeBits(std::string_view text, int64_t count) {
    std::vector<uint8_t> bytes = quarn::base64Decode(text).value_or(std::vector<uint8_t>());
    // A negative count converted to size_t would become a huge size, so it is turned into 0 first.
    std::vector<bool> flags(count > 0 ? std::size_t(count) : 0, false);
    // Stops at the shorter of the two: "BQ==" with count 10 sets flags 0 and 2 and leaves 8 and 9
    // false, and bits past the count are ignored.
    for (std::size_t i = 0; i < flags.size() && i / 8 < bytes.size(); ++i) flags[i] = (bytes[i / 8] >> (i % 8)) & 1;
    return flags;
}

void SaveStore::writeAtomically(std::string_view bytes, const fs::path& url) { quarn::AtomicFile::write(bytes, url); }

// The old log is returned so that a caller can put it back. An empty one is accepted and silences
// the store, since saveSettings tests it before calling.
SaveStore::Log SaveStore::setLog(Log log) { return std::exchange(storeLog(), std::move(log)); }

} // namespace duskmere
