/*
 * Checks how sculptLookGroups sorts a sculpt's children by look, and the helpers that detect, key
 * and copy look fields. The grouping is compared as a whole: the group of each child, the child
 * each group takes its look from, and the members of each group. The key is what tells two looks
 * apart, so the second test pins which differences it has to see and which it has to ignore.
 */
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;

namespace {

// The second argument carries the sculpt's own look. Its shape is set here, so a caller can pass
// look fields alone.
MeshBuildPart lookGroupSculpt(std::vector<MeshBuildPart> children, MeshBuildPart sculpt = {}) {
    sculpt.shape = MeshBuildShape::sculpt;
    for (MeshBuildPart& child : children) sculpt.sculptChildren.push_back(MeshBuildSculptChild{.part = std::move(child)});
    return sculpt;
}

} // namespace

TEST(SculptLookGroupsTests, ChildrenShareGroupsByTheirLooks) {
    const vec3 red{1, 0, 0};
    using Groups = MeshBuildSculptLookGroups;
    struct Case {
        const char* name;
        MeshBuildPart sculpt;
        // In order: each child's group, with -1 for none; each group's look source, where nullopt
        // means the sculpt's own look; and each group's members as child indices.
        Groups expected;
    };
    // Among the cuts, the plain cylinder adds no look and gets -1, while the coloured one shows
    // its colour on the cut face and forms group 1 from child 2. A child that repeats the sculpt's
    // look stays in the sculpt's group. In the last case no child uses the sculpt's look, so no
    // group has a nullopt source.
    const std::vector<Case> cases = {
        {"two plain children",
         lookGroupSculpt({{.shape = MeshBuildShape::box}, {.shape = MeshBuildShape::sphere}}),
         Groups{{0, 0}, {std::nullopt}, {{0, 1}}}},
        {"red sphere and capsule",
         lookGroupSculpt({{.shape = MeshBuildShape::box},
                          {.shape = MeshBuildShape::sphere, .color = red},
                          {.shape = MeshBuildShape::capsule, .color = red}}),
         Groups{{0, 1, 1}, {std::nullopt, 1}, {{0}, {1, 2}}}},
        {"a child equal to the sculpt",
         lookGroupSculpt({{.shape = MeshBuildShape::box, .color = red, .roughness = 0.2f}},
                         {.color = red, .roughness = 0.2f}),
         Groups{{0}, {std::nullopt}, {{0}}}},
        {"plain and coloured cuts",
         lookGroupSculpt({{.shape = MeshBuildShape::box},
                          {.shape = MeshBuildShape::cylinder, .blend = MeshBuildBlend::subtract},
                          {.shape = MeshBuildShape::cylinder, .color = {0.1f, 0.1f, 0.1f}, .blend = MeshBuildBlend::intersect}}),
         Groups{{0, -1, 1}, {std::nullopt, 2}, {{0}, {2}}}},
        {"children that own no surface",
         lookGroupSculpt({{.shape = MeshBuildShape::group},
                          {.shape = MeshBuildShape::plane},
                          {.shape = MeshBuildShape::sculpt},
                          {.shape = MeshBuildShape::foliage}}),
         Groups{{-1, -1, -1, 0}, {std::nullopt}, {{3}}}},
        {"no children", lookGroupSculpt({}), Groups{}},
        // A bar inside a name must not make two look fields read as one.
        {"a bar in a name",
         lookGroupSculpt({{.shape = MeshBuildShape::box, .material = "a|b", .look = "c"},
                          {.shape = MeshBuildShape::box, .material = "a", .look = "b|c"}}),
         Groups{{0, 1}, {0, 1}, {{0}, {1}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(sculptLookGroups(c.sculpt), c.expected) << c.name;
}

TEST(SculptLookGroupsTests, SettingAndCopyingLookFields) {
    EXPECT_FALSE(setsLookFields(MeshBuildPart{}));
    // What counts is that a field is set, not its value: an empty text and a NaN are set as well.
    EXPECT_TRUE(setsLookFields(MeshBuildPart{.look = ""}));
    EXPECT_TRUE(setsLookFields(MeshBuildPart{.metallic = std::numeric_limits<float>::quiet_NaN()}));
    EXPECT_TRUE(setsLookFields(MeshBuildPart{.grain = MeshBuildAxis::y}));
    // The zeros are equal under ==, so the key has to tell them apart by sign.
    EXPECT_NE(lookFieldsKey(MeshBuildPart{.wear = 0.0f}), lookFieldsKey(MeshBuildPart{.wear = -0.0f}));
    // A look whose text is a dash must not read the same as a look that is not set.
    EXPECT_NE(lookFieldsKey(MeshBuildPart{.look = "-"}), lookFieldsKey(MeshBuildPart{}));
    // Name and size are no look fields, so they leave the key alone.
    EXPECT_EQ(lookFieldsKey(MeshBuildPart{.name = "A", .size = {3, 3, 3}}), lookFieldsKey(MeshBuildPart{}));

    const MeshBuildPart source{.color = {1, 0, 0}, .texture = "bark", .material = "m", .look = "gold", .grain = MeshBuildAxis::z};
    const MeshBuildPart target{.name = "T", .shape = MeshBuildShape::sphere, .size = {2, 2, 2}};
    // The look comes from the second argument and everything else from the first. Swapped, the
    // result would lose the name, shape and size checked below.
    const MeshBuildPart out = withLookFields(target, source);
    EXPECT_EQ(lookFieldsKey(out), lookFieldsKey(source));
    EXPECT_EQ(out.name, "T");
    EXPECT_EQ(out.shape, MeshBuildShape::sphere);
    EXPECT_EQ(out.size, vec3(2, 2, 2));
}
