#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quarn {

/// The pair kerning of an OpenType GPOS table, expanded once into dense
/// per-glyph arrays: the pair-adjustment lookups (direct or wrapped in
/// Extension lookups) that any "kern" feature names, in ascending lookup
/// order. Every read that would pass the end of the bytes yields 0, so a
/// damaged table gives no or wrong kerning, never a fault.
class GPOSKerning {
public:
    /// The kerning of a font file, or nothing when its GPOS table has no
    /// usable pair kerning. `font` is shared, not copied: the caller keeps
    /// the bytes alive (a `Font` owns them for its lifetime).
    static std::optional<GPOSKerning> make(std::shared_ptr<const std::vector<uint8_t>> font);

    /// The x-advance adjustment of `left` followed by `right`, in font units;
    /// 0 when no subtable lists the pair. No allocation.
    int16_t adjustment(int32_t left, int32_t right) const;

    /// Byte offset of the GPOS table.
    uint32_t gpos() const { return gpos_; }
    /// Number of pair-adjustment subtables found.
    std::size_t subtableCount() const { return subtables.size(); }

    /// The offset of the table `tag` in the directory at the start of
    /// `bytes`, or nothing.
    static std::optional<uint32_t> findTable(std::string_view tag, std::span<const uint8_t> bytes);

private:
    struct Subtable {
        uint16_t format = 0;
        uint64_t offset = 0;
        std::vector<int32_t> coverage;
        std::vector<uint16_t> classes1;
        std::vector<uint16_t> classes2;
        /// Format 1, by coverage index: whether that pair set is sorted by
        /// second glyph, so a bisection miss needs no scan.
        std::vector<bool> sortedPairSets;
        // Fields of the subtable read once: value formats and class counts.
        bool hasXAdvance = false;
        uint64_t xAdvance = 0, records = 0;
        uint32_t class1Count = 0, class2Count = 0;
    };
    /// One subtable that may decide for a left glyph, in subtable order.
    struct Candidate {
        uint32_t subtable = 0;
        int32_t coverageIndex = 0;
        uint64_t pairSet = 0;
        uint32_t pairCount = 0;
        bool sorted = true;
        /// The whole pair set lies inside the bytes, so it reads unchecked.
        bool inside = false;
    };

    GPOSKerning(std::shared_ptr<const std::vector<uint8_t>> bytes, uint32_t gpos, std::vector<Subtable> subtables);

    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint32_t gpos_;
    std::vector<Subtable> subtables;
    // For each left glyph, the subtables that cover it with an x advance,
    // up to the first class subtable (which always decides):
    // candidates[firstCandidate[g] .. firstCandidate[g + 1]).
    std::vector<uint32_t> firstCandidate;
    std::vector<Candidate> candidates;
};

} // namespace quarn
