/*
 * Converts pixel-art data to and from text: colours as hex strings, palettes and modes as case
 * names, and cels as rows with one character per pixel. Name lookups go through one template that
 * compares against each type's own `name()`, so writing and reading share one spelling. Row text
 * rests on one byte table, built on first use and only read afterwards. Decoding tries a quick
 * ASCII pass per row and falls back to splitting the row into user-perceived characters when other
 * bytes could matter.
 */
#include "EngineAssets/Sprites/PixelSprite.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cstdio>

namespace quarn {

namespace {

std::optional<uint8_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    return std::nullopt;
}

// Each number goes through the 0xRRGGBB constructor, whose default alpha of 255 makes the presets
// opaque.
std::vector<PixelColor> colorsOf(std::initializer_list<uint32_t> hexes) {
    std::vector<PixelColor> colors;
    colors.reserve(hexes.size());
    for (uint32_t hex : hexes) colors.emplace_back(hex);
    return colors;
}

// Compares whole names exactly, case included: "pingPong" is found, "pingpong" gives none.
template <class Case, std::size_t n>
std::optional<Case> caseNamed(const std::array<Case, n>& cases, std::string_view text) {
    for (Case c : cases)
        if (c.name() == text) return c;
    return std::nullopt;
}

} // namespace

// MARK: Colours

std::optional<PixelColor> PixelColor::fromHex(std::string_view text) {
    std::string_view trimmed = utf8::trimmingHorizontalWhiteSpace(text);
    if (trimmed.starts_with('#')) trimmed.remove_prefix(1);
    std::string digits(trimmed);
    // The braced list copies the characters before the assignment replaces them, so reading
    // `digits` here is sound. "f80" becomes "ff8800".
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    uint32_t number = 0;
    for (char c : digits) {
        std::optional<uint8_t> digit = hexDigit(c);
        if (!digit) return std::nullopt;
        // Eight digits fill the 32 bits exactly; the length check above keeps longer text from
        // shifting digits out.
        number = number << 4 | *digit;
    }
    if (digits.size() == 6) return PixelColor(number, 255);
    // With eight digits alpha sits in the lowest byte: "#11223380" gives r 0x11, g 0x22, b 0x33, a
    // 0x80. Six digits leave the top byte empty, hence the separate constructor above.
    return PixelColor(uint8_t(number >> 24), uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number));
}

std::string PixelColor::description() const {
    // Room for the longest form: "#", eight digits and the terminating zero.
    char text[10];
    if (a == 255)
        std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", r, g, b, a);
    return text;
}

void Coding<PixelColor>::encode(const PixelColor& color, Encoder& encoder) {
    encoder.singleValueContainer().encode(color.description());
}

// Accepts all that `fromHex` does, short and alpha forms included. The error quotes the text as it
// was stored, untrimmed.
PixelColor Coding<PixelColor>::decode(Decoder& decoder) {
    std::string text = decoder.singleValueContainer().decode<std::string>();
    if (std::optional<PixelColor> color = PixelColor::fromHex(text)) return *color;
    throw DecodingError::dataCorrupted(decoder.codingPath(), "'" + text + "' isn't a #rrggbb color");
}

// MARK: Palettes

const std::array<PixelPalette, 5>& PixelPalette::allCases() {
    static const std::array<PixelPalette, 5> cases{pico8, db16, db32, gameboy, grayscale};
    return cases;
}

std::string_view PixelPalette::name() const {
    switch (value) {
    case pico8: return "pico8";
    case db16: return "db16";
    case db32: return "db32";
    case gameboy: return "gameboy";
    case grayscale: return "grayscale";
    }
    // Reached only by a value outside the enum; `colors` falls back to the same preset, its entry
    // 0.
    return "pico8";
}

std::optional<PixelPalette> PixelPalette::fromName(std::string_view text) { return caseNamed(allCases(), text); }

