/*
 * Edits the shape of a sprite: how many frames and layers it has, their order, its palette and its
 * canvas size. Frames, cels and tags are parallel data tied together by index, since a layer holds
 * one cel per frame and tags hold frame numbers, so inserting or removing frames has to update all
 * three in the same call. Pixel values are palette positions plus one, with 0 for an empty pixel,
 * which is why removing a color rewrites the cels. Requests with an index out of range do nothing,
 * while insert positions and canvas sizes are clamped. Growth is checked against the pixel-value
 * limit before anything is changed.
 */
#include "EngineAssets/Sprites/PixelSprite.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace quarn {

namespace {

// Saturates at the top of the range only, which is enough because the callers add a positive frame
// count. Tag and event indices can hold values far past the last frame, so a plain sum could
// overflow.
int64_t structureShift(int64_t v, int64_t by) {
    int64_t sum = 0;
    return __builtin_add_overflow(v, by, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

// The target is the index the item has afterwards, because it is counted once the item is out of
// the list. Moving 0 to 2 in a, b, c, d gives b, c, a, d. Both indices must be below the list's
// size.
template <class T>
void structureMove(std::vector<T>& list, std::size_t from, std::size_t to) {
    T item = std::move(list[from]);
    list.erase(list.begin() + std::ptrdiff_t(from));
    list.insert(list.begin() + std::ptrdiff_t(to), std::move(item));
}

} // namespace

// MARK: Frames

void PixelSprite::insertFrames(int64_t count, std::optional<int64_t> at, std::optional<int64_t> copyOf,
                               std::optional<int64_t> duration) {
    const int64_t frameCount = int64_t(frames.size());
    // Within the limits a file may hold, so an edited document still reads.
    const int64_t perFrame = std::max<int64_t>(1, int64_t(layers.size()) * pixelCount());
    // Both limits are turned into a number of frames still free. The division is by at least 1,
    // even for a sprite without layers, and room may be zero or negative, which the check on n
    // catches together with a negative count.
    const int64_t room = std::min(maxFrames - frameCount, maxPixelValues / perFrame - frameCount);
    const int64_t n = std::min(count, room);
    if (n <= 0) return;
    // A copy source out of range is not an error: the new frames are then blank and take the last
    // frame's duration.
    const bool copying = copyOf && *copyOf >= 0 && *copyOf < frameCount;
    // An explicit duration wins, then that of the copied frame, then that of the last frame; 100
    // is left for a sprite with no frames.
    int64_t length = 100;
    if (duration)
        length = *duration;
    else if (copying)
        length = frames[std::size_t(*copyOf)].duration;
    else if (!frames.empty())
        length = frames.back().duration;
    const int64_t position = at ? std::clamp<int64_t>(*at, 0, frameCount) : frameCount;

    frames.insert(frames.begin() + std::ptrdiff_t(position), std::size_t(n), Frame{length});
    for (Layer& layer : layers) {
        const Cel blank(std::size_t(pixelCount()), 0);
        // A layer may have fewer cels than there are frames, so the source is checked for each
        // layer and the insert position is capped at the end of its list.
        const bool hasSource = copying && std::size_t(*copyOf) < layer.cels.size();
        // Taken by value, because the insertion below shifts or reallocates the list the source
        // lives in.
        const Cel source = hasSource ? layer.cels[std::size_t(*copyOf)] : blank;
        const std::size_t place = std::min(std::size_t(position), layer.cels.size());
        layer.cels.insert(layer.cels.begin() + std::ptrdiff_t(place), std::size_t(n), source);
    }
    // Both ends move only when at or after the insert position. For a tag over 2 to 4 and two new
    // frames, inserting at 2 gives 4 to 6, inserting at 3 stretches it to 2 to 6, and inserting at
    // 5 leaves it alone.
    for (Tag& tag : tags) {
        if (tag.from >= position) tag.from = structureShift(tag.from, n);
        if (tag.to >= position) tag.to = structureShift(tag.to, n);
        for (FrameEvent& event : tag.events)
            if (event.frame >= position) event.frame = structureShift(event.frame, n);
    }
}

// Indices may come in any order, repeat or be out of range, since they are first reduced to one
// flag per frame. Nothing is touched if no flag gets set.
void PixelSprite::removeFrames(const std::vector<int64_t>& indices) {
    const int64_t frameCount = int64_t(frames.size());
    std::vector<bool> removed(frames.size(), false);
    bool any = false;
    for (int64_t i : indices)
        if (i >= 0 && i < frameCount) removed[std::size_t(i)] = any = true;
    if (!any) return;

    std::vector<int64_t> kept;
    // Maps old frame numbers to new ones. Removing 1 and 3 from five frames gives kept 0, 2, 4 and
    // newIndex 0, -1, 1, -1, 2.
    std::vector<int64_t> newIndex(frames.size(), -1);
    for (int64_t i = 0; i < frameCount; ++i)
        if (!removed[std::size_t(i)]) {
            newIndex[std::size_t(i)] = int64_t(kept.size());
            kept.push_back(i);
        }

    // A sprite keeps at least one frame, so removing all of them leaves a single blank one with
    // the first frame's duration. Tags survive here, collapsed onto frame 0 and without events.
    if (kept.empty()) {
        const int64_t length = frames.front().duration;
        frames.assign(1, Frame{length});
        for (Layer& layer : layers) layer.cels.assign(1, Cel(std::size_t(pixelCount()), 0));
        for (Tag& tag : tags) {
            tag.from = tag.to = 0;
            tag.events.clear();
        }
        return;
    }

    std::vector<Frame> keptFrames;
    keptFrames.reserve(kept.size());
    for (int64_t i : kept) keptFrames.push_back(frames[std::size_t(i)]);
    frames = std::move(keptFrames);
    for (Layer& layer : layers) {
        std::vector<Cel> cels;
        cels.reserve(kept.size());
        // Kept indices are ascending, so cels stay in order, and a layer with a short cel list
        // just contributes those it has.
        for (int64_t i : kept)
            if (std::size_t(i) < layer.cels.size()) cels.push_back(std::move(layer.cels[std::size_t(i)]));
        layer.cels = std::move(cels);
    }

    std::vector<Tag> rebuilt;
    rebuilt.reserve(tags.size());
    // A tag shrinks to the kept frames within it and is dropped when none remain. With kept 0, 2,
    // 4, a tag over 1 to 3 finds only old frame 2 and becomes 1 to 1.
    for (Tag& tag : tags) {
        // The kept frames with from <= index <= to.
        auto first = std::lower_bound(kept.begin(), kept.end(), tag.from);
        auto last = std::upper_bound(kept.begin(), kept.end(), tag.to);
        if (tag.from > tag.to || first >= last) continue;
        tag.from = newIndex[std::size_t(*first)];
        tag.to = newIndex[std::size_t(*(last - 1))];
        std::vector<FrameEvent> events;
        for (FrameEvent& event : tag.events) {
            // Events on removed frames go away and those on kept frames are renumbered. An event
            // outside the frame range has no entry in newIndex, so it passes through unchanged.
            if (event.frame >= 0 && event.frame < frameCount) {
                if (removed[std::size_t(event.frame)]) continue;
                event.frame = newIndex[std::size_t(event.frame)];
            }
            events.push_back(std::move(event));
        }
        tag.events = std::move(events);
        rebuilt.push_back(std::move(tag));
    }
    tags = std::move(rebuilt);
}

// Tags keep their frame numbers, so they stay on the same positions and not on the moved frame. A
// layer's cels move only if it has one for each frame.
void PixelSprite::moveFrame(int64_t from, int64_t to) {
    const int64_t frameCount = int64_t(frames.size());
    if (from < 0 || from >= frameCount || to < 0 || to >= frameCount || from == to) return;
    structureMove(frames, std::size_t(from), std::size_t(to));
    for (Layer& layer : layers)
        if (int64_t(layer.cels.size()) == frameCount) structureMove(layer.cels, std::size_t(from), std::size_t(to));
}

// MARK: Layers

std::string PixelSprite::unusedLayerName(std::string_view base) const {
    // The views point into the layers' own names, which is fine while this const method leaves the
    // layers alone.
    std::unordered_set<std::string_view> taken;
    for (const Layer& layer : layers) taken.insert(layer.name);
    // Starts at the number the next layer would have and counts up past names in use. With "Layer
    // 1" and "Layer 3" present it tries 3, finds it taken and returns "Layer 4".
    for (std::size_t n = layers.size() + 1;; ++n) {
        std::string name = std::string(base) + " " + std::to_string(n);
        if (!taken.contains(name)) return name;
    }
}

std::optional<int64_t> PixelSprite::insertLayer(std::optional<std::string> name, std::optional<int64_t> at,
                                               float opacity) {
    // A layer past the pixel-value limit would make the saved file unreadable.
    const int64_t perLayer = std::max<int64_t>(1, int64_t(frames.size()) * pixelCount());
    // Dividing the limit avoids a product of layers, frames and pixels that might overflow.
    if (int64_t(layers.size()) + 1 > maxPixelValues / perLayer) return std::nullopt;
    Layer layer;
    layer.name = name ? std::move(*name) : unusedLayerName("Layer");
    layer.opacity = std::isfinite(opacity) ? opacity : 1;
    // One blank cel per existing frame keeps the new layer in step with the frame list.
    layer.cels.assign(frames.size(), Cel(std::size_t(pixelCount()), 0));
    const int64_t position = at ? std::clamp<int64_t>(*at, 0, int64_t(layers.size())) : int64_t(layers.size());
    layers.insert(layers.begin() + std::ptrdiff_t(position), std::move(layer));
    // This is the clamped position, so it can differ from the one asked for.
    return position;
}

void PixelSprite::removeLayer(int64_t index) {
    if (index < 0 || index >= int64_t(layers.size())) return;
    layers.erase(layers.begin() + std::ptrdiff_t(index));
    // A sprite left with no layers is handed to normalize() before the call returns.
    if (layers.empty()) normalize();
}

void PixelSprite::moveLayer(int64_t from, int64_t to) {
    const int64_t count = int64_t(layers.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    structureMove(layers, std::size_t(from), std::size_t(to));
}

// MARK: Palette

std::optional<uint8_t> PixelSprite::value(const PixelColor& color) {
    // Looks up a color and appends it if it is new, so a call can change the palette. The result
    // is the entry's index plus one, because 0 marks an empty pixel; with duplicate entries the
    // first one wins.
    auto found = std::find(palette.begin(), palette.end(), color);
    if (found != palette.end()) {
        const int64_t i = found - palette.begin();
        if (i >= maxColors) return std::nullopt;
        return uint8_t(i + 1);
    }
    if (int64_t(palette.size()) >= maxColors) return std::nullopt;
    palette.push_back(color);
    // The size after the append equals the new entry's index plus one.
    return uint8_t(palette.size());
}

void PixelSprite::removeColor(int64_t index) {
    if (index < 0 || index >= int64_t(palette.size())) return;
    palette.erase(palette.begin() + std::ptrdiff_t(index));
    // No 8-bit value names entry 255 or above: only the entry goes.
    if (index >= 255) return;
    // Pixels of the removed color become empty and higher values drop by one to follow their
    // entries. Removing index 2 turns value 3 into 0 and value 4 into 3, while 1 and 2 stay.
    const int removedValue = int(index) + 1;
    for (Layer& layer : layers)
        for (Cel& cel : layer.cels)
            for (uint8_t& v : cel) {
                if (v == removedValue)
                    v = 0;
                else if (v > removedValue)
                    --v;
            }
}

// MARK: Canvas

PixelSprite PixelSprite::resized(int64_t newWidth, int64_t newHeight) const {
    // Works on a copy and keeps the top left corner in place: a smaller canvas cuts off the right
    // and bottom, a larger one adds empty pixels there.
    PixelSprite result = *this;
    result.width = std::clamp<int64_t>(newWidth, 1, maxSize);
    result.height = std::clamp<int64_t>(newHeight, 1, maxSize);
    // A canvas too large to be read back keeps the size it has.
    const int64_t cels = std::max<int64_t>(1, int64_t(frames.size()) * int64_t(layers.size()));
    if (result.width * result.height > maxPixelValues / cels) return *this;
    const int64_t oldWidth = std::clamp<int64_t>(width, 0, maxSize), oldHeight = std::clamp<int64_t>(height, 0, maxSize);
    const int64_t w = std::min(oldWidth, result.width), h = std::min(oldHeight, result.height);
    for (Layer& layer : result.layers)
        for (Cel& cel : layer.cels) {
            // The row length changes, so each pixel needs a new index. Going from width 4 to 6,
            // the pixel at x 1, y 2 moves from index 9 to 13. Source indices past the end of a
            // short cel leave the pixel empty.
            Cel resizedCel(std::size_t(result.width * result.height), 0);
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x) {
                    const std::size_t from = std::size_t(y * oldWidth + x);
                    if (from < cel.size()) resizedCel[std::size_t(y * result.width + x)] = cel[from];
                }
            cel = std::move(resizedCel);
        }
    return result;
}

// Flips one frame across all its layers. Cels whose size does not match the canvas are skipped, as
// the row arithmetic would run outside them.
void PixelSprite::flip(int64_t frame, bool horizontal) {
    if (frame < 0 || frame >= int64_t(frames.size())) return;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    for (Layer& layer : layers) {
        if (std::size_t(frame) >= layer.cels.size()) continue;
        Cel& cel = layer.cels[std::size_t(frame)];
        if (cel.size() != w * h) continue;
        if (horizontal) {
            for (std::size_t y = 0; y < h; ++y) std::reverse(cel.begin() + std::ptrdiff_t(y * w), cel.begin() + std::ptrdiff_t(y * w + w));
        } else {
            // Swaps rows from the outside in. With height 5, rows 0 and 4 and then 1 and 3 trade
            // places, and row 2 stays.
            for (std::size_t y = 0; y < h / 2; ++y)
                std::swap_ranges(cel.begin() + std::ptrdiff_t(y * w), cel.begin() + std::ptrdiff_t(y * w + w),
                                 cel.begin() + std::ptrdiff_t((h - 1 - y) * w));
        }
    }
}

} // namespace quarn
