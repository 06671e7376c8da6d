// A vector field as the UI renderer draws it on the Vulkan device (lavapipe
// in CI, validation on), against the picture last looked at.
#include "../Controls/ControlRig.h"

#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineUI/Fields/VectorField.h"
#include "EngineUI/UIRenderer.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

class VectorFieldPictureTest : public VulkanTest {};

} // namespace

// Three components behind their red, green and blue markers; the long Y
// keeps one decimal and so do the others.
TEST_F(VectorFieldPictureTest, ThreeComponentsWithTheirMarkersAndSharedDecimals) {
    ControlRig rig(UITheme::dark(), {250, 46});
    auto vector = rig.place(
        std::make_shared<VectorField>(3, VectorField::Values{1.5, 12345.25, -3}, std::nullopt, 0, "pos"),
        {10, 10, 230, 26});
    ASSERT_EQ(vector->sharedDecimals(), 1);
    UIRenderer renderer(*device);
    rig.list.beginFrame(250, 46, 1);
    rig.board->paint(rig.list, rig.board->theme());
    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame({250, 46}));
    auto pass = device->beginScreenPass({0.02f, 0.02f, 0.025f, 1}, 1);
    renderer.render(rig.list, *pass);
    std::optional<Image> image = device->endFrame();
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "vector_field_shared_decimals");
}
