// The glTF reader's hot paths, each beside a reference doing the same work
// in the same run:
//  - decoding the document of a 5 MB glTF JSON beside the engine's parse of
//    the same text alone (the decoder's own work is the difference), with
//    tinygltf's load of the same text printed beside;
//  - a 4 MB base64 data URI beside the core Base64 decoder on its payload;
//  - reading a float accessor of 1M VEC3 elements beside a memcpy of the
//    same bytes into a fresh buffer;
//  - smooth normals for 1M vertices beside flat normals computed for the
//    same triangles by a plain loop;
//  - a whole read of a 100k-triangle skinned GLB (file normals and tangents,
//    one animation) beside parsing its JSON and copying its BIN chunk alone
//    (aim: within 3x);
//  - a whole read of a 100k-node chain beside parsing its JSON alone (aim:
//    under 2x; the cycle test is linear);
//  - instantiating a 1,000-node model into a world beside loading a scene
//    of the same entities (aim: within 1.2x).
#include "BriefRun.h"
#include "EngineAssets/Models/GLTFDocument.h"
#include "EngineAssets/Models/GLTFParser.h"
#include "EngineAssets/Models/ResourceResolver.h"
#include "EngineAssets/Models/GLTFReader.h"
#include "EngineAssets/Models/ImportedModel+World.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineCore/Text/Base64.h"
#include "Support/GLTFGenerator.h"
#include "EngineScene/JSON/JSONValue.h"

#include <benchmark/benchmark.h>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Nodes with names and transforms, meshes of two primitives with four
// attributes, their accessors and views, and materials: about 5 MB of the
// kind of JSON an exporter writes. All views look at one small buffer.
const std::string& documentText() {
    // Built once on first use and then shared. Callers fetch the reference before their timed
    // loop, so building the text is never measured.
    static const std::string text = [] {
        const int meshes = 4000, nodes = 12000, materials = 800;
        std::string out = R"({"asset": {"version": "2.0", "generator": "benchmark"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [)";
        for (int i = 0; i < nodes; ++i) {
            if (i) out += ", ";
            out += "{\"name\": \"Node " + std::to_string(i) + "\", \"translation\": [" + std::to_string(i % 17) +
                   ".25, 0.5, -" + std::to_string(i % 13) + ".75], \"rotation\": [0, 0.7071068, 0, 0.7071068]";
            // Every third node draws a mesh. 12,000 nodes give i / 3 the values 0 to 3999, so each
            // of the 4,000 meshes is drawn by one node.
            if (i % 3 == 0) out += ", \"mesh\": " + std::to_string(i / 3 % meshes);
            // Children follow the binary heap layout, so no node gets two parents and no cycle can
            // form. Node 5998 takes 11997 and 11998. Node 5999 would need 12000, so it gets no
            // children, and node 11999 stays outside the tree under node 0.
            if (2 * i + 2 < nodes) out += ", \"children\": [" + std::to_string(2 * i + 1) + ", " + std::to_string(2 * i + 2) + "]";
            out += "}";
        }
        out += "], \"meshes\": [";
        for (int i = 0; i < meshes; ++i) {
            if (i) out += ", ";
            // Each mesh owns eight consecutive accessors, four per primitive. The second primitive
            // of mesh 5 starts at 44: positions 44, normals 45, texture coordinates 46, indices
            // 47.
            int a = i * 8;
            out += "{\"name\": \"Mesh " + std::to_string(i) + "\", \"primitives\": [";
            for (int p = 0; p < 2; ++p) {
                int b = a + 4 * p;
                out += std::string(p ? ", " : "") + "{\"attributes\": {\"POSITION\": " + std::to_string(b) +
                       ", \"NORMAL\": " + std::to_string(b + 1) + ", \"TEXCOORD_0\": " + std::to_string(b + 2) +
                       "}, \"indices\": " + std::to_string(b + 3) + ", \"material\": " + std::to_string(i % materials) + "}";
            }
            out += "]}";
        }
        out += "], \"accessors\": [";
        for (int i = 0; i < meshes * 8; ++i) {
            if (i) out += ", ";
            // The cases have to keep the order the primitives count in: position, normal, texture
            // coordinate, index. Only the position accessor carries min and max, which glTF
            // requires there.
            switch (i % 4) {
            case 0: out += R"({"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]})"; break;
            case 1: out += R"({"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"})"; break;
            case 2: out += R"({"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"})"; break;
            default: out += R"({"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"})"; break;
            }
        }
        // Each view holds exactly three elements: 36 bytes for three float VEC3s, 24 for three
        // float VEC2s and 6 for three 16-bit indices. Normals read the same view as positions.
        out += R"(], "bufferViews": [{"buffer": 0, "byteLength": 36, "target": 34962}, {"buffer": 0, "byteOffset": 36, "byteLength": 24},
                  {"buffer": 0, "byteOffset": 60, "byteLength": 6, "target": 34963}],)";
        // The views end at byte 66, and 68 rounds that up to a multiple of four. Only the
        // positions are filled in, and their extremes match the min and max written above. Texture
        // coordinates and indices stay zero.
        std::vector<uint8_t> bin(68, 0);
        float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::memcpy(bin.data(), positions, sizeof positions);
        out += "\"buffers\": [{\"byteLength\": 68, \"uri\": \"data:application/octet-stream;base64," + base64Encode(bin) + "\"}], \"materials\": [";
        for (int i = 0; i < materials; ++i) {
            if (i) out += ", ";
            out += "{\"name\": \"Material " + std::to_string(i) +
                   "\", \"pbrMetallicRoughness\": {\"baseColorFactor\": [0.8, 0.7, 0.6, 1], \"metallicFactor\": 0.1, "
                   "\"roughnessFactor\": 0.9}, \"doubleSided\": true, \"extras\": {\"tag\": \"x\"}}";
        }
        out += "]}";
        return out;
    }();
    return text;
}

