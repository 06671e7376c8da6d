#pragma once
#include "EngineAssets/Database/AssetObjectInfo.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

class LibraryIndexText;

/// A project's memory of what was imported, Library/AssetDatabase.json: one
/// entry per asset with the source's state at import (hash, size, time), the
/// importer, its version and settings, the objects or the error, and the
/// other files the import read. Plain values, equal field by field. Reading
/// never fails: anything but a whole version-1 file reads as empty, and then
/// every asset counts as not yet imported.
struct LibraryIndex {
    /// Another file an import read, with the state it had then.
    struct Dependency {
        /// The normalised path the import context records.
        std::string path;
        /// Empty when the file was unreadable during the import.
        std::string hash;
        /// -1 when the file was unreadable.
        int64_t size = 0;
        /// Seconds since 2001-01-01 00:00:00 UTC; 0 when unknown.
        double modified = 0;

        friend bool operator==(const Dependency&, const Dependency&) = default;
    };

    struct Entry {
        /// The asset path (relative to Assets).
        std::string path;
        std::optional<std::string> importer;
        int64_t importerVersion = 0;
        std::string sourceHash;
        int64_t size = 0;
        /// Seconds since 2001-01-01 00:00:00 UTC, with fractions.
        double modified = 0;
        /// The canonical compact JSON text of the settings used.
        std::string settings;
        std::vector<AssetObjectInfo> objects;
        /// The message of a failed import.
        std::optional<std::string> error;
        std::optional<std::vector<Dependency>> dependencies;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    int64_t version = 1;
    /// Keyed by the asset id's 32-digit text (also found by a string view).
    std::map<std::string, Entry, std::less<>> assets;

    /// The index in the file, or the empty version-1 index when the file is
    /// missing, unreadable, not JSON, lacks a required key, has a wrong type
    /// or another version. Silent; never throws.
    static LibraryIndex load(const std::filesystem::path& url);
    /// The index in a file's bytes, read as `load` reads them; never throws.
    static LibraryIndex parse(std::span<const uint8_t> bytes);
    /// Creates the parent folder and writes the file atomically (keys sorted,
    /// so equal indexes give identical bytes). Throws the file system's or
    /// the encoder's error; the previous file then stays whole.
    void save(const std::filesystem::path& url) const;
    /// `save` with the text made by `text`, which remembers what it wrote.
    void save(const std::filesystem::path& url, LibraryIndexText& text) const;

    /// The file's tree: "assets" and "version" at the top; in entries the
    /// three optional keys are left out when absent. Built and read by hand
    /// rather than through the coding layer, since projects hold thousands
    /// of entries and the index is saved after every scan.
    JSONValue json() const;
    /// The index of a tree; throws DecodingError when a required key is
    /// missing or a value has the wrong type (null reads as absent for the
    /// optional keys; other keys are ignored). The version is not checked.
    static LibraryIndex fromJSON(JSONValue tree);

    friend bool operator==(const LibraryIndex&, const LibraryIndex&) = default;
};

/// The file text of one index after another, exactly as
/// AssetJSON::text(index.json()) gives it, encoding again only the entries
/// that differ from the text before: a project's index is saved after every
/// batch of applied imports, mostly with a few entries changed.
class LibraryIndexText {
public:
    std::string text(const LibraryIndex& index);
    /// Whether the last text made was that of an index equal to this one.
    bool isTextOf(const LibraryIndex& index) const;

private:
    struct Kept {
        LibraryIndex::Entry entry;
        /// Its lines in the file, without the "," after them.
        std::string lines;
    };
    std::map<std::string, Kept, std::less<>> kept_;
    /// The version of the last text, and the lines before the first entry
    /// and after the last for a version.
    std::optional<int64_t> version_, headVersion_;
    std::string head_, tail_;
};

} // namespace quarn
