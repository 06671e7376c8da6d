/*
 * Checks how GameExporter drives Docker, from the strings it derives to a build in a real
 * container. The first tests compare names, mounts, environment and the Dockerfile without
 * starting anything. The next one runs buildInDocker() against a fake docker program that logs its
 * arguments, and the last needs a container engine and skips itself without one. The tests steer
 * the exporter through process-wide state, namely environment variables and the replaced docker
 * path. Scoped objects hold that state, so their order and lifetime decide what each call sees.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineTests/Packaging/ExportTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;
using quarn::test::readText;
using quarn::test::ScopedEnvironment;
using quarn::test::writeText;

// Fills the exporter directly instead of through GameExporter::prepare, so no project or asset
// database is needed and a made-up root such as /tmp/p will do for the tests that only compare
// strings.
GameExporter containerExporter(const fs::path& root, bool sceneOnly = false) {
    return GameExporter{GameExportOptions{.name = "My Game",
                                          .gameTarget = "MyGame",
                                          .gamePackage = root / "Game",
                                          .enginePackage = root / "Engine",
                                          .output = root / "Out",
                                          .cook = CookOptions{.target = CookTarget(CookPlatform::linux)},
                                          .sceneOnly = sceneOnly,
                                          .useDocker = true},
                        {}};
}

/// Makes dockerExecutable() answer the fake (or none) while it lives.
struct ContainerFakeDocker {
    // The two optionals mean different things: the outer one says whether docker is replaced at
    // all, the inner one whether there is a docker. An empty argument therefore has to arrive as a
    // filled outer optional around an empty inner one, which in_place spells out.
    explicit ContainerFakeDocker(std::optional<fs::path> docker) {
        GameExporter::replaceDockerForTesting(std::optional<std::optional<fs::path>>(std::in_place, std::move(docker)));
    }
    // Ends the replacement rather than bringing back an earlier one, so two of these must not
    // overlap; the failure test closes the block of its first before it makes the second.
    ~ContainerFakeDocker() { GameExporter::replaceDockerForTesting(std::nullopt); }
};


} // namespace

TEST(ContainerBuild, TheImageTagAndDockerfileFollowTheBaseImage) {
    const GameExporter exporter = containerExporter("/tmp/p");
    {
        const ScopedEnvironment image("ENGINE_DOCKER_IMAGE", "");
        EXPECT_EQ(GameExporter::dockerBaseImage(), "debian:bookworm");
        // The tag is built from the image name, its colon turned into a hyphen, and the
        // architecture.
        EXPECT_EQ(exporter.dockerImageTag(), "vlk-export:debian-bookworm-x86_64");
    }
    {
        const ScopedEnvironment image("ENGINE_DOCKER_IMAGE", std::nullopt);
        EXPECT_EQ(GameExporter::dockerBaseImage(), "debian:bookworm");
    }
    // Declared outside a block, so this value holds for the rest of the test.
    const ScopedEnvironment image("ENGINE_DOCKER_IMAGE", "reg_1:5000/img:tag");
    EXPECT_EQ(GameExporter::dockerBaseImage(), "reg_1:5000/img:tag");
    // The exporter was made before the variable changed, so the tag is worked out on each call and
    // not stored. Underscore, colon and slash each become a hyphen: reg_1:5000/img:tag gives
    // reg-1-5000-img-tag.
    EXPECT_EQ(exporter.dockerImageTag(), "vlk-export:reg-1-5000-img-tag-x86_64");
    // A copy, so that the change of architecture leaves the first exporter on x86_64 for the last
    // check. Docker's platform uses its own name there: x86_64 becomes linux/amd64, while arm64
    // keeps its name.
    GameExporter arm = exporter;
    arm.options.architecture = BuildArchitecture::arm64;
    EXPECT_EQ(arm.dockerImageTag(), "vlk-export:reg-1-5000-img-tag-arm64");
    EXPECT_EQ(arm.dockerPlatform(), "linux/arm64");
    EXPECT_EQ(exporter.dockerPlatform(), "linux/amd64");

    // Compared whole, so a change to the package list has to be made here too.
    EXPECT_EQ(GameExporter::dockerfile("quarn-rig/bookworm"),
              "FROM quarn-rig/bookworm\n"
              "RUN apt-get update && apt-get install -y --no-install-recommends cmake ninja-build g++ pkg-config glslc "
              "libsdl2-dev libvulkan-dev zlib1g-dev libstb-dev libastcenc-dev libmpg123-dev libspng-dev "
              "libturbojpeg0-dev libicu-dev ca-certificates  && rm -rf /var/lib/apt/lists/*\n");

    // The name lands in the FROM line: only an image name's characters pass.
    for (const char* bad : {"debian:bookworm\nRUN rm -rf /", "-debian", "debian bookworm", "", "img;id"})
        EXPECT_EQ(test::thrownExportError([&] { GameExporter::checkDockerImage(bad); }).kind(), GameExportError::Kind::docker)
            << bad;
    // A hyphen is fine inside a name, as in quarn-rig, but not as its first character, as
    // "-debian" above shows. Colon, slash, underscore and the at sign of a digest pass as well.
    for (const char* good : {"debian:bookworm", "reg_1:5000/img:tag", "img@sha256:abc", "quarn-rig/bookworm"})
        EXPECT_NO_THROW(GameExporter::checkDockerImage(good)) << good;
}

TEST(ContainerBuild, OneVolumePerPlayerPackageAndImage) {
    const ScopedEnvironment image("ENGINE_DOCKER_IMAGE", "debian:bookworm");
    const GameExporter a = containerExporter("/tmp/a"), b = containerExporter("/tmp/b");
    // Two exporters made separately for the same folder must agree, or a second export would not
    // find the build files the first one left in the volume.
    EXPECT_EQ(a.dockerVolume(), containerExporter("/tmp/a").dockerVolume());
    EXPECT_NE(a.dockerVolume(), b.dockerVolume());
    EXPECT_TRUE(a.dockerVolume().starts_with("vlk-export-")) << a.dockerVolume();
    EXPECT_TRUE(a.dockerVolume().ends_with("-x86_64")) << a.dockerVolume();
    // Kept before the variable changes, because dockerVolume() reads the base image anew on each
    // call.
    const std::string bookworm = a.dockerVolume();
    const ScopedEnvironment other("ENGINE_DOCKER_IMAGE", "debian:trixie");
    EXPECT_NE(a.dockerVolume(), bookworm);
}

TEST(ContainerBuild, MountsAndEnvironment) {
    const GameExporter exporter = containerExporter("/tmp/p");
    const std::string player = exporter.playerPackage().string();
    // The player package lies inside the game package, which matters for the mounts below.
    EXPECT_EQ(player, "/tmp/p/Game/.build/game-export-docker/MyGame");
    // Packages are mounted at the same path inside the container as outside. The game is
    // read-only, so the player package beneath it needs a writable mount of its own, and the
    // volume then covers that package's .build folder. The volume's name is asked for rather than
    // written out, since it follows ENGINE_DOCKER_IMAGE, which this test leaves as it is.
    EXPECT_EQ(exporter.dockerMounts("/tmp/p/Out/.My Game-export/docker"),
              (std::vector<std::string>{"/tmp/p/Engine:/tmp/p/Engine:ro", "/tmp/p/Game:/tmp/p/Game:ro",
                                        player + ":" + player, exporter.dockerVolume() + ":" + player + "/.build",
                                        "/tmp/p/Out/.My Game-export/docker:/out"}));
    // Scene-only: no game package; a game package that is the engine's: once.
    const GameExporter scenes = containerExporter("/tmp/p", true);
    // Five mounts less the game's leave four, and the player package moves up to index 1.
    EXPECT_EQ(scenes.dockerMounts("/o").size(), 4u);
    EXPECT_EQ(scenes.dockerMounts("/o")[1], scenes.playerPackage().string() + ":" + scenes.playerPackage().string());
    GameExporter same = exporter;
    // With one folder for both packages the read-only mount is listed once, so again 5 - 1 = 4.
    same.options.gamePackage = "/tmp/p/Engine";
    EXPECT_EQ(same.dockerMounts("/o").size(), 4u);

    // A path a "-v" value can't carry is refused, not split.
    for (const char* bad : {"/tmp/a:b", "/tmp/a,b", "/tmp/a\nb"}) {
        // Each bad path is tried in both places a caller can supply one: as an option and as the
        // output folder passed to dockerMounts().
        GameExporter odd = exporter;
        odd.options.enginePackage = bad;
        EXPECT_EQ(test::thrownExportError([&] { odd.dockerMounts("/o"); }).kind(), GameExportError::Kind::docker) << bad;
        EXPECT_EQ(test::thrownExportError([&] { exporter.dockerMounts(bad); }).kind(), GameExportError::Kind::docker) << bad;
    }

    // The values come sorted by name, and the ids pass through untouched. PRODUCT is the game
    // target with "Player" added.
    EXPECT_EQ(exporter.dockerEnvironment("1000:1001"),
              (std::vector<std::string>{"FLAGS=-DCMAKE_BUILD_TYPE=Release", "HOST_IDS=1000:1001", "NAME=My Game",
                                        "PLAYER=" + player, "PRODUCT=MyGamePlayer", "STRIP=1"}));
    GameExporter debug = exporter;
    debug.options.configuration = BuildConfiguration::debug;
    // The indexes lean on the sorted order: of six values FLAGS is first and STRIP is last. A
    // debug build keeps its symbols, hence STRIP=0.
    EXPECT_EQ(debug.dockerEnvironment("0:0")[0], "FLAGS=-DCMAKE_BUILD_TYPE=Debug");
    EXPECT_EQ(debug.dockerEnvironment("0:0")[5], "STRIP=0");
    const std::string& script = GameExporter::dockerBuildScript();
    // Fourteen line breaks and none at the end make a script of fifteen lines.
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 14);
    EXPECT_FALSE(script.ends_with("\n"));
    // The doubled backslashes reach the script as single ones, so the pattern's dots match a real
    // dot and not just any character.
    EXPECT_NE(script.find("$1 ~ /^(libSDL2-2\\.0\\.so|libastcenc\\.so|"), std::string::npos) << script;
}

TEST(ContainerBuild, ContainerEngineFailuresAreClearErrors) {
    test::TemporaryFolder temp;
    const GameExporter exporter = containerExporter(temp.path());
    const fs::path staging = temp.path() / "staging";
    fs::create_directories(staging);
    const fs::path log = temp.path() / "docker.log";
    const ScopedEnvironment logged("FAKE_DOCKER_LOG", log.string());
    const ScopedEnvironment image("ENGINE_DOCKER_IMAGE", "debian:bookworm");
    // Runs one build with the fake docker in the given mode and returns the error it throws. Even
    // "ok" has to throw, since the fake leaves no player behind.
    auto failure = [&](const char* mode) {
        const ScopedEnvironment fake("FAKE_DOCKER", mode);
        return test::thrownExportError([&] { exporter.buildInDocker(staging); });
    };
    {
        // No program is started here, so the mode passed below makes no difference.
        const ContainerFakeDocker none(std::nullopt);
        EXPECT_EQ(failure("ok"), GameExportError::docker(
                                     "Docker isn't running (start Docker Desktop or the docker service): Docker isn't installed"));
    }
    const ContainerFakeDocker fake(fs::path(QUARN_FIXTURES_DIR) / "Export/bin/docker");
    EXPECT_EQ(failure("down"), GameExportError::docker("Docker isn't running (start Docker Desktop or the docker "
                                                       "service): Cannot connect to the Docker daemon at "
                                                       "unix:///fake.sock. Is the docker daemon running?"));
    // What the engine answers is cut to 400 characters and closed with an ellipsis.
    EXPECT_EQ(failure("flood").what(), "Docker isn't running (start Docker Desktop or the docker service): " +
                                           std::string(400, 'x') + "…");
    EXPECT_EQ(failure("badimage"),
              GameExportError::buildFailed("docker build failed:\nStep 1/2 : FROM debian:bookworm\npull access denied\n"));
    // The Dockerfile is written before the image build starts, so it is still there to read after
    // that build failed.
    EXPECT_EQ(readText(staging / "docker-image/Dockerfile"), GameExporter::dockerfile("debian:bookworm"));
    // A failed compile carries the container's output alone, without the "docker build failed:"
    // heading a failed image build gets.
    EXPECT_EQ(failure("badrun"), GameExportError::buildFailed("cmake: the build failed here\n"));
    // The run itself succeeds, and the exporter then looks for the player under docker/app and
    // misses it.
    EXPECT_EQ(failure("ok"), GameExportError::missingProduct((staging / "docker/app/My Game").string()));
    {
        const ScopedEnvironment newline("ENGINE_DOCKER_IMAGE", "debian\nRUN id");
        EXPECT_EQ(failure("ok").kind(), GameExportError::Kind::docker);
    }

    // The last run's arguments: the platform, mounts, the sorted values, the script.
    fs::remove(log);
    // Called for its log alone; the log was removed first so that earlier runs don't show up in
    // it.
    failure("ok");
    const std::string calls = readText(log);
    // The container run is the last call logged, so everything from its heading on belongs to it.
    const std::string run = calls.substr(calls.find("--- run"));
    std::string expected = "--- run\n[run]\n[--rm]\n[--platform]\n[linux/amd64]\n";
    // The fake logs one bracketed argument per line, so a path with a space, such as the "My Game"
    // folder, shows whether it stayed one argument.
    for (const std::string& mount : exporter.dockerMounts(staging / "docker")) expected += "[-v]\n[" + mount + "]\n";
    for (const std::string& value :
         exporter.dockerEnvironment(std::to_string(::getuid()) + ":" + std::to_string(::getgid())))
        expected += "[-e]\n[" + value + "]\n";
    // The whole script is a single argument to bash -c, line breaks included.
    expected += "[" + exporter.dockerImageTag() + "]\n[bash]\n[-c]\n[" + GameExporter::dockerBuildScript() + "]\n";
    EXPECT_EQ(run, expected);
    EXPECT_NE(calls.find("--- info\n[info]\n[--format]\n[{{.ServerVersion}}]\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("--- build\n[build]\n[--platform]\n[linux/amd64]\n[-t]\n[" + exporter.dockerImageTag() +
                         "]\n[" + (staging / "docker-image").string() + "]\n"),
              std::string::npos)
        << calls;
}

// Through Tests/Tools/container-rig (ctest runs it so): the fixture engine and
// game built in a real container from the rig's local base image.
TEST(ContainerRig, TheFixtureGameBuildsInAContainer) {
    // The variable's value is the reason shown for the skip.
    if (const char* reason = std::getenv("QUARN_CONTAINER_SKIP")) GTEST_SKIP() << "container build skipped: " << reason;
    if (!std::getenv("DOCKER_HOST") || !std::getenv("ENGINE_DOCKER_IMAGE"))
        GTEST_SKIP() << "container build skipped: not run through the container rig";
    test::TemporaryFolder temp;
    const fs::path engine = temp.path() / "Engine", game = temp.path() / "Game", project = temp.path() / "Project";
    // Works on copies, because the build writes its player package below the game package.
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Engine", engine, fs::copy_options::recursive);
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Game", game, fs::copy_options::recursive);
    writeText(project / "Project.json", R"({"format": "Quarn.Project", "version": 1, "name": "Fixture"})");
    writeText(project / "Assets/Scenes/hub.scene", R"({"entities": [], "format": "Quarn.Scene", "version": 2})");
    AssetDatabase database(Project::open(project));
    database.scan();
    const GameExportOptions options{.name = "Rig Game",
                                    .gameTarget = "FixtureGame",
                                    .gamePackage = game,
                                    .enginePackage = engine,
                                    .output = temp.path() / "Out",
                                    .cook = CookOptions{.scenes = {"Scenes/hub.scene"},
                                                        .target = CookTarget(CookPlatform::linux)},
                                    .useDocker = true};
    const GameExporter exporter = GameExporter::prepare(database, options);
    std::vector<std::string> lines;
    // The volume's name depends on the player package's path, which is new for each scratch
    // folder, so without removal each run would leave another volume. A destructor does it even
    // when an ASSERT returns early or the export throws.
    struct VolumeRemoval {
        std::string volume;
        ~VolumeRemoval() { GameExporter::docker({"volume", "rm", "-f", volume}, "/"); }
    } removal{exporter.dockerVolume()};
    const GameExportReport report = exporter.run([&](const std::string& line) { lines.push_back(line); });

    const std::string expectedTag = exporter.dockerImageTag();
    // Stops here if there are too few lines, since the checks below index into them.
    ASSERT_GE(lines.size(), 8u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], "Docker: preparing " + expectedTag +
                            " (linux/amd64; the first time downloads the build packages)");
    EXPECT_TRUE(lines[3].starts_with("Docker: building FixtureGame with Engine (release, x86_64) in ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("Built in Docker in ")) << lines[4];
    EXPECT_EQ(lines[5], "Writing " + (temp.path() / "Out/Rig Game").string());
    EXPECT_TRUE(lines[6].starts_with("Bundled libspng.so")) << lines[6];
    // This is a release export, yet the exporter reports no stripping: the container was told to
    // do it through STRIP=1.
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("Stripped")) << line;

    // The folder is the host user's and runs on the host.
    const fs::path folder = temp.path() / "Out/Rig Game";
    struct stat st {};
    ASSERT_EQ(::stat((folder / "Rig Game").c_str(), &st), 0);
    // Files made in a container can belong to another user, which is what the HOST_IDS value is
    // there to settle.
    EXPECT_EQ(st.st_uid, ::getuid());
    const GameModuleBuilder::StepResult started = GameModuleBuilder::run({(folder / "run.sh").string(), "x"}, "/");
    ASSERT_TRUE(started.succeeded) << started.output;
    EXPECT_EQ(started.output, "arguments: [--pack] [" + report.packPath + "] [x]\nversion: 1\nname: Fixture Game\nbundle: beside\n");
    EXPECT_FALSE(fs::exists(exporter.stagingFolder()));
}
