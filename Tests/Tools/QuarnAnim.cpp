// quarn-anim: samples and retargets animation clips from the command line.
//   quarn-anim sample <clip.json> <time>
//       one line per target of the clip: index, position, rotation, scale
//       and whether the clip animates it, over the clip's skeleton rest
//       (or the identity where it has none)
//   quarn-anim retarget --source <s.json> --target <t.json> [--options <o.json>] <clip.json> <out.json>
//       writes the clip moved from skeleton s onto skeleton t, then prints
//       the target and source bones left unmatched
//   quarn-anim simulate <animator.json> <clips folder> --dt <seconds> --frames <n>
//       plays the animator with the clips of the folder (each <key>.json a
//       clip under its file name's key) and prints one line per frame: the
//       current state, its normalized time, the playbacks' weights and the
//       events fired
// Errors name the file and the problem and exit with status 1; a wrong
// command line exits with status 2.
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationRetargetMap.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <algorithm>
#include <vector>

using namespace quarn;

namespace {

// Far more targets than any rig has; a clip past it is refused rather than
// allocating a pose of its largest index.
constexpr int64_t targetLimit = 65536;

// Carries a finished message up to main, which prints it after "quarn-anim: " and exits with 1. It
// does not derive from std::exception and main's handler takes this type alone, so a library
// exception has to be turned into one to end that way.
struct ToolError {
    std::string message;
};

// Reading and decoding have separate handlers because their messages differ: a read failure keeps
// the reader's own text, while a decoding failure gets the path put in front, since the decoder is
// handed only bytes and cannot name the file.
template <class T>
T readJSONFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::exception& error) {
        throw ToolError{error.what()};
    }
    try {
        return AssetJSON::decodeFile<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        throw ToolError{path + ": " + error.what()};
    }
}

// The text starts as "(", so a size above 1 means a lane has already been written and a comma is
// due: lanes a and b give "(a, b)".
std::string vectorText(std::initializer_list<float> lanes) {
    std::string text = "(";
    for (float lane : lanes) text += (text.size() > 1 ? ", " : "") + shortestFloatText(lane);
    return text + ")";
}

// The time is parsed before the clip is read, so a bad time is reported even when the clip is
// missing too.
int sample(const std::string& clipPath, const std::string& timeText) {
    float time = 0;
    auto [end, error] = std::from_chars(timeText.data(), timeText.data() + timeText.size(), time);
    // from_chars stops at the first character it cannot use and still reports success, so "1.5s"
    // would pass as 1.5 without the comparison of end. Empty text fails through the error code.
    if (error != std::errc() || end != timeText.data() + timeText.size())
        throw ToolError{"the time '" + timeText + "' is not a number"};
    AnimationClip clip = readJSONFile<AnimationClip>(clipPath);
    int64_t count = clip.targetCount();
    // The count is one more than the highest target index, hence the two "- 1". A count of 65536
    // passes; 65537 is refused as addressing target 65536, past the limit of 65535. This has to
    // come before the vector below, which is sized by the count.
    if (count > targetLimit)
        throw ToolError{clipPath + ": the clip addresses target " + std::to_string(count - 1) + ", past the limit of " +
                        std::to_string(targetLimit - 1)};
    std::vector<Transform> rest(static_cast<std::size_t>(count));
    // The loop stops at the shorter of the two. With 5 targets and 3 bones, targets 0 to 2 take
    // the bones' rest and 3 and 4 keep the default transform; bones past the last target are
    // ignored.
    if (clip.skeleton)
        for (int64_t i = 0; i < count && i < clip.skeleton->count(); ++i)
            rest[std::size_t(i)] = clip.skeleton->bones[std::size_t(i)].rest;
    AnimationPose pose(rest);
    clip.sample(time, pose);
    for (int64_t i = 0; i < count; ++i) {
        const vec3& p = pose.position(i);
        const Quat& q = pose.rotation(i);
        const vec3& s = pose.scale(i);
        std::printf("%lld: position %s rotation %s scale %s %s\n", static_cast<long long>(i),
                    vectorText({p.x, p.y, p.z}).c_str(), vectorText({q.x(), q.y(), q.z(), q.w()}).c_str(),
                    vectorText({s.x, s.y, s.z}).c_str(), pose.isAnimated(i) ? "animated" : "rest");
    }
    return 0;
}

