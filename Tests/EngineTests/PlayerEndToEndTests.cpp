// The player program from outside: on the test display and the first
// Vulkan GPU, on its default pack, as scripts/run starts it.
#include "Engine/Packaging/GameExportReport.h"
#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "Support/TestDisplay.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unordered_map>

using namespace quarn;
using quarn::test::TemporaryFolder;

namespace {

struct PlayerOutcome {
    int status = -1;
    std::string out, err;
};

/// Runs a program (the first argument) with the environment variables set,
/// or unset where none, in `workingFolder` when one is given; its output and
/// errors are kept in `folder`.
PlayerOutcome runProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::optional<std::string>>>& environment,
                         const TemporaryFolder& folder, const std::filesystem::path& workingFolder = {}) {
    auto outPath = folder.path() / "stdout.txt", errPath = folder.path() / "stderr.txt";
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        for (const auto& [name, value] : environment) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(125);
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) _exit(124);
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(126);
    }
    PlayerOutcome o;
    int status = 0;
    waitpid(child, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = quarn::test::readText(outPath);
    o.err = quarn::test::readText(errPath);
    return o;
}

/// Runs the player with `arguments` and extra environment variables, at
/// `quality` (the images these tests know are of the high tier); none
/// leaves the player to choose.
PlayerOutcome runPlayer(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const TemporaryFolder& folder, const std::optional<std::string>& quality = "high") {
    std::vector<std::string> command{QUARN_PLAYER_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::pair<std::string, std::optional<std::string>>> variables{{"ENGINE_QUALITY", quality}};
    variables.insert(variables.end(), environment.begin(), environment.end());
    return runProgram(command, variables, folder);
}

/// The sanitizer's options with leak reports off: the Vulkan driver leaves a
/// few allocations behind when the player's instance goes, which in a
/// sanitized build would fail the player's exit.
[[maybe_unused]] std::string leakQuietSanitizerOptions() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
}

/// Why the player cannot open its window here, if it cannot; on CI that
/// fails the test. Otherwise starts the test display.
[[maybe_unused]] std::optional<std::string> playerDisplayMissing() {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") ADD_FAILURE() << *reason;
        return reason;
    }
    quarn::test::startTestDisplay();
    return std::nullopt;
}

int occurrencesIn(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

#ifdef QUARN_EXPORT_PATH
/// Cooks the scenes (the first starts the pack) and the project's own
/// includes into `pack` with quarn-export; whether it succeeded.
bool cookPack(const std::filesystem::path& project, const std::filesystem::path& pack,
              const std::vector<std::string>& scenes) {
    std::string command = std::string(QUARN_EXPORT_PATH) + " --cook '" + project.string() + "' --out '" +
                          pack.parent_path().string() + "' --pack-name '" + pack.stem().string() + "' --quiet";
    for (const std::string& scene : scenes) command += " --scene '" + scene + "'";
    return std::system((command + " > /dev/null").c_str()) == 0;
}

/// A project's scenes: the hub first, the others in path order.
std::vector<std::string> hubFirstScenes(const std::filesystem::path& project) {
    const std::filesystem::path assets = project / "Assets";
    std::vector<std::string> scenes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(assets))
        if (entry.is_regular_file() && entry.path().extension() == ".scene")
            scenes.push_back(entry.path().lexically_relative(assets).generic_string());
    std::sort(scenes.begin(), scenes.end());
    auto hub = std::find(scenes.begin(), scenes.end(), "Scenes/hub.scene");
    if (hub != scenes.end()) std::rotate(scenes.begin(), hub, hub + 1);
    return scenes;
}
#endif

} // namespace

TEST(PlayerEndToEnd, VersionAndAMissingPack) {
    TemporaryFolder folder;
    PlayerOutcome version = runPlayer({"--version"}, {}, folder);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("Quarn ", 0), 0u);
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
    EXPECT_EQ(version.err, "");
    PlayerOutcome missing = runPlayer({"--pack", "nothing.pack"}, {}, folder);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothing.pack"), std::string::npos) << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
    PlayerOutcome bad = runPlayer({"--size", "0x1"}, {}, folder);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "--size takes <w>x<h>\n");
}

