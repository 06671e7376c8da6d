/*
 * Checks the saved index of assets from both ends: what load makes of damaged files, and whether
 * saving and reading back keep the entries. Loading answers damage with an empty index, whereas a
 * save that cannot create its folder throws. Routes through the whole JSON tree serve as the
 * reference: LibraryIndexText must give the same text as encoding index.json(), and parse must
 * agree with fromJSON. Most tests start from the entry helper and then change the few fields they
 * care about.
 */
#include "EngineAssets/Database/LibraryIndex.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quarn;
namespace fs = std::filesystem;
using test::readText;
using test::writeText;

namespace {

// Leaves importer, error and dependencies unset and fills the rest. Some values, such as size 12
// and modified 1.5, are also searched for as text, so changing one here means changing the
// replacements further down.
LibraryIndex::Entry entry(std::string path) {
    LibraryIndex::Entry e;
    e.path = std::move(path);
    e.importerVersion = 2;
    e.sourceHash = "0123456789abcdef";
    e.size = 12;
    e.modified = 1.5;
    e.settings = "{}";
    e.objects = {{"body", "Body", AssetKind::mesh}, {"skin", "Skin", AssetKind::texture}};
    return e;
}

// The fixed part ends in a comma, so more must not be empty. It also replaces the default objects
// list, which is why callers that add another field repeat "objects" themselves.
std::string entryText(const std::string& more = R"("objects": [])") {
    return R"({"path": "a.obj", "importerVersion": 1, "sourceHash": "", "size": 1, "modified": 0, "settings": "{}", )" +
           more + "}";
}
const std::string validEntry = entryText();

} // namespace

TEST(LibraryIndex, DamagedFilesAllReadAsEmpty) {
    test::TemporaryFolder tmp;
    fs::path url = tmp.path() / "AssetDatabase.json";
    EXPECT_EQ(LibraryIndex::load(url), LibraryIndex()) << "no file";
    // Each text must be refused as a whole: the last holds one good entry, yet the bad one beside
    // it empties the index. In the dependency case the missing "modified" is what counts, since a
    // size of -1 is saved and read back in the next test.
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"({"version": 2, "assets": {}})",
        R"({"version": 1})",
        R"({"assets": {}})",
        R"({"version": "1", "assets": {}})",
        R"({"version": 1, "assets": {"x": {"path": "a", "importerVersion": 1}}})",
        R"({"version": 1, "assets": {"x": )" + entryText(R"("objects": [{"id": "a", "name": "a", "kind": "sound"}])") +
            "}}",
        R"({"version": 1, "assets": {"x": )" +
            entryText(R"("objects": [], "dependencies": [{"path": "b", "hash": "", "size": -1}])") + "}}",
        R"({"version": 1, "assets": {"x": )" + entryText(R"("objects": [], "error": 5)") + "}}",
        R"({"version": 1, "assets": {"ok": )" + validEntry + R"(, "bad": {"path": 3}}})",
    };
    for (const std::string& text : cases) {
        writeText(url, text);
        EXPECT_EQ(LibraryIndex::load(url), LibraryIndex()) << text;
    }
    fs::remove(url);
    fs::create_directory(url);
    EXPECT_EQ(LibraryIndex::load(url), LibraryIndex()) << "a folder";

    // The counterpart to the damage: the shared entry text does load, and an unknown "extra" does
    // no harm.
    writeText(tmp.path() / "good.json", R"({"version": 1, "extra": 0, "assets": {"x": )" + validEntry + "}}");
    LibraryIndex good = LibraryIndex::load(tmp.path() / "good.json");
    ASSERT_EQ(good.assets.size(), 1u);
    EXPECT_FALSE(good.assets["x"].importer || good.assets["x"].error || good.assets["x"].dependencies);
}

