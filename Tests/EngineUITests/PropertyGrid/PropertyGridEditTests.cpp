/*
 * Follows edits from the controls to the reports, the component in the world and back to the
 * controls. Tests either send pointer and keyboard input through the context or call a control's
 * onChange directly, then compare GridOwner's lines with the stored component. Editors are found
 * by component name and field path, such as GridProbe.count. Changes made straight in the world
 * show only after refresh(), and new editors need a layout before they can be clicked.
 */
#include "GridFixtures.h"

#include "EngineUI/Controls/Checkbox.h"
#include "EngineUI/Controls/ColorPicker.h"
#include "EngineUI/Controls/ColorSwatch.h"
#include "EngineUI/Controls/Dropdown.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Fields/TextEditor.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/Fields/VectorField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::grid_test;

namespace {

using GridLines = std::vector<std::string>;

/// A grid on a fresh probe, laid out.
struct GridEditRig : GridRig {
    // The base has already spawned the entity, so the probe can be added before show() points the
    // grid at it.
    explicit GridEditRig(GridProbe probe = {}) {
        world.add(std::move(probe), entity);
        show();
        rig.context->layoutIfNeeded();
    }
    // Leaves the button down and remembers the point, from which dragBy() measures. A release()
    // has to follow to finish the gesture.
    void press(const std::shared_ptr<Widget>& w, float dx = 0) {
        const UIRect f = w->frame();
        pressX = f.x + f.width / 2 + dx;
        y = f.y + f.height / 2;
        rig.context->pointerMoved({pressX, y});
        rig.context->pointerButton(MouseButton::left, true);
    }
    // The distance counts from the press, not from the last move: dragBy(20) and then dragBy(40)
    // moves 20 points further.
    void dragBy(float dx) { rig.context->pointerMoved({pressX + dx, y}); }
    void release() { rig.context->pointerButton(MouseButton::left, false); }
    void type(const std::shared_ptr<Widget>& w, std::string_view text) {
        click(w);
        rig.context->textEntered(text);
        rig.context->keyPressed({Key::enter, {}, false});
    }
    // Sets the whole text, so the number shown before doesn't matter, and commits with Enter. A
    // failed ASSERT_TRUE leaves only this helper; the calling test goes on.
    void typeNumber(const std::shared_ptr<NumberField>& field, std::string_view text) {
        click(field);
        ASSERT_TRUE(field->isTyping());
        field->textField()->setText(std::string(text));
        rig.context->keyPressed({Key::enter, {}, false});
    }
    float pressX = 0, y = 0;
};

} // namespace

TEST(PropertyGridEdits, CheckboxClickReportsThreePhasesAndUndoWritesBack) {
    GridEditRig r;
    r.click(r.find("GridProbe.enabled"));
    // The began report carries the old value twice, as nothing has changed yet.
    EXPECT_EQ(r.owner.lines(), (GridLines{"began enabled false false", "changed enabled false true",
                                      "ended enabled false true"}));
    EXPECT_TRUE(r.component<GridProbe>().enabled);
    ASSERT_EQ(r.owner.undo.size(), 1u);
    r.owner.undoLast();
    EXPECT_FALSE(r.component<GridProbe>().enabled);
    // The undo went to the world only, so the box stays on until the refresh.
    r.grid->refresh();
    EXPECT_FALSE(r.find<Checkbox>("GridProbe.enabled")->isOn());
}

TEST(PropertyGridEdits, AScrubKeepsItsOldValueAndUndoesAsOneStep) {
    GridEditRig r;
    auto boost = r.find<NumberField>("GridProbe.boost");
    r.press(boost);
    r.dragBy(20);
    r.dragBy(40);
    r.release();
    // Each 20 points of drag add 1 here, giving 2 and then 3. The old value stays 1 in every
    // report, which is what lets GridOwner merge them into one step.
    EXPECT_EQ(r.owner.lines(), (GridLines{"began boost 1 1", "changed boost 1 2", "changed boost 1 3",
                                      "ended boost 1 3"}));
    EXPECT_EQ(r.component<GridProbe>().boost, 3.0f);
    ASSERT_EQ(r.owner.undo.size(), 1u);
    r.owner.undoLast();
    EXPECT_EQ(r.component<GridProbe>().boost, 1.0f);
    r.grid->refresh();
    EXPECT_EQ(boost->value(), 1);
}

