#pragma once
// Font bytes for the text tests: the fixture fonts, and GPOS tables built by
// hand inside a bare table directory.
#include "Support/TestSupport.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quarn::test {

inline std::vector<uint8_t> fixtureFont(const std::string& name) {
    std::string text = readText(std::string(QUARN_FIXTURES_DIR) + "/Fonts/" + name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

/// Big-endian bytes with offsets patched in afterwards.
struct Bytes {
    std::vector<uint8_t> b;
    std::size_t size() const { return b.size(); }
    Bytes& u16(uint32_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& tag(const char* t) {
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    void set16(std::size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 8);
        b[at + 1] = uint8_t(v);
    }
    void set32(std::size_t at, uint32_t v) {
        set16(at, v >> 16);
        set16(at + 2, v & 0xFFFF);
    }
    Bytes& append(const Bytes& other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
};

/// A font file of one table: enough for the GPOS reader, which reads only
/// the directory and the table.
inline std::vector<uint8_t> sfntWithTable(const char* tag, const Bytes& table) {
    Bytes f;
    f.u32(0x00010000).u16(1).u16(16).u16(0).u16(0);
    f.tag(tag).u32(0).u32(28).u32(uint32_t(table.size()));
    f.append(table);
    return f.b;
}

/// Pair-adjustment subtables and the GPOS table around them.
namespace gpos {

/// Coverage format 1 over the listed glyphs.
inline Bytes coverage(const std::vector<uint16_t>& glyphs) {
    Bytes c;
    c.u16(1).u16(uint32_t(glyphs.size()));
    for (auto g : glyphs) c.u16(g);
    return c;
}

struct Pair {
    uint16_t second;
    std::vector<int16_t> values;  // the fields of both value records, in order
};

/// PairPos format 1: one pair set per covered first glyph, in coverage order.
inline Bytes pairSets(const std::vector<uint16_t>& firsts, const std::vector<std::vector<Pair>>& sets,
                      uint16_t format1 = 4, uint16_t format2 = 0) {
    Bytes t;
    t.u16(1).u16(0).u16(format1).u16(format2).u16(uint32_t(sets.size()));
    std::size_t offsets = t.size();
    for (std::size_t i = 0; i < sets.size(); ++i) t.u16(0);
    t.set16(2, uint32_t(t.size()));
    t.append(coverage(firsts));
    for (std::size_t i = 0; i < sets.size(); ++i) {
        t.set16(offsets + 2 * i, uint32_t(t.size()));
        t.u16(uint32_t(sets[i].size()));
        for (const Pair& p : sets[i]) {
            t.u16(p.second);
            for (int16_t v : p.values) t.u16(uint16_t(v));
        }
    }
    return t;
}

/// PairPos format 2 with class definitions of format 2 (one range per glyph).
inline Bytes classPairs(const std::vector<uint16_t>& covered, const std::vector<std::pair<uint16_t, uint16_t>>& classes1,
                        const std::vector<std::pair<uint16_t, uint16_t>>& classes2, uint16_t class1Count,
                        uint16_t class2Count, const std::vector<int16_t>& xAdvances) {
    Bytes t;
    t.u16(2).u16(0).u16(4).u16(0).u16(0).u16(0).u16(class1Count).u16(class2Count);
    for (int16_t v : xAdvances) t.u16(uint16_t(v));
    t.set16(2, uint32_t(t.size()));
    t.append(coverage(covered));
    auto classDef = [&](std::size_t at, const std::vector<std::pair<uint16_t, uint16_t>>& glyphClasses) {
        t.set16(at, uint32_t(t.size()));
        t.u16(2).u16(uint32_t(glyphClasses.size()));
        for (auto [glyph, value] : glyphClasses) t.u16(glyph).u16(glyph).u16(value);
    };
    classDef(8, classes1);
    classDef(10, classes2);
    return t;
}

struct Lookup {
    std::vector<Bytes> subtables;
    bool extension = false;
};

/// A GPOS table whose features (tag, lookup indices) name the lookups.
inline Bytes table(const std::vector<std::pair<const char*, std::vector<uint16_t>>>& features,
                   const std::vector<Lookup>& lookups, uint16_t major = 1) {
    Bytes g;
    g.u16(major).u16(0).u16(0).u16(0).u16(0);
    g.set16(6, uint32_t(g.size()));
    std::size_t featureList = g.size();
    g.u16(uint32_t(features.size()));
    for (const auto& f : features) g.tag(f.first).u16(0);
    for (std::size_t i = 0; i < features.size(); ++i) {
        g.set16(featureList + 2 + 6 * i + 4, uint32_t(g.size() - featureList));
        g.u16(0).u16(uint32_t(features[i].second.size()));
        for (auto index : features[i].second) g.u16(index);
    }
    std::size_t lookupList = g.size();
    g.set16(8, uint32_t(lookupList));
    g.u16(uint32_t(lookups.size()));
    for (std::size_t i = 0; i < lookups.size(); ++i) g.u16(0);
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        std::size_t lookup = g.size();
        g.set16(lookupList + 2 + 2 * i, uint32_t(lookup - lookupList));
        const Lookup& l = lookups[i];
        g.u16(l.extension ? 9 : 2).u16(0).u16(uint32_t(l.subtables.size()));
        std::size_t offsets = g.size();
        for (std::size_t k = 0; k < l.subtables.size(); ++k) g.u16(0);
        for (std::size_t k = 0; k < l.subtables.size(); ++k) {
            g.set16(offsets + 2 * k, uint32_t(g.size() - lookup));
            if (l.extension) {
                g.u16(1).u16(2).u32(8);
            }
            g.append(l.subtables[k]);
        }
    }
    return g;
}

} // namespace gpos
} // namespace quarn::test
