/*
 * Checks that playback runs a sprite animation system just for a scene that holds a
 * SpriteAnimator, and that a later load takes it away or brings it back. Two scenes are built as
 * worlds, saved to text and served from memory, so each load decodes a scene as it would from a
 * file. Order is compared through positions in the world's list of update systems.
 */
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EngineRendering/Sprites/Sprite.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace quarn;

namespace {

std::string spriteSceneText(bool withAnimator) {
    ComponentRegistry::registerTypes<Sprite, SpriteAnimator>();
    PhysicsWorld2D::registerComponents();
    World w;
    Collider2D floor;
    floor.shape = ColliderShape2D::box({5, 0.5f});
    w.spawn(Name("Floor"), Transform(), floor);
    const Entity hero = w.spawn(Name("Hero"), Transform({0, 2, 0}), Sprite(SpriteAtlasHandle("hero")));
    if (withAnimator)
        w.add(SpriteAnimator({SpriteClip("walk", {5, 6, 7}, 10, SpriteLoopMode::loop, {{0, "step"}})}), hero);
    return w.save();
}

// The reader lambda captures this, so the object must stay where it was built; a copy's playback
// would still read the first one's files.
struct SpritePlayback {
    Input input;
    std::shared_ptr<GameModule> module = std::make_shared<GameModule>();
    std::shared_ptr<GameContext> context = std::make_shared<GameContext>(input);
    std::shared_ptr<World> world = std::make_shared<World>();
    std::map<std::string, std::string> files{{"animated.scene", spriteSceneText(true)},
                                             {"still.scene", spriteSceneText(false)}};
    std::shared_ptr<ScenePlayback> playback = std::make_shared<ScenePlayback>(
        module, context, world, ProjectRuntimeSettings(), [] { return std::shared_ptr<AssetDatabase>(); },
        [this](const std::string& path) {
            const std::string& text = files.at(path);
            return std::vector<uint8_t>(text.begin(), text.end());
        },
        [](const std::string&) {});

    // Gives -1 for an absent system, because 0 is a valid position for the first one.
    std::ptrdiff_t at(const std::string& name) const {
        const std::vector<std::string> names = world->systemNames(SystemStage::update);
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : found - names.begin();
    }
};

} // namespace

TEST(ScenePlaybackSprites, AnimatedScenesGetTheAnimationStepBetweenThe2DBodiesAndTheSceneAnimation) {
    SpritePlayback p;
    p.playback->load("animated.scene");
    const std::ptrdiff_t step = p.at("scenePlayback.spriteAnimation");
    ASSERT_GE(step, 0);
    EXPECT_LT(p.at("physics2d.interpolate"), step);
    EXPECT_LT(step, p.at("scenePlayback.sceneAnimation"));

    Entity hero = Entity::invalid;
    for (Entity e : p.world->roots())
        if (auto n = p.world->get<Name>(e); n && n->value == "Hero") hero = e;
    // At 10 frames a second, 0.15 s is 1.5 frames, so index 1 of {5, 6, 7} shows: frame 6. The
    // event belongs to index 0 and must be reported although this single update already ends past
    // it.
    p.world->update(0.15);
    EXPECT_EQ(p.world->get<Sprite>(hero)->frame, 6);
    EXPECT_EQ(p.world->get<SpriteAnimator>(hero)->events, std::vector<std::string>{"step"});

    p.playback->load("still.scene");
    EXPECT_EQ(p.at("scenePlayback.spriteAnimation"), -1);
    p.playback->load("animated.scene");
    EXPECT_GE(p.at("scenePlayback.spriteAnimation"), 0);
    p.playback->removeSystems();
    EXPECT_EQ(p.at("scenePlayback.spriteAnimation"), -1);
}
