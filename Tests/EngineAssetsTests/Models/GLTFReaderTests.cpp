/*
 * Feeds GLB bytes, JSON text and URIs to GLTFReader and ResourceResolver and checks what comes
 * out, mostly by comparing the exact error message. The readFailure helpers turn a GLTFError into
 * its text and a good read into "ok", while readText returns the model and lets errors escape.
 * glbHeader and glbOf build containers by hand, so that their lengths and chunk order can be made
 * wrong on purpose. Tests of resources count the loader's calls, or the opens of a file through
 * OpenCounter, to show that a refusal comes before any access.
 */
#include "EngineAssets/Models/GLTFDecodeBudget.h"
#include "EngineAssets/Models/GLTFParser.h"
#include "EngineAssets/Models/GLTFReader.h"
#include "EngineAssetsTests/ByteBuilder.h"
#include "Support/GLTFGenerator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

using test::ByteBuilder;

// Shared by the helpers below and the default argument of readFailure; tests that need a memory
// limit or flat normals pass their own.
const GLTFReader::Options smoothOptions(GLTFReader::NormalGeneration::smooth);

// Other exception types are not caught here, so a read that ends in, say, std::bad_alloc fails the
// test instead of yielding a message.
std::string readFailure(std::span<const uint8_t> data, const std::optional<std::filesystem::path>& base = std::nullopt,
                        ResourceResolver::Loader load = {}, GLTFReader::Options options = smoothOptions) {
    try {
        GLTFReader::read(data, base, options, std::move(load));
        return "ok";
    } catch (const GLTFError& error) {
        return error.what();
    }
}

// The temporary bytes live until the call has returned, which is as long as the span into them is
// needed.
std::string readFailure(const std::string& json) { return readFailure(test::bytesOf(json)); }

ImportedModel readText(const std::string& json, ResourceResolver::Loader load = {}) {
    std::vector<uint8_t> bytes = test::bytesOf(json);
    return GLTFReader::read(bytes, std::nullopt, smoothOptions, std::move(load));
}

// Writes 12 bytes and nothing more. The length is whatever the caller claims, so it can disagree
// with the real size.
std::vector<uint8_t> glbHeader(uint32_t version, uint32_t length) {
    return ByteBuilder().text("glTF").u32(version).u32(length).bytes;
}

// A GLB file from chunks of (type, data), the total length filled in.
std::vector<uint8_t> glbOf(const std::vector<std::pair<uint32_t, std::string>>& chunks) {
    ByteBuilder b;
    // The total length is not known yet, so a zero holds its place until the chunks are written.
    b.text("glTF").u32(2).u32(0);
    for (const auto& [type, data] : chunks) {
        // The length field counts the data without its fill bytes, so a reader has to round up to
        // a multiple of 4 by itself to find the next chunk.
        b.u32(uint32_t(data.size())).u32(type).text(data);
        while (b.bytes.size() % 4) b.u8(' ');
    }
    uint32_t total = uint32_t(b.bytes.size());
    // Offset 8 passes over the magic and the version, four bytes each.
    std::memcpy(b.bytes.data() + 8, &total, 4);
    return b.bytes;
}

// otherChunk differs from both of the other types and plays a chunk the reader has no use for.
constexpr uint32_t jsonChunk = 0x4E4F534A, binChunk = 0x004E4942, otherChunk = 0x12345678;
// The least that reads without an error: a document with a version and no content.
const std::string minimalJSON = R"({"asset":{"version":"2.0"}})";

