/*
 * Tests how sprite clip events and clip ends reach scripts, and how sprite.play starts a clip.
 * spriteListener() turns what a script hears into marks, while a SpriteAnimator is advanced by
 * hand or by SpriteAnimator::update before runtime->update() looks at it. Both directions stay on
 * the entity itself: neither events nor sprite.play cross between parent and child.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "EngineRendering/Sprites/Sprite.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

// A played-once clip whose first step raises "step" and "land"; advanced
// far enough, the same advance also ends it.
SpriteAnimator walking(bool finished) {
    SpriteAnimator animator(
        {SpriteClip("walk", {0, 1}, 10, SpriteLoopMode::once, {{0, "step"}, {0, "land"}})});
    // Two frames at 10 a second last 0.2, so that advance ends the clip; advancing by 0 still
    // raises the events of the first step.
    animator.advance(finished ? 0.2f : 0);
    return animator;
}

VisualScriptGraph spriteListener() {
    ScriptGraph g;
    // The first handler hears any name, the second only "Step" with a capital, so "step" from
    // walking() must not reach it.
    g.add("event", "event.spriteEvent").add("named", "event.spriteEvent", {{"name", JSONValue("Step")}});
    g.add("end", "event.spriteFinished");
    g.add("any", "t.mark", {{"tag", JSONValue("event")}}).add("step", "t.mark", {{"tag", JSONValue("Step")}});
    g.add("done", "t.mark", {{"tag", JSONValue("finished")}});
    g.chain({"event", "any"}).chain({"named", "step"}).chain({"end", "done"});
    g.link("event.name", "any.text").link("end.clip", "done.text");
    return g.graph;
}

} // namespace

TEST_F(EngineScriptWorld, ClipEventsThenTheEndReachOnlyTheSpritesOwnScript) {
    const Entity sprite = scripted("sprite", spriteListener());
    const Entity child = world.spawn(walking(false));
    world.setParent(child, sprite);
    runtime->update();
    EXPECT_TRUE(marks.empty()) << "a script on the parent hears nothing";

    world.add(walking(true), sprite);
    runtime->update();
    // Events keep the order they have in the clip, and the end comes after them even when one
    // advance produced both.
    EXPECT_EQ(marks, (std::vector<std::string>{"event=step", "event=land", "finished=walk"}));

    // Without a current clip the end raises nothing.
    marks.clear();
    // Writes the event by hand, so the name now matches the second handler as well.
    world.modify<SpriteAnimator>(sprite, [](SpriteAnimator& a) {
        a.events = {"Step"};
        a.current.reset();
    });
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"event=Step", "Step"}));
}

TEST_F(EngineScriptWorld, PlayingASpriteClipActsOnTheEntityItself) {
    const Entity self = scripted("self", startGraph("sprite.play", {{"clip", JSONValue("walk")}}));
    SpriteAnimator idle;
    idle.clips = {SpriteClip("walk", {0}, 1)};
    world.add(idle, self);
    const Entity parent = scripted("parent", startGraph("sprite.play", {{"clip", JSONValue("walk")}}));
    const Entity child = world.spawn(idle);
    world.setParent(child, parent);
    runtime->update();
    EXPECT_EQ(world.get<SpriteAnimator>(self)->current, "walk");
    // sprite.play does not search below its entity, so the child stays without a clip and the
    // parent's script reports an error.
    EXPECT_FALSE(world.get<SpriteAnimator>(child)->current);
    EXPECT_EQ(marks, std::vector<std::string>{"done"});
    EXPECT_TRUE(reported("the entity has no SpriteAnimator"));
}

TEST_F(EngineScriptWorld, TheSpriteSourceWalksNothingWithoutAnimators) {
    scripted("sprite", spriteListener());
    runtime->update();
    runtime->update();
    // A listening script alone must not make the source go through the component store.
    EXPECT_EQ(VisualScriptEngineSupport::sourceCounters().storeWalks, 0);
}

TEST_F(EngineScriptWorld, ScriptsHearClipsThatTheAnimationStepAdvances) {
    const Entity sprite = scripted("sprite", spriteListener());
    world.add(Sprite(SpriteAtlasHandle("hero")), sprite);
    // The 1 in the event is a position in the clip's frame list, not an atlas frame: it stands for
    // the second entry, frame 4.
    world.add(SpriteAnimator({SpriteClip("walk", {3, 4}, 10, SpriteLoopMode::once, {{1, "Step"}})}), sprite);
    // The animation step goes first so that the scripts see its events in the same round. Three
    // steps of 0.1 run past the clip's 0.2, and each event must still be heard just once.
    for (int frame = 0; frame < 3; ++frame) {
        SpriteAnimator::update(world, 0.1f);
        runtime->update();
    }
    EXPECT_EQ(marks, (std::vector<std::string>{"event=Step", "Step", "finished=walk"}));
    // A clip played once stays on its last frame.
    EXPECT_EQ(world.get<Sprite>(sprite)->frame, 4);
}