// The reference parses share these options. Subtracting a reference from the full decode leaves
// the decoder's own work only as long as the decoder parses with the same settings.
JSONValueParser::Options strictOptions() {
    JSONValueParser::Options options;
    options.entityReferences = false;
    options.nonFiniteStrings = false;
    options.refuseDuplicateKeys = true;
    return options;
}

// Call this after the timed loop, when iterations() holds the final count.
void bytesPerSecond(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void DocumentDecode(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) {
        GLTFDocument document = GLTFDocument::decode(text);
        benchmark::DoNotOptimize(document.nodes->size());
    }
    bytesPerSecond(state, text.size());
    state.SetLabel(std::to_string(text.size() / 1000) + " kB");
}
BENCHMARK(DocumentDecode)->Unit(benchmark::kMillisecond);

void DocumentDecode_ReferenceParseOnly(benchmark::State& state) {
    const std::string& text = documentText();
    const JSONValueParser::Options options = strictOptions();
    for (auto _ : state) {
        JSONValue tree = JSONValueParser::parse(text, options);
        benchmark::DoNotOptimize(tree.isObject());
    }
    bytesPerSecond(state, text.size());
}
BENCHMARK(DocumentDecode_ReferenceParseOnly)->Unit(benchmark::kMillisecond);

void DocumentDecode_PeerTinyGLTF(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string error, warning;
        // The last argument is the base directory for external files. It can stay empty because
        // the document's only buffer is a data URI.
        bool ok = loader.LoadASCIIFromString(&model, &error, &warning, text.data(), unsigned(text.size()), "");
        if (!ok) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(model.nodes.size());
    }
    bytesPerSecond(state, text.size());
}
BENCHMARK(DocumentDecode_PeerTinyGLTF)->Unit(benchmark::kMillisecond);

const std::string& dataURI() {
    static const std::string uri = [] {
        // 3,145,728 bytes encode to exactly 4,194,304 base64 characters. The size is a multiple of
        // 3, so there is no padding.
        std::vector<uint8_t> bytes(3 << 20);
        uint32_t seed = 7;
        // The generator wraps modulo 2^32, which is well defined for unsigned integers. The top
        // byte is taken because the low bits of such a sequence repeat after short periods. A
        // fixed seed gives the same payload on every run.
        for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        return "data:application/octet-stream;base64," + base64Encode(bytes);
    }();
    return uri;
}

void DataURI(benchmark::State& state) {
    const std::string& uri = dataURI();
    ResourceResolver resolver;
    for (auto _ : state) {
        ResourceResolver::Resource r = resolver.data(uri, "buffer 0");
        benchmark::DoNotOptimize(r.bytes->data());
    }
    // The rate counts the encoded URI, not the decoded bytes. The reference counts the same
    // length, so the two rates compare directly.
    bytesPerSecond(state, uri.size());
}
BENCHMARK(DataURI)->Unit(benchmark::kMillisecond);

void DataURI_ReferenceBase64(benchmark::State& state) {
    const std::string& uri = dataURI();
    // The payload starts after the first comma, which ends the media type prefix. The view points
    // into the static string, so nothing is copied.
    std::string_view payload = std::string_view(uri).substr(uri.find(',') + 1);
    for (auto _ : state) {
        std::vector<uint8_t> bytes = base64DecodeLenient(payload);
        benchmark::DoNotOptimize(bytes.data());
    }
    bytesPerSecond(state, uri.size());
}
BENCHMARK(DataURI_ReferenceBase64)->Unit(benchmark::kMillisecond);