#ifdef QUARN_EXPORT_PATH
namespace {

/// The engine's own start scene, cooked from its fixture project (a copy:
/// the cook opens the project's database beside it); empty if the cook fails.
std::filesystem::path startPack(const TemporaryFolder& folder) {
    const std::filesystem::path project = folder.path() / "StartProject";
    std::filesystem::copy(std::filesystem::path(QUARN_FIXTURES_DIR) / "StartProject", project,
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path pack = folder.path() / "Start.pack";
    return cookPack(project, pack, {"Scenes/Start.scene"}) ? pack : std::filesystem::path();
}

} // namespace

TEST(PlayerEndToEnd, StartSceneScreenshot) {
    if (auto reason = playerDisplayMissing()) GTEST_SKIP() << *reason;
    TemporaryFolder folder;
    auto shot = folder.path() / "out.png";
    const std::string quiet = leakQuietSanitizerOptions();
    const std::filesystem::path pack = startPack(folder);
    ASSERT_FALSE(pack.empty());
    PlayerOutcome o = runPlayer({"--pack", pack.string()},
                          {{"ENGINE_SCREENSHOT", shot.string()}, {"ENGINE_SCREENSHOT_FRAME", "3"}, {"ASAN_OPTIONS", quiet}},
                          folder);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("Saved screenshot to " + shot.string() + "\nAverages over 4 frames: ", 0), 0u) << o.out;
    EXPECT_NE(o.err.find("Engine: quitting after 4 frames: the ENGINE_SCREENSHOT frame was saved\n"),
              std::string::npos)
        << o.err;
    std::string bytes = quarn::test::readText(shot);
    Image image = ImageDecoder::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_GT(image.width(), 0);
    auto snapped = PostProcessMath::snappedToSRGB8({0.05f, 0.05f, 0.08f, 1});
    auto srgb = [](float c) {
        double s = c <= 0.0031308f ? 12.92 * c : 1.055 * std::pow(double(c), 1.0 / 2.4) - 0.055;
        return int(std::lround(s * 255));
    };
    const auto& px = image.pixels();
    // The sky above the ground keeps the camera's clear colour.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(int(px[size_t(c)]), srgb(snapped[c]), 1) << c;
    // The start scene's cube, by fraction of the frame: its sunward top is
    // lit well above the clear colour, and brighter than its front.
    auto luminance = [&](double u, double v) {
        size_t at = (size_t(v * double(image.height())) * size_t(image.width()) + size_t(u * double(image.width()))) * 4;
        return int(px[at]) + int(px[at + 1]) + int(px[at + 2]);
    };
    int clear = luminance(0, 0);
    int top = luminance(0.445, 0.472), front = luminance(0.445, 0.54);
    EXPECT_GT(top, clear + 300) << top << " against " << clear;
    EXPECT_GT(front, clear + 150) << front << " against " << clear;
    EXPECT_GT(top, front) << top << " against " << front;
    // And the whole start scene as it was last looked at.
    quarn::test::expectMatchesReference(image, "player_start");
}

// On a device that runs on the CPU the player starts at the low tier, and
// says so once; ENGINE_QUALITY=high keeps it at high.
TEST(PlayerEndToEnd, ADeviceOnTheCPUStartsTheLowTier) {
    if (auto reason = playerDisplayMissing()) GTEST_SKIP() << *reason;
    TemporaryFolder folder;
    const std::filesystem::path pack = startPack(folder);
    ASSERT_FALSE(pack.empty());
    const std::string quiet = leakQuietSanitizerOptions();
    const std::string told = "on a software device: low tier, render scale";
    const bool onCPU = VulkanRenderDevice::preferredDeviceRunsOnCPU();
    for (const std::optional<std::string>& quality : {std::optional<std::string>(), std::optional<std::string>("high")}) {
        auto shot = folder.path() / "out.png";
        PlayerOutcome o = runPlayer({"--pack", pack.string(), "--size", "320x180"},
                                    {{"ENGINE_SCREENSHOT", shot.string()}, {"ENGINE_SCREENSHOT_FRAME", "1"},
                                     {"ENGINE_AUDIO", "off"}, {"ASAN_OPTIONS", quiet}},
                                    folder, quality);
        EXPECT_EQ(o.status, 0) << o.err;
        const size_t lines = size_t(occurrencesIn(o.err, told));
        EXPECT_EQ(lines, onCPU && !quality ? 1u : 0u) << (quality ? *quality : "default") << ": " << o.err;
    }
}

