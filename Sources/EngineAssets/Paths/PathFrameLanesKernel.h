// The frame lanes at one width, included once per width inside its own
// namespace, which supplies `Floats`, `Ints`, `width`, `root` and the
// basics of LaneWidthBasics.h. No include guard on purpose.

[[gnu::always_inline]] inline void put(int32_t* p, Ints v) { std::memcpy(p, &v, sizeof v); }

// The chords first, each once: sample m's incoming chord is m - 1's
// outgoing one. Then the frames, a short body per lane group so that the
// roots and quotients of several groups overlap.
void run(const FrameRun& g) {
    const Floats zero = lanes(0);
    // Needs a count of at least 2, which the callers check before coming here.
    const std::size_t chords = g.count - 1;
    float *length = g.row(chordLength), *unitX = g.row(chordUnitX), *unitY = g.row(chordUnitY),
          *unitZ = g.row(chordUnitZ), *flat = g.row(chordFlat);
    // The last group may run past the final chord. With 6 samples and four lanes, the group at k =
    // 4 fills chords 4 to 7 although only chord 4 is real; the padding of inputs and rows makes
    // room, and the frame loop below never reads the extra ones.
    for (std::size_t k = 0; k < chords; k += width) {
        const Floats dx = load(g.x + k + 1) - load(g.x + k);
        const Floats dy = load(g.y + k + 1) - load(g.y + k);
        const Floats dz = load(g.z + k + 1) - load(g.z + k);
        const Floats squared = (dx * dx + dy * dy) + dz * dz;
        const Floats r = root(squared);
        // `normalizedLanes` of the chord.
        const Ints positive = squared > zero;
        // Both arms of each pick are computed. A chord of length 0 divides 0 by 0, and the mask
        // then discards the NaN and keeps the zero difference.
        put(length + k, r);
        put(unitX + k, pick(positive, dx / r, dx));
        put(unitY + k, pick(positive, dy / r, dy));
        put(unitZ + k, pick(positive, dz / r, dz));
        put(flat + k, root(dx * dx + dz * dz));
    }

    const Floats threshold = lanes(g.miterThreshold), half = lanes(0.5f);
    const Floats shortChord = lanes(1e-5f), shortAcross = lanes(1e-6f), shortRight = lanes(1e-4f);
    std::size_t m = 1;
    // Sample 0 has no incoming chord, so m starts at 1. The strict comparison keeps m + width, the
    // furthest sample read, inside the path. With four lanes and 10 samples the groups are 1-4 and
    // 5-8; with 8 samples only 1-4 runs and 5-7 are left to the clearing loop below.
    for (; m + width < g.count; m += width) {
        const Floats prevX = load(g.x + m - 1), prevY = load(g.y + m - 1), prevZ = load(g.z + m - 1);
        const Floats curX = load(g.x + m), curZ = load(g.z + m);
        const Floats nextX = load(g.x + m + 1), nextY = load(g.y + m + 1), nextZ = load(g.z + m + 1);
        // The forward direction runs from the previous sample to the next one, so the current
        // position does not enter into it.
        const Floats acrossX = nextX - prevX, acrossY = nextY - prevY, acrossZ = nextZ - prevZ;
        const Floats acrossLength = root((acrossX * acrossX + acrossY * acrossY) + acrossZ * acrossZ);
        const Floats fx = acrossX / acrossLength, fy = acrossY / acrossLength, fz = acrossZ / acrossLength;

        const Floats inLength = load(length + m - 1), outLength = load(length + m);
        // The dot product of the two unit chords is the cosine of the bend: 1 when straight on, 0
        // at a right angle. A value below the threshold marks a mitred corner, unless one of the
        // chords is too short to have a reliable direction.
        const Floats bends = (load(unitX + m - 1) * load(unitX + m) + load(unitY + m - 1) * load(unitY + m)) +
                             load(unitZ + m - 1) * load(unitZ + m);
        const Ints mitred = (inLength > shortChord) & (outLength > shortChord) & (bends < threshold);

        // This is forward crossed with (0, 1, 0): travel along -z gives a right of +x. It shrinks
        // towards zero as travel nears vertical, which the `shortRight` test catches.
        const Floats rx = -fz, rz = fx;
        // The products with zero here and in the cross product keep the operations of the
        // three-component formulas. Dropping them from the cross product could change the sign of
        // a zero and so the bits of the result.
        const Floats rightLength = root((rx * rx + zero * zero) + rz * rz);
        const Floats ux = rx / rightLength, uz = rz / rightLength;
        // cross(right, forward) with the right's y of 0.
        const Floats cx = zero * fz - uz * fy, cy = uz * fx - ux * fz, cz = ux * fy - zero * fx;
        const Floats upSquared = (cx * cx + cy * cy) + cz * cz;
        const Floats upLength = root(upSquared);
        const Ints upright = upSquared > zero;
        put(g.row(forwardX) + m, fx);
        put(g.row(forwardY) + m, fy);
        put(g.row(forwardZ) + m, fz);
        put(g.row(rightX) + m, ux);
        put(g.row(rightZ) + m, uz);
        put(g.row(upX) + m, pick(upright, cx / upLength, cx));
        put(g.row(upY) + m, pick(upright, cy / upLength, cy));
        put(g.row(upZ) + m, pick(upright, cz / upLength, cz));
        // The rows are written for every lane, usable or not, so readers must check this mask
        // first. If the previous and next samples coincide, the forward is NaN, the comparisons
        // come out false and the lane gets 0.
        put(g.regular + m, (acrossLength > shortAcross) & (rightLength > shortRight) & ~mitred);

        const Floats inX = curX - prevX, inZ = curZ - prevZ, outX = nextX - curX, outZ = nextZ - curZ;
        const Floats inFlat = load(flat + m - 1), outFlat = load(flat + m);
        put(g.banked + m, (outFlat > shortChord) & (inFlat > shortChord));
        // Cross and dot carry the same scale, the product of the two flat lengths, so together
        // they give the signed turn angle. Going along -z and then +x by one unit each gives a
        // cross of 1 and a dot of 0, a quarter turn to the right, counted as positive.
        put(g.row(turnY) + m, inX * outZ - inZ * outX);
        put(g.row(turnX) + m, inX * outX + inZ * outZ);
        put(g.row(turnSpan) + m, (outFlat + inFlat) * half);
    }
    // m is still below the count here, so this range always includes the last sample.
    for (std::size_t k = m; k < g.count; ++k) g.regular[k] = g.banked[k] = 0;
    g.regular[0] = g.banked[0] = 0;
}

