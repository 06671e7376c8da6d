#pragma once
// A game of one world played frame by frame for the playtest driver, as the
// target contract asks: each frame begins the input frame, lets the input
// player apply its script, then the driver its timed input, ends the events,
// shows the frame's input to `onFrame` and advances the world; only then do
// the frame count and the clock move.
#include "Engine/Playtest/PlaytestDriver.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineScene/World/World.h"

#include <functional>
#include <memory>

namespace quarn::test {

class PlaytestGame {
public:
    World world;
    Input input;
    InputPlayer player;
    int64_t frames = 0;
    double seconds = 0;
    std::shared_ptr<PlaytestDriver> driver;
    /// Sees each frame's input after its events end, before the world advances.
    std::function<void(const Input&)> onFrame;

    PlaytestGame() = default;
    PlaytestGame(const PlaytestGame&) = delete;
    PlaytestGame& operator=(const PlaytestGame&) = delete;

    PlaytestTarget target() {
        return PlaytestTarget{
            [this]() -> World& { return world; },
            [this]() -> Input& { return input; },
            [this]() -> InputPlayer& { return player; },
            [this] { return frames; },
            [this] { return seconds; },
            [this] { return world.fixedTimestep(); },
            [this](int64_t count, std::optional<double> dt) { run(count, dt.value_or(world.fixedTimestep())); },
        };
    }

    PlaytestDriver& makeDriver(bool record = false, std::map<std::string, std::vector<std::string>> actions = {}) {
        driver = std::make_shared<PlaytestDriver>(target(), std::nullopt, std::nullopt, std::move(actions), record);
        return *driver;
    }

    void run(int64_t count, double dt) {
        for (int64_t i = 0; i < count; ++i) {
            input.beginFrame();
            player.apply(input);
            if (driver) driver->applyFrameInput(input);
            input.endEvents();
            if (onFrame) onFrame(input);
            world.update(dt);
            ++frames;
            seconds += dt;
            player.advance(dt);
        }
    }
};

} // namespace quarn::test
