#pragma once

namespace quarn {

class Engine;
class Frame;
class RenderPass;

/// What the engine runs: a game is set up once at the start of a run, then
/// updated and drawn every frame. The engine calls these on the main thread,
/// in the order declared here, and holds the game for the run.
class Game {
public:
    virtual ~Game() = default;

    /// Once, before the first frame; the engine's UI draw list is already
    /// begun. An exception ends the run before any frame and reaches the
    /// caller of `Engine::run`.
    virtual void setup(Engine& engine) = 0;
    /// Every frame, also while paused (then with 0); `dt` is the game step
    /// in seconds: the real step scaled by the time scale.
    virtual void update(Engine& engine, float dt) = 0;
    /// Every frame, after `update` and before the frame's targets are
    /// chosen: settles what chooses them (the scene's look, which turns the
    /// post-processing chain on), so the frame a look appears in already
    /// runs through the chain. Does nothing unless a game has a look.
    virtual void prepareFrame(Engine& engine) { (void)engine; }
    /// Every frame that has a drawable, before the main pass: offscreen
    /// passes. Does nothing unless a game draws offscreen.
    virtual void renderOffscreen(Engine& engine, Frame& frame) {
        (void)engine;
        (void)frame;
    }
    /// Every frame that has a drawable: draws into the open main pass, which
    /// counts the draw calls and triangles of the frame.
    virtual void render(Engine& engine, RenderPass& pass) = 0;
};

} // namespace quarn
