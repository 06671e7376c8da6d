/*
 * Reads and writes the sprite document and keeps a sprite in its regular shape, with one cel per
 * frame in each layer and one value per pixel in each cel. Decoding takes the size first, then the
 * frames, then the layers, because cel rows are unfolded to that size and the frame count decides
 * how many cels are kept. While layers are read, a running budget stops a document whose unfolded
 * pixels would pass the limit. Normalising then fills in whatever was absent, and a separate check
 * describes remaining oddities as messages without changing anything.
 */
#include "EngineAssets/Sprites/PixelSprite.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <unordered_set>

namespace quarn {

namespace {

using componentCoding::readDefaulted;

// In milliseconds, for frames that are created here instead of being read from a list.
constexpr int64_t defaultDuration = 100;

// Has no cels yet; both the constructor and `normalize` size them afterwards.
PixelSprite::Layer firstLayer() {
    PixelSprite::Layer layer;
    layer.name = "Layer 1";
    return layer;
}

DecodingError tooManyFrames(const CodingPath& path, int64_t count) {
    return DecodingError::dataCorrupted(path, "a sprite has at most " + std::to_string(PixelSprite::maxFrames) +
                                                  " frames; this one has " + std::to_string(count));
}

DecodingError tooManyPixels(const CodingPath& path) {
    return DecodingError::dataCorrupted(path, "a sprite holds at most " + std::to_string(PixelSprite::maxPixelValues) +
                                                  " pixel values (frames x layers x width x height)");
}

// What reading the layers may unfold into: frames x layers x width x height
// stays within the limit while the layers are read, not only at the end,
// so no file gets to allocate past it on the way.
struct CelBudget {
    // Width times height after clamping, the size each cel is unfolded to however few rows the
    // file lists.
    int64_t pixelsPerCel;
    // The frame count the document will have at least.
    int64_t frames;
    // Cels a layer keeps: the listed frame count, or none when frames are
    // inferred from the cels.
    std::optional<int64_t> listedFrames;
    // Layers begun so far, including the one being read.
    int64_t layers = 0;

    bool fits() const {
        // At most 4096 frames of 65,536 values: the product fits.
        int64_t perLayer = frames * pixelsPerCel;
        // Dividing the limit avoids a product with the layer count, which the file controls. Two
        // frames of 16 x 16 make 512 values a layer, so the limit divided by 512 is the number of
        // layers that fit.
        return layers <= PixelSprite::maxPixelValues / std::max<int64_t>(perLayer, 1);
    }
};

// The layer's cels straight from a parsed tree when every one is a list of
// texts: the rows are read in place, not copied out one by one through the
// coding layer. Null otherwise, and the coding layer reads them (and names
// what is wrong).
const JSONArray* plainCels(Decoder& decoder) {
    auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder);
    const JSONValue* cels = tree ? tree->value().member("cels") : nullptr;
    const JSONArray* list = cels ? cels->asArray() : nullptr;
    if (!list) return nullptr;
    // Everything is checked before the list is handed out, because the caller dereferences each
    // cel and row without testing for null.
    for (const JSONValue& cel : *list) {
        const JSONArray* rows = cel.asArray();
        if (!rows) return nullptr;
        for (const JSONValue& row : *rows)
            if (!row.asString()) return nullptr;
    }
    return list;
}

// Reads one layer, counted from 0, so position 0 is called "Layer 1" unless the file names it. The
// layer may come back with fewer cels than there are frames; `normalize` adds transparent ones. It
// raises the budget's frame count when frames are being inferred, which affects the layers read
// after it.
PixelSprite::Layer decodeLayer(Decoder& decoder, int64_t position, int64_t width, int64_t height, CelBudget& budget) {
    auto c = decoder.container();
    PixelSprite::Layer layer;
    layer.name = "Layer " + std::to_string(position + 1);
    readDefaulted(c, "name", layer.name);
    readDefaulted(c, "visible", layer.visible);
    readDefaulted(c, "opacity", layer.opacity);
    readDefaulted(c, "blend", layer.blend);
    if (c.protocol().hasValue("cels")) {
        auto list = c.nestedUnkeyedContainer("cels");
        int64_t count = list.count().value_or(0);
        if (!budget.listedFrames && count > PixelSprite::maxFrames) throw tooManyFrames(list.codingPath(), count);
        // The longest cel list sets the frame count for all layers, since shorter ones are padded
        // to it later. With 2 cels in the first layer and 10 in the second, the budget then counts
        // 2 layers of 10 frames. This has to happen before the check below, and that check before
        // any memory is reserved.
        if (!budget.listedFrames) budget.frames = std::max(budget.frames, count);
        if (!budget.fits()) throw tooManyPixels(list.codingPath());
        int64_t kept = budget.listedFrames ? std::min(count, *budget.listedFrames) : count;
        layer.cels.reserve(std::size_t(kept));
        if (const JSONArray* cels = plainCels(decoder)) {
            std::vector<std::string_view> views;
            for (int64_t index = 0; index < kept; ++index) {
                const JSONArray& rows = *(*cels)[std::size_t(index)].asArray();
                views.clear();
                // Rows below the sprite's height are ignored. The views point into the parsed tree
                // and are reused from cel to cel.
                for (std::size_t y = 0; y < std::min(rows.size(), std::size_t(height)); ++y)
                    views.push_back(*rows[y].asString());
                layer.cels.push_back(PixelSprite::decodeRows(std::span<const std::string_view>(views), width, height));
            }
            return layer;
        }
        for (int64_t index = 0; !list.isAtEnd(); ++index) {
            std::vector<std::string> rows = list.decode<std::vector<std::string>>();
            // Cels past the listed frames are dropped by normalising; they
            // are still read, so a bad one fails the file as before.
            if (index < kept) layer.cels.push_back(PixelSprite::decodeRows(rows, width, height));
        }
    }
    return layer;
}

} // namespace