constexpr int64_t accessorElements = 1 << 20;

// The parser is given a span over bin, so bin must keep its storage for as long as the parser is
// used. Members are destroyed in reverse order, so the parser goes first.
struct AccessorBench {
    std::vector<uint8_t> bin;
    std::unique_ptr<GLTFParser> parser;

    AccessorBench() {
        // Twelve bytes per element, three floats each, make 12,582,912 bytes in all.
        bin.resize(std::size_t(accessorElements) * 12);
        for (std::size_t i = 0; i < bin.size() / 4; ++i) {
            // Values run from 0 to 249.75 in quarter steps, which a float holds exactly. They are
            // copied in with memcpy because the buffer is made of bytes.
            float f = float(i % 1000) * 0.25f;
            std::memcpy(bin.data() + 4 * i, &f, 4);
        }
        std::string json = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": )" + std::to_string(bin.size()) +
                           R"(}], "bufferViews": [{"buffer": 0, "byteLength": )" + std::to_string(bin.size()) +
                           R"(}], "accessors": [{"bufferView": 0, "componentType": 5126, "count": )" +
                           std::to_string(accessorElements) + R"(, "type": "VEC3"}]})";
        GLTFReader::Options options(GLTFReader::NormalGeneration::smooth);
        options.maxDecodedBytes = uint64_t(1) << 62; // one parser serves every iteration
        parser = std::make_unique<GLTFParser>(GLTFDocument::decode(json), std::span<const uint8_t>(bin),
                                              ResourceResolver(), options);
    }
};

void FloatAccessor(benchmark::State& state) {
    AccessorBench bench;
    for (auto _ : state) {
        GLTFParser::FloatData data = bench.parser->readFloats(0, {GLTFParser::ElementType::vec3}, "POSITION");
        benchmark::DoNotOptimize(data.values.data());
    }
    bytesPerSecond(state, bench.bin.size());
}
BENCHMARK(FloatAccessor)->Unit(benchmark::kMillisecond);

void FloatAccessor_ReferenceMemcpy(benchmark::State& state) {
    AccessorBench bench;
    for (auto _ : state) {
        // new float[n] leaves the memory uninitialised, so the reference pays for the allocation
        // and a single pass of writing. A vector would zero the buffer first and add a second
        // pass.
        std::unique_ptr<float[]> out(new float[bench.bin.size() / 4]);
        std::memcpy(out.get(), bench.bin.data(), bench.bin.size());
        benchmark::DoNotOptimize(out.get());
    }
    bytesPerSecond(state, bench.bin.size());
}
BENCHMARK(FloatAccessor_ReferenceMemcpy)->Unit(benchmark::kMillisecond);

// A 1000 × 1000 vertex grid with a gentle height, two triangles per cell.
struct NormalsBench {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;

    NormalsBench() {
        // The full grid has 1,000,000 vertices and 999 * 999 * 2 = 1,996,002 triangles. A brief
        // run has 10,000 vertices and 19,602 triangles.
        const int side = quarn::bench::briefRun() ? 100 : 1000;
        vertices.resize(std::size_t(side) * std::size_t(side));
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                vertices[std::size_t(z * side + x)].position = vec3(float(x), std::sin(float(x) * 0.1f) * std::cos(float(z) * 0.1f), float(z));
        for (int z = 0; z + 1 < side; ++z)
            for (int x = 0; x + 1 < side; ++x) {
                // a is the cell's corner and c the vertex one row further along z. With a side of
                // 1000, the first cell gives (0, 1000, 1) and (1, 1000, 1001). Both triangles wind
                // the same way, with the cross product of their edges pointing up the y axis.
                uint32_t a = uint32_t(z * side + x), c = a + uint32_t(side);
                indices.insert(indices.end(), {a, c, a + 1, a + 1, c, c + 1});
            }
    }
};

void SmoothNormals(benchmark::State& state) {
    NormalsBench bench;
    for (auto _ : state) {
        GLTFParser::smoothNormals(bench.vertices, bench.indices);
        benchmark::DoNotOptimize(bench.vertices.data());
    }
    // Items are vertices, not triangles, here and in the flat reference, so their rates share a
    // unit.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bench.vertices.size()));
}
BENCHMARK(SmoothNormals)->Unit(benchmark::kMillisecond);

