// Text fields as the UI renderer draws them on the Vulkan device (lavapipe
// in CI, validation on), against the pictures last looked at.
#include "../Controls/ControlRigPicture.h"

#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineUI/Fields/TextField.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr float fieldPictureWidth = 160;
UIRect fieldPictureSlot(int64_t row) { return {10, 10 + 36 * float(row), 140, 26}; }

class TextFieldPictureTest : public ControlRigPictureTest {
protected:

    void compose(ControlRig& rig, const std::string& text, IndexRange utf16) {
        rig.frame(0.016f);
        rig.input.beginFrame();
        rig.input.setComposition(text, utf16);
        rig.input.endEvents();
        rig.context->update(rig.input, 0.016f, rig.size, rig.scale);
    }
};

} // namespace

// Focused: the selection in full colour, the caret at its end, the accent
// border. The caret shows: the picture is taken right after focusing.
TEST_F(TextFieldPictureTest, AFocusedFieldWithASelectionAndItsCaret) {
    ControlRig rig(UITheme::dark(), {fieldPictureWidth, 46});
    auto field = rig.place(std::make_shared<TextField>("Lantern oil", "", "field"), fieldPictureSlot(0));
    rig.context->focus(field, false);
    field->setSelection(11, 8);
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "text_field_focused_selection");
}

// Unfocused, one under another: a faint selection, a text cut with an
// ellipsis, a placeholder, and a disabled field.
TEST_F(TextFieldPictureTest, UnfocusedFieldsFaintSelectionEllipsisPlaceholderAndDisabled) {
    ControlRig rig(UITheme::dark(), {fieldPictureWidth, 10 + 36 * 4});
    auto faint = rig.place(std::make_shared<TextField>("Lantern oil", "", "faint"), fieldPictureSlot(0));
    faint->setSelection(11, 8);
    rig.place(std::make_shared<TextField>("A road far too long to fit in the field", "", "cut"), fieldPictureSlot(1));
    rig.place(std::make_shared<TextField>("", "Search", "placeholder"), fieldPictureSlot(2));
    auto disabled = rig.place(std::make_shared<TextField>("Locked", "", "disabled"), fieldPictureSlot(3));
    disabled->setEnabled(false);
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "text_field_unfocused");
}

// A composition over the placeholder: a thin line under all of it, a thick
// one under its selected part.
TEST_F(TextFieldPictureTest, ACompositionWithItsTwoUnderlines) {
    ControlRig rig(UITheme::dark(), {fieldPictureWidth, 46});
    auto field = rig.place(std::make_shared<TextField>("", "Search", "field"), fieldPictureSlot(0));
    rig.context->focus(field, false);
    compose(rig, "kana", {1, 3});
    ASSERT_TRUE(rig.context->composition());
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "text_field_composition");
}