TEST(GLTFReader, GLBContainerFaultsHaveTheirMessages) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // The header claims 100 bytes but the file has 80, so the claim is too long for the data.
    std::vector<uint8_t> eighty = glbHeader(2, 100);
    eighty.resize(80, 0);
    std::vector<uint8_t> runsPast = glbOf({{jsonChunk, minimalJSON}});
    // Appends a bare chunk header that claims 4294967295 bytes. Added to an offset in 32 bits,
    // such a length would wrap round to a small number.
    runsPast.insert(runsPast.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x42, 0x49, 0x4E, 0x00});
    uint32_t total = uint32_t(runsPast.size());
    // The total must be raised to cover the added header. With the old total the walk would end
    // before it and the read would succeed.
    std::memcpy(runsPast.data() + 8, &total, 4);
    // The first case is 7 bytes that begin with the magic, so it is taken for a GLB and then found
    // too short. A claimed length of 8 is less than the header itself, while 12 is a valid length
    // that leaves no room for a chunk. Chunks are numbered from 0 in the messages, so the one
    // added above is chunk 1.
    const Case cases[] = {
        {ByteBuilder().text("glTF").u32(2).u32(12).bytes.size() ? std::vector<uint8_t>{'g', 'l', 'T', 'F', 2, 0, 0}
                                                                : std::vector<uint8_t>{},
         "Invalid GLB: file is shorter than the 12-byte header"},
        {glbHeader(1, 12), "Invalid GLB: container version 1, expected 2"},
        {eighty, "Invalid GLB: header length 100 doesn't fit the 80-byte file"},
        {glbHeader(2, 8), "Invalid GLB: header length 8 doesn't fit the 12-byte file"},
        {glbHeader(2, 12), "Invalid GLB: no JSON chunk"},
        {glbOf({{binChunk, "abcd"}}), "Invalid GLB: BIN chunk must be the second chunk"},
        {glbOf({{otherChunk, "abcd"}}), "Invalid GLB: first chunk isn't JSON"},
        {glbOf({{jsonChunk, minimalJSON}, {jsonChunk, minimalJSON}}), "Invalid GLB: JSON chunk must come first"},
        {glbOf({{jsonChunk, minimalJSON}, {otherChunk, "x"}, {binChunk, "abcd"}}),
         "Invalid GLB: BIN chunk must be the second chunk"},
        {runsPast, "Invalid GLB: chunk 1 (4294967295 bytes) runs past the end of the file"},
    };
    for (const Case& c : cases) EXPECT_EQ(readFailure(c.bytes), c.message);
}

