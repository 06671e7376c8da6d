#pragma once
#include "Duskmere/GameData/DataDecoding.h"
#include "Duskmere/GameData/DataError.h"
#include "Duskmere/GameData/DataLoader.h"
#include "Duskmere/GameData/DialogueFile.h"
#include "Duskmere/GameData/InputMapFile.h"
#include "Duskmere/GameData/LevelGrid.h"
#include "Duskmere/GameData/LevelsFile.h"
#include "Duskmere/GameData/Palette.h"
#include "Duskmere/GameData/Tuning.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace duskmere {

/// The game's data files, loaded whole at boot: made once by the game and
/// kept for its life; only `reloadTuning` changes it afterwards. Main
/// thread only.
class GameData {
public:
    /// The maps the game knows, in this order: grids are loaded for exactly
    /// these, and the levels file must have an entry for each.
    static constexpr std::array<std::string_view, 5> mapNames = {"hub", "zone1", "zone2", "zone3", "boss"};

    DataLoader loader;
    Tuning tuning;
    Palette palette;
    LevelsFile levels;
    DialogueFile dialogue;
    InputMapFile inputMap;
    /// By map name, one for each of `mapNames`.
    std::map<std::string, LevelGrid> grids;
    /// The palette's named colours in linear red, green and blue.
    std::map<std::string, quarn::vec3> colors;

    /// Loads everything in a fixed order and stops at the first failure,
    /// which is thrown (DataError; nothing partial is kept): "tuning.json",
    /// "palette.json", "levels/levels.json", "dialogue.json",
    /// "input_map.json"; then for each map, in order, "levels/<map>.txt",
    /// which must be UTF-8 text ("Level grid levels/<map>.txt is not UTF-8
    /// text") and have an entry in the levels file ("levels.json has no entry
    /// for map '<map>'"); then the palette's colours, in name order, each of
    /// which must parse ("palette.json: bad color '<text>' for '<name>'").
    explicit GameData(DataLoader loader);

    /// One file decoded as T (a record with `static T read(const
    /// data::Fields&)`). The loader's errors pass on; the file's faults
    /// become DataError messages that begin with the file's name:
    /// "<name>: wrong type at <path>: <description>" (also for a number its
    /// field cannot hold), "<name>: missing value at <path>" (null where a
    /// value is required), "<name>: missing key '<field>' at <path>" and
    /// "<name>: invalid JSON (<description>) <parser's message>".
    template <class T>
    static T decode(std::string_view name, const DataLoader& loader) {
        return decodeBytes<T>(name, loader.data(name));
    }
    /// As `decode`, on a file's bytes.
    template <class T>
    static T decodeBytes(std::string_view name, std::string_view bytes) {
        quarn::JSONValue root = parseFile(name, bytes);
        try {
            return data::readFile<T>(root);
        } catch (const quarn::DecodingError& error) {
            throw decodingFailure(name, error);
        }
    }

    /// A coding path as the messages write it: positions as "[3]", keys as
    /// they are, joined with "."; "<root>" for the top of the file. So the
    /// third item of `shop` is "shop.[2]".
    static std::string path(const quarn::CodingPath& path);

    /// Reads "tuning.json" again and replaces `tuning` as a whole; when it
    /// does not load, throws and leaves `tuning` as it was.
    void reloadTuning();

    /// The named colour, or magenta (1, 0, 1) when the palette lacks it.
    quarn::vec3 color(std::string_view name) const;

    /// Six hexadecimal digits (either case) after an optional "#", as linear
    /// red, green and blue (each byte over 255, converted from sRGB); none
    /// for anything else.
    static std::optional<quarn::vec3> parseHex(std::string_view text);
    /// The colour as stored, not linearised: the text after an optional "#"
    /// read as a hexadecimal number of 32 bits, whose low three bytes are
    /// red, green and blue over 255 (eight digits read their low six);
    /// black for empty text, a wrong character or too many digits.
    static quarn::vec3 parseHexSRGB(std::string_view text);

private:
    static quarn::JSONValue parseFile(std::string_view name, std::string_view bytes);
    static DataError decodingFailure(std::string_view name, const quarn::DecodingError& error);
};

} // namespace duskmere
