// The engine's profiler keys under the configuration the game module gives:
// F3 and F4 are the game's god mode and warp, so pressing them must leave the
// profiler alone and write no trace, while the moved keys still work.
#include "Duskmere/Shell/DuskmereGame.h"
#include "Engine/EngineConfig.h"
#include "Engine/GameModule/GameModule.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineTests/EngineTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace duskmere {
namespace {

namespace fs = std::filesystem;
using quarn::Key;

/// Every file under `folder`, at any depth.
int64_t profilerTraceFilesUnder(const fs::path& folder) {
    int64_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) ++n;
    return n;
}

TEST(ProfilerKeys, TheGamesDeveloperKeysReachOnlyTheGame) {
    quarn::test::TemporaryFolder folder;
    quarn::test::ScopedEnvironment tmp("TMPDIR", folder.path().string());
    quarn::GameModule module;
    registerDuskmere(module);
    ASSERT_TRUE(module.configureEngine);
    quarn::EngineConfig config;
    module.configureEngine(config);
    for (std::optional<Key> key : {config.profilerKey, config.profilerExportKey}) {
        ASSERT_TRUE(key);
        EXPECT_EQ(std::count(DuskmereGame::developerKeys.begin(), DuskmereGame::developerKeys.end(), *key), 0);
    }

    quarn::test::TestPlatform platform;
    std::shared_ptr<quarn::Engine> engine = platform.make(config);
    auto game = std::make_shared<quarn::test::ScriptedGame>();
    std::vector<Key> seen;
    game->onUpdate = [&](quarn::Engine& e, float) {
        for (Key key : DuskmereGame::developerKeys)
            if (e.input().wasPressed(key)) seen.push_back(key);
    };
    engine->start(game);
    std::optional<std::pair<Key, bool>> event;
    platform.events = [&](quarn::Input& input, int64_t) {
        if (event) input.setKey(event->first, event->second);
        event.reset();
    };
    auto press = [&](Key key) {
        event = std::pair{key, true};
        engine->tick();
        event = std::pair{key, false};
        engine->tick();
    };
    const bool wasEnabled = quarn::Profiler::isEnabled();
    const int64_t before = profilerTraceFilesUnder(folder.path());
    for (int round = 0; round < 2; ++round) {
        press(Key::f3);
        press(Key::f4);
    }
    EXPECT_EQ(seen, (std::vector<Key>{Key::f3, Key::f4, Key::f3, Key::f4})) << "the game reads every press";
    EXPECT_EQ(quarn::Profiler::isEnabled(), wasEnabled);
    EXPECT_EQ(profilerTraceFilesUnder(folder.path()), before) << "no profile trace was written";

    // The moved keys still run the profiler and save its trace.
    press(*config.profilerKey);
    EXPECT_NE(quarn::Profiler::isEnabled(), wasEnabled);
    press(*config.profilerExportKey);
    EXPECT_EQ(profilerTraceFilesUnder(folder.path()), before + 1);
    quarn::Profiler::setEnabled(wasEnabled);
    {
        quarn::test::CapturedStream quiet(stderr);
        engine->finish();
    }
}

} // namespace
} // namespace duskmere
