#pragma once
// A project with three layouts for the game UI layer's tests, a headless UI
// context whose root holds the layer, and small layout builders.
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineCore/Input/Input.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"
#include "Support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace quarn::test {

inline UIBuildWidget uiWidget(std::string id, UIBuildWidgetType type, std::string bind = {}) {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.bind = std::move(bind);
    return w;
}

/// A label showing "score", a slider bound to "volume", fading in and out
/// over 0.2 s.
inline UIBuild hudLayout() {
    UIBuild layout;
    UIBuildWidget score = uiWidget("score", UIBuildWidgetType::label);
    score.text = "Score {score}";
    layout.widgets = {score, uiWidget("volume", UIBuildWidgetType::slider, "volume")};
    layout.show = UIBuildTransition{.kind = UIBuildTransitionKind::fade, .duration = 0.2f};
    layout.hide = UIBuildTransition{.kind = UIBuildTransitionKind::fade, .duration = 0.2f};
    return layout;
}

/// A start button, a slider on "volume" and a toggle on "muted"; no
/// transitions.
inline UIBuild menuLayout() {
    UIBuild layout;
    UIBuildWidget start = uiWidget("start", UIBuildWidgetType::button);
    start.event = "begin";
    layout.widgets = {start, uiWidget("volume", UIBuildWidgetType::slider, "volume"),
                      uiWidget("muted", UIBuildWidgetType::toggle, "muted")};
    layout.focus = "start";
    return layout;
}

inline UIBuild promptLayout() {
    UIBuild layout;
    UIBuildWidget text = uiWidget("text", UIBuildWidgetType::label);
    text.text = "Press {key}";
    layout.widgets = {text};
    layout.values["key"] = "E";
    return layout;
}

/// A project holding "UI/hud.ui", "UI/menu.ui" and "UI/prompt.ui".
struct GameUIProject {
    TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db;

    GameUIProject() {
        write("UI/hud.ui", hudLayout().fileData());
        write("UI/menu.ui", menuLayout().fileData());
        write("UI/prompt.ui", promptLayout().fileData());
        db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
    }
    void write(const std::string& path, const std::string& bytes) const {
        std::filesystem::path file = project.root / "Assets" / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    GameUILayer::Assets assets() const {
        return [db = db] { return db; };
    }
    AssetID id(const std::string& path) const { return *db->assetIDForTableValue(path); }
};

/// A headless game UI context, stepped by hand.
struct HeadlessUI {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::game());
    Input input;

    const std::shared_ptr<Widget>& root() const { return context->root(); }
    void step(float dt) { context->update(input, dt, {1280, 720}, 1); }
};

} // namespace quarn::test
