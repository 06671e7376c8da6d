/*
 * Writes and reads numbered-version save slots, each a JSON file with an optional PNG beside it,
 * and runs timed autosaves. Saving gathers world text, parent links and game state into a Header,
 * then writes the picture followed by the JSON. Loading goes the other way: bytes are parsed,
 * tagged and version-checked, migrated if old, then decoded into a SaveGame, whose apply puts the
 * entities back into a live world. Slot names are checked wherever a path is built, and unreadable
 * content surfaces as a SaveError that list can store per slot.
 */
#include "EngineScene/Files/SaveGames.h"

#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/UserData.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>
#include <unordered_set>

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view saveSuffix = ".save.json";

// A thumbnail's bytes; none when there is none or it cannot be read.
std::optional<std::string> thumbnailAt(const fs::path& png) {
    try {
        std::vector<uint8_t> bytes = readWholeFile(png, SaveGames::largestFile);
        return std::string(bytes.begin(), bytes.end());
    } catch (const FileError&) {
        return std::nullopt;
    }
}

std::string saveErrorText(SaveError::Kind kind, const std::string& slot, const std::string& reason, int64_t version) {
    switch (kind) {
    case SaveError::Kind::invalidSlotName: return "Invalid save slot name '" + slot + "'";
    case SaveError::Kind::notFound: return "No save in slot '" + slot + "'";
    case SaveError::Kind::corrupt: return "Save slot '" + slot + "' is damaged: " + reason;
    case SaveError::Kind::unsupportedVersion:
        return "Save version " + std::to_string(version) + " is newer than this game supports";
    }
    // Reached just for a kind value outside the enumerators; the switch has no default.
    return {};
}

/// The save file's top-level object.
struct Header {
    std::string format;
    int64_t version = 0;
    SaveSlotInfo info;
    JSONValue state;
    std::optional<std::string> world;
    std::optional<std::vector<SavedParentLink>> parents;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(format, "format");
        c.encode(version, "version");
        c.encode(info, "info");
        c.encode(state, "state");
        c.encodeIfPresent(world, "world");
        c.encodeIfPresent(parents, "parents");
    }
    static Header decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Header h;
        h.format = c.decode<std::string>("format");
        h.version = c.decode<int64_t>("version");
        h.info = c.decode<SaveSlotInfo>("info");
        h.state = c.decode<JSONValue>("state");
        h.world = c.decodeIfPresent<std::string>("world");
        h.parents = c.decodeIfPresent<std::vector<SavedParentLink>>("parents");
        return h;
    }
};

// Uses the error_code overload so that a missing file or a failed removal does not throw, which
// matters because it runs inside catch blocks during a save.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

// Shifts Unix time to the 2001 reference. A clock at Unix second 978307260 gives 60, and times
// before the reference come out negative.
double saveDateNow() {
    using namespace std::chrono;
    // 2001-01-01 00:00:00 UTC in Unix time.
    constexpr double referenceDate = 978307200.0;
    return duration<double>(system_clock::now().time_since_epoch()).count() - referenceDate;
}

void SaveSlotInfo::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(slot, "slot");
    c.encode(savedAt, "savedAt");
    c.encode(playtime, "playtime");
    c.encode(sceneName, "sceneName");
    c.encode(hasThumbnail, "hasThumbnail");
}

// Each key is required, so the defaults of the struct do not fill gaps: a file lacking playtime
// fails to decode, and SaveGames::decode turns that into a corrupt error.
SaveSlotInfo SaveSlotInfo::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SaveSlotInfo info;
    info.slot = c.decode<std::string>("slot");
    info.savedAt = c.decode<double>("savedAt");
    info.playtime = c.decode<double>("playtime");
    info.sceneName = c.decode<std::string>("sceneName");
    info.hasThumbnail = c.decode<bool>("hasThumbnail");
    return info;
}

void SavedParentLink::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(root, "root");
    c.encode(parent, "parent");
    c.encode(index, "index");
    c.encode(world, "world");
}

SavedParentLink SavedParentLink::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SavedParentLink link;
    link.root = c.decode<int64_t>("root");
    link.parent = c.decode<EntityID>("parent");
    link.index = c.decode<int64_t>("index");
    link.world = c.decode<Transform>("world");
    return link;
}

