/*
 * Turns a sheet image into a one-layer indexed sprite by cutting it into equal cells. The slicing
 * record works out how many whole cells fit, and the import then walks the cells it takes twice:
 * once to count colours, once to write pixel values. Between the walks it settles the palette,
 * either given, exact or reduced by a median cut, and maps each counted colour to a palette entry.
 * Both walks must apply the same alpha test and the same colour packing, because the second looks
 * up what the first recorded. Ties are broken by a fixed colour order, so hash map iteration order
 * does not reach the result.
 */
#include "EngineAssets/Sprites/PixelSheetSlicing.h"

#include <algorithm>
#include <unordered_map>

namespace quarn {

// MARK: Slicing record

std::pair<int64_t, int64_t> PixelSheetSlicing::grid(int64_t width, int64_t height) const {
    // In 128 bits: twice a margin, or a side plus a spacing, may leave the
    // 64-bit range.
    auto count = [this](int64_t size, int64_t frame) -> int64_t {
        // Past this test `frame + spacing` is at least 1, so the division below can neither divide
        // by zero nor run backwards.
        if (margin < 0 || frame <= 0 || __int128(spacing) <= -__int128(frame)) return 0;
        // n frames take n * frame + (n - 1) * spacing. Lending the row one extra spacing makes
        // that n * (frame + spacing), so a plain division counts them. Size 70, margin 2, frame 16
        // and spacing 1 give (70 - 4 + 1) / 17 = 3; a fourth frame would need 67 pixels where 66
        // are free.
        const __int128 numerator = __int128(size) - 2 * __int128(margin) + spacing;
        if (numerator <= 0) return 0;
        return int64_t(numerator / (__int128(frame) + spacing));
    };
    return {count(width, frameWidth), count(height, frameHeight)};
}

void PixelSheetSlicing::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(frameWidth, "frameWidth");
    c.encode(frameHeight, "frameHeight");
    c.encode(margin, "margin");
    c.encode(spacing, "spacing");
    c.encodeIfPresent(frameCount, "frameCount");
    c.encode(dropEmptyTrailingFrames, "dropEmptyTrailingFrames");
}

PixelSheetSlicing PixelSheetSlicing::decode(Decoder& decoder) {
    auto c = decoder.container();
    PixelSheetSlicing s;
    s.frameWidth = c.decode<int64_t>("frameWidth");
    s.frameHeight = c.decode<int64_t>("frameHeight");
    s.margin = c.decode<int64_t>("margin");
    s.spacing = c.decode<int64_t>("spacing");
    s.frameCount = c.decodeIfPresent<int64_t>("frameCount");
    s.dropEmptyTrailingFrames = c.decode<bool>("dropEmptyTrailingFrames");
    return s;
}

// MARK: Errors

PixelSheetImportError PixelSheetImportError::badFrameSize(int64_t width, int64_t height) {
    return {Kind::badFrameSize, width, height,
            "frame size " + std::to_string(width) + " x " + std::to_string(height) + " must be 1-" +
                std::to_string(PixelSprite::maxSize) + " pixels on each side"};
}

PixelSheetImportError PixelSheetImportError::noWholeFrame(int64_t imageWidth, int64_t imageHeight) {
    return {Kind::noWholeFrame, imageWidth, imageHeight,
            "no whole frame fits in the " + std::to_string(imageWidth) + " x " + std::to_string(imageHeight) +
                " image with that frame size, margin and spacing"};
}

PixelSheetImportError PixelSheetImportError::emptyPalette() { return {Kind::emptyPalette, 0, 0, "the palette is empty"}; }

// MARK: Colours