// MARK: Records

void PixelSprite::Frame::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(duration, "duration");
}

PixelSprite::Frame PixelSprite::Frame::decode(Decoder& decoder) {
    auto c = decoder.container();
    Frame frame;
    readDefaulted(c, "duration", frame.duration);
    return frame;
}

void PixelSprite::FrameEvent::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(frame, "frame");
    c.encode(name, "name");
}

PixelSprite::FrameEvent PixelSprite::FrameEvent::decode(Decoder& decoder) {
    auto c = decoder.container();
    FrameEvent event;
    // Unlike the fields of a tag, these two have no default to fall back on.
    event.frame = c.decode<int64_t>("frame");
    event.name = c.decode<std::string>("name");
    return event;
}

void PixelSprite::Tag::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(from, "from");
    c.encode(to, "to");
    c.encode(mode, "mode");
    if (!events.empty()) c.encode(events, "events");
}

PixelSprite::Tag PixelSprite::Tag::decode(Decoder& decoder) {
    auto c = decoder.container();
    Tag tag;
    readDefaulted(c, "name", tag.name);
    readDefaulted(c, "from", tag.from);
    // Must stand between the two reads: a tag that gives only "from": 3 then covers frame 3 alone,
    // while a listed "to" still overrides it.
    tag.to = tag.from;
    readDefaulted(c, "to", tag.to);
    readDefaulted(c, "mode", tag.mode);
    readDefaulted(c, "events", tag.events);
    return tag;
}

// MARK: Construction and normalising

PixelSprite::PixelSprite(int64_t width, int64_t height, std::vector<PixelColor> palette, int64_t frameCount,
                         std::vector<Tag> tags, vec2 pivot, float pixelsPerUnit)
    : width(std::clamp<int64_t>(width, 1, maxSize)), height(std::clamp<int64_t>(height, 1, maxSize)),
      palette(std::move(palette)), layers{firstLayer()}, tags(std::move(tags)), pivot(pivot),
      pixelsPerUnit(pixelsPerUnit) {
    // No more frames than the file can be read back with: at most
    // `maxFrames`, and one layer of them within `maxPixelValues`.
    const int64_t room = std::min(maxFrames, maxPixelValues / pixelCount());
    // A count below 1 gives one frame. The sides were already clamped by the initialisers, which
    // `pixelCount()` above depends on.
    frames.assign(std::size_t(std::clamp<int64_t>(frameCount, 1, room)), Frame{defaultDuration});
    normalize();
}

