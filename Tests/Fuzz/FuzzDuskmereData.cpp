// Any bytes as each of the game's data files and as a level grid: decoding
// answers a record or throws DataError, and what a record holds is used the
// way the game uses it (tiles read, conditions evaluated, colours parsed),
// which never fails otherwise.
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/SaveData.h"
#include "Duskmere/GameData/Tile.h"
#include "EngineCore/Text/UTF8.h"

#include <cstdlib>

namespace {

using namespace duskmere;

// Folds a DataError into nullopt so that the caller can go on to the next format. Other exceptions
// pass through and end the run.
template <class T>
std::optional<T> decoded(std::string_view name, std::string_view bytes) {
    try {
        return GameData::decodeBytes<T>(name, bytes);
    } catch (const DataError&) {
        return std::nullopt;
    }
}

// A list must either throw DataError or give a tile made of its first two entries: {4, 7} has to
// give x 4 and y 7, while {4} has to throw. The size test comes first, so list[0] and list[1] are
// read only when they exist.
void useTile(const std::vector<int64_t>& list) {
    try {
        Tile t = tile(list);
        if (list.size() < 2 || t.x != list[0] || t.y != list[1]) std::abort();
    } catch (const DataError&) {
    }
}

// Each list gets its own useTile call, which absorbs a DataError, so one bad tile does not stop
// the rest.
void useLevels(const LevelsFile& levels) {
    useTile(levels.start.tile);
    for (const auto& [name, map] : levels.maps) {
        useTile(map.entry);
        for (const auto& exit : map.exits) useTile(exit.arriveAt);
        for (const auto& checkpoint : map.checkpoints) useTile(checkpoint);
        for (const auto& door : map.doors)
            if (door.opensWhen.switches)
                for (const auto& s : *door.opensWhen.switches) useTile(s);
        if (map.tablet) useTile(*map.tablet);
    }
}

// The save starts with one relic and one visited map, so conditions are checked against lists that
// are not empty.
void useDialogue(const DialogueFile& dialogue) {
    SaveData progress;
    progress.relics = {"verdant"};
    progress.visitedMaps = std::vector<std::string>{"zone1"};
    for (const auto& line : dialogue.lumen) DialogueFile::conditionHolds(line.when, progress);
    // Each chosen line is marked before the next choice, so later talks choose with the earlier
    // marks in place. A null line skips the marking.
    for (int talk = 0; talk < 3; ++talk)
        if (const DialogueFile::Line* line = dialogue.chooseLumenLine(progress)) DialogueFile::markSaid(*line, progress);
}

void useGrid(std::string_view text) {
    // Text that is not valid UTF-8 never reaches the grid.
    if (!quarn::utf8::isValid(text)) return;
    try {
        LevelGrid grid("fuzz", text);
        // A grid that builds has at least one cell and is fully filled: width 3 and height 2 need
        // exactly 6 cells.
        if (grid.width < 1 || grid.height < 1 || grid.cells.size() != std::size_t(grid.width * grid.height)) std::abort();
        for (char c : grid.cells)
            if (LevelGrid::legend.find(c) == std::string_view::npos) std::abort();
        // Searching and reading must agree: every tile found lies inside the grid and reads back
        // as the same character.
        for (Tile t : grid.find('#'))
            if (!grid.contains(t) || grid.at(t) != '#') std::abort();
    } catch (const DataError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    decoded<Tuning>("tuning.json", bytes);
    decoded<InputMapFile>("input_map.json", bytes);
    // The colour parsing runs outside any try, so a malformed colour must not throw.
    if (auto palette = decoded<Palette>("palette.json", bytes))
        for (const auto& [name, text] : palette->colors) {
            GameData::parseHex(text);
            GameData::parseHexSRGB(text);
        }
    if (auto levels = decoded<LevelsFile>("levels/levels.json", bytes)) useLevels(*levels);
    if (auto dialogue = decoded<DialogueFile>("dialogue.json", bytes)) useDialogue(*dialogue);
    useGrid(bytes);
    return 0;
}