TEST(GLTFReader, GLBChunksArePaddedAndOthersSkipped) {
    // A 13-byte JSON chunk: the BIN chunk header starts 3 fill bytes later.
    const std::string json13 = R"({"asset":{}} )";
    ASSERT_EQ(json13.size(), 13u);
    std::vector<uint8_t> file = glbOf({{jsonChunk, json13}, {binChunk, "wxyz"}, {otherChunk, "skipped"}});
    // 12 bytes of file header, 8 of chunk header and 13 of JSON put the first fill byte at offset
    // 33.
    ASSERT_EQ(file[12 + 8 + 13], ' ');
    // parseGLB only splits the container. The JSON is not decoded here, which is why an asset
    // without a version passes.
    GLTFReader::GLBChunks chunks = GLTFReader::parseGLB(file);
    // The JSON part ends after its 13 bytes, without the fill that follows.
    EXPECT_EQ(std::string(chunks.json.begin(), chunks.json.end()), json13);
    ASSERT_TRUE(chunks.bin);
    EXPECT_EQ(std::string(chunks.bin->begin(), chunks.bin->end()), "wxyz");
    // Fewer than 8 bytes before the total length end the walk quietly, and
    // bytes past the total length are not looked at.
    std::vector<uint8_t> tail = glbOf({{jsonChunk, minimalJSON}});
    // Five stray bytes inside the total length, too few for the 8 bytes of a chunk header.
    tail.insert(tail.end(), {1, 2, 3, 4, 5});
    uint32_t total = uint32_t(tail.size());
    std::memcpy(tail.data() + 8, &total, 4);
    // Added after the total was written, so these lie outside it. Read as a chunk header they
    // would claim 4294967295 bytes and fail.
    tail.insert(tail.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    EXPECT_EQ(readFailure(tail), "ok");
    // Three bytes cannot hold the four-byte magic, so the check must look at the size before it
    // compares.
    EXPECT_FALSE(GLTFReader::isGLB(std::vector<uint8_t>{'g', 'l', 'T'}));
    // Another magic reads as JSON text and fails there.
    EXPECT_EQ(readFailure(std::vector<uint8_t>{'g', 'l', 'T', 'G', 2, 0, 0, 0}).rfind("Invalid glTF JSON: JSON at byte 0", 0), 0u);
}

TEST(GLTFReader, GeneratedGLBMovesTheBufferIntoTheBINChunk) {
    test::GLTFBuilder b = test::skinnedGrid(2);
    ImportedModel fromJSON = readText(b.json());
    std::vector<uint8_t> glb = b.glb();
    ImportedModel fromGLB = GLTFReader::read(glb, std::nullopt, smoothOptions);
    ASSERT_EQ(fromGLB.meshes.size(), 1u);
    // A grid of 2 by 2 cells has 3 * 3 = 9 vertices and 2 * 2 * 2 = 8 triangles.
    EXPECT_EQ(fromGLB.vertexCount(), 9);
    EXPECT_EQ(fromGLB.triangleCount(), 8);
    // Where the buffer comes from must make no difference to the imported meshes.
    EXPECT_EQ(fromGLB.meshes, fromJSON.meshes);
    EXPECT_EQ(fromGLB.generator, "test");
}

TEST(GLTFReader, VersionAndExtensionChecks) {
    // "more" is pasted after the asset object, so it has to start with a comma.
    auto withAsset = [](const std::string& asset, const std::string& more = "") {
        return "{\"asset\": " + asset + more + "}";
    };
    // The part that counts is the first non-empty one between dots: ".2.1" reads as major 2. "20"
    // is refused below, so a leading digit 2 is not enough, and neither "" nor "." has such a
    // part.
    for (const char* version : {"2", "2.0", "2.5", ".2.1"}) EXPECT_EQ(readFailure(withAsset(std::string("{\"version\": \"") + version + "\"}")), "ok") << version;
    for (const char* version : {"20", "", "1.0", "3.0", "."})
        EXPECT_EQ(readFailure(withAsset(std::string("{\"version\": \"") + version + "\"}")),
                  std::string("Unsupported glTF version ") + version + " (only 2.x is supported)");
    // minVersion is judged more strictly than version. "2.0" passes, but "2.0.0" is refused
    // although its major number is 2, and the message then shows both values.
    EXPECT_EQ(readFailure(withAsset(R"({"version": "2.0", "minVersion": "2.0"})")), "ok");
    EXPECT_EQ(readFailure(withAsset(R"({"version": "2.0", "minVersion": "2.0.0"})")),
              "Unsupported glTF version 2.0 (minVersion 2.0.0) (only 2.x is supported)");
    // The names that are not supported are listed in file order with repeats kept, so EXT_a
    // appears twice. The two KHR extensions are known and left out.
    EXPECT_EQ(readFailure(withAsset(R"({"version": "2.0"})",
                                    R"(, "extensionsRequired": ["KHR_mesh_quantization", "EXT_a", "KHR_materials_unlit", "EXT_a"])")),
              "Unsupported required glTF extensions: EXT_a, EXT_a");
    ImportedModel model = readText(withAsset(
        R"({"version": "2.0"})", R"(, "extensionsUsed": ["EXT_b", "KHR_mesh_quantization", "EXT_b", "EXT_c"],
                                    "extensionsRequired": ["KHR_mesh_quantization"], "nodes": [{"camera": 0}, {"camera": 1}])"));
    // Warnings, unlike the error above, appear once per text: EXT_b is used twice and two nodes
    // have cameras, yet there is one line for each.
    EXPECT_EQ(model.warnings, (std::vector<std::string>{"Extension EXT_b is not supported and was ignored",
                                                        "Extension EXT_c is not supported and was ignored",
                                                        "Cameras are not imported"}));
    // Without an asset there is no version to judge, so this is a fault of the JSON and not an
    // unsupported version.
    EXPECT_EQ(readFailure(R"({"nodes": []})"), "Invalid glTF JSON: missing \"asset\"");
}

TEST(GLTFReader, DataURIsDecode) {
    // With neither folder nor loader set, this shows that data URIs need none.
    ResourceResolver resolver;
    struct Case {
        std::string uri;
        std::string bytes;
        std::optional<std::string> mimeType;
    };
    // Four Base64 characters carry 4 * 6 = 24 bits, so AAAA gives three zero bytes. A parameter
    // such as charset is not part of the MIME type. In "base64;x/y" the first field is the Base64
    // mark, so the data is still decoded and no type is reported.
    const Case cases[] = {
        {"data:;base64,AAAA", std::string(3, '\0'), std::nullopt},
        {"data:application/octet-stream;base64,AAAA", std::string(3, '\0'), "application/octet-stream"},
        {"data:,A%20B", "A B", std::nullopt},
        {"data:text/plain;charset=utf-8,%C3%A9", "\xC3\xA9", "text/plain"},
        {"data:base64;x/y,AAAA", std::string(3, '\0'), std::nullopt},
        // The lenient decoder skips what is not Base64.
        {"data:;base64,QU\nJD=", "ABC", std::nullopt},
    };
    for (const Case& c : cases) {
        ResourceResolver::Resource r = resolver.data(c.uri, "buffer 0");
        EXPECT_EQ(std::string(r.bytes->begin(), r.bytes->end()), c.bytes) << c.uri;
        EXPECT_EQ(r.mimeType, c.mimeType) << c.uri;
    }
    // The second argument of data() is a label that only serves the message, here "image 2".
    auto failure = [&](const std::string& uri) {
        try {
            resolver.data(uri, "image 2");
            return std::string("ok");
        } catch (const GLTFError& error) {
            return std::string(error.what());
        }
    };
    EXPECT_EQ(failure("data:application/octet-stream;base64"), "Invalid glTF data: image 2: data URI without a comma");
    // %E9 is a well-formed escape, but that byte alone is not valid UTF-8, unlike the pair %C3%A9
    // above. It gets the same error as the cut-off %4.
    EXPECT_EQ(failure("data:,%E9"), "Invalid glTF data: image 2: invalid percent encoding in data URI");
    EXPECT_EQ(failure("data:,%4"), "Invalid glTF data: image 2: invalid percent encoding in data URI");
}

TEST(GLTFReader, RelativeURIsAreConfinedBeforeAnythingIsAsked) {
    int calls = 0;
    std::vector<std::string> asked;
    ResourceResolver resolver;
    // The folder does not exist, so a read that went to the disk instead of the callback would
    // fail.
    resolver.baseURL = "/nonexistent-base";
    // Records each path it is asked for, exactly as it arrives. The exception for missing.bin is a
    // plain runtime_error, to show that the resolver wraps whatever text a loader reports in a
    // GLTFError.
    resolver.load = [&](const std::string& path) {
        ++calls;
        asked.push_back(path);
        if (path == "missing.bin") throw std::runtime_error("no such asset");
        return std::vector<uint8_t>{1, 2};
    };
    auto failure = [&](const std::string& uri) {
        try {
            resolver.data(uri, "buffer 1");
            return std::string("ok");
        } catch (const GLTFError& error) {
            return std::string(error.what());
        }
    };
    // Escapes are decoded before the path is judged: %2E%2E/x is refused as ../x, and the message
    // shows the decoded form. Checking the raw text would let such paths through. A zero byte is
    // refused as well and printed as \x00, since it would cut a C string short.
    const std::pair<std::string, std::string> refused[] = {
        {"http://x/a.bin", "Missing glTF resource: buffer 1: only relative and data: URIs are supported, got http://x/a.bin"},
        {"file:///etc/passwd", "Missing glTF resource: buffer 1: only relative and data: URIs are supported, got file:///etc/passwd"},
        {"../../x", "Missing glTF resource: buffer 1 '../../x': the path leaves the model's folder"},
        {"a/../../x", "Missing glTF resource: buffer 1 'a/../../x': the path leaves the model's folder"},
        {"/etc/passwd", "Missing glTF resource: buffer 1 '/etc/passwd': the path leaves the model's folder"},
        {"%2E%2E/x", "Missing glTF resource: buffer 1 '../x': the path leaves the model's folder"},
        {"%2Fetc/passwd", "Missing glTF resource: buffer 1 '/etc/passwd': the path leaves the model's folder"},
        {"a%00b", "Missing glTF resource: buffer 1 'a\\x00b': the path leaves the model's folder"},
    };
    for (const auto& [uri, message] : refused) EXPECT_EQ(failure(uri), message);
    // A refusal must come before the loader runs, because a loader may not check paths itself.
    EXPECT_EQ(calls, 0);
    // Drive letters, prefixes with blanks and folders that come back are
    // relative; escapes are decoded; the callback wins over the base folder.
    for (const char* uri : {"C:foo", "a b:c", "sub/../a%20b.bin", "./x.bin"}) EXPECT_EQ(failure(uri), "ok") << uri;
    // The loader gets the path decoded but not simplified: "sub/../a%20b.bin" arrives as "sub/../a
    // b.bin". The folder it steps out of is one it has just entered, so it stays inside.
    EXPECT_EQ(asked, (std::vector<std::string>{"C:foo", "a b:c", "sub/../a b.bin", "./x.bin"}));
    EXPECT_EQ(failure("missing.bin"), "Missing glTF resource: buffer 1 'missing.bin': no such asset");
    // Neither a folder nor a loader is set, so even a harmless relative path cannot be resolved.
    ResourceResolver nowhere;
    try {
        nowhere.data("a.bin", "image 0");
        FAIL();
    } catch (const GLTFError& error) {
        EXPECT_EQ(std::string(error.what()), "Missing glTF resource: image 0 'a.bin': no base URL or resource loader to resolve it");
    }
}

// Counts the opens of one file through inotify, without any hook in the code.
class OpenCounter {
public:
    // The file must already exist, as the watch is placed on it here. inotify follows links and
    // watches the file itself, so an open through a symbolic link counts too. Without IN_NONBLOCK,
    // take() would hang once no events are left.
    explicit OpenCounter(const std::filesystem::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, file.c_str(), IN_OPEN);
    }
    // Closing the descriptor also removes its watch.
    ~OpenCounter() { ::close(fd_); }
    // Empties the queue and returns the opens since the last call, so two calls in a row with
    // nothing between them give 0 for the second.
    int take() {
        int count = 0;
        // The buffer is read through inotify_event pointers, which need its alignment; a plain
        // char array does not promise that.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return count;
            // Records vary in size: a fixed header and then len bytes for a name. Stepping by the
            // header alone would land inside the name.
            for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++count;
        }
    }

private:
    int fd_;
};

