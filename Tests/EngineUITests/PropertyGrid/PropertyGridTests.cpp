/*
 * Checks how a PropertyGrid turns the components of an entity into sections, rows and editors, and
 * how it keeps them in step with the world. The usual test adds components to the world of a
 * GridRig, calls show() and then finds widgets by their path-like names, so those names are part
 * of what is checked. World changes reach the widgets on the next refresh(): a plain value goes
 * into the existing editor, while a changed component list, array length or null state makes new
 * widgets. Several tests hold on to a widget and compare it with a later lookup to tell these
 * cases apart.
 */
#include "GridFixtures.h"

#include "EngineUI/Controls/Label.h"
#include "EngineUI/Fields/FieldLabel.h"
#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Fields/TextEditor.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/Fields/VectorField.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::grid_test;

namespace {

// Names come back in child order, so comparing the result with a list checks the order as well as
// the set.
std::vector<std::string> gridChildNames(const Widget& w) {
    std::vector<std::string> names;
    for (const auto& c : w.children()) names.push_back(c->name());
    return names;
}

// Fills in just the name and the optional display name, the two inputs the RowTitles cases vary.
FieldDescriptor gridNamedField(std::string name, std::optional<std::string> displayName = std::nullopt) {
    FieldDescriptor d;
    d.name = std::move(name);
    d.hints.displayName = std::move(displayName);
    return d;
}

// Each N is a distinct type, so one entity can hold many of these at once. Adding the same type
// again would replace the value instead.
template <int N> struct GridMany {
    float level = float(N);
    void encode(Encoder& e) const { e.container().encode(level, "level"); }
    static GridMany decode(Decoder& d) { return {d.container().decode<float>("level")}; }
};

// The read-only hint sits on the nested structure, not on its fields, and "free" is the unhinted
// neighbour that has to stay editable.
struct Locked {
    static constexpr std::string_view componentName = "GridLocked";
    // The key has to match the one encode() uses for the field, here "inner".
    static FieldHintTable fieldHints() { return {{"inner", FieldHints{.readOnly = true}}}; }
    GridInner inner;
    float free = 0;
    void encode(Encoder& e) const {
        KeyedEncodingContainer c = e.container();
        c.encode(inner, "inner");
        c.encode(free, "free");
    }
    static Locked decode(Decoder& d) {
        KeyedDecodingContainer c = d.container();
        return {c.decode<GridInner>("inner"), c.decode<float>("free")};
    }
};
// An array of structures gives two levels of groups, "layers" and "layers.0", which the collapse
// test needs.
struct Nest {
    static constexpr std::string_view componentName = "GridNest";
    // Two elements, so that collapsing element 0 can be told apart from collapsing the whole
    // array.
    std::vector<GridInner> layers{GridInner{}, GridInner{}};
    void encode(Encoder& e) const { e.container().encode(layers, "layers"); }
    static Nest decode(Decoder& d) { return {d.container().decode<std::vector<GridInner>>("layers")}; }
};
// Large enough that making a row for each element would be noticed at once.
struct Big {
    static constexpr std::string_view componentName = "GridBig";
    std::vector<int32_t> items = std::vector<int32_t>(1000000);
    void encode(Encoder& e) const { e.container().encode(items, "items"); }
    static Big decode(Decoder& d) { return {d.container().decode<std::vector<int32_t>>("items")}; }
};
} // namespace

TEST(PropertyGrid, NoEntityShowsNothingAndRefreshDoesNothing) {
    GridRig r;
    // The component is in the world, but show() is not called, so the grid has no entity to read
    // it from.
    r.world.add(GridProbe{}, r.entity);
    r.grid->refresh();
    EXPECT_TRUE(r.grid->sections().empty());
    EXPECT_TRUE(r.grid->componentNames().empty());
    EXPECT_TRUE(r.grid->children().empty());
    EXPECT_TRUE(r.grid->visibleComponents().empty());
}