void SmoothNormals_ReferenceFlatLoop(benchmark::State& state) {
    NormalsBench bench;
    for (auto _ : state) {
        // The t + 2 bound also covers an empty list and a trailing partial triangle. A vertex
        // shared by several triangles keeps the normal of the last one. Positions never change, so
        // each iteration repeats the same work.
        for (std::size_t t = 0; t + 2 < bench.indices.size(); t += 3) {
            MeshVertex& a = bench.vertices[bench.indices[t]];
            MeshVertex& b = bench.vertices[bench.indices[t + 1]];
            MeshVertex& c = bench.vertices[bench.indices[t + 2]];
            vec3 n = GLTFParser::faceNormal(a.position, b.position, c.position);
            a.normal = b.normal = c.normal = n;
        }
        benchmark::DoNotOptimize(bench.vertices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bench.vertices.size()));
}
BENCHMARK(SmoothNormals_ReferenceFlatLoop)->Unit(benchmark::kMillisecond);

// 224 x 224 quads (100,352 triangles) with a 4-joint skin and one clip
// moving every joint.
const std::vector<uint8_t>& skinnedGLB() {
    static const std::vector<uint8_t> file = [] {
        test::GLTFBuilder b = test::skinnedGrid(224, 4);
        // Both calls return accessor indices that the sampler text refers to. Three times need
        // three VEC3 outputs, hence nine floats. The offset rises from 1 to 2 and comes back to 1,
        // so the clip ends where it began.
        int times = b.floats({0, 0.5f, 1}, "SCALAR", 1);
        int moves = b.floats({0, 1, 0, 0, 2, 0, 0, 1, 0}, "VEC3", 3);
        std::string channels;
        // Four channels share the one sampler, so the clip adds a single pair of accessors however
        // many joints move. The joints are nodes 1 to 4.
        for (int j = 1; j <= 4; ++j)
            channels += std::string(j > 1 ? ", " : "") + "{\"sampler\": 0, \"target\": {\"node\": " + std::to_string(j) +
                        ", \"path\": \"translation\"}}";
        b.animations.push_back("{\"samplers\": [{\"input\": " + std::to_string(times) + ", \"output\": " +
                               std::to_string(moves) + "}], \"channels\": [" + channels + "]}");
        return b.glb();
    }();
    return file;
}

void SkinnedModelRead(benchmark::State& state) {
    const std::vector<uint8_t>& file = skinnedGLB();
    const GLTFReader::Options options(GLTFReader::NormalGeneration::smooth);
    for (auto _ : state) {
        ImportedModel model = GLTFReader::read(file, std::nullopt, options);
        // Checks for 100,352 triangles and one animation, so a read that dropped geometry or the
        // clip reports an error instead of a fast time.
        if (model.triangleCount() != 224 * 224 * 2 || model.animations.size() != 1) state.SkipWithError("wrong model");
        benchmark::DoNotOptimize(model.meshes.data());
    }
    bytesPerSecond(state, file.size());
}
BENCHMARK(SkinnedModelRead)->Unit(benchmark::kMillisecond);

void SkinnedModelRead_ReferenceJSONAndBuffers(benchmark::State& state) {
    const std::vector<uint8_t>& file = skinnedGLB();
    const JSONValueParser::Options options = strictOptions();
    for (auto _ : state) {
        GLTFReader::GLBChunks chunks = GLTFReader::parseGLB(file);
        // The JSON chunk is parsed in place through a view over its bytes. Only the binary chunk
        // is copied, which makes this the floor for a read that keeps its own buffers.
        JSONValue tree = JSONValueParser::parse(
            std::string_view(reinterpret_cast<const char*>(chunks.json.data()), chunks.json.size()), options);
        std::vector<uint8_t> bin(chunks.bin->begin(), chunks.bin->end());
        benchmark::DoNotOptimize(tree.isObject());
        benchmark::DoNotOptimize(bin.data());
    }
    bytesPerSecond(state, file.size());
}
BENCHMARK(SkinnedModelRead_ReferenceJSONAndBuffers)->Unit(benchmark::kMillisecond);

// 100,000 nodes, each the only child of the one before.
const std::string& chainText() {
    // At this depth, a walk that recursed once per level would nest 100,000 calls.
    static const std::string text = [] {
        const int count = 100000;
        std::string out = R"({"asset": {"version": "2.0"}, "nodes": [)";
        for (int i = 0; i < count; ++i) {
            out += i ? ", {" : "{";
            // The last node has no successor and is written as an empty object, which ends the
            // chain without a reference past the array.
            if (i + 1 < count) out += "\"children\": [" + std::to_string(i + 1) + "]";
            out += "}";
        }
        return out + "]}";
    }();
    return text;
}

