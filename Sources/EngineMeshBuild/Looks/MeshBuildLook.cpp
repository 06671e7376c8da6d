/*
 * Turns an author's word into a surface look and gives that look's constant properties. The word
 * lookup, the name list, the titles and part of the physics materials read one raw-value table.
 * Scale and relief depth are tables indexed by the enum's numeric value, so they, the raw values
 * and the enum must keep the same order. The other properties are decided by the look itself, and
 * only edge wear also computes with the caller's colour and band width.
 */
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Math/Finite.h"
#include "EngineMeshBuild/Looks/LookWords.h"

#include <cmath>

#include <utility>

namespace quarn {

namespace {

// Entry 3 is bark because bark's enum value is 3. A look inserted in the enum needs its entry at
// the same place here and in both float tables below, or later looks shift by one.
constexpr std::array<std::string_view, 23> lookRawValues = {
    "wood",    "paintedWood", "planks",   "bark",    "brushedMetal", "polishedMetal", "paintedMetal", "rustyMetal",
    "gold",    "copper",      "brass",    "stone",   "cobblestone",  "concrete",      "brick",        "ceramic",
    "plastic", "rubber",      "glass",    "fabric",  "leather",      "dirt",          "grass"};

using L = MeshBuildLook;
// Words here must already be lower-case letters only, since lookNamed compares them as they stand
// with the reduced text.
constexpr std::pair<std::string_view, L> lookAliases[] = {
    {"ground", L::dirt},           {"soil", L::dirt},           {"mud", L::dirt},
    {"metal", L::brushedMetal},    {"steel", L::brushedMetal},  {"aluminium", L::brushedMetal},
    {"aluminum", L::brushedMetal}, {"iron", L::rustyMetal},     {"rust", L::rustyMetal},
    {"rusty", L::rustyMetal},      {"chrome", L::polishedMetal}, {"mirror", L::polishedMetal},
    {"bricks", L::brick},          {"cloth", L::fabric},        {"canvas", L::fabric},
    {"wooden", L::wood},           {"plank", L::planks},        {"boards", L::planks},
    {"floorboards", L::planks},    {"cobbles", L::cobblestone}, {"cobble", L::cobblestone},
    {"rock", L::stone},            {"porcelain", L::ceramic},   {"bronze", L::brass},
};

} // namespace

std::string_view EnumText<MeshBuildLook>::name(MeshBuildLook value) { return lookRawValues[std::size_t(value)]; }

namespace meshbuild {

std::optional<MeshBuildLook> lookNamed(std::string_view text) {
    const std::string letters = lookWordLetters(text);
    // Raw values are reduced like the text, so "Painted Wood" and "paintedWood" meet as
    // "paintedwood". They go first, so an alias can't take over a raw value.
    for (MeshBuildLook look : EnumText<MeshBuildLook>::allCases)
        if (lookWordLetters(EnumText<MeshBuildLook>::name(look)) == letters) return look;
    for (const auto& [word, look] : lookAliases)
        if (word == letters) return look;
    return std::nullopt;
}

const std::string& lookNameList() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::string list = joinedLookNames(lookRawValues);
    return list;
}

float defaultScale(MeshBuildLook look) {
    static constexpr float scales[23] = {1.0f, 1.0f, 1.2f, 0.8f, 0.6f, 1.5f, 1.0f, 1.0f, 0.6f, 0.6f, 0.6f, 1.2f,
                                         1.2f, 2.0f, 0.9f, 0.6f, 0.5f, 0.3f, 1.0f, 0.25f, 0.3f, 1.6f, 1.0f};
    return scales[std::size_t(look)];
}

std::string title(MeshBuildLook look) {
    switch (look) {
    case L::paintedWood: return "Painted wood";
    case L::brushedMetal: return "Brushed metal";
    case L::polishedMetal: return "Polished metal";
    case L::paintedMetal: return "Painted metal";
    case L::rustyMetal: return "Rusty metal";
    case L::dirt: return "Dirt (ground)";
    default: break;
    }
    std::string text(EnumText<MeshBuildLook>::name(look));
    // Relies on raw values starting with a lower-case ASCII letter. Names of several words have
    // cases above, or paintedWood would read "PaintedWood".
    text[0] = char(text[0] - 'a' + 'A');
    return text;
}

float bumpDepth(MeshBuildLook look) {
    static constexpr float depths[23] = {0.0008f, 0.0005f,  0.004f,  0.03f,   0.00012f, 0.00005f, 0.0003f, 0.004f,
                                         0.0002f, 0.0002f,  0.0002f, 0.02f,   0.03f,    0.004f,   0.012f,  0.0004f,
                                         0.00015f, 0.0004f, 0.00005f, 0.0012f, 0.0007f,  0.012f,   0.006f};
    return depths[std::size_t(look)];
}

float defaultOpacity(MeshBuildLook look) { return look == L::glass ? 0.25f : 1.0f; }

// A range test on enum order: the woods and brushedMetal hold values 0 to 4, so reordering the
// enum changes the answer.
bool hasGrain(MeshBuildLook look) { return std::size_t(look) <= std::size_t(L::brushedMetal); }

bool isMetal(MeshBuildLook look) {
    switch (look) {
    case L::brushedMetal:
    case L::polishedMetal:
    case L::rustyMetal:
    case L::gold:
    case L::copper:
    case L::brass: return true;
    default: return false;
    }
}

namespace {

// Three sRGB components made linear by the standard transfer function.
vec3 lin(float r, float g, float b) { return MeshBuildColor::linear(vec3(r, g, b)); }

// Each channel pulled toward the average's luminance by `desaturate`, then
// brightened by `factor`.
vec3 lighter(vec3 average, float factor, float desaturate) {
    // Luminance of linear colour. For (0.4, 0.2, 0.1) it is 0.235, so factor 1.45 and desaturate
    // 0.2 turn red into (0.4 - 0.2 × 0.165) × 1.45 = 0.53. The name hides the enum alias L inside
    // this function.
    const float L = 0.2126f * average.x + 0.7152f * average.y + 0.0722f * average.z;
    auto channel = [&](float c) { return (c + desaturate * (L - c)) * factor; };
    return {channel(average.x), channel(average.y), channel(average.z)};
}

} // namespace

std::optional<EdgeWear> edgeWear(MeshBuildLook look, vec3 average, float width) {
    average = finiteOrZero(average);
    // A NaN would pass through std::max below and reach the frequency.
    if (std::isnan(width)) width = 0;
    // Wider bands get a lower frequency: width 0.01 gives 1 / 0.015, about 67. The floor caps it
    // at 10000 for zero or negative widths and prevents a division by zero.
    const float frequency = 1 / std::max(1.5f * width, 0.0001f);
    switch (look) {
    case L::wood:
    case L::planks:
    case L::bark: return EdgeWear(lighter(average, 1.45f, 0.2f), 0.55f, 0, frequency, 0.33f);
    // Bare wood under the paint has a fixed colour, so the average is not used; painted and rusty
    // metal do the same.
    case L::paintedWood: return EdgeWear(lin(0.62f, 0.46f, 0.30f), 0.6f, 0, frequency, 1);
    case L::brushedMetal:
    case L::polishedMetal:
    case L::gold:
    case L::copper:
    case L::brass: return EdgeWear(average * 1.12f, 0.08f, 1, frequency, 0);
    case L::paintedMetal: return EdgeWear(lin(0.62f, 0.62f, 0.64f), 0.3f, 1, frequency, 1);
    case L::rustyMetal: return EdgeWear(lin(0.6f, 0.58f, 0.56f), 0.22f, 1, frequency, 0.33f);
    case L::stone:
    case L::cobblestone:
    case L::concrete:
    case L::brick: return EdgeWear(lighter(average, 1.6f, 0.3f), 0.7f, 0, frequency, 0.33f);
    case L::ceramic:
    case L::plastic:
    case L::rubber:
    case L::fabric:
    case L::leather:
        return EdgeWear(lighter(average, 1.3f, 0.3f), look == L::ceramic ? 0.2f : 0.5f, 0, frequency, 0);
    case L::glass:
    case L::dirt:
    case L::grass: return std::nullopt;
    }
    return std::nullopt;
}

// Only the look decides whether a value exists, so the grey and the zero width are placeholders.
bool wearsEdges(MeshBuildLook look) { return edgeWear(look, vec3(0.5f, 0.5f, 0.5f), 0).has_value(); }

std::string_view physicsMaterial(MeshBuildLook look) {
    switch (look) {
    case L::wood:
    case L::paintedWood:
    case L::planks:
    case L::bark: return "wood";
    case L::brushedMetal:
    case L::polishedMetal:
    case L::paintedMetal:
    case L::rustyMetal:
    case L::gold:
    case L::copper:
    case L::brass: return "metal";
    case L::stone:
    case L::cobblestone: return "stone";
    case L::fabric:
    case L::leather: return "fabric";
    default: return EnumText<MeshBuildLook>::name(look);
    }
}

} // namespace meshbuild
} // namespace quarn
