#pragma once
#include "EngineAssets/Sprites/PixelSprite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// A playable run of sheet frames: `frames` indexes the sheet's frames in
/// play order (an index repeats to hold a frame longer), stepped `fps` times
/// a second.
struct SpriteSheetClip {
    /// A named point of a clip, at a position of its frames list.
    struct Event {
        int64_t step = 0;
        std::string name;
        friend bool operator==(const Event&, const Event&) = default;
    };

    std::string name;
    std::vector<int64_t> frames;
    float fps = 0;
    PixelSprite::TagMode mode;
    std::vector<Event> events;

    friend bool operator==(const SpriteSheetClip&, const SpriteSheetClip&) = default;
};

/// Every frame of a sprite laid out in one RGBA image, row by row of a grid
/// of equal cells, each frame surrounded by `extrude` pixels repeating its
/// edge; never stored, rebuilt from the document when asked for.
struct SpriteSheet {
    /// Where one frame's own pixels lie in the image (its border not
    /// included), and how long it shows.
    struct Frame {
        std::string name;
        int64_t x = 0, y = 0;
        int64_t width = 0, height = 0;
        int64_t duration = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    using Clip = SpriteSheetClip;

    Image image;
    std::vector<Frame> frames;
    std::vector<Clip> clips;
    int64_t columns = 1;
    int64_t rows = 1;
    int64_t cellWidth = 0;
    int64_t cellHeight = 0;
    int64_t extrude = 0;
    vec2 pivot{0.5f, 0};
    float pixelsPerUnit = 16;

    /// column + row x columns when the column lies in 0..<columns and the
    /// index names a frame; none otherwise.
    std::optional<int64_t> frameIndex(int64_t column, int64_t row) const;
    /// The first clip of exactly that name.
    std::optional<Clip> clip(std::string_view name) const;

    friend bool operator==(const SpriteSheet&, const SpriteSheet&) = default;
};

} // namespace quarn