const std::vector<PixelColor>& PixelPalette::colors() const {
    // Indexed by the enum's value, so the lists must stay in the enum's order. Built once, so the
    // returned reference stays valid between calls.
    static const std::array<std::vector<PixelColor>, 5> presets{
        colorsOf({0x000000, 0x1d2b53, 0x7e2553, 0x008751, 0xab5236, 0x5f574f, 0xc2c3c7, 0xfff1e8, 0xff004d, 0xffa300,
                  0xffec27, 0x00e436, 0x29adff, 0x83769c, 0xff77a8, 0xffccaa}),
        colorsOf({0x140c1c, 0x442434, 0x30346d, 0x4e4a4e, 0x854c30, 0x346524, 0xd04648, 0x757161, 0x597dce, 0xd27d2c,
                  0x8595a1, 0x6daa2c, 0xd2aa99, 0x6dc2ca, 0xdad45e, 0xdeeed6}),
        colorsOf({0x000000, 0x222034, 0x45283c, 0x663931, 0x8f563b, 0xdf7126, 0xd9a066, 0xeec39a,
                  0xfbf236, 0x99e550, 0x6abe30, 0x37946e, 0x4b692f, 0x524b24, 0x323c39, 0x3f3f74,
                  0x306082, 0x5b6ee1, 0x639bff, 0x5fcde4, 0xcbdbfc, 0xffffff, 0x9badb7, 0x847e87,
                  0x696a6a, 0x595652, 0x76428a, 0xac3232, 0xd95763, 0xd77bba, 0x8f974a, 0x8a6f30}),
        colorsOf({0x0f380f, 0x306230, 0x8bac0f, 0x9bbc0f}),
        colorsOf({0x000000, 0x242424, 0x494949, 0x6d6d6d, 0x929292, 0xb6b6b6, 0xdbdbdb, 0xffffff}),
    };
    return presets[std::size_t(value) < presets.size() ? std::size_t(value) : 0];
}

// MARK: Modes

const std::array<PixelSprite::BlendMode, 5>& PixelSprite::BlendMode::allCases() {
    static const std::array<BlendMode, 5> cases{normal, multiply, add, screen, overlay};
    return cases;
}

std::string_view PixelSprite::BlendMode::name() const {
    switch (value) {
    case normal: return "normal";
    case multiply: return "multiply";
    case add: return "add";
    case screen: return "screen";
    case overlay: return "overlay";
    }
    return "normal";
}

std::optional<PixelSprite::BlendMode> PixelSprite::BlendMode::fromName(std::string_view text) {
    return caseNamed(allCases(), text);
}

const std::array<PixelSprite::TagMode, 3>& PixelSprite::TagMode::allCases() {
    static const std::array<TagMode, 3> cases{loop, once, pingPong};
    return cases;
}

std::string_view PixelSprite::TagMode::name() const {
    switch (value) {
    case loop: return "loop";
    case once: return "once";
    case pingPong: return "pingPong";
    }
    return "loop";
}

std::optional<PixelSprite::TagMode> PixelSprite::TagMode::fromName(std::string_view text) {
    return caseNamed(allCases(), text);
}

// MARK: Row text

namespace {

// Byte to pixel value + 1; 0 for a byte that is no row character. Built
// once; function-local statics are initialised safely against concurrent
// first use.
const std::array<uint8_t, 256>& rowValues() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        t[uint8_t(PixelSprite::transparentCharacter)] = 1;
        // Stored values are one above the pixel value, which is itself one above the alphabet
        // index: "0" is index 0, pixel value 1, stored as 2; "Z" is index 61, stored as 63.
        for (std::size_t i = 0; i < PixelSprite::alphabet.size(); ++i) t[uint8_t(PixelSprite::alphabet[i])] = uint8_t(i + 2);
        return t;
    }();
    return table;
}

// The value of one user-perceived character: every row character is one
// byte, so a longer cluster has none.
uint8_t valueOrZero(std::string_view cluster) {
    // Raising the entry to at least 1 before subtracting makes an unknown byte 0 instead of
    // wrapping to 255.
    return cluster.size() == 1 ? uint8_t(std::max(rowValues()[uint8_t(cluster[0])], uint8_t(1)) - 1) : 0;
}

