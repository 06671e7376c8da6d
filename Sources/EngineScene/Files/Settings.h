#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Error.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/UserData.h"

#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// A game's settings record: defaults from the default constructor, coded
/// one member per setting. It may declare `static constexpr int64_t version`
/// (else 1) and `static void migrate(JSONObject& values, int64_t from)`
/// (else nothing changes) for files written by older versions.
template <class T>
concept Settings = std::default_initializable<T> && std::equality_comparable<T> && Encodable<T> && Decodable<T>;

template <Settings T> constexpr int64_t settingsVersion() {
    if constexpr (requires { T::version; })
        return int64_t(T::version);
    else
        return 1;
}

class SettingsError : public Error {
public:
    enum class Kind : uint8_t { notASettingsFile };
    explicit SettingsError(Kind kind = Kind::notASettingsFile) : Error("Not a settings file"), kind(kind) {}
    Kind kind;
    bool operator==(const SettingsError& other) const { return kind == other.kind; }
};

namespace detail {

/// The "values" object and the "version" (when it is an integer) of a
/// settings file. Throws the parser's error or `SettingsError`.
struct SettingsFileContents {
    JSONObject values;
    std::optional<int64_t> version;
};
SettingsFileContents parseSettingsFile(std::string_view bytes);

/// Puts the stored members into `working` one by one, in name order,
/// keeping each only when `decodes(working)` still succeeds. Answers the
/// rejected names.
std::vector<std::string> mergeSettings(JSONObject& working, const JSONObject& stored,
                                       const std::function<bool(const JSONValue&)>& decodes);

/// {"format", "version", "values"} in the plain pretty layout.
std::string settingsFileText(JSONValue values, int64_t version);

/// "Ignored settings with unusable values: a, b".
std::string ignoredSettingsMessage(const std::vector<std::string>& names);


} // namespace detail

/// Binds a settings record to one JSON file in the user data folder.
/// Not thread-safe: one thread at a time.
template <Settings T>
class SettingsStore {
public:
    static std::string format() { return FileFormat::tag("Settings"); }

    /// The file `file` in `directory`, else in `UserData::directory(app)`.
    /// Names that would leave the folder throw `Error`. Reads nothing.
    SettingsStore(std::string_view app, std::string_view file,
                  const std::optional<std::filesystem::path>& directory = std::nullopt) {
        UserData::checkFileName(file, "settings file");
        url_ = (directory ? *directory : UserData::directory(app)) / std::string(file);
    }

    /// The largest settings file read, in bytes.
    static constexpr std::size_t largestFile = std::size_t(16) << 20;

    T values{};
    const std::filesystem::path& url() const { return url_; }
    const std::optional<std::string>& lastLoadError() const { return lastLoadError_; }

    /// Reads the file into `values`; never throws. A missing file gives the
    /// defaults silently; any other problem (also a file that is no regular
    /// file, never waited on, or larger than `largestFile`) gives the
    /// defaults (or the usable part) and a message in `lastLoadError()`.
    const T& load() {
        lastLoadError_.reset();
        values = T();
        keptFromNewer_.reset();
        std::vector<uint8_t> bytes;
        try {
            bytes = readWholeFile(url_, largestFile);
        } catch (const FileError& error) {
            if (error.code != ENOENT) lastLoadError_ = error.what();
            return values;
        }
        try {
            values = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                            lastLoadError_, &keptFromNewer_);
        } catch (const std::exception& error) {
            lastLoadError_ = error.what();
            values = T();
            keptFromNewer_.reset();
        }
        return values;
    }

    /// Writes `values`; on failure the old file stays and the error is thrown.
    /// When the loaded file came from a newer version of the record, its
    /// members this record does not know are written back with it, under
    /// that newer version, so the newer game loses nothing.
    void save() {
        std::string text;
        if (keptFromNewer_) {
            JSONValue record = JSONValue::encoding(values);
            JSONObject merged = keptFromNewer_->values;
            if (const JSONObject* own = record.asObject())
                for (const auto& member : *own) merged.set(member.key, member.value);
            text = detail::settingsFileText(JSONValue(std::move(merged)), keptFromNewer_->version);
        } else {
            text = encode(values);
        }
        AtomicFile::write(text, url_);
        UserData::changed();
    }

    /// Back to the defaults; the file is removed (and `onChange` called)
    /// when there was one. A removal error is thrown.
    void reset() {
        values = T();
        keptFromNewer_.reset();
        if (detail::removeFileIfPresent(url_)) UserData::changed();
    }

    /// Tolerant reading: missing settings keep their defaults, unusable ones
    /// are dropped and named in `note`. Older files are migrated first.
    static T decode(std::string_view bytes, std::optional<std::string>& note) { return decode(bytes, note, nullptr); }

    static std::string encode(const T& record) {
        return detail::settingsFileText(JSONValue::encoding(record), settingsVersion<T>());
    }

private:
    struct NewerFile {
        JSONObject values;
        int64_t version;
    };

    static T decode(std::string_view bytes, std::optional<std::string>& note, std::optional<NewerFile>* newer) {
        detail::SettingsFileContents file = detail::parseSettingsFile(bytes);
        if (file.version && *file.version < settingsVersion<T>()) {
            if constexpr (requires(JSONObject& v, int64_t f) { T::migrate(v, f); }) T::migrate(file.values, *file.version);
        }
        JSONValue defaults = JSONValue::encoding(T());
        JSONObject* working = defaults.asObject();
        if (!working) throw SettingsError();
        std::vector<std::string> rejected = detail::mergeSettings(*working, file.values, [](const JSONValue& tree) {
            try {
                (void)tree.decode<T>();
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
        if (!rejected.empty()) note = detail::ignoredSettingsMessage(rejected);
        T result = defaults.decode<T>();
        if (newer && file.version && *file.version > settingsVersion<T>())
            *newer = NewerFile{std::move(file.values), *file.version};
        return result;
    }

    std::filesystem::path url_;
    std::optional<std::string> lastLoadError_;
    std::optional<NewerFile> keptFromNewer_;
};

} // namespace quarn