namespace {

// Red ends up in the top byte and alpha in the lowest, so opaque (255, 128, 0) becomes 0xFF8000FF.
// The import builds the same layout by hand from raw pixel bytes; the two must change together or
// palette colours no longer match their pixels.
inline uint32_t sheetPacked(const PixelColor& c) {
    return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a;
}

inline PixelColor sheetUnpacked(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Orders colours as their hex texts compare: lower-case digits sort in
// numeric order, and "#rrggbb" (opaque) comes before every "#rrggbbaa".
inline uint64_t sheetHexOrder(const PixelColor& c) {
    const uint64_t rgb = uint64_t(c.r) << 16 | uint64_t(c.g) << 8 | c.b;
    // Opaque takes 0 and other alphas take alpha + 1, at most 255, which stays inside the nine
    // bits cleared by the shift. Two different colours therefore never share an order, and sorts
    // that end on it have no ties.
    return rgb << 9 | (c.a == 255 ? 0 : uint64_t(c.a) + 1);
}

inline uint8_t sheetChannel(const PixelColor& c, int channel) {
    switch (channel) {
    case 0: return c.r;
    case 1: return c.g;
    case 2: return c.b;
    default: return c.a;
    }
}

// One distinct colour with its pixel count. The order is worked out once, since the sorts compare
// it many times.
struct SheetEntry {
    PixelColor color;
    int64_t weight;
    uint64_t order;
};

// A half-open index range into the shared entry list, with its measurements. The boxes together
// cover the list without overlap, so one box's slice can be re-sorted without disturbing the
// others.
struct SheetBox {
    std::size_t begin, end;
    __int128 total = 0;
    int channel = 0;
    int range = 0;
};

// Fills in the total weight and the widest channel from the entries in the box. It has to run
// again whenever `begin` or `end` moves, because the choice of the next box to split reads these
// values.
void sheetMeasure(SheetBox& box, const std::vector<SheetEntry>& entries) {
    int low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
    box.total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
        box.total += entries[i].weight;
        for (int k = 0; k < 4; ++k) {
            const int v = sheetChannel(entries[i].color, k);
            low[k] = std::min(low[k], v);
            high[k] = std::max(high[k], v);
        }
    }
    box.channel = 0;
    box.range = -1;
    // The strict comparison lets the earlier channel win a tie, in the order red, green, blue,
    // alpha.
    for (int k = 0; k < 4; ++k)
        if (high[k] - low[k] > box.range) {
            box.range = high[k] - low[k];
            box.channel = k;
        }
}

// A weighted squared distance in which green counts most and blue least: a difference of 10 costs
// 400 in green but 200 in blue. Alpha takes part, so a translucent colour is drawn towards
// translucent entries. The largest result is 12 * 255 * 255 = 780,300.
int64_t sheetDistance(const PixelColor& a, const PixelColor& b) {
    const int64_t dr = int64_t(a.r) - b.r, dg = int64_t(a.g) - b.g, db = int64_t(a.b) - b.b, da = int64_t(a.a) - b.a;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db + 3 * da * da;
}

} // namespace

