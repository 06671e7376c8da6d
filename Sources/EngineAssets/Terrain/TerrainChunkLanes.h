#pragma once
// A chunk's grid vertices as one flat run, whatever its rows: every lane
// does the single-precision operations of Terrain::vertex in the same order
// (no fused multiply-add), so every lane width gives the same bytes.
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <cstddef>

namespace quarn::chunklanes {

/// The most lanes a form takes at once; inputs are read this far past their end.
constexpr std::size_t maxWidth = 16;

struct Run {
    /// Vertices, row after row, and the row width.
    std::size_t count = 0, columns = 0;
    /// The column of the run's first vertex.
    std::size_t firstColumn = 0;
    /// One per vertex: the height, the height differences the x and z
    /// steps span, the z step (or its reciprocal), world z and uv v.
    const float *centre = nullptr, *across = nullptr, *downward = nullptr;
    const float *stepZ = nullptr, *worldZ = nullptr, *uvZ = nullptr;
    /// One per column, repeating from column 0 after the last: the x step
    /// (or its reciprocal), the tangent's factor on `across`, world x, uv u.
    const float *stepX = nullptr, *halfX = nullptr, *worldX = nullptr, *uvX = nullptr;
    float cellX = 0;
    /// Room for six floats per vertex and `maxWidth` more each.
    float* work = nullptr;
    /// The steps hold exact reciprocals (powers of two), so the quotients
    /// are products with the same bits.
    bool reciprocals = false;
};

/// Four lanes at a time.
void vertices4(const Run& run, MeshVertex* out);
/// Eight lanes at a time; only where `wideAvailable()`.
void vertices8(const Run& run, MeshVertex* out);
bool wideAvailable();
/// Sixteen lanes at a time; only where `widestAvailable()`.
void vertices16(const Run& run, MeshVertex* out);
bool widestAvailable();
/// The widest form the processor has.
void vertices(const Run& run, MeshVertex* out);

/// 1/step is a power of two with a normal exponent, so a product with it
/// rounds as the quotient by `step`.
bool exactReciprocal(float step);

/// scale · raw / 65535 for `count` raw heights.
void metres(const uint16_t* raw, std::size_t count, float scale, float* out);

} // namespace quarn::chunklanes
