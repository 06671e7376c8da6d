/*
 * Checks how a sidecar is read, written and compared, mostly by putting JSON text into a temporary
 * folder, reading it back and matching the record or the error. Reading tolerates missing, null
 * and unknown fields, while writing produces one fixed form. The last test works on text alone:
 * decodeText must give the same record or the same error text as the generic JSON reading. Each
 * test that touches the disk makes its own folder, so none depends on another.
 */
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
namespace fs = std::filesystem;
using test::readText;
using test::writeText;

namespace {
const std::string idText = "0123456789abcdef0123456789abcdef";
// Parsed from idText, which must stay defined above it: constants in one file are initialized in
// the order they are written.
const AssetID id = *AssetID::parse(idText);
} // namespace

TEST(AssetSidecar, NameIsAppendedToTheSourceName) {
    // The whole file name is kept, extension included, so a stone.albedo.jpg beside this one would
    // have a sidecar of its own.
    EXPECT_EQ(AssetSidecar::url("Assets/textures/stone.albedo.png"), fs::path("Assets/textures/stone.albedo.png.meta"));
}

TEST(AssetSidecar, ReadsLeniently_WritesOnlyWhatItKnows) {
    test::TemporaryFolder tmp;
    fs::path url = tmp.path() / "boulder.png.meta";
    struct Case {
        std::string file;
        AssetSidecar read;
        std::string written;
    };
    const std::string minimal = "{\n  \"id\" : \"" + idText + "\",\n  \"version\" : 1\n}\n";
    // Null counts as absent, versions 0 and -4 are accepted, and the unknown "extra" is dropped.
    // Whatever version was read, 1 is written, and settings given as b, a come out as a, b.
    const Case cases[] = {
        {"{\"id\": \"" + idText + "\"}", AssetSidecar(id), minimal},
        {"{\"id\": \"" + idText + "\", \"importer\": null, \"settings\": null, \"version\": null}", AssetSidecar(id),
         minimal},
        {"{\"id\": \"" + idText + "\", \"version\": 0, \"extra\": [1], \"importer\": \"texture\"}",
         AssetSidecar(id, "texture"),
         "{\n  \"id\" : \"" + idText + "\",\n  \"importer\" : \"texture\",\n  \"version\" : 1\n}\n"},
        {"{\"id\": \"" + idText + "\", \"version\": -4, \"settings\": {\"b\": 1, \"a\": true}}",
         AssetSidecar(id, std::nullopt, JSONObject({{"a", true}, {"b", 1}})),
         "{\n  \"id\" : \"" + idText + "\",\n  \"settings\" : {\n    \"a\" : true,\n    \"b\" : 1\n  },\n  \"version\" : 1\n}\n"},
    };
    for (const Case& c : cases) {
        writeText(url, c.file);
        AssetSidecar sidecar = AssetSidecar::read(url);
        EXPECT_EQ(sidecar, c.read) << c.file;
        sidecar.write(url);
        EXPECT_EQ(readText(url), c.written) << c.file;
    }
    // Four rewrites leave just the sidecar, with no temporary file beside it.
    EXPECT_EQ(test::folderNames(tmp.path()), std::vector<std::string>{"boulder.png.meta"});
}

TEST(AssetSidecar, FailuresAreBadSidecarNamingTheFile) {
    test::TemporaryFolder tmp;
    fs::path url = tmp.path() / "boulder.png.meta";
    struct Case {
        std::optional<std::string> file;
        std::string prefix;
    };
    // The last case has both a bad id and version 2 and expects the version message, so the
    // version has to be checked before the id is parsed. Where a prefix stops after the file name,
    // the rest of the message is free to change.
    const Case cases[] = {
        {std::nullopt, "Bad sidecar: boulder.png.meta: No such file or directory"},
        {"not json", "Bad sidecar: boulder.png.meta: "},
        {"{}", "Bad sidecar: boulder.png.meta: "},
        {R"({"id": "rock"})", "Bad sidecar: boulder.png.meta: "},
        {"{\"id\": \"" + idText + "\", \"importer\": 3}", "Bad sidecar: boulder.png.meta: "},
        {"{\"id\": \"" + idText + "\", \"version\": \"1\"}", "Bad sidecar: boulder.png.meta: "},
        {"{\"id\": \"rock\", \"version\": 2}", "Bad sidecar: version 2 is newer than supported"},
    };
    for (const Case& c : cases) {
        fs::remove(url);
        if (c.file) writeText(url, *c.file);
        try {
            AssetSidecar::read(url);
            // Reached only when read returned. An exception other than AssetError passes the catch
            // below and fails the test as well.
            ADD_FAILURE() << "read " << c.file.value_or("(no file)");
        } catch (const AssetError& e) {
            EXPECT_EQ(e.kind, AssetError::Kind::badSidecar);
            EXPECT_EQ(std::string(e.what()).substr(0, c.prefix.size()), c.prefix) << e.what();
        }
    }
}

