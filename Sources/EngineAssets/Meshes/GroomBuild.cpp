/*
 * Turns a groom description into asset JSON and back, and derives the limited values that drawing
 * needs from the stored ones. Decoding a keyed type starts from a default object and overwrites
 * just the keys that are present, so old or hand-written files with few keys still load. Stored
 * numbers pass through unclamped in both directions; limits are applied on request by the derived
 * getters such as clampedLength and shellLevels. The key strings tie encode, decode and fieldHints
 * together and must stay spelled alike in all three.
 */
#include "EngineAssets/Meshes/GroomBuild.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// The switch has no default case, so a compiler can warn when a new style lacks a name; a value
// outside the enum falls through to "shell".
std::string_view EnumText<GroomStyle>::name(GroomStyle style) {
    switch (style) {
    case GroomStyle::shell: return "shell";
    case GroomStyle::cards: return "cards";
    case GroomStyle::strands: return "strands";
    }
    return "shell";
}

namespace {

// An absent key leaves the field at its default member value. A value of the wrong kind throws
// DecodingError, which is not caught here and so fails the enclosing decode.
template <class T>
void decodeInto(KeyedDecodingContainer& c, const char* key, T& field) {
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = std::move(*value);
}

// Touches just the 26 ASCII capitals and leaves other bytes alone, so the result does not depend
// on the locale and UTF-8 sequences stay intact.
std::string asciiLowercased(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return text;
}

float linearFromSRGB(float value) {
    // NaN has to be caught before the clamp, because std::clamp hands NaN back unchanged.
    float c = std::isnan(value) ? 0 : std::clamp(value, 0.0f, 1.0f);
    // The sRGB curve is linear near black and a power above that: 0.5 gives (0.555 / 1.055)^2.4,
    // about 0.214, while 0 stays 0 and 1 stays 1.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Identical bytes settle the common case without normalizing. Otherwise both are brought to NFC,
// so "é" as one code point equals "e" plus a combining accent.
bool sameGroomText(const std::string& a, const std::string& b) { return a == b || utf8::nfc(a) == utf8::nfc(b); }

// The four-iterator form returns false for lists of different lengths instead of reading past the
// shorter one. Order counts: {"a", "b"} differs from {"b", "a"}.
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameGroomText);
}

vec3 linearFromSRGB(vec3 color) {
    return {linearFromSRGB(color.x), linearFromSRGB(color.y), linearFromSRGB(color.z)};
}

} // namespace

// MARK: Nested values

void GroomDirection::encode(Encoder& encoder) const {
    // The kind is never written on its own: three numbers imply a vector and a text names the
    // other two, which is how decode tells them apart.
    switch (kind) {
    case Kind::vector: Coding<vec3>::encode(direction, encoder); return;
    case Kind::normal: encoder.singleValueContainer().encode(std::string("normal")); return;
    case Kind::followSurface: encoder.singleValueContainer().encode(std::string("followSurface")); return;
    }
}

// Tries a text first and falls back to a vector, so an error escapes only when the value is
// neither.
GroomDirection GroomDirection::decode(Decoder& decoder) {
    std::optional<std::string> text;
    try {
        text = decoder.singleValueContainer().decode<std::string>();
    } catch (const DecodingError&) {
        // Not a text: it has to be three numbers, and that decode's error is the one reported.
        return vectorDirection(Coding<vec3>::decode(decoder));
    }
    std::string lowered = asciiLowercased(*text);
    // An unknown word is not an error: "Surface" follows the surface, while "up" or a misspelling
    // becomes the normal.
    return lowered == "followsurface" || lowered == "surface" ? followSurface() : normal();
}

// The order of parts matters, and invert is compared even when both masks are otherwise empty.
bool GroomMask::operator==(const GroomMask& other) const {
    return sameGroomText(texture, other.texture) && sameGroomText(vertexPaint, other.vertexPaint) &&
           sameTexts(parts, other.parts) && invert == other.invert;
}

void GroomMask::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(texture, "texture");
    c.encode(vertexPaint, "vertexPaint");
    c.encode(parts, "parts");
    c.encode(invert, "invert");
}

GroomMask GroomMask::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GroomMask mask;
    decodeInto(c, "texture", mask.texture);
    decodeInto(c, "vertexPaint", mask.vertexPaint);
    // Without this test a missing key would throw in both attempts below; with it, missing parts
    // simply stay empty.
    if (c.protocol().hasValue("parts")) {
        try {
            mask.parts = c.decode<std::vector<std::string>>("parts");
        } catch (const DecodingError&) {
            try {
                // A single text becomes a list of one, so "head" reads the same as ["head"].
                mask.parts = {c.decode<std::string>("parts")};
            } catch (const DecodingError&) {
                // Unlike the other mask keys, a wrong kind here, such as a number, is swallowed
                // and the mask keeps loading.
                mask.parts.clear();
            }
        }
    }
    decodeInto(c, "invert", mask.invert);
    return mask;
}

