/*
 * Loads fixture libraries through GameModuleLoader and checks what the host is left with after
 * success, refusal and a crash. The fixture class points TMPDIR at a fresh folder, in which the
 * numbered copies, their permissions and planted files are inspected. One test goes on to run a
 * loaded module's components and systems in a World, while the filter tests write straight to the
 * standard error descriptor and compare what comes out. The registries, the copy counter and
 * standard error belong to the whole process, so several tests compare before with after instead
 * of expecting fixed values.
 */
#include "Engine/GameModule/GameModuleLoader.h"
#include "EngineCore/Diagnostics/CrashReporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/PrivateFolder.h"
#include "EngineScene/Reflection/Reflection.h"
#include "Fixtures/GameModules/ModuleHealth.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) { return fs::path(QUARN_GAME_MODULES_DIR) / (name + ".so"); }

// Every test gets its own temporary folder for the copies, removed after.
class GameModuleLoaderTest : public ::testing::Test {
protected:
    // Declared before tmpdir, whose initialiser reads temp.path(). Members are destroyed in
    // reverse order, so the environment override ends before the folder goes.
    test::TemporaryFolder temp;
    test::ScopedEnvironment tmpdir{"TMPDIR", temp.path().string()};

    std::vector<std::string> copies() {
        fs::path folder = GameModuleLoader::copiesFolder();
        return fs::exists(folder) ? test::folderNames(folder) : std::vector<std::string>{};
    }
    // The number the next copy gets, using one up.
    int64_t nextCopyNumber() {
        // The name has the form "probe-12.so": 6 characters before the number and 3 after it, so 9
        // come off the length. Here substr(6, 11 - 9) gives "12", and the result is 13. The
        // counter doesn't depend on the file's name, so the answer also holds for a GoodModule
        // copy.
        std::string name = GameModuleLoader::uniqueCopyURL("probe.so").filename();
        return std::stoll(name.substr(6, name.size() - 9)) + 1;
    }
};

// The file standard error points at, to see that it comes back.
std::pair<dev_t, ino_t> standardErrorFile() {
    // Device and inode together identify the open file, so a redirection that wasn't undone
    // compares unequal. The descriptor number would show nothing, as it stays the same either way.
    struct stat st {};
    ::fstat(STDERR_FILENO, &st);
    return {st.st_dev, st.st_ino};
}

// Loads through a copy and turns the outcome into text that can be compared. Only GameModuleError
// becomes a message; an exception of an unrelated type passes through and fails the calling test.
std::string refusal(const fs::path& library) {
    try {
        GameModuleLoader::load(library, true);
    } catch (const GameModuleError& error) {
        return error.what();
    }
    return "(loaded)";
}

TEST_F(GameModuleLoaderTest, EachRefusalFromARealFileLeavesTheHostAsItWas) {
    test::writeText(temp.path() / "Broken.so", "not a shared library\n");
    struct Case {
        fs::path library;
        std::string message; // exact, or the start when `prefix`
        bool prefix = false;
        std::string contains = "";
    };
    // The first three messages are the host's own and are compared whole. The last two carry text
    // from the dynamic linker, so only the start and one fragment are checked. For Broken.so the
    // fragment is "Broken-", the start of the numbered copy's name, which shows that the copy was
    // opened and not the source.
    std::vector<Case> cases = {
        {fixture("NoEntryModule"), "NoEntryModule.so is not a game module (no quarn_module_v1)"},
        {fixture("VersionTwoModule"), "The game module was built for game module ABI 2; this host uses 1"},
        {fixture("EmbedsEngineModule"),
         "EmbedsEngineModule.so links its own copy of Engine, so its types aren't the host's. Link the game "
         "target's objects only (GameModuleBuilder, or the editor's game.reload)"},
        {fixture("UndefinedSymbolModule"), "Couldn't load the game module: ", true, "undefined symbol"},
        {temp.path() / "Broken.so", "Couldn't load the game module: ", true, "Broken-"},
    };
    // Taken before the loop, so one comparison at the end covers all five refusals together.
    std::vector<std::string> registered = ComponentRegistry::names();
    auto standardError = standardErrorFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library.filename().string());
        size_t before = copies().size();
        std::string message = refusal(c.library);
        if (c.prefix) {
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_NE(message.find(c.contains), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(copies().size(), before + 1); // the copy stays
        EXPECT_EQ(standardErrorFile(), standardError);
    }
    EXPECT_EQ(ComponentRegistry::names(), registered);
    // The refused module's entry ran, and its script node went again.
    EXPECT_FALSE(VisualScriptNodes::definition("fixture.fromTheFuture"));

    // A missing file is refused before any copy is made.
    fs::path missing = temp.path() / "Missing.so";
    size_t before = copies().size();
    EXPECT_EQ(refusal(missing), "No game module at " + missing.string());
    EXPECT_EQ(copies().size(), before);
}

