/*
 * Lays a sprite's frames out in one bordered grid image and turns its tags into playable clips.
 * The sheet builder sizes the grid, copies each frame's pixels into its cell, then takes the clips
 * from the same frame list, so a clip's indexes match the sheet's frames. The finished sheet is
 * then queried by grid cell or by clip name. Nothing is cached: each build starts again from the
 * sprite.
 */
#include "EngineAssets/Sprites/SpriteSheet.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace quarn {

namespace {

// Steps a clip holds before its frames play once each at their mean rate.
constexpr int64_t maxClipSteps = 512;

} // namespace

// Rounds the square root up for a near-square grid: 5 frames give 2.24, so 3 columns and, in
// `sheet`, 2 rows. A count below one is taken as one, so dividing by the result is fine.
int64_t PixelSprite::sheetColumns(int64_t frameCount) {
    float root = std::ceil(std::sqrt(float(std::max<int64_t>(frameCount, 1))));
    return std::max<int64_t>(1, floorToInt64(root).value_or(1));
}

SpriteSheet PixelSprite::sheet(int64_t extrude) const {
    SpriteSheet sheet;
    const int64_t e = std::clamp<int64_t>(extrude, 0, maxSize);
    const int64_t w = std::clamp<int64_t>(width, 1, maxSize), h = std::clamp<int64_t>(height, 1, maxSize);
    const int64_t n = int64_t(frames.size());
    sheet.extrude = e;
    sheet.cellWidth = w + 2 * e;
    sheet.cellHeight = h + 2 * e;
    sheet.columns = sheetColumns(n);
    // Rounds up, so a partly filled last row counts; no frames give zero rows and an image of no
    // height.
    sheet.rows = (std::max<int64_t>(n, 0) + sheet.columns - 1) / sheet.columns;
    sheet.pivot = pivot;
    sheet.pixelsPerUnit = pixelsPerUnit;

    const int64_t imageWidth = sheet.columns * sheet.cellWidth, imageHeight = sheet.rows * sheet.cellHeight;
    std::vector<uint8_t> pixels(std::size_t(imageWidth * imageHeight * 4), 0);
    const std::size_t pitch = std::size_t(imageWidth) * 4, frameRow = std::size_t(w) * 4;
    sheet.frames.reserve(frames.size());
    for (int64_t i = 0; i < n; ++i) {
        Image frame = image(i);
        const uint8_t* source = frame.pixels().data();
        // The origin skips the border: with 16-pixel frames, a border of 1 and 3 columns, frame 4
        // starts at x = 1 * 18 + 1 = 19.
        const int64_t ox = (i % sheet.columns) * sheet.cellWidth + e, oy = (i / sheet.columns) * sheet.cellHeight + e;
        for (int64_t y = -e; y < h + e; ++y) {
            // Border rows above and below clamp to the first or last row, which also fills the
            // corners.
            const uint8_t* from = source + std::size_t(std::clamp<int64_t>(y, 0, h - 1)) * frameRow;
            uint8_t* to = pixels.data() + std::size_t(oy + y) * pitch + std::size_t(ox) * 4;
            // The border repeats the edge pixels; the middle is the row.
            for (int64_t x = -e; x < 0; ++x) std::memcpy(to + x * 4, from, 4);
            std::memcpy(to, from, frameRow);
            for (int64_t x = w; x < w + e; ++x) std::memcpy(to + x * 4, from + frameRow - 4, 4);
        }
        sheet.frames.push_back({"frame" + std::to_string(i), ox, oy, w, h, frames[std::size_t(i)].duration});
    }
    sheet.image = Image(imageWidth, imageHeight, std::move(pixels));
    sheet.clips = clips();
    return sheet;
}

std::vector<SpriteSheetClip> PixelSprite::clips() const {
    std::vector<SpriteSheetClip> result;
    if (frames.empty()) return result;
    const int64_t last = int64_t(frames.size()) - 1;

    struct Candidate {
        const Tag* tag;
        std::string name;
        int64_t first, last;
        TagMode mode;
    };
    std::vector<Candidate> candidates;
    if (tags.empty()) {
        // Only a sprite without tags gets this clip; one whose tags are all nameless gets none.
        candidates.push_back({nullptr, "default", 0, last, TagMode::loop});
    } else {
        std::unordered_set<std::string_view> taken;
        for (const Tag& tag : tags) {
            if (tag.name.empty() || !taken.insert(tag.name).second) continue;
            int64_t first = std::clamp<int64_t>(tag.from, 0, last);
            // A reversed range shrinks to its first frame: from 5 to 2 among 4 frames becomes 3 to
            // 3.
            candidates.push_back({&tag, tag.name, first, std::min(std::max(tag.to, first), last), tag.mode});
        }
    }

    for (const Candidate& candidate : candidates) {
        SpriteSheetClip clip;
        clip.name = candidate.name;
        clip.mode = candidate.mode;
        auto duration = [&](int64_t k) { return std::max<int64_t>(1, frames[std::size_t(k)].duration); };
        int64_t g = 0;
        // The greatest common divisor is the longest step that fits every duration: 100 and 150 ms
        // give 50, so 2 + 3 steps at 20 fps. Durations are at least 1, so it is never zero.
        for (int64_t k = candidate.first; k <= candidate.last; ++k) g = std::gcd(g, duration(k));
        // The sum stops once past the step limit, so it never overflows.
        int64_t steps = 0;
        for (int64_t k = candidate.first; k <= candidate.last && steps <= maxClipSteps; ++k)
            steps = duration(k) / g > maxClipSteps - steps ? maxClipSteps + 1 : steps + duration(k) / g;
        if (steps <= maxClipSteps) {
            clip.frames.reserve(std::size_t(steps));
            for (int64_t k = candidate.first; k <= candidate.last; ++k)
                clip.frames.insert(clip.frames.end(), std::size_t(duration(k) / g), k);
            clip.fps = 1000.0f / float(g);
        } else {
            // Durations 1 and 1000 would need 1001 steps, so both frames show once at their mean
            // of 500.5 ms, about 2 fps.
            float total = 0;
            for (int64_t k = candidate.first; k <= candidate.last; ++k) {
                clip.frames.push_back(k);
                total += float(duration(k));
            }
            clip.fps = 1000.0f / (total / float(clip.frames.size()));
        }
        if (candidate.tag) {
            for (const FrameEvent& event : candidate.tag->events) {
                if (event.name.empty()) continue;
                // An event lands on the first step showing its frame, and is dropped if the clip
                // never shows it.
                auto at = std::find(clip.frames.begin(), clip.frames.end(), event.frame);
                if (at != clip.frames.end()) clip.events.push_back({int64_t(at - clip.frames.begin()), event.name});
            }
        }
        result.push_back(std::move(clip));
    }
    return result;
}

std::optional<int64_t> SpriteSheet::frameIndex(int64_t column, int64_t row) const {
    // Without the column's upper bound, a column past the edge would name a frame of the next row.
    if (column < 0 || column >= columns || row < 0) return std::nullopt;
    int64_t index = 0;
    if (__builtin_mul_overflow(row, columns, &index) || __builtin_add_overflow(index, column, &index))
        return std::nullopt;
    // The last row may have empty cells: with 5 frames in 3 columns, column 2 of row 1 gives 5, so
    // none.
    if (index >= int64_t(frames.size())) return std::nullopt;
    return index;
}

std::optional<SpriteSheetClip> SpriteSheet::clip(std::string_view name) const {
    for (const Clip& c : clips)
        if (c.name == name) return c;
    return std::nullopt;
}

} // namespace quarn