void GroomComb::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(center, "center");
    c.encode(radius, "radius");
    c.encode(direction, "direction");
    c.encode(strength, "strength");
}

// An empty object gives a full-strength downward stroke of radius 0.1 at the origin. A key of the
// wrong kind throws, and through GroomBuild::decode that fails the whole groom.
GroomComb GroomComb::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GroomComb comb;
    decodeInto(c, "center", comb.center);
    decodeInto(c, "radius", comb.radius);
    decodeInto(c, "direction", comb.direction);
    decodeInto(c, "strength", comb.strength);
    return comb;
}

void GroomCut::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(center, "center");
    c.encode(radius, "radius");
    c.encode(length, "length");
    c.encode(strength, "strength");
}

// A stroke that omits length keeps 0, so at the default strength of 1 it asks for fur cut down to
// nothing.
GroomCut GroomCut::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GroomCut cut;
    decodeInto(c, "center", cut.center);
    decodeInto(c, "radius", cut.radius);
    decodeInto(c, "length", cut.length);
    decodeInto(c, "strength", cut.strength);
    return cut;
}

void GroomLOD::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(shells, "shells");
    c.encode(cards, "cards");
    c.encode(distances, "distances");
}

// A missing list and an empty one differ: without "cards" the three default fractions remain,
// while "cards": [] replaces them and cardLevels then reports one full level.
GroomLOD GroomLOD::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GroomLOD lod;
    decodeInto(c, "shells", lod.shells);
    decodeInto(c, "cards", lod.cards);
    decodeInto(c, "distances", lod.distances);
    return lod;
}

// MARK: The groom build

GroomBuild::GroomBuild(GroomStyle style, float length, float lengthVariation, float density, vec2 thickness,
                       float clumping, float curl, float frizz, float gravity, float stiffness, vec3 rootColor,
                       vec3 tipColor, float colorNoise, float specular, GroomMask mask, GroomDirection combDirection,
                       float combStrength, std::string flowTexture, float wind, int64_t shells, float cardWidth,
                       int64_t cardSegments, int64_t strandsPerCard, GroomLOD lod, std::vector<GroomComb> comb,
                       std::vector<GroomCut> cut, int64_t seed, std::string previewMesh)
    : style(style), length(length), lengthVariation(lengthVariation), density(density), thickness(thickness),
      clumping(clumping), curl(curl), frizz(frizz), gravity(gravity), stiffness(stiffness), rootColor(rootColor),
      tipColor(tipColor), colorNoise(colorNoise), specular(specular), mask(std::move(mask)),
      combDirection(combDirection), combStrength(combStrength), flowTexture(std::move(flowTexture)), wind(wind),
      shells(shells), cardWidth(cardWidth), cardSegments(cardSegments), strandsPerCard(strandsPerCard),
      lod(std::move(lod)), comb(std::move(comb)), cut(std::move(cut)), seed(seed),
      previewMesh(std::move(previewMesh)) {}

// Float members compare with ==, so a build holding a NaN is unequal even to itself. A new field
// must be added here by hand, since the text comparisons rule out a defaulted operator.
bool GroomBuild::operator==(const GroomBuild& o) const {
    return style == o.style && length == o.length && lengthVariation == o.lengthVariation && density == o.density &&
           thickness == o.thickness && clumping == o.clumping && curl == o.curl && frizz == o.frizz &&
           gravity == o.gravity && stiffness == o.stiffness && rootColor == o.rootColor && tipColor == o.tipColor &&
           colorNoise == o.colorNoise && specular == o.specular && mask == o.mask &&
           combDirection == o.combDirection && combStrength == o.combStrength &&
           sameGroomText(flowTexture, o.flowTexture) && wind == o.wind && shells == o.shells &&
           cardWidth == o.cardWidth && cardSegments == o.cardSegments && strandsPerCard == o.strandsPerCard &&
           lod == o.lod && comb == o.comb && cut == o.cut && seed == o.seed && sameGroomText(previewMesh, o.previewMesh);
}

