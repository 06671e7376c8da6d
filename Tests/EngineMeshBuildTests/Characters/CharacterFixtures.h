#pragma once
// A temporary Assets folder with a hand-made asset table, for calling the
// character importer's parts with a real import context.
#include "EngineAssets/Import/ImportContext.h"
#include "Support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::test {

inline std::string characterFixture(std::string_view name) {
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "MeshBuild" / "Characters" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fixtureText(const std::filesystem::path& relative) {
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Files under Assets with ids given in order; `context` imports `assetPath`.
struct CharacterAssets {
    TemporaryFolder tmp;
    std::filesystem::path assets = tmp.path() / "Assets";
    AssetPathTable::Map table;
    uint64_t nextID = 1;

    AssetID add(const std::string& path, const std::string& text) {
        writeText(assets / path, text);
        const AssetID id(0xc0ffee, nextID++);
        table[path] = id;
        return id;
    }
    ImportContext context(const std::string& assetPath) {
        if (!table.contains(assetPath)) add(assetPath, "{}");
        return ImportContext(table.at(assetPath), assets / assetPath, assetPath, tmp.path() / "Artifacts", std::nullopt,
                             AssetPathTable(table));
    }
    static std::vector<std::string> paths(const ImportContext& context) {
        std::vector<std::string> out;
        for (const LibraryIndex::Dependency& d : context.dependencyLog->all())
            out.push_back(d.path + (d.size < 0 ? " missing" : ""));
        return out;
    }
};

} // namespace quarn::test
