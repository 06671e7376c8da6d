#pragma once
// A control rig's board as the UI renderer draws it on the Vulkan device
// (lavapipe in CI, validation on), for tests held against reference pictures.
#include "ControlRig.h"

#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineUI/UIRenderer.h"

#include <optional>

namespace quarn::test {

class ControlRigPictureTest : public VulkanTest {
protected:
    /// The board of `rig` drawn into a frame of its size.
    std::optional<Image> picture(ControlRig& rig) {
        UIRenderer renderer(*device);
        const int64_t width = int64_t(rig.size[0]), height = int64_t(rig.size[1]);
        rig.list.beginFrame(width, height, 1);
        rig.board->paint(rig.list, rig.board->theme());
        device->setCaptureNextFrame(true);
        if (!device->beginFrame({width, height})) return std::nullopt;
        auto pass = device->beginScreenPass({0.02f, 0.02f, 0.025f, 1}, 1);
        renderer.render(rig.list, *pass);
        return device->endFrame();
    }

    /// Everything under the context's root, where containers are mounted.
    std::optional<Image> rootPicture(ControlRig& rig) {
        UIRenderer renderer(*device);
        const int64_t width = int64_t(rig.size[0]), height = int64_t(rig.size[1]);
        rig.context->layoutIfNeeded();
        rig.list.beginFrame(width, height, 1);
        rig.context->root()->paint(rig.list, rig.theme());
        device->setCaptureNextFrame(true);
        if (!device->beginFrame({width, height})) return std::nullopt;
        auto pass = device->beginScreenPass({0.02f, 0.02f, 0.025f, 1}, 1);
        renderer.render(rig.list, *pass);
        return device->endFrame();
    }
};

} // namespace quarn::test
