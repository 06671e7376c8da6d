// The model importers' hot paths, each beside a reference in the same run:
//  - importing a 100k-triangle skinned glTF (no images, no compression)
//    beside parsing its JSON and reading its buffer alone (aim: within 4x),
//    with the reader alone and the dependency record's hash of the buffer
//    printed beside to show where the time goes, and the import, the read
//    and the hash in alternating rounds as ratios with their range;
//  - a warm re-import of a model with a compressed texture, the cache
//    holding its chain, beside the cold import that compresses it (aim: at
//    most 20% of the cold import);
//  - parsing a 100k-triangle OBJ beside a bare from_chars loop over the same
//    tokens (aim: within 2x).
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Models/GLTFImporter.h"
#include "EngineAssets/Models/GLTFReader.h"
#include "EngineAssets/Models/OBJImporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "EngineCore/Text/Base64.h"
#include "EngineScene/JSON/JSONValue.h"
#include "Support/GLTFGenerator.h"

#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

struct ScratchProject {
    fs::path root;
    fs::path models;
    ScratchProject() {
        root = bench::makeScratchFolder("quarn-modelimport");
        models = root / "Assets" / "Models";
        fs::create_directories(models);
    }
    ~ScratchProject() { fs::remove_all(root); }
    ImportContext context(const std::string& name, std::optional<fs::path> cache = std::nullopt) const {
        return ImportContext(AssetID(1, 2), models / name, "Models/" + name, root / "Artifacts", std::move(cache), {});
    }
};

const ScratchProject& project() {
    static const ScratchProject p;
    return p;
}

// 224 x 224 quads (100,352 triangles), four joints, one clip, written as a
// .gltf with its buffer in a file beside it.
const std::string& skinnedModel() {
    static const std::string name = [] {
        test::GLTFBuilder b = test::skinnedGrid(224, 4);
        int times = b.floats({0, 0.5f, 1}, "SCALAR", 1);
        int moves = b.floats({0, 1, 0, 0, 2, 0, 0, 1, 0}, "VEC3", 3);
        b.animations.push_back("{\"samplers\": [{\"input\": " + std::to_string(times) + ", \"output\": " +
                               std::to_string(moves) +
                               "}], \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 1, \"path\": "
                               "\"translation\"}}]}");
        writeFileAtomically(project().models / "grid.bin", b.bin);
        writeFileAtomically(project().models / "Grid.gltf", test::bytesOf(b.text("grid.bin")));
        return std::string("Grid.gltf");
    }();
    return name;
}

void SkinnedModelImport(benchmark::State& state) {
    const std::string& name = skinnedModel();
    for (auto _ : state) {
        ImportContext context = project().context(name);
        ImportedAsset asset = GLTFImporter().importAsset(context, {});
        // The import is done once its dependency record is: the buffer's
        // hash may still be running on a worker.
        std::vector<LibraryIndex::Dependency> dependencies = context.dependencyLog->all();
        if (asset.objects.size() != 4 || dependencies.size() != 1 || dependencies[0].hash.empty())
            state.SkipWithError("wrong asset");
        benchmark::DoNotOptimize(asset.objects.data());
    }
}
BENCHMARK(SkinnedModelImport)->Unit(benchmark::kMillisecond);

void SkinnedModelImport_ReferenceJSONAndBuffer(benchmark::State& state) {
    const std::string& name = skinnedModel();
    for (auto _ : state) {
        std::vector<uint8_t> text = readWholeFile(project().models / name);
        JSONValue tree = JSONValueParser::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
        std::vector<uint8_t> bin = readWholeFile(project().models / "grid.bin");
        benchmark::DoNotOptimize(tree.isObject());
        benchmark::DoNotOptimize(bin.data());
    }
}
BENCHMARK(SkinnedModelImport_ReferenceJSONAndBuffer)->Unit(benchmark::kMillisecond);