TEST(PropertyGridEdits, UnchangedChoicesAndTextsReportNothing) {
    GridEditRig r;
    auto gait = r.find<Dropdown>("GridProbe.gait");
    // Index 0 is the case already set, while 7 and -1 lie outside the three cases. None of them
    // may open an edit, not even with a began report.
    gait->onChange()(0);
    gait->onChange()(7);
    gait->onChange()(-1);
    r.type(r.find<TextEditor>("GridProbe.label")->field(), "");
    EXPECT_TRUE(r.owner.edits.empty());
    gait->onChange()(2);
    EXPECT_EQ(r.component<GridProbe>().gait, GridGait::fly);
    // One real choice makes a whole edit: began, changed and ended.
    EXPECT_EQ(r.owner.lines().size(), 3u);
}

TEST(PropertyGridEdits, ReportsWithoutWritingWhenTheOwnerApplies) {
    GridEditRig r;
    r.grid->appliesEditsToWorld = false;
    r.click(r.find("GridProbe.enabled"));
    r.type(r.find<TextEditor>("GridProbe.label")->field(), "x");
    // Three reports each for the checkbox and the text, the same as when the grid writes by
    // itself.
    EXPECT_EQ(r.owner.edits.size(), 6u);
    EXPECT_FALSE(r.component<GridProbe>().enabled);
    EXPECT_EQ(r.component<GridProbe>().label, "probe");
}

TEST(PropertyGridEdits, RefusedWriteReportsTheErrorThenTheChangeAndRefreshShowsTheWorld) {
    GridEditRig r;
    r.world.add(GridStubborn{}, r.entity);
    // The component joined after the grid was shown, so it needs a refresh to get its editor and a
    // layout to get a frame that can be clicked.
    r.grid->refresh();
    r.rig.context->layoutIfNeeded();
    auto box = r.find<Checkbox>("GridStubborn.locked");
    std::vector<std::string> order;
    // Replaces both of GridOwner's callbacks to record the order between them, which its separate
    // lists can't show.
    r.grid->onEditError = [&](const PropertyEdit& e, std::exception_ptr) {
        order.push_back("error " + GridOwner::text(e.newValue));
    };
    r.grid->onFieldEdit = [&](const PropertyEdit& e) {
        if (e.phase == PropertyEditPhase::changed) order.push_back("changed");
    };
    r.click(box);
    EXPECT_EQ(order, (GridLines{"error true", "changed"}));
    // The box keeps what the user chose although the world refused it; only the refresh brings
    // back the stored value.
    EXPECT_TRUE(box->isOn());
    r.grid->refresh();
    EXPECT_FALSE(box->isOn());
}

TEST(PropertyGridEdits, NumbersForIntegerFields) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double number;
        std::optional<FieldValue> want;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Huge finite numbers are
    // clamped, since converting a double outside the range of int64_t is undefined. NaN and
    // infinity give no value at all.
    const Case cases[] = {
        {2.5, FieldValue(int64_t(3))},
        {-2.5, FieldValue(int64_t(-3))},
        {2.4, FieldValue(int64_t(2))},
        {1e300, FieldValue(std::numeric_limits<int64_t>::max())},
        {-1e300, FieldValue(std::numeric_limits<int64_t>::min())},
        {nan, std::nullopt},
        {inf, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PropertyGrid::numberValue(c.number, true), c.want) << c.number;
    EXPECT_EQ(PropertyGrid::numberValue(2.5, false), FieldValue(2.5));
    EXPECT_EQ(PropertyGrid::numberValue(nan, false), std::nullopt);

    // Typed into the int field, the value is written rounded.
    GridEditRig r;
    r.typeNumber(r.find<NumberField>("GridProbe.count"), "2.5");
    EXPECT_EQ(r.component<GridProbe>().count, 3);
}

