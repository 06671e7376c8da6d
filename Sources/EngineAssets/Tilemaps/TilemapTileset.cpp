/*
 * Holds the behaviour of tile set data: reading and writing it, and answering which shape, frame
 * or terrain tile applies. Decoding a tileset passes through its source and its tile entries down
 * to their animations, and a decoder starts from a default-built value that the keys present then
 * override. Terrain sets are separate: table() turns the run and the text keys into a mask map,
 * and tile() reduces a mask and searches that map. Lookups work on the stored data without
 * caching, so edits take effect at the next call.
 */
#include "EngineAssets/Tilemaps/TilemapTileset.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace quarn {

using componentCoding::readDefaulted;
using componentCoding::readFinite;

// MARK: Sources

TilesetSource TilesetSource::fromPath(std::string_view path) {
    constexpr std::string_view suffix = ".sprite";
    // The length test comes first because the loop subtracts the suffix length from the path
    // length, which would wrap for a shorter path.
    bool sprite = path.size() >= suffix.size();
    for (std::size_t i = 0; sprite && i < suffix.size(); ++i) {
        char c = path[path.size() - suffix.size() + i];
        // Folds ASCII capitals by hand, independent of locale, so "Hero.SPRITE" matches.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        sprite = c == suffix[i];
    }
    if (sprite) return Sprite{std::string(path)};
    return Image{std::string(path)};
}

// The case numbers are the positions in the variant, so reordering its alternatives in the header
// means changing them here.
std::string TilesetSource::kind() const {
    switch (form.index()) {
    case 0: return "image";
    case 1: return "images";
    case 2: return "sprite";
    default: return std::get<Unsupported>(form).kind;
    }
}

std::vector<std::string> TilesetSource::paths() const {
    if (const Image* image = std::get_if<Image>(&form)) {
        if (image->path.empty()) return {};
        return {image->path};
    }
    // The list is returned as stored, empty strings included, so positions still correspond to
    // tile numbers.
    if (const Images* images = std::get_if<Images>(&form)) return images->paths;
    if (const Sprite* sprite = std::get_if<Sprite>(&form)) {
        if (sprite->path.empty()) return {};
        return {sprite->path};
    }
    return {};
}

void TilesetSource::encode(Encoder& encoder) const {
    // The kept value is already the whole object, its kind included, so it is written as is
    // instead of through a keyed container.
    if (const Unsupported* other = std::get_if<Unsupported>(&form)) {
        Coding<JSONValue>::encode(other->value, encoder);
        return;
    }
    auto c = encoder.container();
    if (const Image* image = std::get_if<Image>(&form)) {
        c.encode("image", "kind");
        c.encode(image->path, "image");
        // Zero is left out, and decode() restores it from the default of Image.
        if (image->margin != 0) c.encode(image->margin, "margin");
        if (image->spacing != 0) c.encode(image->spacing, "spacing");
    } else if (const Images* images = std::get_if<Images>(&form)) {
        c.encode("images", "kind");
        c.encode(images->paths, "images");
    } else {
        c.encode("sprite", "kind");
        c.encode(std::get<Sprite>(form).path, "sprite");
    }
}

