#include "EngineRendering/Sprites/SpriteAnimator.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(SpriteAnimator, PlayRestartsOnlyANewFinishedOrForcedClip) {
    struct Case {
        const char* clip;
        bool finished;
        bool restart;
        bool restarts;
    };
    for (const Case& c : std::vector<Case>{{"walk", false, false, false},
                                           {"walk", true, false, true},
                                           {"walk", false, true, true},
                                           {"jump", false, false, true}}) {
        SpriteAnimator sprite;
        sprite.play("walk");
        sprite.time = 0.5f;
        sprite.isFinished = c.finished;
        sprite.justFinished = c.finished;
        sprite.events = {"step"};
        sprite.lastTick = 3;
        sprite.play(c.clip, c.restart);
        EXPECT_EQ(sprite.current, std::string(c.clip));
        EXPECT_EQ(sprite.time == 0, c.restarts) << c.clip << c.finished << c.restart;
        if (c.restarts) {
            EXPECT_TRUE(sprite.isPlaying);
            EXPECT_FALSE(sprite.isFinished || sprite.justFinished);
            EXPECT_TRUE(sprite.events.empty());
            EXPECT_EQ(sprite.lastTick, -1);
        }
    }
}