// The ranges guide the editor and can be narrower than what the getters accept: density is offered
// up to 400 here, but strandSpacing works up to 2000.
FieldHintTable GroomBuild::fieldHints() {
    auto numeric = [](double lower, double upper, double step, const char* tooltip) {
        return FieldHints{.range = {{lower, upper}}, .step = step, .tooltip = tooltip};
    };
    // Marked sRGB because colors are stored that way; linearRootColor and linearTipColor convert
    // them later.
    auto colour = [](const char* tooltip) { return FieldHints{.color = true, .srgb = true, .tooltip = tooltip}; };
    // Shared by the nested values: the mask, the comb direction, the detail levels and the two
    // stroke lists.
    const FieldHints hidden{.hidden = true};
    return {
        {"style", FieldHints{.tooltip = "shell: short fur, moss, velvet; cards: longer hair, manes, feathers"}},
        {"length", numeric(0.001, 1, 0.001, "Strand length in meters")},
        {"lengthVariation", numeric(0, 1, 0.01, "How much shorter random strands are")},
        {"density", numeric(0.01, 400, 0.5, "Strands (shell) or cards (cards) per square centimeter")},
        {"thickness",
         FieldHints{.step = 0.01, .tooltip = "Strand thickness at the root and the tip, 0-1 of the strand spacing"}},
        {"clumping", numeric(0, 1, 0.01, "Strands gather into pointed clumps toward their tips")},
        {"curl", numeric(0, 1, 0.01, "Strands spiral")},
        {"frizz", numeric(0, 1, 0.01, "Random wobble along each strand")},
        {"gravity", numeric(0, 1, 0.01, "How much strands droop")},
        {"stiffness", numeric(0, 1, 0.01, "Resists gravity, wind and motion")},
        {"rootColor", colour("Color at the roots")},
        {"tipColor", colour("Color at the tips")},
        {"colorNoise", numeric(0, 1, 0.01, "Per-strand brightness variation")},
        {"specular", numeric(0, 1, 0.01, "Strength of the strand highlights")},
        {"mask", hidden},
        {"combDirection", hidden},
        {"combStrength", numeric(0, 1, 0.01, "How far strands lean toward the comb direction (1: flat)")},
        {"flowTexture",
         FieldHints{.tooltip = "A flow map (red/green: direction in UV space) strands are combed along"}},
        {"wind", numeric(0, 4, 0.05, "Scales the scene's wind on the fur (0: still)")},
        {"shells", numeric(2, 64, 1, "Shells at full detail (shell style)")},
        {"cardWidth", numeric(0.001, 0.2, 0.001, "Card width in meters (cards style)")},
        {"cardSegments", numeric(2, 16, 1, "Segments along each card")},
        {"strandsPerCard", numeric(1, 32, 1, "Strands drawn across each card")},
        {"lod", hidden},
        {"comb", hidden},
        {"cut", hidden},
        {"seed", FieldHints{.step = 1, .tooltip = "Changes where strands and cards grow"}},
        {"previewMesh",
         FieldHints{.tooltip =
                        "What the preview grows the fur on: sphere, cube, capsule, plane or a .meshbuild path"}},
    };
}

float GroomBuild::clampedLength() const {
    // Tested before the clamp so that infinity gives the default 0.03 rather than the upper limit
    // of 2, and NaN does not slip through.
    if (!std::isfinite(length)) return 0.03f;
    return std::clamp(length, 0.0005f, 2.0f);
}

float GroomBuild::strandSpacing() const {
    // The lower limit also keeps the division below away from zero and negative densities.
    float d = std::isfinite(density) ? std::clamp(density, 0.01f, 2000.0f) : 40.0f;
    // A square centimeter holding d strands in a square grid has √d along each 0.01 m side.
    // Density 40 gives about 0.00158 m, and 400 gives 0.0005 m.
    return 0.01f / std::sqrt(d);
}

// An explicit lod.shells list wins and sets the number of levels; the shells field then has no
// effect.
std::vector<int64_t> GroomBuild::shellLevels() const {
    if (!lod.shells.empty()) {
        std::vector<int64_t> levels;
        levels.reserve(lod.shells.size());
        // Listed counts may go down to 1, whereas the derived levels below stop at 2.
        for (int64_t count : lod.shells) levels.push_back(std::clamp<int64_t>(count, 1, 64));
        return levels;
    }
    int64_t c = std::clamp<int64_t>(shells, 2, 64);
    // Each level halves the one before, with a floor of 2: 24 gives 24, 12, 6 and 5 gives 5, 2, 2.
    return {c, std::max<int64_t>(c / 2, 2), std::max<int64_t>(c / 4, 2)};
}

std::vector<float> GroomBuild::cardLevels() const {
    if (lod.cards.empty()) return {1};
    std::vector<float> levels;
    levels.reserve(lod.cards.size());
    // A fraction that is not finite counts as full, and zero or less is raised to 0.02, so no
    // level loses its cards entirely.
    for (float fraction : lod.cards) levels.push_back(std::isfinite(fraction) ? std::clamp(fraction, 0.02f, 1.0f) : 1);
    return levels;
}