[[gnu::always_inline]] inline Floats clamped(Floats v, Floats low, Floats high) {
    // As std::clamp: a NaN stays.
    return pick(v < low, low, pick(high < v, high, v));
}

void spacing(float total, float intervals, std::size_t count, float* out) {
    Floats steps;
    // Lane offsets 0, 1, 2 and so on, added to the group's first index. For a total of 10 over 4
    // intervals, sample 3 gets 10 · 3 / 4 = 7.5.
    for (std::size_t l = 0; l < width; ++l) steps[l] = float(l);
    const Floats whole = lanes(total), parts = lanes(intervals);
    // Integers below 2^24 add exactly.
    for (std::size_t m = 0; m < count; m += width) put(out + m, (whole * (lanes(float(m)) + steps)) / parts);
}

void parameters(const SpacingRun& g) {
    const Floats zero = lanes(0), one = lanes(1);
    for (std::size_t m = 0; m < g.count; m += width) {
        const Floats d = load(g.distance + m), la = load(g.before + m), lb = load(g.after + m);
        const Floats ua = load(g.start + m), ub = load(g.end + m);
        // Where the two lengths are equal the quotient is discarded and t is 0, which gives the
        // start parameter. A distance of 3 between lengths 2 and 4 gives t = 0.5, so parameters 1
        // and 2 blend to 1.5.
        const Floats t = clamped(pick(la < lb, (d - la) / (lb - la), zero), zero, one);
        put(g.parameter + m, ua + (ub - ua) * t);
    }
}

