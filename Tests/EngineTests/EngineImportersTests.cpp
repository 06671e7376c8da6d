// Every entry's start-up installs the mesh-build importers before the
// process-wide registry is first made. Each case runs in a fresh process
// (a re-executed child), so no earlier test has made the registry already.
#include "Engine/EngineImporters.h"
#include "Engine/GamePlayer.h"
#include "Engine/Playtest/PlaytestRunner.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace quarn;

namespace {

[[noreturn]] void exitWithMeshBuildNamed() {
    const AssetImporterRegistry& registry = AssetImporterRegistry::standard();
    const bool named = registry.importerNamed("meshbuild") != nullptr && registry.importerNamed("terrain") != nullptr;
    std::_Exit(named ? 0 : 3);
}

[[noreturn]] void installTwiceThenExit() {
    installEngineImporters();
    installEngineImporters();
    exitWithMeshBuildNamed();
}

// GameRunner and the headless host refuse unknown arguments after start-up.
[[noreturn]] void refusedRunnerThenExit() {
    std::ostringstream out;
    std::ostringstream error;
    PlaytestRunner::run({"--no-such-option"}, GamePlayer::ModuleEntry(), out, error);
    exitWithMeshBuildNamed();
}

// The player asks its game module for its interface version during start-up,
// before any pack is opened.
[[noreturn]] void playerThenExit() {
    GamePlayer::main([](void*) -> int32_t { exitWithMeshBuildNamed(); }, {});
}

// Scene playback of a file outside any project.
[[noreturn]] void playbackThenExit() {
    ScenePlayback::projectAssets("/nonexistent-quarn-scene/x.scene");
    exitWithMeshBuildNamed();
}

TEST(EngineImportersTests, EveryEntryStartUpNamesTheMeshBuildImporterInAFreshProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(installTwiceThenExit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(refusedRunnerThenExit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(playbackThenExit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(playerThenExit(), ::testing::ExitedWithCode(0), "");
    // Without start-up the registry has no mesh-build importer.
    EXPECT_EXIT(exitWithMeshBuildNamed(), ::testing::ExitedWithCode(3), "");
}

} // namespace