// Brings sizes, frames, layers and cels into agreement; calling it again changes nothing. Palette,
// tags and durations are left as they are, for `problems` to report on.
void PixelSprite::normalize() {
    width = std::clamp<int64_t>(width, 1, maxSize);
    height = std::clamp<int64_t>(height, 1, maxSize);
    if (frames.empty()) frames.push_back(Frame{defaultDuration});
    if (layers.empty()) layers.push_back(firstLayer());
    // Taken after the sides are clamped and used after the frame list is filled, as the cels
    // depend on both.
    std::size_t size = std::size_t(pixelCount());
    for (Layer& layer : layers) {
        layer.cels.resize(frames.size());
        // Cels are resized as flat lists, not row by row. A 2 x 2 cel in a sprite that is now 4
        // wide keeps its four values, but they become the first row. Changing the width of a drawn
        // sprite therefore needs the cels rearranged beforehand.
        for (Cel& cel : layer.cels) cel.resize(size, 0);
    }
}

// MARK: Checks

std::vector<std::string> PixelSprite::problems() const {
    std::vector<std::string> messages;
    const std::string paletteCount = std::to_string(palette.size());
    if (palette.empty()) messages.push_back("the palette is empty: nothing can be drawn");
    if (int64_t(palette.size()) > maxColors)
        messages.push_back("the palette has " + paletteCount + " colors; only the first " + std::to_string(maxColors) +
                           " can be used in cel rows");

    std::unordered_set<std::string_view> layerNames;
    for (const Layer& layer : layers) {
        // Each repeat after the first adds a message, so three layers of one name give two.
        if (!layerNames.insert(layer.name).second) messages.push_back("two layers are named '" + layer.name + "'");
        // A NaN opacity is neither below 0 nor above 1: it draws nothing
        // and goes unsaid.
        if (layer.opacity < 0 || layer.opacity > 1)
            messages.push_back("layer '" + layer.name + "' opacity " + shortestFloatText(layer.opacity) +
                               " is outside 0...1");
        // Value v draws entry v - 1, so a value equal to the palette size is still the last entry.
        // With 4 colours and a largest value of 6, the message names entry 5. Just the largest is
        // reported, which keeps it to one message per layer.
        uint8_t largest = 0;
        for (const Cel& cel : layer.cels)
            if (!cel.empty()) largest = std::max(largest, *std::max_element(cel.begin(), cel.end()));
        if (largest > palette.size())
            messages.push_back("layer '" + layer.name + "' uses palette entry " + std::to_string(int(largest) - 1) +
                               " but the palette has " + paletteCount + " colors (drawn transparent)");
    }

    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].duration < 1)
            messages.push_back("frame " + std::to_string(i) + " has duration " + std::to_string(frames[i].duration) +
                               " ms; it needs to be positive");

    // Signed, so that negative tag bounds compare as negative numbers.
    const int64_t frameCount = int64_t(frames.size());
    std::unordered_set<std::string_view> tagNames;
    for (const Tag& tag : tags) {
        if (tag.name.empty()) messages.push_back("a tag has no name");
        if (!tagNames.insert(tag.name).second) messages.push_back("two tags are named '" + tag.name + "'");
        const std::string range = std::to_string(tag.from) + "..." + std::to_string(tag.to);
        if (tag.from < 0 || tag.to >= frameCount || tag.to < tag.from)
            messages.push_back("tag '" + tag.name + "' covers frames " + range + " but the sprite has frames 0..." +
                               std::to_string(frameCount - 1));
        for (const FrameEvent& event : tag.events) {
            if (event.name.empty()) messages.push_back("tag '" + tag.name + "' has an event without a name");
            // Event frames are counted from the start of the sprite, not from the start of the
            // tag.
            if (event.frame < tag.from || event.frame > tag.to)
                messages.push_back("tag '" + tag.name + "' event '" + event.name + "' is on frame " +
                                   std::to_string(event.frame) + ", outside the tag's frames " + range +
                                   " (it never fires)");
        }
    }
    return messages;
}

// MARK: The file

std::string PixelSprite::fileData() const { return AssetJSON::encode(*this); }

PixelSprite PixelSprite::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<PixelSprite>(bytes); }

