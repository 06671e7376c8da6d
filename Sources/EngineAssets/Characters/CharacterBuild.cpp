/*
 * Reads and writes a character build and answers the questions other code asks of it, such as a
 * region's colour, the clips it has and whether they loop. Decoding starts from
 * default-constructed values and overwrites what the file gives, so absent keys keep their
 * defaults, and odd values are stored as read. Corrections happen later, when a value is used:
 * clamped() bounds the proportions and transform() replaces non-finite numbers. Stock and external
 * clips live in two lists but share one "clips" array in the file, and an external clip takes
 * precedence over a stock clip of the same name.
 */
#include "EngineAssets/Characters/CharacterBuild.h"

#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Finite.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <cmath>

namespace quarn {

using componentCoding::readDefaulted;

std::string_view EnumText<CharacterTemplate>::name(CharacterTemplate value) {
    switch (value) {
    case CharacterTemplate::humanoid: return "humanoid";
    case CharacterTemplate::quadruped: return "quadruped";
    case CharacterTemplate::bird: return "bird";
    case CharacterTemplate::blob: return "blob";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "humanoid";
}

// These texts are also the keys under which CharacterColors is stored, so changing one makes
// existing files lose that colour on reading.
std::string_view EnumText<CharacterRegion>::name(CharacterRegion value) {
    switch (value) {
    case CharacterRegion::skin: return "skin";
    case CharacterRegion::body: return "body";
    case CharacterRegion::legs: return "legs";
    case CharacterRegion::accent: return "accent";
    case CharacterRegion::eyes: return "eyes";
    }
    return "skin";
}

std::string_view handBone(CharacterTemplate bodyTemplate) {
    switch (bodyTemplate) {
    case CharacterTemplate::humanoid: return "hand.R";
    case CharacterTemplate::quadruped:
    case CharacterTemplate::bird: return "head";
    case CharacterTemplate::blob: return "arm.R";
    }
    return "head";
}

vec3 defaultColor(CharacterTemplate bodyTemplate, CharacterRegion region) {
    // Rows by template, columns skin, body, legs, accent, eyes.
    static constexpr float table[4][5][3] = {
        {{0.94f, 0.76f, 0.62f}, {0.22f, 0.45f, 0.85f}, {0.20f, 0.22f, 0.30f}, {0.35f, 0.22f, 0.12f}, {0.06f, 0.06f, 0.08f}},
        {{0.85f, 0.70f, 0.55f}, {0.62f, 0.42f, 0.24f}, {0.55f, 0.37f, 0.21f}, {0.25f, 0.17f, 0.10f}, {0.06f, 0.06f, 0.08f}},
        {{0.95f, 0.90f, 0.80f}, {0.20f, 0.60f, 0.90f}, {0.95f, 0.60f, 0.15f}, {1.00f, 0.70f, 0.10f}, {0.06f, 0.06f, 0.08f}},
        {{0.40f, 0.85f, 0.45f}, {0.35f, 0.80f, 0.40f}, {0.30f, 0.70f, 0.35f}, {1.00f, 0.50f, 0.60f}, {0.06f, 0.06f, 0.08f}},
    };
    // The enumerators' numeric values are the indices, so their order must match the rows and
    // columns. Bird is 2 and legs is 2, which picks {0.95, 0.60, 0.15}. Nothing checks the bounds,
    // so both arguments must be declared enumerators.
    const float* c = table[std::size_t(bodyTemplate)][std::size_t(region)];
    return {c[0], c[1], c[2]};
}

// MARK: Proportions

namespace {

// Pairs each field name with its factor, so lookup, storing, clamping and coding share one list.
// It hands out mutable references, which is why the const callers pass a copy.
template <class F>
void forEachProportion(CharacterProportions& p, F&& f) {
    // Must follow the order of `names` and have as many entries, because the two are matched by
    // index: index 3 is "width" in both. A swapped pair would store factors under the wrong keys.
    float* fields[] = {&p.height, &p.head, &p.torso, &p.width, &p.arms, &p.legs, &p.neck, &p.tail};
    for (std::size_t i = 0; i < CharacterProportions::names.size(); ++i) f(CharacterProportions::names[i], *fields[i]);
}

} // namespace

// Walks all the names and compares exactly; an unknown name matches none and leaves the result
// empty.
std::optional<float> CharacterProportions::operator[](std::string_view name) const {
    std::optional<float> found;
    CharacterProportions copy = *this;
    forEachProportion(copy, [&](std::string_view field, float& value) {
        if (field == name) found = value;
    });
    return found;
}

void CharacterProportions::set(std::string_view name, std::optional<float> value) {
    if (!value) return;
    forEachProportion(*this, [&](std::string_view field, float& factor) {
        if (field == name) factor = *value;
    });
}

CharacterProportions CharacterProportions::clamped() const {
    CharacterProportions copy = *this;
    forEachProportion(copy, [](std::string_view, float& value) {
        // Has to come first: NaN fails both comparisons below and would stay, and infinity would
        // become the upper bound. So infinity gives 1, while 0.1 gives 0.25 and 5 gives 3.
        if (!std::isfinite(value)) value = 1;
        else if (value <= rangeLower) value = rangeLower;
        else if (value > rangeUpper) value = rangeUpper;
    });
    return copy;
}

// Writes the factors as stored, not clamped, so an out-of-range value survives a save and can
// still be reported.
void CharacterProportions::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    CharacterProportions copy = *this;
    forEachProportion(copy, [&](std::string_view name, float& value) { c.encode(value, CodingKey(name)); });
}

CharacterProportions CharacterProportions::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterProportions p;
    forEachProportion(p, [&](std::string_view name, float& value) { readDefaulted(c, CodingKey(name), value); });
    return p;
}

