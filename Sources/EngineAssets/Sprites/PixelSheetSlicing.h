#pragma once
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineCore/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

/// How a sheet image is cut into frames of equal size. In JSON every key
/// but "frameCount" is required; "frameCount" is left out when none.
struct PixelSheetSlicing {
    int64_t frameWidth = 16;
    int64_t frameHeight = 16;
    /// Between the image border and the outer frames, on every side.
    int64_t margin = 0;
    /// Between neighbouring frames; negative values overlap them.
    int64_t spacing = 0;
    /// How many frames to take; none takes every whole cell.
    std::optional<int64_t> frameCount;
    bool dropEmptyTrailingFrames = false;

    friend bool operator==(const PixelSheetSlicing&, const PixelSheetSlicing&) = default;

    /// The whole cells of an image of that size (columns, rows). A negative
    /// margin, or a spacing at or below minus the frame's side, has none.
    std::pair<int64_t, int64_t> grid(int64_t width, int64_t height) const;

    void encode(Encoder& encoder) const;
    static PixelSheetSlicing decode(Decoder& decoder);
};

/// Why a sheet could not be sliced.
class PixelSheetImportError : public Error {
public:
    enum class Kind { badFrameSize, noWholeFrame, emptyPalette };

    static PixelSheetImportError badFrameSize(int64_t width, int64_t height);
    static PixelSheetImportError noWholeFrame(int64_t imageWidth, int64_t imageHeight);
    static PixelSheetImportError emptyPalette();

    Kind kind() const { return kind_; }
    /// The frame size or the image size; 0 for `emptyPalette`.
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }

    friend bool operator==(const PixelSheetImportError& a, const PixelSheetImportError& b) {
        return a.kind_ == b.kind_ && a.width_ == b.width_ && a.height_ == b.height_;
    }

private:
    PixelSheetImportError(Kind kind, int64_t width, int64_t height, const std::string& message)
        : Error(message), kind_(kind), width_(width), height_(height) {}

    Kind kind_;
    int64_t width_;
    int64_t height_;
};

/// What slicing a sheet found and did.
struct PixelSprite::SheetImportReport {
    /// The grid of the image, whatever the frame count.
    int64_t columns = 0;
    int64_t rows = 0;
    /// Distinct colours among the opaque-enough pixels of the frames taken.
    int64_t colorsFound = 0;
    /// Some pixel colour was replaced by a different palette colour.
    bool quantized = false;
    std::vector<std::string> warnings;

    friend bool operator==(const SheetImportReport&, const SheetImportReport&) = default;
};

} // namespace quarn
