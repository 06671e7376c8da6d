// Any bytes as a playtest file: reading answers a playtest or throws the
// JSON reader's, the decoder's or a playtest error. What reads writes back
// to bytes that read as the same playtest, and a short one replays through
// a driver against an empty world without crashing.
#include "Engine/Playtest/PlaytestDriver.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineScene/World/World.h"

#include <cstdlib>

using namespace quarn;

namespace {

struct FuzzGame {
    World world;
    Input input;
    InputPlayer player;
    int64_t frames = 0;
    double seconds = 0;
    PlaytestDriver* driver = nullptr;

    PlaytestTarget target() {
        return PlaytestTarget{
            [this]() -> World& { return world; },
            [this]() -> Input& { return input; },
            [this]() -> InputPlayer& { return player; },
            [this] { return frames; },
            [this] { return seconds; },
            [this] { return world.fixedTimestep(); },
            [this](int64_t count, std::optional<double> dt) {
                for (int64_t i = 0; i < count; ++i) {
                    input.beginFrame();
                    player.apply(input);
                    if (driver) driver->applyFrameInput(input);
                    input.endEvents();
                    world.update(dt.value_or(world.fixedTimestep()));
                    ++frames;
                    seconds += dt.value_or(world.fixedTimestep());
                    player.advance(dt.value_or(world.fixedTimestep()));
                }
            },
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Playtest playtest;
    try {
        playtest = Playtest::fromJSON(bytes);
    } catch (const PlaytestError&) {
        return 0;
    } catch (const DecodingError&) {
        return 0;
    } catch (const JSONParseError&) {
        return 0;
    }
    // Whatever reads holds only finite numbers, so it always writes, and
    // both readings agree on it.
    std::string written = playtest.json();
    if (Playtest::fromJSON(written) != playtest) std::abort();
    if (jsonDecode<Playtest>(JSON::parse(written)) != playtest) std::abort();

    if (playtest.frameCount() > 240 || playtest.steps.size() > 64) return 0;
    FuzzGame game;
    PlaytestDriver driver(game.target(), std::nullopt, std::nullopt, {}, true);
    game.driver = &driver;
    PlaytestResult result = driver.run(playtest);
    if (result.passedCount + result.failedCount != int64_t(result.checks.size())) std::abort();
    for (const PlaytestStep& step : playtest.steps) {
        try {
            driver.perform(step);
        } catch (const PlaytestError&) {
        }
    }
    driver.finishedRecording().json();
    return 0;
}