// The start scene at the tier a device that runs on the CPU starts at (low,
// drawn at half the 1280x720 window's size), as it was last looked at.
// Asked for by name, any device draws that picture; on the CPU the
// automatic choice draws it too, the same to the byte.
TEST(PlayerEndToEnd, TheStartSceneAtTheSoftwareTierMatchesItsPicture) {
    if (auto reason = playerDisplayMissing()) GTEST_SKIP() << *reason;
    TemporaryFolder folder;
    const std::filesystem::path pack = startPack(folder);
    ASSERT_FALSE(pack.empty());
    const std::string quiet = leakQuietSanitizerOptions();
    auto shoot = [&](const std::string& name, const std::optional<std::string>& quality,
                     std::vector<std::pair<std::string, std::string>> environment) {
        const auto shot = folder.path() / (name + ".png");
        environment.insert(environment.end(), {{"ENGINE_SCREENSHOT", shot.string()},
                                               {"ENGINE_SCREENSHOT_FRAME", "3"},
                                               {"ENGINE_AUDIO", "off"},
                                               {"ASAN_OPTIONS", quiet}});
        PlayerOutcome o = runPlayer({"--pack", pack.string()}, environment, folder, quality);
        EXPECT_EQ(o.status, 0) << name << ": " << o.err;
        const std::string bytes = quarn::test::readText(shot);
        return ImageDecoder::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    };
    const Image asked = shoot("asked", "low", {{"ENGINE_RESOLUTION", "2x"}});
    // The frame is saved at the size it is drawn at.
    ASSERT_EQ(asked.width(), 640);
    ASSERT_EQ(asked.height(), 360);
    quarn::test::expectCloseToReference(asked, "player_start_software");
    if (!VulkanRenderDevice::preferredDeviceRunsOnCPU()) return;
    const Image automatic = shoot("automatic", std::nullopt, {});
    ASSERT_EQ(automatic.width(), asked.width());
    EXPECT_TRUE(automatic.pixels() == asked.pixels()) << "the automatic tier draws another picture";
}
namespace {

/// A pack of one hub scene holding the game's root, cooked from a project.
std::filesystem::path duskmerePack(const TemporaryFolder& folder, const std::string& name, bool skipTitle) {
    const std::filesystem::path project = folder.path() / name;
    std::filesystem::create_directories(project / "Assets" / "Scenes");
    quarn::test::writeText(project / "Project.json",
                           R"({"format": "Quarn.Project", "name": "Duskmere", "version": 1,
                               "runtime": {"window": {"width": 1280, "height": 720, "title": "Duskmere"}}})");
    quarn::test::writeText(
        project / "Assets" / "Scenes" / "hub.scene",
        std::string(R"({"entities":[{"components":{"DuskmereGameRoot":{"map":"hub","skipTitle":)") +
            (skipTitle ? "true" : "false") +
            R"(,"startMap":""},"Name":{"value":"Game"}},"id":0}],"format":"Quarn.Scene","version":2})");
    const std::filesystem::path pack = folder.path() / (name + ".pack");
    if (!cookPack(project, pack, {"Scenes/hub.scene"})) return {};
    return pack;
}

