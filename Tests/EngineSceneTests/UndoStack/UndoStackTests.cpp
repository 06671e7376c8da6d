/*
 * These tests pin down the bookkeeping of UndoStack with commands that do nothing but write to a
 * list of strings in the world. Performing a command appends its text and reverting erases it, so
 * the list shows which steps are in effect and in what order they ran. Around that the tests check
 * labels, dirtiness, the change count, groups, merging, trimming and failures. Many expected
 * numbers are running totals, so inserting a call in the middle of a test shifts the ones after
 * it.
 */
#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quarn {
namespace {

// What the stack's test commands did to the world, oldest first.
struct UndoTrail {
    // The commands reach this through world.state, outside the entities. The death test also
    // spawns one as a component, to have something to query.
    std::vector<std::string> entries;
};

// Appends `text` to the world's trail; `key` lets two of them merge.
class TrailCommand final : public UndoCommandOf<TrailCommand> {
public:
    TrailCommand(std::string label, std::string text, int key = -1)
        : UndoCommandOf(std::move(label)), text(std::move(text)), key(key) {}

    // A failing command throws before it touches the trail, so it leaves nothing to clean up.
    // Absorbed texts follow the command's own, so redoing a merged "m1" writes "m1" and then "m2".
    void perform(World& world) override {
        if (failPerform) throw std::runtime_error("perform " + text);
        std::vector<std::string>& entries = world.state<UndoTrail>().entries;
        entries.push_back(text);
        entries.insert(entries.end(), absorbed.begin(), absorbed.end());
    }
    void revert(World& world) override {
        if (failRevert) throw std::runtime_error("revert " + text);
        std::vector<std::string>& entries = world.state<UndoTrail>().entries;
        // Erases by value wherever the text stands, not just at the end. Texts in one test
        // therefore have to be distinct, or one undo would remove several entries.
        std::erase(entries, text);
        for (const std::string& other : absorbed) std::erase(entries, other);
    }
    // A negative key refuses, so two commands with the default -1 stay apart although their keys
    // are equal. Merging just records the text and leaves the world alone.
    bool merge(const UndoCommand& other) override {
        const auto* next = dynamic_cast<const TrailCommand*>(&other);
        if (key < 0 || !next || next->key != key) return false;
        absorbed.push_back(next->text);
        return true;
    }