void rolls(const RollRun& g) {
    const Floats ten = lanes(10), one = lanes(1), bank = lanes(g.autoBank), zero = lanes(0);
    // Only the sign bit is set in `sign`, so masking it off below gives the absolute value. One
    // comparison with infinity then rejects both infinities and NaN, since a NaN compares false.
    const Floats infinite = lanes(std::numeric_limits<float>::infinity()), sign = lanes(-0.0f);
    const Floats halfTurn = lanes(g.pi), degrees = lanes(180);
    // An all-ones or all-zeros mask for the whole run. With no auto-bank the roll is passed
    // through rather than given 0 · k, which would be NaN wherever k is NaN.
    const Ints banking = g.autoBank != 0 ? Ints(zero == zero) : Ints(zero != zero);
    for (std::size_t m = 0; m < g.count; m += width) {
        Floats roll = load(g.roll + m);
        Ints banked;
        std::memcpy(&banked, g.banked + m, sizeof banked);
        // Computed in every lane, even where turn and span hold arbitrary values; the mask below
        // drops those. A turn of 0.05 over a span of 2 gives 0.25, so an auto-bank of 30 adds 7.5
        // degrees; a turn of 0.3 would give 1.5 and is held at 1.
        const Floats k = clamped(load(g.turn + m) / load(g.span + m) * ten, -one, one);
        roll = pick((banked != 0) & banking, roll + bank * k, roll);
        // Not finite (NaN or infinite in the file, or a sum past the float
        // range): no bank.
        roll = pick(Floats(Ints(roll) & ~Ints(sign)) < infinite, roll, zero);
        put(g.roll + m, roll);
        put(g.angle + m, roll * halfTurn / degrees);
    }
}

// A group's parameters clamped into 0 … `ceiling` (NaN giving 0), and the
// segment all of them lie in, capped at the last, or -1 where they differ.
struct GroupSegment {
    Floats t;
    int32_t segment;
};

[[gnu::always_inline]] inline GroupSegment groupSegment(const float* parameter, Floats ceiling, Ints lastSegment) {
    const Floats zero = lanes(0), v = load(parameter);
    // The test against zero must be the outer one: a NaN passes through the inner pick unchanged,
    // then fails v > 0 and becomes 0.
    const Floats t = pick(v > zero, pick(ceiling < v, ceiling, v), zero);
    // At least 0, so truncation is the floor.
    const Ints whole = __builtin_convertvector(t, Ints);
    // Capping matters at the very end of the curve. With 3 segments a parameter of 3 truncates to
    // 3 but belongs to segment 2, at fraction 1. Parameters 1.2, 1.5, 1.7 and 1.9 share segment 1;
    // replacing the last by 2.1 makes the result -1.
    const Ints i = lastSegment < whole ? lastSegment : whole;
    for (std::size_t l = 1; l < width; ++l)
        if (i[l] != i[0]) return {t, -1};
    return {t, i[0]};
}