TEST(PropertyGrid, SectionsFollowStoreOrderWithDerivedAndFilteredRules) {
    GridRig r;
    // The derived component is added between the other two, so its place in the list shows that
    // store order is kept when it appears.
    r.world.add(Transform{}, r.entity);
    r.world.add(GridDerived{}, r.entity);
    r.world.add(Name("crate"), r.entity);
    r.show();
    EXPECT_EQ(r.grid->componentNames(), (std::vector<std::string>{"Transform", "Name"}));
    r.grid->setShowsDerivedComponents(true);
    EXPECT_EQ(r.grid->componentNames(), (std::vector<std::string>{"Transform", "GridDerived", "Name"}));
    // The filter works on top of the derived switch: of the three names, it takes away Transform
    // and leaves two. No refresh() follows either setter, so the setters themselves have to update
    // the sections.
    r.grid->setComponentFilter([](const std::string& name) { return name != "Transform"; });
    EXPECT_EQ(r.grid->componentNames(), (std::vector<std::string>{"GridDerived", "Name"}));

    // The names of the widgets the grid makes.
    EXPECT_EQ(gridChildNames(*r.grid), (std::vector<std::string>{"section.GridDerived", "section.Name"}));
    // The naming scheme the other tests rely on: a section holds a header and a body, the body
    // holds rows, and a row holds its label followed by the editor, which is named by component
    // and field path.
    const auto section = r.find("section.Name");
    EXPECT_EQ(gridChildNames(*section), (std::vector<std::string>{"header.Name", "body.Name"}));
    EXPECT_EQ(gridChildNames(*r.find("body.Name")), (std::vector<std::string>{"row.Name.value"}));
    EXPECT_EQ(gridChildNames(*r.find("row.Name.value")), (std::vector<std::string>{"label", "Name.value"}));
    EXPECT_EQ(r.find<GridHeader>("header.Name")->title(), "Name");
}

TEST(PropertyGrid, TheRowsOfAProbeWithGroupsHiddenAndReadOnlyFields) {
    GridRig r;
    r.world.add(GridProbe{}, r.entity);
    r.show();
    std::vector<std::string> rows = gridChildNames(*r.find("body.GridProbe"));
    // Hidden "secret" has no row; groups come before their rows.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "row.GridProbe.secret"), 0);
    // Twelve plain rows, the "inner" header with 2 rows, the "waypoints" header with 64 rows, and
    // "serial": 81 in all. That puts the headers at indexes 12 and 15 and the first waypoint at
    // 16.
    EXPECT_EQ(rows.size(), 12u + 1 + 2 + 1 + 64 + 1);
    EXPECT_EQ(rows[12], "group.GridProbe.inner");
    EXPECT_EQ(rows[13], "row.GridProbe.inner.gain");
    EXPECT_EQ(rows[15], "group.GridProbe.waypoints");
    EXPECT_EQ(rows[16], "row.GridProbe.waypoints.0");
    EXPECT_EQ(rows.back(), "row.GridProbe.serial");

    // The title gives the real length first and the number of rows shown second, so a cut-off
    // array can be recognised.
    EXPECT_EQ(r.find<GridHeader>("group.GridProbe.waypoints")->title(), "Waypoints (100, first 64)");
    EXPECT_EQ(r.find<GridHeader>("group.GridProbe.inner")->tooltip(), "Inner parts");
    EXPECT_EQ(r.find<GridHeader>("group.GridProbe.inner")->depth(), 0);
    // Array elements and read-only fields are disabled; the rest is not.
    EXPECT_FALSE(r.find("GridProbe.waypoints.63")->isEnabled());
    // With 64 rows the last index is 63, so element 64 exists in the data but has no widget.
    EXPECT_EQ(r.find("GridProbe.waypoints.64"), nullptr);
    EXPECT_FALSE(r.find("GridProbe.serial")->isEnabled());
    EXPECT_TRUE(r.find("GridProbe.speed")->isEnabled());
    // Titles, display names, label tooltips and accessibility labels.
    auto caption = std::dynamic_pointer_cast<FieldLabel>(r.find("row.GridProbe.label")->children()[0]);
    EXPECT_EQ(caption->text(), "Caption");
    EXPECT_EQ(r.find("GridProbe.label")->accessibilityLabel(), "Caption");
    EXPECT_EQ(r.find("row.GridProbe.speed")->children()[0]->tooltip(), "Metres per second");

    // Setting the limit is a plain assignment, so rebuild() and refresh() follow before the rows
    // are looked at. At 0 the group header stays and still reports the full length.
    r.grid->maxArrayElements = 0;
    r.world.add(GridProbe{}, r.entity);
    r.grid->rebuild();
    r.grid->refresh();
    EXPECT_EQ(r.find<GridHeader>("group.GridProbe.waypoints")->title(), "Waypoints (100, first 0)");
    EXPECT_EQ(r.find("row.GridProbe.waypoints.0"), nullptr);
    // A negative limit counts as 0.
    r.grid->maxArrayElements = -5;
    r.grid->rebuild();
    r.grid->refresh();
    EXPECT_EQ(r.find<GridHeader>("group.GridProbe.waypoints")->title(), "Waypoints (100, first 0)");
    EXPECT_EQ(r.find("row.GridProbe.waypoints.0"), nullptr);
}

