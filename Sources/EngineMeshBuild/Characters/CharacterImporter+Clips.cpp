/*
 * Fetches clips from other assets for a character and wires the resulting clips into an animator.
 * The importer calls externalClip once per distinct borrowed name; it finds the asset by id, loads
 * a clip together with the skeleton it was made for, and retargets that clip onto the rig, or
 * warns and gives nothing. The clips that succeed reach animator as a map from name to reference
 * text, which decides the states, the blend and the transitions. animatorJSON runs last, once the
 * bones have scene records to point at.
 */
#include "EngineMeshBuild/Characters/CharacterImporter.h"

#include "EngineAssets/Animation/AnimationRetargetMap.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/Characters/CharacterClips.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Models/GLTFError.h"
#include "EngineAssets/Models/GLTFReader.h"
#include "EngineAssets/Models/ImportedModel.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <set>

namespace quarn {

namespace {

// "../" once less than the asset path has components: from the importing
// file's folder back to Assets.
std::string clipReadPrefix(std::string_view assetPath) {
    std::string prefix;
    // One step up per slash: "Heroes/Knight/knight.character" gives "../../", and a file directly
    // in Assets gives an empty prefix.
    for (const char c : assetPath)
        if (c == '/') prefix += "../";
    return prefix;
}

std::string clipExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "pack.v2/walk" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string();
    // Lowercased so that "RUN.GLB" matches the plain comparisons in externalClip.
    return utf8::lowercased(path.substr(dot + 1));
}

// A clip's channels address bones by index into the skeleton stored beside it, so the two must be
// kept together until retargeting.
struct ClipSource {
    AnimationClip clip;
    AnimationSkeleton skeleton;
    AnimationRetargetOptions::Translation translation = AnimationRetargetOptions::Translation::none;
};

} // namespace