    std::string text;
    int key;
    bool failPerform = false;
    bool failRevert = false;
    std::vector<std::string> absorbed;
};

std::vector<std::string> trail(World& world) { return world.state<UndoTrail>().entries; }

// The text doubles as the label. The flag picks which half throws: true for perform, false for
// revert, in which case perform still works.
TrailCommand failing(std::string text, bool inPerform) {
    TrailCommand c(text, text);
    (inPerform ? c.failPerform : c.failRevert) = true;
    return c;
}

TEST(UndoStack, TitlesDirtinessAndCounting) {
    World world;
    UndoStack stack(world, 10);
    int calls = 0;
    int64_t seenCount = -1;
    // The callback reads the count back from the stack, which shows that the new state is in place
    // before observers are told.
    stack.setOnChange([&] {
        ++calls;
        seenCount = stack.changeCount(); // observers read the new state
    });
    EXPECT_FALSE(stack.canUndo());
    EXPECT_FALSE(stack.canRedo());
    EXPECT_EQ(stack.undoTitle(), "Undo");
    EXPECT_EQ(stack.redoTitle(), "Redo");
    EXPECT_FALSE(stack.isDirty());

    stack.perform(TrailCommand("Rename", "a"));
    EXPECT_EQ(stack.undoTitle(), "Undo Rename");
    EXPECT_TRUE(stack.isDirty());
    EXPECT_EQ(stack.changeCount(), 1);
    EXPECT_EQ(seenCount, 1);

    EXPECT_TRUE(stack.undo());
    EXPECT_EQ(stack.redoTitle(), "Redo Rename");
    EXPECT_FALSE(stack.isDirty());
    EXPECT_EQ(trail(world), std::vector<std::string>{});
    // Nothing is left to undo, so this returns false and is not counted. That is why the count
    // below is 3: perform, undo and redo.
    EXPECT_FALSE(stack.undo());
    EXPECT_TRUE(stack.redo());
    EXPECT_EQ(trail(world), std::vector<std::string>{"a"});
    EXPECT_EQ(stack.changeCount(), 3);

    // Setting the same value, the depth, the prefix: not counted.
    stack.setRecording(true);
    stack.setMaxDepth(5);
    stack.setLabelPrefix("P ");
    EXPECT_EQ(stack.changeCount(), 3);
    stack.setRecording(false);
    EXPECT_EQ(stack.changeCount(), 4);
    stack.markSaved();
    stack.markUnsaved();
    stack.clear();
    // Four from before, then one for each of markSaved, markUnsaved and clear.
    EXPECT_EQ(stack.changeCount(), 7);
    EXPECT_EQ(calls, 7);
    // clear leaves the stack clean even though markUnsaved came just before it.
    EXPECT_FALSE(stack.isDirty());
}

TEST(UndoStack, TrimmingMovesOrLosesTheSavedDepth) {
    World world;
    UndoStack stack(world, 3);
    for (const char* t : {"a", "b", "c"}) stack.perform(TrailCommand(t, t));
    stack.markSaved();
    // The fourth step pushes "a" out. The saved depth of 3 then has to become 2, because the same
    // state is now reached with one step fewer.
    stack.perform(TrailCommand("d", "d"));
    EXPECT_EQ(stack.undoHistory(), (std::vector<std::string>{"d", "c", "b"}));
    EXPECT_TRUE(stack.isDirty());
    stack.undo();
    EXPECT_FALSE(stack.isDirty()); // the saved depth followed the trim down to 2

    // Saved at depth 0: the saved state is dropped with the oldest step.
    World other;
    UndoStack fresh(other, 3);
    for (const char* t : {"a", "b", "c", "d"}) fresh.perform(TrailCommand(t, t));
    // The body runs at depths 3, 2, 1 and 0, the last time before the undo that returns false.
    // Even the bottom is dirty, since "a" can no longer be undone.
    do EXPECT_TRUE(fresh.isDirty());
    while (fresh.undo());
    EXPECT_EQ(trail(other), std::vector<std::string>{"a"});
}

TEST(UndoStack, ANewCommandAfterUndosForgetsASavedStateAmongTheRedoSteps) {
    World world;
    UndoStack stack(world, 10);
    stack.perform(TrailCommand("a", "a"));
    stack.perform(TrailCommand("b", "b"));
    stack.markSaved();
    stack.undo();
    stack.undo();
    // The saved state was at depth 2, behind two redo steps. This command discards them, so no
    // series of undos or redos leads back there.
    stack.perform(TrailCommand("c", "c"));
    EXPECT_EQ(stack.redoDepth(), 0);
    stack.undo();
    // Depth 0 is where the stack began, but markSaved had moved the saved state away from it.
    EXPECT_TRUE(stack.isDirty());
    EXPECT_EQ(stack.undoDepth(), 0);
}

TEST(UndoStack, GroupsMergeNestAndCount) {
    World world;
    UndoStack stack(world, 10);
    stack.beginGroup("Empty");
    // A group that recorded nothing leaves no step and is not counted.
    stack.endGroup();
    EXPECT_EQ(stack.undoDepth(), 0);
    EXPECT_EQ(stack.changeCount(), 0);

    stack.perform(TrailCommand("Before", "x"));
    stack.beginGroup("Drag");
    stack.perform(TrailCommand("Move", "m1", 7));
    // Same key as the command before it, so the two merge. "o" has key 8 and starts anew, and "i"
    // has no key.
    stack.perform(TrailCommand("Move", "m2", 7));
    stack.perform(TrailCommand("Other", "o", 8));
    stack.beginGroup("Inner");
    stack.perform(TrailCommand("In", "i"));
    stack.endGroup();
    // Inside a group: no undo, no label, but the history still lists the steps.
    EXPECT_FALSE(stack.undo());
    EXPECT_FALSE(stack.undoLabel());
    EXPECT_EQ(stack.undoHistory(), std::vector<std::string>{"Before"});
    EXPECT_EQ(stack.groupDepth(), 1);
    EXPECT_EQ(stack.changeCount(), 1);
    stack.endGroup();
    // Closing the inner group did not count. The outermost endGroup adds one for the whole drag.
    EXPECT_EQ(stack.changeCount(), 2);
    EXPECT_EQ(stack.undoHistory(), (std::vector<std::string>{"Drag", "Before"}));

    EXPECT_TRUE(stack.undo());
    EXPECT_EQ(trail(world), std::vector<std::string>{"x"}); // m1 reverts the m2 it absorbed
    stack.redo();
    stack.undo();
    stack.undo();
    EXPECT_TRUE(stack.redo());
    EXPECT_TRUE(stack.redo());
    // The replay keeps the original order, with "m2" coming out of the command that absorbed it.
    EXPECT_EQ(trail(world), (std::vector<std::string>{"x", "m1", "m2", "o", "i"}));

    // Outside groups the same two commands stay two steps.
    stack.perform(TrailCommand("Move", "m3", 7));
    stack.perform(TrailCommand("Move", "m4", 7));
    // "x", the drag, "m3" and "m4" make four.
    EXPECT_EQ(stack.undoDepth(), 4);
}

TEST(UndoStack, APerformInAGroupIsCountedOnlyWhenItDropsRedoSteps) {
    World world;
    UndoStack stack(world, 10);
    stack.perform(TrailCommand("a", "a"));
    stack.undo();
    stack.beginGroup("G");
    stack.perform(TrailCommand("b", "b"));
    // One for "a", one for the undo and one for "b", which throws away the redo step. "c" finds
    // none left to drop, so the count stays at 3 until the cancel.
    EXPECT_EQ(stack.changeCount(), 3);
    stack.perform(TrailCommand("c", "c"));
    EXPECT_EQ(stack.changeCount(), 3);
    stack.cancelGroup();
    EXPECT_EQ(stack.changeCount(), 4);
    EXPECT_EQ(trail(world), std::vector<std::string>{});
    EXPECT_EQ(stack.undoDepth() + stack.redoDepth(), 0);
}

// The world has already changed when the body throws, so the stack closes the group and keeps the
// two commands as a step that can be undone. The exception still reaches the caller.
TEST(UndoStack, AThrowingGroupBodyStillMakesOneStep) {
    World world;
    UndoStack stack(world, 10);
    EXPECT_THROW(stack.group("Body",
                             [&] {
                                 stack.perform(TrailCommand("a", "a"));
                                 stack.perform(TrailCommand("b", "b"));
                                 throw std::runtime_error("body");
                             }),
                 std::runtime_error);
    EXPECT_FALSE(stack.isGrouping());
    EXPECT_EQ(stack.undoHistory(), std::vector<std::string>{"Body"});
    // The group hands on the value of its body. It is also empty, so the depth stays at 1.
    EXPECT_EQ(stack.group("Value", [] { return 5; }), 5);
    EXPECT_EQ(stack.undoDepth(), 1);
    stack.undo();
    EXPECT_EQ(trail(world), std::vector<std::string>{});
}

TEST(UndoStack, LabelPrefixWrapsNewStepsOnly) {
    World world;
    UndoStack stack(world, 10);
    stack.setLabelPrefix("Tool: ");
    stack.perform(TrailCommand("Move", "a"));
    // This label already starts with the prefix and must not get it twice.
    stack.perform(TrailCommand("Tool: Scale", "b"));
    stack.perform(GroupCommand("Pair", {TrailCommand("c", "c"), TrailCommand("d", "d")}));
    EXPECT_EQ(stack.undoHistory(), (std::vector<std::string>{"Tool: Pair", "Tool: Scale", "Tool: Move"}));
    stack.undo();
    stack.undo();
    stack.undo();
    stack.setLabelPrefix("Other: ");
    stack.redo();
    // The prefix went into the label when the step was first performed, so a redo under "Other: "
    // does not change it.
    EXPECT_EQ(stack.undoHistory(), std::vector<std::string>{"Tool: Move"});
    stack.redo();
    stack.redo();
    EXPECT_EQ(trail(world), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(UndoStack, LoweringTheDepthLeavesRedoStepsUntilThenextPush) {
    World world;
    UndoStack stack(world, 5);
    for (const char* t : {"a", "b", "c", "d"}) stack.perform(TrailCommand(t, t));
    for (int i = 0; i < 3; ++i) stack.undo();
    stack.setMaxDepth(1);
    EXPECT_EQ(stack.undoDepth(), 1);
    // One undo step fits the new limit, and the three redo steps are not cut.
    EXPECT_EQ(stack.redoDepth(), 3);
    while (stack.redo()) {}
    // Redoing takes the history to four steps although the limit is 1, as redo does not trim.
    EXPECT_EQ(stack.undoDepth(), 4);
    EXPECT_EQ(stack.redoHistory(), std::vector<std::string>{});
}

TEST(UndoStack, NotRecordingPerformsButKeepsNothing) {
    World world;
    UndoStack stack(world, 5);
    stack.perform(TrailCommand("a", "a"));
    stack.undo();
    stack.setRecording(false);
    // Read after setRecording(false), which is itself a counted change.
    const int64_t count = stack.changeCount();
    stack.perform(TrailCommand("b", "b"));
    EXPECT_EQ(trail(world), std::vector<std::string>{"b"});
    EXPECT_EQ(stack.changeCount(), count);
    // The redo step of "a" is kept but cannot be used while recording is off, so both calls below
    // return false.
    EXPECT_EQ(stack.redoDepth(), 1);
    EXPECT_FALSE(stack.undo());
    EXPECT_FALSE(stack.redo());
    EXPECT_EQ(stack.redoHistory(), std::vector<std::string>{"a"});
}

TEST(UndoStack, FailingCommandsAreNotKeptOrAreDropped) {
    World world;
    UndoStack stack(world, 5);
    // A group whose third command fails reverts the second and the first.
    GroupCommand group("G", {TrailCommand("a", "a"), TrailCommand("b", "b"), failing("c", true)});
    EXPECT_THROW(stack.perform(group), std::runtime_error);
    // "c" throws before it writes, so the trail is empty once "b" and "a" are reverted.
    EXPECT_EQ(trail(world), std::vector<std::string>{});
    EXPECT_EQ(stack.undoDepth(), 0);
    EXPECT_EQ(stack.changeCount(), 0);

    // A failed undo drops the step and loses the saved depth.
    stack.perform(failing("u", false));
    stack.markSaved();
    const int64_t count = stack.changeCount();
    // The revert throws before it erases anything, so "u" stays in the trail for the rest of this
    // test and shows up in the last comparison.
    EXPECT_THROW(stack.undo(), std::runtime_error);
    EXPECT_EQ(stack.changeCount(), count + 1);
    EXPECT_EQ(stack.undoDepth() + stack.redoDepth(), 0);
    EXPECT_TRUE(stack.isDirty());

    // A failed redo drops the step and keeps the saved depth.
    stack.clear();
    // The counter lives in the command the stack keeps. The first perform sees 0 and passes, and
    // the redo runs the same object, sees 1 and throws.
    struct OnceOnly final : UndoCommandOf<OnceOnly> {
        OnceOnly() : UndoCommandOf("once") {}
        int runs = 0;
        void perform(World&) override {
            if (runs++ > 0) throw std::runtime_error("again");
        }
        void revert(World&) override {}
    };
    stack.perform(OnceOnly());
    stack.undo();
    EXPECT_THROW(stack.redo(), std::runtime_error);
    EXPECT_EQ(stack.undoDepth() + stack.redoDepth(), 0);
    // The saved depth is 0 after clear, and dropping the failed step leaves the stack at 0.
    EXPECT_FALSE(stack.isDirty());

    // cancelGroup reverts newest first up to the first failure, counts, rethrows.
    stack.beginGroup("C");
    stack.perform(TrailCommand("k", "k"));
    stack.perform(failing("f", false));
    stack.perform(TrailCommand("l", "l"));
    const int64_t before = stack.changeCount();
    EXPECT_THROW(stack.cancelGroup(), std::runtime_error);
    EXPECT_EQ(stack.changeCount(), before + 1);
    // "l" is reverted first, then "f" throws, so "k" is never reached and stays along with "f".
    EXPECT_EQ(trail(world), (std::vector<std::string>{"u", "k", "f"}));
    EXPECT_FALSE(stack.isGrouping());
}

// Too big to live inside a step: held on the heap instead.
class PaddedTrailCommand final : public UndoCommandOf<PaddedTrailCommand> {
public:
    // The base is initialized before the members, so it copies `text` before the parameter is
    // moved from.
    explicit PaddedTrailCommand(std::string text) : UndoCommandOf(text), text(std::move(text)) {}
    void perform(World& world) override { world.state<UndoTrail>().entries.push_back(text); }
    void revert(World& world) override { std::erase(world.state<UndoTrail>().entries, text); }
    std::string text;
    char padding[400] = {};
};
// The two assertions keep the test below honest: if the inline room grew or TrailCommand did, it
// would no longer mix both kinds of storage.
static_assert(!AnyUndoCommand::holdsInline<PaddedTrailCommand>);
static_assert(AnyUndoCommand::holdsInline<TrailCommand>);

// A full history drops its oldest step for each new one, however often it
// wraps around and grows meanwhile, and keeps the others in order.
TEST(UndoStack, AFullHistoryKeepsItsNewestStepsInOrderAsItWraps) {
    World world;
    UndoStack stack(world, 20);
    std::vector<std::string> done;
    auto push = [&](int i) {
        std::string text = std::to_string(i);
        // Every third step is a heap-held one, so both kinds move through the ring side by side.
        if (i % 3 == 0)
            stack.perform(PaddedTrailCommand(text));
        else
            stack.perform(TrailCommand(text, text));
        done.push_back(text);
    };
    auto newest = [&](size_t n) { return std::vector<std::string>(done.rbegin(), done.rbegin() + n); };
    for (int i = 0; i < 50; ++i) push(i);
    // Steps 30 to 49 remain, listed newest first, while redoHistory below begins with the step
    // that redo would take next.
    EXPECT_EQ(stack.undoHistory(), newest(20));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(stack.undo());
    EXPECT_EQ(stack.redoHistory(), (std::vector<std::string>{"45", "46", "47", "48", "49"}));
    while (stack.redo()) {}

    // Deeper now: the ring grows while its oldest step is not at its start.
    stack.setMaxDepth(45);
    for (int i = 50; i < 90; ++i) push(i);
    // Twenty kept steps and forty new ones make sixty. The limit of 45 leaves 45 to 89.
    EXPECT_EQ(stack.undoHistory(), newest(45));
    while (stack.undo()) {}
    // What is left is what the history dropped, in the order it was done.
    EXPECT_EQ(trail(world), std::vector<std::string>(done.begin(), done.end() - 45));
    while (stack.redo()) {}
    EXPECT_EQ(trail(world), done);
}

TEST(UndoStack, TheDepthCannotChangeWhileAGroupIsOpen) {
    World world;
    UndoStack stack(world, 3);
    for (const char* t : {"a", "b", "c"}) stack.perform(TrailCommand(t, t));
    stack.beginGroup("g");
    stack.perform(TrailCommand("d", "d"));
    try {
        stack.setMaxDepth(1);
        ADD_FAILURE() << "the depth changed inside a group";
    } catch (const UndoError& error) {
        EXPECT_EQ(error, UndoError::groupOpen());
        EXPECT_STREQ(error.what(), "Can't change the undo depth while a group is open");
    }
    EXPECT_EQ(stack.maxDepth(), 3);
    // The open group is not a step yet, so the depth still counts just "a", "b" and "c".
    EXPECT_EQ(stack.undoDepth(), 3);
    stack.endGroup();
    // Closing the group adds the fourth step, and "a" drops out to keep within 3.
    EXPECT_EQ(stack.undoHistory(), (std::vector<std::string>{"g", "c", "b"}));
    stack.setMaxDepth(1);
    EXPECT_EQ(stack.undoHistory(), std::vector<std::string>{"g"});
    EXPECT_TRUE(stack.undo());
    EXPECT_EQ(trail(world), (std::vector<std::string>{"a", "b", "c"}));
}

// Performs another command on the stack from inside its own perform.
class ReentrantCommand final : public UndoCommandOf<ReentrantCommand> {
public:
    explicit ReentrantCommand(UndoStack& stack) : UndoCommandOf("again"), stack(&stack) {}
    void perform(World&) override { stack->perform(TrailCommand("inner", "inner")); }
    void revert(World&) override {}
    // Not owned. The stack has to outlive the command.
    UndoStack* stack;
};

TEST(UndoStackDeathTest, RefusesADepthBelowOneAndHistoryChangesDuringAQueryOrACommand) {
    World world;
    EXPECT_DEATH(UndoStack(world, 0), "maxDepth");
    UndoStack stack(world, 1);
    EXPECT_DEATH(stack.setMaxDepth(0), "maxDepth");
    // A query calls its body once per matching entity. Without this one the bodies below would
    // never run and nothing would die.
    world.spawn(UndoTrail{});
    auto during = [&](auto&& body) { world.query<UndoTrail>([&](Entity, const UndoTrail&) { body(); }); };
    // EXPECT_DEATH runs its statement in a child process, so the stack here is unchanged
    // afterwards and the next lines carry on from the state before it.
    EXPECT_DEATH(during([&] { stack.perform(TrailCommand("q", "q")); }), "perform called while a query");
    stack.perform(TrailCommand("a", "a"));
    EXPECT_DEATH(during([&] { stack.undo(); }), "undo called while a query");
    // Leaves "a" as a redo step for the redo attempt below.
    ASSERT_TRUE(stack.undo());
    EXPECT_DEATH(during([&] { stack.redo(); }), "redo called while a query");
    stack.beginGroup("g");
    stack.perform(TrailCommand("b", "b"));
    EXPECT_DEATH(during([&] { stack.cancelGroup(); }), "cancelGroup called while a query");
    // The attempt above died in the child process, so the group is still open here and has to be
    // closed before the last check.
    stack.cancelGroup();
    EXPECT_DEATH(stack.perform(ReentrantCommand(stack)), "perform called from inside one of its commands");
}

} // namespace
} // namespace quarn