TEST(PropertyGrid, ReadOnlyStructureDisablesEveryDescendant) {
    GridRig r;
    r.world.add(Locked{}, r.entity);
    r.show();
    // Both leaves of the hinted structure are disabled although neither has a hint of its own. The
    // flag goes down the tree and not sideways to "free".
    EXPECT_FALSE(r.find("GridLocked.inner.gain")->isEnabled());
    EXPECT_FALSE(r.find("GridLocked.inner.bias")->isEnabled());
    EXPECT_TRUE(r.find("GridLocked.free")->isEnabled());
}

TEST(PropertyGrid, RowLayoutWidthsFollowDepthAndEditorKind) {
    GridRig r;
    r.world.add(GridProbe{}, r.entity);
    r.show();
    auto row = r.find("row.GridProbe.inner.gain");
    // This row is one level deep and is indented by 14. Its label is narrower by the same amount
    // (126 + 14 = 140), so editors line up across depths.
    EXPECT_EQ(row->padding().left, 14);
    EXPECT_EQ(row->style().minHeight, 24);
    EXPECT_EQ(row->children()[0]->style().width, 126.0f);
    EXPECT_EQ(row->children()[0]->style().minWidth, 56.0f);
    EXPECT_EQ(row->children()[1]->style().grow, 1.0f);
    EXPECT_EQ(row->children()[1]->style().minWidth, 72.0f);
    // Each number needs 32 and each gap between numbers 4, which gives 68 for two numbers and 104
    // for three.
    EXPECT_EQ(r.find("GridProbe.offset")->style().minWidth, 32.0f * 2 + 4);
    EXPECT_EQ(r.find("GridProbe.turn")->style().minWidth, 32.0f * 3 + 8);
    // The checkbox keeps its own width.
    EXPECT_EQ(r.find("GridProbe.enabled")->style().grow, 0.0f);
    // Deep rows keep a 40-point label.
    r.grid->labelWidth = 50;
    r.grid->rebuild();
    r.grid->refresh();
    // 50 less the indent of 14 would be 36, so the floor of 40 applies. The minimum width comes
    // down from 56 to 40 as well and so does not exceed the width.
    EXPECT_EQ(r.find("row.GridProbe.inner.gain")->children()[0]->style().width, 40.0f);
    EXPECT_EQ(r.find("row.GridProbe.inner.gain")->children()[0]->style().minWidth, 40.0f);
}

