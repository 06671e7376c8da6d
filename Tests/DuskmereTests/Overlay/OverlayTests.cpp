#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Engine/GameModule/GameContext.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/World/World.h"
#include "EngineUI/Widget.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

TEST(Overlay, ToastsReplaceAnEqualTextAndExpire) {
    quarn::World world;
    quarn::Input input;
    quarn::GameContext context(input, [](const std::string&) {});
    DuskmereGame game(world, context, world.spawn(DuskmereGameRoot{}), DuskmereGameRoot{});
    Overlay overlay(game);
    overlay.toast("God mode ON");
    overlay.update(1);
    overlay.toast("Warp: hub");
    overlay.toast("God mode ON");  // shown again: moved to the end, its clock reset
    ASSERT_EQ(overlay.toasts.size(), 2u);
    EXPECT_EQ(overlay.toasts[0].text, "Warp: hub");
    EXPECT_EQ(overlay.toasts[1].text, "God mode ON");
    EXPECT_EQ(overlay.toasts[1].age, 0);
    overlay.update(Overlay::toastSeconds + 0.01f);
    EXPECT_TRUE(overlay.toasts.empty());

    // The widget leaves whatever holds it when the overlay goes.
    auto holder = std::make_shared<quarn::Widget>("holder");
    {
        Overlay shortLived(game);
        holder->addChild(shortLived.widget);
        EXPECT_EQ(holder->children().size(), 1u);
    }
    EXPECT_TRUE(holder->children().empty());
}

} // namespace
} // namespace duskmere
