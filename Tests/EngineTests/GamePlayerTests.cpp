/*
 * Covers what a packaged game does at startup: reading the command line, finding its asset pack,
 * warning about an engine version mismatch, merging the settings and registering component types.
 * The option tests turn each parse result into one line of text so that a table can hold them. The
 * pack tests work on temporary folders and a controlled ENGINE_PACK variable. Settings are layered
 * from engine defaults through the pack to the command line, with rejected pack values reported in
 * a list that the caller passes in.
 */
#include "Engine/GamePlayer.h"
#include "EngineAssets/Packs/AssetPackManifest.h"
#include "EngineAssets/Project/ProjectRuntimeSettings.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quarn;
using GamePlayer::Options;
using quarn::test::ScopedEnvironment;
using quarn::test::TemporaryFolder;

namespace {
// Held as a std::string so that the table below can append it to string literals.
const std::string usage(Options::usage);

// Flattens a parse result, or the error it threw, into one comparable line, with "-" for an option
// that was not given.
std::string parseText(const std::vector<std::string>& args) {
    try {
        Options o = Options::parse(args);
        std::string t;
        t += "pack=" + o.pack.value_or("-") + " scene=" + o.scene.value_or("-");
        t += " backend=" + (o.backend ? std::string(o.backend->name()) : "-");
        // Height is read whenever width is set, so this relies on the parser setting both or
        // neither.
        t += " size=" + (o.width ? std::to_string(*o.width) + "x" + std::to_string(*o.height) : "-");
        t += o.version ? " version" : "";
        return t;
    } catch (const GamePlayerError& e) {
        // A non-fatal check, so the message is still returned and compared when the kind is wrong.
        EXPECT_EQ(e.kind(), GamePlayerError::Kind::badArguments);
        return std::string("error: ") + e.what();
    }
}
} // namespace

TEST(GamePlayerOptions, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::string none = "pack=- scene=- backend=- size=-";
    // Sizes are cut at lower-case "x" and pieces that are not numbers are skipped; two positive
    // numbers must remain. So "1280xabcx720" passes, while "1280x720x-5" fails because -5 counts
    // as a third number. A value option takes the next argument whatever it looks like, which
    // makes "--scene" a pack name after "--pack". The later of two scenes wins, and "--version"
    // does not stop a following unknown option from failing.
    const Case cases[] = {
        {{}, none},
        {{"--pack"}, "error: --pack needs a value\n" + usage},
        {{"--size"}, "error: --size needs a value\n" + usage},
        {{"--version", "--bogus"}, "error: Unknown option '--bogus'\n" + usage},
        {{"level1"}, "error: Unknown option 'level1'\n" + usage},
        {{"--backend", "Metal"}, "error: Unknown backend 'Metal'"},
        {{"--backend", "webgpu"}, "pack=- scene=- backend=webgpu size=-"},
        {{"--size", "1280x720x2"}, "error: --size takes <w>x<h>"},
        {{"--size", "0x720"}, "error: --size takes <w>x<h>"},
        {{"--size", "1280X720"}, "error: --size takes <w>x<h>"},
        {{"--size", "x1280x720"}, "pack=- scene=- backend=- size=1280x720"},
        {{"--size", "+1280x720"}, "pack=- scene=- backend=- size=1280x720"},
        {{"--size", "1280xabcx720"}, "pack=- scene=- backend=- size=1280x720"},
        {{"--size", "1280x+-5x720"}, "pack=- scene=- backend=- size=1280x720"},
        {{"--size", "1280x-+5x720"}, "pack=- scene=- backend=- size=1280x720"},
        {{"--size", "1280x720x-5"}, "error: --size takes <w>x<h>"},
        {{"-psn_0_12345", "--scene", "a", "--scene", "b"}, "pack=- scene=b backend=- size=-"},
        {{"--pack", "--scene"}, "pack=--scene scene=- backend=- size=-"},
        {{"--version"}, none + " version"},
    };
    for (const Case& c : cases) {
        // The joined arguments are printed on failure, as the loop gives no other sign of which
        // row broke.
        std::string joined;
        for (auto& a : c.args) joined += a + " ";
        EXPECT_EQ(parseText(c.args), c.expected) << joined;
    }
}

TEST(GamePlayerPack, SearchOrder) {
    TemporaryFolder a, b;
    // The files are created with "b.pack" first, so finding "a.pack" shows that the choice follows
    // the name and not the order of creation. The first two folders of the search hold no pack and
    // are passed over.
    quarn::test::writeText(b.path() / "b.pack", "");
    quarn::test::writeText(b.path() / "a.pack", "");
    quarn::test::writeText(b.path() / "c.PACK", "");
    quarn::test::writeText(a.path() / "readme.txt", "");
    auto missing = a.path() / "missing";
    std::vector<std::filesystem::path> folders{missing, a.path(), b.path()};
    {
        // The variable must be unset here, since a value inherited from the shell would win over
        // the folders.
        ScopedEnvironment env("ENGINE_PACK", std::nullopt);
        EXPECT_EQ(GamePlayer::findPack(std::nullopt, folders), b.path() / "a.pack");
        // An explicit path comes back as given, although no such file was made in the folders.
        EXPECT_EQ(GamePlayer::findPack(std::string("given.pack"), folders), "given.pack");
        // Declared outside the try and left empty, so that a call which throws nothing fails at
        // the comparison below.
        std::string message;
        try {
            GamePlayer::findPack(std::nullopt, {missing, a.path()});
        } catch (const GamePlayerError& e) {
            EXPECT_EQ(e.folders(), (std::vector<std::string>{missing.string(), a.path().string()}));
            message = e.what();
        }
        EXPECT_EQ(message, "No asset pack found (looked in " + missing.string() + ", " + a.path().string() +
                               "); pass --pack <file> or set ENGINE_PACK");
    }
    // With the variable set, the order is complete: the explicit path, then the environment, then
    // the folders.
    ScopedEnvironment env("ENGINE_PACK", "from-env.pack");
    EXPECT_EQ(GamePlayer::findPack(std::nullopt, folders), "from-env.pack");
    EXPECT_EQ(GamePlayer::findPack(std::string("given.pack"), folders), "given.pack");
}

