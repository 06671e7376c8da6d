#include "EngineScene/Files/SceneError.h"
#include "EngineScene/UndoCommands/ComponentCommands.h"
#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/UnresolvedComponents.h"
#include "EngineScene/World/World.h"
#include "EngineSceneTests/UndoCommands/UndoTestComponents.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quarn {
namespace {

std::map<std::string, JSONValue> rawOfEntity(const World& world, Entity e) {
    std::optional<UnresolvedComponents> raw = world.get<UnresolvedComponents>(e);
    return raw ? raw->components : std::map<std::string, JSONValue>{};
}

template <class E> void expectError(const std::function<void()>& body, const E& expected) {
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const E& error) {
        EXPECT_EQ(error, expected);
        EXPECT_STREQ(error.what(), expected.what());
    }
}

TEST(AddComponentCommand, UndoPutsBackWhatWasThereOrRemoves) {
    World world;
    Entity had = world.spawn(UndoGauge{1, "red", std::nullopt});
    Entity lacked = world.spawn();
    UndoStack stack(world, 10);
    AddComponentCommand add(had, AnyComponent(UndoGauge{2, "blue", std::nullopt}), world, std::nullopt);
    EXPECT_EQ(add.label(), "Add UndoGauge");
    stack.perform(add);
    stack.perform(AddComponentCommand(lacked, AnyComponent(UndoGauge{3, "green", 1.0f}), world, "Mine"));
    EXPECT_EQ(world.get<UndoGauge>(had)->level, 2);
    EXPECT_EQ(stack.undoTitle(), "Undo Mine");
    stack.undo();
    stack.undo();
    EXPECT_EQ(world.get<UndoGauge>(had), (UndoGauge{1, "red", std::nullopt}));
    EXPECT_FALSE(world.has<UndoGauge>(lacked));
    stack.redo();
    EXPECT_EQ(world.get<UndoGauge>(had)->level, 2);
}

TEST(RemoveComponentCommand, RemovesTypedOrRawAndRefusesWhatIsMissing) {
    World world;
    Entity typed = world.spawn(UndoGauge{1, "red", std::nullopt}, Name("n"));
    Entity raw = world.spawn();
    world.add(UnresolvedComponents{{{"UndoGauge", JSONValue("old")}, {"Keep", JSONValue(1)}}}, raw);
    UndoStack stack(world, 10);
    stack.perform(RemoveComponentCommand(typed, componentType<UndoGauge>(), world, std::nullopt));
    stack.perform(RemoveComponentCommand(raw, componentType<UndoGauge>(), world, std::nullopt));
    EXPECT_EQ(stack.undoHistory(), (std::vector<std::string>{"Remove UndoGauge", "Remove UndoGauge"}));
    EXPECT_FALSE(world.has<UndoGauge>(typed));
    EXPECT_EQ(rawOfEntity(world, raw), (std::map<std::string, JSONValue>{{"Keep", JSONValue(1)}}));
    stack.undo();
    EXPECT_EQ(rawOfEntity(world, raw), (std::map<std::string, JSONValue>{{"Keep", JSONValue(1)},
                                                                        {"UndoGauge", JSONValue("old")}}));
    EXPECT_FALSE(world.has<UndoGauge>(raw));
    stack.undo();
    EXPECT_EQ(world.get<UndoGauge>(typed), (UndoGauge{1, "red", std::nullopt}));

    // Missing: not recorded.
    expectError([&] { stack.perform(RemoveComponentCommand(typed, componentType<Transform>(), world, "R")); },
                UndoError::componentNotFound("Transform"));
    EXPECT_EQ(stack.redoDepth(), 2);
    // Never performed: undo does nothing and needs no entity.
    RemoveComponentCommand(EntityID(5, 5), componentType<Name>(), std::nullopt).revert(world);
}

TEST(SetComponentCommand, EditsInAGroupMergeIntoOne) {
    World world;
    Entity e = world.spawn(Transform(vec3(0, 0, 0)));
    Entity other = world.spawn(Transform(vec3(5, 0, 0)));
    UndoStack stack(world, 10);
    stack.group("Move", [&] {
        for (float x : {1.0f, 2.0f, 3.0f}) stack.perform(SetComponentCommand(e, Transform(vec3(x, 0, 0)), world, std::nullopt));
        stack.perform(SetComponentCommand(other, Transform(vec3(6, 0, 0)), world, std::nullopt));
    });
    ASSERT_EQ(stack.undoDepth(), 1);
    EXPECT_EQ(world.get<Transform>(e)->position.x, 3);
    stack.undo();
    EXPECT_EQ(world.get<Transform>(e)->position.x, 0);
    EXPECT_EQ(world.get<Transform>(other)->position.x, 5);
    stack.redo();
    EXPECT_EQ(world.get<Transform>(e)->position.x, 3);
    EXPECT_EQ(world.get<Transform>(other)->position.x, 6);

    Entity bare = world.spawn();
    expectError([&] { SetComponentCommand(bare, Transform(), world, std::nullopt); },
                UndoError::componentNotFound("Transform"));
    SetComponentCommand byValue(EntityID(1, 1), AnyComponent(Name("a")), AnyComponent(Name("b")), std::nullopt);
    EXPECT_EQ(byValue.label(), "Edit Name");
    EXPECT_EQ(byValue.oldComponent()->as<Name>()->value, "a");
}