// MARK: Colours

std::optional<vec3>& CharacterColors::operator[](CharacterRegion region) {
    switch (region) {
    case CharacterRegion::skin: return skin;
    case CharacterRegion::body: return body;
    case CharacterRegion::legs: return legs;
    case CharacterRegion::accent: return accent;
    case CharacterRegion::eyes: return eyes;
    }
    return skin;
}

const std::optional<vec3>& CharacterColors::operator[](CharacterRegion region) const {
    // Drops const only to reuse the switch above; the result goes back as a const reference and
    // nothing is written.
    return const_cast<CharacterColors&>(*this)[region];
}

void CharacterColors::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    for (CharacterRegion region : EnumText<CharacterRegion>::allCases)
        c.encodeIfPresent((*this)[region], CodingKey(EnumText<CharacterRegion>::name(region)));
}

CharacterColors CharacterColors::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterColors colors;
    for (CharacterRegion region : EnumText<CharacterRegion>::allCases)
        colors[region] = c.decodeIfPresent<vec3>(CodingKey(EnumText<CharacterRegion>::name(region)));
    return colors;
}

// MARK: Attachments

Transform CharacterAttachment::transform() const {
    // The build keeps what it read for its checks; a placed entity never gets a non-finite value.
    float s = std::isfinite(scale) ? scale : 1.0f;
    // Only non-finite values are replaced; a zero or negative scale passes through unchanged.
    return Transform(finiteOrZero(position), Quat::fromEulerDegrees(finiteOrZero(rotation)), vec3(s));
}

std::optional<vec3> CharacterAttachment::partColor(std::string_view part, std::optional<std::string_view> source) const {
    // Scans instead of using the map's find, which compares bytes and would miss a name that is
    // canonically equivalent but encoded differently. If two keys are equivalent, the first in map
    // order wins. The pointer refers into partColors.
    auto entry = [&](std::string_view name) -> const vec3* {
        for (const auto& [key, value] : partColors)
            if (utf8::canonicallyEqual(key, name)) return &value;
        return nullptr;
    };
    if (const vec3* found = entry(part)) return *found;
    // The part's own entry was tried first, so it beats its source. With an entry only for "Grip",
    // a part "Grip 2" whose source is "Grip" takes that colour.
    if (source)
        if (const vec3* found = entry(*source)) return *found;
    return color;
}

FieldHintTable CharacterAttachment::fieldHints() {
    using componentCoding::tooltip;
    // The keys repeat the names used by encode() and decode(); a renamed field has to change in
    // all three.
    return {
        {"bone", tooltip("The bone it follows")},
        {"asset", tooltip("A .meshbuild path under Assets/")},
        {"position", FieldHints{.step = 0.01, .tooltip = "Meters in the bone's space (+Y up, +Z forward)"}},
        {"rotation", FieldHints{.step = 1.0, .tooltip = "Degrees"}},
        {"scale", FieldHints{.range = {{0.01, 100.0}}, .step = 0.01}},
        {"color",
         FieldHints{.color = true, .srgb = true, .tooltip = "Recolors every part (unset keeps the model's colors)"}},
        {"partColors", tooltip("Part name → color, over Color")},
        {"groom", tooltip("A .groom file: fur or hair on the model's parts")},
    };
}