TEST(PropertyGrid, RowTitles) {
    // A number is an array index and gets brackets. Otherwise the first letter is raised and a
    // capital after a small letter or a digit starts a new word, so "offset2D" splits before the D
    // while the run in "maxHP" stays whole. "xYZ" is left as it is, an empty name stays empty, and
    // a display name replaces all of this.
    const std::pair<FieldDescriptor, std::string> cases[] = {
        {gridNamedField("3"), "[3]"},
        {gridNamedField("maxHP"), "Max HP"},
        {gridNamedField("castsShadows"), "Casts Shadows"},
        {gridNamedField("offset2D"), "Offset2 D"},
        {gridNamedField("fieldOfView"), "Field Of View"},
        {gridNamedField("xYZ"), "xYZ"},
        {gridNamedField("speed"), "Speed"},
        {gridNamedField(""), ""},
        {gridNamedField("maxHP", "Hit points"), "Hit points"},
    };
    for (const auto& [field, want] : cases) EXPECT_EQ(PropertyGrid::title(field), want) << field.name;
}

TEST(PropertyGrid, StructuralChangesRebuildKeepingCollapse) {
    GridRig r;
    r.world.add(Transform{}, r.entity);
    r.world.add(GridProbe{}, r.entity);
    r.show();
    // An empty path means the section itself; a path such as "layers.0" means a group inside it.
    r.grid->setCollapsed(true, "Transform", "");
    // Holding the old body keeps it alive, so its address cannot be reused and the inequality
    // below proves that a new widget was made.
    auto probeBody = r.find("body.GridProbe");
    r.world.add(Name("crate"), r.entity);
    r.grid->refresh();
    EXPECT_EQ(r.grid->componentNames(), (std::vector<std::string>{"Transform", "GridProbe", "Name"}));
    EXPECT_NE(r.find("body.GridProbe"), probeBody);
    EXPECT_TRUE(r.find<GridHeader>("header.Transform")->isCollapsed());
    EXPECT_TRUE(r.find("body.Transform")->isHidden());
    // A collapsed section is not built at all.
    EXPECT_TRUE(r.find("body.Transform")->children().empty());

    r.world.remove<GridProbe>(r.entity);
    r.grid->refresh();
    EXPECT_EQ(r.grid->componentNames(), (std::vector<std::string>{"Transform", "Name"}));

    // Expanding shows an empty body until the next refresh builds it.
    r.grid->setCollapsed(false, "Transform", "");
    EXPECT_FALSE(r.find("body.Transform")->isHidden());
    EXPECT_TRUE(r.find("body.Transform")->children().empty());
    r.grid->refresh();
    EXPECT_FALSE(r.find("body.Transform")->children().empty());
    // Collapse survives another entity that has the component.
    r.grid->setCollapsed(true, "Name", "");
    // The collapse state is kept by component name and not by entity, so the new entity's Name
    // section starts out collapsed. setEntity() builds the sections without a refresh().
    const Entity other = r.world.spawn(Name("other"));
    r.grid->setEntity(other);
    EXPECT_TRUE(r.find<GridHeader>("header.Name")->isCollapsed());
}

TEST(PropertyGrid, NullnessOrLengthChangeRebuildsOnlyThatBody) {
    GridRig r;
    r.world.add(Name("a"), r.entity);
    r.world.add(GridProbe{}, r.entity);
    r.show();
    // The witness for the untouched section: it has to be the same widget after both changes to
    // the probe.
    auto nameRow = r.find("row.Name.value");
    auto boostEditor = r.find("GridProbe.boost");
    ASSERT_NE(std::dynamic_pointer_cast<NumberField>(boostEditor), nullptr);

    GridProbe probe = r.component<GridProbe>();
    // A value that becomes null needs another kind of widget, so the NumberField gives way to a
    // Label. Updating the old editor in place would not be enough.
    probe.boost.reset();
    r.world.add(probe, r.entity);
    r.grid->refresh();
    EXPECT_EQ(r.find("row.Name.value"), nameRow);
    auto placeholder = r.find<Label>("GridProbe.boost");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), "\xE2\x80\x94");

    // This field does not change, yet its editor is replaced when the array shrinks, because the
    // body is rebuilt as a whole.
    auto gain = r.find("GridProbe.inner.gain");
    probe.waypoints.resize(3);
    r.world.add(probe, r.entity);
    r.grid->refresh();
    // Three elements are below the limit, so the title drops the "first" part.
    EXPECT_EQ(r.find<GridHeader>("group.GridProbe.waypoints")->title(), "Waypoints (3)");
    EXPECT_NE(r.find("GridProbe.inner.gain"), gain);
    EXPECT_EQ(r.find("row.Name.value"), nameRow);
}