TEST(AssetSidecar, EqualityComparesSettingsAsJSON) {
    AssetSidecar a(id, "obj", JSONValue::parse(R"({"x": 1, "y": [1, 2]})"));
    AssetSidecar b(id, "obj", JSONValue::parse(R"({"y": [1, 2], "x": 1})"));
    EXPECT_EQ(a, b);
    // The settings still match, so the importer alone must make the two differ.
    b.importer.reset();
    EXPECT_NE(a, b);
}

TEST(AssetSidecar, WritingIntoAMissingFolderThrowsTheFileError) {
    test::TemporaryFolder tmp;
    // The parent folder is not created by write, and the FileError reaches the caller without
    // becoming an AssetError of kind badSidecar.
    EXPECT_THROW(AssetSidecar(id, "x").write(tmp.path() / "missing" / "a.png.meta"), FileError);
    EXPECT_TRUE(test::folderNames(tmp.path()).empty());
}

namespace {

// The record or the error text of a reading.
template <class Read> std::string outcomeOf(Read&& read) {
    // Success and failure both become text, so one comparison covers the fields and the exact
    // error message. An absent importer or settings shows as a dash.
    try {
        AssetSidecar s = read();
        return "id " + s.id.description() + " importer " + s.importer.value_or("-") + " settings " +
               (s.settings ? AssetJSON::text(*s.settings) : std::string("-"));
    } catch (const std::exception& error) {
        return std::string("error ") + error.what();
    }
}

} // namespace

TEST(AssetSidecar, OnePassReadingAgreesWithTheGenericOne) {
    const std::string idField = "\"id\" : \"" + idText + "\"";
    std::string deep;
    // Builds 512 nested arrays; inside the sidecar's own object they make 513 levels.
    for (int i = 0; i < 512; ++i) deep += '[';
    deep += std::string(512, ']');
    struct Case {
        std::string text;
        bool plain;
    };
    const Case cases[] = {
        // Written forms, and the lenient ones it reads.
        {AssetJSON::encode(AssetSidecar(id, "texture", JSONValue::parse(R"({"sRGB": true, "mips": [1, {"a": "}]"}]})"))),
         true},
        {AssetJSON::encode(AssetSidecar(id)), true},
        {"{" + idField + ",\"importer\":null,\"settings\":null,\"version\":0}", true},
        {"\t{\r\n\"settings\" : \"a\\\"b\" , " + idField + "}  ", true},
        {"{\"settings\" : -2.5e3, " + idField + "}", true},
        // The generic reading answers these: it keeps the first of repeated
        // keys, turns "inf" into a number, reads escapes and other numbers,
        // and limits nesting counted from the top.
        {"{" + idField + ", \"id\" : \"00000000000000000000000000000001\"}", false},
        {"{" + idField + ", \"importer\" : \"inf\"}", false},
        {"{" + idField + ", \"importer\" : \"tex\\u0074ure\"}", false},
        {"{" + idField + ", \"version\" : 1.0}", false},
        {"{" + idField + ", \"version\" : -1}", false},
        {"{" + idField + ", \"version\" : 2}", false},
        {"{" + idField + ", \"extra\" : 1}", false},
        {"{" + idField + ", \"settings\" : " + deep + "}", false},
        {"{" + idField + ", \"settings\" : [1}", false},
        {"{" + idField + ", \"settings\" : \"open}", false},
        {"{" + idField + "} x", false},
        {"{" + idField + ",}", false},
        {"\xEF\xBB\xBF{" + idField + "}", false},
        {"{\"id\" : \"rock\"}", false},
        {"{}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // No value means only that decodePlain declined the text, not that the file is bad:
        // version -1 is declined here, though version -4 is read without error in an earlier test.
        EXPECT_EQ(AssetSidecar::decodePlain(c.text).has_value(), c.plain) << c.text;
        EXPECT_EQ(outcomeOf([&] { return AssetSidecar::decodeText(c.text); }),
                  outcomeOf([&] { return AssetJSON::decodeFile<AssetSidecar>(c.text); }))
            << c.text;
    }
}
