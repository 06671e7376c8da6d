// A vector field as the UI renderer draws it on the Vulkan device (lavapipe
// in CI, validation on), against the picture last looked at.
#include "../Controls/ControlRigPicture.h"

#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineUI/Fields/VectorField.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

using VectorFieldPictureTest = ControlRigPictureTest;

} // namespace

// Three components behind their red, green and blue markers; the long Y
// keeps one decimal and so do the others.
TEST_F(VectorFieldPictureTest, ThreeComponentsWithTheirMarkersAndSharedDecimals) {
    ControlRig rig(UITheme::dark(), {250, 46});
    auto vector = rig.place(
        std::make_shared<VectorField>(3, VectorField::Values{1.5, 12345.25, -3}, std::nullopt, 0, "pos"),
        {10, 10, 230, 26});
    ASSERT_EQ(vector->sharedDecimals(), 1);
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "vector_field_shared_decimals");
}