// The base class is built first, so the message is composed from slot and reason before the member
// initialisers move them away.
SaveError::SaveError(Kind kind, std::string slot, std::string reason, int64_t version)
    : Error(saveErrorText(kind, slot, reason, version)), kind(kind), slot(std::move(slot)), reason(std::move(reason)),
      version(version) {}

// Returns a copy of the entity list, so callers such as SaveGame::apply can despawn entities while
// walking it. It is empty when the world has no Saveable store.
std::vector<Entity> World::saveableRoots() {
    std::vector<Entity> roots;
    if (ComponentStore<Saveable>* store = existingStore<Saveable>()) {
        beginIteration();
        roots = store->entities().toVector();
        endIteration();
    }
    // Orders by slot index so the result does not depend on the store's internal order. Parent
    // links refer to roots by position, which makes this order part of what a save means.
    std::stable_sort(roots.begin(), roots.end(), [](Entity a, Entity b) { return a.index < b.index; });
    return roots;
}

std::string SaveGames::format() { return FileFormat::tag("Save"); }

SaveGames::SaveGames(std::string_view app, const std::optional<fs::path>& directory)
    : directory_((directory ? *directory : UserData::directory(app)) / "saves") {}

// Works on bytes, so a non-ASCII character fails on its first byte, and the limit of 64 counts
// bytes too. Path separators are not in the allowed set, which keeps the resulting path directly
// inside the save folder. The empty test must come first because front() on an empty view is
// undefined.
void SaveGames::checkName(std::string_view slot) {
    bool valid = !slot.empty() && slot.size() <= 64 && slot.front() != '.';
    for (char c : slot) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
        valid = valid && allowed;
    }
    if (!valid) throw SaveError::invalidSlotName(std::string(slot));
}

fs::path SaveGames::saveFile(std::string_view slot) const {
    checkName(slot);
    return directory_ / (std::string(slot) + std::string(saveSuffix));
}

fs::path SaveGames::thumbnailFile(std::string_view slot) const {
    checkName(slot);
    return directory_ / (std::string(slot) + ".png");
}

// World and state are captured before any file is touched, so an exception from either leaves the
// slot as it was. The picture and the JSON are two separate writes, and the code after them keeps
// the pair consistent.
SaveSlotInfo SaveGames::saveState(std::string_view slot, const std::function<JSONValue()>& state, World* world,
                                  std::string_view sceneName, double playtime, const Image* thumbnail,
                                  std::optional<double> date) {
    checkName(slot);
    Header header;
    header.format = format();
    header.version = version;
    if (world) {
        std::vector<Entity> roots = world->saveableRoots();
        // Identities are assigned before the world is turned into text, so the text can carry
        // them.
        for (Entity root : roots) world->ensureIDs(root);
        header.world = utf8::repaired(world->save(roots));
        // Finds the roots that have no other saveable root above them. With saveables A, B under
        // A, and C under an unsaved P, B is nested and topLevel becomes [A, C].
        std::unordered_set<Entity> taken(roots.begin(), roots.end());
        std::vector<Entity> topLevel;
        for (Entity root : roots) {
            bool nested = false;
            // Walks the whole ancestor chain, not just the direct parent, because unsaved entities
            // may sit between two saveable ones.
            for (std::optional<Entity> up = world->parent(root); up && !nested; up = world->parent(*up))
                nested = taken.contains(*up);
            if (!nested && std::find(topLevel.begin(), topLevel.end(), root) == topLevel.end())
                topLevel.push_back(root);
        }
        std::vector<SavedParentLink> links;
        // The index counts parentless roots as well, since apply uses it to index the entities
        // made by the load. In the example above A gets no link and C is stored with root 1.
        for (size_t i = 0; i < topLevel.size(); ++i) {
            Entity root = topLevel[i];
            std::optional<Entity> parent = world->isAlive(root) ? world->parent(root) : std::nullopt;
            if (!parent) continue;
            // The parent lies outside the saved data, so its identity is the one way to find it
            // again on load; without an identity the link is left out.
            if (std::optional<EntityID> id = world->ensureID(*parent))
                links.push_back({int64_t(i), *id, world->siblingIndex(root).value_or(0),
                                 Transform(world->worldMatrix(root))});
        }
        if (!links.empty()) header.parents = std::move(links);
    }
    header.info = SaveSlotInfo{std::string(slot), date.value_or(saveDateNow()), playtime, std::string(sceneName),
                               false};
    // Called through a function so the game's state is encoded here, after the world has been
    // saved and still ahead of the first file write.
    header.state = state();

    // The thumbnail goes first, so the save file records whether it exists.
    fs::path png = thumbnailFile(slot);
    // Kept in memory because the write below replaces the file, and the old picture is needed
    // again if the JSON write fails.
    std::optional<std::string> previousThumbnail = thumbnailAt(png);
    if (thumbnail) {
        try {
            std::vector<uint8_t> bytes = thumbnail->pngData();
            AtomicFile::write(bytes, png);
            header.info.hasThumbnail = true;
        } catch (const std::exception&) {
            // The old picture belongs to the previous save, so it must not remain beside the new
            // one. hasThumbnail is still false here, which matches the removal.
            removeQuietly(png);
        }
    }
    std::string text = PlainJSON::text(JSONValue::encoding(header));
    try {
        AtomicFile::write(text, saveFile(slot));
    } catch (...) {
        // Put the old thumbnail back, so the slot stays as it was.
        if (thumbnail) {
            // Failures while restoring are swallowed so that the rethrow below reports the
            // original write error.
            try {
                if (previousThumbnail)
                    AtomicFile::write(*previousThumbnail, png);
                else
                    removeQuietly(png);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
    // Runs after the JSON is in place: removing the old picture sooner would lose it if that write
    // failed.
    if (!thumbnail) removeQuietly(png);
    return header.info;
}

// An invalid name leaves as invalidSlotName, since saveFile throws a SaveError and the handler
// takes FileError alone. A missing file becomes notFound; other read failures, such as one over
// largestFile, become corrupt.
SaveGame SaveGames::load(std::string_view slot) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = readWholeFile(saveFile(slot), largestFile);
    } catch (const FileError& error) {
        if (error.code == ENOENT) throw SaveError::notFound(std::string(slot));
        throw SaveError::corrupt(std::string(slot), error.what());
    }
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), slot);
}