TEST(LibraryIndex, SavesIntoAMissingFolderIdenticallyAndReadsBack) {
    test::TemporaryFolder tmp;
    fs::path url = tmp.path() / "Library" / "AssetDatabase.json";
    LibraryIndex index;
    index.assets["b"] = entry("b.obj");
    LibraryIndex::Entry failed = entry("a.png");
    failed.importer = "texture";
    failed.error = "broken";
    failed.objects.clear();
    // JSON has no number for infinity, so this time is stored as the string "-inf", which load
    // must turn back.
    failed.modified = -std::numeric_limits<double>::infinity();
    failed.dependencies = std::vector<LibraryIndex::Dependency>{{"a.png.extra", "", -1, 0}, {"dep", "ff", 3, 2.25}};
    index.assets["a"] = failed;

    index.save(url);
    std::string first = readText(url);
    index.save(url);
    EXPECT_EQ(readText(url), first);
    EXPECT_LT(first.find("\"a\""), first.find("\"b\"")) << "entries are sorted by id text";
    EXPECT_NE(first.find("\"-inf\""), std::string::npos);
    // The search starts at "b" because the entry before it does have an error; from there to the
    // end none may appear.
    EXPECT_EQ(first.find("\"error\"", first.find("\"b\"")), std::string::npos) << "absent keys are left out";
    EXPECT_EQ(LibraryIndex::load(url), index);

    LibraryIndex::Entry nan = entry("n");
    nan.modified = std::nan("");
    LibraryIndex withNaN;
    withNaN.assets["n"] = nan;
    withNaN.save(url);
    // NaN is unequal even to itself, so comparing whole indexes would fail here; the field is
    // tested instead.
    EXPECT_TRUE(std::isnan(LibraryIndex::load(url).assets.at("n").modified));
    // Three saves went into this folder, and no temporary file may remain.
    EXPECT_EQ(test::folderNames(url.parent_path()), std::vector<std::string>{"AssetDatabase.json"});
}

TEST(LibraryIndex, EntriesDifferByTheOrderOfTheirLists) {
    LibraryIndex::Entry a = entry("x"), b = entry("x");
    std::swap(b.objects[0], b.objects[1]);
    EXPECT_NE(a, b);
}

TEST(LibraryIndex, ASaveThatCannotCreateItsFolderThrows) {
    test::TemporaryFolder tmp;
    writeText(tmp.path() / "Library", "a file in the way");
    EXPECT_THROW(LibraryIndex().save(tmp.path() / "Library" / "AssetDatabase.json"), std::exception);
}

TEST(LibraryIndex, RememberedTextMatchesTheWholeEncodingAcrossChanges) {
    LibraryIndex index;
    LibraryIndex::Entry failed = entry("broken \"one\".obj");
    failed.importer = "obj";
    failed.error = "line 3: bad face";
    failed.objects.clear();
    LibraryIndex::Entry reading = entry("Models/ünï/b.obj");
    reading.dependencies = std::vector<LibraryIndex::Dependency>{{"Models/b.mtl", "ff", 7, 2.25}, {"gone", "", -1, 0}};
    // Each step changes the index the way saves meet it, then compares.
    const std::vector<std::function<void()>> steps = {
        [&] { index.assets["0b"] = entry("a.obj"); },
        [&] {
            // The two ids fall on either side of the existing "0b", so new text has to go in both
            // before and after it.
            index.assets["0a"] = failed;
            index.assets["0c"] = reading;
        },
        [&] { index.assets["0b"].modified = 3.75; },
        [&] { index.assets.erase("0a"); },
        [&] { index.version = 7; },
        [&] { index.assets.clear(); },
        [&] {
            // The same entry comes back under a new id after the index was emptied, along with the
            // first version number; nothing remembered under "0a" may show through.
            index.version = 1;
            index.assets["0d"] = failed;
        },
        [] {},
    };
    // One object lives through all the steps. Made anew in the loop, it would have nothing to
    // remember, and stale text would go unnoticed.
    LibraryIndexText text;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        EXPECT_EQ(text.text(index), AssetJSON::text(index.json())) << "step " << i;
    }
}

namespace {

// The index as the tree reading alone gives it, compared by its text so a
// NaN time still compares equal.
std::string treeReading(const std::string& text) {
    try {
        LibraryIndex index = LibraryIndex::fromJSON(JSONValue::parse(text));
        // Another version falls through to the empty index, just as a thrown error does: version 2
        // with no assets gives the text of a default index.
        if (index.version == 1) return AssetJSON::text(index.json());
    } catch (const std::exception&) {
    }
    return AssetJSON::text(LibraryIndex().json());
}

} // namespace

