#include "EngineAssets/UIBuild/UIBuild.h"

#include <utility>

namespace quarn {

namespace {

UIBuildWidget templateWidget(std::string id, UIBuildWidgetType type, std::string parent = {}) {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    return w;
}

} // namespace

UIBuild UIBuild::starter() {
    using T = UIBuildWidgetType;
    UIBuild layout;
    layout.values = {{"health", JSONValue(int64_t(72))},
                     {"maxHealth", JSONValue(int64_t(100))},
                     {"score", JSONValue(int64_t(1200))}};

    UIBuildWidget status = templateWidget("status", T::vstack);
    status.spacing = 6;
    status.align = UIBuildAlign::start;

    UIBuildWidget healthLabel = templateWidget("healthLabel", T::label, "status");
    healthLabel.text = "Health {health} / {maxHealth}";
    healthLabel.shadow = true;

    UIBuildWidget health = templateWidget("health", T::bar, "status");
    health.width = 240;
    health.max = 100;
    health.kind = UIBuildBarKind::health;
    health.bind = "health";

    UIBuildWidget score = templateWidget("score", T::label);
    score.anchor = UIBuildAnchor::topRight;
    score.text = "Score: {score}";
    score.fontSize = 26;
    score.shadow = true;

    UIBuildWidget pause = templateWidget("pause", T::button);
    pause.anchor = UIBuildAnchor::bottomRight;
    pause.text = "Pause";
    pause.event = "pause";

    layout.widgets = {std::move(status), std::move(healthLabel), std::move(health), std::move(score),
                      std::move(pause)};
    return layout;
}

UIBuild UIBuild::menu() {
    using T = UIBuildWidgetType;
    UIBuild layout;
    layout.values = {{"title", JSONValue(std::string("My Game"))}};

    UIBuildWidget panel = templateWidget("menu", T::vstack);
    panel.anchor = UIBuildAnchor::center;
    panel.width = 320;
    panel.padding = 24;
    panel.spacing = 12;
    panel.background = "panel";
    panel.cornerRadius = 14;

    UIBuildWidget title = templateWidget("title", T::label, "menu");
    title.fontSize = 34;
    title.textAlign = UIBuildTextAlign::center;
    title.bind = "title";

    auto button = [](std::string id, std::string text) {
        UIBuildWidget w = templateWidget(id, T::button, "menu");
        w.text = std::move(text);
        w.event = std::move(id);
        return w;
    };
    UIBuildWidget play = button("play", "Play");
    play.primary = true;

    layout.widgets = {std::move(panel), std::move(title), std::move(play), button("options", "Options"),
                      button("quit", "Quit")};
    return layout;
}

std::optional<UIBuild> UIBuild::preset(std::string_view name) {
    if (name == "hud") return starter();
    if (name == "menu") return menu();
    if (name == "empty") return UIBuild{};
    // "dialogue" names the dialogue box, which comes with the dialogue layouts.
    return std::nullopt;
}

} // namespace quarn
