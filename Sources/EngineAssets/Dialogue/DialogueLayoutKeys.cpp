/*
 * Translates between a dialogue's state and the names a UI layout uses, in both directions.
 * `values` flattens a runner's state into the key map that widgets read, `choiceIndex` turns a
 * button's event back into an option index, and `problems` checks a layout against the same names.
 * The slot names are built by `choice` and `hasChoice` everywhere, so the key list, the value map
 * and the check agree. Nothing here keeps state apart from the constant key list.
 */
#include "EngineAssets/Dialogue/DialogueLayoutKeys.h"

#include "EngineAssets/UIBuild/UIBuild.h"

#include <algorithm>
#include <charconv>

namespace quarn::DialogueLayoutKeys {

std::string choice(int64_t n) { return "choice" + std::to_string(n); }

std::string hasChoice(int64_t n) { return "hasChoice" + std::to_string(n); }

std::optional<int64_t> choiceIndex(std::string_view event) {
    constexpr std::string_view prefix = "choice";
    // A bare "choice" has no digits to read, so it is turned away before parsing.
    if (!event.starts_with(prefix) || event.size() == prefix.size()) return std::nullopt;
    const char* first = event.data() + prefix.size();
    const char* last = event.data() + event.size();
    int64_t n = 0;
    auto [end, error] = std::from_chars(first, last, n);
    // The digits must fill the rest of the name and land in range: "choice2x" stops early,
    // "choice10" is too large, "choice-1" parses as -1 and fails the lower bound, and
    // "choiceCount" has no number at all. A number too big for int64_t comes back as an error.
    if (error != std::errc() || end != last || n < 1 || n > maxChoices) return std::nullopt;
    // "choice3" picks options[2].
    return n - 1;
}

const std::vector<std::string>& allValueKeys() {
    // Built once, on the first call; the reference stays valid for the rest of the program.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all{std::string(speaker),  std::string(speakerColor), std::string(text),
                                     std::string(portrait), std::string(hasPortrait),  std::string(isLine),
                                     std::string(isChoice), std::string(active),       std::string(choiceCount)};
        for (int64_t n = 1; n <= maxChoices; ++n) {
            all.push_back(choice(n));
            all.push_back(hasChoice(n));
        }
        return all;
    }();
    return keys;
}

std::map<std::string, JSONValue> values(const DialogueRunner::State* state, const std::optional<std::string>& text,
                                        const PortraitText& portrait) {
    const DialogueLine* line = state ? std::get_if<DialogueLine>(state) : nullptr;
    const DialogueChoices* choices = state ? std::get_if<DialogueChoices>(state) : nullptr;
    // At most one of `line` and `choices` is set, so both kinds of state share the speaker code
    // below. With neither, `record` and `speakerID` are null and the name stays empty.
    const std::optional<DialogueSpeaker>* record = line ? &line->speaker : choices ? &choices->speaker : nullptr;
    const std::string* speakerID = line ? &line->speakerID : choices ? &choices->speakerID : nullptr;

    std::string name, color, image, shown;
    if (record && *record) {
        const DialogueSpeaker& s = **record;
        name = s.name.empty() ? s.id : s.name;
        color = s.color;
        image = portrait ? portrait(s) : s.portrait;
    } else if (speakerID) {
        // The state names a speaker without carrying a record for it, so the raw id is shown, with
        // no colour or portrait.
        name = *speakerID;
    }
    if (text) {
        shown = *text;
    } else if (line) {
        shown = line->text;
    } else if (choices) {
        shown = choices->prompt;
    }

    std::map<std::string, JSONValue> out;
    out.emplace(DialogueLayoutKeys::speaker, std::move(name));
    out.emplace(speakerColor, std::move(color));
    out.emplace(DialogueLayoutKeys::text, std::move(shown));
    // Must run before the next line moves `image` away. It tests the final text, so a `portrait`
    // callback that returns "" also turns hasPortrait off.
    out.emplace(hasPortrait, !image.empty());
    out.emplace(DialogueLayoutKeys::portrait, std::move(image));
    out.emplace(isLine, line != nullptr);
    out.emplace(isChoice, choices != nullptr);
    out.emplace(active, line != nullptr || choices != nullptr);
    // The full number of options, which may exceed the slots: with 12 options this is 12 while
    // only choice1 to choice9 carry text.
    out.emplace(choiceCount, choices ? int64_t(choices->options.size()) : int64_t(0));
    for (int64_t n = 1; n <= maxChoices; ++n) {
        // Guards the index below. With two options, slots 1 and 2 are filled and slots 3 to 9 get
        // "" and false, so the map has the same keys in every state.
        const bool has = choices && std::size_t(n) <= choices->options.size();
        out.emplace(choice(n), has ? choices->options[std::size_t(n - 1)].text : std::string());
        out.emplace(hasChoice(n), has);
    }
    return out;
}

std::vector<std::string> problems(const UIBuild& layout) {
    std::vector<std::string> found;
    const std::vector<std::string> keys = layout.valueKeys();
    const std::vector<std::string> events = layout.events();
    auto has = [](const std::vector<std::string>& list, std::string_view name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (!has(keys, text))
        found.push_back("no widget shows '" + std::string(text) + "' (bind a label to it or write {" +
                        std::string(text) + "})");
    bool anyChoice = false;
    // One matching button is enough: a layout that sends only "choice4" passes.
    for (int64_t n = 1; n <= maxChoices && !anyChoice; ++n) anyChoice = has(events, choice(n));
    if (!anyChoice) found.push_back("no button sends 'choice1'\u2026 (options can only be picked with the number keys)");
    if (!has(events, continueEvent))
        found.push_back("no button sends '" + std::string(continueEvent) +
                        "' (lines continue on a click on a panel, Enter or Space)");
    return found;
}

} // namespace quarn::DialogueLayoutKeys
