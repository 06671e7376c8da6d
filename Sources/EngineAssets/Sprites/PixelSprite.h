#pragma once
#include "EngineAssets/Sprites/PixelEditing.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

struct SpriteSheet;
struct SpriteSheetClip;
struct PixelSheetSlicing;

/// One palette colour: four 8-bit channels, 0 transparent and 255 opaque.
/// Written as "#rrggbb", or "#rrggbbaa" when not opaque.
struct PixelColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;

    constexpr PixelColor() = default;
    constexpr PixelColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) : r(r), g(g), b(b), a(a) {}
    /// From 0xRRGGBB; bits 24 to 31 are ignored.
    constexpr explicit PixelColor(uint32_t hex, uint8_t alpha = 255)
        : r(uint8_t(hex >> 16)), g(uint8_t(hex >> 8)), b(uint8_t(hex)), a(alpha) {}

    /// Colour text: spaces and tabs trimmed from both ends, one optional
    /// "#", then three digits (each doubled), six (opaque) or eight (with
    /// alpha), in either case. None for anything else.
    static std::optional<PixelColor> fromHex(std::string_view text);
    /// "#rrggbb" when opaque, else "#rrggbbaa", lower case.
    std::string description() const;

    friend bool operator==(const PixelColor&, const PixelColor&) = default;
};

/// Written as its description; text that is no colour fails with
/// "'<text>' isn't a #rrggbb color".
template <>
struct Coding<PixelColor> {
    static void encode(const PixelColor& color, Encoder& encoder);
    static PixelColor decode(Decoder& decoder);
};

} // namespace quarn

template <>
struct std::hash<quarn::PixelColor> {
    std::size_t operator()(const quarn::PixelColor& c) const noexcept {
        return std::hash<uint32_t>()(uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a);
    }
};

namespace quarn {

/// The built-in palettes, written as their case names.
struct PixelPalette {
    enum Value : uint8_t { pico8, db16, db32, gameboy, grayscale };
    constexpr PixelPalette(Value v = pico8) : value(v) {}
    constexpr operator Value() const { return value; }

    static const std::array<PixelPalette, 5>& allCases();
    std::string_view name() const;
    static std::optional<PixelPalette> fromName(std::string_view text);
    /// The preset's opaque colours in palette order.
    const std::vector<PixelColor>& colors() const;

    Value value;
};

template <>
struct Coding<PixelPalette> : NamedCaseCoding<PixelPalette> {};

/// The engine's pixel-art document: an indexed-colour picture of at most
/// 256 by 256 pixels with a palette, layers (bottom first) holding one cel
/// per frame, frames with durations, tags naming frame ranges, a pivot and a
/// pixel density. Pixel value 0 is transparent and v stands for palette
/// entry v - 1; a value without an entry draws as transparent.
///
/// Stored as a ".sprite" file: the bare document object as AssetJSON, with
/// every key optional on reading. Readers, the constructor and `normalize`
/// hand out normalised documents (sizes in 1...256, at least one frame and
/// one layer, one cel of exactly width x height values per layer and frame),
/// which is what compositing and sheets expect.
struct PixelSprite {
    static constexpr int64_t maxSize = 256;
    /// The row characters of palette entries 0 to 61.
    static constexpr std::string_view alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr int64_t maxColors = int64_t(alphabet.size());
    static constexpr char transparentCharacter = '.';
    /// Reading refuses files past these: a few bytes of JSON (empty cels,
    /// empty frame objects) would otherwise unfold into gigabytes of cels.
    static constexpr int64_t maxFrames = 4096;
    /// Frames x layers x width x height.
    static constexpr int64_t maxPixelValues = 16777216;

    /// One row-major list of width x height pixel values.
    using Cel = std::vector<uint8_t>;

    /// How a layer's colour combines with what lies below it.
    struct BlendMode {
        enum Value : uint8_t { normal, multiply, add, screen, overlay };
        constexpr BlendMode(Value v = normal) : value(v) {}
        constexpr operator Value() const { return value; }

