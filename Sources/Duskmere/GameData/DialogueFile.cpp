/*
 * Reads the dialogue record and decides which of Lumen's lines is due. The choice tests each
 * unsaid line's condition against the save: the condition is split into parts, and each part
 * compares a number looked up by name. Choosing changes nothing, so the caller has to hand the
 * line to `markSaid`, or the same line stays due.
 */
#include "Duskmere/GameData/DialogueFile.h"

#include "Duskmere/GameData/SaveData.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <charconv>

namespace duskmere {

namespace {

using Pages = std::vector<std::string>;

// A whole decimal integer with an optional sign, as written; anything else
// (spaces included) or one past 64 bits counts as 0.
int64_t integerOrZero(std::string_view text) {
    // The sign comes off a copy for the digit check, so "+-5" is refused, while `text` keeps its
    // minus for the conversion.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // from_chars accepts a leading minus but no plus.
    if (text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

int64_t valueOf(std::string_view name, const SaveData& progress) {
    if (name == "relics") return int64_t(progress.relics.size());
    if (name == "shards") return progress.shards;
    if (name == "has_grapple") return progress.hasGrapple ? 1 : 0;
    // A save without a visited list counts as not having been there.
    if (name == "visited_zone1") return progress.visitedMaps && contains(*progress.visitedMaps, "zone1") ? 1 : 0;
    if (name == "always") return 1;
    return 0;
}

bool partHolds(std::string_view part, const SaveData& progress) {
    // With three relics "relics>=2" compares 3 with 2 and holds. An unreadable number becomes 0,
    // so "relics>=two" holds even with none.
    if (std::size_t at = part.find(">="); at != std::string_view::npos)
        return valueOf(part.substr(0, at), progress) >= integerOrZero(part.substr(at + 2));
    if (std::size_t at = part.find("=="); at != std::string_view::npos)
        return valueOf(part.substr(0, at), progress) == integerOrZero(part.substr(at + 2));
    if (part.starts_with('!')) return valueOf(part.substr(1), progress) == 0;
    return valueOf(part, progress) != 0;
}

} // namespace

DialogueFile::Line DialogueFile::Line::read(const data::Fields& f) {
    return {
        .id = f.required<std::string>("id"),
        .when = f.required<std::string>("when"),
        .pages = f.required<Pages>("pages"),
    };
}

DialogueFile DialogueFile::read(const data::Fields& f) {
    return {
        .lumen = f.required<std::vector<Line>>("lumen"),
        .tablets = f.required<std::map<std::string, Pages>>("tablets"),
        .relicPickup = f.required<std::map<std::string, std::string>>("relicPickup"),
        .grapplePickup = f.required<std::string>("grapplePickup"),
        .heartVesselPickup = f.required<std::string>("heartVesselPickup"),
        .bossDoorLocked = f.required<std::string>("bossDoorLocked"),
        .ending = f.required<Pages>("ending"),
    };
}

bool DialogueFile::conditionHolds(std::string_view condition, const SaveData& progress) {
    for (std::size_t start = 0;;) {
        std::size_t end = condition.find("&&", start);
        // For "relics>=2&&!has_grapple" the first part ends at 9 and the next starts at 11. After
        // a trailing "&&" the rest is empty and is skipped.
        std::string_view part =
            quarn::utf8::trimmingSpacesAndTabs(condition.substr(start, end == std::string_view::npos ? end : end - start));
        if (!part.empty() && !partHolds(part, progress)) return false;
        if (end == std::string_view::npos) return true;
        start = end + 2;
    }
}

const DialogueFile::Line* DialogueFile::chooseLumenLine(const SaveData& progress) const {
    // Fallback lines are left to a second pass, so one standing early in the file can't hide a due
    // line after it. The pointer returned is into `lumen` and lasts only while that list is
    // unchanged.
    for (const Line& line : lumen)
        if (line.when != alwaysRepeatable && !contains(progress.lumenLinesSeen, line.id) &&
            conditionHolds(line.when, progress))
            return &line;
    for (const Line& line : lumen)
        if (line.when == alwaysRepeatable) return &line;
    return nullptr;
}

void DialogueFile::markSaid(const Line& line, SaveData& progress) {
    // Ids are all that is remembered, so two lines sharing an id are both retired when either is
    // said.
    if (line.when != alwaysRepeatable && !contains(progress.lumenLinesSeen, line.id))
        progress.lumenLinesSeen.push_back(line.id);
}

} // namespace duskmere
