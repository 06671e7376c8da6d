#pragma once
#include "Duskmere/GameData/SaveData.h"
#include "Duskmere/GameData/SettingsData.h"
#include "EngineCore/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duskmere {

/// The game's two user files, the save and the settings, in one folder;
/// static operations only. Both files are pretty-printed JSON with sorted
/// keys and no format tag, written atomically (a hidden temporary sibling,
/// flushed, renamed over the file), so a reader sees the old file or the
/// whole new one and a failed write leaves nothing behind. Main thread only.
class SaveStore {
public:
    SaveStore() = delete;

    static constexpr std::string_view saveFileName = "duskmere_save.json";
    static constexpr std::string_view settingsFileName = "duskmere_settings.json";
    /// The variable that names the folder.
    static constexpr std::string_view directoryVariable = "DUSKMERE_SAVE_DIR";
    /// The largest save or settings file read, in bytes.
    static constexpr std::size_t largestFile = std::size_t(16) << 20;

    /// Thrown while decoding a save whose version is not 1.
    class Incompatible : public quarn::Error {
    public:
        explicit Incompatible(int64_t version);
        int64_t version;
    };

    /// The outcome of reading the save.
    struct LoadResult {
        enum class Kind : uint8_t {
            /// Read and decoded: `save` holds it.
            ok,
            /// The file is there but cannot be used: `message` is what the
            /// player is shown.
            incompatible,
            /// There is no save file.
            none,
        };
        Kind kind = Kind::none;
        std::optional<SaveData> save;
        std::string message;
    };

    /// The folder of both files, worked out on first use and kept for the
    /// life of the process (`directoryFromEnvironment`). Not created here.
    static const std::filesystem::path& directory();
    /// The folder as the environment gives it now: `DUSKMERE_SAVE_DIR` when
    /// set and not empty, exactly as given (a relative path counts from the
    /// working directory); else "Duskmere" in `$XDG_DATA_HOME` (when
    /// absolute), else in `$HOME/.local/share`, else in the temporary folder.
    static std::filesystem::path directoryFromEnvironment();

    /// Reads the save. Only a missing file is `none`; a file that cannot be
    /// read is `incompatible` with "Save unreadable (<reason>)" ("not a
    /// regular file" for a pipe, never waited on, or "larger than 16 MiB"),
    /// so a save that exists is never taken for no save. Never throws.
    static LoadResult load();
    /// Encodes and writes the save; throws the encoding's error (nothing is
    /// written then) or the file system's (`quarn::FileError`).
    static void save(const SaveData& data);
    /// Removes the save; a missing file, like any other failure, is no error.
    static void deleteSave();

    /// Reads the settings; all defaults when the file is missing,
    /// unreadable or does not decode.
    static SettingsData loadSettings();
    /// Encodes and writes the settings. Never throws: a failure is logged
    /// once, "Duskmere: settings save failed: <error>".
    static void saveSettings(const SettingsData& settings);

    /// Booleans packed as bits (boolean i is bit i mod 8, from the least
    /// significant, of byte i div 8) and written as standard Base64; no
    /// booleans give "".
    static std::string encodeBits(const std::vector<bool>& flags);
    /// Exactly `count` booleans (none for a negative count) unpacked from
    /// Base64 bit-set text: false past the bytes the text holds, all false
    /// for text that is not standard Base64.
    static std::vector<bool> decodeBits(std::string_view text, int64_t count);

    /// The shared write path: creates the missing folders above `url`, then
    /// writes atomically. Throws `quarn::FileError`.
    static void writeAtomically(std::string_view bytes, const std::filesystem::path& url);

    // The file texts, apart from the files (the tools and fuzzers read them).

    /// The load result of a save file's bytes.
    static LoadResult decodeSave(std::string_view bytes);
    /// The settings in a file's bytes, or all defaults.
    static SettingsData decodeSettings(std::string_view bytes);
    /// The save's file text; throws `quarn::EncodingError`.
    static std::string encodeSave(const SaveData& data);
    /// The settings' file text; throws `quarn::EncodingError`.
    static std::string encodeSettings(const SettingsData& settings);

    /// Where the store's log lines go; by default the engine log (warning).
    /// The game points it at its host's log.
    using Log = std::function<void(const std::string& message)>;
    /// Answers the log it replaces.
    static Log setLog(Log log);
};

} // namespace duskmere
