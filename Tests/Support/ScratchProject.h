#pragma once
// A project "Game" in a fresh scratch folder with its asset database, for
// tests that write sources and read what the database makes of them.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Project/Project.h"
#include "Support/TestSupport.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

/// The report's warnings about one asset, without the "<path>: " it adds.
inline std::vector<std::string> warningsAbout(const AssetScanReport& report, const std::string& path) {
    std::vector<std::string> found;
    for (const std::string& warning : report.warnings)
        if (warning.starts_with(path + ": ")) found.push_back(warning.substr(path.size() + 2));
    return found;
}

/// The ids of the objects an asset's import made, in the record's order.
inline std::vector<std::string> objectIDs(const AssetDatabase& db, const AssetID& id) {
    std::vector<std::string> ids;
    for (const AssetObjectInfo& object : db.record(id)->objects) ids.push_back(object.id);
    return ids;
}

struct ScratchProject {
    TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::filesystem::path assets = project.root / "Assets";
    std::shared_ptr<AssetDatabase> db;

    /// `importers` as the database takes them: none given is its standard set.
    explicit ScratchProject(std::optional<AssetImporterRegistry> importers = std::nullopt)
        : db(std::make_shared<AssetDatabase>(project, std::move(importers))) {}
    ScratchProject(const ScratchProject&) = delete;
    ScratchProject& operator=(const ScratchProject&) = delete;

    void write(const std::string& path, const std::string& text) const { writeText(assets / path, text); }
    void write(const std::string& path, const std::vector<uint8_t>& bytes) const {
        writeText(assets / path, std::string(bytes.begin(), bytes.end()));
    }
    AssetID id(const std::string& path) const { return db->idForPath(path).value(); }

    /// The report's warnings and errors about one asset, as the user reads them.
    static std::vector<std::string> lines(const AssetScanReport& report, const std::string& path) {
        std::vector<std::string> out;
        for (const std::string& warning : report.warnings)
            if (warning.starts_with(path + ": ")) out.push_back(warning);
        for (const AssetScanReport::Failure& failure : report.errors)
            if (failure.path == path) out.push_back("failed: " + failure.message);
        return out;
    }

    /// The project as a cooked pack of its sources, the file at
    /// `replacedPath` packed with other bytes.
    std::shared_ptr<const AssetPack> cooked(const std::string& replacedPath, const std::string& replacement) const {
        AssetPackFormat::Writer writer;
        std::vector<AssetPackManifest::Asset> entries;
        for (const AssetRecord& record : db->allRecords()) {
            std::string bytes = record.path == replacedPath ? replacement : readText(assets / record.path);
            entries.push_back({record.id, record.path, record.importer, std::nullopt, std::nullopt, {}, {},
                               writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))});
        }
        AssetPackManifest manifest("Game", CookPlatform::linux, TextureFamily::bc, 64, {}, entries);
        return std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true);
    }
};

} // namespace quarn::test
