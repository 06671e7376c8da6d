#pragma once
#include "Duskmere/GameData/DataDecoding.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace duskmere {

struct SaveData;

/// The game's spoken and written text ("dialogue.json"): Lumen's lines with
/// the conditions under which each is said, each map's tablet, the pickup
/// messages, the locked boss door's message and the ending. Every key is
/// required (keys may be written in snake case); the names that key
/// `tablets` and `relicPickup` stay as written. The texts themselves are not
/// checked: an unknown name in a condition counts as 0.
struct DialogueFile {
    /// The `when` of the line Lumen falls back on once nothing else is due.
    static constexpr std::string_view alwaysRepeatable = "always_repeatable";

    struct Line {
        /// Recorded in the save's `lumenLinesSeen` once the line is said.
        std::string id;
        /// A condition (see `conditionHolds`) or "always_repeatable".
        std::string when;
        std::vector<std::string> pages;
        static Line read(const data::Fields& fields);
        bool operator==(const Line&) const = default;
    };

    /// Lumen's lines in priority order.
    std::vector<Line> lumen;
    /// Per map name, the pages of its tablet.
    std::map<std::string, std::vector<std::string>> tablets;
    /// Per relic id, the message shown when it is taken.
    std::map<std::string, std::string> relicPickup;
    /// Every "[grapple]" in it stands for the grapple's control hint.
    std::string grapplePickup;
    std::string heartVesselPickup;
    /// Every "{relics}" in it stands for the number of required relics held.
    std::string bossDoorLocked;
    std::vector<std::string> ending;

    static DialogueFile read(const data::Fields& fields);
    bool operator==(const DialogueFile&) const = default;

    /// The line Lumen says next: the first line, in file order, that is not
    /// "always_repeatable", has not been said (its id is not in
    /// `lumenLinesSeen`) and whose condition holds; else the first
    /// "always_repeatable" line; else null (Lumen then says nothing).
    const Line* chooseLumenLine(const SaveData& progress) const;

    /// Records a chosen line as said: its id joins `lumenLinesSeen` once,
    /// unless the line is "always_repeatable".
    static void markSaid(const Line& line, SaveData& progress);

    /// Whether a condition holds for the progress. The text is split at
    /// every "&&", each part trimmed of spaces and tabs, empty parts skipped;
    /// it holds when every part does (an empty condition holds). A part with
    /// ">=" compares the value before the first ">=" with the integer after
    /// it, else one with "==" tests equality the same way, else one that
    /// begins with "!" holds when the rest's value is 0, else a part holds
    /// when its value is not 0. Values: "relics" (relics taken), "shards"
    /// (shards held), "has_grapple" and "visited_zone1" (1 or 0), "always"
    /// (1); every other text, and an integer that cannot be read, is 0.
    /// Names and numbers stand exactly as written between the operators, so
    /// "relics >= 2" compares two zeros.
    static bool conditionHolds(std::string_view condition, const SaveData& progress);
};

} // namespace duskmere
