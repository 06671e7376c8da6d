/*
 * Runs SettingsStore<Options> against real files in a temporary folder: what load() gives and
 * lastLoadError() says for absent, broken, partly usable, older and newer files, what save()
 * writes, and when the change callback runs. Options is the stored record, file() wraps its values
 * in the JSON envelope, and loadFrom() writes such text to store.url() and loads it. The fixture
 * makes a new folder and store for each test, but Options::migratedFrom and UserData::onChange()
 * are shared, so SetUp clears the first and the test that sets the second puts it back to null.
 */
#include "EngineScene/Files/Settings.h"

#include "EngineCore/Files/AtomicWrite.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <limits>

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

struct Options {
    static constexpr int64_t version = 2;
    // Static because migrate() is static and has no instance to write to. It gets one entry per
    // migrate() call, so a test can tell how often migration ran and from which version.
    static inline std::vector<int64_t> migratedFrom;

    double volume = 0.5;
    bool vsync = false;
    std::string language = "en";

    bool operator==(const Options&) const = default;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(volume, "volume");
        c.encode(vsync, "vsync");
        c.encode(language, "language");
    }
    // Asks for all three keys with no fallback of its own. That a missing or mistyped setting
    // keeps its default is therefore decided outside this method.
    static Options decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Options o;
        o.volume = c.decode<double>("volume");
        o.vsync = c.decode<bool>("vsync");
        o.language = c.decode<std::string>("language");
        return o;
    }
    /// Version 1 called the volume "sound".
    static void migrate(JSONObject& values, int64_t from) {
        // Works on the raw values before decode() reads them: sound 0.25 becomes volume 0.25, so
        // decode() has to know only the current name. The erase comes last because the value is
        // still read through the pointer.
        migratedFrom.push_back(from);
        if (JSONValue* sound = values.find("sound")) {
            values.set("volume", *sound);
            values.erase("sound");
        }
    }
};

// Both values and extra are pasted in as they are, so each must already be valid JSON text, and
// extra needs at least one member because a comma follows it. With values {} the result is
// {"format": "Quarn.Settings", "version": 2, "values": {}}.
std::string file(std::string_view values, std::string_view extra = R"("version": 2)",
                 std::string_view format = "Quarn.Settings") {
    return "{\"format\": \"" + std::string(format) + "\", " + std::string(extra) + ", \"values\": " +
           std::string(values) + "}";
}

struct SettingsTest : testing::Test {
    // Must stay above store: members are initialised in the order they are declared, and store
    // takes folder.path().
    TemporaryFolder folder;
    SettingsStore<Options> store{"Game", "options.json", folder.path()};
    void SetUp() override { Options::migratedFrom.clear(); }
    const Options& loadFrom(const std::string& text) {
        writeText(store.url(), text);
        return store.load();
    }
};

} // namespace

TEST_F(SettingsTest, MissingFileGivesTheDefaultsSilently) {
    // A value that differs from the default shows that load() resets the record when there is no
    // file, rather than leaving it alone.
    store.values.volume = 0.9;
    EXPECT_EQ(store.load(), Options());
    EXPECT_FALSE(store.lastLoadError());
    EXPECT_EQ(store.url(), folder.path() / "options.json");
}

