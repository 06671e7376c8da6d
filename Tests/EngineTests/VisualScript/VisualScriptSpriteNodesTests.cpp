#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "EngineRendering/Sprites/SpriteAnimator.h"

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

SpriteAnimator walking(std::vector<std::string> events, bool finished) {
    SpriteAnimator animator;
    animator.clips = {{"walk", true}};
    animator.current = "walk";
    animator.isPlaying = !finished;
    animator.events = std::move(events);
    animator.justFinished = finished;
    return animator;
}

VisualScriptGraph spriteListener() {
    ScriptGraph g;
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
    const Entity child = world.spawn(walking({"step", "land"}, false));
    world.setParent(child, sprite);
    runtime->update();
    EXPECT_TRUE(marks.empty()) << "a script on the parent hears nothing";

    world.add(walking({"step", "land"}, true), sprite);
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"event=step", "event=land", "finished=walk"}));

    // Without a current clip the end raises nothing.
    marks.clear();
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
    idle.clips = {{"walk", false}};
    world.add(idle, self);
    const Entity parent = scripted("parent", startGraph("sprite.play", {{"clip", JSONValue("walk")}}));
    const Entity child = world.spawn(idle);
    world.setParent(child, parent);
    runtime->update();
    EXPECT_EQ(world.get<SpriteAnimator>(self)->current, "walk");
    EXPECT_FALSE(world.get<SpriteAnimator>(child)->current);
    EXPECT_EQ(marks, std::vector<std::string>{"done"});
    EXPECT_TRUE(reported("the entity has no SpriteAnimator"));
}

TEST_F(EngineScriptWorld, TheSpriteSourceWalksNothingWithoutAnimators) {
    scripted("sprite", spriteListener());
    runtime->update();
    runtime->update();
    EXPECT_EQ(VisualScriptEngineSupport::sourceCounters().storeWalks, 0);
}
