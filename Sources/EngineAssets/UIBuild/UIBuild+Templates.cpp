/*
 * Builds the built-in layouts in code and hands them out by name. Each builder starts from a
 * default UIBuild, stores sample values, creates its widgets and returns the finished layout. The
 * tree exists only as id strings: a widget names its container in `parent`, so renaming a
 * container here means changing its children too. Texts, binds and conditions refer to the sample
 * values by key in the same loose way. None of the builders runs validation.
 */
#include "EngineAssets/UIBuild/UIBuild.h"

#include <string>
#include <utility>

namespace quarn {

namespace {

// Fields not set here or by the caller keep the defaults of UIBuildWidget. Leaving out the parent
// gives an empty string, which puts the widget at the top level.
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
    // With these samples the health label reads "Health 72 / 100" and the score label "Score:
    // 1200".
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
    // A fixed scale: the bar binds only "health" and does not read "maxHealth", which serves the
    // label alone. Change this number together with the sample above.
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

    // The locals are moved from here and must not be read afterwards. Parents are found by id, but
    // siblings keep this order, so the label comes before the bar inside "status".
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
        // The id is copied here because it is needed again for the event; moving it already would
        // leave the event without its name.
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

UIBuild UIBuild::dialogue() {
    using T = UIBuildWidgetType;
    UIBuild layout;
    // A preview of a line with two options.
    layout.values = {{"speaker", JSONValue("Stranger")},
                     {"text", JSONValue("Hello there, traveler. What brings you to these parts?")},
                     {"isLine", JSONValue(true)},
                     {"active", JSONValue(true)},
                     {"choice1", JSONValue("Who are you?")},
                     {"choice2", JSONValue("Goodbye.")}};

    UIBuildWidget box = templateWidget("dialogue", T::hstack);
    box.anchor = UIBuildAnchor::bottom;
    box.offset = vec2(0, 24);
    box.width = 640;
    box.padding = 16;
    box.spacing = 14;
    box.align = UIBuildAlign::start;
    box.background = "panel";
    box.borderColor = "panelBorder";
    box.cornerRadius = 12;
    // "active" is true in the samples, so the box shows in the preview.
    box.visibleWhen = "active";

    UIBuildWidget portrait = templateWidget("portrait", T::image, "dialogue");
    portrait.width = 72;
    portrait.height = 72;
    portrait.cornerRadius = 8;
    portrait.fit = UIBuildImageFit::fill;
    portrait.bind = "portrait";
    // A key without a value counts as false, so with the samples above the portrait stays hidden.
    portrait.visibleWhen = "hasPortrait";

    UIBuildWidget column = templateWidget("column", T::vstack, "dialogue");
    column.grow = 1;
    column.spacing = 6;
    column.align = UIBuildAlign::stretch;

    UIBuildWidget speaker = templateWidget("speaker", T::label, "column");
    speaker.fontSize = 18;
    speaker.color = "accent";
    speaker.bind = "speaker";

    UIBuildWidget text = templateWidget("text", T::label, "column");
    text.wrap = true;
    text.bind = "text";

    UIBuildWidget choices = templateWidget("choices", T::vstack, "column");
    choices.spacing = 4;
    choices.align = UIBuildAlign::stretch;
    choices.visibleWhen = "isChoice";

    layout.widgets = {std::move(box),     std::move(portrait), std::move(column),
                      std::move(speaker), std::move(text),     std::move(choices)};
    // Four of the nine option slots.
    for (int n = 1; n <= 4; ++n) {
        // For n = 1 this gives id and event "choice1", the text "1. {choice1}" and the condition
        // "hasChoice1"; filled from the samples, the text reads "1. Who are you?". An option
        // without a value would still show its number, which is why each has its own condition.
        const std::string id = "choice" + std::to_string(n);
        UIBuildWidget option = templateWidget(id, T::button, "choices");
        option.text = std::to_string(n) + ". {" + id + "}";
        option.event = id;
        option.visibleWhen = "hasChoice" + std::to_string(n);
        layout.widgets.push_back(std::move(option));
    }

    UIBuildWidget footer = templateWidget("footer", T::hstack, "column");
    footer.spacing = 6;
    footer.visibleWhen = "isLine";

    UIBuildWidget space = templateWidget("footerSpace", T::spacer, "footer");
    space.grow = 1;

    UIBuildWidget next = templateWidget("continue", T::button, "footer");
    next.text = "Continue";
    next.primary = true;
    next.event = "continue";

    // The spacer goes in before the button, since both are children of "footer" and document order
    // is sibling order.
    layout.widgets.push_back(std::move(footer));
    layout.widgets.push_back(std::move(space));
    layout.widgets.push_back(std::move(next));
    return layout;
}

// The names are matched by hand, so a new template needs a branch here and an entry in
// `presetNames`. "empty" yields a default layout without widgets, which callers can tell apart
// from the nullopt of an unknown name.
std::optional<UIBuild> UIBuild::preset(std::string_view name) {
    if (name == "hud") return starter();
    if (name == "menu") return menu();
    if (name == "dialogue") return dialogue();
    if (name == "empty") return UIBuild{};
    return std::nullopt;
}

} // namespace quarn