Image screenshot(const std::filesystem::path& pack, const TemporaryFolder& folder, const std::string& name,
                 const std::string& frame) {
    const auto shot = folder.path() / (name + ".png");
    const std::string quiet = leakQuietSanitizerOptions();
    PlayerOutcome o = runPlayer({"--pack", pack.string()},
                                {{"ENGINE_SCREENSHOT", shot.string()},
                                 {"ENGINE_SCREENSHOT_FRAME", frame},
                                 {"ENGINE_AUDIO", "off"},
                                 {"DUSKMERE_DATA_DIR", std::string(QUARN_FIXTURES_DIR) + "/Duskmere/Data"},
                                 {"DUSKMERE_SAVE_DIR", (folder.path() / "Saves").string()},
                                 {"ASAN_OPTIONS", quiet}},
                                folder);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string bytes = quarn::test::readText(shot);
    return ImageDecoder::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace

TEST(PlayerEndToEnd, DuskmereTitleAndHUDScreenshots) {
    if (auto reason = playerDisplayMissing()) GTEST_SKIP() << *reason;
    TemporaryFolder folder;
    const std::filesystem::path titlePack = duskmerePack(folder, "Title", false);
    const std::filesystem::path playPack = duskmerePack(folder, "Play", true);
    ASSERT_FALSE(titlePack.empty());
    ASSERT_FALSE(playPack.empty());

    auto at = [](const Image& image, int x, int y) {
        const size_t i = (size_t(y) * size_t(image.width()) + size_t(x)) * 4;
        return std::array<int, 3>{image.pixels()[i], image.pixels()[i + 1], image.pixels()[i + 2]};
    };
    // The title: the lower line of the name, in gold, around the centre.
    Image title = screenshot(titlePack, folder, "title", "3");
    ASSERT_EQ(title.width(), 1280);
    ASSERT_EQ(title.height(), 720);
    const float s = 720.0f / 1080;
    const int top = int(0.12f * 720 + 120 * s + 80 * s), bottom = int(0.12f * 720 + 120 * s + 80 * s + 104 * s);
    int lowest = 765, highest = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 640 - 150; x < 640 + 150; ++x) {
            const auto p = at(title, x, y);
            lowest = std::min(lowest, p[0] + p[1] + p[2]);
            highest = std::max(highest, p[0] + p[1] + p[2]);
        }
    EXPECT_GT(highest - lowest, 150) << "the title's text region is blank";

    // Playing: the three starting hearts, untextured squares of white at 0.6,
    // at (28 + 62i, 24) with side 56 in reference units.
    Image play = screenshot(playPack, folder, "play", "90");
    ASSERT_EQ(play.width(), 1280);
    for (int i = 0; i < 3; ++i) {
        const int x = int((28 + 62 * float(i) + 28) * s), y = int((24 + 28) * s);
        const auto centre = at(play, x, y);
        for (int c = 0; c < 3; ++c) EXPECT_GT(centre[size_t(c)], 140) << "heart " << i << " channel " << c;
        // Just above the heart row lies the world, darker than the hearts.
        const auto above = at(play, x, int(6 * s));
        EXPECT_LT(above[0] + above[1] + above[2], centre[0] + centre[1] + centre[2]) << "heart " << i;
    }
}
#endif

