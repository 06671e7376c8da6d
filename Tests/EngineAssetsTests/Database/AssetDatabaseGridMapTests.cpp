/*
 * Creates a grid map through the database, reads it back by id, rewrites it under the same id, and
 * then checks that a lookup gives no map for a file of another importer or with a malformed cell.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineAssetsTests/KindImporter.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(AssetDatabaseGridMap, MapsRoundTripThroughTheirFilesUnderTheirOwnImporter) {
    test::Fixture p;
    p.db->importers.registerImporter(test::KindImporter{"gridmap"});
    p.db->importers.registerImporter(test::KindImporter{"terrain"});
    GridMap map;
    GridPiece wall;
    wall.name = "Wall";
    wall.asset = "Models/wall.glb";
    wall.join = GridJoin();
    wall.join->end = "Wall End";
    map.pieces = {wall};
    map.cells = {GridCell({1, 0, 2}, "Wall", "walls", 90, true)};
    AssetID id = p.db->createGridMap(map, "Levels/yard.gridmap");
    EXPECT_EQ(test::readText(p.assets / "Levels/yard.gridmap"), map.fileData());
    EXPECT_EQ(p.db->gridMap(id), map);

    // The stored map now lacks this cell, so the checks below hold only if writeGridMap replaced
    // both the file and what gridMap answers.
    map.cells.push_back(GridCell({2, 0, 2}, "Wall"));
    EXPECT_EQ(p.db->writeGridMap(map, id), std::vector<std::string>());
    EXPECT_EQ(p.db->gridMap(id), map);
    EXPECT_EQ(test::readText(p.assets / "Levels/yard.gridmap"), map.fileData());

    // The same bytes under another importer, or a broken document, are none.
    p.write("Levels/stand-in.terrain", map.fileData());
    // This is well-formed JSON, so it is the cell's lone number for a position that makes it no
    // map.
    p.write("Levels/broken.gridmap", R"({"cells": [{"at": 3}]})");
    p.db->refresh();
    EXPECT_EQ(p.db->gridMap(p.id("Levels/stand-in.terrain")), std::nullopt);
    EXPECT_EQ(p.db->gridMap(p.id("Levels/broken.gridmap")), std::nullopt);
}