// Equality looks at the kind of error as well as its detail: two version mismatches are equal only
// with the same number, and "x" as a build failure differs from "x" as a link failure.
TEST(GameModuleError, MessagesOfTheBuilderAndHostCases) {
    EXPECT_STREQ(GameModuleError::buildFailed("a.cpp:1: error").what(), "Build failed:\na.cpp:1: error");
    EXPECT_STREQ(GameModuleError::linkFailed("ld: nope").what(), "Link failed:\nld: nope");
    EXPECT_STREQ(GameModuleError::engineChanged().what(),
                 "Engine changed since this program was built: restart it (rebuild and run it again) before "
                 "loading game code built against the new Engine");
    EXPECT_STREQ(GameModuleError::unsupported().what(), "Game modules can't be loaded on this platform");
    EXPECT_EQ(GameModuleError::versionMismatch(3), GameModuleError::versionMismatch(3));
    EXPECT_FALSE(GameModuleError::versionMismatch(3) == GameModuleError::versionMismatch(2));
    EXPECT_FALSE(GameModuleError::buildFailed("x") == GameModuleError::linkFailed("x"));
}

TEST_F(GameModuleLoaderTest, CopiesAreFreshNumberedFilesInAPrivateFolder) {
    fs::path good = fixture("GoodModule");
    // The same source is loaded twice on purpose. The dynamic linker hands back the library it
    // already has open when given the same file again, so the two distinct modules checked below
    // depend on distinct copies.
    auto first = GameModuleLoader::load(good, true);
    auto second = GameModuleLoader::load(good, true);
    EXPECT_EQ(first->sourceURL(), good);
    EXPECT_EQ(second->sourceURL(), good);
    EXPECT_EQ(first->loadedURL().parent_path(), GameModuleLoader::copiesFolder());
    std::string a = first->loadedURL().filename(), b = second->loadedURL().filename();
    ASSERT_EQ(a.rfind("GoodModule-", 0), 0u);
    // "GoodModule-" is 11 characters long and stoll stops at the dot, so "GoodModule-7.so" gives 7
    // and the second copy has to be "GoodModule-8.so".
    int64_t n = std::stoll(a.substr(11));
    EXPECT_EQ(b, "GoodModule-" + std::to_string(n + 1) + ".so");
    EXPECT_EQ(first->module()->name, "Good");
    EXPECT_NE(first->module(), second->module());
    EXPECT_EQ(first->duplicateClassWarnings, 0);
    EXPECT_EQ(test::readText(first->loadedURL()), test::readText(good));

    fs::path folder = GameModuleLoader::copiesFolder();
    // The process id names the inner folder, so programs running at the same time don't share
    // copies. Both levels have to be closed to other users.
    EXPECT_EQ(folder, perUserTemporaryFolder("velkor-modules") / std::to_string(::getpid()));
    EXPECT_EQ(test::modeOf(folder), 0700u);
    EXPECT_EQ(test::modeOf(folder.parent_path()), 0700u);

    // Without the copy flag the source file itself is opened, so the loaded path is the source
    // path.
    auto direct = GameModuleLoader::load(good, false);
    EXPECT_EQ(direct->loadedURL(), good);
    EXPECT_EQ(GameModuleLoader::uniqueCopyURL("/any/where/plain").filename().string().rfind("plain-", 0), 0u);
    EXPECT_EQ(GameModuleLoader::uniqueCopyURL("/any/where/plain").extension(), ".so");
}

// Say the next number is 6: files 6 and 7 are planted, so the load has to step over both and end
// at 8. The first planted file is read back afterwards to show that it wasn't overwritten.
TEST_F(GameModuleLoaderTest, AFileAlreadyAtTheNextNameIsNeitherReusedNorReplaced) {
    fs::path folder = GameModuleLoader::copiesFolder();
    int64_t next = nextCopyNumber();
    for (int64_t n : {next, next + 1}) test::writeText(folder / ("GoodModule-" + std::to_string(n) + ".so"), "planted");
    auto loaded = GameModuleLoader::load(fixture("GoodModule"), true);
    EXPECT_EQ(loaded->loadedURL().filename(), "GoodModule-" + std::to_string(next + 2) + ".so");
    EXPECT_EQ(test::readText(folder / ("GoodModule-" + std::to_string(next) + ".so")), "planted");
}