// Checks run from cheap and general to specific, so a file of another format is refused before its
// version is judged. The current version skips migration: with version 3, a file at 2 is migrated,
// 3 is decoded directly and 4 is refused.
SaveGame SaveGames::decode(std::string_view bytes, std::string_view slot) const {
    std::string name(slot);
    JSONValue file;
    try {
        file = JSONValueParser::parse(bytes, {.entityReferences = false});
    } catch (const std::exception&) {
        throw SaveError::corrupt(name, "not valid JSON");
    }
    JSONObject* top = file.asObject();
    if (!top) throw SaveError::corrupt(name, "not a JSON object");
    const JSONValue* tag = top->find("format");
    const JSONValue* fileVersion = top->find("version");
    if (!tag || !tag->asString() || !FileFormat::matches(*tag->asString(), format()) || !fileVersion ||
        !fileVersion->asInt())
        throw SaveError::corrupt(name, "not a save file");
    // Copied out of the object because migrate may edit or remove the entry that fileVersion
    // points to.
    int64_t found = *fileVersion->asInt();
    if (found > version) throw SaveError::unsupportedVersion(found);
    if (found < version) {
        try {
            // top points into file, so the edits made here are what the Header decode below sees.
            migrate(*top, found);
        } catch (const std::exception& error) {
            throw SaveError::corrupt(name, "migration failed: " + std::string(error.what()));
        }
    }
    Header header;
    try {
        header = file.decode<Header>();
    } catch (const std::exception& error) {
        throw SaveError::corrupt(name, World::describe(error));
    }
    SaveGame game;
    game.info = std::move(header.info);
    // The name asked for wins over the one stored in the file, so a save file that was copied or
    // renamed reports its present slot.
    game.info.slot = name;
    game.state = std::move(header.state);
    game.worldData = std::move(header.world);
    if (header.parents) game.parents = std::move(*header.parents);
    return game;
}