#ifdef QUARN_EXPORT_PATH
namespace {

// A start scene where a cube travels along a camera path, a rig follows it
// from behind and a point light beside it flickers; posts stand still on
// both sides, so a moving view shows.
constexpr const char* followScene = R"({"format": "Quarn.Scene", "version": 2, "entities": [
  {"id": 0, "components": {"Name": {"value": "Camera"},
    "Camera": {"clearColor": [0.05, 0.05, 0.08, 1], "far": 200, "fovY": 1.0471976, "isActive": true, "near": 0.1,
               "reversedZ": false},
    "Transform": {"position": [0, 3, 8], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}},
  {"id": 1, "components": {"Name": {"value": "Sun"},
    "DirectionalLight": {"castsShadows": false, "color": [1, 1, 1], "direction": [0.5, -1, -0.6], "intensity": 1.3},
    "Transform": {"position": [0, 10, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}},
  {"id": 2, "components": {"Name": {"value": "Ground"},
    "MeshRenderer": {"material": "default", "mesh": "plane", "tint": [0.45, 0.5, 0.4]},
    "Transform": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [40, 1, 40]}}},
  {"id": 3, "uid": "000000000000000000000000000000a1", "components": {"Name": {"value": "Mover"},
    "MeshRenderer": {"material": "default", "mesh": "cube", "tint": [0.9, 0.9, 0.9]},
    "CameraPath": {"points": [[-6, 0.5, 0], [6, 0.5, 0]], "duration": 6},
    "Transform": {"position": [-6, 0.5, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}},
  {"id": 4, "components": {"Name": {"value": "Rig"},
    "CameraRig": {"target": {"$ref": "000000000000000000000000000000a1"}, "collision": false, "blendTime": 0,
                  "distance": 5, "yaw": 150},
    "Transform": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}},
  {"id": 5, "components": {"Name": {"value": "Lamp"},
    "PointLight": {"color": [1, 0.6, 0.3], "intensity": 8, "range": 6},
    "LightFlicker": {"style": "strobe", "speed": 20, "dropout": 0.5, "seed": 3},
    "Transform": {"position": [0, 2, 1], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}},
  {"id": 6, "components": {"Name": {"value": "Post West"},
    "MeshRenderer": {"material": "default", "mesh": "cube", "tint": [0.8, 0.3, 0.2]},
    "Transform": {"position": [-3, 1, -4], "rotation": [0, 0, 0, 1], "scale": [0.5, 2, 0.5]}}},
  {"id": 7, "components": {"Name": {"value": "Post East"},
    "MeshRenderer": {"material": "default", "mesh": "cube", "tint": [0.2, 0.3, 0.8]},
    "Transform": {"position": [3, 1, -4], "rotation": [0, 0, 0, 1], "scale": [0.5, 2, 0.5]}}}
]})";

std::filesystem::path followPack(const TemporaryFolder& folder) {
    const std::filesystem::path project = folder.path() / "Follow";
    std::filesystem::create_directories(project / "Assets" / "Scenes");
    quarn::test::writeText(project / "Project.json",
                           R"({"format": "Quarn.Project", "name": "Follow", "version": 1,
                               "runtime": {"window": {"width": 640, "height": 360, "title": "Follow"}}})");
    quarn::test::writeText(project / "Assets" / "Scenes" / "Follow.scene", followScene);
    const std::filesystem::path pack = folder.path() / "Follow.pack";
    if (!cookPack(project, pack, {"Scenes/Follow.scene"})) return {};
    return pack;
}

} // namespace

TEST(PlayerEndToEnd, ACameraRigFollowsAMovingCube) {
    if (auto reason = playerDisplayMissing()) GTEST_SKIP() << *reason;
    TemporaryFolder folder;
    const std::filesystem::path pack = followPack(folder);
    ASSERT_FALSE(pack.empty());
    Image early = screenshot(pack, folder, "early", "2");
    Image late = screenshot(pack, folder, "late", "90");
    ASSERT_GT(early.width(), 0);
    ASSERT_EQ(early.width(), late.width());
    ASSERT_EQ(early.height(), late.height());
    // The view moved with the cube: the posts and the ground's far edge sit
    // elsewhere in the frame.
    int64_t changed = 0;
    for (size_t i = 0; i + 3 < early.pixels().size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d += std::abs(int(early.pixels()[i + c]) - int(late.pixels()[i + c]));
        changed += d > 30;
    }
    EXPECT_GT(changed, int64_t(early.width()) * early.height() / 100);
}
#endif

#ifdef QUARN_EXPORT_PATH
namespace {

/// The game's own project, with one more scene per zone whose root skips the
/// title and starts a new game there, cooked into a pack as the build cooks
/// the game's.
std::filesystem::path projectShotPack(const TemporaryFolder& folder, const std::vector<std::string>& maps) {
    const std::filesystem::path source = std::filesystem::path(QUARN_SOURCES_DIR) / "DuskmerePlayer" / "DefaultProject";
    const std::filesystem::path project = folder.path() / "Project";
    std::filesystem::create_directories(project);
    std::filesystem::copy_file(source / "Project.json", project / "Project.json");
    std::filesystem::copy(source / "Assets", project / "Assets", std::filesystem::copy_options::recursive);
    for (const std::string& zone : maps) {
        JSONValue scene = JSONValue::parse(quarn::test::readText(project / "Assets" / "Scenes" / (zone + ".scene")));
        bool rooted = false;
        for (JSONValue& entity : *(*scene.asObject())["entities"].asArray())
            if (JSONValue* root = (*(*entity.asObject())["components"].asObject()).find("DuskmereGameRoot")) {
                (*root->asObject())["skipTitle"] = true;
                (*root->asObject())["startMap"] = zone;
                rooted = true;
            }
        EXPECT_TRUE(rooted) << zone << ".scene has no DuskmereGameRoot";
        quarn::test::writeText(project / "Assets" / "Scenes" / ("Shot-" + zone + ".scene"),
                               JSONWriter::compact(scene));
        if (zone != "hub") continue;
        // The hub again, opening the ending on the save it finds.
        for (JSONValue& entity : *(*scene.asObject())["entities"].asArray())
            if (JSONValue* root = (*(*entity.asObject())["components"].asObject()).find("DuskmereGameRoot"))
                (*root->asObject())["startMap"] = "ending";
        quarn::test::writeText(project / "Assets" / "Scenes" / "Shot-ending.scene", JSONWriter::compact(scene));
    }
    // The game's own build settings, with the shot scenes beside its own.
    const std::filesystem::path pack = folder.path() / "Project.pack";
    if (!cookPack(project, pack, hubFirstScenes(project))) return {};
    return pack;
}

/// The share of the frame covered by its most common colour.
double modalColourShare(const Image& image) {
    std::unordered_map<uint32_t, int64_t> counts;
    const auto& px = image.pixels();
    for (size_t i = 0; i + 3 < px.size(); i += 4) ++counts[uint32_t(px[i]) << 16 | uint32_t(px[i + 1]) << 8 | px[i + 2]];
    int64_t most = 0;
    for (const auto& [colour, count] : counts) most = std::max(most, count);
    return double(most) / (double(image.width()) * double(image.height()));
}

/// The share of the frame in a map's clear colour: its fog colour from the
/// palette, which reaches the screen as its hex bytes.
double clearColourShare(const Image& image, const JSONValue& palette, const std::string& map) {
    const JSONValue* lighting = palette.asObject()->find("lighting");
    const JSONValue* fog = lighting ? lighting->asObject()->find("fog") : nullptr;
    const JSONValue* entry = fog ? fog->asObject()->find(map) : nullptr;
    const JSONValue* hex = entry ? entry->asObject()->find("color") : nullptr;
    EXPECT_TRUE(hex && hex->asString()) << "the palette has no fog colour for " << map;
    if (!hex || !hex->asString()) return 1;
    const uint32_t rgb = uint32_t(std::stoul(std::string(*hex->asString()).substr(1), nullptr, 16));
    const int want[3] = {int(rgb >> 16 & 255), int(rgb >> 8 & 255), int(rgb & 255)};
    int64_t clear = 0;
    const auto& px = image.pixels();
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        clear += std::abs(px[i] - want[0]) <= 3 && std::abs(px[i + 1] - want[1]) <= 3 && std::abs(px[i + 2] - want[2]) <= 3;
    return double(clear) / (double(image.width()) * double(image.height()));
}

/// The share of heart-red pixels in heart i's square of the HUD (28 + 62i, 24,
/// side 56 in reference units); the untextured fallback square is white.
double heartRedShare(const Image& image, int i) {
    const float s = std::min(float(image.width()) / 1920, float(image.height()) / 1080);
    const int x0 = int((28 + 62 * float(i)) * s), y0 = int(24 * s), side = int(56 * s);
    int64_t red = 0;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x) {
            const size_t at = (size_t(y) * size_t(image.width()) + size_t(x)) * 4;
            const int r = image.pixels()[at], g = image.pixels()[at + 1], b = image.pixels()[at + 2];
            red += r > 150 && r - g > 80 && r - b > 80;
        }
    return double(red) / double(side * side);
}

} // namespace

