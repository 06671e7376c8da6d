// quarn-gameplay-sim: plays a scene headless with gameplay attached.
//   quarn-gameplay-sim <scene.json> --frames N [--input script.json]
//       loads the scene (with a physics world when it needs one), attaches
//       gameplay, plays the input script (a JSON array of input steps) at
//       60 frames a second and prints one line per hit and per interaction
//       as they happen, then "frames: N"
// Errors name the file and the problem and exit with status 1; a wrong
// command line exits with status 2.
#include "Engine/Gameplay/Gameplay.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Components/RenderComponents.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineCore/Input/InputStep.h"
#include "EngineCore/Text/FloatText.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineText/TextMesh.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// At 60 frames a second this limit is about 4.6 hours of play.
constexpr int64_t maxFrames = 1'000'000;

int usage() {
    std::fputs("usage: quarn-gameplay-sim <scene.json> --frames N [--input script.json]\n", stderr);
    return 2;
}

// Hands back the exit status, so a caller can report the problem and leave main in one return
// statement.
int fail(const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "quarn-gameplay-sim: %s: %s\n", file.c_str(), problem.c_str());
    return 1;
}

// The bytes are taken over unchanged, zeros included, because the string is built from a range and
// not from a C string.
std::string text(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// An entity with a Name is shown by that name even when the name is empty, since only the
// component's presence is tested; the entity's own description is the last resort.
std::string label(const World& world, std::optional<Entity> entity) {
    if (!entity) return "nobody";
    if (std::optional<Name> name = world.get<Name>(*entity)) return name->value;
    return entity->description();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string scenePath, inputPath;
    // -1 stands for "not given". It keeps a missing --frames apart from --frames 0, which is
    // valid, runs no frame and prints just the closing line.
    int64_t frames = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option that comes last has no value and fails this test. It can't pass as the scene
        // either, because it starts with "--", so it ends in usage().
        if (args[i] == "--frames" && i + 1 < args.size()) {
            const std::string& n = args[++i];
            auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), frames);
            // The whole argument has to be a number: "60x" parses as 60 but stops before the x and
            // is refused, as is a value too large for 64 bits.
            if (error != std::errc() || end != n.data() + n.size() || frames < 0 || frames > maxFrames) return usage();
        } else if (args[i] == "--input" && i + 1 < args.size()) {
            inputPath = args[++i];
        } else if (scenePath.empty() && !args[i].starts_with("--")) {
            scenePath = args[i];
        } else {
            return usage();
        }
    }
    if (scenePath.empty() || frames < 0) return usage();

    // The component types are registered before world.load below, so that they are known when the
    // scene's text is read.
    GameplayComponents::registerComponents();
    RenderComponents::registerComponents();
    TextMeshComponents::registerComponents();
    PhysicsWorld::registerComponents();

    World world;
    try {
        world.load(text(scenePath));
    } catch (const std::exception& error) {
        return fail(scenePath, error.what());
    }
    InputPlayer player;
    if (!inputPath.empty()) {
        try {
            // The script is decoded in full before the first frame, so a broken one ends the run
            // without any hit or interaction printed.
            std::vector<InputStep> steps = AssetJSON::decodeFile<std::vector<InputStep>>(text(inputPath));
            player.enqueue(steps);
        } catch (const std::exception& error) {
            return fail(inputPath, error.what());
        }
    }

    // Stays null for a scene that needs no physics, and the closure given to addGameplay then
    // returns null.
    std::shared_ptr<PhysicsWorld> physics;
    if (needsPhysics(world)) {
        physics = std::make_shared<PhysicsWorld>();
        addPhysics(world, physics);
    }
    std::shared_ptr<AssetDatabase> assets = ScenePlayback::projectAssets(scenePath);
    Input input;
    // Input goes in by address, so it must stay alive while gameplay runs; the two closures copy
    // their shared pointers and so keep the assets and the physics world alive themselves.
    std::shared_ptr<GameplaySystems> gameplay =
        addGameplay(world, &input, [assets] { return assets; }, [physics] { return physics; });

    constexpr double step = 1.0 / 60.0;
    // The last interaction sequence number already handled. It is passed to events() and moved on
    // at the end of each frame, so the next frame asks from there.
    int64_t seen = 0;
    for (int64_t frame = 1; frame <= frames; ++frame) {
        // The script's steps must land between beginFrame and endEvents to count as this frame's
        // input when the world updates. The player's clock moves on after the update, so frame 1
        // is played with the script at its start.
        input.beginFrame();
        player.apply(input);
        input.endEvents();
        world.update(step);
        player.advance(step);
        for (const HitEvent& hit : gameplay->combat().recent())
            std::printf("frame %lld: hit %s by %s on %s: %s %s, health %s%s\n", static_cast<long long>(frame),
                        hit.hitbox.c_str(), label(world, hit.attacker).c_str(), label(world, hit.victim).c_str(),
                        shortestFloatText(hit.damage).c_str(), hit.type.c_str(),
                        shortestFloatText(hit.health).c_str(), hit.killed ? ", killed" : "");
        for (const InteractEvent& event : gameplay->interaction().events(seen))
            std::printf("frame %lld: interact %s with %s: %s -> %s\n", static_cast<long long>(frame),
                        label(world, event.interactor).c_str(), label(world, event.target).c_str(),
                        event.verb.c_str(), event.result.c_str());
        seen = gameplay->interaction().lastSequence();
    }
    std::printf("frames: %lld\n", static_cast<long long>(frames));
    return 0;
}
