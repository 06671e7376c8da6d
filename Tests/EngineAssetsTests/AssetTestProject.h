#pragma once
// A small project for the asset database's tests: a ".note" importer with
// two settings that can read a dependency and fail on request, and a
// project folder with a database over it.
#include "EngineAssets/Database/AssetDatabase.h"
#include "Support/TestSupport.h"

#include <atomic>
#include <functional>

namespace quarn::test {

namespace fs = std::filesystem;

inline std::atomic<int> imports{0};
/// Called at the start of every import, on the importing thread, when set.
inline std::function<void()> beforeImport;

struct NoteSettings {
    std::string prefix = "";
    bool upper = false;
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(prefix, "prefix");
        c.encode(upper, "upper");
    }
    static NoteSettings decode(Decoder& decoder) {
        auto c = decoder.container();
        NoteSettings s;
        s.prefix = c.decodeIfPresent<std::string>("prefix").value_or(s.prefix);
        s.upper = c.decodeIfPresent<bool>("upper").value_or(s.upper);
        return s;
    }
    bool operator==(const NoteSettings&) const = default;
};

// Imports a ".note" text as one prefab object holding the text. A line
// "dep <path>" reads that dependency; a text starting "fail" warns, then
// throws; one starting "wary" warns and imports.
struct NoteImporter {
    using Settings = NoteSettings;
    std::string name() const { return "note"; }
    std::vector<std::string> fileExtensions() const { return {"note"}; }
    int64_t version() const { return 1; }
    Settings defaultSettings() const { return {}; }
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const {
        ++imports;
        if (beforeImport) beforeImport();
        std::vector<uint8_t> bytes = context.data();
        std::string text = settings.prefix + std::string(bytes.begin(), bytes.end());
        if (text.starts_with("dep ")) {
            std::string path = text.substr(4, text.find('\n') - 4);
            std::vector<uint8_t> dep = context.readDependency(path);
            text += std::string(dep.begin(), dep.end());
        }
        if (text.starts_with("wary")) context.warn("the note is wary");
        if (text.starts_with("fail")) {
            context.warn("about to fail");
            throw std::runtime_error("the note says fail");
        }
        ImportedAsset asset;
        // The text travels as a prefab's scene bytes.
        asset.add("note", "Note", AssetObject::prefab(PrefabAsset(std::vector<uint8_t>(text.begin(), text.end()))));
        asset.main = "note";
        return asset;
    }
};

inline AssetImporterRegistry registry() {
    AssetImporterRegistry r;
    r.registerImporter(NoteImporter{});
    return r;
}

struct Fixture {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path assets = project.root / "Assets";
    std::shared_ptr<AssetDatabase> db;

    explicit Fixture(JobSystem* jobs = nullptr, std::optional<int64_t> bound = std::nullopt)
        : db(std::make_shared<AssetDatabase>(project, registry(), jobs, bound)) {}

    void write(const std::string& path, const std::string& text) { test::writeText(assets / path, text); }
    AssetID id(const std::string& path) const { return db->idForPath(path).value(); }
    std::string text(const AssetID& id) const {
        std::shared_ptr<const PrefabAsset> prefab = db->prefab(AssetReference(id));
        return prefab && prefab->scene ? std::string(prefab->scene->begin(), prefab->scene->end()) : "(none)";
    }
};

} // namespace quarn::test