void NodeChainRead(benchmark::State& state) {
    const std::string& text = chainText();
    // The reader takes bytes, so the text is viewed as bytes without a copy. The static string
    // outlives the view.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const GLTFReader::Options options(GLTFReader::NormalGeneration::flat);
    for (auto _ : state) {
        ImportedModel model = GLTFReader::read(bytes, std::nullopt, options);
        // The text names no scene, so the root has to come from the parent links. Node 0 is the
        // only node that is nobody's child.
        if (model.roots.size() != 1) state.SkipWithError("wrong roots");
        benchmark::DoNotOptimize(model.nodes.data());
    }
    bytesPerSecond(state, text.size());
}
BENCHMARK(NodeChainRead)->Unit(benchmark::kMillisecond);

void NodeChainRead_ReferenceParseOnly(benchmark::State& state) {
    const std::string& text = chainText();
    const JSONValueParser::Options options = strictOptions();
    for (auto _ : state) {
        JSONValue tree = JSONValueParser::parse(text, options);
        benchmark::DoNotOptimize(tree.isObject());
    }
    bytesPerSecond(state, text.size());
}
BENCHMARK(NodeChainRead_ReferenceParseOnly)->Unit(benchmark::kMillisecond);

// A root with 9 parts of 110 pieces each, every node drawing a
// one-primitive mesh: 1,000 nodes.
const ImportedModel& thousandNodeModel() {
    static const ImportedModel model = [] {
        ImportedModel m;
        ImportedPrimitive primitive;
        // The primitive is left default-constructed: these benchmarks measure placing nodes, and
        // the handles below name the mesh to draw.
        m.meshes.push_back(ImportedMesh{"piece", {primitive}});
        auto node = [&](std::string name, std::optional<int64_t> parent) {
            ImportedNode n;
            n.name = std::move(name);
            n.mesh = 0;
            n.parent = parent;
            // Taken before the push, so nodes.size() is the new node's own index. Node 20 gets x =
            // 3.
            n.transform.position = vec3(float(m.nodes.size() % 17), 0, 1);
            m.nodes.push_back(n);
            int64_t index = int64_t(m.nodes.size()) - 1;
            // The parent is reached by index after the push, because push_back can move the nodes
            // and would leave an earlier reference dangling.
            if (parent) m.nodes[std::size_t(*parent)].children.push_back(index);
            return index;
        };
        int64_t root = node("root", std::nullopt);
        // One root, 9 parts and 990 pieces make 1,000 nodes. Each part is followed by its pieces,
        // so the parts sit at indices 1, 112, 223 and so on. The item counts below rely on this
        // total.
        for (int c = 0; c < 9; ++c) {
            int64_t part = node("part" + std::to_string(c), root);
            for (int g = 0; g < 110; ++g) node("piece" + std::to_string(g), part);
        }
        m.roots = {root};
        return m;
    }();
    return model;
}

const ModelHandles& thousandNodeHandles() {
    // The single mesh handle answers to the model's one mesh with its one primitive, so this list
    // has to follow any change to the meshes above.
    static const ModelHandles handles{{{MeshHandle("piece")}}, {}, MaterialHandle("default")};
    return handles;
}

void ModelInstantiate(benchmark::State& state) {
    const ImportedModel& model = thousandNodeModel();
    for (auto _ : state) {
        // Creating the world is kept out of the measured time.
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        InstantiatedModel placed = instantiate(model, *world, std::nullopt, thousandNodeHandles());
        benchmark::DoNotOptimize(placed.renderers.data());
        state.PauseTiming();
        // The world is destroyed explicitly while the clock is stopped. Left to the end of the
        // scope, freeing its 1,000 entities would count as instantiation.
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(ModelInstantiate)->Unit(benchmark::kMicrosecond);

// The reference: the same entities saved as a scene and loaded.
void ModelInstantiate_ReferenceWorldLoad(benchmark::State& state) {
    // Registration comes ahead of both the save and the loads below.
    ComponentRegistry::registerTypes<Transform, Name, MeshRenderer>();
    std::string scene;
    {
        // The scene is saved from the same model and handles the other benchmark places, so both
        // sides create the same entities. The source world ends with this block, and only the text
        // is left when timing starts.
        World source;
        instantiate(thousandNodeModel(), source, std::nullopt, thousandNodeHandles());
        scene = source.save();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        // The load starts from text, so the reference time includes reading the scene's text as
        // well as creating the entities.
        benchmark::DoNotOptimize(world->load(scene));
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(ModelInstantiate_ReferenceWorldLoad)->Unit(benchmark::kMicrosecond);

} // namespace