TilesetSource TilesetSource::decode(Decoder& decoder) {
    // The whole value is needed for a kind kept as it is; away from a tree
    // it is read once and its keys are then read from that copy.
    std::optional<JSONValue> copy;
    // On the branch without a tree, `value` points into `copy`, so `copy` must stay in place until
    // the last read through it.
    std::optional<JSONTreeDecoder> overCopy;
    Decoder* reader = &decoder;
    const JSONValue* value = nullptr;
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) {
        value = &tree->value();
    } else {
        value = &copy.emplace(Coding<JSONValue>::decode(decoder));
        reader = &overCopy.emplace(*value, decoder.codingPath(), decoder.userInfo());
    }
    // The short form. It is not remembered: encode() writes such a source back as an object with a
    // kind.
    if (const std::string* path = value->asString()) return fromPath(*path);
    if (!value->asObject())
        throw DecodingError::typeMismatch("TilesetSource", decoder.codingPath(),
                                          "Expected a path or a source object.");
    auto c = reader->container();
    // A key holding null counts as absent.
    auto has = [&](const char* key) { return c.contains(key) && !c.decodeNil(key); };
    // Guesses the kind from the keys, with "images" before "sprite"; a written "kind" then
    // overrides the guess. {"sprite": "a.sprite"} is thus a sprite without saying so.
    std::string kind = has("images") ? "images" : has("sprite") ? "sprite" : "image";
    readDefaulted(c, "kind", kind);
    if (kind == "image") {
        Image image;
        readDefaulted(c, "image", image.path);
        readDefaulted(c, "margin", image.margin);
        readDefaulted(c, "spacing", image.spacing);
        // A negative margin or spacing is read as zero rather than refused.
        image.margin = std::max<int64_t>(image.margin, 0);
        image.spacing = std::max<int64_t>(image.spacing, 0);
        return image;
    }
    if (kind == "images") {
        Images images;
        readDefaulted(c, "images", images.paths);
        return images;
    }
    if (kind == "sprite") {
        Sprite sprite;
        readDefaulted(c, "sprite", sprite.path);
        return sprite;
    }
    // Kept as it is, so it must write back: over a tree the coding layer reads
    // it, and refuses nesting deeper than it writes.
    if (!copy) return Unsupported{std::move(kind), Coding<JSONValue>::decode(decoder)};
    // Moving is fine at this point because nothing reads through `value` or the container
    // afterwards.
    return Unsupported{std::move(kind), std::move(*copy)};
}

// MARK: Collision

std::string_view EnumText<TileCollision>::name(TileCollision collision) {
    switch (collision) {
    case TileCollision::none: return "none";
    case TileCollision::full: return "full";
    case TileCollision::top: return "top";
    case TileCollision::bottom: return "bottom";
    case TileCollision::slopeUp: return "slopeUp";
    case TileCollision::slopeDown: return "slopeDown";
    case TileCollision::polygon: return "polygon";
    }
    // Reached just by a value outside the enumerators, such as one cast from an integer.
    return "none";
}

// Must agree with outline(): these are the shapes it returns as four axis-aligned corners.
bool isRectangle(TileCollision collision) {
    return collision == TileCollision::full || collision == TileCollision::top || collision == TileCollision::bottom;
}

std::vector<vec2> outline(TileCollision collision, const std::vector<vec2>& points) {
    switch (collision) {
    case TileCollision::none: return {};
    case TileCollision::full: return {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // With y up, 0.75 to 1 is the upper quarter of the tile, whereas bottom covers the lower half.
    case TileCollision::top: return {{0, 0.75f}, {1, 0.75f}, {1, 1}, {0, 1}};
    case TileCollision::bottom: return {{0, 0}, {1, 0}, {1, 0.5f}, {0, 0.5f}};
    case TileCollision::slopeUp: return {{0, 0}, {1, 0}, {1, 1}};
    case TileCollision::slopeDown: return {{0, 0}, {1, 0}, {0, 1}};
    case TileCollision::polygon: return points;
    }
    return {};
}

// MARK: Animation

std::optional<int64_t> TilemapAnimation::step(float at) const {
    const int64_t n = int64_t(frames.size());
    if (n == 0 || !std::isfinite(at)) return std::nullopt;
    // A single frame is held, as is the first frame when fps is zero, negative or NaN; writing the
    // test as !(fps > 0) is what catches NaN.
    if (n == 1 || !(fps > 0)) return 0;
    // Times before zero count as zero. At 4 fps, 2.6 seconds gives 10.4 and so step 10.
    std::optional<int64_t> s = floorToInt64(std::max(at, 0.0f) * fps);
    if (!s) return std::nullopt;
    // Stays on the last frame once the run is over: step 10 of 4 frames gives 3.
    if (mode == "once") return std::min(*s, n - 1);
    if (mode == "pingPong") {
        // The end frames are not repeated at the turn, so 4 frames play 0 1 2 3 2 1 with period 6.
        // Step 10 gives d = 4, mirrored to 6 - 4 = 2. At least two frames remain here, so the
        // period is 2 or more and the division is valid.
        const int64_t period = 2 * n - 2;
        const int64_t d = *s % period;
        return d < n ? d : period - d;
    }
    return *s % n;
}

std::optional<int64_t> TilemapAnimation::frame(float at) const {
    std::optional<int64_t> position = step(at);
    if (!position) return std::nullopt;
    // step() returns a position from 0 to the frame count less one, so the index needs no check
    // here.
    return frames[std::size_t(*position)];
}

void TilemapAnimation::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(frames, "frames");
    c.encode(fps, "fps");
    c.encode(mode, "mode");
}