void CharacterAttachment::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(bone, "bone");
    c.encode(asset, "asset");
    c.encode(position, "position");
    c.encode(rotation, "rotation");
    c.encode(scale, "scale");
    c.encodeIfPresent(color, "color");
    // An empty map is left out, and decode() turns the missing key back into an empty map.
    if (!partColors.empty()) c.encode(partColors, "partColors");
    c.encodeIfPresent(groom, "groom");
}

// No key is required: an empty object gives the default attachment, named "Part" on bone "head".
CharacterAttachment CharacterAttachment::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterAttachment a;
    readDefaulted(c, "name", a.name);
    readDefaulted(c, "bone", a.bone);
    readDefaulted(c, "asset", a.asset);
    readDefaulted(c, "position", a.position);
    readDefaulted(c, "rotation", a.rotation);
    readDefaulted(c, "scale", a.scale);
    a.color = c.decodeIfPresent<vec3>("color");
    readDefaulted(c, "partColors", a.partColors);
    a.groom = c.decodeIfPresent<std::string>("groom");
    return a;
}

// MARK: External clips

std::optional<AssetReference> CharacterExternalClip::reference() const {
    std::optional<AssetReference> parsed = AssetReference::parse(utf8::trimmingHorizontalWhiteSpace(clip));
    // Only the prefix of the sub-asset is tested, so a reference to another kind of sub-asset, or
    // to none, gives no result.
    if (!parsed || !parsed->subAsset || !parsed->subAsset->starts_with("animation/")) return std::nullopt;
    return parsed;
}

std::string CharacterExternalClip::nameFromClip(std::string_view clip) {
    constexpr std::string_view marker = "#animation/";
    std::size_t at = clip.find(marker);
    if (at == std::string_view::npos) return std::string(clip);
    // "asset:7#animation/Run" gives "Run". A marker at the very end gives an empty name, which
    // clipNames() skips and problems() reports.
    return std::string(clip.substr(at + marker.size()));
}

void CharacterExternalClip::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(clip, "clip");
    if (!boneMap.empty()) c.encode(boneMap, "boneMap");
    c.encodeIfPresent(loops, "loops");
}

CharacterExternalClip CharacterExternalClip::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterExternalClip clip;
    // Read before the name, which may have to be derived from it.
    clip.clip = c.decode<std::string>("clip");
    std::optional<std::string> name = c.decodeIfPresent<std::string>("name");
    // Only an absent name is derived; one given as empty text is kept empty.
    clip.name = name ? std::move(*name) : nameFromClip(clip.clip);
    readDefaulted(c, "boneMap", clip.boneMap);
    clip.loops = c.decodeIfPresent<bool>("loops");
    return clip;
}

// MARK: Build

vec3 CharacterBuild::color(CharacterRegion region) const {
    if (const std::optional<vec3>& set = colors[region]) return *set;
    return defaultColor(template_, region);
}

namespace {

bool listHolds(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& entry) { return utf8::canonicallyEqual(entry, name); });
}

// When several external clips share a name, the first in the list is the one used. The pointer
// refers into the vector and is valid only until that changes.
const CharacterExternalClip* firstExternalClip(const std::vector<CharacterExternalClip>& clips, std::string_view name) {
    for (const CharacterExternalClip& clip : clips)
        if (utf8::canonicallyEqual(clip.name, name)) return &clip;
    return nullptr;
}

} // namespace

// The stock part follows the order of stockNames, not that of `clips`, and an entry of `clips`
// that is no stock name is left out.
std::vector<std::string> CharacterBuild::clipNames() const {
    std::vector<std::string> names;
    for (std::string_view stock : CharacterClips::stockNames)
        if (listHolds(clips, stock) || firstExternalClip(externalClips, stock)) names.emplace_back(stock);
    // Checks against the names gathered so far, which drops repeated external names as well as
    // those already added as stock.
    for (const CharacterExternalClip& clip : externalClips)
        if (!clip.name.empty() && !listHolds(names, clip.name)) names.push_back(clip.name);
    return names;
}

// A stock clip replaced by an external one is left out here but still appears in clipNames().
std::vector<std::string> CharacterBuild::stockClipNames() const {
    std::vector<std::string> names;
    for (std::string_view stock : CharacterClips::stockNames)
        if (listHolds(clips, stock) && !firstExternalClip(externalClips, stock)) names.emplace_back(stock);
    return names;
}

bool CharacterBuild::loops(std::string_view clip) const {
    if (const CharacterExternalClip* external = firstExternalClip(externalClips, clip)) {
        // A stored flag decides even when it is false; the rule below applies only when none is
        // stored.
        if (external->loops) return *external->loops;
        // An imported clip loops unless it stands in for a stock clip that does not.
        return CharacterClips::isStockName(clip) ? CharacterClips::loops(clip) : true;
    }
    return CharacterClips::loops(clip);
}