TEST_F(SettingsTest, APipeADeviceOrAHugeFileGivesTheDefaultsAndTheReasonAtOnce) {
    const fs::path at = store.url();
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "not a regular file"},
        {[&] { fs::create_symlink("/dev/zero", at); }, "not a regular file"},
        {[&] {
             // Valid settings padded to one byte above the limit, the smallest size that must be
             // refused. The values differ from the defaults, so a load that took them would answer
             // "values: ".
             writeText(at, file(R"({"volume": 1, "vsync": true, "language": "de"})"));
             fs::resize_file(at, SettingsStore<Options>::largestFile + 1);
         },
         "larger than 16 MiB"},
    };
    for (const auto& [plant, reason] : cases) {
        // Clears what the case before planted, since mkfifo and create_symlink fail on a path that
        // exists. For the symlink this removes the link and not its target, and on the first pass
        // there is nothing to remove, which is no error.
        fs::remove(at);
        plant();
        // In a child with a second to finish, so a reader that waits on the
        // pipe or reads the device without end fails instead of hanging.
        EXPECT_EQ(answerInChild([&] {
                      // The child answers with one string that holds both results, so a single
                      // comparison checks that the changed volume was reset and that the reason is
                      // right.
                      store.values.volume = 0.9;
                      const bool defaults = store.load() == Options();
                      return (defaults ? "defaults: " : "values: ") + store.lastLoadError().value_or("no error");
                  }),
                  "defaults: couldn't read " + at.string() + ": " + reason);
    }
}