// The reader alone over the same files, and the content hash the import's
// dependency record takes of the buffer: the two shares of the import
// that are not the importer's own.
void SkinnedModelImport_ReferenceReaderAlone(benchmark::State& state) {
    const std::string& name = skinnedModel();
    const GLTFReader::Options options(GLTFReader::NormalGeneration::flat);
    for (auto _ : state) {
        ImportedModel model = GLTFReader::read(project().models / name, options);
        benchmark::DoNotOptimize(model.meshes.data());
    }
}
BENCHMARK(SkinnedModelImport_ReferenceReaderAlone)->Unit(benchmark::kMillisecond);

void SkinnedModelImport_ReferenceBufferHash(benchmark::State& state) {
    skinnedModel();
    for (auto _ : state) {
        std::string hash = ContentHash::hexContentsOf(project().models / "grid.bin");
        benchmark::DoNotOptimize(hash.data());
    }
}
BENCHMARK(SkinnedModelImport_ReferenceBufferHash)->Unit(benchmark::kMillisecond);

// The import, the JSON and buffer read and the buffer's hash in alternating
// rounds, so all three meet the same machine: the import over the read (aim:
// 4), the hash over the read and the hash's share of the import. The hash is
// one serial chain over the buffer's 8-byte groups and the import waits for
// it, so the hash over the read is the least the import's ratio can be.
void SkinnedModelImportRatio(benchmark::State& state) {
    const std::string& name = skinnedModel();
    auto import = [&] {
        ImportContext context = project().context(name);
        ImportedAsset asset = GLTFImporter().importAsset(context, {});
        benchmark::DoNotOptimize(context.dependencyLog->all().data());
        benchmark::DoNotOptimize(asset.objects.data());
    };
    auto read = [&] {
        std::vector<uint8_t> text = readWholeFile(project().models / name);
        JSONValue tree = JSONValueParser::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
        std::vector<uint8_t> bin = readWholeFile(project().models / "grid.bin");
        benchmark::DoNotOptimize(tree.isObject());
        benchmark::DoNotOptimize(bin.data());
    };
    auto hash = [&] { benchmark::DoNotOptimize(ContentHash::hexContentsOf(project().models / "grid.bin").data()); };
    const int calls = bench::briefOr(10);
    std::vector<double> importTimes, readTimes, hashTimes, importOverRead, hashOverRead, hashOfImport;
    for (auto _ : state) {
        // Untimed: the first pass makes the pool's workers and warms the files.
        import();
        read();
        hash();
        for (int r = 0; r < bench::briefOr(9); ++r) {
            importTimes.push_back(bench::secondsPerCall(calls, import));
            readTimes.push_back(bench::secondsPerCall(calls, read));
            hashTimes.push_back(bench::secondsPerCall(calls, hash));
            importOverRead.push_back(importTimes.back() / readTimes.back());
            hashOverRead.push_back(hashTimes.back() / readTimes.back());
            hashOfImport.push_back(hashTimes.back() / importTimes.back());
        }
    }
    state.counters["import_ms"] = bench::medianOf(importTimes) * 1e3;
    state.counters["read_ms"] = bench::medianOf(readTimes) * 1e3;
    state.counters["hash_ms"] = bench::medianOf(hashTimes) * 1e3;
    auto range = [&](const std::string& counter, const std::vector<double>& values) {
        state.counters[counter] = bench::medianOf(values);
        state.counters[counter + "_min"] = *std::min_element(values.begin(), values.end());
        state.counters[counter + "_max"] = *std::max_element(values.begin(), values.end());
    };
    range("import_vs_read", importOverRead);
    range("hash_vs_read", hashOverRead);
    range("hash_share_of_import", hashOfImport);
    state.counters["bytes_hashed"] = double(fs::file_size(project().models / "grid.bin"));
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(SkinnedModelImportRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

// A small model with one 512 x 512 base-colour texture, compressed to BC7.
const std::string& texturedModel() {
    static const std::string name = [] {
        const int64_t side = 512;
        std::vector<uint8_t> pixels(std::size_t(side * side * 4));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 131) ^ (i >> 9));
        std::vector<uint8_t> png;
        PNGEncoder::encode(side, side, pixels, [&](std::span<const uint8_t> piece) { png.insert(png.end(), piece.begin(), piece.end()); });
        writeFileAtomically(project().models / "albedo.png", png);
        test::GLTFBuilder b;
        b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        b.indices({0, 1, 2});
        b.mesh("\"POSITION\": 0", "\"indices\": 1, \"material\": 0");
        b.node("\"mesh\": 0");
        b.images = {R"({"uri": "albedo.png"})"};
        b.samplers = {R"({"minFilter": 9987})"};
        b.textures = {R"({"source": 0, "sampler": 0})"};
        b.materials = {R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})"};
        writeFileAtomically(project().models / "Crate.gltf", test::bytesOf(b.json()));
        return std::string("Crate.gltf");
    }();
    return name;
}

