/*
 * Collects readable warnings about a groom without changing it or throwing for bad values. Each
 * check looks at the stored numbers, not the clamped ones from the getters, and appends to one
 * list, so messages come out in the order of the checks. An empty result means that no check found
 * anything to report.
 */
#include "EngineAssets/Meshes/GroomCheck.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"

#include <cmath>

namespace quarn::GroomCheck {

namespace {

// A float range with its bounds as the messages print them. NaN and the
// infinities fail every range.
struct Range {
    float lower, upper;
    // Written by hand beside the numbers, so a changed bound needs its text changed too.
    const char* text;
};
// The length and density bounds repeat the limits in GroomBuild::clampedLength and strandSpacing
// and have to move with them.
constexpr Range lengthRange{0.0005f, 2, "0.0005...2.0"}, densityRange{0.01f, 2000, "0.01...2000.0"},
    unitRange{0, 1, "0.0...1.0"}, windRange{0, 10, "0.0...10.0"}, cardWidthRange{0.0005f, 0.5f, "0.0005...0.5"};

void range(std::vector<std::string>& out, const char* name, float value, const Range& r) {
    // Both bounds are inclusive, so exactly 0 or 1 passes unitRange.
    if (std::isfinite(value) && r.lower <= value && value <= r.upper) return;
    out.push_back(std::string(name) + " " + shortestFloatText(value) + " is outside " + r.text + "; it is clamped");
}

// A shells value of 1 reads "shells 1 is outside 2...64; it is clamped".
void count(std::vector<std::string>& out, const char* name, int64_t value, int64_t lower, int64_t upper) {
    if (lower <= value && value <= upper) return;
    out.push_back(std::string(name) + " " + std::to_string(value) + " is outside " + std::to_string(lower) + "..." +
                  std::to_string(upper) + "; it is clamped");
}

} // namespace

std::vector<std::string> problems(const GroomBuild& b) {
    std::vector<std::string> out;
    if (b.style == GroomStyle::strands) out.emplace_back("style 'strands' is reserved for later; it draws as cards");
    range(out, "length", b.length, lengthRange);
    range(out, "density", b.density, densityRange);
    range(out, "thickness root", b.thickness.x, unitRange);
    range(out, "thickness tip", b.thickness.y, unitRange);
    const std::pair<const char*, float> units[] = {
        {"clumping", b.clumping},       {"curl", b.curl},         {"frizz", b.frizz},
        {"gravity", b.gravity},         {"stiffness", b.stiffness}, {"colorNoise", b.colorNoise},
        {"combStrength", b.combStrength}, {"lengthVariation", b.lengthVariation}, {"specular", b.specular},
    };
    for (const auto& [name, value] : units) range(out, name, value, unitRange);
    range(out, "wind", b.wind, windRange);
    count(out, "shells", b.shells, 2, 64);
    // Covers cards and strands alike, since both are drawn as cards; a shell groom gets no
    // warnings about card fields it does not use.
    if (b.style != GroomStyle::shell) {
        range(out, "cardWidth", b.cardWidth, cardWidthRange);
        count(out, "cardSegments", b.cardSegments, 2, 16);
        count(out, "strandsPerCard", b.strandsPerCard, 1, 32);
    }

    const std::vector<float>& distances = b.lod.distances;
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const bool usable = std::isfinite(distances[i]) && distances[i] > 0;
        // Compares neighbours in the raw list, so {6, 14, 10} is reported at the third entry. One
        // message stands for the whole list.
        if (!usable || (i > 0 && !(distances[i] > distances[i - 1]))) {
            out.emplace_back("lod.distances must be positive and ascending; out-of-order entries are ignored");
            break;
        }
    }
    if (b.style == GroomStyle::shell) {
        const std::vector<int64_t>& shells = b.lod.shells;
        // Writing i + 1 < size() avoids the unsigned wraparound that size() - 1 would give on an
        // empty list. Equal neighbours pass.
        for (std::size_t i = 0; i + 1 < shells.size(); ++i)
            if (shells[i] < shells[i + 1]) {
                out.emplace_back("lod.shells should not grow with distance");
                break;
            }
    }

    // Lower-cased for the test alone; the message quotes the text as stored.
    const std::string channel = utf8::lowercased(b.mask.vertexPaint);
    if (!(channel.empty() || channel == "r" || channel == "g" || channel == "b" || channel == "a"))
        out.push_back("mask.vertexPaint '" + b.mask.vertexPaint + "' isn't a channel (r, g, b or a)");

    for (std::size_t i = 0; i < b.comb.size(); ++i) {
        const GroomComb& stroke = b.comb[i];
        // A direction shorter than 0.000001 counts as none, because it is too short to normalize
        // reliably.
        const vec3 d = stroke.direction;
        // Written so that a NaN radius or direction fails as well.
        if (!(stroke.radius > 0) || !(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= 0.000001f))
            out.push_back("comb[" + std::to_string(i) + "] needs a positive radius and a direction");
    }
    // Gathered across the loop so that the summary appears once, after the messages on single
    // strokes.
    bool coversAll = false;
    for (std::size_t i = 0; i < b.cut.size(); ++i) {
        const GroomCut& stroke = b.cut[i];
        if (!(stroke.radius > 0)) out.push_back("cut[" + std::to_string(i) + "] needs a positive radius");
        // A negative length counts as 0 here. A NaN in one of the three fields makes its
        // comparison false, so such a stroke never counts as covering everything.
        if (stroke.radius > 100000 && stroke.length <= 0 && stroke.strength >= 1) coversAll = true;
    }
    if (coversAll) out.emplace_back("a cut stroke covers everything with length 0: no fur grows");
    return out;
}

} // namespace quarn::GroomCheck
