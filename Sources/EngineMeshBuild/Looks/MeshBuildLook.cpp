#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include "EngineMeshBuild/Looks/LookWords.h"

#include <utility>

namespace quarn {

namespace {

constexpr std::array<std::string_view, 23> lookRawValues = {
    "wood",    "paintedWood", "planks",   "bark",    "brushedMetal", "polishedMetal", "paintedMetal", "rustyMetal",
    "gold",    "copper",      "brass",    "stone",   "cobblestone",  "concrete",      "brick",        "ceramic",
    "plastic", "rubber",      "glass",    "fabric",  "leather",      "dirt",          "grass"};

using L = MeshBuildLook;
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

std::optional<MeshBuildLook> EnumText<MeshBuildLook>::fromName(std::string_view text) {
    for (MeshBuildLook look : allCases)
        if (name(look) == text) return look;
    return std::nullopt;
}

namespace meshbuild {

std::optional<MeshBuildLook> lookNamed(std::string_view text) {
    const std::string letters = lookWordLetters(text);
    for (MeshBuildLook look : EnumText<MeshBuildLook>::allCases)
        if (lookWordLetters(EnumText<MeshBuildLook>::name(look)) == letters) return look;
    for (const auto& [word, look] : lookAliases)
        if (word == letters) return look;
    return std::nullopt;
}

const std::string& lookNameList() {
    static const std::string list = joinedLookNames(lookRawValues);
    return list;
}

float defaultScale(MeshBuildLook look) {
    static constexpr float scales[23] = {1.0f, 1.0f, 1.2f, 0.8f, 0.6f, 1.5f, 1.0f, 1.0f, 0.6f, 0.6f, 0.6f, 1.2f,
                                         1.2f, 2.0f, 0.9f, 0.6f, 0.5f, 0.3f, 1.0f, 0.25f, 0.3f, 1.6f, 1.0f};
    return scales[std::size_t(look)];
}

bool wearsEdges(MeshBuildLook look) { return look != L::glass && look != L::dirt && look != L::grass; }

} // namespace meshbuild
} // namespace quarn