TilemapAnimation TilemapAnimation::decode(Decoder& decoder) {
    auto c = decoder.container();
    TilemapAnimation animation;
    readDefaulted(c, "frames", animation.frames);
    readFinite(c, "fps", animation.fps);
    readDefaulted(c, "mode", animation.mode);
    return animation;
}

// MARK: Tiles

bool TilemapTile::isPlain() const { return *this == TilemapTile{.index = index}; }

// Apart from the index, a field is written just when it differs from its default, so a plain tile
// becomes an object with an index alone. A new field needs its test here, and a default that
// decode() gives back.
void TilemapTile::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(index, "index");
    if (!name.empty()) c.encode(name, "name");
    if (collision != TileCollision::none) c.encode(collision, "collision");
    // Written whatever the collision is, so a polygon survives while another shape is selected.
    if (!points.empty()) c.encode(points, "points");
    if (oneWay) c.encode(true, "oneWay");
    if (!tags.empty()) c.encode(tags, "tags");
    if (!properties.empty()) c.encode(properties, "properties");
    c.encodeIfPresent(animation, "animation");
}

TilemapTile TilemapTile::decode(Decoder& decoder) {
    auto c = decoder.container();
    TilemapTile tile;
    readDefaulted(c, "index", tile.index);
    readDefaulted(c, "name", tile.name);
    readDefaulted(c, "collision", tile.collision);
    readFinite(c, "points", tile.points);
    readDefaulted(c, "oneWay", tile.oneWay);
    readDefaulted(c, "tags", tile.tags);
    readDefaulted(c, "properties", tile.properties);
    tile.animation = c.decodeIfPresent<TilemapAnimation>("animation");
    return tile;
}

// Scans from the front, so among duplicate indices the earliest entry counts. The pointer leads
// into `tiles` and does not outlast a change to that vector; null stands for a plain tile.
const TilemapTile* TilemapTileset::tile(int64_t index) const {
    for (const TilemapTile& entry : tiles)
        if (entry.index == index) return &entry;
    return nullptr;
}

void TilemapTileset::setTile(const TilemapTile& tile) {
    // Removes all entries of the index, so duplicates from a loaded file collapse into one.
    std::erase_if(tiles, [&](const TilemapTile& entry) { return entry.index == tile.index; });
    if (!tile.isPlain()) tiles.push_back(tile);
    // The whole list is sorted because a decoded one may be in any order. Stability keeps
    // duplicates of other indices in sequence, so tile() still finds the same one.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const TilemapTile& a, const TilemapTile& b) { return a.index < b.index; });
}

void TilemapTileset::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(source, "source");
    c.encode(filter, "filter");
    c.encode(tiles, "tiles");
}

TilemapTileset TilemapTileset::decode(Decoder& decoder) {
    auto c = decoder.container();
    TilemapTileset tileset;
    readDefaulted(c, "source", tileset.source);
    readDefaulted(c, "filter", tileset.filter);
    // Entries are taken in file order, neither sorted nor merged; that waits for setTile().
    readDefaulted(c, "tiles", tileset.tiles);
    return tileset;
}

// MARK: Terrain sets

std::string_view EnumText<TilemapTerrainMode>::name(TilemapTerrainMode mode) {
    return mode == TilemapTerrainMode::blob ? "blob" : "edges";
}

std::optional<TilemapTerrainMode> EnumText<TilemapTerrainMode>::fromName(std::string_view text) {
    if (text == "edges") return TilemapTerrainMode::edges;
    if (text == "blob") return TilemapTerrainMode::blob;
    return std::nullopt;
}

// Checks the characters first and leaves the 64-bit range to from_chars. "+5" and "05" give 5 and
// "-3" gives -3, while "5a", a lone sign and an empty key give none.
std::optional<int64_t> TilemapTerrainSet::maskOfKey(std::string_view key) {
    std::string_view digits = key;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a minus sign but not a plus sign.
    std::string_view text = key[0] == '+' ? digits : key;
    int64_t mask = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mask);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return mask;
}

