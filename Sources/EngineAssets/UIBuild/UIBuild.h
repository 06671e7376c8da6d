#pragma once
#include "EngineAssets/UIBuild/UIBuildTransition.h"
#include "EngineAssets/UIBuild/UIBuildWidget.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

struct UIBuildEdit;

/// One problem validation found: a sentence, tied to a widget when `widget`
/// is set (the empty id included).
struct UIBuildIssue {
    std::optional<std::string> widget{};
    std::string message{};

    /// "id: message", or the message alone for the document itself.
    std::string description() const { return widget ? *widget + ": " + message : message; }
    bool operator==(const UIBuildIssue&) const = default;
};

/// A UI layout: one screen of game UI, stored as a ".ui" file holding one
/// JSON object whose keys are the field names. Unlike most engine files it
/// carries no "format" or "version"; keys at their defaults are left out
/// ("theme", "size" and "widgets" are always written) and unknown keys are
/// skipped. Nothing is checked on reading beyond the form of each value:
/// unknown themes, bad colours, duplicate ids and parent cycles stay as
/// read, for validation to report.
struct UIBuild {
    /// A theme preset name (`themeNames`); the view draws others as "game".
    std::string theme = "game";
    /// Theme colour name to colour string.
    std::map<std::string, std::string> colors{};
    /// Base font size in design units; 0 or less: the theme's.
    float fontSize = 0;
    /// Margin along all four edges, in design units; absent: the theme's.
    std::optional<float> safeArea{};
    /// The design size (width, height): lengths are pixels at this size.
    vec2 size{1280, 720};
    UIBuildScaleMode scaleMode = UIBuildScaleMode::none;
    std::optional<UIBuildTransition> show{};
    std::optional<UIBuildTransition> hide{};
    /// Widget ids in focus order.
    std::vector<std::string> navigation{};
    /// The widget focused first; empty: none.
    std::string focus{};
    /// Sample values by value key.
    std::map<std::string, JSONValue> values{};
    /// In document order; lookups by id take the first widget with it.
    std::vector<UIBuildWidget> widgets{};

    /// "game", "dark", "light", "highContrast".
    static const std::array<std::string, 4>& themeNames();
    /// The 14 theme colour names a colour string may hold.
    static const std::array<std::string, 14>& themeColorNames();
    /// The most containers a widget is shown inside: every level of a widget
    /// tree costs stack in its layout, drawing and hit tests.
    static constexpr std::size_t maxNesting = 256;
    /// The built-in templates: "hud", "menu", "dialogue", "empty".
    static const std::array<std::string, 4>& presetNames();

    /// "#" and 3, 6 or 8 hex digits, spaces and tabs around it ignored, as
    /// red, green, blue, alpha in 0...1; none for anything else (theme
    /// colour names and "" too).
    static std::optional<vec4> hexColor(std::string_view text);

    /// ".ui" file bytes: sorted keys, numeric arrays on one line, a trailing
    /// line feed. Throws EncodingError.
    std::string fileData() const;

    // Tree queries over `widgets`. Each builds a `UIBuildIndex`; build one
    // yourself to ask many.

    /// The position of the first widget with the id.
    std::optional<std::size_t> index(std::string_view id) const;
    /// A copy of the first widget with the id.
    std::optional<UIBuildWidget> widget(std::string_view id) const;
    /// The widgets whose `parent` field is the id (as written, even under a
    /// widget that is no container), in document order.
    std::vector<UIBuildWidget> children(std::string_view id) const;
    /// The id and every id below it through `parent` links, whether or not a
    /// widget has the id; cycles end like any other link.
    std::set<std::string, std::less<>> subtree(std::string_view id) const;
    /// The ids and every id below any of them.
    std::set<std::string, std::less<>> subtree(std::set<std::string, std::less<>> ids) const;
    /// The base ("widget" when empty) when no widget has it, else the base
    /// followed by 2, 3, ... that no widget has.
    std::string uniqueID(std::string_view base) const;
    /// The id of the container the widget is placed under, or "" for the
    /// screen: also when its parent names no widget, names no container, or
    /// has the widget among its ancestors.
    std::string effectiveParent(const UIBuildWidget& widget) const;

    // Value binding: the small value language of placeholders, bound values
    // and visibility conditions. Pure functions.