TEST(PropertyGrid, RefreshWithoutChangeMakesNoWidgetAndKeepsFocusAndTyping) {
    GridRig r;
    r.world.add(GridProbe{}, r.entity);
    r.world.add(Name("crate"), r.entity);
    r.show();
    auto editor = r.find<TextEditor>("Name.value");
    // The click goes by widget position, so the frames have to be laid out first.
    r.rig.context->layoutIfNeeded();
    r.click(editor);
    ASSERT_TRUE(editor->field()->isFocused());
    r.rig.context->textEntered("box");

    // Counted after the typing, so a difference can come just from the refreshes. The typed text
    // has to survive them too, although the world was given "crate".
    const int64_t made = Widget::madeCount();
    r.grid->refresh();
    r.grid->refresh();
    EXPECT_EQ(Widget::madeCount(), made);
    EXPECT_EQ(r.find<TextEditor>("Name.value"), editor);
    EXPECT_TRUE(editor->field()->isFocused());
    EXPECT_EQ(editor->field()->text(), "cratebox");

    // A world value reaches a visible editor.
    GridProbe faster;
    // Just a plain value differs from the probe on show. Array lengths and null states are the
    // same, so the value goes into the existing editor and the widget count stays put.
    faster.speed = 4;
    r.world.add(faster, r.entity);
    r.grid->refresh();
    EXPECT_EQ(r.find<NumberField>("GridProbe.speed")->value(), 4);
    EXPECT_EQ(Widget::madeCount(), made);
}

