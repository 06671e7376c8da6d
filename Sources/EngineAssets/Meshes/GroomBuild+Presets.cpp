/*
 * Keeps a table of ready-made groom settings and expands a row into a complete GroomBuild on
 * request. The listing, the summary lookup and the preset lookup all walk the same table, so a new
 * row appears in all three at once. Summaries are found by the exact name, presets by a looser
 * match against the row's aliases. The table is shared and constant; a preset is handed out as a
 * fresh value that the caller may change.
 */
#include "EngineAssets/Meshes/GroomBuild.h"

#include "EngineCore/Text/UTF8.h"


namespace quarn {

namespace {

// The fields in which the presets differ; the rest are the defaults with
// an empty mask, no strokes, seed 1 and the sphere preview.
struct PresetRow {
    // Rows are filled by position, so the order of these members is the order of the values in the
    // table. Inserting or swapping a member shifts the values after it, and neighbouring floats
    // would still compile.
    const char* name;
    const char* summary;
    // Written in lower case with letters alone, since that is the form preset reduces its input
    // to; an alias with a space, digit or hyphen would never match. The row's own name must be
    // repeated here in that form, as "shortfur" is for shortFur.
    std::vector<std::string> aliases;
    GroomStyle style;
    float length, lengthVariation, density;
    vec2 thickness;
    float clumping, curl, frizz, gravity, stiffness;
    vec3 rootColor, tipColor;
    float colorNoise, specular;
    GroomDirection combDirection;
    float combStrength, wind;
    int64_t shells;
    float cardWidth;
    int64_t cardSegments, strandsPerCard;
    // Empty in some rows. Where given, it starts at the row's shells and halves twice, as in 32,
    // 16, 8 for shaggyFur, so a change to shells belongs here too.
    std::vector<int64_t> lodShells;
    std::vector<float> lodDistances;
};

using D = GroomDirection;
constexpr GroomStyle shell = GroomStyle::shell, cards = GroomStyle::cards;

// Built on first use, thread-safely, so no other static depends on its order.
const std::vector<PresetRow>& presetRows() {
    // To read a row's tail, take shortFur: 0.35 is combStrength, 1 wind, 24 shells, 0.012
    // cardWidth, 6 cardSegments, 8 strandsPerCard, then an empty lodShells and the distances 6,
    // 14, 30. Shell rows carry card values as well, and card rows a shell count, because no
    // position can be skipped.
    static const std::vector<PresetRow> rows = {
    {"shortFur",
     "Short dense animal fur (cats, rodents, plush). 24 shells; budget ~1.5 ms GPU for a creature filling a third of "
     "a 1440p view.",
     {"shortfur", "fur"}, shell, 0.025f, 0.3f, 60, {0.75f, 0.1f}, 0.15f, 0, 0.1f, 0.2f, 0.6f, {0.3f, 0.2f, 0.12f},
     {0.78f, 0.62f, 0.42f}, 0.2f, 0.5f, D::followSurface(), 0.35f, 1, 24, 0.012f, 6, 8, {}, {6, 14, 30}},
    {"shaggyFur",
     "Long clumped shaggy fur (bears, sheepdogs, yetis). 32 shells; budget ~2 ms for a creature filling a third of a "
     "1440p view (measured 1.8 ms in the fur scene, 4.6 ms filling the view).",
     {"shaggyfur", "shaggy"}, shell, 0.07f, 0.4f, 25, {0.9f, 0.1f}, 0.55f, 0.15f, 0.3f, 0.6f, 0.3f,
     {0.18f, 0.13f, 0.1f}, {0.55f, 0.44f, 0.33f}, 0.3f, 0.5f, D::followSurface(), 0.4f, 1, 32, 0.012f, 6, 8,
     {32, 16, 8}, {6, 14, 30}},
    {"velvet", "Very short fine pile (velvet, felt, peach skin). 8 shells; budget ~0.5 ms.", {"velvet", "velvetmoss"},
     shell, 0.004f, 0.1f, 200, {0.7f, 0.5f}, 0, 0, 0, 0, 1, {0.35f, 0.05f, 0.12f}, {0.6f, 0.12f, 0.22f}, 0.05f, 0.8f,
     D::normal(), 0.5f, 0, 8, 0.012f, 6, 8, {8, 4, 2}, {3, 8, 16}},
    {"moss", "Moss and lichen on rocks and logs, swaying a little in the wind. 12 shells; budget ~1 ms for a few rocks "
             "in view.",
     {"moss"}, shell, 0.018f, 0.5f, 30, {0.9f, 0.35f}, 0.35f, 0.1f, 0.35f, 0.05f, 0.7f, {0.12f, 0.17f, 0.05f},
     {0.42f, 0.55f, 0.16f}, 0.35f, 0.15f, D::normal(), 0.5f, 0.6f, 12, 0.012f, 6, 8, {12, 6, 3}, {8, 18, 40}},
    {"tufts",
     "Grass-like tufts for lawns and meadows (terrain scatter, ground patches). 16 shells; budget ~1.5 ms for a patch "
     "filling a third of the view.",
     {"tufts", "grass", "grasstufts", "grasslike", "grassliketufts"}, shell, 0.09f, 0.5f, 6, {0.9f, 0.05f}, 0.6f, 0,
     0.15f, 0.15f, 0.5f, {0.12f, 0.2f, 0.06f}, {0.55f, 0.68f, 0.25f}, 0.3f, 0.2f, D::normal(), 0.5f, 1.5f, 16, 0.012f,
     6, 8, {16, 8, 4}, {8, 18, 40}},
    {"straightHair",
     "Straight shoulder-length hair on a scalp. Cards; budget ~1 ms for ~1500 cards (measured 2 ms for a head filling "
     "a quarter of a 1440p view).",
     {"straighthair", "hair"}, cards, 0.25f, 0.15f, 1.5f, {0.6f, 0.35f}, 0.2f, 0, 0.05f, 0.85f, 0.3f,
     {0.2f, 0.13f, 0.08f}, {0.42f, 0.29f, 0.17f}, 0.15f, 0.7f, D::followSurface(), 0.9f, 0.8f, 24, 0.014f, 8, 10, {},
     {6, 14, 30}},
    {"ponytail", "Hair gathered back and down into a tail. Cards; budget ~1 ms.", {"ponytail"}, cards, 0.3f, 0.1f, 1.5f,
     {0.6f, 0.3f}, 0.6f, 0, 0.05f, 0.7f, 0.35f, {0.35f, 0.2f, 0.08f}, {0.62f, 0.42f, 0.2f}, 0.15f, 0.7f,
     D::vectorDirection({0, -0.4f, -1}), 0.85f, 0.8f, 24, 0.014f, 10, 10, {}, {6, 14, 30}},
    {"mane", "A thick mane or beard of clumped cards. Cards; budget ~1.5 ms.", {"mane", "beard"}, cards, 0.18f, 0.35f,
     1.2f, {0.8f, 0.2f}, 0.7f, 0.1f, 0.25f, 0.5f, 0.35f, {0.25f, 0.14f, 0.06f}, {0.6f, 0.38f, 0.16f}, 0.25f, 0.5f,
     D::followSurface(), 0.45f, 1, 24, 0.02f, 7, 12, {}, {6, 14, 30}},
    {"feathers", "Broad flat feather cards lying along the body. Cards; budget ~1 ms.", {"feathers", "feather"}, cards,
     0.08f, 0.2f, 0.6f, {1, 0.7f}, 0, 0, 0.02f, 0.2f, 0.8f, {0.85f, 0.85f, 0.82f}, {0.35f, 0.45f, 0.6f}, 0.1f, 0.4f,
     D::vectorDirection({0, -0.3f, -1}), 0.9f, 0.5f, 24, 0.04f, 3, 24, {}, {6, 14, 30}},
    };
    return rows;
}

// Copies the row field by field and sets the shared values explicitly. A member added to PresetRow
// has no effect until it is copied here.
GroomBuild build(const PresetRow& row) {
    GroomBuild b;
    b.style = row.style;
    b.length = row.length;
    b.lengthVariation = row.lengthVariation;
    b.density = row.density;
    b.thickness = row.thickness;
    b.clumping = row.clumping;
    b.curl = row.curl;
    b.frizz = row.frizz;
    b.gravity = row.gravity;
    b.stiffness = row.stiffness;
    b.rootColor = row.rootColor;
    b.tipColor = row.tipColor;
    b.colorNoise = row.colorNoise;
    b.specular = row.specular;
    b.mask = GroomMask();
    b.combDirection = row.combDirection;
    b.combStrength = row.combStrength;
    b.flowTexture.clear();
    b.wind = row.wind;
    b.shells = row.shells;
    b.cardWidth = row.cardWidth;
    b.cardSegments = row.cardSegments;
    b.strandsPerCard = row.strandsPerCard;
    // The middle list is the same for all presets; the shell counts and distances come from the
    // row.
    b.lod = GroomLOD(row.lodShells, {1, 0.5f, 0.25f}, row.lodDistances);
    b.comb.clear();
    b.cut.clear();
    // A fixed seed, so asking twice for the same preset gives the same settings.
    b.seed = 1;
    b.previewMesh = "sphere";
    return b;
}

} // namespace

// The names come in table order and in their original spelling, which is the one presetSummary
// expects.
const std::vector<std::string>& GroomBuild::presetNames() {
    // A function-local static: initialised once, thread-safely.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const PresetRow& row : presetRows()) list.emplace_back(row.name);
        return list;
    }();
    return names;
}

// Compares exactly, case included: "shortFur" finds its summary, while "shortfur" and the alias
// "fur" give an empty string.
std::string GroomBuild::presetSummary(std::string_view name) {
    for (const PresetRow& row : presetRows())
        if (name == row.name) return row.summary;
    return {};
}

// Reduces the name to its lower-case letters and looks for that among the aliases: "Shaggy Fur"
// and "shaggy-fur" both become "shaggyfur" and find the shaggyFur row.
std::optional<GroomBuild> GroomBuild::preset(std::string_view name) {
    const std::string lowered = utf8::lowercased(name);
    std::string letters;
    for (std::size_t i = 0; i < lowered.size();) {
        // decode moves i past the character it reads; the loop has no other step.
        const char32_t scalar = utf8::decode(lowered, i);
        if (utf8::isLetter(scalar)) utf8::append(letters, scalar);
    }
    // The first matching row wins, so an alias should appear in one row. A name without letters
    // leaves an empty string, which equals no alias, and ends in nullopt.
    for (const PresetRow& row : presetRows())
        for (const std::string& alias : row.aliases)
            if (letters == alias) return build(row);
    return std::nullopt;
}

} // namespace quarn