TEST(GamePlayerPack, DefaultFoldersAreTheExecutablesAndItsResources) {
    auto folders = GamePlayer::packFolders();
    ASSERT_FALSE(folders.empty());
    // The link is resolved through Linux's /proc, so the comparison is with the real folder of the
    // test binary.
    auto executableFolder = std::filesystem::canonical("/proc/self/exe").parent_path();
    EXPECT_EQ(folders.back(), executableFolder);
    // A Resources folder beside the executable adds a second entry, searched before the
    // executable's own folder. Comparing the two conditions lets the test hold whether or not that
    // folder exists.
    EXPECT_EQ(folders.size() == 2, std::filesystem::is_directory(executableFolder / "Resources"));
}

TEST(GamePlayerPack, VersionWarning) {
    AssetPackManifest m;
    m.name = "Duskmere";
    // A manifest that records no engine version gives no warning.
    EXPECT_FALSE(GamePlayer::packVersionWarning(m));
    auto current = std::string(EngineVersion::current);
    // Versions are built from the running one, so the test survives a version change. If the
    // engine were 1.4.2, then 1.4.0 would be accepted in silence and 1.5.4 would warn: a different
    // patch number alone is not a mismatch.
    auto parts = EngineVersionMismatch::parts(current);
    m.engineVersion = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + ".0";
    EXPECT_FALSE(GamePlayer::packVersionWarning(m));
    m.engineVersion = std::to_string(parts[0]) + "." + std::to_string(parts[1] + 1) + ".4";
    EXPECT_EQ(GamePlayer::packVersionWarning(m),
              "Warning: Duskmere's asset pack was cooked by engine " + *m.engineVersion +
                  ", but this game runs engine " + current + "; rebuild the game if anything looks wrong");
}

TEST(GamePlayerConfiguration, LayersDefaultsPackAndCommandLine) {
    AssetPackManifest m;
    m.name = "Pack title";
    std::vector<std::string> warnings;
    Options none;
    EngineConfig c = GamePlayer::configuration("", m, "game.pack", none, warnings);
    // Comparing with a default config that differs in its title alone checks that the other
    // settings are left at their defaults. The title comes from the manifest because the first
    // argument is empty.
    EXPECT_EQ(c, [] {
        EngineConfig d;
        d.title = "Pack title";
        return d;
    }());
    EXPECT_EQ(GamePlayer::configuration("Duskmere", m, "game.pack", none, warnings).title, "Duskmere");

    m.runtime.emplace();
    m.runtime->window.emplace();
    m.runtime->window->width = 0;  // out of range: left out
    m.runtime->window->height = 900;
    m.runtime->window->msaa = 3;  // not a count: left out
    m.runtime->window->vsync = false;
    Options size;
    // Width is left unset on purpose, so that the two dimensions take their values from different
    // layers.
    size.height = 600;
    size.backend = GraphicsBackend::webgpu;
    c = GamePlayer::configuration("Duskmere", m, "game.pack", size, warnings);
    // The pack's width of 0 is refused and the command line gives none, so the default 1280 stays.
    // The height of 600 from the command line beats the pack's valid 900.
    EXPECT_EQ(c.width, 1280);
    EXPECT_EQ(c.height, 600);
    EXPECT_FALSE(c.sampleCount);
    EXPECT_FALSE(c.vsync);
    EXPECT_EQ(c.backend, GraphicsBackend::webgpu);
    // The list is shared by all three calls and compared whole, so this also shows that the first
    // two added no warnings.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Warning: game.pack: runtime.window.width must be in 64...16384; that setting is ignored",
                            "Warning: game.pack: runtime.window.msaa must be 1, 2, 4 or 8; that setting is ignored"}));
}

TEST(GamePlayer, RegistersTheEngineComponentTypes) {
    GamePlayer::registerEngineComponents();
    for (const char* name :
         {"Transform", "Name", "Camera", "DirectionalLight", "MeshRenderer", "LineRenderer", "Saveable",
          "PrefabInstance", "GroomRenderer", "Decal", "ScreenFade", "PostProcess", "TextMesh",
          "PostFXVolume", "Health", "Hitbox", "Hurtbox", "Interactable", "Door", "UILayoutPlayer", "DialoguePlayer", "VisualScript", "NavigationArea",
          "ReflectionProbe", "IrradianceVolume", "Sprite", "SpriteAnimator"})
        EXPECT_TRUE(ComponentRegistry::type(name)) << name;
    // Each test runs in a process of its own under CTest, so this is the
    // first scene a fresh process reads.
    World world;
    // Loading has to follow the registration, because components are matched to their types by
    // name. A type left unregistered would show up in the unresolved counts checked at the end.
    const std::vector<Entity> made = world.load(
        R"({"format": "Quarn.Scene", "version": 2, "entities": [{"id": 0, )"
        R"("components": {"Health": {"max": 6, "current": 6}}}]})");
    // Fatal on failure, since the first entity is read next.
    ASSERT_EQ(made.size(), 1u);
    const std::optional<Health> health = world.get<Health>(made[0]);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->max, 6);
    EXPECT_TRUE(world.unresolvedComponentCounts().empty());
}