TEST(PropertyGrid, CollapsingGroupsHidesNestedRowsUntilNoAncestorIsCollapsed) {
    GridRig r;
    r.world.add(Nest{}, r.entity);
    r.show();
    // The same row is hidden and shown again by the toggles below, so this pointer stays good
    // until rebuild(). After that the rows are looked up anew.
    auto gain = r.find("row.GridNest.layers.0.gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(r.find<GridHeader>("group.GridNest.layers.0")->indent(), 14);
    // Paths are relative to the component, unlike the widget names, which begin with the component
    // name.
    r.grid->setCollapsed(true, "GridNest", "layers.0");
    EXPECT_TRUE(r.find<GridHeader>("group.GridNest.layers.0")->isCollapsed());
    EXPECT_TRUE(gain->isHidden());
    r.grid->setCollapsed(true, "GridNest", "layers");
    EXPECT_TRUE(r.find("group.GridNest.layers.0")->isHidden());
    EXPECT_TRUE(r.find("row.GridNest.layers.1.gain")->isHidden());
    // Expanding the outer group leaves rows under the still-collapsed inner one hidden.
    r.grid->setCollapsed(false, "GridNest", "layers");
    EXPECT_FALSE(r.find("group.GridNest.layers.0")->isHidden());
    EXPECT_FALSE(r.find("row.GridNest.layers.1.gain")->isHidden());
    EXPECT_TRUE(gain->isHidden());
    // The key survives a rebuild.
    r.grid->rebuild();
    r.grid->refresh();
    EXPECT_TRUE(r.grid->isCollapsed("GridNest", "layers.0"));
    EXPECT_TRUE(r.find("row.GridNest.layers.0.gain")->isHidden());
    // Clicking a group header toggles it.
    r.rig.context->layoutIfNeeded();
    // The headers were remade by the rebuild, which is why a layout pass comes before this click.
    r.click(r.find("group.GridNest.layers.0"));
    EXPECT_FALSE(r.grid->isCollapsed("GridNest", "layers.0"));
    EXPECT_FALSE(r.find("row.GridNest.layers.0.gain")->isHidden());
}

TEST(PropertyGrid, RemoveButtonsAndIconsFollowTheirCallbacks) {
    GridRig r;
    r.world.add(Transform{}, r.entity);
    r.world.add(Name("crate"), r.entity);
    r.show();
    // Without a remove callback there is no remove button.
    EXPECT_FALSE(r.find<GridHeader>("header.Transform")->showsRemove());
    // Kept to show that setting the callback or the icon source changes existing headers and does
    // not remake them.
    auto header = r.find<GridHeader>("header.Name");
    std::vector<std::string> removed;
    r.grid->setOnRemoveComponent([&](Entity e, const std::string& name) {
        EXPECT_EQ(e, r.entity);
        removed.push_back(name);
        // The owner removes the component and refreshes inside the callback.
        r.world.removeComponent(name, e);
        // This drops the section whose button is being pressed while the click is still being
        // handled, so the grid must not rely on that section after the callback.
        r.grid->refresh();
    });
    EXPECT_EQ(r.find<GridHeader>("header.Name"), header);
    EXPECT_TRUE(header->showsRemove());
    EXPECT_TRUE(r.find<GridHeader>("header.Transform")->showsRemove());

    // A component for which the function returns nullopt has no icon.
    r.grid->setComponentIcon([](const std::string& name) {
        return name == "Name" ? VectorIcon::named("tag") : std::nullopt;
    });
    EXPECT_TRUE(header->icon().has_value());
    EXPECT_FALSE(r.find<GridHeader>("header.Transform")->icon().has_value());

    r.rig.context->layoutIfNeeded();
    const UIRect f = header->frame();
    // Aims at the remove button near the right edge. Elsewhere on the header a click toggles the
    // collapse state, which the isCollapsed check below rules out.
    r.rig.context->pointerMoved({f.x + f.width - 10, f.y + 10});
    r.rig.context->pointerButton(MouseButton::left, true);
    r.rig.context->pointerButton(MouseButton::left, false);
    EXPECT_EQ(removed, (std::vector<std::string>{"Name"}));
    EXPECT_EQ(r.grid->componentNames(), (std::vector<std::string>{"Transform"}));
    EXPECT_FALSE(r.grid->isCollapsed("Name", ""));

    r.grid->setOnRemoveComponent(nullptr);
    EXPECT_FALSE(r.find<GridHeader>("header.Transform")->showsRemove());
}

TEST(PropertyGrid, ManyComponentsHugeArraysAndDespawnedEntitiesStayBounded) {
    GridRig r;
    r.world.add(Big{}, r.entity);
    r.show();
    EXPECT_EQ(r.find<GridHeader>("group.GridBig.items")->title(), "Items (1000000, first 64)");
    // One group header and 64 rows, whatever the length of the array.
    EXPECT_EQ(r.find("body.GridBig")->children().size(), 65u);

    // The grid still points at this entity, so refresh() has to notice that it is gone and drop
    // the sections.
    r.world.despawn(r.entity);
    r.grid->refresh();
    EXPECT_TRUE(r.grid->sections().empty());

    // Many components on one entity: one section each, in store order.
    World world;
    // Declared after the world, so the grid is destroyed before the world it was built on.
    auto grid = std::make_shared<PropertyGrid>(world, "many");
    const Entity e = world.spawn();
    // The fold adds GridMany<0> to GridMany<63> one after another, left to right.
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (world.add(GridMany<I>{}, e), ...);
    }(std::make_integer_sequence<int, 64>{});
    grid->setEntity(e);
    // An assertion, because the lines below index up to element 63.
    ASSERT_EQ(grid->sections().size(), 64u);
    // Compared with the world's own list, so the test needs no type names written out. Each
    // section has one binding, for its single field.
    EXPECT_EQ(grid->sections()[63]->name, world.components(e)[63].type().name);
    EXPECT_EQ(grid->sections()[0]->bindings.size(), 1u);
}