void pointValues(const PointRun& g) {
    const float top = float(g.segments);
    // The scalar form serves groups that straddle segments, the samples left after the last full
    // group, and whole runs with too many segments. It must keep the same order of operations as
    // the lane form, or results would depend on how samples fall into groups.
    auto one = [&](std::size_t m) {
        // `PathBuild::pointValues`: the parameter clamped (NaN giving 0), its
        // segment and the fraction in it.
        const float u = g.parameter[m];
        const float t = u > 0 ? std::min(u, top) : 0.0f;
        const int64_t i = std::min<int64_t>(g.segments - 1, int64_t(t));
        const float f = t - float(i);
        // Past the last point the blend wraps: with 4 points, segment 3 runs from point 3 back to
        // point 0.
        const std::size_t a = std::size_t(i), b = a + 1 < g.pointCount ? a + 1 : 0;
        g.roll[m] = g.bank + (g.pointBank[a] + f * (g.pointBank[b] - g.pointBank[a]));
        const float width = g.pointWidth[a] + f * (g.pointWidth[b] - g.pointWidth[a]);
        // Written so that a NaN width fails the comparison and also becomes the floor.
        g.width[m] = width > 0.001f ? width : 0.001f;
    };
    std::size_t m = 0;
    // Past 2^24 segments a segment index no longer converts exactly.
    if (g.segments < (int64_t(1) << 24)) {
        const Floats zero = lanes(0), ceiling = lanes(top), floor = lanes(0.001f), bank = lanes(g.bank);
        // The false comparison gives a vector of zeros, and adding the scalar spreads it over all
        // lanes.
        const Ints lastSegment = Ints(zero != zero) + int32_t(g.segments - 1);
        // Only full groups run here, so unlike the loops above this one never writes past the
        // count.
        for (; m + width <= g.count; m += width) {
            const auto [t, segment] = groupSegment(g.parameter + m, ceiling, lastSegment);
            if (segment < 0) {
                for (std::size_t l = 0; l < width; ++l) one(m + l);
                continue;
            }
            const std::size_t a = std::size_t(segment), b = a + 1 < g.pointCount ? a + 1 : 0;
            const Floats f = t - lanes(float(a));
            const Floats bankA = lanes(g.pointBank[a]), widthA = lanes(g.pointWidth[a]);
            put(g.roll + m, bank + (bankA + f * (lanes(g.pointBank[b]) - bankA)));
            const Floats w = widthA + f * (lanes(g.pointWidth[b]) - widthA);
            put(g.width + m, pick(w > floor, w, floor));
        }
    }
    for (; m < g.count; ++m) one(m);
}

void curvePoints(const CurveRun& g) {
    const float top = float(g.segments);
    auto one = [&](std::size_t m) {
        float t = g.parameter[m];
        // Parameters at or below 0, and NaN, start the curve; those above the segment count end
        // it.
        t = t > 0 ? std::min(t, top) : 0.0f;
        // At least 0, so truncation is the floor.
        const int64_t i = std::min<int64_t>(g.segments - 1, int64_t(t));
        const float u = t - float(i), u2 = u * u, u3 = u2 * u;
        // Twelve floats per segment, four for each coordinate. Coefficients 2, 4, 0, 0 at u = 0.5
        // give 0.5 · (2 + 2) = 2.
        const float* const k = g.coefficients + 12 * i;
        g.x[m] = 0.5f * (((k[0] + k[1] * u) + k[2] * u2) + k[3] * u3);
        g.y[m] = 0.5f * (((k[4] + k[5] * u) + k[6] * u2) + k[7] * u3);
        g.z[m] = 0.5f * (((k[8] + k[9] * u) + k[10] * u2) + k[11] * u3);
    };
    std::size_t m = 0;
    // Past 2^24 segments a segment index no longer converts exactly.
    if (g.segments < (int64_t(1) << 24)) {
        const Floats zero = lanes(0), ceiling = lanes(top), half = lanes(0.5f);
        const Ints lastSegment = Ints(zero != zero) + int32_t(g.segments - 1);
        // A group whose parameters lie in one segment shares its coefficients.
        for (; m + width <= g.count; m += width) {
            const auto [t, segment] = groupSegment(g.parameter + m, ceiling, lastSegment);
            if (segment < 0) {
                for (std::size_t l = 0; l < width; ++l) one(m + l);
                continue;
            }
            const Floats u = t - lanes(float(segment)), u2 = u * u, u3 = u2 * u;
            const float* const k = g.coefficients + 12 * std::size_t(segment);
            auto coordinate = [&](const float* c) {
                return half * (((lanes(c[0]) + lanes(c[1]) * u) + lanes(c[2]) * u2) + lanes(c[3]) * u3);
            };
            put(g.x + m, coordinate(k));
            put(g.y + m, coordinate(k + 4));
            put(g.z + m, coordinate(k + 8));
        }
    }
    // Takes the remainder after the full groups, or the whole run when the lane loop was skipped
    // and m is still 0.
    for (; m < g.count; ++m) one(m);
}