// "frames" is written even when the list is empty, so reading the document back takes the listed
// count and does not infer one from the cels.
void PixelSprite::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(width, "width");
    c.encode(height, "height");
    c.encode(palette, "palette");
    {
        auto list = c.nestedUnkeyedContainer("frames");
        for (const Frame& frame : frames) list.encode(frame);
    }
    {
        auto list = c.nestedUnkeyedContainer("tags");
        for (const Tag& tag : tags) list.encode(tag);
    }
    c.encode(pivot, "pivot");
    c.encode(pixelsPerUnit, "pixelsPerUnit");
    auto list = c.nestedUnkeyedContainer("layers");
    for (const Layer& layer : layers) {
        auto l = list.nestedContainer();
        l.encode(layer.name, "name");
        l.encode(layer.visible, "visible");
        l.encode(layer.opacity, "opacity");
        // Left out for the normal mode, which leaves the default in place on reading.
        if (layer.blend != BlendMode::normal) l.encode(layer.blend, "blend");
        auto cels = l.nestedUnkeyedContainer("cels");
        for (const Cel& cel : layer.cels) cels.encode(rows(cel));
    }
}

PixelSprite PixelSprite::decode(Decoder& decoder) {
    auto c = decoder.container();
    PixelSprite sprite;
    readDefaulted(c, "width", sprite.width);
    // The sides are clamped at once, not left to `normalize`, because the budget and the unfolding
    // of the rows below already use them.
    sprite.width = std::clamp<int64_t>(sprite.width, 1, maxSize);
    readDefaulted(c, "height", sprite.height);
    sprite.height = std::clamp<int64_t>(sprite.height, 1, maxSize);
    // A palette listed as empty stays empty; the fallback colours are for a document that gives
    // none.
    if (std::optional<std::vector<PixelColor>> palette = c.decodeIfPresent<std::vector<PixelColor>>("palette"))
        sprite.palette = std::move(*palette);
    else
        sprite.palette = PixelPalette(PixelPalette::pico8).colors();

    // A "frames" key that is there, even as null, keeps the frames as listed.
    const bool listsFrames = c.contains("frames");
    if (c.protocol().hasValue("frames")) {
        auto list = c.nestedUnkeyedContainer("frames");
        int64_t count = list.count().value_or(0);
        // Checked before reserving, so a huge list is refused before memory is set aside for it.
        if (count > maxFrames) throw tooManyFrames(list.codingPath(), count);
        sprite.frames.reserve(std::size_t(count));
        while (!list.isAtEnd()) sprite.frames.push_back(list.decode<Frame>());
    }
    readDefaulted(c, "tags", sprite.tags);
    readDefaulted(c, "pivot", sprite.pivot);
    readDefaulted(c, "pixelsPerUnit", sprite.pixelsPerUnit);

    // Counts at least one frame, since `normalize` adds one to an empty list.
    CelBudget budget{sprite.pixelCount(), std::max<int64_t>(int64_t(sprite.frames.size()), 1), std::nullopt};
    // A "frames" key that is null or an empty list thus means one frame, and each layer keeps at
    // most one cel.
    if (listsFrames) budget.listedFrames = budget.frames;
    if (c.protocol().hasValue("layers")) {
        auto list = c.nestedUnkeyedContainer("layers");
        for (int64_t position = 0; !list.isAtEnd(); ++position) {
            // Counted before the layer is read, and counted even if it lists no cels, because
            // `normalize` will give it a full set. `decodeLayer` checks again once it knows the
            // number of cels.
            ++budget.layers;
            if (!budget.fits()) throw tooManyPixels(list.codingPath());
            sprite.layers.push_back(decodeLayer(*list.superDecoder(), position, sprite.width, sprite.height, budget));
        }
    }

    if (!listsFrames) {
        // Without a "frames" key the longest cel list decides. Layers with 3 and 5 cels give 5
        // frames of the default duration, and `normalize` then adds two transparent cels to the
        // first layer.
        std::size_t inferred = 0;
        for (const Layer& layer : sprite.layers) inferred = std::max(inferred, layer.cels.size());
        if (inferred > sprite.frames.size()) sprite.frames.assign(inferred, Frame{defaultDuration});
    }
    sprite.normalize();
    return sprite;
}

} // namespace quarn