TEST(LibraryIndex, EveryTextReadsAsTheTreeReadingReadsIt) {
    LibraryIndex index;
    index.assets["0b"] = entry("Models/ünï/b.obj");
    LibraryIndex::Entry failed = entry("a.png");
    failed.importer = "texture";
    failed.error = "broken";
    failed.objects.clear();
    failed.modified = 820611041.6687539;
    failed.dependencies = std::vector<LibraryIndex::Dependency>{{"a.png.extra", "", -1, 0}, {"dep", "ff", 3, 2.25}};
    index.assets["0a"] = failed;
    const std::string saved = AssetJSON::text(index.json());
    // Compared with the index in memory, since the loop below only sets two readings against each
    // other and would miss a mistake they share.
    ASSERT_EQ(LibraryIndex::parse(std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size())), index);

    // Changes the first match only, and the pattern must have the saved spacing, with a blank on
    // both sides of the colon. Modified 1.5 is found in "0b", as "0a" has another time. A pattern
    // that is not found fails the test.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = saved;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // The saved form, then each way a file may leave it: the one-pass
    // reading must hand each to the tree reading or agree with it.
    const std::string e = R"("importerVersion": 1, "modified": 0, "objects": [], "path": "a", "settings": "{}", )"
                          R"("size": 1, "sourceHash": "")";
    const std::vector<std::string> texts = {
        saved,
        R"({"assets": {}, "version": 1})",
        R"({"assets": {}, "version": 2})",
        R"({"assets": {}, "version": 1.0})",
        R"({"assets": {}, "version": 1e0})",
        R"({"assets": {}, "version": 01})",
        R"({"assets": {}, "version": 1} x)",
        R"({"assets": {}, "version": 1, "x": 0})",
        R"({"version": 1, "assets": {}})",
        "\t{\r\n\"assets\":{},\"version\":1}\n",
        R"({"assets": {"$entity": {)" + e + R"(}}, "version": 1})",
        R"({"assets": {"b": {)" + e + R"(}, "a": {)" + e + R"(}}, "version": 1})",
        R"({"assets": {"a": {)" + e + R"(}, "a": {)" + e + R"(, "error": "second"}}, "version": 1})",
        R"({"assets": {"a": {)" + e + R"(, "extra": 0}}, "version": 1})",
        R"({"assets": {"a": {)" + e + R"(, "importer": null}}, "version": 1})",
        R"({"assets": {"a": {"importerVersion": 1}}, "version": 1})",
        R"({"assets": {"a\u0041": {)" + e + R"(}}, "version": 1})",
        "{\"assets\": {\"a\xff\": {" + e + "}}, \"version\": 1}",
        replaced("\"size\" : 12", "\"size\" : 12.0"),
        replaced("\"size\" : 12", "\"size\" : 1.2e1"),
        replaced("\"size\" : 12", "\"size\" : 12.5"),
        replaced("\"size\" : 12", "\"size\" : 99999999999999999999"),
        replaced("\"size\" : 12", "\"size\" : -0"),
        replaced("\"modified\" : 1.5", "\"modified\" : \"inf\""),
        replaced("\"modified\" : 1.5", "\"modified\" : 15e-1"),
        replaced("\"modified\" : 1.5", "\"modified\" : 1e999"),
        replaced("\"kind\" : \"mesh\"", "\"kind\" : \"sound\""),
        replaced("\"id\" : \"body\"", "\"id\" : \"bo\\\"dy\""),
        replaced("\"settings\" : \"{}\"", "\"settings\" : \"{\\\"a\\\":\\\"\\\\\\/\\b\\f\\n\\r\\t\\\"}\""),
        replaced("\"settings\" : \"{}\"", "\"settings\" : \"\\u00e9\""),
        replaced("\"path\" : \"a.png\"", "\"path\" : \"a\tb\""),
        replaced("\"path\" : \"a.png\"", "\"path\" : \"a\\\tb\""),
        replaced("\"settings\" : \"{}\"", "\"settings\" : \"\\x\""),
        replaced("\"settings\" : \"{}\"", "\"settings\" : \"\xff\\n\""),
        replaced("\"settings\" : \"{}\"", "\"settings\" : \"\xc3\xa9\\n\""),
        replaced("\"name\" : \"Body\"", "\"name\" : \"Body\", \"more\" : 1"),
        replaced("\"hash\" : \"ff\"", "\"hash\" : \"ff\", \"hash\" : \"ee\""),
        replaced("\"sourceHash\" : \"0123456789abcdef\"", "\"sourceHash\" : 5"),
        replaced("\"objects\" : [", "\"objects\" : [,"),
    };
    // For a text the tree reading refuses, the expected value is the empty index, so parse must
    // return normally there too; an exception would fail the test.
    for (const std::string& text : texts)
        EXPECT_EQ(AssetJSON::text(LibraryIndex::parse(std::span(reinterpret_cast<const uint8_t*>(text.data()),
                                                                text.size()))
                                      .json()),
                  treeReading(text))
            << text;
}