TEST(GLTFReader, BaseFolderReadsStayInsideTheFolder) {
    test::TemporaryFolder temp;
    const std::filesystem::path folder = temp.path() / "model", secret = temp.path() / "secret.bin";
    test::writeText(secret, "SECRET");
    test::writeText(folder / "inside.bin", "ok!!");
    std::filesystem::create_directories(folder / "sub");
    // This link has a harmless name inside the folder and leads out of it, so judging the text of
    // the path is not enough. The next link also crosses folders but ends inside, and has to work.
    std::filesystem::create_symlink(secret, folder / "out.bin");
    std::filesystem::create_symlink(folder / "inside.bin", folder / "sub" / "alias.bin");
    // Opening a FIFO to read normally waits until someone opens it to write, so a careless open
    // here would hang the test.
    ASSERT_EQ(::mkfifo((folder / "pipe.bin").c_str(), 0600), 0);

    // Created after the file was written, so that write is not counted.
    OpenCounter opens(secret);
    { std::ifstream probe(secret); } // the counter counts
    // If the watch did not work, the zeros expected further down would prove nothing. Taking the
    // count here also clears it for those checks.
    ASSERT_EQ(opens.take(), 1);

    ResourceResolver resolver;
    resolver.baseURL = folder;
    auto failure = [&](const std::string& uri) {
        try {
            ResourceResolver::Resource r = resolver.data(uri, "buffer 0");
            return "ok " + std::string(r.bytes->begin(), r.bytes->end());
        } catch (const GLTFError& error) {
            return std::string(error.what());
        }
    };
    EXPECT_EQ(failure("inside.bin"), "ok ok!!");
    EXPECT_EQ(failure("sub/alias.bin"), "ok ok!!");
    EXPECT_EQ(failure("out.bin"), "Missing glTF resource: buffer 0 'out.bin': the path leaves the model's folder");
    EXPECT_EQ(failure("../secret.bin"), "Missing glTF resource: buffer 0 '../secret.bin': the path leaves the model's folder");
    EXPECT_EQ(failure("%2E%2E/secret.bin"),
              "Missing glTF resource: buffer 0 '../secret.bin': the path leaves the model's folder");
    EXPECT_EQ(failure(secret.string()),
              "Missing glTF resource: buffer 0 '" + secret.string() + "': the path leaves the model's folder");
    // None of the refusals above opened the file, not even the one through the link. Opening first
    // and checking afterwards would show here.
    EXPECT_EQ(opens.take(), 0);
    // A FIFO is refused without blocking; a missing file names its full path.
    EXPECT_EQ(failure("pipe.bin"), "Missing glTF resource: buffer 0 '" + (folder / "pipe.bin").string() + "': not a regular file");
    // With a base folder, errors from the disk give the full path, while refused paths are shown
    // as the file spelled them after decoding.
    EXPECT_EQ(failure("none.bin"),
              "Missing glTF resource: buffer 0 '" + (folder / "none.bin").string() + "': No such file or directory");

    // The same through a whole read from a file, and the file's own read.
    test::writeText(folder / "model.gltf",
                    R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "out.bin", "byteLength": 6}],
                        "bufferViews": [{"buffer": 0, "byteLength": 6}], "images": [{"bufferView": 0}],
                        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
                        "accessors": [{"bufferView": 0, "componentType": 5121, "count": 1, "type": "VEC3"}]})");
    try {
        // No folder is passed: it comes from the model's own path, so "out.bin" is looked up
        // beside model.gltf. The lengths of 6 match the secret's six characters, so a missed
        // refusal would not be masked by a size error.
        GLTFReader::read(folder / "model.gltf", smoothOptions);
        FAIL();
    } catch (const GLTFError& error) {
        EXPECT_EQ(std::string(error.what()), "Missing glTF resource: buffer 0 'out.bin': the path leaves the model's folder");
    }
    EXPECT_EQ(opens.take(), 0);
    try {
        // The model file itself must be a regular file too. There is no buffer or image to name,
        // so the message holds just the path.
        GLTFReader::read(folder / "pipe.bin", smoothOptions);
        FAIL();
    } catch (const GLTFError& error) {
        EXPECT_EQ(std::string(error.what()), "Missing glTF resource: " + (folder / "pipe.bin").string() + ": not a regular file");
    }
}