TEST_F(SettingsTest, UnusableValuesKeepTheirDefaultsAndAreNamed) {
    struct Case {
        std::string values;
        Options expected;
        std::optional<std::string> message;
    };
    // The second row also fixes the order of the names: the file has vsync before language, but
    // the message lists language first. Its volume is the integer 1, which must be read as a
    // double.
    const Case cases[] = {
        {R"({"volume": "loud", "vsync": true})", {0.5, true, "en"},
         "Ignored settings with unusable values: volume"},
        {R"({"vsync": 3, "language": 7, "volume": 1})", {1, false, "en"},
         "Ignored settings with unusable values: language, vsync"},
        // A setting the file lacks keeps its default; unknown ones do no harm.
        {R"({"vsync": true, "brandNew": [1, 2]})", {0.5, true, "en"}, std::nullopt},
        {R"({"volume": "inf"})", {std::numeric_limits<double>::infinity(), false, "en"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // The rows share one store, so they also show that nothing carries over: the third expects
        // volume 0.5 although the second loaded 1.
        EXPECT_EQ(loadFrom(file(c.values)), c.expected);
        EXPECT_EQ(store.lastLoadError(), c.message);
    }
}

TEST_F(SettingsTest, FilesThatAreNotSettingsGiveTheDefaultsAndAMessage) {
    const std::pair<std::string, std::string> cases[] = {
        {"[1, 2]", "Not a settings file"},
        {file(R"({"vsync": true})", R"("version": 2)", "Quarn.Save"), "Not a settings file"},
        {R"({"format": "Quarn.Settings", "version": 2})", "Not a settings file"},
        {R"({"format": "Quarn.Settings", "values": [true]})", "Not a settings file"},
        {R"({"values": {}})", "Not a settings file"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        // Set before each load, so that equality with Options() proves a refused file resets the
        // record.
        store.values.vsync = true;
        EXPECT_EQ(loadFrom(text), Options());
        EXPECT_EQ(store.lastLoadError(), message);
    }
    // This text is not JSON at all, so the message comes from the parser. Only its start is
    // compared, which leaves the rest of the wording free to change.
    EXPECT_EQ(loadFrom("volume = 1"), Options());
    ASSERT_TRUE(store.lastLoadError());
    EXPECT_TRUE(store.lastLoadError()->starts_with("JSON at byte 0:")) << *store.lastLoadError();

    // Another name before the dot is accepted, while Quarn.Save above is refused for what follows
    // it.
    EXPECT_TRUE(loadFrom(file(R"({"vsync": true})", R"("version": 2)", "Velkor.Settings")).vsync);
    EXPECT_FALSE(store.lastLoadError());
}

TEST_F(SettingsTest, OnlyOlderVersionsAreMigrated) {
    EXPECT_EQ(loadFrom(file(R"({"sound": 0.25})", R"("version": 1)")).volume, 0.25);
    EXPECT_EQ(Options::migratedFrom, std::vector<int64_t>{1});
    // None of these counts as older than version 2, not even a version written as a string or left
    // out. The list of migrations must still hold the single 1 after the loop.
    for (std::string version : {R"("version": 2)", R"("version": 3)", R"("version": "1")", R"("other": 1)"}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(loadFrom(file(R"({"volume": 0.75})", version)).volume, 0.75);
        EXPECT_FALSE(store.lastLoadError());
    }
    EXPECT_EQ(Options::migratedFrom, std::vector<int64_t>{1});
}

TEST_F(SettingsTest, SavingANewerFileKeepsWhatThisRecordDoesNotKnow) {
    loadFrom(file(R"({"volume": 0.75, "hdr": {"nits": 400}})", R"("version": 3)"));
    store.values.vsync = true;
    store.save();
    JSONValue written = JSONValue::parse(readText(store.url()));
    // The file keeps its own version 3 instead of dropping to 2, and the unknown hdr survives. The
    // language was not in the file and is added from the record.
    EXPECT_EQ(*written.member("version"), JSONValue(3));
    EXPECT_EQ(*written.member("values"), JSONValue::parse(R"({"volume": 0.75, "vsync": true, "language": "en",
                                                               "hdr": {"nits": 400}})"));

    // A file of this version is written from the record alone.
    loadFrom(file(R"({"volume": 0.75, "stale": 1})"));
    store.save();
    EXPECT_EQ(readText(store.url()), SettingsStore<Options>::encode(store.values));
    EXPECT_EQ(JSONValue::parse(readText(store.url())).member("values")->member("stale"), nullptr);
}

TEST_F(SettingsTest, TheWrittenFile) {
    store.values = {-std::numeric_limits<double>::infinity(), true, "fr"};
    store.save();
    std::string text = readText(store.url());
    // Compares positions in the text, because a parsed tree would not show the order in which the
    // keys were written.
    EXPECT_LT(text.find("\"format\""), text.find("\"values\""));
    EXPECT_LT(text.find("\"values\""), text.find("\"version\""));
    EXPECT_NE(text.find("\"-inf\""), std::string::npos);
    EXPECT_EQ(store.load(), Options({-std::numeric_limits<double>::infinity(), true, "fr"}));

    // JSON has no literal for infinities or NaN, so they are written as strings. NaN is checked in
    // the text only: it never equals itself, so comparing records after a round trip would fail
    // even if it worked.
    store.values.volume = std::nan("");
    EXPECT_NE(SettingsStore<Options>::encode(store.values).find("\"nan\""), std::string::npos);
    std::optional<std::string> note;
    EXPECT_EQ(SettingsStore<Options>::decode(SettingsStore<Options>::encode(Options()), note), Options());
    EXPECT_FALSE(note);
}

TEST_F(SettingsTest, SaveAndResetNotifyOnlyAfterAChange) {
    int changes = 0;
    UserData::onChange() = [&] { ++changes; };
    // Nothing is saved and the record is at its defaults, so this reset changes nothing and must
    // not notify.
    store.reset();
    EXPECT_EQ(changes, 0);
    store.values.vsync = true;
    store.save();
    EXPECT_EQ(changes, 1);
    store.reset();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(fs::exists(store.url()));
    EXPECT_EQ(store.values, Options());

    // A failed save throws, keeps the values and sends nothing.
    fs::create_directories(store.url() / "blocker");
    store.values.language = "de";
    EXPECT_THROW(store.save(), FileError);
    EXPECT_EQ(store.values.language, "de");
    EXPECT_EQ(changes, 2);
    // The callback refers to the local counter, so leaving it set would let a save in a later test
    // write to a variable that is gone.
    UserData::onChange() = nullptr;
}

TEST(Settings, FileNamesThatLeaveTheFolderAreRefused) {
    for (std::string name : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        // The constructor itself throws, so no store with such a name exists that could load or
        // save.
        EXPECT_THROW(SettingsStore<Options>("Game", name, fs::path("/tmp")), Error);
    }
}