TEST(SetFieldCommand, MergesOnlyTheSameFieldAndRestoresNull) {
    World world;
    Entity e = world.spawn(UndoGauge{1, "red", std::nullopt});
    UndoStack stack(world, 10);
    stack.group("Edit", [&] {
        stack.perform(SetFieldCommand(e, "UndoGauge", "level", 2.0, world, std::nullopt));
        stack.perform(SetFieldCommand(e, "UndoGauge", "level", 3.0, world, std::nullopt));
        stack.perform(SetFieldCommand(e, "UndoGauge", "limit", 4.0, world, std::nullopt));
    });
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{3, "red", 4.0f}));
    stack.undo();
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{1, "red", std::nullopt})); // the absent limit comes back as null
    stack.redo();

    // Outside a group the same edits stay separate steps.
    stack.perform(SetFieldCommand(e, "UndoGauge", "level", 5.0, world, std::nullopt));
    stack.perform(SetFieldCommand(e, "UndoGauge", "level", 6.0, world, std::nullopt));
    EXPECT_EQ(stack.undoHistory(), (std::vector<std::string>{"Edit level", "Edit level", "Edit"}));
    stack.undo();
    EXPECT_EQ(world.get<UndoGauge>(e)->level, 5);

    SetFieldCommand made(e, "UndoGauge", "limit", FieldValue::null(), world, std::nullopt);
    EXPECT_EQ(made.oldValue(), FieldValue(4.0));
}

// {"text": string, "anchor": {"x": float, "y": float} (optional)}
struct UndoSign {
    static constexpr std::string_view componentName = "UndoSign";
    struct Anchor {
        float x = 0;
        float y = 0;
        void encode(Encoder& encoder) const {
            KeyedEncodingContainer c = encoder.container();
            c.encode(x, "x");
            c.encode(y, "y");
        }
        static Anchor decode(Decoder& decoder) {
            KeyedDecodingContainer c = decoder.container();
            return {c.decode<float>("x"), c.decode<float>("y")};
        }
        bool operator==(const Anchor&) const = default;
    };
    std::string text;
    std::optional<Anchor> anchor;
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(text, "text");
        c.encodeIfPresent(anchor, "anchor");
    }
    static UndoSign decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        return {c.decode<std::string>("text"), c.decodeIfPresent<Anchor>("anchor")};
    }
    bool operator==(const UndoSign&) const = default;
};

// A structure has no value of its own: clearing it and undoing brings the
// whole structure back, not a null.
TEST(SetFieldCommand, AFieldWithoutAValueComesBackWhole) {
    World world;
    const UndoSign before{"inn", UndoSign::Anchor{2, 3}};
    Entity e = world.spawn(before);
    UndoStack stack(world, 10);
    SetFieldCommand clear(e, "UndoSign", "anchor", FieldValue::null(), world, std::nullopt);
    ASSERT_TRUE(clear.oldField() && *clear.oldField());
    EXPECT_EQ(**clear.oldField(), JSONValue::encoding(UndoSign::Anchor{2, 3}));
    stack.perform(clear);
    EXPECT_EQ(world.get<UndoSign>(e), (UndoSign{"inn", std::nullopt}));
    stack.undo();
    EXPECT_EQ(world.get<UndoSign>(e), before);
    stack.redo();
    EXPECT_EQ(world.get<UndoSign>(e), (UndoSign{"inn", std::nullopt}));

    // In one step with edits of its parts, undo restores it as it was.
    stack.undo();
    stack.group("Edit", [&] {
        stack.perform(SetFieldCommand(e, "UndoSign", "anchor.x", 9.0, world, std::nullopt));
        stack.perform(SetFieldCommand(e, "UndoSign", "anchor", FieldValue::null(), world, std::nullopt));
        stack.perform(SetFieldCommand(e, "UndoSign", "text", "tavern", world, std::nullopt));
    });
    stack.undo();
    EXPECT_EQ(world.get<UndoSign>(e), before);
    // A leaf keeps its value as before.
    EXPECT_FALSE(SetFieldCommand(e, "UndoSign", "text", "x", world, std::nullopt).oldField());
}