TEST(GLTFReader, ResourceBytesAreSharedPerURI) {
    // Counts how often the bytes are asked for, which must not grow with the number of buffers or
    // meshes.
    int calls = 0;
    test::GLTFBuilder b;
    int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    b.mesh("\"POSITION\": " + std::to_string(positions));
    b.mesh("\"POSITION\": " + std::to_string(positions));
    std::string json = b.text(std::string("shared.bin"));
    // Two buffers naming one file.
    json.replace(json.find("\"buffers\": [") + 12, 0,
                 "{\"uri\": \"shared.bin\", \"byteLength\": " + std::to_string(b.bin.size()) + "}, ");
    // The search text is 11 characters long. The first view is pointed at buffer 1, the entry that
    // was moved.
    json.replace(json.find("\"buffer\": 0"), 11, "\"buffer\": 1");
    std::vector<uint8_t> bytes = test::bytesOf(json);
    ImportedModel model = GLTFReader::read(bytes, std::nullopt, smoothOptions, [&](const std::string&) {
        ++calls;
        return b.bin;
    });
    EXPECT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(calls, 1);
}

TEST(GLTFReader, AllocationsSizedByTheFileStayWithinTheBudget) {
    GLTFReader::Options small(GLTFReader::NormalGeneration::flat);
    // 1 << 20 is 1048576 bytes, the number in the message below.
    small.maxDecodedBytes = 1 << 20;
    const std::string tooMuch = "Invalid glTF data: the file needs more than 1048576 bytes of memory to read";
    // A zero-fill bomb: no buffer view, 2^28 / 3 elements.
    std::string bomb = R"({"asset": {"version": "2.0"},
        "accessors": [{"componentType": 5126, "count": 89478485, "type": "VEC3"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})";
    // 89478485 elements of 12 bytes come to 1073741820 bytes, close to a gibibyte, claimed by a
    // few lines of text. The budget has to be charged before the memory is taken.
    EXPECT_EQ(readFailure(test::bytesOf(bomb), std::nullopt, {}, small), tooMuch);
    // A small accessor drawn by many primitives adds up.
    test::GLTFBuilder b;
    // 3000 positions take 36000 bytes, well within the budget, but 40 primitives decode them again
    // and again: 40 * 36000 = 1440000 is past it.
    std::vector<float> positions(3 * 3000, 0.5f);
    int a = b.floats(positions, "VEC3", 3);
    std::string primitives;
    for (int i = 0; i < 40; ++i) primitives += (i ? ", " : "") + ("{\"attributes\": {\"POSITION\": " + std::to_string(a) + "}}");
    b.meshes.push_back("{\"primitives\": [" + primitives + "]}");
    EXPECT_EQ(readFailure(test::bytesOf(b.json()), std::nullopt, {}, small), tooMuch);
    // A data URI whose text is larger than the budget.
    std::string uri = "data:;base64," + std::string(2 << 20, 'A');
    EXPECT_EQ(readFailure(test::bytesOf(R"({"asset": {"version": "2.0"}, "buffers": [{"uri": ")" + uri +
                                        R"(", "byteLength": 3}], "bufferViews": [{"buffer": 0, "byteLength": 3}],
                                        "accessors": [{"bufferView": 0, "componentType": 5121, "count": 1, "type": "VEC3"}],
                                        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})"),
                          std::nullopt, {}, small),
              tooMuch);
    // Each image holds a copy of its bytes, charged as it is made: many
    // images on one view, or on one resource, add up.
    for (bool view : {true, false}) {
        test::GLTFBuilder images;
        // Each picture has 65536 bytes. Ten copies make 655360 and fit, while twenty make 1310720
        // and do not. Without a charge per image, both counts would pass, since the bytes are
        // stored once.
        const std::vector<uint8_t> picture(64 << 10, 0x42);
        if (view) images.view(picture.data(), picture.size());
        const std::string image = view ? R"({"bufferView": 0})"
                                       : R"({"uri": "data:image/png;base64,)" + base64Encode(picture) + "\"}";
        images.images.assign(10, image);
        EXPECT_EQ(readFailure(images.glb(), std::nullopt, {}, small), "ok") << view;
        images.images.assign(20, image);
        EXPECT_EQ(readFailure(images.glb(), std::nullopt, {}, small), tooMuch) << view;
    }
    // The same model reads under the default budget.
    EXPECT_EQ(readFailure(test::bytesOf(b.json())), "ok");
    GLTFDecodeBudget budget(100);
    // 2^62 * 8 is 2^65, which wraps to 0 in 64 bits. Multiplying first and comparing afterwards
    // would accept it, even against a budget of 100.
    EXPECT_THROW(budget.charge(uint64_t(1) << 62, 8), GLTFError);
}

