/*
 * Expands a font's GPOS pair kerning into arrays indexed by glyph, so that a query at layout time
 * needs no search through coverage tables. make finds the table, collects the lookups that kern
 * features name and expands the coverage and classes of their pair subtables under one shared step
 * budget. The constructor then works out each subtable's value layout and builds, for each left
 * glyph, a run of candidate subtables in search order. adjustment walks that run and still reads
 * pair records and class values from the font bytes, which is why the object holds a share in
 * them.
 */
#include "EngineText/GPOSKerning.h"

#include <algorithm>
#include <bit>
#include <set>

namespace quarn {
namespace {

// Big-endian reads in 64-bit offsets; a field that would pass the end
// reads as 0, so a bad offset points back at its own base.
struct Reader {
    std::span<const uint8_t> data;
    uint16_t u16(uint64_t at) const {
        // The first test keeps the subtraction from wrapping when the offset is already past the
        // end.
        if (at >= data.size() || data.size() - at < 2) return 0;
        return uint16_t(data[at] << 8 | data[at + 1]);
    }
    int16_t i16(uint64_t at) const { return int16_t(u16(at)); }
    uint32_t u32(uint64_t at) const {
        if (at >= data.size() || data.size() - at < 4) return 0;
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    }
};

// A hostile table can ask for billions of steps (every lookup naming the same
// huge subtable, ranges over all glyphs); no real font comes near this.
struct Budget {
    uint64_t left = uint64_t(1) << 24;
    // A request larger than what is left empties the budget, so loops that test exhausted stop as
    // well.
    bool spend(uint64_t n = 1) {
        if (n > left) {
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }
    bool exhausted() const { return left == 0; }
};

// Coverage index by glyph id, -1 where the glyph is not covered. The array ends at the highest
// covered glyph, so ids past its end count as uncovered too.
std::vector<int32_t> denseCoverage(const Reader& r, uint64_t at, Budget& budget) {
    std::vector<int32_t> coverage;
    auto assign = [&](uint32_t glyph, int32_t index) {
        if (!budget.spend()) return;
        if (glyph >= coverage.size()) coverage.resize(glyph + 1, -1);
        coverage[glyph] = index;
    };
    uint16_t format = r.u16(at), count = r.u16(at + 2);
    if (format == 1) {
        for (uint32_t k = 0; k < count && !budget.exhausted(); ++k) assign(r.u16(at + 4 + 2 * uint64_t(k)), int32_t(k));
    } else if (format == 2) {
        // Last record first, so where ranges overlap the earlier one wins.
        for (uint32_t k = count; k-- > 0 && !budget.exhausted();) {
            uint64_t record = at + 4 + 6 * uint64_t(k);
            uint16_t start = r.u16(record), end = r.u16(record + 2), index = r.u16(record + 4);
            if (end < start) continue;
            // A range 10 to 12 with start index 5 gives glyphs 10, 11 and 12 the indices 5, 6 and
            // 7. The counter is wider than 16 bits, so a range ending at 65535 still terminates.
            for (uint32_t g = start; g <= end && !budget.exhausted(); ++g) assign(g, int32_t(index + (g - start)));
        }
    }
    return coverage;
}

// Class by glyph id. Glyphs the table does not list belong to class 0, so gaps are filled with 0
// and adjustment takes 0 past the end of the array.
std::vector<uint16_t> denseClasses(const Reader& r, uint64_t at, Budget& budget) {
    std::vector<uint16_t> classes;
    auto assign = [&](uint32_t glyph, uint16_t value) {
        if (!budget.spend()) return;
        if (glyph >= classes.size()) classes.resize(glyph + 1, 0);
        classes[glyph] = value;
    };
    uint16_t format = r.u16(at);
    if (format == 1) {
        uint32_t start = r.u16(at + 2), count = r.u16(at + 4);
        // Glyph ids have 16 bits, so the run is cut off there: start 65530 with count 10 assigns
        // six glyphs.
        for (uint32_t k = 0; k < count && start + k < 65536 && !budget.exhausted(); ++k) assign(start + k, r.u16(at + 6 + 2 * uint64_t(k)));
    } else if (format == 2) {
        uint16_t count = r.u16(at + 2);
        for (uint32_t k = count; k-- > 0 && !budget.exhausted();) {
            uint64_t record = at + 4 + 6 * uint64_t(k);
            uint16_t start = r.u16(record), end = r.u16(record + 2), value = r.u16(record + 4);
            if (end < start) continue;
            for (uint32_t g = start; g <= end && !budget.exhausted(); ++g) assign(g, value);
        }
    }
    return classes;
}

// Second glyph and both value records of one pair of a format 1 subtable.
uint64_t pairRecordSize(const Reader& r, uint64_t subtable) {
    // Each set bit of a value format stands for one 16-bit field: formats 0x0004 and 0 give 2 + 2
    // + 0 = 4 bytes per pair.
    return 2 + 2 * uint64_t(std::popcount(r.u16(subtable + 4))) + 2 * uint64_t(std::popcount(r.u16(subtable + 6)));
}

} // namespace

std::optional<uint32_t> GPOSKerning::findTable(std::string_view tag, std::span<const uint8_t> bytes) {
    if (bytes.size() < 12 || tag.size() != 4) return std::nullopt;
    Reader r{bytes};
    uint16_t numTables = r.u16(4);
    // The bound on record + 16 keeps the tag comparison inside the bytes even when numTables
    // claims more records than there are.
    for (uint64_t i = 0, record = 12; i < numTables && record + 16 <= bytes.size(); ++i, record += 16) {
        if (std::equal(tag.begin(), tag.end(), bytes.begin() + std::ptrdiff_t(record))) return r.u32(record + 8);
    }
    return std::nullopt;
}

std::optional<GPOSKerning> GPOSKerning::make(std::shared_ptr<const std::vector<uint8_t>> font) {
    if (!font) return std::nullopt;
    std::span<const uint8_t> data(*font);
    auto table = findTable("GPOS", data);
    if (!table) return std::nullopt;
    Reader r{data};
    uint64_t gpos = *table;
    if (r.u16(gpos) != 1) return std::nullopt;
    uint64_t featureList = gpos + r.u16(gpos + 6), lookupList = gpos + r.u16(gpos + 8);

    Budget budget;
    // Several kern features may name the same lookup. The set expands it once and yields ascending
    // indices, on which the search order of the subtables rests.
    std::set<uint16_t> lookups;
    uint16_t featureCount = r.u16(featureList);
    for (uint64_t i = 0; i < featureCount; ++i) {
        uint64_t record = featureList + 2 + 6 * i;
        bool kern = record + 4 <= data.size() && std::equal(data.begin() + std::ptrdiff_t(record),
                                                            data.begin() + std::ptrdiff_t(record + 4), "kern");
        if (!kern) continue;
        uint64_t feature = featureList + r.u16(record + 4);
        uint16_t count = r.u16(feature + 2);
        if (!budget.spend(count)) return std::nullopt;
        for (uint64_t k = 0; k < count; ++k) lookups.insert(r.u16(feature + 4 + 2 * k));
    }

    std::vector<Subtable> subtables;
    uint16_t lookupCount = r.u16(lookupList);
    for (uint16_t index : lookups) {
        if (index >= lookupCount) continue;
        uint64_t lookup = lookupList + r.u16(lookupList + 2 + 2 * uint64_t(index));
        uint16_t type = r.u16(lookup), count = r.u16(lookup + 4);
        if (!budget.spend(count)) return std::nullopt;
        for (uint64_t k = 0; k < count; ++k) {
            uint64_t position = lookup + r.u16(lookup + 6 + 2 * k);
            uint16_t realType = type;
            // An Extension subtable holds the real lookup type and a 32-bit offset from its own
            // start. position has to move before the reads below, which all count from the pair
            // subtable itself.
            if (type == 9) {
                realType = r.u16(position + 2);
                position += r.u32(position + 4);
            }
            if (realType != 2) continue;
            Subtable subtable;
            subtable.format = r.u16(position);
            subtable.offset = position;
            subtable.coverage = denseCoverage(r, position + r.u16(position + 2), budget);
            if (subtable.format == 1) {
                // Pair sets are numbered by coverage index, so the highest index gives their
                // number. An empty coverage leaves -1 and thus an empty list.
                int32_t highest = -1;
                for (int32_t c : subtable.coverage) highest = std::max(highest, c);
                subtable.sortedPairSets.assign(std::size_t(highest + 1), false);
                uint64_t stride = pairRecordSize(r, position);
                for (int32_t c = 0; c <= highest && !budget.exhausted(); ++c) {
                    uint64_t pairSet = position + r.u16(position + 10 + 2 * uint64_t(c));
                    uint32_t count = r.u16(pairSet);
                    // Equal neighbours still count as sorted. If the count cannot be paid, the
                    // budget is empty and the check below drops the whole table.
                    bool sorted = budget.spend(count);
                    for (uint32_t i = 1; i < count && sorted; ++i)
                        sorted = r.u16(pairSet + 2 + stride * (i - 1)) <= r.u16(pairSet + 2 + stride * i);
                    subtable.sortedPairSets[std::size_t(c)] = sorted;
                }
            } else if (subtable.format == 2) {
                subtable.classes1 = denseClasses(r, position + r.u16(position + 8), budget);
                subtable.classes2 = denseClasses(r, position + r.u16(position + 10), budget);
            }
            // Gives up all kerning gathered so far, since a half-filled coverage or class array
            // would answer wrongly for the glyphs it did not reach.
            if (budget.exhausted()) return std::nullopt;
            // A pair subtable of a format other than 1 or 2 is kept and counted too, but the
            // constructor makes no candidates from it.
            subtables.push_back(std::move(subtable));
        }
    }
    if (subtables.empty()) return std::nullopt;
    return GPOSKerning(std::move(font), uint32_t(gpos), std::move(subtables));
}

GPOSKerning::GPOSKerning(std::shared_ptr<const std::vector<uint8_t>> bytesIn, uint32_t gpos,
                         std::vector<Subtable> subtablesIn)
    : bytes(std::move(bytesIn)), gpos_(gpos), subtables(std::move(subtablesIn)) {
    Reader r{*bytes};
    std::size_t glyphs = 0;
    for (Subtable& s : subtables) {
        uint16_t format1 = r.u16(s.offset + 4), format2 = r.u16(s.offset + 6);
        s.hasXAdvance = format1 & 0x0004;
        // Value fields are stored in bit order, so the x advance lies behind whichever of x and y
        // placement are present: with format 0x0005 it starts 2 bytes into the record.
        s.xAdvance = 2 * uint64_t((format1 & 0x0001 ? 1 : 0) + (format1 & 0x0002 ? 1 : 0));
        s.records = 2 * uint64_t(std::popcount(format1)) + 2 * uint64_t(std::popcount(format2));
        s.class1Count = r.u16(s.offset + 12);
        s.class2Count = r.u16(s.offset + 14);
        if (s.hasXAdvance && (s.format == 1 || s.format == 2)) glyphs = std::max(glyphs, s.coverage.size());
    }
    // Counted first, then filled: the cost is the size of the coverages.
    std::vector<uint32_t> counts(glyphs, 0);
    std::vector<bool> decided(glyphs, false);
    // Called once to count and once to fill, so both passes must take the same glyphs. A class
    // subtable closes each glyph it covers; a pair list leaves it open, since a pair missing there
    // may be listed in a later subtable.
    auto visit = [&](auto&& take) {
        for (uint32_t i = 0; i < subtables.size(); ++i) {
            const Subtable& s = subtables[i];
            if (!s.hasXAdvance || (s.format != 1 && s.format != 2)) continue;
            for (std::size_t g = 0; g < s.coverage.size(); ++g) {
                if (s.coverage[g] < 0 || decided[g]) continue;
                take(i, g);
                if (s.format == 2) decided[g] = true;
            }
        }
    };
    visit([&](uint32_t, std::size_t g) { ++counts[g]; });
    firstCandidate.assign(glyphs + 1, 0);
    // Running totals: counts of 2, 0 and 1 give 0, 2, 2, 3, so glyph 1 has an empty run and the
    // extra last entry closes the run of glyph 2.
    for (std::size_t g = 0; g < glyphs; ++g) firstCandidate[g + 1] = firstCandidate[g] + counts[g];
    candidates.resize(firstCandidate[glyphs]);
    // The counting pass left its marks here; without the reset the fill would skip the closed
    // glyphs and leave default candidates in their runs.
    decided.assign(glyphs, false);
    std::vector<uint32_t> next(firstCandidate.begin(), firstCandidate.end() - 1);
    visit([&](uint32_t i, std::size_t g) {
        const Subtable& s = subtables[i];
        Candidate c{i, s.coverage[g], 0, 0};
        if (s.format == 1) {
            c.pairSet = s.offset + r.u16(s.offset + 10 + 2 * uint64_t(c.coverageIndex));
            c.pairCount = r.u16(c.pairSet);
            c.sorted = s.sortedPairSets[std::size_t(c.coverageIndex)];
            // A 2-byte count, then the second glyph and the values of each pair. Three pairs with
            // 2 bytes of values end 2 + 4 * 3 = 14 bytes after the start.
            uint64_t end = c.pairSet + 2 + (2 + s.records) * uint64_t(c.pairCount);
            c.inside = end <= bytes->size();
        }
        candidates[next[g]++] = c;
    });
}

int16_t GPOSKerning::adjustment(int32_t left, int32_t right) const {
    // firstCandidate has one entry more than there are glyphs, so this turns away ids past the
    // last covered glyph and keeps the read at left + 1 in range.
    if (left < 0 || std::size_t(left) + 1 >= firstCandidate.size()) return 0;
    Reader r{*bytes};
    for (uint32_t k = firstCandidate[std::size_t(left)], end = firstCandidate[std::size_t(left) + 1]; k < end; ++k) {
        const Candidate& c = candidates[k];
        const Subtable& s = subtables[c.subtable];
        if (s.format == 1) {
            uint64_t stride = 2 + s.records, first = c.pairSet + 2;
            const uint8_t* base = bytes->data();
            auto second = [&](uint32_t i) {
                uint64_t at = first + stride * i;
                return c.inside ? int32_t(base[at] << 8 | base[at + 1]) : int32_t(r.u16(at));
            };
            auto value = [&](uint32_t i) { return r.i16(first + stride * i + 2 + s.xAdvance); };
            uint32_t low = 0, high = c.pairCount;
            // Finds the first record whose second glyph is not below right. With second glyphs 5,
            // 9, 14 and right 9, mid is 1, then 0, and low ends at 1.
            while (low < high) {
                uint32_t mid = (low + high) / 2;
                if (second(mid) < right)
                    low = mid + 1;
                else
                    high = mid;
            }
            // A hit holds even in an unsorted set, because the glyph itself was compared; a miss
            // there proves nothing.
            if (low < c.pairCount && second(low) == right) return value(low);
            // Some fonts store their pair sets unsorted; a sorted one needs no scan.
            if (!c.sorted)
                for (uint32_t i = 0; i < c.pairCount; ++i)
                    if (second(i) == right) return value(i);
        } else {
            uint32_t class1 = std::size_t(left) < s.classes1.size() ? s.classes1[std::size_t(left)] : 0;
            uint32_t class2 = right >= 0 && std::size_t(right) < s.classes2.size() ? s.classes2[std::size_t(right)] : 0;
            // A class at or past its count would land in another pair's cell or behind the matrix.
            // Returning ends the search, as a class subtable is the last of its run.
            if (class1 >= s.class1Count || class2 >= s.class2Count) return 0;
            // The matrix starts 16 bytes in, one row per first class, with no glyph ids in its
            // cells. For classes 2 and 3, class2Count 5, 2-byte records and xAdvance 0, the value
            // is at 16 + (2 * 5 + 3) * 2 = 42.
            return r.i16(s.offset + 16 + (uint64_t(class1) * s.class2Count + class2) * s.records + s.xAdvance);
        }
    }
    return 0;
}

} // namespace quarn
