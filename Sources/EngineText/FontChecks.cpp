/*
 * Walks a font's bytes with bounds-checked reads and refuses what would lead stb_truetype outside
 * them. faceOffset finds the face, checkFace turns its directory into FaceTables, and checkGlyph
 * and libraryKerningIsSafe then rely on those tables, so they must be given the same bytes.
 * Nothing is kept between calls; a GlyphWalk lives for one checkGlyph. Many tests follow what the
 * library reads rather than all the format asks, so changes here have to be weighed against the
 * library's own reads. A refusal is an empty optional or false.
 */
#include "EngineText/FontChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quarn::fontchecks {
namespace {

// Bounds-checked big-endian reads over the whole file; `fits` says whether
// [at, at + length) lies inside it. All arithmetic is 64-bit.
struct Bytes {
    std::span<const uint8_t> data;
    // Subtracts instead of adding at and length, so huge values cannot wrap. In a file of 100
    // bytes, 20 bytes at 90 fail because only 10 remain; a length of 0 at 100 fits.
    bool fits(uint64_t at, uint64_t length) const { return at <= data.size() && length <= data.size() - at; }
    // Reads outside the file answer 0, which looks like real data; callers test the range first
    // wherever that would matter.
    uint8_t u8(uint64_t at) const { return fits(at, 1) ? data[at] : 0; }
    uint16_t u16(uint64_t at) const { return fits(at, 2) ? uint16_t(data[at] << 8 | data[at + 1]) : 0; }
    int16_t i16(uint64_t at) const { return int16_t(u16(at)); }
    uint32_t u32(uint64_t at) const {
        return fits(at, 4) ? uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                                 data[at + 3]
                           : 0;
    }
    // Compares four bytes rather than a string, so tags that contain zero bytes work.
    bool tagIs(uint64_t at, const char* tag) const { return fits(at, 4) && std::memcmp(&data[at], tag, 4) == 0; }
};

bool checkCharacterMap(const Bytes& b, uint64_t cmap, uint64_t length) {
    if (length < 4) return false;
    uint64_t end = cmap + length;
    uint16_t records = b.u16(cmap + 2);
    // A 4-byte header, then 8 bytes per encoding record.
    if (4 + 8 * uint64_t(records) > length) return false;
    // The library keeps the last Unicode record it understands.
    uint64_t chosen = 0;
    for (uint64_t i = 0; i < records; ++i) {
        uint64_t record = cmap + 4 + 8 * i;
        uint16_t platform = b.u16(record), encoding = b.u16(record + 2);
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) chosen = cmap + b.u32(record + 4);
    }
    if (chosen == 0) return true;  // the library refuses the face itself
    if (chosen + 2 > end) return false;
    uint16_t format = b.u16(chosen);
    switch (format) {
    // The library derives the number of glyph bytes from the declared length, so that length has
    // to fit.
    case 0: return chosen + 6 <= end && b.u16(chosen + 2) <= end - chosen;
    // Ten header bytes and two per entry; formats 12 and 13 have sixteen and twelve per group. The
    // widened counts keep the products from wrapping.
    case 6: return chosen + 10 <= end && chosen + 10 + 2 * uint64_t(b.u16(chosen + 8)) <= end;
    case 12:
    case 13: return chosen + 16 <= end && chosen + 16 + 12 * uint64_t(b.u32(chosen + 12)) <= end;
    case 4: {
        if (chosen + 14 > end) return false;
        // The header stores twice the segment count. Four arrays of two bytes per segment, the
        // 14-byte header and 2 bytes of padding give 16 + 8 * segments.
        uint64_t segments = b.u16(chosen + 6) >> 1;
        if (segments == 0 || chosen + 16 + 8 * segments > end) return false;
        // The library's bisection steps by the header's own search fields;
        // every entry it can reach must be a segment.
        uint64_t range = b.u16(chosen + 8) >> 1, selector = b.u16(chosen + 10), shift = b.u16(chosen + 12) >> 1;
        // Adds up the steps as if the search always moved right. For 39 segments with the usual
        // fields, range is 32, selector 5 and shift 7: 7 + 16 + 8 + 4 + 2 + 1 = 38, the last
        // segment.
        uint64_t reach = shift;
        // Range has at most 15 bits, so later steps add nothing; the cap also keeps the shift
        // count below the width of the type.
        for (uint64_t k = 1; k <= std::min<uint64_t>(selector, 17); ++k) reach += range >> k;
        if (reach >= segments) return false;
        for (uint64_t i = 0; i < segments; ++i) {
            uint64_t endCode = b.u16(chosen + 14 + 2 * i), start = b.u16(chosen + 16 + 2 * segments + 2 * i);
            uint64_t rangeAt = chosen + 16 + 6 * segments + 2 * i;
            uint64_t rangeOffset = b.u16(rangeAt);
            // With a range offset of 0 the glyph comes from the delta alone, and a reversed
            // segment matches no scalar, so neither leads to a further read.
            if (rangeOffset == 0 || start > endCode) continue;
            // The offset counts from its own place in the array. For a segment of 10 scalars with
            // offset 20, the last read is at rangeAt + 20 + 18. The limit is the file's end, not
            // the table's.
            if (!b.fits(rangeAt + rangeOffset + 2 * (endCode - start), 2)) return false;
        }
        return true;
    }
    default: return true;  // the library answers 0 for every scalar
    }
}