    /// The trimmed keys between braces, each once, in order of appearance.
    static std::vector<std::string> placeholders(std::string_view text);
    /// The text with each placeholder replaced by its value's display text,
    /// or by nothing when the key has no value. Unclosed braces stay as
    /// written.
    static std::string fill(std::string_view text, const std::map<std::string, JSONValue>& values);
    /// Booleans and numbers as text, strings as they are, the rest empty.
    static std::string display(const JSONValue& value);
    /// Booleans as 0 or 1, finite numbers, and strings that read as a
    /// number whole once spaces and tabs around them are trimmed.
    static std::optional<double> number(const JSONValue* value);
    /// False for none, null, entity, false, 0, "", "0", "false" and [].
    static bool truthy(const JSONValue* value);
    /// "" always; "key" when its value is truthy; "!key" when it is not.
    static bool isVisible(std::string_view condition, const std::map<std::string, JSONValue>& values);
    /// Every value key the widgets read, each once, sorted.
    std::vector<std::string> valueKeys() const;
    /// The event names of the widgets that send events, each once, sorted.
    std::vector<std::string> events() const;
    /// A reading failure as one line for a person.
    static std::string describe(const std::exception& error);

    // Validation

    /// The layout's problems in a fixed order; never throws, changes
    /// nothing. `imageExists`, when set, is asked about each non-empty image.
    std::vector<UIBuildIssue> validate(const std::function<bool(const std::string&)>& imageExists = {}) const;
    /// "", a colour string or a theme colour name.
    static bool isValidColor(std::string_view text);

    // Edits: each applies whole or throws UIBuildError and changes nothing.
    // None runs validation.

    /// A copy with the batch applied in its fixed order: removals, additions,
    /// updates by ascending id, moves, bindings, then the document fields.
    UIBuild applying(const UIBuildEdit& edit) const;
    /// Changes fields of the first widget with the id, given as widget JSON
    /// (null resets a field). A rename rewrites every parent, navigation
    /// entry, focus and navigation link that named the old id.
    void update(const std::string& id, const std::map<std::string, JSONValue>& fields);
    /// Reparents (absent: keeps the parent; empty: the top level) and puts
    /// the widget before the sibling at `index`, or after the last sibling
    /// when the index is absent or out of range.
    void move(const std::string& id, const std::optional<std::string>& parent,
              std::optional<int64_t> index = std::nullopt);

    // Templates: a new value at every call.

    /// The heads-up display: a health label and bar, a score and a pause button.
    static UIBuild starter();
    /// A main menu: a title and three buttons in a panel.
    static UIBuild menu();
    /// The dialogue box: a bottom panel with portrait, speaker, text, four
    /// option buttons and "continue", bound to the dialogue layout keys.
    static UIBuild dialogue();
    /// The template of a name in `presetNames`, compared exactly; none for
    /// any other name.
    static std::optional<UIBuild> preset(std::string_view name);

    /// Over all twelve fields; Floats by value (NaN never equals).
    bool operator==(const UIBuild&) const = default;
    void encode(Encoder& encoder) const;
    /// Throws DecodingError naming the key path of the first key, in
    /// field order, whose value has the wrong form; also for a sample value
    /// nested deeper than the coding layer can write back.
    static UIBuild decode(Decoder& decoder);
};

/// The first position of every id among a layout's widgets, for answering
/// many lookups at once. It refers to the widgets: keep them alive and
/// unchanged while it is used.
class UIBuildIndex {
public:
    explicit UIBuildIndex(const std::vector<UIBuildWidget>& widgets);

    std::optional<std::size_t> index(std::string_view id) const;
    /// The first widget with the id, or null.
    const UIBuildWidget* widget(std::string_view id) const;
    bool contains(std::string_view id) const { return firstByID_.count(id) != 0; }
    std::string uniqueID(std::string_view base) const;
    /// As `UIBuild::effectiveParent`; the walk up the ancestors ends at the
    /// first one met twice.
    const std::string& effectiveParent(const UIBuildWidget& widget) const;
    /// `effectiveParent` of every widget, by position, in linear time. The
    /// views refer to the widgets' parent fields.
    std::vector<std::string_view> effectiveParents() const;
    /// Per widget, the position of the first widget with its parent's id, or
    /// `std::size_t(-1)` for none.
    std::vector<std::size_t> parentPositions() const;
    /// Where the layout view places each widget: `effectiveParents`, except
    /// that a widget below `UIBuild::maxNesting` containers goes to the
    /// screen (and its own children count from there). The positions of
    /// those widgets are added to `tooDeep` when given. Only the first widget
    /// of an id is placed; repeats keep their effective parent.
    std::vector<std::string_view> placedParents(std::vector<std::size_t>* tooDeep = nullptr) const;

private:
    const std::vector<UIBuildWidget>& widgets_;
    std::unordered_map<std::string_view, std::size_t> firstByID_;
};

} // namespace quarn
