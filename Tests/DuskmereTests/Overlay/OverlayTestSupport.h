#pragma once
// A booted game on the fixture project whose overlay draws into a real draw
// list on the CPU, with its drawing calls recorded, and a fake image
// provider in the game UI layer.
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "Engine/GameUI/GameUILayer.h"
#include "EngineScene/World/Name.h"
#include "EngineUI/UIDrawList.h"
#include "Support/FakeUIImages.h"

#include <functional>
#include <string>
#include <vector>

namespace duskmere::test {

using Command = Overlay::DrawCommand;
using Draw = Overlay::DrawCommand::Kind;

/// The project with the interface sounds the menus play.
inline GameProject& withMenuSounds(GameProject& project) {
    for (const char* sound : {"sfx/sfx_ui_move.ogg", "sfx/sfx_ui_back.ogg"})
        fs::copy_file(fs::path(QUARN_FIXTURES_DIR) / "Audio" / "tone.ogg", project.assets() / "Audio" / sound,
                      fs::copy_options::overwrite_existing);
    return project;
}

inline GameProject& prepared(GameProject& project, const std::function<void(GameProject&)>& prepare) {
    if (prepare) prepare(project);
    return project;
}

class OverlayRig {
public:
    /// Boots on the hub scene (the title); with `play`, a new game runs.
    /// `prepare` may change the project before it opens.
    explicit OverlayRig(bool play = false, std::vector<std::string> images = {},
                        const std::function<void(GameProject&)>& prepare = {})
        : images_(std::move(images)), session_(prepared(withMenuSounds(project), prepare).open()) {
        session_.load("Scenes/hub.scene");
        session_.frame();
        game = session_.game();
        if (quarn::GameUILayer* layer = quarn::gameUI(*session_.world)) layer->images = images_.provider();
        ui = game->ui;
        if (play) {
            game->newGame(std::nullopt);
            session_.frames(80);
        }
    }

    /// Draws one frame at a size and keeps its calls.
    const std::vector<Command>& paint(int64_t width = 1920, int64_t height = 1080) {
        drawn.clear();
        list.beginFrame(width, height, 1);
        ui->record = &drawn;
        quarn::gameUI(*session_.world)->paint(list);
        ui->record = nullptr;
        return drawn;
    }

    /// The recorded texts, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Command& c : drawn)
            if (c.kind == Draw::text) out.push_back(c.text);
        return out;
    }
    /// The first recorded text equal to `text`, or null.
    const Command* text(const std::string& text) const {
        for (const Command& c : drawn)
            if (c.kind == Draw::text && c.text == text) return &c;
        return nullptr;
    }
    /// Whether an image of that name was recorded.
    bool image(const std::string& name) const {
        for (const Command& c : drawn)
            if (c.kind == Draw::image && c.text == name) return true;
        return false;
    }
    /// The recorded images' texture names, in order.
    std::vector<std::string> images() const {
        std::vector<std::string> out;
        for (const Command& c : drawn)
            if (c.kind == Draw::image) out.push_back(c.text);
        return out;
    }
    /// How many one-shots of the sound were spawned so far.
    int64_t played(const std::string& sound) const {
        int64_t count = 0;
        session_.world->query<quarn::Name>([&](quarn::Entity, const quarn::Name& name) {
            if (name.value == "sfx " + sound) ++count;
        });
        return count;
    }

    Session& session() { return session_; }

    GameProject project;
    DuskmereGame* game = nullptr;
    std::shared_ptr<Overlay> ui;
    quarn::UIDrawList list;
    std::vector<Command> drawn;

private:
    quarn::test::FakeUIImages images_;
    Session session_;
};

} // namespace duskmere::test
