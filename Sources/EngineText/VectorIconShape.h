#pragma once
#include "EngineCore/Error.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Markup a vector icon cannot be read from; `what()` is its description.
class VectorIconError : public Error {
public:
    enum class Kind { badPath, empty };
    /// "bad SVG path data: " and the first 60 characters of `pathData`.
    static VectorIconError badPath(std::string pathData);
    /// "no SVG elements (path, circle, ellipse, rect, line, polyline, polygon)".
    static VectorIconError empty();

    Kind kind() const { return kind_; }
    /// The whole path data of a `badPath` error; empty otherwise.
    const std::string& pathData() const { return pathData_; }
    bool operator==(const VectorIconError& other) const {
        return kind_ == other.kind_ && pathData_ == other.pathData_;
    }

private:
    VectorIconError(Kind kind, std::string pathData, const std::string& description)
        : Error(description), kind_(kind), pathData_(std::move(pathData)) {}
    Kind kind_;
    std::string pathData_;
};

/// The geometry of a vector icon: polylines in icon units (y down), read
/// once from a fragment of SVG markup by the engine's own small reader (the
/// elements path, circle, ellipse, line, polyline, polygon and rect, the full
/// path grammar, curves flattened to about 0.35 units). No nesting,
/// inheritance, entities or references. Immutable.
class VectorIconShape {
public:
    struct Polyline {
        /// Never empty.
        std::vector<std::array<float, 2>> points;
        bool closed = false;
        bool stroked = true;
        bool filled = false;
        bool operator==(const Polyline&) const = default;
    };

    /// Reads the markup. Throws VectorIconError: `badPath` for a syntax error
    /// in any path's data (no partial shape), `empty` when no element gave a
    /// polyline. Attribute values that are not numbers read as 0.
    explicit VectorIconShape(std::string_view svg);

    const std::vector<Polyline>& polylines() const { return polylines_; }

    /// A size × size coverage mask (0 uncovered, 255 covered), rows from the
    /// top: strokes by distance to the polylines with `halfWidth` pixels of
    /// half width, fills by the non-zero rule, both ramping over one pixel.
    /// Coordinates are multiplied by `scale`; segments with a coordinate that
    /// is not finite are skipped. Empty for a size of 0 or less.
    std::vector<uint8_t> rasterize(int32_t size, float scale, float halfWidth) const;

private:
    std::vector<Polyline> polylines_;
};

} // namespace quarn