        static const std::array<BlendMode, 5>& allCases();
        std::string_view name() const;
        static std::optional<BlendMode> fromName(std::string_view text);
        /// The layer's channel value `s` blended over the value `d` below
        /// (both 0 to 1).
        float blend(float s, float over) const;

        Value value;
    };

    struct TagMode {
        enum Value : uint8_t { loop, once, pingPong };
        constexpr TagMode(Value v = loop) : value(v) {}
        constexpr operator Value() const { return value; }

        static const std::array<TagMode, 3>& allCases();
        std::string_view name() const;
        static std::optional<TagMode> fromName(std::string_view text);

        Value value;
    };

    struct Layer {
        std::string name;
        bool visible = true;
        /// Meant to lie in 0 to 1; checked by `problems`.
        float opacity = 1;
        BlendMode blend;
        /// One per frame, in frame order.
        std::vector<Cel> cels;

        friend bool operator==(const Layer&, const Layer&) = default;
    };

    struct Frame {
        /// Milliseconds, meant to be positive.
        int64_t duration = 100;
        /// {"duration": ms}; 100 when absent.
        void encode(Encoder& encoder) const;
        static Frame decode(Decoder& decoder);
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    /// A named point of a tag; `frame` counts frames of the whole sprite.
    struct FrameEvent {
        int64_t frame = 0;
        std::string name;
        /// Both keys required.
        void encode(Encoder& encoder) const;
        static FrameEvent decode(Decoder& decoder);
        friend bool operator==(const FrameEvent&, const FrameEvent&) = default;
    };

    /// A named range of frames, both ends inclusive.
    struct Tag {
        std::string name = "clip";
        int64_t from = 0;
        int64_t to = 0;
        TagMode mode;
        std::vector<FrameEvent> events;
        /// Every key optional: "clip", 0, `from`, loop, no events; "events"
        /// is written only when there are some.
        void encode(Encoder& encoder) const;
        static Tag decode(Decoder& decoder);
        friend bool operator==(const Tag&, const Tag&) = default;
    };

    int64_t width = 16;
    int64_t height = 16;
    std::vector<PixelColor> palette;
    std::vector<Layer> layers;
    std::vector<Frame> frames;
    std::vector<Tag> tags;
    /// Fractions of the frame's size from its left and bottom edges.
    vec2 pivot{0.5f, 0};
    float pixelsPerUnit = 16;

    /// The fields as they are, not normalised (no palette, layer or frame).
    PixelSprite() = default;
    /// A new document: sizes clamped, 100 ms frames held to 1 and what a file
    /// may hold (`maxFrames`, and `maxPixelValues` over the one layer), one
    /// layer "Layer 1" with transparent cels; the rest taken unchanged.
    PixelSprite(int64_t width, int64_t height, std::vector<PixelColor> palette, int64_t frameCount,
                std::vector<Tag> tags, vec2 pivot, float pixelsPerUnit);

    friend bool operator==(const PixelSprite&, const PixelSprite&) = default;

    int64_t pixelCount() const { return width * height; }

    /// Sizes clamped to 1...256, one 100 ms frame when there is none, one
    /// layer when there is none, and every layer's cels cut or padded to one
    /// per frame of exactly width x height values (a flat list: nothing
    /// moves between rows).
    void normalize();

    // MARK: Row text

    /// The cel's rows: none when every value is 0, else `height` texts of
    /// `width` characters. Values missing from a short cel count as 0.
    std::vector<std::string> rows(const Cel& cel) const;
    /// A cel of exactly width x height values read from row text: at most
    /// `height` rows and `width` user-perceived characters of each; other
    /// characters, missing rows and short rows give 0.
    static Cel decodeRows(const std::vector<std::string>& rows, int64_t width, int64_t height);
    static Cel decodeRows(std::span<const std::string_view> rows, int64_t width, int64_t height);
    /// "." for 0, the alphabet's character for 1 to 62, "?" above.
    static char character(uint8_t value);
    /// 0 for ".", position + 1 for a character of the alphabet, none for
    /// anything else (a text of more than one character included).
    static std::optional<uint8_t> value(std::string_view character);