std::string CharacterBuild::uniqueAttachmentName(std::string_view base) const {
    auto taken = [&](std::string_view name) {
        return std::any_of(attachments.begin(), attachments.end(),
                           [&](const CharacterAttachment& a) { return utf8::canonicallyEqual(a.name, name); });
    };
    if (!taken(base)) return std::string(base);
    // At most one candidate per attachment can be taken, so this ends.
    for (std::size_t n = 2;; ++n) {
        // With "Part" and "Part 2" taken, the first free candidate is "Part 3". Names are compared
        // by canonical equivalence, as problems() does when it looks for repeats.
        std::string candidate = std::string(base) + " " + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

// Builds a new rig on each call, so a caller with several questions should keep the result.
CharacterRig CharacterBuild::rig() const { return CharacterRig(template_, proportions); }

std::string CharacterBuild::fileData() const { return AssetJSON::encode(*this); }

void CharacterBuild::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(template_, "template");
    c.encode(proportions, "proportions");
    c.encode(colors, "colors");
    c.encode(attachments, "attachments");
    {
        // Texts go first and objects after, so a file that mixed them comes back regrouped, and a
        // short "asset:" text comes back as an object. The block ends the list before the outer
        // container writes its next key.
        UnkeyedEncodingContainer list = c.nestedUnkeyedContainer("clips");
        for (const std::string& name : clips) list.encode(name);
        for (const CharacterExternalClip& clip : externalClips) list.encode(clip);
    }
    c.encode(defaultClip, "defaultClip");
    c.encode(smooth, "smooth");
    c.encode(segments, "segments");
    c.encodeIfPresent(ragdoll, "ragdoll");
    c.encodeIfPresent(ik, "ik");
    if (!grooms.empty()) c.encode(grooms, "grooms");
    c.encodeIfPresent(combat, "combat");
}

CharacterBuild CharacterBuild::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterBuild b;
    readDefaulted(c, "template", b.template_);
    readDefaulted(c, "proportions", b.proportions);
    readDefaulted(c, "colors", b.colors);
    readDefaulted(c, "attachments", b.attachments);
    if (c.protocol().hasValue("clips")) {
        // The default build lists all the stock clips, so they must go before the file's entries
        // are added. An empty array therefore means no clips, while a missing key keeps the whole
        // stock set.
        b.clips.clear();
        UnkeyedDecodingContainer list = c.nestedUnkeyedContainer("clips");
        while (!list.isAtEnd()) {
            // Gives the entry its own decoder, so the same entry can be tried as a text and then
            // read again as an object.
            std::unique_ptr<Decoder> entry = list.superDecoder();
            // A tree shows its objects, which spares them the failed text read.
            if (auto* tree = dynamic_cast<JSONTreeDecoder*>(entry.get()); tree && tree->value().asObject()) {
                b.externalClips.push_back(CharacterExternalClip::decode(*entry));
                continue;
            }
            std::optional<std::string> text;
            try {
                text = entry->singleValueContainer().decode<std::string>();
            } catch (const DecodingError&) {
                // Not a text: it has to be a clip object, and that decode's error is the one reported.
                b.externalClips.push_back(CharacterExternalClip::decode(*entry));
                continue;
            }
            // A text with the reference scheme is the short form of an external clip, without bone
            // map or loop flag. Any other text is kept as a stock name, known or not, and
            // problems() reports the unknown ones.
            if (text->starts_with(AssetReference::scheme)) {
                // The name is taken before the text is moved into the clip; afterwards the text
                // could no longer be relied on.
                std::string name = CharacterExternalClip::nameFromClip(*text);
                b.externalClips.push_back(CharacterExternalClip{std::move(name), std::move(*text), {}, std::nullopt});
            } else {
                b.clips.push_back(std::move(*text));
            }
        }
    }
    readDefaulted(c, "defaultClip", b.defaultClip);
    readDefaulted(c, "smooth", b.smooth);
    readDefaulted(c, "segments", b.segments);
    // These records have no default to fall back on: a missing key leaves the optional unset,
    // which encode() in turn leaves out.
    b.ragdoll = c.decodeIfPresent<CharacterRagdoll>("ragdoll");
    b.ik = c.decodeIfPresent<CharacterIK>("ik");
    readDefaulted(c, "grooms", b.grooms);
    b.combat = c.decodeIfPresent<CharacterCombat>("combat");
    return b;
}

} // namespace quarn
