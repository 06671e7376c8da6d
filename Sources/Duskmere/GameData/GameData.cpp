/*
 * Loads the game's data files in the constructor and throws DataError at the first bad one, so an
 * object that exists has all its tables, grids and colours. Parser and decoder failures are
 * reworded here to name the file and the place inside it. Palette texts become linear colours
 * once, at load, and `color` then only looks them up. Tuning alone can be read again later.
 */
#include "Duskmere/GameData/GameData.h"

#include "EngineCore/Text/UTF8.h"

#include <cmath>

namespace duskmere {

using quarn::vec3;

namespace {

std::optional<uint32_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') return uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
    return std::nullopt;
}

// Values near black take the straight segment: a byte of 10 (0.039) is divided, 11 (0.043) goes
// through the power. A byte of 128 (0.502) comes out near 0.216.
float linearFromSRGB(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Bits above the low 24 are ignored, which `parseHexSRGB` relies on for longer texts.
vec3 channels(uint32_t rgb) {
    return vec3(float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f);
}

std::string_view withoutHash(std::string_view text) {
    if (text.starts_with('#')) text.remove_prefix(1);
    return text;
}

} // namespace

// The parameter is moved from and hides the member of the same name, hence `this->loader`
// throughout. Members are initialised in declaration order, so `loader` has to be declared before
// the files read through it.
GameData::GameData(DataLoader loader)
    : loader(std::move(loader)), tuning(decode<Tuning>("tuning.json", this->loader)),
      palette(decode<Palette>("palette.json", this->loader)),
      levels(decode<LevelsFile>("levels/levels.json", this->loader)),
      dialogue(decode<DialogueFile>("dialogue.json", this->loader)),
      inputMap(decode<InputMapFile>("input_map.json", this->loader)) {
    for (std::string_view map : mapNames) {
        std::string file = "levels/" + std::string(map) + ".txt";
        std::string text = this->loader.data(file);
        // The text is checked before the entry, so a broken file is named
        // even when the levels file lacks its map too.
        if (!quarn::utf8::isValid(text)) throw DataError("Level grid " + file + " is not UTF-8 text");
        if (!levels.maps.contains(std::string(map)))
            throw DataError("levels.json has no entry for map '" + std::string(map) + "'");
        grids.emplace(std::string(map), LevelGrid(std::string(map), text));
    }
    // In name order, so the same bad file always names the same colour.
    for (const auto& [name, text] : palette.colors) {
        std::optional<vec3> linear = parseHex(text);
        if (!linear) throw DataError("palette.json: bad color '" + text + "' for '" + name + "'");
        colors.emplace(name, *linear);
    }
}

quarn::JSONValue GameData::parseFile(std::string_view name, std::string_view bytes) {
    try {
        return quarn::JSONValueParser::parse(bytes, {.entityReferences = false});
    } catch (const quarn::JSONValueParser::ParseError& error) {
        throw DataError(std::string(name) + ": invalid JSON (The given data was not valid JSON.) " + error.what());
    }
}

DataError GameData::decodingFailure(std::string_view name, const quarn::DecodingError& error) {
    std::string file(name);
    switch (error.kind) {
    case quarn::DecodingError::Kind::keyNotFound:
        return DataError(file + ": missing key '" + (error.key ? error.key->stringValue : std::string()) + "' at " +
                         path(error.codingPath));
    case quarn::DecodingError::Kind::valueNotFound: return DataError(file + ": missing value at " + path(error.codingPath));
    case quarn::DecodingError::Kind::typeMismatch:
    case quarn::DecodingError::Kind::dataCorrupted:
        // A number its field cannot hold is a value of the wrong kind here,
        // and the message names where it stands.
        break;
    }
    return DataError(file + ": wrong type at " + path(error.codingPath) + ": " + error.debugDescription);
}

std::string GameData::path(const quarn::CodingPath& path) {
    if (path.empty()) return "<root>";
    std::string text;
    for (const quarn::CodingKey& key : path) {
        // List positions get a dot too, so a path reads "lumen.[3].pages.[0]".
        if (!text.empty()) text += '.';
        text += key.intValue ? "[" + std::to_string(*key.intValue) + "]" : key.stringValue;
    }
    return text;
}

// Decoding finishes before the assignment, so when it throws the old tuning stays in place.
void GameData::reloadTuning() { tuning = decode<Tuning>("tuning.json", loader); }

vec3 GameData::color(std::string_view name) const {
    auto found = colors.find(std::string(name));
    // An unknown name gives magenta rather than a failure.
    return found != colors.end() ? found->second : vec3(1, 0, 1);
}

std::optional<vec3> GameData::parseHex(std::string_view text) {
    text = withoutHash(text);
    // Exactly six digits, so the shifts below stay within 24 bits; short forms such as "F00" are
    // refused.
    if (text.size() != 6) return std::nullopt;
    uint32_t rgb = 0;
    for (char c : text) {
        std::optional<uint32_t> digit = hexDigit(c);
        if (!digit) return std::nullopt;
        rgb = rgb << 4 | *digit;
    }
    vec3 stored = channels(rgb);
    return vec3(linearFromSRGB(stored.x), linearFromSRGB(stored.y), linearFromSRGB(stored.z));
}

// Unlike `parseHex`, this returns the channels as stored, without the linear conversion, takes
// other lengths and gives black for unreadable text. "FF" is the number 255 and so blue;
// "80FF0000" loses its top byte and is red.
vec3 GameData::parseHexSRGB(std::string_view text) {
    text = withoutHash(text);
    if (text.empty()) return vec3(0, 0, 0);
    uint64_t value = 0;
    for (char c : text) {
        std::optional<uint32_t> digit = hexDigit(c);
        value = value << 4 | digit.value_or(0);
        // Tested after every digit: the 64-bit value has room for the one shift past 32 bits, so
        // the excess is seen before anything is lost. Leading zeros never trip it.
        if (!digit || value > 0xFFFFFFFFull) return vec3(0, 0, 0);
    }
    return channels(uint32_t(value));
}

} // namespace duskmere