// One recursive walk through a glyph and its components. The stack holds the composites now open,
// while components and points add up over the whole walk, so nesting cannot multiply the work past
// their limits.
struct GlyphWalk {
    const Bytes& b;
    const FaceTables& face;
    std::vector<int32_t> stack;
    int components = 0;
    uint64_t points = 0;

    // The glyph's extent in glyf; false when loca puts it outside.
    bool location(int32_t glyph, uint64_t& at, uint64_t& length) const {
        if (glyph < 0 || glyph >= face.numGlyphs) return false;
        uint64_t g1, g2;
        if (face.indexToLocFormat == 0) {
            // The short format stores half the offset: an entry of 100 means byte 200. The next
            // entry is where the glyph ends.
            g1 = uint64_t(b.u16(face.loca + 2 * uint64_t(glyph))) * 2;
            g2 = uint64_t(b.u16(face.loca + 2 * uint64_t(glyph) + 2)) * 2;
        } else {
            g1 = b.u32(face.loca + 4 * uint64_t(glyph));
            g2 = b.u32(face.loca + 4 * uint64_t(glyph) + 4);
        }
        at = face.glyf + g1;
        // Wraps when g2 is below g1; the result is then false and the length must not be used.
        length = g2 - g1;
        return g1 <= g2 && g2 <= face.glyfLength;
    }

    // Checks the glyph and answers the largest coordinate magnitude of its points.
    bool check(int32_t glyph, double& extent) {
        extent = 0;
        // A glyph already open would recurse forever. Nine open composites are the limit, and
        // anything below them is refused, even a simple glyph.
        if (stack.size() > 8 || std::find(stack.begin(), stack.end(), glyph) != stack.end()) return false;
        uint64_t at, length;
        if (!location(glyph, at, length)) return false;
        // An empty glyph, such as a space, is valid and adds no extent.
        if (length == 0) return true;
        // The header is the contour count and the four box values, 10 bytes.
        if (length < 10) return false;
        uint64_t end = at + length;
        int16_t contours = b.i16(at);
        if (contours > 0) return simple(at, end, uint64_t(contours), extent);
        if (contours == 0) return true;
        stack.push_back(glyph);
        bool ok = composite(at, end, extent);
        stack.pop_back();
        return ok;
    }