// An empty list becomes "none", so the report lines never end in a bare colon.
std::string listText(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// All the inputs are read before anything is written, so an unreadable or malformed one leaves the
// output file as it was. Without an options path, default options apply.
int retarget(const std::string& sourcePath, const std::string& targetPath, const std::optional<std::string>& optionsPath,
             const std::string& clipPath, const std::string& outPath) {
    AnimationSkeleton source = readJSONFile<AnimationSkeleton>(sourcePath);
    AnimationSkeleton target = readJSONFile<AnimationSkeleton>(targetPath);
    AnimationRetargetOptions options =
        optionsPath ? readJSONFile<AnimationRetargetOptions>(*optionsPath) : AnimationRetargetOptions();
    AnimationClip clip = readJSONFile<AnimationClip>(clipPath);
    AnimationClip moved = clip.retargeted(source, target, options);
    // Encoding happens inside the same block as the write, so a failure of either is reported
    // against the output path.
    try {
        writeFileAtomically(outPath, AssetJSON::encode(moved));
    } catch (const std::exception& error) {
        throw ToolError{outPath + ": " + error.what()};
    }
    // This map serves the printed report only. It has to be given the same skeletons and options
    // as the retargeting above, or the counts and unmatched names would describe a different
    // match.
    AnimationRetargetMap map(source, target, options);
    std::printf("%s: %zu channels for %lld of %lld target bones\n", outPath.c_str(), moved.channels().size(),
                static_cast<long long>(map.matchedCount()), static_cast<long long>(target.count()));
    std::printf("unmatched targets: %s\n", listText(map.unmatchedTargets()).c_str());
    std::printf("unmatched sources: %s\n", listText(map.unmatchedSources()).c_str());
    return 0;
}

// Bounds on what one run reads and prints; past them the run is refused.
constexpr int64_t frameLimit = 10'000'000;
constexpr std::size_t clipFileLimit = 4096;

// The whole text must be a number, as for the time in sample. from_chars also reads "inf" and
// "nan", so finiteness is tested separately.
float parseFloat(const std::string& text, const char* what) {
    float value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw ToolError{std::string("the ") + what + " '" + text + "' is not a finite number"};
    return value;
}

int simulate(const std::string& animatorPath, const std::string& clipsFolder, const std::string& dtText,
             const std::string& framesText) {
    const float dt = parseFloat(dtText, "time step");
    int64_t frames = 0;
    auto [end, error] = std::from_chars(framesText.data(), framesText.data() + framesText.size(), frames);
    // Zero frames is valid and prints nothing. "10.5" fails because parsing stops at the point,
    // and a number too large for 64 bits fails through the error code.
    if (error != std::errc() || end != framesText.data() + framesText.size() || frames < 0 || frames > frameLimit)
        throw ToolError{"the frame count '" + framesText + "' is not a whole number from 0 to " +
                        std::to_string(frameLimit)};
    Animator animator = readJSONFile<Animator>(animatorPath);
    if (int64_t(animator.restPose.size()) > targetLimit)
        throw ToolError{animatorPath + ": the rest pose holds more than " + std::to_string(targetLimit) + " targets"};

    std::vector<std::filesystem::path> files;
    std::error_code listing;
    // With the error_code forms, a folder that cannot be opened or advanced through ends the loop
    // and leaves its reason in listing, instead of throwing a filesystem_error that main does not
    // catch.
    for (std::filesystem::directory_iterator it(clipsFolder, listing), last; !listing && it != last;
         it.increment(listing)) {
        // Subfolders are not entered, and the extension must match exactly: "walk.JSON" is passed
        // over. Files passed over do not count towards the limit.
        if (it->is_regular_file() && it->path().extension() == ".json") files.push_back(it->path());
        if (files.size() > clipFileLimit)
            throw ToolError{clipsFolder + ": more than " + std::to_string(clipFileLimit) + " clip files"};
    }
    // The loop ends the same way at the last entry and on an error; only this test tells a full
    // listing from one cut short.
    if (listing) throw ToolError{clipsFolder + ": " + listing.message()};
    // Directory order is unspecified. Sorting fixes the order of registration, and with it which
    // of several bad clips is reported first.
    std::sort(files.begin(), files.end());
    AnimationLibrary library;
    // The key is the file name without its last extension: "walk.json" registers as "walk",
    // "walk.fast.json" as "walk.fast".
    for (const std::filesystem::path& file : files)
        library.registerClip(readJSONFile<AnimationClip>(file.string()), file.stem().string());

    // Both live outside the loop, so every update works on the same pose and workspace.
    AnimationPose pose;
    AnimatorWorkspace workspace;
    for (int64_t frame = 1; frame <= frames; ++frame) {
        animator.update(dt, library, pose, workspace);
        std::string line = std::to_string(frame) + ": " + animator.currentState().value_or("-") + " " +
                           shortestFloatText(animator.normalizedTime()) + " weights";
        for (const AnimationPlayback& p : animator.playbacks) {
            const auto& states = animator.stateMachine().states;
            // A playback's state index is checked against the state list before use; one outside
            // it prints as "-" with its weight.
            std::string name = p.state >= 0 && p.state < int64_t(states.size()) ? states[std::size_t(p.state)].name
                                                                                 : "-";
            line += " " + name + "=" + shortestFloatText(p.weight);
        }
        line += " events";
        // The dash keeps the events part from being empty. A whole line may read "3: Walk 0.5
        // weights Idle=0.25 Walk=0.75 events -".
        if (animator.events.empty()) line += " -";
        for (const FiredAnimationEvent& e : animator.events) line += " " + e.name;
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: quarn-anim sample <clip.json> <time>\n"
                         "       quarn-anim retarget --source <s.json> --target <t.json> [--options <o.json>] "
                         "<clip.json> <out.json>\n"
                         "       quarn-anim simulate <animator.json> <clips folder> --dt <seconds> --frames <n>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "sample") return sample(args[1], args[2]);
        // The command counts among the 7 arguments, and the flags have fixed places: --frames
        // before --dt ends in the usage text.
        if (args.size() == 7 && args[0] == "simulate" && args[3] == "--dt" && args[5] == "--frames")
            return simulate(args[1], args[2], args[4], args[6]);
        if (!args.empty() && args[0] == "retarget") {
            std::optional<std::string> source, target, options;
            std::vector<std::string> files;
            for (std::size_t i = 1; i < args.size(); ++i) {
                // Retarget's flags may stand anywhere among the files. An unknown flag counts as a
                // file, which the count of two below then normally refuses.
                std::optional<std::string>* flag = args[i] == "--source"    ? &source
                                                   : args[i] == "--target"  ? &target
                                                   : args[i] == "--options" ? &options
                                                                            : nullptr;
                if (!flag) {
                    files.push_back(args[i]);
                } else if (i + 1 < args.size() && !*flag) {
                    *flag = args[++i];
                } else {
                    // Reached when a flag comes last without a value or is given twice.
                    return usage();
                }
            }
            if (!source || !target || files.size() != 2) return usage();
            return retarget(*source, *target, options, files[0], files[1]);
        }
    } catch (const ToolError& error) {
        std::fprintf(stderr, "quarn-anim: %s\n", error.message.c_str());
        return 1;
    }
    // Unknown commands and known ones with the wrong number of arguments both end here.
    return usage();
}
