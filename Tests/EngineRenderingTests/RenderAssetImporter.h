#pragma once
// A ".rasset" importer for the renderer's asset tests, standing in for the
// model and texture importers: one line makes one main object.
//   mesh <triangles>            a strip of triangles, 3 vertices each
//   material <json>             a material in its stored JSON form
//   texture <w> <h> <r> <g> <b> 8-bit sRGB pixels of one colour, mipmapped
//   gradient <w> <h>            8-bit sRGB pixels of a gradient, mipmapped
//   prefab                      an object of another kind
//   fail                        the import throws
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "Support/TestSupport.h"

#include <future>
#include <sstream>
#include <string>

namespace quarn::test {

struct RenderAssetImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "rasset"; }
    std::vector<std::string> fileExtensions() const { return {"rasset"}; }
    int64_t version() const { return 1; }

    static MeshGeometry strip(int64_t triangles) {
        MeshGeometry mesh;
        mesh.vertices.resize(size_t(triangles) * 3);
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            mesh.vertices[i].position = {float(i % 3 == 1), float(i % 3 == 2), -float(i / 3) * 0.001f};
            mesh.vertices[i].normal = {0, 0, 1};
            mesh.indices.push_back(uint32_t(i));
        }
        return mesh;
    }
    static Image gradient(int64_t w, int64_t h) {
        std::vector<uint8_t> pixels(size_t(w * h * 4));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                uint8_t* p = &pixels[size_t((y * w + x) * 4)];
                p[0] = uint8_t(x * 255 / std::max<int64_t>(w - 1, 1));
                p[1] = uint8_t(y * 255 / std::max<int64_t>(h - 1, 1));
                p[2] = uint8_t((x ^ y) & 255);
                p[3] = 255;
            }
        return Image(w, h, std::move(pixels));
    }

    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        std::vector<uint8_t> bytes = context.data();
        std::string text(bytes.begin(), bytes.end());
        std::istringstream in(text);
        std::string word;
        in >> word;
        ImportedAsset asset;
        if (word == "mesh") {
            int64_t triangles = 1;
            in >> triangles;
            asset.add("main", std::nullopt, AssetObject::mesh(strip(triangles)));
        } else if (word == "material") {
            std::string json = text.substr(text.find(' ') + 1);
            asset.add("main", std::nullopt,
                      AssetObject::material(MaterialAsset::fromJSON(JSONValueParser::parse(json))));
        } else if (word == "texture") {
            int64_t w = 1, h = 1, r = 0, g = 0, b = 0;
            in >> w >> h >> r >> g >> b;
            std::vector<uint8_t> pixels;
            for (int64_t i = 0; i < w * h; ++i)
                pixels.insert(pixels.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 255});
            asset.add("main", std::nullopt, AssetObject::texture(TextureAsset(Image(w, h, pixels), true, true)));
        } else if (word == "gradient") {
            int64_t w = 1, h = 1;
            in >> w >> h;
            asset.add("main", std::nullopt, AssetObject::texture(TextureAsset(gradient(w, h), true, true)));
        } else if (word == "prefab") {
            asset.add("main", std::nullopt, AssetObject::prefab(PrefabAsset()));
        } else {
            throw std::runtime_error("the file says " + word);
        }
        asset.main = "main";
        return asset;
    }
};

/// A project with the importer and a database over it.
struct RenderAssetProject {
    TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db;

    RenderAssetProject() {
        AssetImporterRegistry importers;
        importers.registerImporter(RenderAssetImporter{});
        db = std::make_shared<AssetDatabase>(project, importers);
    }
    /// Writes the source and refreshes; the asset's key.
    std::string write(const std::string& name, const std::string& text) {
        writeText(project.root / "Assets" / (name + ".rasset"), text);
        db->refresh();
        return AssetReference(*db->idForPath(name + ".rasset")).description();
    }
    void remove(const std::string& name) {
        std::filesystem::remove(project.root / "Assets" / (name + ".rasset"));
        db->refresh();
    }
};

/// A job system whose one worker is held until `release`, so background
/// work queued on it waits for the test.
struct HeldJobs {
    JobSystem jobs{2};
    std::promise<void> gate;
    bool released = false;

    HeldJobs() {
        jobs.schedule("held", JobPriority::background, {}, nullptr,
                      [held = gate.get_future().share()] { held.wait(); });
    }
    void release() {
        if (!released) gate.set_value();
        released = true;
    }
    ~HeldJobs() { release(); }
};

} // namespace quarn::test