    bool simple(uint64_t at, uint64_t end, uint64_t contours, double& extent) {
        uint64_t endPts = at + 10;
        // The 2 extra bytes are the instruction length read below.
        if (endPts + 2 * contours + 2 > end) return false;
        for (uint64_t i = 1; i < contours; ++i)
            if (b.u16(endPts + 2 * i) <= b.u16(endPts + 2 * (i - 1))) return false;
        // Strictly rising ends make the last one the highest point index: ends 3 and 7 mean 8
        // points.
        uint64_t n = uint64_t(b.u16(endPts + 2 * contours - 2)) + 1;
        points += n;
        if (points > (uint64_t(1) << 18)) return false;
        uint64_t p = endPts + 2 * contours;
        // Skips the instructions. This may carry p past the end, so the reads below test it first.
        p += 2 + b.u16(p);
        std::vector<uint8_t> flags(n);
        for (uint64_t i = 0, repeat = 0; i < n; ++i) {
            if (repeat == 0) {
                if (p >= end) return false;
                flags[i] = b.u8(p++);
                // Bit 8 says the next byte counts further copies: a flag followed by 3 covers four
                // points. A run longer than the glyph stops at n.
                if (flags[i] & 8) {
                    if (p >= end) return false;
                    repeat = b.u8(p++);
                }
            } else {
                flags[i] = flags[i - 1];
                --repeat;
            }
        }
        // A last contour of one off-curve point makes the library read the
        // point after it, past its buffer.
        uint64_t lastStart = contours > 1 ? uint64_t(b.u16(endPts + 2 * contours - 4)) + 1 : 0;
        // Equality means the last contour is point n - 1 alone; bit 1 marks a point on the curve.
        if (lastStart == n - 1 && !(flags[n - 1] & 1)) return false;
        // Coordinates as the library decodes them: deltas summed, kept as 16-bit.
        for (int axis = 0; axis < 2; ++axis) {
            // All x deltas precede all y deltas, so p runs on while v restarts at 0. For a
            // one-byte delta sameBit is the sign, set meaning plus; otherwise it says the
            // coordinate repeats and no bytes follow.
            uint8_t shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
            int32_t v = 0;
            for (uint64_t i = 0; i < n; ++i) {
                if (flags[i] & shortBit) {
                    if (p + 1 > end) return false;
                    int32_t d = b.u8(p++);
                    v += (flags[i] & sameBit) ? d : -d;
                } else if (!(flags[i] & sameBit)) {
                    if (p + 2 > end) return false;
                    v += b.i16(p);
                    p += 2;
                }
                // The casts wrap as 16-bit storage does: a sum of 40000 becomes -25536 and counts
                // as 25536.
                extent = std::max(extent, std::abs(double(int16_t(uint16_t(uint32_t(v))))));
            }
        }
        return true;
    }

    bool composite(uint64_t at, uint64_t end, double& extent) {
        uint64_t p = at + 10;
        for (bool more = true; more;) {
            if (++components > 4096 || p + 4 > end) return false;
            uint16_t flags = b.u16(p), child = b.u16(p + 2);
            p += 4;
            // The library reads matched-point arguments as if they were absent
            // and misparses the rest of the glyph from there.
            if (!(flags & 2)) return false;
            double dx = 0, dy = 0;
            uint64_t args = (flags & 1) ? 4 : 2;
            if (p + args > end) return false;
            if (flags & 2) {
                // Offsets are signed words or signed bytes; the byte 0xFE means -2.
                dx = (flags & 1) ? b.i16(p) : int8_t(b.u8(p));
                dy = (flags & 1) ? b.i16(p + 2) : int8_t(b.u8(p + 1));
            }
            p += args;
            double m[4] = {1, 0, 0, 1};
            // Fixed point with 14 fraction bits: 0x2000 is 0.5, and values run from -2 to just
            // under 2.
            auto f2dot14 = [&](uint64_t q) { return b.i16(q) / 16384.0; };
            if (flags & 8) {
                if (p + 2 > end) return false;
                m[0] = m[3] = f2dot14(p);
                p += 2;
            } else if (flags & 0x40) {
                if (p + 4 > end) return false;
                m[0] = f2dot14(p);
                m[3] = f2dot14(p + 2);
                p += 4;
            } else if (flags & 0x80) {
                if (p + 8 > end) return false;
                for (int k = 0; k < 4; ++k) m[k] = f2dot14(p + 2 * uint64_t(k));
                p += 8;
            }
            double childExtent;
            // The child comes first because the bound below needs its extent. The call leaves p
            // alone, so reading resumes after this component.
            if (!check(child, childExtent)) return false;
            // The library scales again by the column lengths and stores
            // 16-bit coordinates; a transform that leaves that range is refused.
            double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]), sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
            // Worst case, with both coordinates at the child's extent. A uniform scale of 0.5, a
            // child extent of 1000 and a dx of 100 give 0.5 * (500 + 100) = 300.
            double ex = sx * ((std::abs(m[0]) + std::abs(m[2])) * childExtent + std::abs(dx));
            double ey = sy * ((std::abs(m[1]) + std::abs(m[3])) * childExtent + std::abs(dy));
            double e = std::max(ex, ey);
            if (e > 32767) return false;
            // Hands the transformed size up, so an enclosing composite scales it in turn.
            extent = std::max(extent, e);
            more = flags & 0x20;
        }
        return true;
    }
};

