#pragma once
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names a UI layout and a dialogue meet through: value keys the layout
// binds ("speaker", "text", "choice1", ...) and events its buttons raise
// ("continue", "choice1", ...). Option slots count from 1 in names; a
// runner's option indices count from 0.

namespace quarn {

struct UIBuild;

namespace DialogueLayoutKeys {

inline constexpr std::string_view speaker = "speaker";
inline constexpr std::string_view speakerColor = "speakerColor";
inline constexpr std::string_view text = "text";
inline constexpr std::string_view portrait = "portrait";
inline constexpr std::string_view hasPortrait = "hasPortrait";
inline constexpr std::string_view isLine = "isLine";
inline constexpr std::string_view isChoice = "isChoice";
inline constexpr std::string_view active = "active";
inline constexpr std::string_view choiceCount = "choiceCount";
inline constexpr std::string_view continueEvent = "continue";
/// Option slots run from 1 to this.
inline constexpr int64_t maxChoices = 9;

/// "choice" and n in decimal; any n.
std::string choice(int64_t n);
/// "hasChoice" and n in decimal; any n.
std::string hasChoice(int64_t n);
/// The 0-based option an event picks: "choice" and a whole decimal 1...9
/// ("choice03" counts); none for anything else.
std::optional<int64_t> choiceIndex(std::string_view event);
/// The 27 value keys: the nine names, then each slot's choice and hasChoice.
const std::vector<std::string>& allValueKeys();

using PortraitText = std::function<std::string(const DialogueSpeaker& speaker)>;
/// Exactly the 27 keys for a state (none, idle and finished show nothing).
/// `text` stands in for the state's own text in every state; `portrait`
/// gives a speaker's portrait text in place of the one it names.
std::map<std::string, JSONValue> values(const DialogueRunner::State* state,
                                        const std::optional<std::string>& text = std::nullopt,
                                        const PortraitText& portrait = {});
/// What the layout lacks to show a dialogue, in a fixed order; empty when
/// it has everything.
std::vector<std::string> problems(const UIBuild& layout);

} // namespace DialogueLayoutKeys

} // namespace quarn
