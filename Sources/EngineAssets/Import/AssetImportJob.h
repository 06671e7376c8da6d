#pragma once
#include "EngineAssets/Database/LibraryIndex.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

/// What one import produced. A plain value.
struct AssetImportResult {
    /// `success` holds the imported asset, `failure` the error's own text.
    using Outcome = std::variant<ImportedAsset, std::string>;

    AssetID id;
    /// The importer's name.
    std::string importer;
    /// The job's stored settings, unchanged.
    std::optional<JSONValue> settings;
    std::string sourceHash;
    Outcome outcome;
    /// The importer's warnings in order; empty when served from the cache.
    std::vector<std::string> warnings;
    /// Every file the import read, by path; absent when served from the cache.
    std::optional<std::vector<LibraryIndex::Dependency>> dependencies;
    /// Rebuilt from the artifacts; no importer ran.
    bool fromCache = false;

    const ImportedAsset* asset() const { return std::get_if<ImportedAsset>(&outcome); }
    const std::string* failure() const { return std::get_if<std::string>(&outcome); }
};

/// One import as a self-contained value, so it runs on any thread: the
/// importer, its context, the stored settings and the asset's artifacts
/// folder (Library/Artifacts/<id>/, holding "import.json", the blobs, the
/// importer's "files" and "cache" folders).
struct AssetImportJob {
    AnyAssetImporter importer;
    ImportContext context;
    /// As the sidecar stores them, not normalised.
    std::optional<JSONValue> settings;
    /// The asset's artifacts folder.
    std::filesystem::path cacheDirectory;
    /// The record's source hash when the job was made.
    std::string sourceHash;
    /// Serve the result from the artifacts when they read back.
    bool cacheOnly = false;
    /// The project folder. The artifacts folder and the importer's "files"
    /// folder are reached beneath it without following a link, so a link
    /// planted in the Library never leads a clean-up or a write outside the
    /// project; a link or file found where one of those folders belongs is
    /// removed (the link itself) and a folder made. Empty: beneath the
    /// artifacts folder's parent.
    std::filesystem::path projectRoot;

    /// Never throws. With `cacheOnly`, the artifacts when they rebuild;
    /// otherwise (or when they do not) a full import: the "files" folder is
    /// emptied and made again, the importer runs, the artifacts folder keeps
    /// only "files" and "cache", and the new blobs are written before an
    /// atomic "import.json". Every error becomes a failure with its text,
    /// warnings (the artifact encoder's too) and dependencies kept. Two runs
    /// for one artifacts folder never interleave, in this process.
    AssetImportResult run() const;

private:
    /// The artifacts when they read back, reached as `run` reaches them.
    std::optional<ImportedAsset> readCached() const;
};

} // namespace quarn