TEST(PlayerEndToEnd, TheProjectsTitleHubAndZonesMatchTheirPictures) {
    const std::filesystem::path scenes =
        std::filesystem::path(QUARN_SOURCES_DIR) / "DuskmerePlayer" / "DefaultProject" / "Assets" / "Scenes";
    const std::vector<std::string> zones{"zone1", "zone2", "zone3"};
    for (const char* map : {"hub", "zone1", "zone2", "zone3"})
        if (!std::filesystem::exists(scenes / (std::string(map) + ".scene")))
            GTEST_SKIP() << "the project has no " << map << " scene yet";
    if (auto reason = playerDisplayMissing()) GTEST_SKIP() << *reason;
    TemporaryFolder folder;
    std::vector<std::string> maps = zones;
    maps.insert(maps.begin(), "hub");
    const std::filesystem::path pack = projectShotPack(folder, maps);
    ASSERT_FALSE(pack.empty());

    const std::string quiet = leakQuietSanitizerOptions();
    const JSONValue palette = JSONValue::parse(quarn::test::readText(
        std::filesystem::path(QUARN_SOURCES_DIR) / "DuskmerePlayer" / "DefaultProject" / "Assets" / "Data" / "palette.json"));
    // A small window: lavapipe draws every pixel on the processor.
    auto shoot = [&](const std::string& name, std::vector<std::string> arguments, const std::string& frame) {
        const auto shot = folder.path() / (name + ".png");
        arguments.insert(arguments.begin(), {"--pack", pack.string(), "--size", "640x360"});
        PlayerOutcome o = runPlayer(arguments,
                                    {{"ENGINE_SCREENSHOT", shot.string()},
                                     {"ENGINE_SCREENSHOT_FRAME", frame},
                                     {"ENGINE_AUDIO", "off"},
                                     // The pictures compared are made the same way on every machine.
                                     {"ENGINE_QUALITY", "low"},
                                     {"DUSKMERE_SAVE_DIR", (folder.path() / ("Saves-" + name)).string()},
                                     {"ASAN_OPTIONS", quiet}},
                                    folder);
        EXPECT_EQ(o.status, 0) << name << ": " << o.err;
        // The pack carries what the game checks at start-up, the grid maps' sources among it.
        EXPECT_EQ(o.out.find("Duskmere: ERROR"), std::string::npos) << name << ": " << o.out;
        const std::string bytes = quarn::test::readText(shot);
        return ImageDecoder::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    };

    // The pack starts in the hub, on the title screen.
    Image title = shoot("title", {}, "20");
    ASSERT_GT(title.width(), 0);
    EXPECT_LT(clearColourShare(title, palette, "hub"), 0.5) << "the title is mostly the clear colour";
    EXPECT_LT(modalColourShare(title), 0.5) << "the title is mostly one colour";
    quarn::test::expectCloseToReference(title, "duskmere_title");
    Image hub = shoot("hub", {"--scene", "Scenes/Shot-hub.scene"}, "30");
    ASSERT_GT(hub.width(), 0);
    quarn::test::expectCloseToReference(hub, "duskmere_hub");
    for (const std::string& zone : zones) {
        Image play = shoot(zone, {"--scene", "Scenes/Shot-" + zone + ".scene"}, "30");
        ASSERT_GT(play.width(), 0) << zone;
        EXPECT_LT(clearColourShare(play, palette, zone), 0.5) << zone << " is mostly the clear colour";
        EXPECT_LT(modalColourShare(play), 0.5) << zone << " is mostly one colour";
        // A new game's hearts are full, drawn from the heart texture.
        for (int i = 0; i < 3; ++i) EXPECT_GT(heartRedShare(play, i), 0.2) << zone << " heart " << i;
        quarn::test::expectCloseToReference(play, "duskmere_" + zone);
    }

    // The ending as the boss's fall opens it, on the committed playthrough's
    // end save: two seconds in, the first line has faded in.
    const std::filesystem::path endingSaves = folder.path() / "Saves-ending";
    std::filesystem::create_directories(endingSaves);
    std::filesystem::copy_file(std::filesystem::path(QUARN_SOURCES_DIR) / "DuskmerePlayer" / "DefaultProject" /
                                   "Playthrough" / "end.save.json",
                               endingSaves / "duskmere_save.json");
    Image ending = shoot("ending", {"--scene", "Scenes/Shot-ending.scene"}, "120");
    ASSERT_GT(ending.width(), 0);
    EXPECT_GT(modalColourShare(ending), 0.5) << "the ending is text over one colour";
    EXPECT_LT(modalColourShare(ending), 0.995) << "the ending shows its first line";
    quarn::test::expectCloseToReference(ending, "duskmere_ending");
}
// The showcase project, cooked as the game's pack is and played by the real
// player: its sky and sun, terrain, particles (the fountain and the burst a
// script spawned), world text and the HUD a script shows and fills, as they
// were last looked at, within the tolerance of the game's own screens.
TEST(PlayerEndToEnd, TheShowcaseMatchesItsPicture) {
    if (auto reason = playerDisplayMissing()) GTEST_SKIP() << *reason;
    TemporaryFolder folder;
    const std::filesystem::path project = folder.path() / "Showcase";
    std::filesystem::create_directories(project);
    const std::filesystem::path source = std::filesystem::path(QUARN_FIXTURES_DIR) / "Showcase";
    std::filesystem::copy_file(source / "Project.json", project / "Project.json");
    std::filesystem::copy(source / "Assets", project / "Assets", std::filesystem::copy_options::recursive);
    const std::filesystem::path pack = folder.path() / "Showcase.pack";
    const std::string cook = std::string(QUARN_EXPORT_PATH) + " --cook '" + project.string() +
                             "' --scene Scenes/Showcase.scene --out '" + folder.path().string() +
                             "' --pack-name Showcase --quiet";
    ASSERT_EQ(std::system(cook.c_str()), 0);

    const std::string quiet = leakQuietSanitizerOptions();
    const auto shot = folder.path() / "showcase.png";
    PlayerOutcome o = runPlayer({"--pack", pack.string(), "--size", "640x360"},
                                {{"ENGINE_SCREENSHOT", shot.string()},
                                 {"ENGINE_SCREENSHOT_FRAME", "40"},
                                 {"ENGINE_AUDIO", "off"},
                                 {"ENGINE_QUALITY", "low"},
                                 {"ASAN_OPTIONS", quiet}},
                                folder);
    EXPECT_EQ(o.status, 0) << o.err;
    // Its scripts ran: the table's greeting reached the log.
    EXPECT_NE(o.out.find("greeting: Hello from the table"), std::string::npos) << o.out;
    const std::string bytes = quarn::test::readText(shot);
    Image image = ImageDecoder::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_GT(image.width(), 0);
    EXPECT_LT(modalColourShare(image), 0.5) << "the showcase is mostly one colour";
    quarn::test::expectCloseToReference(image, "showcase");
}
#endif

