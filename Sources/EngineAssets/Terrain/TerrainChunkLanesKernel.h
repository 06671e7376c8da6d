// The flat vertex run at one lane width, included once per width inside
// its own namespace, which supplies `Floats`, `Ints`, `width`, `root`,
// `store` and the basics of LaneWidthBasics.h. No include guard on purpose.

[[gnu::always_inline]] inline Ints finite(Floats v) {
    return Floats(Ints(v) & ~Ints(lanes(-0.0f))) < lanes(std::numeric_limits<float>::infinity());
}

// Normals, then tangents, then records, each a pass over the run: a
// short body per lane group lets the processor overlap the roots and
// quotients of several groups.
template <bool reciprocals> void runWith(const Run& g, MeshVertex* out) {
    const Floats zero = lanes(0), one = lanes(1), cellX = lanes(g.cellX), tiny = lanes(1e-8f);
    const std::size_t span = g.count + maxWidth;
    float *normalX = g.work, *normalY = normalX + span, *normalZ = normalY + span;
    float *tangentX = normalZ + span, *tangentY = tangentX + span, *tangentZ = tangentY + span;
    std::size_t column = g.firstColumn;
    auto next = [&g](std::size_t c) {
        c += width;
        while (c >= g.columns) c -= g.columns;
        return c;
    };
    for (std::size_t k = 0; k < g.count; k += width, column = next(column)) {
        const Floats across = load(g.across + k), downward = load(g.downward + k);
        const Floats stepX = load(g.stepX + column), stepZ = load(g.stepZ + k);
        // Terrain::vertex's normal: the steps' slopes, normalised where
        // that leaves every component finite.
        const Floats dx = reciprocals ? across * stepX : across / stepX;
        const Floats dz = reciprocals ? downward * stepZ : downward / stepZ;
        const Floats nx = -dx, ny = one, nz = -dz;
        const Floats squared = (nx * nx + ny * ny) + nz * nz;
        const Floats r = root(squared);
        const Ints positive = squared > zero;
        const Floats ux = pick(positive, nx / r, nx), uy = pick(positive, ny / r, ny),
                     uz = pick(positive, nz / r, nz);
        const Ints usable = finite(ux) & finite(uy) & finite(uz);
        put(normalX + k, pick(usable, ux, zero));
        put(normalY + k, pick(usable, uy, one));
        put(normalZ + k, pick(usable, uz, zero));
    }
    column = g.firstColumn;
    for (std::size_t k = 0; k < g.count; k += width, column = next(column)) {
        // Its tangent: the x step with its rise, less its part along the normal.
        const Floats mx = load(normalX + k), my = load(normalY + k), mz = load(normalZ + k);
        const Floats ty = load(g.across + k) * load(g.halfX + column);
        const Floats d = (mx * cellX + my * ty) + mz * zero;
        const Floats ax = cellX - mx * d, ay = ty - my * d, az = zero - mz * d;
        const Floats len = root((ax * ax + ay * ay) + az * az);
        const Ints along = len > tiny;
        put(tangentX + k, pick(along, ax / len, one));
        put(tangentY + k, pick(along, ay / len, zero));
        put(tangentZ + k, pick(along, az / len, zero));
    }
    column = g.firstColumn;
    for (std::size_t k = 0; k < g.count; k += width, column = next(column))
        store(out + k, std::min(width, g.count - k), load(g.worldX + column), load(g.centre + k),
              load(g.worldZ + k), load(normalX + k), load(normalY + k), load(normalZ + k), load(g.uvX + column),
              load(g.uvZ + k), load(tangentX + k), load(tangentY + k), load(tangentZ + k));
}

inline void run(const Run& g, MeshVertex* out) {
    if (g.reciprocals)
        runWith<true>(g, out);
    else
        runWith<false>(g, out);
}