TEST(PropertyGridEdits, EnumerationsOutsideTheirCasesShowTheFirstCase) {
    GridEditRig r;
    auto binding = std::make_shared<PropertyGrid::Binding>();
    // Calls makeEditor directly, because a GridProbe can't hold a case name that its enumeration
    // lacks.
    FieldDescriptor odd{.name = "gait", .path = "gait", .kind = FieldKind::enumeration({"walk", "run"}),
                        .value = FieldValue::enumCase("swim")};
    auto [editor, stretches] = r.grid->makeEditor(odd, binding, "odd", false);
    EXPECT_TRUE(stretches);
    EXPECT_EQ(std::dynamic_pointer_cast<Dropdown>(editor)->selectedIndex(), 0);

    FieldDescriptor empty{.name = "e", .path = "e", .kind = FieldKind::enumeration({}),
                          .value = FieldValue::enumCase("x")};
    binding->current = empty.value;
    auto [none, s2] = r.grid->makeEditor(empty, binding, "none", false);
    // With no cases even index 0 is out of range, so the choice must be ignored.
    std::dynamic_pointer_cast<Dropdown>(none)->onChange()(0);
    EXPECT_TRUE(r.owner.edits.empty());
}

TEST(PropertyGridEdits, StringChoicesAppendTheCurrentValueAndTheEmptyOptionWritesNull) {
    GridEditRig r;
    r.grid->setStringChoices([](const std::string& component, const std::string& path) {
        if (component == "GridProbe" && (path == "label" || path == "skin"))
            return std::optional<std::vector<std::string>>{{"red", "blue"}};
        // No list means that the field keeps its usual editor.
        return std::optional<std::vector<std::string>>{};
    });
    r.grid->setStringChoiceTitle([](const std::string&, const std::string&, const std::string& v) {
        return v.empty() ? std::string("(none)") : "Colour " + v;
    });
    auto label = r.find<Dropdown>("GridProbe.label");
    ASSERT_NE(label, nullptr);
    // "probe" isn't among the choices, so it is appended and selected at index 2. For the null
    // skin the empty option is appended instead, under the title given for an empty string.
    EXPECT_EQ(label->options(), (GridLines{"Colour red", "Colour blue", "Colour probe"}));
    EXPECT_EQ(label->selectedIndex(), 2);

    auto skin = r.find<Dropdown>("GridProbe.skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->options(), (GridLines{"Colour red", "Colour blue", "(none)"}));
    EXPECT_EQ(skin->selectedIndex(), 2);
    skin->onChange()(0);
    EXPECT_EQ(r.component<GridProbe>().skin, "red");
    // Choosing the empty option must clear the optional, not store an empty string in it.
    skin->onChange()(2);
    EXPECT_EQ(r.component<GridProbe>().skin, std::nullopt);

    // A value set elsewhere joins the options at the next refresh.
    GridProbe probe = r.component<GridProbe>();
    probe.label = "green";
    r.world.add(probe, r.entity);
    r.grid->refresh();
    EXPECT_EQ(label->options().back(), "Colour green");
    // Index 3 shows that "probe" kept its place at 2 and "green" was added after it. The dropdown
    // found earlier is still the one in use, so the refresh updated it in place.
    EXPECT_EQ(label->selectedIndex(), 3);
}

TEST(PropertyGridEdits, QuaternionsEditAsEulerDegrees) {
    GridProbe turned;
    turned.turn = Quat::fromEulerDegrees(vec3(0, 45, 0));
    GridEditRig r(turned);
    auto turn = r.find<VectorField>("GridProbe.turn");
    ASSERT_NE(turn, nullptr);
    ASSERT_EQ(turn->fields().size(), 3u);
    EXPECT_EQ(turn->precision(), 2);
    EXPECT_EQ(turn->fields()[0]->step(), 1);
    EXPECT_EQ(turn->fields()[1]->name(), "GridProbe.turn.y");
    // The angle comes back out of a quaternion, so it is compared with a tolerance.
    EXPECT_NEAR(turn->fields()[1]->value(), 45, 1e-3);
    r.typeNumber(turn->fields()[0], "10");
    // Builds the expected rotation from the angles the fields show, not from 10, 45 and 0. Those
    // went through the quaternion, and the exact comparison below would fail on the difference.
    const std::vector<double> shown = turn->values();
    const Quat want = Quat::fromEulerDegrees(vec3(float(shown[0]), float(shown[1]), float(shown[2])));
    EXPECT_EQ(r.component<GridProbe>().turn, want);
    EXPECT_EQ(r.owner.edits.back().phase, PropertyEditPhase::ended);
}

TEST(PropertyGridEdits, VectorsAndTheirGuardAgainstNumbersFloatsCannotHold) {
    GridEditRig r;
    auto offset = r.find<VectorField>("GridProbe.offset");
    r.typeNumber(offset->fields()[1], "5");
    EXPECT_EQ(r.component<GridProbe>().offset, vec2(1, 5));
    // Editing y reports the whole vector under the path offset, not a path for y.
    EXPECT_EQ(r.owner.lines(), (GridLines{"began offset (1, 2) (1, 2)", "changed offset (1, 2) (1, 5)",
                                      "ended offset (1, 2) (1, 5)"}));
    // Removes the changed report of the first edit, which the loop below would otherwise find.
    r.owner.edits.clear();
    // 1e39 is a double but no float: nothing is written or changed.
    r.typeNumber(offset->fields()[0], "1e39");
    EXPECT_EQ(r.component<GridProbe>().offset, vec2(1, 5));
    // Forbids only changed reports; the attempt may still begin and end an edit.
    for (const PropertyEdit& e : r.owner.edits) EXPECT_NE(e.phase, PropertyEditPhase::changed);
}

TEST(PropertyGridEdits, ColoursConvertBySRGBAndKeepTheStoredAlpha) {
    GridEditRig r;
    auto tint = r.find<ColorSwatch>("GridProbe.tint");
    auto glow = r.find<ColorSwatch>("GridProbe.glow");
    // The srgb hint makes tint's stored numbers the shown colour, with an alpha of 1 as a vec3 has
    // none. Glow lacks the hint, so its numbers are linear and get converted for display.
    EXPECT_EQ(tint->color(), UIColor(0.5f, 0.25f, 1, 1));
    EXPECT_EQ(glow->color(), UIColor::fromLinearRGB({0.2f, 0.4f, 0.6f}, 0.75f));

    const UIColor picked(0.1f, 0.2f, 0.3f, 0.5f);
    tint->open();
    ASSERT_TRUE(tint->isOpen());
    tint->popup()->picker()->onChange()(picked);
    tint->close();
    EXPECT_EQ(r.component<GridProbe>().tint, vec3(0.1f, 0.2f, 0.3f));

    glow->open();
    glow->popup()->picker()->onChange()(picked);
    glow->close();
    const auto linear = picked.linearRGB();
    // The picked colour is converted back to linear, but its alpha of 0.5 is dropped in favour of
    // the stored 0.75.
    EXPECT_EQ(r.component<GridProbe>().glow, vec4(linear[0], linear[1], linear[2], 0.75f));
    EXPECT_EQ(r.owner.edits.back().phase, PropertyEditPhase::ended);
}

TEST(PropertyGridEdits, EntityLabelsAndNullPlaceholders) {
    GridEditRig r;
    std::vector<Entity> spawned;
    for (int i = 0; i < 8; ++i) spawned.push_back(r.world.spawn());
    Entity seven = Entity::invalid;
    // Picks the entity by its index because the labels contain that number. Together with the
    // rig's own entity nine are spawned, so index 7 turns up whether counting starts at 0 or 1.
    for (Entity e : spawned)
        if (e.index == 7) seven = e;
    ASSERT_NE(seven, Entity::invalid);
    EXPECT_EQ(r.grid->entityText(Entity::invalid), "None");
    EXPECT_EQ(r.grid->entityText(seven), "Entity 7");
    r.grid->entityName = [](Entity e) { return e.index == 7 ? std::optional<std::string>("Gate") : std::nullopt; };
    EXPECT_EQ(r.grid->entityText(seven), "Gate");

    GridProbe probe = r.component<GridProbe>();
    probe.target = seven;
    r.world.add(probe, r.entity);
    r.grid->refresh();
    EXPECT_EQ(r.find<Label>("GridProbe.target")->text(), "Gate");
    r.world.despawn(seven);
    r.grid->refresh();
    // The entityName callback would still answer "Gate" for index 7, so a missing entity has to be
    // detected before its name is asked for.
    EXPECT_EQ(r.find<Label>("GridProbe.target")->text(), "Missing (7)");

    // A null string without choices gets a label, not a text editor.
    auto skin = r.find<Label>("GridProbe.skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->text(), "\xE2\x80\x94");
}

TEST(PropertyGridEdits, SliderAndNumberFieldFollowEachOther) {
    GridEditRig r;
    r.grid->usesSlidersForRanges = true;
    // Setting the flag alone doesn't replace existing editors, so the grid is rebuilt, refreshed
    // and laid out before use.
    r.grid->rebuild();
    r.grid->refresh();
    r.rig.context->layoutIfNeeded();
    auto row = r.find("GridProbe.speed.slider.row");
    ASSERT_NE(row, nullptr);
    auto slider = r.find<Slider>("GridProbe.speed.slider");
    auto number = r.find<NumberField>("GridProbe.speed");
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(number->preferredWidth(), 56);

    // 3.5 and 1.25 are exact in both float and double, so the two controls can be compared without
    // a tolerance.
    slider->onChange()(3.5f);
    EXPECT_EQ(number->value(), 3.5);
    EXPECT_EQ(r.component<GridProbe>().speed, 3.5f);
    EXPECT_EQ(r.owner.lines(), (GridLines{"began speed 2 2", "changed speed 2 3.5", "ended speed 2 3.5"}));

    r.typeNumber(number, "1.25");
    EXPECT_EQ(slider->value(), 1.25f);
    EXPECT_EQ(r.component<GridProbe>().speed, 1.25f);

    GridProbe faster;
    faster.speed = 4;
    // Replaces the whole component from outside; a refresh must then move both controls.
    r.world.add(faster, r.entity);
    r.grid->refresh();
    EXPECT_EQ(slider->value(), 4);
    EXPECT_EQ(number->value(), 4);
    // No slider for the int field's range without the setting on a float range: both get one here.
    EXPECT_NE(r.find("GridProbe.count.slider"), nullptr);
}

TEST(PropertyGridEdits, ARebuildDuringAnEditReportsItsEnd) {
    GridEditRig r;
    auto boost = r.find<NumberField>("GridProbe.boost");
    r.press(boost);
    r.dragBy(20);
    // The button is still down here. The rebuild has to close the open edit with the last value,
    // 2, or the owner would never see its end.
    r.grid->rebuild();
    EXPECT_EQ(r.owner.lines(), (GridLines{"began boost 1 1", "changed boost 1 2", "ended boost 1 2"}));
    ASSERT_EQ(r.owner.undo.size(), 1u);
    // The rest of the gesture has no edit to belong to: it adds no report and the world stays at
    // 2, although another 20 points would have made it 3.
    r.dragBy(40);
    r.release();
    EXPECT_EQ(r.owner.lines().size(), 3u);
    EXPECT_EQ(r.component<GridProbe>().boost, 2.0f);
}

TEST(PropertyGridEdits, BadHintsAndOwnersThatTearTheGridDown) {
    GridEditRig r;
    r.world.add(GridOdd{}, r.entity);
    r.grid->usesSlidersForRanges = true;
    r.grid->rebuild();
    r.grid->refresh();
    r.rig.context->layoutIfNeeded();
    for (const char* name : {"GridOdd.a", "GridOdd.b", "GridOdd.c"}) {
        auto field = r.find<NumberField>(name);
        ASSERT_NE(field, nullptr) << name;
        r.press(field);
        r.dragBy(30);
        r.release();
    }
    const GridOdd odd = r.component<GridOdd>();
    // Only the float fields are checked, as the integer b can hold neither NaN nor infinity.
    EXPECT_TRUE(std::isfinite(odd.a) && std::isfinite(odd.c));
    // Sliders are switched on, but a range with a NaN end can't have one.
    EXPECT_EQ(r.find("GridOdd.a.slider"), nullptr);

    // An owner that drops the entity and the grid inside a report.
    r.world.despawn(r.entity);
    // Replaces only the edit callback; GridOwner's error callback stays and counts the refused
    // write. Moving the pointer out does two jobs: the local copy keeps the grid alive until the
    // callback returns, and the nested report finds r.grid null and stops.
    r.grid->onFieldEdit = [&](const PropertyEdit&) {
        // Dropping the entity closes the open edit, which reports again.
        std::shared_ptr<PropertyGrid> grid = std::move(r.grid);
        if (!grid) return;
        grid->setEntity(std::nullopt);
        grid->removeFromParent();
    };
    // Held here so that the checkbox outlives the grid and can be toggled again below.
    auto box = r.find<Checkbox>("GridProbe.enabled");
    box->toggle();
    EXPECT_EQ(r.grid, nullptr);
    // The write into the despawned entity was refused and reported.
    EXPECT_EQ(r.owner.errors.size(), 1u);
    // The box no longer belongs to a grid with an entity, so a second toggle must not attempt
    // another write.
    box->toggle();
    EXPECT_EQ(r.owner.errors.size(), 1u);
}
