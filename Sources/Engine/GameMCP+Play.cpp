/*
 * Registers the tools that pause, step and scale the game's time and play input into it. The
 * handlers fetch the host anew on each call, act on it and mostly answer with a fresh `state()`.
 * Only a step answers later: it queues its frames and hands back a function that reports once the
 * queue is empty or a deadline has passed. `stepsAsked_` is the running total the step calls
 * share, from which a late one works out how far its own frames got.
 */
#include "Engine/GameMCP.h"

#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputCoding.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace quarn {

namespace {
// "30 s", "0.5 s".
std::string secondsText(double seconds) {
    // `%g` prints six significant digits at most, so even a long exponent form fits the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
} // namespace

// Reads everything from the host at the moment of the call, so a handler has to make its changes
// first for the reply to show them.
GameMCP::PlayState GameMCP::state() const {
    GameMCPHost& host = requireHost();
    PlayState s;
    s.paused = host.isPaused();
    s.timeScale = host.timeScale();
    s.frames = host.gameFrameCount();
    s.time = host.gameTime();
    s.inputPending = int64_t(host.inputPlayer().pendingCount());
    s.inputSeconds = std::max(0.0, host.inputPlayer().remaining());
    bool hasWorld = false;
    // The `world` callable may be unset. It is asked first, and the host's own world is the
    // fallback when it is unset or returns null.
    if (world) hasWorld = world() != nullptr;
    if (!hasWorld) hasWorld = host.world() != nullptr;
    s.world = hasWorld;
    s.pendingSteps = host.pendingSteps();
    return s;
}

void GameMCP::registerPlayTools() {
    add<Empty, PlayState>("play.state", "Play State",
                          "Returns whether the game is paused, its time scale, game frames and seconds run, and the "
                          "input still scheduled.",
                          true, [this](const Empty&) { return state(); });

    add<Pause, PlayState>("play.pause", "Pause",
                          "Pauses the game (`paused` true), resumes it (false) or toggles (omitted). While paused the "
                          "game gets dt 0 and scheduled input waits.",
                          false, [this](const Pause& args) {
                              GameMCPHost& host = requireHost();
                              // An omitted `paused` becomes the opposite of the present state,
                              // which is the toggle.
                              host.setPaused(args.paused.value_or(!host.isPaused()));
                              return state();
                          });

    // The answer to a step is worked out after the handler has returned. A weak pointer lets this
    // object go in the meantime; a strong one would keep it alive for as long as the answer is
    // pending.
    std::weak_ptr<GameMCP> weak = weak_from_this();
    addDeferred<Step, PlayState>(
        "play.step", "Step",
        "Pauses and runs `frames` frames (default 1, at most 600) of 1/60 s each, with scheduled input; answers when "
        "they ran. Deterministic.",
        false, [this, weak](const Step& args) {
            GameMCPHost& host = requireHost();
            // Queued steps wait while the game runs freely, so it has to be paused for them to be
            // taken.
            host.setPaused(true);
            int64_t frames = args.frames.value_or(1);
            // Zero and negative counts become one frame, and a count above `maxStepFrames` is cut
            // to it.
            frames = frames < 2 ? 1 : std::min(frames, maxStepFrames);
            // Steps run in the order they were asked for: this call's come
            // after the ones already waiting.
            int64_t ahead = std::max<int64_t>(0, host.pendingSteps());
            host.step(frames);
            // The mark is taken after this call's frames are added, so the total minus the mark is
            // later the number of steps that other calls asked for since.
            stepsAsked_ += frames;
            int64_t askedMark = stepsAsked_;
            double seconds = stepDeadline;
            // The steady clock keeps a change of the system time from moving the deadline.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            // The numbers are captured by value and the object weakly, since `args` and the local
            // `host` belong to the handler's call. An empty result means there is no answer yet.
            return MCPToolOutcome::pending([weak, deadline, seconds, frames, ahead,
                                            askedMark](MCPCallContext&) -> std::optional<MCPToolResult> {
                std::shared_ptr<GameMCP> mcp = weak.lock();
                if (!mcp || !mcp->host()) return MCPToolResult::error("The game went away");
                GameMCPHost& host = *mcp->host();
                // This counts the whole queue, so steps that later calls added must also have run
                // before the success below.
                int64_t pending = host.pendingSteps();
                if (pending < 1) {
                    try {
                        return MCPToolResult::success(jsonEncoding(mcp->state()));
                    } catch (const std::exception&) {
                        return MCPToolResult::error("No state");
                    }
                }
                // Up to the deadline there is nothing to report; after it one of the errors below
                // ends the call, while its steps stay queued.
                if (std::chrono::steady_clock::now() <= deadline) return std::nullopt;
                // The frames are not withdrawn: say how far they got, so a
                // slow renderer is not mistaken for one that draws nothing.
                int64_t taken = ahead + frames + (mcp->stepsAsked_ - askedMark) - pending;
                // The steps ahead ran first and are not this call's: 7 taken with 5 ahead makes 2
                // of its 10. With only 3 taken the difference is -2 and is raised to 0.
                int64_t ran = std::clamp<int64_t>(taken - ahead, 0, frames);
                if (taken > 0)
                    return MCPToolResult::error("Ran " + std::to_string(ran) + " of " + std::to_string(frames) +
                                                " steps in " + secondsText(seconds) + "; the other " +
                                                std::to_string(frames - ran) +
                                                " go on (play.state shows the steps still pending)");
                // No step at all was taken since the call, so the reply names the likely cause: a
                // resumed game, or else a window that draws no frames.
                if (!host.isPaused())
                    return MCPToolResult::error("Stepping timed out: the game was resumed, so its steps wait until "
                                                "it is paused again");
                return MCPToolResult::error("Stepping timed out (is the window minimized?)");
            });
        });

    add<TimeScale, PlayState>("play.setTimeScale", "Set Time Scale",
                              "Multiplies the game's dt by `scale` (0 to 100; 1 is real time).", false,
                              [this](const TimeScale& args) {
                                  // NaN fails both comparisons and is refused with the rest.
                                  if (!(args.scale >= 0 && args.scale <= 100))
                                      throw GameMCPError("`scale` must be between 0 and 100");
                                  // A scale of 0 is within range: the game then gets dt 0 without
                                  // being paused.
                                  requireHost().setTimeScale(args.scale);
                                  return state();
                              });

    add<Inject, InjectResult>(
        "input.inject", "Inject Input",
        "Plays input into the game over game time, after what is already scheduled (`replace`: instead of it). Each "
        "step does one thing: `key` / `keys` / `button` tapped (one frame), held for `duration` seconds, or pressed "
        "(`down`: true) / released (false); `mouseTo` [x, y] in window points; `mouseBy`; `scroll`; `text`. The next "
        "step starts `wait` seconds later (default the step's `duration`). Returns the seconds until it is done.",
        false, [this](const Inject& args) {
            GameMCPHost& host = requireHost();
            if (args.replace.value_or(false)) {
                // Has to come before `enqueue`, or the new steps would be dropped with the old
                // ones. Keys that earlier steps still hold are released as well, so the new input
                // starts with none of them down.
                host.inputPlayer().clear();
                host.input().releaseInjected();
            }
            double seconds = host.inputPlayer().enqueue(args.steps);
            // Filled after the steps were queued, so both the count and the state include them.
            return InjectResult{seconds, int64_t(host.inputPlayer().pendingCount()), state()};
        });

    add<Empty, PlayState>("input.clear", "Clear Input",
                          "Drops scheduled input and releases every injected key and button.", false,
                          [this](const Empty&) {
                              GameMCPHost& host = requireHost();
                              // Emptying the queue also drops releases that were still scheduled,
                              // so the held keys and buttons are let go separately.
                              host.inputPlayer().clear();
                              host.input().releaseInjected();
                              return state();
                          });

    add<Empty, InputState>("input.state", "Input State",
                           "Returns the keys and mouse buttons down, the cursor position and the input still "
                           "scheduled.",
                           true, [this](const Empty&) {
                               GameMCPHost& host = requireHost();
                               const Input& input = host.input();
                               InputState s;
                               // Keys and buttons are listed in the order of their tables, not in
                               // the order they were pressed.
                               for (Key k : allKeys())
                                   if (input.isDown(k)) s.keys.push_back(k);
                               for (MouseButton b : allMouseButtons)
                                   if (input.isDown(b)) s.buttons.push_back(b);
                               // The window rewrites `mousePosition` before the pump and
                               // injection puts its own back only after it.
                               s.mouse = input.pointerPosition();
                               for (Key k : allKeys())
                                   if (input.injectedHeldKeys().contains(k)) s.injectedKeys.push_back(k);
                               // The injected keys are sorted by name, unlike `keys`, which keeps
                               // the table's order.
                               std::sort(s.injectedKeys.begin(), s.injectedKeys.end(),
                                         [](Key a, Key b) { return name(a) < name(b); });
                               s.pending = int64_t(host.inputPlayer().pendingCount());
                               return s;
                           });
}

} // namespace quarn