// Starts with one box around all colours and keeps splitting the one with the highest score until
// there are `count` boxes, then averages each box into one colour. The result runs from the
// heaviest box to the lightest and can be shorter than `count`. An empty histogram gives an empty
// palette.
std::vector<PixelColor> PixelSprite::medianCut(const std::unordered_map<PixelColor, int64_t>& histogram, int64_t count) {
    std::vector<SheetEntry> entries;
    entries.reserve(histogram.size());
    for (const auto& [color, weight] : histogram) entries.push_back({color, weight, sheetHexOrder(color)});
    // The map yields its colours in no fixed order; sorting first makes the same histogram give
    // the same palette.
    std::sort(entries.begin(), entries.end(), [](const SheetEntry& a, const SheetEntry& b) { return a.order < b.order; });
    if (entries.empty()) return {};

    std::vector<SheetBox> boxes{{0, entries.size()}};
    sheetMeasure(boxes[0], entries);
    // A count below 1 acts as 1. The cap at the number of entries means that while boxes are still
    // wanted, at least one of them holds two colours and can be split.
    const std::size_t target = std::size_t(std::clamp<int64_t>(count, 1, int64_t(entries.size())));
    while (boxes.size() < target) {
        // An index one past the end stands for "none chosen yet".
        std::size_t chosen = boxes.size();
        __int128 best = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2) continue;
            // Spread and pixel count both matter: a range of 9 over 100 pixels scores 1000 and is
            // split before a range of 99 over 9 pixels, which scores 900. On equal scores the
            // earlier box wins.
            const __int128 score = __int128(boxes[b].range + 1) * boxes[b].total;
            if (chosen == boxes.size() || score > best) {
                chosen = b;
                best = score;
            }
        }
        if (chosen == boxes.size()) break;
        SheetBox& box = boxes[chosen];
        const int channel = box.channel;
        auto first = entries.begin() + std::ptrdiff_t(box.begin), last = entries.begin() + std::ptrdiff_t(box.end);
        std::sort(first, last, [channel](const SheetEntry& a, const SheetEntry& b) {
            const uint8_t va = sheetChannel(a.color, channel), vb = sheetChannel(b.color, channel);
            return va != vb ? va < vb : a.order < b.order;
        });
        // The cut goes where the channel passes its weighted mean, not at the middle entry. Values
        // 10, 20 and 200 with weights 3, 1 and 1 have mean 50, so 10 and 20 stay in the lower box
        // and 200 moves to the upper one.
        __int128 weighted = 0, weights = 0;
        for (auto e = first; e != last; ++e) {
            weighted += __int128(sheetChannel(e->color, channel)) * e->weight;
            weights += e->weight;
        }
        const double mean = weights != 0 ? double(weighted) / double(weights) : 0;
        const std::size_t size = box.end - box.begin;
        // If no value lies above the mean, the last entry alone is split off.
        std::size_t split = size - 1;
        for (std::size_t i = 0; i < size; ++i)
            if (double(sheetChannel(entries[box.begin + i].color, channel)) > mean) {
                // Clamping leaves at least one entry on either side; an empty box would average to
                // a colour that is in no pixel.
                split = std::clamp<std::size_t>(i, 1, size - 1);
                break;
            }
        SheetBox upper{box.begin + split, box.end};
        box.end = box.begin + split;
        sheetMeasure(box, entries);
        sheetMeasure(upper, entries);
        // This comes last because the push may move the boxes in memory and leave `box` dangling.
        boxes.push_back(upper);
    }

    struct Representative {
        PixelColor color;
        __int128 weight;
    };
    std::vector<Representative> representatives;
    representatives.reserve(boxes.size());
    for (const SheetBox& box : boxes) {
        __int128 sums[4] = {0, 0, 0, 0};
        for (std::size_t i = box.begin; i < box.end; ++i)
            for (int k = 0; k < 4; ++k) sums[k] += __int128(sheetChannel(entries[i].color, k)) * entries[i].weight;
        const __int128 t = box.total;
        // Keeps the division defined for a box whose weights add up to 0.
        const __int128 divisor = t > 1 ? t : 1;
        uint8_t channels[4];
        for (int k = 0; k < 4; ++k)
            channels[k] = uint8_t(std::clamp<__int128>((sums[k] + t / 2) / divisor, 0, 255));
        representatives.push_back({{channels[0], channels[1], channels[2], channels[3]}, t});
    }
    // Heaviest first; boxes of equal weight keep the order in which they were made.
    std::stable_sort(representatives.begin(), representatives.end(),
                     [](const Representative& a, const Representative& b) { return a.weight > b.weight; });
    std::vector<PixelColor> palette;
    // Two boxes can round to the same average. The first one is kept, so the palette has no
    // duplicates.
    for (const Representative& r : representatives)
        if (std::find(palette.begin(), palette.end(), r.color) == palette.end()) palette.push_back(r.color);
    return palette;
}

// MARK: Import