// Coverage: the largest coverage index it can give, or -1 for none; false
// when its arrays leave the data.
bool coverageReach(const Bytes& b, uint64_t at, int64_t& highest) {
    // An unknown coverage format keeps -1 and still passes, since it covers no glyph.
    highest = -1;
    if (!b.fits(at, 2)) return false;
    uint16_t format = b.u16(at);
    if (format == 1) {
        uint64_t count = b.u16(at + 2);
        if (!b.fits(at + 4, 2 * count)) return false;
        highest = int64_t(count) - 1;
    } else if (format == 2) {
        uint64_t count = b.u16(at + 2);
        if (!b.fits(at + 4, 6 * count)) return false;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t r = at + 4 + 6 * i;
            int64_t start = b.u16(r), last = b.u16(r + 2), index = b.u16(r + 4);
            // Indexes run on through a range: glyphs 10 to 14 starting at index 3 reach 7. A
            // reversed range covers nothing.
            if (last >= start) highest = std::max(highest, index + last - start);
        }
    }
    return true;
}

bool classDefinitionFits(const Bytes& b, uint64_t at) {
    if (!b.fits(at, 2)) return false;
    uint16_t format = b.u16(at);
    // Format 1 has a 6-byte header and one class per glyph; format 2 has a 4-byte header and 6
    // bytes per range.
    if (format == 1) return b.fits(at, 6) && b.fits(at + 6, 2 * uint64_t(b.u16(at + 4)));
    if (format == 2) return b.fits(at, 4) && b.fits(at + 4, 6 * uint64_t(b.u16(at + 2)));
    return true;
}

bool pairAdjustmentFits(const Bytes& b, uint64_t table) {
    if (!b.fits(table, 8)) return false;
    int64_t highest;
    // Comes before the value formats are looked at, because the library searches the coverage
    // first.
    if (!coverageReach(b, table + b.u16(table + 2), highest)) return false;
    uint16_t format = b.u16(table), format1 = b.u16(table + 4), format2 = b.u16(table + 6);
    if (format1 != 4 || format2 != 0) return true;  // the library answers 0 here
    if (format == 1) {
        if (!b.fits(table, 10)) return false;
        uint64_t sets = b.u16(table + 8);
        // The library reads a pair set's offset and count before it compares
        // the coverage index with the set count.
        for (int64_t c = 0; c <= highest; ++c) {
            uint64_t offsetAt = table + 10 + 2 * uint64_t(c);
            if (!b.fits(offsetAt, 2)) return false;
            uint64_t set = table + b.u16(offsetAt);
            if (!b.fits(set, 2)) return false;
            // A pair record is 4 bytes, the second glyph and one value, because other value
            // formats have returned above.
            if (uint64_t(c) < sets && !b.fits(set + 2, 4 * uint64_t(b.u16(set)))) return false;
        }
    } else if (format == 2) {
        if (!b.fits(table, 16)) return false;
        if (!classDefinitionFits(b, table + b.u16(table + 8)) || !classDefinitionFits(b, table + b.u16(table + 10)))
            return false;
        uint64_t class1 = b.u16(table + 12), class2 = b.u16(table + 14);
        // One 2-byte value per class pair: 10 by 20 classes take 400 bytes after the 16-byte
        // header. The product can exceed 32 bits.
        if (!b.fits(table + 16, 2 * class1 * class2)) return false;
    }
    return true;
}

} // namespace

std::optional<uint32_t> faceOffset(std::span<const uint8_t> data, int64_t index) {
    Bytes b{data};
    // Font::make passes the index to the library as an int, hence the upper limit.
    if (index < 0 || index > INT32_MAX || data.size() < 12) return std::nullopt;
    if (b.tagIs(0, "ttcf")) {
        uint32_t version = b.u32(4);
        if (version != 0x00010000 && version != 0x00020000) return std::nullopt;
        uint64_t count = b.u32(8);
        if (uint64_t(index) >= count || !b.fits(12, 4 * (uint64_t(index) + 1))) return std::nullopt;
        // This offset comes straight from the file; checkFace tests it before reading there.
        return b.u32(12 + 4 * uint64_t(index));
    }
    // Without a collection header the file holds one face, number 0.
    if (index != 0) return std::nullopt;
    bool font = b.tagIs(0, "1\0\0\0") || b.tagIs(0, "typ1") || b.tagIs(0, "OTTO") || b.tagIs(0, "\0\1\0\0") ||
                b.tagIs(0, "true");
    if (!font) return std::nullopt;
    return 0;
}

