/*
 * Checks data tables from the importer up to the asset database: what an import warns about, which
 * files it refuses, and how tables are read, kept, written and checked against each other.
 * TableProject gives most tests the same start, a texture and two tables, with one loot id left
 * dangling on purpose. The database keeps a reader, or a failed read, until the table's revision
 * moves, so the order of file edits, refreshes and lookups is what many tests are about. Others
 * serve tables from a mounted pack, refuse writes over assets of another importer, and require the
 * main thread.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/DataTables/DataTableImporter.h"
#include "EngineAssets/DataTables/DataTableIssue.h"
#include "EngineAssets/DataTables/DataTableReader.h"
#include "EngineAssets/Characters/CharacterBuild.h"
#include "EngineAssets/Effects/VFXBuild.h"
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <thread>

using namespace quarn;

namespace table_assets_test {

namespace fs = std::filesystem;
using T = DataTableColumnType;

// Sixteen pixels of four bytes, all 200. The encoder hands its output over in pieces, so the
// callback must append to what came before.
std::vector<uint8_t> stonePNG() {
    std::vector<uint8_t> pixels(4 * 4 * 4, 200), out;
    PNGEncoder::encode(4, 4, pixels, [&](std::span<const uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

// There are rows for "coin" and "ring" but none for "gem", which the enemies' bat asks for; that
// gap is the one issue the untouched project has.
DataTable lootTable() {
    DataTable table;
    table.columns = {{.name = "value", .type = T::number}};
    table.rows = {{"coin", {{"value", 1}}}, {"ring", {{"value", 50}}}};
    return table;
}

// Models by path with and without "Assets/"; loot ids in the other table,
// one of them missing there.
DataTable enemyTable(std::string model = "Textures/stone.png") {
    DataTable table;
    table.columns = {
        {.name = "hp", .type = T::number},
        {.name = "model", .type = T::asset},
        {.name = "loot", .type = T::row, .table = "Tables/loot.table"},
    };
    // The model parameter goes to the grunt alone, so a test can change or break one asset cell
    // while the bat's stays valid.
    table.rows = {
        {"grunt", {{"hp", 30}, {"model", std::move(model)}, {"loot", "coin"}}},
        {"bat", {{"hp", 12}, {"model", "Assets/Textures/stone.png"}, {"loot", "gem"}}},
    };
    return table;
}

// Keeps the order of the issues, so comparisons check the order as well as the words.
std::vector<std::string> descriptions(const std::vector<DataTableIssue>& issues) {
    std::vector<std::string> texts;
    for (const DataTableIssue& issue : issues) texts.push_back(issue.description());
    return texts;
}

// A temporary project with the built-in importers: a texture and two
// tables, one naming the other by a row column.
struct TableProject : test::ScratchProject {
    TableProject() : ScratchProject(AssetImporterRegistry::builtIn()) {
        std::vector<uint8_t> png = stonePNG();
        fs::create_directories(assets / "Textures");
        test::writeText(assets / "Textures/stone.png", std::string(png.begin(), png.end()));
        test::writeText(assets / "Tables/loot.table", lootTable().fileData());
        // All three files are on disk before the single refresh, so it takes them in together.
        test::writeText(assets / "Tables/enemies.table", enemyTable().fileData());
        db->refresh();
    }

    // The project as a cooked pack: every record with its source bytes.
    std::shared_ptr<const AssetPack> cooked() const {
        // The bytes go into the writer first, because each manifest entry needs what add returns;
        // finish then closes the pack with the manifest. The sources are read here, so they must
        // still be on disk when this is called, but the finished pack no longer needs them.
        AssetPackFormat::Writer writer;
        std::vector<AssetPackManifest::Asset> entries;
        for (const AssetRecord& record : db->allRecords()) {
            std::string bytes = test::readText(assets / record.path);
            entries.push_back({record.id, record.path, record.importer, std::nullopt, std::nullopt, {}, {},
                               writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))});
        }
        AssetPackManifest manifest("Game", CookPlatform::linux, TextureFamily::bc, 64, {}, entries);
        return std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true);
    }
};

ImportContext tableContext(AssetPathTable table = {}) {
    ImportContext context;
    context.assetPath = "Tables/enemies.table";
    // A warning is there before the import starts, so a test can tell whether the importer adds to
    // the list or replaces it.
    context.warnings = {"earlier"};
    context.assetsByPath = std::move(table);
    return context;
}

// Returns the error text of a refused import and checks that the refusal left the context's
// warnings as they were. If the bytes import after all, the result is "imported", which does not
// begin with the expected error, so the caller's check fails.
std::string unreadableMessage(std::string_view bytes) {
    ImportContext context = tableContext();
    try {
        DataTableImporter::importBytes(bytes, context);
        return "imported";
    } catch (const AssetError& error) {
        EXPECT_EQ(error.kind, AssetError::Kind::unreadable);
        EXPECT_EQ(context.warnings, std::vector<std::string>{"earlier"});
        return error.what();
    }
}

// The table importer, except that it first swaps its source for a pipe, so
// the file the real importer then reads is unreadable.
struct PipeSwappingTableImporter {
    using Settings = NoImportSettings;
    // Name, extensions and version are borrowed from the real importer, so once registered this
    // one is used for the project's existing tables.
    std::string name() const { return DataTableImporter().name(); }
    std::vector<std::string> fileExtensions() const { return DataTableImporter().fileExtensions(); }
    int64_t version() const { return DataTableImporter().version(); }
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const {
        // The file has to go first, since mkfifo fails when the path exists. This happens during
        // the import, after the table has been written, so the write itself succeeds and only the
        // import fails.
        fs::remove(context.sourceURL);
        EXPECT_EQ(::mkfifo(context.sourceURL.c_str(), 0600), 0);
        return DataTableImporter().importAsset(context, settings);
    }
};

} // namespace table_assets_test

using namespace table_assets_test;

TEST(DataTableImporter, IsBuiltInForTableFiles) {
    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    // Asked in capitals while the importer lists "table", so the lookup must ignore case.
    const AnyAssetImporter* importer = registry.importerForExtension("TABLE");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->name, "table");
    EXPECT_EQ(importer->fileExtensions, std::vector<std::string>{"table"});
    EXPECT_EQ(importer->version, 1);
    EXPECT_EQ(importer->defaultSettings, JSONValue(JSONObject()));
}

TEST(DataTableImporter, WarnsOncePerIssueAgainstTheContextsPathsOnly) {
    const AssetID stone(1, 2);
    DataTable table = enemyTable();
    table.columns.push_back({.name = "icon", .type = T::asset});
    // This reference names a part of the stone texture. Only its asset id has to be known, so the
    // row adds no warning, unlike the elf's, whose id is not in the map.
    table.rows.push_back({"imp", {{"icon", AssetReference(stone, "sub").description()}}});
    table.rows.push_back({"elf", {{"icon", AssetReference(AssetID(3, 3)).description()}}});
    // The icon is given before the model here, yet the model's warning is expected first: within a
    // row the warnings follow the order of the columns.
    table.rows.push_back({"orc", {{"icon", "asset:nonsense"}, {"model", "Textures/gone.png"}}});
    // The one key has no "Assets/" in front, and still the bat's "Assets/Textures/stone.png" is
    // found through it.
    ImportContext context = tableContext(AssetPathTable::Map{{"Textures/stone.png", stone}});
    ImportedAsset imported = DataTableImporter::importBytes(table.fileData(), context);
    EXPECT_TRUE(imported.objects.empty());
    EXPECT_EQ(imported.main, std::nullopt);
    // No other table is read, so the missing loot "gem" goes unsaid here.
    EXPECT_EQ(context.warnings, (std::vector<std::string>{
                                    "earlier",
                                    "row 'elf', column 'icon': no asset '" + AssetReference(AssetID(3, 3)).description() + "'",
                                    "row 'orc', column 'model': no asset 'Textures/gone.png'",
                                    "row 'orc', column 'icon': no asset 'asset:nonsense'",
                                }));

    // Without paths every asset value is missing.
    ImportContext bare = tableContext();
    DataTableImporter::importBytes(enemyTable().fileData(), bare);
    // Three are the "earlier" one already there and one each for the models of the grunt and the
    // bat.
    EXPECT_EQ(bare.warnings.size(), 3u);

    // Text that is no JSON, a row that is a list, columns given as an object, and a list at the
    // top: each fails the whole import, where a cell of the wrong type merely warns.
    for (const char* bad : {"not json", R"({"rows": [["grunt", 3]]})", R"({"columns": {"hp": 1}})", "[]"})
        EXPECT_TRUE(unreadableMessage(bad).starts_with("Couldn't read the file: not a data table: ")) << bad;
}

TEST(DataTableImporter, DeepAndLargeFilesImportOrFailWithoutStopping) {
    // Nested right up to the parser's limit (the object, its rows and the row
    // take three levels): a value that fits no column, one warning.
    const std::size_t depth = JSONValueParser::defaultMaxDepth - 3;
    const std::string nested = "{\"columns\": [{\"name\": \"note\"}], \"rows\": [{\"id\": \"deep\", \"note\": " +
                               std::string(depth, '[') + std::string(depth, ']') + "}]}";
    ImportContext context = tableContext();
    DataTableImporter::importBytes(nested, context);
    EXPECT_EQ(context.warnings,
              (std::vector<std::string>{"earlier", "row 'deep', column 'note': expected text, got a list"}));
    const std::string tooDeep = "{\"rows\": [{\"id\": \"deep\", \"note\": " + std::string(depth + 1, '[') +
                                std::string(depth + 1, ']') + "}]}";
    EXPECT_TRUE(unreadableMessage(tooDeep).starts_with("Couldn't read the file: not a data table: ")) << tooDeep.size();

    // 64 MB through the database: a table with one long cell reads, and as
    // many bytes of brackets fail the import and leave the database working.
    TableProject p;
    DataTable large = lootTable();
    large.columns.push_back({.name = "lore"});
    // 64 << 20 is 67,108,864 characters. The size is checked again after reading, so a cell cut
    // short would be noticed.
    large.rows[0].values["lore"] = std::string(64 << 20, 'x');
    test::writeText(p.assets / "Tables/large.table", large.fileData());
    test::writeText(p.assets / "Tables/brackets.table", std::string(64 << 20, '['));
    AssetScanReport report = p.db->refresh();
    // One error for the two new files: the large table imported, and the brackets did not take it
    // down with them.
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].path, "Tables/brackets.table");
    EXPECT_TRUE(report.errors[0].message.starts_with("Couldn't read the file: not a data table: "));
    std::shared_ptr<const DataTableReader> reader = p.db->dataTable(p.id("Tables/large.table"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->row("coin")->string("lore")->size(), std::size_t(64) << 20);
    EXPECT_EQ(p.db->dataTable(p.id("Tables/brackets.table")), nullptr);
    EXPECT_NE(p.db->dataTable("Tables/loot.table"), nullptr);
}

TEST(DataTableAssets, OneReaderPerTableAndRevision) {
    TableProject p;
    const AssetID enemies = p.id("Tables/enemies.table");
    EXPECT_EQ(p.db->record(enemies)->importer, "table");
    std::shared_ptr<const DataTableReader> first = p.db->dataTable(enemies);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->table(), enemyTable());
    // Comparing the shared pointers asks for the same object and not just equal rows, whether the
    // table is named by id or by either spelling of its path.
    EXPECT_EQ(p.db->dataTable(enemies), first);
    EXPECT_EQ(p.db->dataTable("Tables/enemies.table"), first);
    EXPECT_EQ(p.db->dataTable("Assets/Tables/enemies.table"), first);
    // The prefix counts only as "Assets/" in that case and is taken off once. A path to another
    // kind of asset, an unknown path and an empty one all give null without an error.
    for (const char* path : {"assets/Tables/enemies.table", "Assets/Assets/Tables/enemies.table", "Tables/none.table",
                             "Textures/stone.png", ""})
        EXPECT_EQ(p.db->dataTable(path), nullptr) << path;
    EXPECT_EQ(p.db->dataTable(p.id("Textures/stone.png")), nullptr);
    EXPECT_EQ(p.db->dataTable(AssetID(1, 2)), nullptr);
    EXPECT_EQ(p.db->dataTableContents(p.id("Textures/stone.png")), std::nullopt);

    // A rewrite imports again: a new reader of the new rows, the old one as it was.
    DataTable changed = enemyTable();
    changed.rows[0].values["hp"] = 31;
    // The write imports the table itself, so the new reader is there without a refresh.
    p.db->writeDataTable(changed, enemies);
    std::shared_ptr<const DataTableReader> second = p.db->dataTable(enemies);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->row("grunt")->int_("hp"), 31);
    // Readers are snapshots: whoever holds the first one still sees 30 after the table has moved
    // on to 31.
    EXPECT_EQ(first->row("grunt")->int_("hp"), 30);
    EXPECT_EQ(p.db->dataTable(enemies), second);

    // So does an edit on disk, once a refresh takes it in.
    changed.rows[0].values["hp"] = 32;
    test::writeText(p.assets / "Tables/enemies.table", changed.fileData());
    // The file already says 32, but without a refresh the revision stands and the kept reader is
    // returned.
    EXPECT_EQ(p.db->dataTable(enemies), second);
    p.db->refresh();
    EXPECT_EQ(p.db->dataTable(enemies)->row("grunt")->int_("hp"), 32);
}

TEST(DataTableAssets, AFailedReadStandsUntilTheRevisionMoves) {
    TableProject p;
    const AssetID enemies = p.id("Tables/enemies.table");
    const fs::path file = p.assets / "Tables/enemies.table";
    const int64_t revision = p.db->revision(enemies);
    // Corrupted before this test first asks for a reader. Had one been built already, it would be
    // kept for the revision and the bad file would go unnoticed.
    test::writeText(file, "{ corrupted");
    EXPECT_EQ(p.db->dataTable(enemies), nullptr);
    EXPECT_EQ(p.db->dataTableContents(enemies), std::nullopt);

    // Mended behind the database's back: the contents read, the reader
    // stays absent for this revision.
    const DataTable mended = enemyTable("Assets/Textures/stone.png");
    test::writeText(file, mended.fileData());
    // The contents are read from the file on each call, while the reader's failure is kept with
    // the revision. That is why the two disagree until the refresh.
    EXPECT_EQ(p.db->dataTableContents(enemies), mended);
    EXPECT_EQ(p.db->dataTable(enemies), nullptr);
    EXPECT_EQ(p.db->revision(enemies), revision);

    p.db->refresh();
    EXPECT_GT(p.db->revision(enemies), revision);
    ASSERT_NE(p.db->dataTable(enemies), nullptr);
    EXPECT_EQ(p.db->dataTable(enemies)->table(), mended);
}

TEST(DataTableAssets, AMountedPackServesItsTablesAtRevisionZero) {
    TableProject p;
    const AssetID enemies = p.id("Tables/enemies.table");
    ::testing::internal::CaptureStdout();
    AssetDatabase mounted(p.cooked());
    ::testing::internal::GetCapturedStdout();
    // The project's files go; the pack alone serves.
    fs::remove_all(p.assets);
    // Asked for after the project's files are gone, so what it returns can only have come from the
    // pack.
    std::shared_ptr<const DataTableReader> reader = mounted.dataTable(enemies);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->table(), enemyTable());
    EXPECT_EQ(mounted.dataTable(enemies), reader);
    EXPECT_EQ(mounted.dataTable("Assets/Tables/enemies.table"), reader);
    EXPECT_EQ(mounted.tableNumber(enemies, "grunt", "hp"), 30);
    EXPECT_EQ(mounted.revision(enemies), 0);
    EXPECT_EQ(mounted.dataTableContents(p.id("Tables/loot.table")), lootTable());
    EXPECT_EQ(mounted.dataTable(p.id("Textures/stone.png")), nullptr);
    // Checking the loot column needs the other table too, so this shows that the pack serves one
    // table while another is being checked.
    EXPECT_EQ(descriptions(mounted.dataTableIssues(enemies)),
              std::vector<std::string>{"row 'bat', column 'loot': no row 'gem' in Tables/loot.table"});
}

TEST(DataTableAssets, KeptCellsAnswerAsTheReaderDoes) {
    TableProject p;
    const AssetID enemies = p.id("Tables/enemies.table");
    DataTable table = enemyTable();
    // The name holds the single character U+00E9. The default of 7 is what a row without this cell
    // answers.
    table.columns.push_back({.name = "caf\u00E9", .type = T::number, .defaultValue = 7});
    // "lots" is no number, and the hp column declares no default, so the lookup below gives 0. The
    // row's id is accented like the column's name, which puts both to the test.
    table.rows.push_back({"caf\u00E9", {{"hp", "lots"}, {"caf\u00E9", 3}}});
    p.db->writeDataTable(table, enemies);
    // Twice each: the first finds the cell, the second the kept one.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "hp"), 30);
        EXPECT_EQ(p.db->tableNumber(enemies, "bat", "hp"), 12);
        EXPECT_EQ(p.db->tableNumber(enemies, "caf\u00E9", "hp"), 0) << "a cell that does not fit gives the default";
        EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "caf\u00E9"), 7);
        // Spelled here as a plain e followed by the combining accent U+0301: other bytes than the
        // stored name, but the same text under Unicode's canonical equivalence.
        EXPECT_EQ(p.db->tableNumber(enemies, "cafe\u0301", "cafe\u0301"), 3) << "canonically equal names";
        // The cell comes back as it was written, without being resolved to an asset. The type
        // asked for has to be the column's own, or the answer is null.
        const JSONValue* model = p.db->tableCell(enemies, "grunt", "model", T::asset);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(*model, JSONValue("Textures/stone.png"));
        EXPECT_EQ(p.db->tableCell(enemies, "grunt", "model", T::text), nullptr) << "another type";
        EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "model"), std::nullopt);
        // Row ids and column names are matched with their case, although accents may be spelled
        // either way.
        EXPECT_EQ(p.db->tableNumber(enemies, "Grunt", "hp"), std::nullopt);
        EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "HP"), std::nullopt);
        EXPECT_EQ(p.db->tableNumber(p.id("Textures/stone.png"), "grunt", "hp"), std::nullopt);
        EXPECT_EQ(p.db->tableNumber(AssetID(1, 2), "grunt", "hp"), std::nullopt);
    }
}

// Each way a table changes after its cells were kept: the next lookup sees
// the change, through the reader and through the kept cells alike.
TEST(DataTableAssets, KeptCellsFollowWritesReloadsImportersAndRemovals) {
    TableProject p;
    const AssetID enemies = p.id("Tables/enemies.table");
    const AssetID loot = p.id("Tables/loot.table");
    // These two lookups fill the kept cells. Without them the checks below would read the table
    // afresh and prove nothing about stale ones.
    EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "hp"), 30);
    EXPECT_EQ(p.db->tableNumber(loot, "ring", "value"), 50);

    DataTable changed = enemyTable();
    changed.rows[0].values["hp"] = 31;
    p.db->writeDataTable(changed, enemies);
    EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "hp"), 31) << "written";
    EXPECT_EQ(p.db->dataTable(enemies)->row("grunt")->number("hp"), 31);
    EXPECT_EQ(p.db->tableNumber(loot, "ring", "value"), 50) << "another table's cells stay right";

    changed.rows[0].values["hp"] = 32;
    test::writeText(p.assets / "Tables/enemies.table", changed.fileData());
    EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "hp"), 31) << "not yet refreshed";
    p.db->refresh();
    EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "hp"), 32) << "reloaded";

    // Moved, it keeps its id, importer and cells; its sidecar handed to
    // another importer, the same id is no table any more.
    p.db->move("Tables/enemies.table", "Tables/moved.table");
    EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "hp"), 32) << "moved";
    const fs::path sidecar = p.assets / "Tables/moved.table.meta";
    std::string meta = test::readText(sidecar);
    ASSERT_NE(meta.find("\"table\""), std::string::npos) << meta;
    // The 7 is the length of the word with its two quotes. The file keeps its .table extension, so
    // after the refresh it is the sidecar and not the extension that decides the importer.
    meta.replace(meta.find("\"table\""), 7, "\"behavior\"");
    test::writeText(sidecar, meta);
    p.db->refresh();
    ASSERT_EQ(p.db->record(enemies)->importer, "behavior");
    EXPECT_EQ(p.db->dataTable(enemies), nullptr);
    EXPECT_EQ(p.db->tableNumber(enemies, "grunt", "hp"), std::nullopt) << "another importer's";

    // Deleting takes effect at once: the loot cell kept since the start of the test must be gone
    // without a refresh.
    p.db->deleteItem("Tables/loot.table");
    EXPECT_EQ(p.db->dataTable(loot), nullptr);
    EXPECT_EQ(p.db->tableNumber(loot, "ring", "value"), std::nullopt) << "removed";
}

TEST(DataTableAssets, CreateRefusesTakenPathsAndMakesMissingFolders) {
    TableProject p;
    const fs::path file = p.assets / "Tables/enemies.table";
    const std::string before = test::readText(file);
    try {
        p.db->createDataTable(lootTable(), "Tables/enemies.table");
        ADD_FAILURE() << "created over a file";
    } catch (const AssetFileError& error) {
        EXPECT_EQ(error.kind, AssetFileError::Kind::exists);
        // The error names the path with "Assets/" in front, though the caller left it out.
        EXPECT_EQ(std::string(error.what()), "Assets/Tables/enemies.table already exists");
    }
    EXPECT_EQ(test::readText(file), before);
    // The path climbs out of the assets folder, so it is refused, and the check below looks for
    // the file where it would have landed, beside that folder.
    EXPECT_THROW(p.db->createDataTable(lootTable(), "../outside.table"), AssetFileError);
    EXPECT_FALSE(fs::exists(p.project.root / "outside.table"));

    // The slashes at both ends are dropped from the stored path, and the three missing folders are
    // made on the way.
    const AssetID made = p.db->createDataTable(lootTable(), "/Deep/er/still/loot.table/");
    EXPECT_EQ(p.db->path(made), "Deep/er/still/loot.table");
    EXPECT_EQ(test::readText(p.assets / "Deep/er/still/loot.table"), lootTable().fileData());
    EXPECT_EQ(p.db->record(made)->importer, "table");
    EXPECT_EQ(p.db->dataTable(made)->table(), lootTable());
}

TEST(DataTableAssets, WriteAnswersThisTablesImportWords) {
    TableProject p;
    const AssetID enemies = p.id("Tables/enemies.table");
    // No words come back even though the "gem" row is missing, because an import reads no other
    // table and so cannot see that.
    EXPECT_EQ(p.db->writeDataTable(enemyTable(), enemies), std::vector<std::string>{}) << "unchanged bytes";
    // Another table warns in the same refresh; only this one's words come back,
    // without the path in front.
    DataTable other = lootTable();
    // Text in a number column makes this table's import warn when the next write takes both files
    // in.
    other.rows[0].values["value"] = "lots";
    test::writeText(p.assets / "Tables/other.table", other.fileData());
    EXPECT_EQ(p.db->writeDataTable(enemyTable("Textures/gone.png"), enemies),
              std::vector<std::string>{"row 'grunt', column 'model': no asset 'Textures/gone.png'"});
    // A warning does not hold back the write: the table is stored with its missing model.
    EXPECT_EQ(p.db->dataTableContents(enemies), enemyTable("Textures/gone.png"));

    try {
        // No record has this id, so there is no path to write to, and the error names the id.
        p.db->writeDataTable(lootTable(), AssetID(1, 2));
        ADD_FAILURE() << "wrote without a record";
    } catch (const AssetError& error) {
        EXPECT_EQ(error.kind, AssetError::Kind::noSuchAsset);
        EXPECT_EQ(std::string(error.what()), "No asset " + AssetID(1, 2).description());
    }

    // The import of the written file fails: said, not thrown.
    p.db->importers.registerImporter(PipeSwappingTableImporter{});
    // These rows differ from the stored ones, which name the missing texture, so the file changes
    // and the import runs into the pipe. The failure comes back as one line among the words the
    // caller would get anyway.
    const std::vector<std::string> failed = p.db->writeDataTable(enemyTable(), enemies);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].starts_with("import failed: Couldn't read the file: not a data table: ")) << failed[0];
}

// A kind's write goes only over an asset its own importer took: a table
// never lands on a sprite's or a texture's file, and no other kind on a
// table's. Nothing is written, and the asset's id is named.
TEST(DataTableAssets, WritesRefuseAnAssetOfAnotherImporter) {
    TableProject p;
    // A real sprite file, taken in by its own importer, so the refusal below is about the kind and
    // not about a broken asset.
    test::writeText(p.assets / "Sprites/hero.sprite", PixelSprite(8, 8, {}, 1, {}, {0.5f, 0}, 16).fileData());
    p.db->refresh();
    const AssetID loot = p.id("Tables/loot.table"), hero = p.id("Sprites/hero.sprite");
    const AssetID stone = p.id("Textures/stone.png");
    ASSERT_EQ(p.db->record(hero)->importer, "sprite");
    const struct {
        const char* what;
        AssetID over;
        // Each lambda has a type of its own; std::function lets them share one array. They capture
        // by reference and so must run while the project and the ids are in scope, as they do in
        // the loop.
        std::function<void()> write;
    } cases[] = {
        {"a table over a sprite", hero, [&] { p.db->writeDataTable(lootTable(), hero); }},
        {"a table over a texture", stone, [&] { p.db->writeDataTable(lootTable(), stone); }},
        {"a sprite", loot, [&] { p.db->writePixelSprite(PixelSprite(), loot); }},
        {"a tilemap", loot, [&] { p.db->writeTilemap(Tilemap(), loot); }},
        {"a groom", loot, [&] { p.db->writeGroom(GroomBuild(), loot); }},
        {"a terrain", loot, [&] { p.db->writeTerrain(Terrain(), loot); }},
        {"a mesh build", loot, [&] { p.db->writeMeshBuild(MeshBuild(), loot); }},
        {"a grid map", loot, [&] { p.db->writeGridMap(GridMap(), loot); }},
        {"a path build", loot, [&] { p.db->writePathBuild(PathBuild(), loot); }},
        {"a visual effect", loot, [&] { p.db->writeVFX(VFXBuild(), loot); }},
        {"a character", loot, [&] { p.db->writeCharacter(CharacterBuild(), loot); }},
    };
    for (const auto& c : cases) {
        // Read anew for each case, because nine of them aim at the same loot table and damage
        // should be reported against the case that did it.
        const std::string before = test::readText(p.assets / p.db->path(c.over).value());
        try {
            c.write();
            ADD_FAILURE() << c.what << " was written";
        } catch (const AssetError& error) {
            EXPECT_EQ(error.kind, AssetError::Kind::noSuchAsset) << c.what;
            // The message is the one an unknown id gets: to a write, an asset of another importer
            // counts as no asset at all.
            EXPECT_EQ(std::string(error.what()), "No asset " + c.over.description()) << c.what;
        }
        EXPECT_EQ(test::readText(p.assets / p.db->path(c.over).value()), before) << c.what;
    }
    // After nine attempts at it the loot table must still read as a table with its first rows.
    EXPECT_EQ(p.db->dataTableContents(loot), lootTable());
}

TEST(DataTableAssets, IssuesFollowAssetValuesAndOtherTables) {
    TableProject p;
    const AssetID enemies = p.id("Tables/enemies.table"), stone = p.id("Textures/stone.png");
    EXPECT_EQ(descriptions(p.db->dataTableIssues(enemies)),
              std::vector<std::string>{"row 'bat', column 'loot': no row 'gem' in Tables/loot.table"});
    // Asking about a texture or an unknown id gives an empty list, not an error, so an empty
    // answer alone does not prove that there is a table.
    EXPECT_TRUE(p.db->dataTableIssues(stone).empty());
    EXPECT_TRUE(p.db->dataTableIssues(AssetID(9, 9)).empty());

    DataTable table = enemyTable(AssetReference(stone, "sub").description());
    // Column 2 is the loot. The table is found under this spelling too, and the issue repeats the
    // path as the column gives it.
    table.columns[2].table = "Assets/Tables/loot.table";
    table.columns.push_back({.name = "other", .type = T::row, .table = "Tables/missing.table"});
    // Only this row has a value in the "other" column, so the missing table is reported once, for
    // it, and not for the rows that leave the cell out.
    table.rows.push_back({"imp", {{"model", AssetReference(AssetID(3, 3)).description()}, {"other", "x"}}});
    table.rows.push_back({"elf", {{"model", "Assets/Assets/Textures/stone.png"}}});
    // Takes a table that was never written, so issues can be had before saving. They come by row
    // and, within a row, by column.
    EXPECT_EQ(descriptions(p.db->dataTableIssues(table)),
              (std::vector<std::string>{
                  "row 'bat', column 'loot': no row 'gem' in Assets/Tables/loot.table",
                  "row 'imp', column 'model': no asset '" + AssetReference(AssetID(3, 3)).description() + "'",
                  "row 'imp', column 'other': no table 'Tables/missing.table'",
                  "row 'elf', column 'model': no asset 'Assets/Assets/Textures/stone.png'",
              }));

    // The one rule for asset texts: the index only, never a file.
    const std::vector<std::pair<std::string, std::optional<AssetID>>> values = {
        {"Textures/stone.png", stone},
        {"Assets/Textures/stone.png", stone},
        {AssetReference(stone).description(), stone},
        {AssetReference(stone, "sub").description(), stone},
        {AssetReference(AssetID(3, 3)).description(), std::nullopt},
        {"asset:nonsense", std::nullopt},
        {"", std::nullopt},
        {"assets/Textures/stone.png", std::nullopt},
        {"Assets/Assets/Textures/stone.png", std::nullopt},
        {" Textures/stone.png", std::nullopt},
        {"../Game/Assets/Textures/stone.png", std::nullopt},
        {(p.assets / "Textures/stone.png").string(), std::nullopt},
        {"Tables/../Textures/stone.png", std::nullopt},
    };
    // The absolute path and the one through "Tables/.." both lead to the real texture on disk and
    // still give no id, since the text has to match the index. A leading space is not trimmed
    // either, and a reference counts only if its id is known.
    for (const auto& [text, id] : values) EXPECT_EQ(p.db->assetIDForTableValue(text), id) << text;
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps their forks
// away from threads that other tests may start.
TEST(DataTableAssetsDeathTest, EntryPointsStopOffTheMainThread) {
    TableProject p;
    const AssetID enemies = p.id("Tables/enemies.table");
    // Joined at once, so a body that returns lets the statement end normally and EXPECT_DEATH
    // reports that nothing died.
    auto offMain = [](auto&& body) { std::thread(body).join(); };
    EXPECT_DEATH(offMain([&] { p.db->dataTable(enemies); }), "main thread");
    EXPECT_DEATH(offMain([&] { p.db->dataTable("Tables/enemies.table"); }), "main thread");
    EXPECT_DEATH(offMain([&] { p.db->dataTableContents(enemies); }), "main thread");
    EXPECT_DEATH(offMain([&] { p.db->dataTableIssues(enemyTable()); }), "main thread");
    // The statement runs in a child process, so even this write could not change the database
    // object in the test itself. The quoted words are matched against what the child prints to
    // stderr.
    EXPECT_DEATH(offMain([&] { p.db->writeDataTable(enemyTable(), enemies); }), "main thread");
}