std::pair<PixelSprite, PixelSprite::SheetImportReport>
PixelSprite::importingSheet(const Image& image, const PixelSheetSlicing& slicing,
                            const std::optional<std::vector<PixelColor>>& givenPalette, int64_t maxColors,
                            uint8_t alphaThreshold, int64_t duration) {
    // The order of the checks matters: the side limits come first, as `grid` accepts a frame of
    // any positive size, and they keep `fw * fh` small in the arithmetic below. Both errors are
    // thrown before any pixel is read.
    const int64_t fw = slicing.frameWidth, fh = slicing.frameHeight;
    if (fw < 1 || fw > maxSize || fh < 1 || fh > maxSize) throw PixelSheetImportError::badFrameSize(fw, fh);
    const std::pair<int64_t, int64_t> grid = slicing.grid(image.width(), image.height());
    const int64_t columns = grid.first, rows = grid.second;
    if (columns <= 0 || rows <= 0) throw PixelSheetImportError::noWholeFrame(image.width(), image.height());

    SheetImportReport report;
    report.columns = columns;
    report.rows = rows;
    const __int128 cells = __int128(columns) * rows;
    __int128 taken = cells;
    if (slicing.frameCount) {
        if (__int128(*slicing.frameCount) > cells)
            report.warnings.push_back("the sheet has " + std::to_string(int64_t(cells)) + " frames, fewer than the " +
                                      std::to_string(*slicing.frameCount) + " asked for");
        // A count of 0 or less still takes one frame. On a sheet of 12 cells, asking for 20 warns
        // and takes 12, and asking for 0 takes 1.
        taken = std::max<__int128>(std::min<__int128>(cells, *slicing.frameCount), 1);
    }
    // No more frames than a saved document can be read back with.
    const int64_t room = std::min(maxFrames, maxPixelValues / (fw * fh));
    if (taken > room) {
        report.warnings.push_back("the sheet has " + std::to_string(int64_t(cells)) + " frames; only the first " +
                                  std::to_string(room) + " are taken");
        taken = room;
    }
    int64_t frameCount = int64_t(taken);

    const uint8_t* pixels = image.pixels().data();
    const std::size_t stride = std::size_t(image.width()) * 4;
    // The first byte of cell k, counted along rows from the top left. With 4 columns, margin 1, 16
    // x 16 frames and spacing 2, cell 6 is column 2 of row 1 and starts at x = 1 + 2 * 18 = 37, y
    // = 1 + 18 = 19. k must be below columns * rows, or the pointer leaves the image.
    auto frameOrigin = [&](int64_t k) {
        const int64_t c = k % columns, r = k / columns;
        // A step past the 64-bit range is fine when only cell 0 uses it.
        const std::size_t x = std::size_t(slicing.margin + c * (__int128(fw) + slicing.spacing));
        const std::size_t y = std::size_t(slicing.margin + r * (__int128(fh) + slicing.spacing));
        return pixels + y * stride + x * 4;
    };
    // Alpha 0 is transparent even with a threshold of 0. Pixels that fail this test are left out
    // of the histogram and keep value 0 in the cel.
    auto opaqueEnough = [alphaThreshold](uint8_t alpha) { return alpha != 0 && alpha >= alphaThreshold; };
    auto isEmpty = [&](int64_t k) {
        const uint8_t* origin = frameOrigin(k);
        for (int64_t y = 0; y < fh; ++y) {
            const uint8_t* p = origin + std::size_t(y) * stride;
            for (int64_t x = 0; x < fw; ++x)
                if (opaqueEnough(p[4 * x + 3])) return false;
        }
        return true;
    };

    if (slicing.dropEmptyTrailingFrames && frameCount >= 2) {
        int64_t dropped = 0;
        // Works back from the last frame taken and stops at the first one with a visible pixel, so
        // empty frames between drawn ones stay. Frame 0 is kept even when the whole sheet is
        // empty.
        while (frameCount > 1 && isEmpty(frameCount - 1)) {
            --frameCount;
            ++dropped;
        }
        if (dropped > 0)
            report.warnings.push_back("dropped " + std::to_string(dropped) + " empty frame(s) at the end of the sheet");
    }

    // The histogram, keyed by the packed colour; runs of one colour skip
    // the map.
    std::unordered_map<uint32_t, int64_t> histogram;
    {
        uint32_t last = 0;
        // Points into the map. Elements of an `unordered_map` keep their address when the table
        // grows, so later insertions do not invalidate it.
        int64_t* lastCount = nullptr;
        for (int64_t k = 0; k < frameCount; ++k) {
            const uint8_t* origin = frameOrigin(k);
            for (int64_t y = 0; y < fh; ++y) {
                const uint8_t* p = origin + std::size_t(y) * stride;
                for (int64_t x = 0; x < fw; ++x, p += 4) {
                    if (!opaqueEnough(p[3])) continue;
                    const uint32_t key = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                    if (!lastCount || key != last) {
                        last = key;
                        lastCount = &histogram[key];
                    }
                    ++*lastCount;
                }
            }
        }
    }
    report.colorsFound = int64_t(histogram.size());

    std::vector<PixelColor> palette;
    if (givenPalette) {
        if (givenPalette->empty()) throw PixelSheetImportError::emptyPalette();
        // A given palette keeps its order and its unused entries, so its indices still mean the
        // same in the sprite.
        palette = *givenPalette;
        if (int64_t(palette.size()) > PixelSprite::maxColors) {
            report.warnings.push_back("only the first " + std::to_string(PixelSprite::maxColors) + " palette colors are used");
            palette.resize(std::size_t(PixelSprite::maxColors));
        }
    } else {
        // The plain `maxColors` is the caller's wish, the qualified one the limit of a sprite.
        const int64_t k = std::min<int64_t>(std::max<int64_t>(1, maxColors), PixelSprite::maxColors);
        if (k < report.colorsFound) {
            std::unordered_map<PixelColor, int64_t> colors;
            colors.reserve(histogram.size());
            for (const auto& [key, weight] : histogram) colors.emplace(sheetUnpacked(key), weight);
            palette = medianCut(colors, k);
            report.warnings.push_back("the sheet has " + std::to_string(report.colorsFound) + " colors; reduced to " +
                                      std::to_string(palette.size()));
            report.quantized = true;
        } else {
            std::vector<std::pair<PixelColor, int64_t>> found;
            found.reserve(histogram.size());
            for (const auto& [key, weight] : histogram) found.emplace_back(sheetUnpacked(key), weight);
            // With room for all colours none is changed: the most used comes first, and equal
            // counts fall back on the hex order.
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : sheetHexOrder(a.first) < sheetHexOrder(b.first);
            });
            for (const auto& entry : found) palette.push_back(entry.first);
        }
    }

    // Colour to value: palette colours at their first position, every other
    // colour at its nearest entry, each searched once.
    std::unordered_map<uint32_t, uint8_t> values;
    values.reserve(histogram.size() + palette.size());
    // Value 0 means transparent, so entry i is stored as i + 1. `emplace` does not overwrite,
    // which is why a colour listed twice keeps its first position.
    for (std::size_t i = 0; i < palette.size(); ++i) values.emplace(sheetPacked(palette[i]), uint8_t(i + 1));
    for (const auto& entry : histogram) {
        if (values.contains(entry.first)) continue;
        const PixelColor color = sheetUnpacked(entry.first);
        std::size_t nearest = 0;
        // The palette has an entry whenever this loop has a colour to place: a given one was
        // checked above, and the other two are built from this same histogram.
        int64_t best = sheetDistance(color, palette[0]);
        for (std::size_t i = 1; i < palette.size(); ++i) {
            const int64_t d = sheetDistance(color, palette[i]);
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        values.emplace(entry.first, uint8_t(nearest + 1));
        if (givenPalette) report.quantized = true;
    }

    // Reached with an empty palette when no pixel was visible and none was given. The sprite gets
    // one black entry that no pixel uses.
    if (palette.empty()) palette.push_back(PixelColor(0, 0, 0, 255));
    // The constructor limits the frame count by the same rule as `room`, so it makes exactly
    // `frameCount` cels of fw * fh zeros. The loop below writes into them without checking bounds.
    PixelSprite sprite(fw, fh, std::move(palette), frameCount, {}, {0.5f, 0}, 16);
    for (Frame& frame : sprite.frames) frame.duration = std::max<int64_t>(1, duration);
    std::vector<Cel>& cels = sprite.layers[0].cels;
    {
        uint32_t last = 0;
        uint8_t lastValue = 0;
        bool haveLast = false;
        for (int64_t k = 0; k < frameCount; ++k) {
            const uint8_t* origin = frameOrigin(k);
            uint8_t* out = cels[std::size_t(k)].data();
            for (int64_t y = 0; y < fh; ++y) {
                const uint8_t* p = origin + std::size_t(y) * stride;
                for (int64_t x = 0; x < fw; ++x, p += 4, ++out) {
                    if (!opaqueEnough(p[3])) continue;
                    const uint32_t key = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                    if (!haveLast || key != last) {
                        last = key;
                        // The lookup cannot miss: the histogram pass saw these same pixels through
                        // the same test, and each of its keys was given a value.
                        lastValue = values.find(key)->second;
                        haveLast = true;
                    }
                    *out = lastValue;
                }
            }
        }
    }
    sprite.normalize();
    return {std::move(sprite), std::move(report)};
}

// Drops the report, so warnings and the quantized flag are lost here; call `importingSheet` when
// they matter. Its errors still come through.
PixelSprite::PixelSprite(const Image& sheet, const PixelSheetSlicing& slicing,
                         const std::optional<std::vector<PixelColor>>& palette, int64_t maxColors,
                         uint8_t alphaThreshold, int64_t duration)
    : PixelSprite(importingSheet(sheet, slicing, palette, maxColors, alphaThreshold, duration).first) {}

} // namespace quarn