    // MARK: Checks and the file

    /// What reading repaired nothing of, in a fixed order; empty when
    /// nothing is wrong.
    std::vector<std::string> problems() const;
    /// The ".sprite" file text; throws only when the encoder does.
    std::string fileData() const;
    /// The document of ".sprite" file text; throws the parser's or the
    /// decoder's error (the limits above among them).
    static PixelSprite fromFileData(std::string_view bytes);

    void encode(Encoder& encoder) const;
    static PixelSprite decode(Decoder& decoder);

    // MARK: Compositing and queries

    /// The frame's visible layers (or only the layer `onlyLayer`, hidden or
    /// not) composited in straight alpha into a width x height RGBA image;
    /// fully transparent for a frame out of range.
    Image image(int64_t frame, std::optional<int64_t> onlyLayer = std::nullopt) const;
    /// The value on top at (x, y) among visible layers with an opacity
    /// above 0; 0 out of range or where none has one.
    uint8_t pick(int64_t frame, int64_t x, int64_t y) const;
    /// `height` texts of the picked values' characters.
    std::vector<std::string> compositeRows(int64_t frame) const;
    /// The palette entry a value draws, or none (0, or beyond the palette).
    std::optional<PixelColor> color(uint8_t value) const;
    /// The first layer of exactly that name, from the bottom.
    std::optional<int64_t> layerIndex(std::string_view name) const;

    // MARK: Sheets (SpriteSheet.h)

    /// Grid columns for a number of frames: the rounded-up square root.
    static int64_t sheetColumns(int64_t frameCount);
    /// Every frame composited into one grid image, each with a border of
    /// `extrude` pixels repeating its edge (below 0 counts as 0, above 256
    /// as 256).
    SpriteSheet sheet(int64_t extrude) const;
    /// The playable clips of the tags ("default" over every frame when
    /// there are no tags).
    std::vector<SpriteSheetClip> clips() const;

    // MARK: Editing tools (PixelSprite+Tools.cpp)
    //
    // Each changes one cel and reports nothing: a frame, layer or pixel out
    // of range is skipped, so a tool may be dragged beyond the canvas.

    /// Lines and rectangles that would list more points than this give
    /// fewer (see `linePoints`, `rectPoints`): far beyond any canvas, and a
    /// point at the end of the 64-bit range would otherwise list 2^64.
    static constexpr int64_t maxStrokePoints = 4194304;

    void setPixel(int64_t frame, int64_t layer, int64_t x, int64_t y, uint8_t value);
    /// 0 out of range.
    uint8_t pixel(int64_t frame, int64_t layer, int64_t x, int64_t y) const;
    /// The point, then its horizontal image, then the vertical images of
    /// those.
    std::vector<PixelPoint> mirrored(PixelPoint point, PixelMirror mirror) const;
    void plot(const std::vector<PixelPoint>& points, uint8_t value, int64_t frame, int64_t layer, PixelMirror mirror);
    /// The integer line, both ends included, from `from`; a line of more
    /// than `maxStrokePoints` points gives its two ends only.
    static std::vector<PixelPoint> linePoints(PixelPoint from, PixelPoint to);
    /// Row by row, left to right; none when the rectangle would list more
    /// than `maxStrokePoints` points.
    static std::vector<PixelPoint> rectPoints(PixelPoint corner, PixelPoint other, bool filled);
    /// A 4-connected flood fill from the seed and each of its mirror images.
    void fill(PixelPoint at, uint8_t value, int64_t frame, int64_t layer, PixelMirror mirror);
    void draw(PixelTool tool, const std::vector<PixelPoint>& points, uint8_t value, int64_t frame, int64_t layer,
              bool filled, PixelMirror mirror);
    /// Row text drawn at (x, y): "." and " " are transparent (0 with
    /// `clear`, else untouched). Answers the characters that are no pixel
    /// character.
    std::set<std::string> stamp(const std::vector<std::string>& rows, int64_t x, int64_t y, int64_t frame,
                                int64_t layer, bool clear);
    void clearCel(int64_t frame, int64_t layer);
    std::optional<PixelClip> copy(PixelRect rect, int64_t frame, int64_t layer) const;
    /// The value `pick` gives at each pixel.
    std::optional<PixelClip> copyMerged(PixelRect rect, int64_t frame) const;
    /// Zeros of the clip are written only when `opaque`.
    void paste(const PixelClip& clip, int64_t x, int64_t y, int64_t frame, int64_t layer, bool opaque);
    void clear(PixelRect rect, int64_t frame, int64_t layer);
    void move(PixelRect rect, int64_t dx, int64_t dy, int64_t frame, int64_t layer, bool copy);