// A save without world data changes nothing and returns an empty list. Otherwise the order is
// trial load, despawn, real load, then parent links.
std::vector<Entity> SaveGame::apply(World& world) const {
    if (!worldData) return {};
    try {
        // Loads into a throwaway world first, because the despawn below cannot be undone; bad data
        // has to throw while the caller's world is still whole.
        World trial;
        // Separate from the second set below, on which warn is called, so this function reports
        // the refusals of one load and not of both.
        NonFiniteRefusals toldOnce;
        (void)trial.load(*worldData, std::nullopt, EntityIDPolicy::keepUnique(), &toldOnce);
    } catch (const std::exception& error) {
        throw SaveError::corrupt(info.slot, World::describe(error));
    }
    for (Entity root : world.saveableRoots()) world.despawn(root);
    NonFiniteRefusals refused;
    std::vector<Entity> made = world.load(*worldData, std::nullopt, EntityIDPolicy::keepUnique(), &refused);
    refused.warn("Save '" + info.slot + "'");
    bool applied = false;
    for (const SavedParentLink& link : parents) {
        // The index comes from the file, so a negative or too large one is skipped instead of
        // reading past the entities made.
        if (link.root < 0 || link.root >= int64_t(made.size())) continue;
        Entity root = made[size_t(link.root)];
        std::optional<Entity> parent = world.entity(link.parent);
        if (parent && world.setParent(root, *parent, link.index, false)) {
            // A parent that is gone and a setParent that returns false both lead to the next
            // branch, which gives the root its saved world transform so it keeps its place without
            // the parent.
            applied = true;
        } else if (world.has<Transform>(root)) {
            world.add(link.world, root);
            applied = true;
        }
    }
    // Done once after the links, and skipped when none of them changed anything.
    if (applied) world.propagateTransforms(JobSystem::shared());
    return made;
}

// A slot that fails to load still yields an entry carrying its error, so one damaged file does not
// hide the others. A missing or unopenable folder gives an empty list. Each save file is read and
// decoded in full.
std::vector<SaveSlotEntry> SaveGames::list() const {
    struct Sorted {
        SaveSlotEntry entry;
        double date;
    };
    std::vector<Sorted> entries;
    std::error_code error;
    fs::directory_iterator it(directory_, error);
    if (error) return {};
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() < saveSuffix.size() || name.front() == '.' || !name.ends_with(saveSuffix)) continue;
        std::string slot = name.substr(0, name.size() - saveSuffix.size());
        // The lowest double stands in for the date of an unreadable save, which sorts it after the
        // dated ones.
        Sorted sorted{SaveSlotEntry{slot, std::nullopt, std::nullopt}, std::numeric_limits<double>::lowest()};
        try {
            SaveSlotInfo info = load(slot).info;
            sorted.date = info.savedAt;
            sorted.entry.info = std::move(info);
        } catch (const SaveError& failure) {
            sorted.entry.error = failure;
        } catch (const std::exception& failure) {
            sorted.entry.error = SaveError::corrupt(slot, failure.what());
        }
        entries.push_back(std::move(sorted));
    }
    std::sort(entries.begin(), entries.end(), [](const Sorted& a, const Sorted& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.entry.slot < b.entry.slot;
    });
    std::vector<SaveSlotEntry> result;
    for (Sorted& sorted : entries) result.push_back(std::move(sorted.entry));
    return result;
}

// Looks at the link itself and not its target, so a dangling symbolic link counts as existing. An
// invalid name answers false instead of throwing.
bool SaveGames::exists(std::string_view slot) const {
    try {
        std::error_code error;
        return fs::exists(fs::symlink_status(saveFile(slot), error));
    } catch (const SaveError&) {
        return false;
    }
}

std::optional<std::string> SaveGames::thumbnail(std::string_view slot) const {
    try {
        return thumbnailAt(thumbnailFile(slot));
    } catch (const SaveError&) {
        return std::nullopt;
    }
}

void SaveGames::remove(std::string_view slot) const {
    detail::removeFileIfPresent(saveFile(slot));
    detail::removeFileIfPresent(thumbnailFile(slot));
}

// With an interval of 10 and steps of 4, the sum runs 4, 8, 12 and saves on the third call; the
// extra 2 is dropped, not carried over.
void Autosaver::update(double dt) {
    if (!isEnabled) return;
    elapsed_ += dt;
    // Written as a negation so that a NaN sum also saves and is reset to 0; with >= it would stay
    // NaN and the timer would never fire again.
    if (!(elapsed_ < interval)) saveNow();
}

void Autosaver::saveNow() {
    // Reset before the action runs, so a failed save waits a full interval before the next timed
    // attempt.
    elapsed_ = 0;
    try {
        action_();
        ++saveCount_;
        lastError_ = nullptr;
    } catch (...) {
        lastError_ = std::current_exception();
    }
}

} // namespace quarn