TEST_F(GameModuleLoaderTest, APlantedOrForeignCopiesFolderIsRefused) {
    fs::path perUser = perUserTemporaryFolder("velkor-modules");
    fs::path own = perUser / std::to_string(::getpid());
    fs::path elsewhere = temp.path() / "elsewhere";
    // The link's target is a real directory with mode 0700, so the link itself is the only thing
    // left to refuse.
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    struct Case {
        const char* what;
        fs::path folder;
        bool symlink;
        std::string problem;
    };
    std::vector<Case> cases = {{"per-user folder as a link", perUser, true, "not a directory"},
                               {"process folder as a link", own, true, "not a directory"}};
    // Ownership only matters to someone who isn't root, so as root the test
    // hands the folder to "nobody".
    if (::geteuid() == 0) {
        cases.push_back({"someone else's per-user folder", perUser, false, "owned by another user"});
        cases.push_back({"someone else's process folder", own, false, "owned by another user"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all on a link removes the link and not its target, so the folder elsewhere
        // survives from case to case.
        fs::remove_all(perUser);
        // create_directory makes one level only, so the parent has to exist first. Its mode of
        // 0700 keeps the refusal on the inner folder, which is the path the error must name.
        if (c.folder == own) {
            fs::create_directory(perUser);
            ::chmod(perUser.c_str(), 0700);
        }
        if (c.symlink) {
            fs::create_directory_symlink(elsewhere, c.folder);
        } else {
            fs::create_directory(c.folder);
            ::chmod(c.folder.c_str(), 0700);
            // These cases are added only for root, since an ordinary user can't give a folder to
            // someone else.
            ASSERT_EQ(::chown(c.folder.c_str(), 65534, 65534), 0);
        }
        try {
            GameModuleLoader::load(fixture("GoodModule"), true);
            ADD_FAILURE() << "loaded through " << c.folder;
        } catch (const FileError& error) {
            EXPECT_EQ(error.path, c.folder);
            EXPECT_EQ(std::string(error.what()), c.folder.string() + " is not a private folder: " + c.problem);
        }
        // The refusal has to come before anything is written through the link.
        EXPECT_TRUE(test::folderNames(elsewhere).empty());
    }
    fs::remove_all(perUser);
}

TEST_F(GameModuleLoaderTest, EntriesAndNames) {
    // Only the former entry, and no name: named after the file.
    auto legacy = GameModuleLoader::load(fixture("LegacyEntryModule"), true);
    // The module was loaded from a numbered copy, yet its name has no number: it comes from the
    // source path.
    EXPECT_EQ(legacy->module()->name, "LegacyEntryModule");
    EXPECT_EQ(legacy->module()->summary, "entered through the former symbol");
    EXPECT_EQ(legacy->module()->abiMinorVersion, 4);
    // With both, the current entry is the one called.
    EXPECT_EQ(GameModuleLoader::load(fixture("BothEntriesModule"), false)->module()->name, "current");
}

// The good module's component is the host's own type: the same descriptor,
// registered, stored, saved, loaded and reflected by name like a host type;
// its system and script run in a host world.
TEST_F(GameModuleLoaderTest, AModulesTypesAreTheHostsAndItsSystemsRun) {
    auto loaded = GameModuleLoader::load(fixture("GoodModule"), true);
    const GameModule& module = *loaded->module();
    ASSERT_EQ(module.componentNames(), (std::vector<std::string>{"ModuleHealth", "ModuleSpinner"}));
    // Compares addresses, not names: the library and the host must share a single descriptor
    // object, or the module's component would be a different type to the host.
    EXPECT_EQ(module.components()[0].type, &componentType<ModuleHealth>());
    EXPECT_EQ(module.componentIcons(),
              (std::map<std::string, std::string>{{"ModuleHealth", "heart"}, {"ModuleSpinner", "spinner"}}));
    for (const GameComponent& component : module.components()) ComponentRegistry::registerType(*component.type);
    EXPECT_EQ(ComponentRegistry::type("ModuleHealth"), &componentType<ModuleHealth>());

    World world;
    Entity hero = world.spawn();
    world.add(module.components()[0].makeDefault(), hero);
    world.add(module.components()[1].makeDefault(), hero);
    EXPECT_EQ(world.get<ModuleHealth>(hero), ModuleHealth{});

    std::vector<std::string> lines;
    Input input;
    auto context = std::make_shared<GameContext>(input, [&](const std::string& m) { lines.push_back(m); });
    EXPECT_TRUE(module.addSystems(world, context).empty());
    world.update(0.25);
    EXPECT_EQ(world.get<ModuleHealth>(hero)->points, 101);
    EXPECT_EQ(lines, (std::vector<std::string>{"regenerated", "[ModuleSpinner] turn 1"}));
    world.update(0.25);
    ASSERT_TRUE(world.has<Transform>(hero));
    EXPECT_EQ(world.get<Transform>(hero)->position.x, 1.0f);

    // Sets the field by name, without the C++ type; 7 is then the value that must survive the save
    // and the load into a second world.
    world.setField("points", "ModuleHealth", hero, FieldValue(int64_t(7)));
    std::optional<std::vector<FieldDescriptor>> fields = world.fields("ModuleHealth", hero);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 2u);
    EXPECT_EQ((*fields)[0].name, "points");

    std::string saved = world.save();
    World restored;
    restored.load(saved);
    ASSERT_EQ(restored.count<ModuleHealth>(), 1);
    restored.query<ModuleHealth>([](Entity, const ModuleHealth& health) {
        EXPECT_EQ(health, (ModuleHealth{7, 0.5f}));
    });
    module.removeSystems(world);
    EXPECT_TRUE(world.systemNames(SystemStage::update).empty());
}

TEST(DuplicateClassFilter, DropsOnlyDuplicateClassLinesAndKeepsTheRestInOrder) {
    std::string duplicate = "objc[412]: Class Hero is implemented in both /a/Game.so and /b/Game.so. One of the "
                            "two will be used.";
    struct Case {
        std::string written, shown;
        int64_t count;
    };
    // A line is dropped only when it begins with the duplicate class text: the fourth case puts "
    // x" in front and is kept whole. A last line without a break is kept without gaining one,
    // blank lines stay, and the invalid byte 0xFF comes out as the replacement character, EF BF BD
    // in UTF-8.
    std::vector<Case> cases = {
        {duplicate + "\n" + duplicate + "\n", "", 2},
        {"first\n" + duplicate + "\nsecond\n", "first\nsecond\n", 1},
        {duplicate + "\nno final break", "no final break", 1},
        {"objc[1]: something else\n x" + duplicate + "\n", "objc[1]: something else\n x" + duplicate + "\n", 0},
        {"\n\n", "\n\n", 0},
        {"bad \xff byte\n", "bad \xEF\xBF\xBD byte\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        ::testing::internal::CaptureStderr();
        auto [value, count] = GameModuleLoader::filteringDuplicateClassWarnings([&] {
            writeAllToDescriptor(STDERR_FILENO, c.written);
            return 42;
        });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.shown);
        EXPECT_EQ(value, 42);
        EXPECT_EQ(count, c.count);
    }
}

TEST(DuplicateClassFilter, StandardErrorComesBackWhenTheBodyThrows) {
    auto standardError = standardErrorFile();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(GameModuleLoader::filteringDuplicateClassWarnings([] {
        writeAllToDescriptor(STDERR_FILENO, "before the throw\n");
        throw std::runtime_error("thrown");
    }),
                 std::runtime_error);
    // Ends the capture and puts the real standard error back, so it has to come before the
    // comparison with the file noted at the start. What was written before the throw must still be
    // passed on.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "before the throw\n");
    EXPECT_EQ(standardErrorFile(), standardError);
    EXPECT_EQ(CrashReporter::standardErrorDescriptor(), STDERR_FILENO);
}

// A module that crashes in a static constructor, while standard error points
// at the capture file, still shows the crash on the real standard error.
TEST(GameModuleLoaderDeathTest, ACrashWhileOpeningStillReachesStandardError) {
    test::TemporaryFolder temp;
    test::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    // EXPECT_DEATH runs the block in a child process, so neither the installed crash handler nor
    // the crash touches the test program. The text is matched against what the child wrote to
    // standard error.
    EXPECT_DEATH(
        {
            CrashReporter::install();
            GameModuleLoader::load(fixture("CrashingModule"), false);
        },
        "Crash report written to ");
}

} // namespace
} // namespace quarn
