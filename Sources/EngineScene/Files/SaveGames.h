#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineCore/Images/Image.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"
#include "EngineScene/World/Saveable.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;

/// Seconds since 2001-01-01 00:00:00 UTC, the time stamp of a save.
double saveDateNow();

struct SaveSlotInfo {
    std::string slot;
    double savedAt = 0;
    double playtime = 0;
    std::string sceneName;
    bool hasThumbnail = false;

    bool operator==(const SaveSlotInfo&) const = default;
    void encode(Encoder& encoder) const;
    static SaveSlotInfo decode(Decoder& decoder);
};

/// How a saved root hung under a parent outside the saved data.
struct SavedParentLink {
    /// Position among the top-level entities of the saved world data.
    int64_t root = 0;
    EntityID parent;
    /// Position among the parent's children at save time.
    int64_t index = 0;
    /// The root's world-space transform at save time.
    Transform world;

    bool operator==(const SavedParentLink&) const = default;
    void encode(Encoder& encoder) const;
    static SavedParentLink decode(Decoder& decoder);
};

class SaveError : public Error {
public:
    enum class Kind : uint8_t { invalidSlotName, notFound, corrupt, unsupportedVersion };

    static SaveError invalidSlotName(std::string name) { return SaveError(Kind::invalidSlotName, std::move(name), {}, 0); }
    static SaveError notFound(std::string slot) { return SaveError(Kind::notFound, std::move(slot), {}, 0); }
    static SaveError corrupt(std::string slot, std::string reason) {
        return SaveError(Kind::corrupt, std::move(slot), std::move(reason), 0);
    }
    static SaveError unsupportedVersion(int64_t version) { return SaveError(Kind::unsupportedVersion, {}, {}, version); }

    Kind kind;
    /// The rejected name, or the slot.
    std::string slot;
    /// Why a `corrupt` save is damaged.
    std::string reason;
    /// The version an `unsupportedVersion` file carries.
    int64_t version;

    bool operator==(const SaveError& other) const {
        return kind == other.kind && slot == other.slot && reason == other.reason && version == other.version;
    }

private:
    SaveError(Kind kind, std::string slot, std::string reason, int64_t version);
};

/// One slot as read back.
struct SaveGame {
    SaveSlotInfo info;
    JSONValue state;
    /// The saved world as scene-file text; none when the save holds no world.
    std::optional<std::string> worldData;
    std::vector<SavedParentLink> parents;

    bool hasWorld() const { return worldData.has_value(); }

    template <Decodable T> T stateAs() const { return state.decode<T>(); }

    /// Replaces the world's saveable subtrees with the saved ones and answers
    /// the top-level entities made, in saved order. A saved root goes back
    /// under its old parent at its old position when that parent still
    /// exists; otherwise it stays a top-level entity at its saved world
    /// transform. Data that does not load throws `SaveError::corrupt` with
    /// the world unchanged.
    std::vector<Entity> apply(World& world) const;
};

/// One listed slot: exactly one of `info` and `error` is set.
struct SaveSlotEntry {
    std::string slot;
    std::optional<SaveSlotInfo> info;
    std::optional<SaveError> error;
};

/// The save slots of one game: files "<slot>.save.json" and "<slot>.png" in
/// one folder. Holds no files open and caches nothing. Main thread only.
class SaveGames {
public:
    /// "Quarn.Save".
    static std::string format();

    /// The folder is `directory`/saves, else the app's user data folder's
    /// "saves". Creates nothing.
    explicit SaveGames(std::string_view app, const std::optional<std::filesystem::path>& directory = std::nullopt);

    /// The largest save file read, in bytes; a thumbnail may be as large.
    static constexpr std::size_t largestFile = std::size_t(256) << 20;

    /// The current save version; files of a newer one are refused.
    int64_t version = 1;
    /// Edits a file's whole top-level object written by an older version.
    std::function<void(JSONObject& file, int64_t fromVersion)> migrate = [](JSONObject&, int64_t) {};

    const std::filesystem::path& directory() const { return directory_; }

    /// Throws `invalidSlotName` unless the name is 1 to 64 characters of
    /// ASCII letters, digits, "-", "_" and ".", not starting with ".".
    static void checkName(std::string_view slot);

    /// Writes the slot: the game's state, and with a world its saveable
    /// subtrees and their parent links. The thumbnail is written first; when
    /// it cannot be, the save still succeeds without one and its record says
    /// so. A failure of the save file itself leaves the slot's files as they
    /// were. The date defaults to `saveDateNow()`.
    template <Encodable S>
    SaveSlotInfo save(std::string_view slot, const S& state, World* world = nullptr, std::string_view sceneName = {},
                      double playtime = 0, const Image* thumbnail = nullptr, std::optional<double> date = std::nullopt) {
        checkName(slot);
        return saveState(slot, [&] { return JSONValue::encoding(state); }, world, sceneName, playtime, thumbnail, date);
    }

    /// Throws `notFound` when the slot has no file, `corrupt` with the
    /// file error when it is no regular file (a pipe is never waited on), is
    /// larger than `largestFile` or does not decode.
    SaveGame load(std::string_view slot) const;
    SaveGame decode(std::string_view bytes, std::string_view slot) const;

    /// Every save file, newest first (ties by slot name), unreadable ones last.
    std::vector<SaveSlotEntry> list() const;
    bool exists(std::string_view slot) const;
    /// The slot's PNG bytes as stored.
    std::optional<std::string> thumbnail(std::string_view slot) const;
    /// Removes the save file, then the thumbnail; missing files are fine.
    void remove(std::string_view slot) const;

    std::filesystem::path saveFile(std::string_view slot) const;
    std::filesystem::path thumbnailFile(std::string_view slot) const;

private:
    SaveSlotInfo saveState(std::string_view slot, const std::function<JSONValue()>& state, World* world,
                           std::string_view sceneName, double playtime, const Image* thumbnail,
                           std::optional<double> date);

    std::filesystem::path directory_;
};

/// Runs a save action every `interval` of accumulated frame time.
class Autosaver {
public:
    Autosaver(double interval, std::function<void()> action) : interval(interval), action_(std::move(action)) {}

    double interval;
    bool isEnabled = true;

    /// The error of the last attempt when it failed.
    const std::exception_ptr& lastError() const { return lastError_; }
    int64_t saveCount() const { return saveCount_; }
    double elapsed() const { return elapsed_; }

    /// Adds `dt` while enabled and saves once `interval` is reached.
    void update(double dt);
    /// Saves at once, enabled or not; the action's error is kept, never thrown.
    void saveNow();

private:
    std::function<void()> action_;
    std::exception_ptr lastError_;
    int64_t saveCount_ = 0;
    double elapsed_ = 0;
};

} // namespace quarn