TEST(SetFieldCommand, ReflectionErrorsPassOnAndChangeNothing) {
    World world;
    Entity e = world.spawn(UndoGauge{1, "red", std::nullopt});
    expectError([&] { SetFieldCommand(e, "Missing", "x", 1.0, world, std::nullopt); },
                SceneError::noSuchComponent("Missing"));
    expectError([&] { SetFieldCommand(e, "UndoGauge", "nope", 1.0, world, std::nullopt); },
                SceneError::noSuchField("nope"));
    UndoStack stack(world, 10);
    EXPECT_THROW(stack.perform(SetFieldCommand(e, "UndoGauge", "level", "text", world, std::nullopt)), SceneError);
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{1, "red", std::nullopt}));
    EXPECT_EQ(stack.undoDepth(), 0);

    // Removed meanwhile: the undo fails and the stack drops the step.
    stack.perform(SetFieldCommand(e, "UndoGauge", "level", 2.0, world, std::nullopt));
    world.remove<UndoGauge>(e);
    expectError([&] { stack.undo(); }, SceneError::noSuchComponent("UndoGauge"));
    EXPECT_EQ(stack.undoDepth() + stack.redoDepth(), 0);
    // A component held only raw is not found either.
    world.add(UnresolvedComponents{{{"UndoGauge", JSONValue::encoding(UndoGauge{})}}}, e);
    expectError([&] { stack.perform(SetFieldCommand(*world.id(e), "UndoGauge", "level", 1.0, 2.0, std::nullopt)); },
                SceneError::noSuchComponent("UndoGauge"));
}

TEST(ClosureCommand, RunsItsClosuresAndPassesTheirErrorsOn) {
    World world;
    Entity e = world.spawn(Name("a"));
    UndoStack stack(world, 10);
    stack.perform(ClosureCommand(
        "Custom", [e](World& w) { w.add(Name("b"), e); }, [e](World& w) { w.add(Name("a"), e); }));
    EXPECT_EQ(world.get<Name>(e)->value, "b");
    stack.undo();
    EXPECT_EQ(world.get<Name>(e)->value, "a");
    EXPECT_THROW(stack.perform(ClosureCommand(
                     "Fails", [](World&) { throw std::runtime_error("no"); }, [](World&) {})),
                 std::runtime_error);
    EXPECT_EQ(stack.undoDepth(), 0);
}

TEST(ComponentCommands, DetachedHistoryWritesRawAndResolvesBackToTyped) {
    World world;
    Entity e = world.spawn(UndoGauge{1, "red", std::nullopt});
    UndoStack stack(world, 10);
    stack.perform(SetComponentCommand(e, UndoGauge{2, "red", std::nullopt}, world, std::nullopt));
    stack.perform(RemoveComponentCommand(e, componentType<UndoGauge>(), world, std::nullopt));
    stack.undo(); // the removed value is held again, typed
    stack.perform(AddComponentCommand(e, AnyComponent(Name("x")), world, std::nullopt));
    stack.beginGroup("Open");
    stack.perform(SetComponentCommand(e, UndoGauge{3, "red", std::nullopt}, world, std::nullopt));

    stack.detachComponents({"UndoGauge"});
    stack.endGroup();
    world.add(UnresolvedComponents{{{"UndoGauge", JSONValue("stale")}}}, e);
    stack.undo(); // the open group's edit
    stack.undo(); // the Name
    stack.undo(); // the first edit, old value now raw
    EXPECT_FALSE(world.has<UndoGauge>(e));
    EXPECT_EQ(rawOfEntity(world, e),
              (std::map<std::string, JSONValue>{{"UndoGauge", JSONValue::encoding(UndoGauge{1, "red", std::nullopt})}}));

    // Held values: the edit's old and new, the open group's edit's old and
    // new; the Name was never detached.
    EXPECT_EQ(stack.resolveDetachedComponents(nullptr), 4);
    EXPECT_EQ(stack.resolveDetachedComponents(nullptr), 0);
    stack.redo();
    stack.undo();
    EXPECT_EQ(world.get<UndoGauge>(e), (UndoGauge{1, "red", std::nullopt}));

    // An encoding error stops the walk.
    stack.perform(AddComponentCommand(e, AnyComponent(UndoBrittle{-1}), world, std::nullopt));
    EXPECT_THROW(stack.detachComponents({"UndoBrittle"}), EncodingError);
}

} // namespace
} // namespace quarn