std::optional<FaceTables> checkFace(std::span<const uint8_t> data, uint32_t at) {
    Bytes b{data};
    if (!b.fits(at, 12)) return std::nullopt;
    uint64_t count = b.u16(at + 4);
    if (!b.fits(at + 12, 16 * count)) return std::nullopt;
    FaceTables face;
    face.faceOffset = at;
    uint32_t cmapLength = 0, headLength = 0, hheaLength = 0, hmtxLength = 0, maxpLength = 0;
    // Ties a tag to where its record goes. The pointers lead into face and the locals above, so
    // the list is of use only inside this call.
    struct Want {
        const char* tag;
        uint32_t* offset;
        uint32_t* length;
        bool* present;
    };
    bool hasCmap = false, hasHead = false, hasHhea = false, hasHmtx = false, hasMaxp = false, hasLoca = false;
    const Want wanted[] = {
        {"cmap", &face.cmap, &cmapLength, &hasCmap},       {"head", &face.head, &headLength, &hasHead},
        {"hhea", &face.hhea, &hheaLength, &hasHhea},       {"hmtx", &face.hmtx, &hmtxLength, &hasHmtx},
        {"maxp", &face.maxp, &maxpLength, &hasMaxp},       {"loca", &face.loca, &face.locaLength, &hasLoca},
        {"glyf", &face.glyf, &face.glyfLength, &face.hasGlyf}, {"CFF ", &face.cff, &face.cffLength, &face.hasCFF},
        {"GPOS", &face.gpos, &face.gposLength, &face.hasGPOS}, {"kern", &face.kern, &face.kernLength, &face.hasKern},
    };
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t record = at + 12 + 16 * i;
        uint32_t offset = b.u32(record + 8), length = b.u32(record + 12);
        // Applies to tables nobody asks for too: one record outside the file refuses the face.
        if (!b.fits(offset, length)) return std::nullopt;
        // The library takes the first record of a tag.
        for (const Want& w : wanted)
            if (!*w.present && b.tagIs(record, w.tag)) {
                *w.offset = offset;
                *w.length = length;
                *w.present = true;
            }
    }
    // The library treats an offset of 0 as a missing table.
    auto present = [](bool has, uint32_t offset) { return has && offset != 0; };
    if (!present(hasCmap, face.cmap) || !present(hasHead, face.head) || !present(hasHhea, face.hhea) ||
        !present(hasHmtx, face.hmtx) || !present(hasMaxp, face.maxp))
        return std::nullopt;
    // These lengths cover the last fields read from each table: head up to byte 52, hhea up to 36
    // and maxp up to 6.
    if (headLength < 54 || hheaLength < 36 || maxpLength < 6) return std::nullopt;
    face.unitsPerEm = b.u16(face.head + 18);
    // Also keeps 0 out of the division that gives the em scale.
    if (face.unitsPerEm < 16 || face.unitsPerEm > 16384) return std::nullopt;
    face.indexToLocFormat = b.u16(face.head + 50);
    face.numGlyphs = b.u16(face.maxp + 4);
    uint64_t longMetrics = b.u16(face.hhea + 34);
    // A long metric is 4 bytes. Glyphs beyond the count take the advance of the last one, so there
    // must be at least one.
    if (longMetrics == 0 || 4 * longMetrics > hmtxLength) return std::nullopt;
    // Has to wait until the loop is done, because there the flags mean that a tag was already
    // seen.
    face.hasGlyf = present(face.hasGlyf, face.glyf);
    face.hasCFF = present(face.hasCFF, face.cff);
    face.hasGPOS = present(face.hasGPOS, face.gpos);
    face.hasKern = present(face.hasKern, face.kern);
    if (face.hasGlyf) {
        if (!present(hasLoca, face.loca)) return std::nullopt;
        // Other loca formats do not refuse the face; checkGlyph then refuses its glyphs one by
        // one.
        if (face.indexToLocFormat < 2) {
            uint64_t entry = face.indexToLocFormat == 0 ? 2 : 4;
            // One entry more than there are glyphs, so the last glyph has an end as well.
            uint64_t entries = uint64_t(face.numGlyphs) + 1;
            if (entry * entries > face.locaLength) return std::nullopt;
            uint64_t previous = 0;
            for (uint64_t i = 0; i < entries; ++i) {
                uint64_t v = entry == 2 ? uint64_t(b.u16(face.loca + 2 * i)) * 2 : b.u32(face.loca + 4 * i);
                // Equal neighbours mean an empty glyph; a falling offset would give a negative
                // length.
                if (v < previous || v > face.glyfLength) return std::nullopt;
                previous = v;
            }
        }
    }
    if (!checkCharacterMap(b, face.cmap, cmapLength)) return std::nullopt;
    return face;
}