// Reads an ASCII row straight from its bytes: each byte is a character of
// its own, except that a carriage return and a line feed make one. False,
// with `out` to be rewritten, when a byte that matters is not ASCII (one
// right after the last character read could join it).
bool decodeASCIIRow(std::string_view text, uint8_t* out, std::size_t w, const std::array<uint8_t, 256>& table) {
    std::size_t i = 0;
    for (std::size_t x = 0; x < w && i < text.size(); ++x) {
        uint8_t c = uint8_t(text[i]);
        if (c >= 0x80) return false;
        // The pair takes one column, as it does when split into clusters: "a\r\nb" gives 11, 0,
        // 12.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out[x] = 0;
            i += 2;
            continue;
        }
        uint8_t entry = table[c];
        out[x] = entry ? uint8_t(entry - 1) : 0;
        ++i;
    }
    // With `w` 2 and "01" followed by a combining accent, the accent belongs to the "1", which is
    // then no row character. The row has to be read again by clusters.
    return i >= text.size() || uint8_t(text[i]) < 0x80;
}

} // namespace

char PixelSprite::character(uint8_t value) {
    if (value == 0) return transparentCharacter;
    // Zero is handled above, so the index can't go below 0; value 11 gives alphabet[10], "a".
    if (value <= maxColors) return alphabet[value - 1];
    return '?';
}

std::optional<uint8_t> PixelSprite::value(std::string_view character) {
    if (character.size() != 1) return std::nullopt;
    uint8_t entry = rowValues()[uint8_t(character[0])];
    if (entry == 0) return std::nullopt;
    return uint8_t(entry - 1);
}

std::vector<std::string> PixelSprite::rows(const Cel& cel) const {
    // An empty cel also counts as all zero. `decodeRows` turns the empty list back into zeros.
    if (std::all_of(cel.begin(), cel.end(), [](uint8_t v) { return v == 0; })) return {};
    // Negative sizes become 0 before the cast, which would otherwise wrap them to huge counts.
    std::size_t w = std::size_t(std::max<int64_t>(width, 0));
    std::size_t h = std::size_t(std::max<int64_t>(height, 0));
    std::vector<std::string> texts(h);
    for (std::size_t y = 0; y < h; ++y) {
        std::string& text = texts[y];
        text.resize(w);
        for (std::size_t x = 0; x < w; ++x) {
            std::size_t at = y * w + x;
            text[x] = character(at < cel.size() ? cel[at] : 0);
        }
    }
    return texts;
}

PixelSprite::Cel PixelSprite::decodeRows(const std::vector<std::string>& rows, int64_t width, int64_t height) {
    // Rows past `maxSize` could never be used, as the height is clamped to it. The views borrow
    // the strings of `rows` and last only for this call.
    std::vector<std::string_view> views(rows.begin(), rows.begin() + std::ptrdiff_t(std::min<std::size_t>(
                                                                           rows.size(), std::size_t(maxSize))));
    return decodeRows(std::span<const std::string_view>(views), width, height);
}

PixelSprite::Cel PixelSprite::decodeRows(std::span<const std::string_view> rows, int64_t width, int64_t height) {
    std::size_t w = std::size_t(std::clamp<int64_t>(width, 0, maxSize));
    std::size_t h = std::size_t(std::clamp<int64_t>(height, 0, maxSize));
    // Starting from zeros is what gives missing rows and the ends of short rows their value; the
    // ASCII pass writes only the columns it reads.
    Cel cel(w * h, 0);
    const std::array<uint8_t, 256>& table = rowValues();
    for (std::size_t y = 0; y < std::min(h, rows.size()); ++y) {
        std::string_view text = rows[y];
        uint8_t* out = cel.data() + y * w;
        if (decodeASCIIRow(text, out, w, table)) continue;
        // The ASCII pass may have written part of the row before giving up, so the row starts
        // afresh.
        std::fill(out, out + w, uint8_t(0));
        std::vector<std::string_view> clusters = utf8::graphemeClusters(text, w);
        for (std::size_t x = 0; x < std::min(w, clusters.size()); ++x) out[x] = valueOrZero(clusters[x]);
    }
    return cel;
}

} // namespace quarn