// Node records are decoded as the nodes are built, yet their faults still
// come where the file's order puts them: after the fields before "nodes",
// before every later field and every check of the model.
TEST(GLTFReader, NodeRecordFaultsKeepTheirPlaceInTheOrder) {
    // An opened object with a trailing comma; each case that uses it supplies the remaining fields
    // and the closing brace.
    const std::string v2 = R"({"asset":{"version":"2.0"},)";
    // Where a case holds two faults, the expected text says which must win. A bad "mesh" in node 0
    // beats "meshes":3 after it, but loses to "scenes":3 before it. A wrong type in a later node
    // also beats a fault of meaning in an earlier one, such as mesh 4, which doesn't exist.
    // Reporting faults node by node while building would get that the wrong way round.
    const std::pair<std::string, std::string> cases[] = {
        {v2 + R"("nodes":[{},{"children":[1,null]}]})",
         "Invalid glTF JSON: null value where an integer is required at .nodes[1].children[1]"},
        // A later root field that fails to decode.
        {v2 + R"("nodes":[{"mesh":"0"}],"meshes":3})", "Invalid glTF JSON: expected an integer, found a string at .nodes[0].mesh"},
        // The version check and a mesh fault, both before the nodes are built.
        {R"({"asset":{"version":"3.0"},"nodes":[{"name":1}]})",
         "Invalid glTF JSON: expected a string, found a number at .nodes[0].name"},
        {v2 + R"("meshes":[{"primitives":[{"attributes":{},"mode":9}]}],"nodes":[{},{"scale":[1,"x"]}]})",
         "Invalid glTF JSON: expected a number, found a string at .nodes[1].scale[1]"},
        // An earlier node's own faults.
        {v2 + R"("nodes":[{"mesh":4},{},{"skin":true}]})",
         "Invalid glTF JSON: expected an integer, found a boolean at .nodes[2].skin"},
        {v2 + R"("nodes":[{"matrix":[1],"scale":[1,1,1]},{"camera":0.5}]})",
         "Invalid glTF JSON: number 0.5 is not a whole number at .nodes[1].camera"},
        {v2 + R"("nodes":[{"children":[0]},{"rotation":null,"translation":{}}]})",
         "Invalid glTF JSON: expected an array, found an object at .nodes[1].translation"},
        // Faults before the records come first; the list itself is checked in place.
        {v2 + R"("scenes":3,"nodes":[{"mesh":"x"}]})", "Invalid glTF JSON: expected an array, found a number at .scenes"},
        {v2 + R"("nodes":5,"meshes":3})", "Invalid glTF JSON: expected an array, found a number at .nodes"},
    };
    for (const auto& [json, message] : cases) EXPECT_EQ(readFailure(json), message) << json;
}

