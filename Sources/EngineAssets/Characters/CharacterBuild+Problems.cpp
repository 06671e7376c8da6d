// The faults a build's types allow, as readable messages in a fixed order.
// None of them stops a build from reading, writing or importing.
#include "EngineAssets/Characters/CharacterBuild.h"

#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <unordered_set>

namespace quarn {

namespace characterBuildProblems {

// Adds the quotes without escaping anything, so a name that holds a quote shows it as is and an
// empty name shows as ''.
std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

// Text made of nothing but horizontal white space counts as empty, so a blank asset or clip name
// is reported like an empty one.
bool isTrimmedEmpty(std::string_view text) { return utf8::trimmingHorizontalWhiteSpace(text).empty(); }

// Takes any range whose elements can be appended to a string, which lets the constant name arrays
// and the vectors of views share it.
template <class Range>
std::string joined(const Range& names) {
    std::string text;
    for (const auto& name : names) {
        // The separator goes in only once there is text before it, so skin and body give "skin,
        // body" with no comma at either end.
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

/// Whether an earlier name was the same under canonical equivalence; the
/// names seen so far are kept as keys so that long lists stay linear.
struct SeenNames {
    std::unordered_set<std::string> keys;
    // `second` is false when the key was already there. Asking also records the name, so ask once
    // per entry and use a fresh object per list. Three equal names give two repeats, hence two
    // messages.
    bool repeats(std::string_view name) { return !keys.insert(utf8::canonicalKey(name)).second; }
};

} // namespace characterBuildProblems

// One rig built up front answers the bone, ragdoll, combat and limb questions, so all of them see
// the same template and proportions. Each check appends and carries on, so one entry can give
// several messages, and an empty result means that no check fired.
std::vector<std::string> CharacterBuild::problems() const {
    using namespace characterBuildProblems;
    const CharacterRig R = rig();
    const std::string templateName(EnumText<CharacterTemplate>::name(template_));
    const auto hasBone = [&](std::string_view name) { return R.index(name).has_value(); };
    // Calling front() on an empty vector is undefined, so a rig without bones gives an empty root
    // name instead.
    const std::string rootName = R.bones.empty() ? std::string() : R.bones.front().name;
    std::vector<std::string> messages;

    SeenNames attachmentNames;
    for (const CharacterAttachment& a : attachments) {
        if (attachmentNames.repeats(a.name))
            messages.push_back("two attachments are named " + inQuotes(a.name));
        if (!hasBone(a.bone))
            messages.push_back("attachment " + inQuotes(a.name) + ": no bone " + inQuotes(a.bone) + " in the " +
                               templateName + " template; it goes on " + inQuotes(rootName));
        if (isTrimmedEmpty(a.asset)) messages.push_back("attachment " + inQuotes(a.name) + " has no asset");
    }

    for (const std::string& name : clips)
        if (!CharacterClips::isStockName(name))
            messages.push_back("no stock clip " + inQuotes(name) + " (stock clips: " + joined(CharacterClips::stockNames) +
                               ")");

    SeenNames externalNames;
    for (const CharacterExternalClip& c : externalClips) {
        // An unnamed clip is labelled by its reference text, so the later messages still show
        // which entry they mean.
        const std::string label = inQuotes(c.name.empty() ? c.clip : c.name);
        if (isTrimmedEmpty(c.name)) messages.push_back("clip " + inQuotes(c.clip) + " has no name");
        if (externalNames.repeats(c.name))
            messages.push_back("two clips are named " + inQuotes(c.name));
        if (c.name == "locomotion") messages.emplace_back("clip 'locomotion': the name is the locomotion blend's");
        if (!c.reference())
            messages.push_back("clip " + label + ": " + inQuotes(c.clip) +
                               " isn't an animation reference (asset:<id>#animation/<name>)");
        for (const auto& [key, value] : c.boneMap)
            if (!hasBone(value))
                messages.push_back("clip " + label + ": boneMap " + inQuotes(key) + " \u2192 no bone " + inQuotes(value) +
                                   " in the " + templateName + " template");
    }

    for (const auto& [key, value] : grooms)
        if (!EnumText<CharacterRegion>::fromName(key)) {
            // Built only for a bad key. The views point at the string literals that name()
            // returns, so they stay valid.
            std::vector<std::string_view> regions;
            for (CharacterRegion region : EnumText<CharacterRegion>::allCases)
                regions.push_back(EnumText<CharacterRegion>::name(region));
            messages.push_back("grooms: " + inQuotes(key) + " isn't a body region (" + joined(regions) + ")");
        }

    const std::vector<std::string> names = clipNames();
    // With no clips there is nothing to compare with, so defaultClip goes unchecked; the same test
    // keeps names.front() valid in the message.
    if (!names.empty() && std::find(names.begin(), names.end(), defaultClip) == names.end())
        messages.push_back("defaultClip " + inQuotes(defaultClip) + " isn't one of the clips; the Animator starts in " +
                           inQuotes(names.front()));

    // The entries are checked whenever the record is present; this block does not ask whether the
    // ragdoll is enabled.
    if (ragdoll) {
        const std::vector<RagdollBone> bodies = R.ragdollBones(std::nullopt);
        // These views point into `bodies`, which has to stay alive and unchanged while they are
        // used.
        std::vector<std::string_view> bodyNames;
        for (const RagdollBone& body : bodies) bodyNames.push_back(body.bone);
        SeenNames entryBones;
        for (const CharacterRagdollBone& e : ragdoll->bones) {
            const std::string& B = e.bone;
            if (entryBones.repeats(B))
                messages.push_back("ragdoll: two entries for bone " + inQuotes(B));
            // An entry without a body still goes through the range checks below.
            if (std::none_of(bodies.begin(), bodies.end(),
                             [&](const RagdollBone& body) { return utf8::canonicallyEqual(body.bone, B); }))
                messages.push_back("ragdoll: " + inQuotes(B) + " has no body (bodies: " + joined(bodyNames) + ")");
            // Written as a negated "above 0" so that NaN is reported too; a test for "0 or less"
            // would be false for NaN and let it pass.
            if (e.radius && !(*e.radius > 0)) messages.push_back("ragdoll " + inQuotes(B) + ": radius must be above 0");
            // Needs both limits, since a single one has nothing to contradict. Equal limits pass:
            // 30 and 30 is accepted, 40 and 30 is reported.
            if (e.minAngle && e.maxAngle && *e.minAngle > *e.maxAngle)
                messages.push_back("ragdoll " + inQuotes(B) + ": minAngle " + shortestFloatText(*e.minAngle) +
                                   " is above maxAngle " + shortestFloatText(*e.maxAngle));
            // Both ends are allowed, and the negated form catches NaN as well.
            if (e.swing && !(*e.swing >= 0 && *e.swing <= 180))
                messages.push_back("ragdoll " + inQuotes(B) + ": swing " + shortestFloatText(*e.swing) +
                                   " is outside 0...180");
        }
        if (ragdoll->mass && !(*ragdoll->mass > 0)) messages.emplace_back("ragdoll: mass must be above 0");
    }

    if (combat)
        for (std::string& message : R.combatProblems(*combat)) messages.push_back(std::move(message));

    if (ik) {
        if (ik->footPlacement && !R.ikLegs())
            messages.push_back("ik: the " + templateName + " template has no legs for footPlacement");
        if (ik->handIK && R.ikArms().empty())
            messages.push_back("ik: the " + templateName + " template has no arms for handIK");
    }

    for (std::string_view name : CharacterProportions::names) {
        // The names come from the same table the lookup walks, so each one is found and the
        // fallback only satisfies the optional.
        const float v = proportions[name].value_or(1.0f);
        if (!(v >= CharacterProportions::rangeLower && v <= CharacterProportions::rangeUpper))
            messages.push_back("proportion " + std::string(name) + " " + shortestFloatText(v) + " is outside " +
                               shortestFloatText(CharacterProportions::rangeLower) + "..." +
                               shortestFloatText(CharacterProportions::rangeUpper) + "; clamped");
    }
    return messages;
}

} // namespace quarn