std::vector<float> GroomBuild::lodDistances() const {
    std::vector<float> kept;
    for (float distance : lod.distances) {
        if (!std::isfinite(distance) || !(distance > 0)) continue;
        // Compares with the last distance kept, not the previous entry: {6, 4, 5, 14} gives {6,
        // 14}, because 5 is above 4 but not above 6. Equal distances are dropped too.
        if (!kept.empty() && !(distance > kept.back())) continue;
        kept.push_back(distance);
    }
    return kept;
}

vec3 GroomBuild::linearRootColor() const { return linearFromSRGB(rootColor); }
vec3 GroomBuild::linearTipColor() const { return linearFromSRGB(tipColor); }

// A key renamed here but not in decode would be lost without an error, since decode treats it as
// absent and keeps the default.
void GroomBuild::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(style, "style");
    c.encode(length, "length");
    c.encode(lengthVariation, "lengthVariation");
    c.encode(density, "density");
    c.encode(thickness, "thickness");
    c.encode(clumping, "clumping");
    c.encode(curl, "curl");
    c.encode(frizz, "frizz");
    c.encode(gravity, "gravity");
    c.encode(stiffness, "stiffness");
    c.encode(rootColor, "rootColor");
    c.encode(tipColor, "tipColor");
    c.encode(colorNoise, "colorNoise");
    c.encode(specular, "specular");
    c.encode(mask, "mask");
    c.encode(combDirection, "combDirection");
    c.encode(combStrength, "combStrength");
    c.encode(flowTexture, "flowTexture");
    c.encode(wind, "wind");
    c.encode(shells, "shells");
    c.encode(cardWidth, "cardWidth");
    c.encode(cardSegments, "cardSegments");
    c.encode(strandsPerCard, "strandsPerCard");
    c.encode(lod, "lod");
    c.encode(comb, "comb");
    c.encode(cut, "cut");
    c.encode(seed, "seed");
    c.encode(previewMesh, "previewMesh");
}

GroomBuild GroomBuild::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    GroomBuild g;
    decodeInto(c, "style", g.style);
    decodeInto(c, "length", g.length);
    decodeInto(c, "lengthVariation", g.lengthVariation);
    decodeInto(c, "density", g.density);
    // Lenient: two numbers, or one number for root and tip; anything else keeps the default.
    if (c.protocol().hasValue("thickness")) {
        try {
            // The vec2 attempt comes first; a lone number throws there and is retried as a float,
            // so 0.5 becomes {0.5, 0.5}.
            g.thickness = c.decode<vec2>("thickness");
        } catch (const DecodingError&) {
            try {
                float both = c.decode<float>("thickness");
                g.thickness = {both, both};
            } catch (const DecodingError&) {
                // Reads the pair from a fresh build, so the default values stay stated in one
                // place, the member initializer.
                g.thickness = GroomBuild().thickness;
            }
        }
    }
    decodeInto(c, "clumping", g.clumping);
    decodeInto(c, "curl", g.curl);
    decodeInto(c, "frizz", g.frizz);
    decodeInto(c, "gravity", g.gravity);
    decodeInto(c, "stiffness", g.stiffness);
    decodeInto(c, "rootColor", g.rootColor);
    decodeInto(c, "tipColor", g.tipColor);
    decodeInto(c, "colorNoise", g.colorNoise);
    decodeInto(c, "specular", g.specular);
    // Nested values run their own decode. Their leniency applies inside them, but an error they
    // let out ends this decode as well.
    decodeInto(c, "mask", g.mask);
    decodeInto(c, "combDirection", g.combDirection);
    decodeInto(c, "combStrength", g.combStrength);
    decodeInto(c, "flowTexture", g.flowTexture);
    decodeInto(c, "wind", g.wind);
    decodeInto(c, "shells", g.shells);
    decodeInto(c, "cardWidth", g.cardWidth);
    decodeInto(c, "cardSegments", g.cardSegments);
    decodeInto(c, "strandsPerCard", g.strandsPerCard);
    decodeInto(c, "lod", g.lod);
    decodeInto(c, "comb", g.comb);
    decodeInto(c, "cut", g.cut);
    decodeInto(c, "seed", g.seed);
    decodeInto(c, "previewMesh", g.previewMesh);
    return g;
}

std::string GroomBuild::fileData() const { return AssetJSON::encode(*this); }

// Applies the same defaults as decode, so the text "{}" yields a default groom.
GroomBuild GroomBuild::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<GroomBuild>(bytes); }

} // namespace quarn