bool checkGlyph(std::span<const uint8_t> data, const FaceTables& face, int32_t glyph, int16_t box[4]) {
    Bytes b{data};
    // A face with CFF outlines and no glyf table ends here.
    if (!face.hasGlyf || face.indexToLocFormat >= 2) return false;
    GlyphWalk walk{b, face, {}, 0, 0};
    double extent;
    // The extent matters only inside the walk and is dropped here.
    if (!walk.check(glyph, extent)) return false;
    uint64_t at, length;
    walk.location(glyph, at, length);
    // An empty glyph passes as a component, but has no box to draw. The box is meaningful only
    // when the answer is true.
    if (length == 0) return false;
    for (int k = 0; k < 4; ++k) box[k] = b.i16(at + 2 + 2 * uint64_t(k));
    return box[0] <= box[2] && box[1] <= box[3];
}

bool libraryKerningIsSafe(std::span<const uint8_t> data, const FaceTables& face) {
    Bytes b{data};
    // The library ignores kern when GPOS is there, so only the table it will use is walked.
    if (face.hasGPOS) {
        uint64_t gpos = face.gpos;
        if (!b.fits(gpos, 10)) return false;
        if (b.u16(gpos) != 1 || b.u16(gpos + 2) != 0) return true;  // the library answers 0
        uint64_t lookupList = gpos + b.u16(gpos + 8);
        if (!b.fits(lookupList, 2)) return false;
        uint64_t lookups = b.u16(lookupList);
        if (!b.fits(lookupList + 2, 2 * lookups)) return false;
        // The library walks every lookup on every query; a table that asks
        // for an unbounded walk is refused like a damaged one.
        uint64_t visited = 0;
        for (uint64_t i = 0; i < lookups; ++i) {
            uint64_t lookup = lookupList + b.u16(lookupList + 2 + 2 * i);
            if (!b.fits(lookup, 6)) return false;
            // Type 2 is pair adjustment; the library skips other lookups, so they are not checked
            // or counted.
            if (b.u16(lookup) != 2) continue;
            uint64_t subtables = b.u16(lookup + 4);
            if (!b.fits(lookup + 6, 2 * subtables)) return false;
            // Counts over all pair lookups together, so many small ones meet the same limit as one
            // large one.
            visited += subtables;
            if (visited > 4096) return false;
            for (uint64_t k = 0; k < subtables; ++k)
                if (!pairAdjustmentFits(b, lookup + b.u16(lookup + 6 + 2 * k))) return false;
        }
        return true;
    }
    if (face.hasKern) {
        uint64_t kern = face.kern;
        if (!b.fits(kern, 4)) return false;
        if (b.u16(kern + 2) < 1) return true;
        if (!b.fits(kern, 10)) return false;
        // The library reads only a first subtable that is horizontal and of format 0, and answers
        // 0 for others.
        if (b.u16(kern + 8) != 1) return true;
        if (!b.fits(kern, 18)) return false;
        // A pair is two glyphs and a value, 6 bytes, so 500 pairs need 3000 bytes from byte 18 on.
        return b.fits(kern + 18, 6 * uint64_t(b.u16(kern + 10)));
    }
    // With neither table there is nothing to walk, and the kerning is 0.
    return true;
}

} // namespace quarn::fontchecks