#ifdef QUARN_EXPORT_PATH

// Compiles the whole engine in the game's player package the first time:
// run by hand (ctest -L hand, with QUARN_HAND_TESTS on), not in CI.
TEST(DuskmereExport, TheGameExportsAndStartsFromItsFolder) {
    if (!std::getenv("QUARN_HAND_RUN")) GTEST_SKIP() << "a hand run: set QUARN_HAND_RUN=1";
    TemporaryFolder folder;
    const std::filesystem::path repository = std::filesystem::path(QUARN_SOURCES_DIR).parent_path();
    const std::filesystem::path project = repository / "Sources/DuskmerePlayer/DefaultProject";
    const std::filesystem::path out = folder.path() / "Exports";

    // Not built here: Duskmere's pack is only for this machine's platform.
    const PlayerOutcome mac = runProgram({QUARN_EXPORT_PATH, project.string(), "--platform", "macos", "--out", out.string()},
                                         {}, folder, repository);
    EXPECT_EQ(mac.status, 1);
    EXPECT_EQ(mac.err, std::string(GameExportError::wrongPlatform(CookPlatform::macos).what()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    const PlayerOutcome exported = runProgram({QUARN_EXPORT_PATH, project.string(), "--out", out.string()},
                                              {{"CMAKE_BUILD_PARALLEL_LEVEL", "2"}}, folder, repository);
    ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
    const std::filesystem::path game = out / "Duskmere";
    EXPECT_NE(exported.out.find("Writing " + game.string() + "\n"), std::string::npos) << exported.out;
    EXPECT_NE(exported.out.find("\nExported " + game.string()), std::string::npos) << exported.out;
    for (const char* file : {"Duskmere", "Duskmere.pack", "run.sh"})
        EXPECT_TRUE(std::filesystem::is_regular_file(game / file)) << file;
    EXPECT_TRUE(std::filesystem::is_directory(game / "lib"));
    EXPECT_TRUE(std::filesystem::exists(game / "lib/libSDL2-2.0.so.0"));

    const PlayerOutcome version = runProgram({(game / "run.sh").string(), "--version"}, {}, folder, "/");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("Quarn ", 0), 0u) << version.out;

    // From its folder, on the test display: the title screen, as the player
    // shows it on the cooked pack.
    if (auto reason = playerDisplayMissing()) GTEST_SKIP() << *reason;
    const auto shot = folder.path() / "title.png";
    const PlayerOutcome title = runProgram({(game / "run.sh").string(), "--size", "640x360"},
                                           {{"ENGINE_SCREENSHOT", shot.string()},
                                            {"ENGINE_SCREENSHOT_FRAME", "20"},
                                            {"ENGINE_AUDIO", "off"},
                                            {"ENGINE_QUALITY", "low"},
                                            {"ASAN_OPTIONS", "detect_leaks=0"},
                                            {"DUSKMERE_SAVE_DIR", (folder.path() / "Saves").string()}},
                                           folder, "/");
    EXPECT_EQ(title.status, 0) << title.err;
    const std::string bytes = quarn::test::readText(shot);
    const Image image = ImageDecoder::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_GT(image.width(), 0);
    quarn::test::expectCloseToReference(image, "duskmere_title");
}
#endif