GLTFImporter::Settings compressed() {
    GLTFImporter::Settings settings;
    settings.compression = TextureCompression::bc7;
    settings.compressionQuality = TextureCompressionQuality::fast;
    return settings;
}

void TexturedImport_Warm(benchmark::State& state) {
    const std::string& name = texturedModel();
    const fs::path cache = project().root / "WarmCache";
    {
        ImportContext context = project().context(name, cache);
        GLTFImporter().importAsset(context, compressed());
    }
    for (auto _ : state) {
        ImportContext context = project().context(name, cache);
        ImportedAsset asset = GLTFImporter().importAsset(context, compressed());
        benchmark::DoNotOptimize(asset.objects.data());
    }
}
BENCHMARK(TexturedImport_Warm)->Unit(benchmark::kMillisecond);

void TexturedImport_ReferenceCold(benchmark::State& state) {
    const std::string& name = texturedModel();
    const fs::path cache = project().root / "ColdCache";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(cache);
        state.ResumeTiming();
        ImportContext context = project().context(name, cache);
        ImportedAsset asset = GLTFImporter().importAsset(context, compressed());
        benchmark::DoNotOptimize(asset.objects.data());
    }
}
BENCHMARK(TexturedImport_ReferenceCold)->Unit(benchmark::kMillisecond);

// A 224 x 224 grid: positions, texture coordinates, normals and quads.
const std::string& objText() {
    static const std::string text = [] {
        const int quads = 224, side = quads + 1;
        std::string out;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                out += "v " + std::to_string(x * 0.5) + " " + std::to_string((x + z) % 7 * 0.125) + " " +
                       std::to_string(z * 0.5) + "\n";
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                out += "vt " + std::to_string(double(x) / quads) + " " + std::to_string(double(z) / quads) + "\n";
        out += "vn 0 1 0\n";
        for (int z = 0; z < quads; ++z)
            for (int x = 0; x < quads; ++x) {
                int a = z * side + x + 1, c = a + side;
                auto corner = [](int i) { return std::to_string(i) + "/" + std::to_string(i) + "/1"; };
                out += "f " + corner(a) + " " + corner(c) + " " + corner(c + 1) + " " + corner(a + 1) + "\n";
            }
        return out;
    }();
    return text;
}

void OBJParse(benchmark::State& state) {
    const std::string& text = objText();
    for (auto _ : state) {
        auto objects = OBJImporter::parse(text, {}, {});
        if (objects.size() != 1 || objects[0].geometry.indices.size() != 224u * 224u * 6u) state.SkipWithError("wrong parse");
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(OBJParse)->Unit(benchmark::kMillisecond);

// The same tokens, split at spaces, slashes and line feeds, each number
// converted with from_chars and summed: no lists, no welding.
void OBJParse_ReferenceFromChars(benchmark::State& state) {
    const std::string& text = objText();
    for (auto _ : state) {
        double sum = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char* start = p;
            while (p < end && *p != ' ' && *p != '\n' && *p != '/') ++p;
            if (p > start && (*start == '-' || (*start >= '0' && *start <= '9'))) {
                float value = 0;
                std::from_chars(start, p, value);
                sum += value;
            }
            ++p;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(OBJParse_ReferenceFromChars)->Unit(benchmark::kMillisecond);

} // namespace