std::optional<AnimationClip> CharacterImporter::externalClip(const CharacterExternalClip& entry, const CharacterRig& rig,
                                                             ImportContext& context) {
    const std::string owner = "clip '" + entry.name + "'";
    const std::optional<AssetReference> reference = entry.reference();
    if (!reference) {
        context.warn(owner + ": '" + entry.clip + "' isn't an animation reference (asset:<id>#animation/<name>)");
        return std::nullopt;
    }
    // Several paths may lead to one id; the smallest decides, so the answer
    // does not hang on the table's order.
    std::optional<std::string> found;
    for (const auto& [path, id] : context.assetsByPath.all())
        if (id == reference->asset && (!found || path < *found)) found = path;
    if (!found) {
        context.warn(owner + ": no asset '" + reference->asset.description() + "'");
        return std::nullopt;
    }
    const std::string path = *found;
    const std::string prefix = clipReadPrefix(context.assetPath);
    const std::size_t slash = path.rfind('/');
    // Empty for a model directly in Assets; the loader below then adds no slash in front of the
    // location.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string kind = clipExtension(path);
    const std::string& subAsset = *reference->subAsset;

    std::optional<ClipSource> source;
    if (kind == "gltf" || kind == "glb") {
        std::optional<ImportedModel> model;
        try {
            const std::vector<uint8_t> bytes = context.readDependency(prefix + path);
            // The reader refuses schemes, absolute paths and climbs out of
            // the model's folder before this is asked; backslashes too here,
            // and what is read is confined to Assets without links.
            const auto load = [&context, &prefix, &folder](const std::string& location) {
                // Thrown inside GLTFReader::read, so it ends in the catch below as the one "isn't
                // a readable glTF file" warning.
                if (location.find('\\') != std::string::npos)
                    throw GLTFError::missingResource("'" + location + "': backslashes are not paths");
                // Locations are relative to the model, but dependencies are read relative to the
                // importing file. For "Heroes/knight.character" borrowing from "Moves/run.gltf",
                // the location "run.bin" becomes "../Moves/run.bin".
                return context.readDependency(prefix + (folder.empty() ? location : folder + "/" + location));
            };
            model = GLTFReader::read(bytes, std::nullopt, GLTFReader::Options(GLTFReader::NormalGeneration::flat),
                                     load);
        } catch (const std::exception&) {
            context.warn(owner + ": '" + path + "' isn't a readable glTF file");
            return std::nullopt;
        }
        // The model importer's animation ids, so a copied reference finds its clip.
        SubAssetNamer namer;
        // Ids are requested in index order from a fresh namer, and the loop stops at the first
        // match. Skipping animations before asking for their ids could change the ids that later
        // ones get.
        for (std::size_t k = 0; k < model->animations.size(); ++k) {
            if (namer.id("animation", model->animations[k].name, int64_t(k)) != subAsset) continue;
            source = ClipSource{model->animations[k], AnimationSkeleton(*model),
                                AnimationRetargetOptions::Translation::none};
            break;
        }
    } else if (kind == "character") {
        // Only the description is decoded: a source naming this very file
        // is read like any other and nothing recurses.
        std::optional<CharacterBuild> other;
        try {
            const std::vector<uint8_t> bytes = context.readDependency(prefix + path);
            other = AssetJSON::decodeFile<CharacterBuild>(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const std::exception&) {
            context.warn(owner + ": '" + path + "' isn't a readable character");
            return std::nullopt;
        }
        const CharacterRig otherRig = other->rig();
        // Drops the ten characters of "animation/", so "animation/walk" asks for "walk". The min
        // keeps substr from throwing on a shorter text, which then asks for an empty name. The
        // clip is generated for the other character's own rig, and root translation is carried
        // over only when both characters share a template.
        if (std::optional<AnimationClip> clip =
                CharacterClips::clip(std::string_view(subAsset).substr(std::min<std::size_t>(10, subAsset.size())),
                                     otherRig))
            source = ClipSource{std::move(*clip), otherRig.animationSkeleton(),
                                other->template_ == rig.template_ ? AnimationRetargetOptions::Translation::root
                                                                  : AnimationRetargetOptions::Translation::none};
    } else {
        context.warn(owner + ": '" + path + "' has no animations a character can use (glTF, GLB or .character)");
        return std::nullopt;
    }
    // Both branches leave the source empty when the file was readable but held no such clip, so
    // this one warning serves glTF and character files alike.
    if (!source) {
        context.warn(owner + ": '" + path + "' has no '" + subAsset + "'");
        return std::nullopt;
    }

    // The same options build the map and drive the retargeting below, so the warnings describe the
    // matching the clip really gets. Bone names are matched with the entry's own boneMap.
    const AnimationRetargetOptions options(entry.boneMap, true, AnimationRetargetOptions::Rotation::world,
                                           source->translation, std::nullopt, 30);
    const AnimationSkeleton target = rig.animationSkeleton();
    const AnimationRetargetMap map(source->skeleton, target, options);

    // Names of the source bones that some channel moves. Channels whose target is negative or past
    // the skeleton are passed over, which also keeps the index below in range.
    std::set<std::string> animated;
    for (const AnimationChannel& channel : source->clip.channels())
        if (channel.target >= 0 && std::size_t(channel.target) < source->skeleton.bones.size())
            animated.insert(source->skeleton.bones[std::size_t(channel.target)].name);
    std::vector<std::string> dropped;
    // An unmatched node that no channel moves loses nothing, so only animated ones are reported.
    for (const std::string& name : map.unmatchedSources())
        if (animated.contains(name)) dropped.push_back(name);
    // Sorted so that the warning text does not depend on the order of the map.
    std::sort(dropped.begin(), dropped.end());
    std::string listing;
    // The listing stops at twelve names while the warning gives the full count: with 15 dropped
    // nodes it says 15 and names 12.
    for (std::size_t i = 0; i < dropped.size() && i < 12; ++i) listing += (i ? ", " : "") + dropped[i];

    // Without a single matched bone the clip would move nothing, so it is refused; a partial match
    // is kept with a warning.
    if (map.matchedCount() < 1) {
        context.warn(owner + ": none of the animated nodes in '" + path + "' is named like a bone of the " +
                     std::string(EnumText<CharacterTemplate>::name(rig.template_)) +
                     " template (map them with boneMap): " + listing);
        return std::nullopt;
    }
    if (!dropped.empty())
        context.warn(owner + ": " + std::to_string(dropped.size()) +
                     " animated node(s) match no bone and were dropped: " + listing);
    AnimationClip clip = source->clip.retargeted(source->skeleton, target, options);
    // The importer files the clip under the entry's name, and the animator looks it up by that
    // name, whatever the source called it.
    clip.name = entry.name;
    return clip;
}

CharacterImporter::LocomotionSpeeds CharacterImporter::locomotionSpeeds(const CharacterRig& rig) {
    // Speeds grow with leg length, here height times the legs proportion. A humanoid of height 1.8
    // with legs 0.5 gets c = 0.9, so walk sits at 1.26 and run at 3.24. The blob scales with its
    // height alone.
    const float h = rig.proportions.height;
    const float c = h * rig.proportions.legs;
    switch (rig.template_) {
    case CharacterTemplate::humanoid: return {1.4f * c, 3.6f * c};
    case CharacterTemplate::quadruped: return {1.2f * c, 4.5f * c};
    case CharacterTemplate::bird: return {0.6f * c, 1.8f * c};
    case CharacterTemplate::blob: return {h, 2.4f * h};
    }
    // Reached only by a template value outside the cases above; it gets the blob's speeds.
    return {h, 2.4f * h};
}

Animator CharacterImporter::animator(const CharacterBuild& build, const CharacterRig& rig,
                                     const std::map<std::string, std::string, std::less<>>& clipKeys) {
    const std::vector<std::string> names = build.clipNames();
    std::vector<AnimationState> states;
    // States follow the order of clipNames. A name without a key, such as a borrowed clip that
    // failed to load, gets no state.
    for (const std::string& name : names)
        if (const auto key = clipKeys.find(name); key != clipKeys.end())
            states.emplace_back(name, AnimationMotion::clip(AnimationClipHandle(key->second)), 1.0f, std::nullopt,
                                build.loops(name));

    const LocomotionSpeeds speeds = locomotionSpeeds(rig);
    std::vector<BlendSpaceEntry> entries;
    // Listed from slowest to fastest, with idle at 0, so the blend positions rise as long as the
    // rig's speeds are positive. Clips that are missing are left out.
    for (const auto& [name, position] : {std::pair<std::string_view, float>{"idle", 0.0f},
                                         {"walk", speeds.walk},
                                         {"run", speeds.run}})
        if (const auto key = clipKeys.find(name); key != clipKeys.end())
            entries.emplace_back(AnimationClipHandle(key->second), position);

    AnimationParameters parameters;
    // One clip alone has nothing to blend with. The flag is taken before the entries are moved
    // into the state below and is needed again when choosing home.
    const bool blends = entries.size() > 1;
    if (blends) {
        states.emplace_back("locomotion", AnimationMotion::blend1D("speed", std::move(entries)), 1.0f, std::nullopt,
                            true);
        parameters["speed"] = AnimationParameter::makeFloat(0);
    }

    // The default clip when the build lists it, otherwise the first name; a build without clips
    // leaves it empty.
    std::optional<std::string> initial;
    if (std::find(names.begin(), names.end(), build.defaultClip) != names.end())
        initial = build.defaultClip;
    else if (!names.empty())
        initial = names.front();

    std::vector<AnimationTransition> transitions;
    // Each of these with a clip can be entered without naming a source state. The trigger
    // parameter is created along with its transition, so the condition always finds it.
    for (const char* trigger : {"jump", "attack", "die"}) {
        if (!clipKeys.contains(trigger)) continue;
        transitions.emplace_back(std::nullopt, trigger, std::vector{AnimationCondition::triggered(trigger)},
                                 std::nullopt, 0.12f, true);
        parameters[trigger] = AnimationParameter::makeTrigger(false);
    }
    // Where one-shot moves return to: the locomotion blend if there is one, else the initial
    // state.
    const std::optional<std::string> home = blends ? std::optional<std::string>("locomotion") : initial;
    // No return is made for "die", so the character stays in it until another trigger fires. A
    // clip that is itself home gets no transition to itself.
    for (const char* back : {"jump", "attack"})
        if (clipKeys.contains(back) && home && *home != back)
            transitions.emplace_back(back, *home, std::vector<AnimationCondition>{}, 1.0f, 0.2f, false);

    // Built without targets; animatorJSON writes them in, since they are records of the scene
    // being assembled.
    return Animator({}, rig.restPose(), AnimationStateMachine(std::move(states), std::move(transitions), initial),
                    std::move(parameters), {}, 1, true);
}

JSONValue CharacterImporter::animatorJSON(const Animator& animator, const std::vector<int64_t>& targets) {
    JSONValue value = AssetJSON::value(animator);
    JSONObject* object = value.asObject();
    // If the encoding ever renamed this key, set would add a stray "targets" and the real one
    // would stay empty, so the import stops instead.
    if (!object || !object->contains("targets"))
        throw AssetError::unreadable("Animator no longer encodes as an object with targets");
    JSONArray references;
    references.reserve(targets.size());
    // Order matters: the entry at index b must be the record of the rig's bone b, as the clips and
    // the rest pose are made for that bone order.
    for (const int64_t target : targets) references.push_back(CharacterScene::entityReference(target));
    object->set("targets", JSONValue(std::move(references)));
    return value;
}

} // namespace quarn