    // MARK: Frames, layers and the palette (PixelSprite+Structure.cpp)

    /// Adds `count` frames (no more than the frame and pixel-value limits
    /// allow) at `at` (clamped; the end when none), copies of `copyOf` or
    /// blank; tags and events at or after the position move along.
    void insertFrames(int64_t count, std::optional<int64_t> at = std::nullopt,
                      std::optional<int64_t> copyOf = std::nullopt, std::optional<int64_t> duration = std::nullopt);
    void removeFrames(const std::vector<int64_t>& indices);
    /// Tags and events keep their indices.
    void moveFrame(int64_t from, int64_t to);
    std::string unusedLayerName(std::string_view base) const;
    /// The new layer's index; none, and no layer, when it would take the
    /// document past the pixel-value limit. A non-finite opacity becomes 1.
    std::optional<int64_t> insertLayer(std::optional<std::string> name = std::nullopt,
                                       std::optional<int64_t> at = std::nullopt, float opacity = 1);
    void removeLayer(int64_t index);
    void moveLayer(int64_t from, int64_t to);
    /// The colour's pixel value, adding it to the palette when there is
    /// room; none past the alphabet.
    std::optional<uint8_t> value(const PixelColor& color);
    /// Removes the entry; its pixels become transparent and higher values
    /// move down.
    void removeColor(int64_t index);
    /// A copy with the canvas cut or extended at the right and bottom; an
    /// unchanged copy when the new size would take the document past the
    /// pixel-value limit.
    PixelSprite resized(int64_t newWidth, int64_t newHeight) const;
    void flip(int64_t frame, bool horizontal);

    // MARK: Sheet slicing (PixelSheetSlicing.h)

    struct SheetImportReport;
    /// A document sliced from a sheet image; throws PixelSheetImportError.
    static std::pair<PixelSprite, SheetImportReport>
    importingSheet(const Image& image, const PixelSheetSlicing& slicing,
                   const std::optional<std::vector<PixelColor>>& palette, int64_t maxColors, uint8_t alphaThreshold,
                   int64_t duration);
    PixelSprite(const Image& sheet, const PixelSheetSlicing& slicing,
                const std::optional<std::vector<PixelColor>>& palette, int64_t maxColors, uint8_t alphaThreshold,
                int64_t duration);
    /// A palette of at most `count` colours by a weighted median cut; the
    /// same whatever the map's order.
    static std::vector<PixelColor> medianCut(const std::unordered_map<PixelColor, int64_t>& histogram, int64_t count);
};

template <>
struct Coding<PixelSprite::BlendMode> : NamedCaseCoding<PixelSprite::BlendMode> {};
template <>
struct Coding<PixelSprite::TagMode> : NamedCaseCoding<PixelSprite::TagMode> {};

} // namespace quarn

template <>
struct std::hash<quarn::PixelSprite::FrameEvent> {
    std::size_t operator()(const quarn::PixelSprite::FrameEvent& e) const noexcept {
        std::size_t h = std::hash<std::string>()(e.name);
        return h ^ (std::hash<int64_t>()(e.frame) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