TEST(GLTFReader, HostileFilesEndInTheirErrors) {
    // Counts near 2^63 and offsets near 2^62 fail their checks, not wrap.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"asset":{"version":"2.0"},"buffers":[{"uri":"data:;base64,AAAAAAAA","byteLength":6}],
            "bufferViews":[{"buffer":0,"byteLength":6,"byteStride":252}],
            "accessors":[{"bufferView":0,"componentType":5126,"count":9223372036854775807,"type":"VEC3"}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})",
         "Invalid glTF data: accessor 0: 9223372036854775807 elements of 12 bytes (stride 252, offset 0) don't fit its "
         "6-byte buffer view"},
        {R"({"asset":{"version":"2.0"},"buffers":[{"uri":"data:;base64,AAAAAAAA","byteLength":6}],
            "bufferViews":[{"buffer":0,"byteOffset":4611686018427387904,"byteLength":4611686018427387904}],
            "accessors":[{"bufferView":0,"componentType":5126,"count":1,"type":"VEC3"}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})",
         "Invalid glTF data: buffer view 0 (offset 4611686018427387904, length 4611686018427387904) is outside buffer 0 "
         "(6 bytes)"},
        {R"({"asset":{"version":"2.0"},"buffers":[{"uri":"data:;base64,AAAAAAAA","byteLength":6}],
            "bufferViews":[{"buffer":0,"byteLength":6}],
            "accessors":[{"bufferView":0,"byteOffset":9223372036854775807,"componentType":5126,"count":1,"type":"VEC3"}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})",
         "Invalid glTF data: accessor 0: 1 elements of 12 bytes (stride 12, offset 9223372036854775807) don't fit its "
         "6-byte buffer view"},
        {R"({"asset":{"version":"2.0"},"accessors":[{"componentType":5126,"count":9223372036854775807,"type":"MAT4"}],
            "skins":[{"inverseBindMatrices":0,"joints":[]}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})",
         "Invalid glTF data: mesh 0 primitive 0 POSITION (accessor 0) has type MAT4, expected VEC3"},
        {R"({"asset":{"version":"2.0"},"accessors":[{"componentType":5126,"count":9223372036854775807,"type":"VEC3"}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})",
         "Invalid glTF data: accessor 0 without a buffer view claims 9223372036854775807 elements"},
    };
    // The second case shows the danger: 2^62 + 2^62 is 2^63, which overflows a signed 64-bit sum
    // and could pass for a small end offset. In the third, adding 12 bytes to an offset of 2^63 -
    // 1 does the same. Counts and offsets thus have to be compared without first forming such sums
    // or products.
    for (const auto& [json, message] : cases) EXPECT_EQ(readFailure(json), message);

    // Every truncation of a whole file ends in a model or a GLTFError.
    for (const std::vector<uint8_t>& file : {test::skinnedGrid(2).glb(), test::bytesOf(test::skinnedGrid(2).json())}) {
        // Lengths go 0, 7, 14 and on, stopping short of the whole file. As 7 and 4 share no
        // factor, the cuts fall at each offset within the container's four-byte units.
        for (std::size_t size = 0; size < file.size(); size += 7) {
            std::span<const uint8_t> prefix(file.data(), size);
            try {
                // The model is not looked at, since a prefix may or may not read. What counts is
                // that nothing but a GLTFError comes out; another exception would escape and fail
                // the test.
                GLTFReader::read(prefix, std::nullopt, smoothOptions);
            } catch (const GLTFError&) {
            }
        }
    }
}

} // namespace
} // namespace quarn
