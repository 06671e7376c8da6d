/*
 * Scrubs the middle number of a three-part vector and checks that the owner sees one run of
 * whole-vector edits: began, changed, ended. Until the button is released the editor's own values
 * win, so each outside write is followed by a refresh() that has to leave them alone.
 */
#include "GridFixtures.h"

#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Fields/VectorField.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::grid_test;

TEST(PropertyGridVectors, ScrubbingOneComponentIsOneWholeVectorEditThatRefreshesCannotDisturb) {
    GridRig r;
    r.world.add(GridOdd{}, r.entity);
    r.show();
    r.rig.context->layoutIfNeeded();
    auto d = r.find<VectorField>("GridOdd.d");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->fields().size(), 3u);
    auto y = d->fields()[1];
    const UIRect f = y->frame();
    const float x0 = f.x + f.width / 2, y0 = f.y + f.height / 2;
    r.rig.context->pointerMoved({x0, y0});
    r.rig.context->pointerButton(MouseButton::left, true);
    std::vector<double> shown;
    for (float dx : {20.0f, 40.0f, 60.0f}) {
        r.rig.context->pointerMoved({x0 + dx, y0});
        shown = d->values();
        // Something else writes the field mid-scrub; the frame's refresh
        // must not pull the scrubbed vector back.
        r.world.get<GridOdd>(r.entity)->d = vec3(7, 7, 7);
        r.grid->refresh();
        EXPECT_EQ(d->values(), shown);
    }
    r.rig.context->pointerButton(MouseButton::left, false);
    ASSERT_GE(r.owner.edits.size(), 3u);
    EXPECT_EQ(r.owner.edits.front().phase, PropertyEditPhase::began);
    EXPECT_EQ(r.owner.edits.back().phase, PropertyEditPhase::ended);
    // The bound skips the last edit as well as the first, as these carry the began and ended
    // phases.
    for (std::size_t i = 1; i + 1 < r.owner.edits.size(); ++i)
        EXPECT_EQ(r.owner.edits[i].phase, PropertyEditPhase::changed);
    const std::vector<std::string> lines = r.owner.lines();
    EXPECT_EQ(lines.front(), "began d (1, 1, 1) (1, 1, 1)");
    // The final edit matches what the editor last showed, not the (7, 7, 7) written to the world.
    EXPECT_EQ(r.owner.edits.back().newValue, FieldValue(vec3(float(shown[0]), float(shown[1]), float(shown[2]))));
    EXPECT_EQ(shown[0], 1);
    EXPECT_NE(shown[1], 1);
    EXPECT_EQ(shown[2], 1);
}