std::map<int64_t, int64_t> TilemapTerrainSet::table() const {
    std::map<int64_t, int64_t> masks;
    // Blob mode ignores `first`. The bound on `first` stops the run before the sum could overflow.
    // With first = 32, mask 5 maps to tile 37 unless an explicit key "5" replaces it below.
    if (mode == TilemapTerrainMode::edges && first >= 0)
        for (int64_t mask = 0; mask < 16 && first <= INT64_MAX - mask; ++mask) masks[mask] = first + mask;
    // Keys in text order: of two texts of one mask ("5", "+5") the later wins.
    for (const auto& [key, tile] : tiles)
        if (std::optional<int64_t> mask = maskOfKey(key)) masks[*mask] = tile;
    return masks;
}

std::set<int64_t> TilemapTerrainSet::members() const {
    std::set<int64_t> set;
    for (const auto& [mask, tile] : table()) set.insert(tile);
    if (fill) set.insert(*fill);
    return set;
}

int64_t TilemapTerrainSet::reduced(int64_t mask, TilemapTerrainMode mode) {
    if (mode == TilemapTerrainMode::edges) return mask & 15;
    // 85 is 1 + 4 + 16 + 64, the edge bits; the corner between two edges has the bit between
    // theirs, and 128 lies between 64 and 1. Mask 7 keeps its corner, but mask 3 becomes 1, since
    // corner 2 lacks edge 4. This leaves 47 distinct masks out of 256.
    int64_t result = mask & 85;
    if ((mask & 2) && (mask & 1) && (mask & 4)) result |= 2;
    if ((mask & 8) && (mask & 4) && (mask & 16)) result |= 8;
    if ((mask & 32) && (mask & 16) && (mask & 64)) result |= 32;
    if ((mask & 128) && (mask & 64) && (mask & 1)) result |= 128;
    return result;
}

// Rebuilds the table, parsing the keys again, on every call. For many cells, build it once and use
// the other overload.
std::optional<int64_t> TilemapTerrainSet::tile(int64_t mask) const { return tile(mask, table()); }

std::optional<int64_t> TilemapTerrainSet::tile(int64_t mask, const std::map<int64_t, int64_t>& masks) const {
    const int64_t r = reduced(mask, mode);
    if (auto it = masks.find(r); it != masks.end()) return it->second;
    // Drops the corners: without an entry for 7, the one for 7 & 85 = 5 is used.
    if (mode == TilemapTerrainMode::blob)
        if (auto it = masks.find(r & 85); it != masks.end()) return it->second;
    // A fill ends the search here, so the scoring below applies just to sets without one.
    if (fill) return *fill;
    if (masks.empty()) return std::nullopt;
    // Ascending keys, so a strictly better score is needed to replace.
    std::optional<int64_t> best;
    int64_t bestScore = 0;
    for (const auto& [key, tile] : masks) {
        const uint64_t both = uint64_t(r) & uint64_t(key);
        const uint64_t either = uint64_t(r) ^ uint64_t(key);
        // A shared bit earns 2 and a differing bit costs 1. For mask 5, key 7 scores 4 - 1 = 3 and
        // beats keys 1 and 4 with 1 each; between those two the lower key stays.
        const int64_t score = 2 * int64_t(std::popcount(both)) - int64_t(std::popcount(either));
        // Testing `best` matters because scores can be negative: mask 0 against key 15 gives -4,
        // which would lose to the initial 0.
        if (!best || score > bestScore) {
            best = tile;
            bestScore = score;
        }
    }
    return best;
}

void TilemapTerrainSet::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(mode, "mode");
    c.encode(first, "first");
    // Writes the keys as stored, so those that maskOfKey() rejects survive a load and save.
    c.encode(tiles, "tiles");
    c.encodeIfPresent(fill, "fill");
    c.encode(edgesConnect, "edgesConnect");
}

TilemapTerrainSet TilemapTerrainSet::decode(Decoder& decoder) {
    auto c = decoder.container();
    TilemapTerrainSet set;
    readDefaulted(c, "name", set.name);
    readDefaulted(c, "mode", set.mode);
    readDefaulted(c, "first", set.first);
    readDefaulted(c, "tiles", set.tiles);
    // An absent fill stays empty, which differs from 0, a real tile number.
    set.fill = c.decodeIfPresent<int64_t>("fill");
    readDefaulted(c, "edgesConnect", set.edgesConnect);
    return set;
}

} // namespace quarn
