/*
 * Takes a glTF asset from a path, or from bytes in memory, to a finished model. The path overload
 * loads the file and hands its bytes and folder to the byte overload, which splits a GLB container
 * when the magic is there, decodes the JSON, and gives the document, the binary chunk and a
 * resource resolver to a GLTFParser. The container walk checks sizes before it reads and returns
 * views, so the caller's bytes must stay alive until the read returns.
 */
#include "EngineAssets/Models/GLTFReader.h"

#include "EngineAssets/Models/GLTFDocument.h"
#include "EngineAssets/Models/GLTFParser.h"

#include <string_view>
#include <utility>

namespace quarn {

namespace {

// Puts the word together from single bytes, lowest first, so neither the host's byte order nor the
// alignment of `at` matters. It checks nothing itself: the caller must know that four bytes exist
// there, as parseGLB does from its size tests.
uint32_t glbWord(std::span<const uint8_t> data, uint64_t at) {
    const uint8_t* p = data.data() + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t glbJSONChunk = 0x4E4F534A;
constexpr uint32_t glbBINChunk = 0x004E4942;

} // namespace

const std::unordered_set<std::string>& GLTFReader::supportedExtensions() {
    static const std::unordered_set<std::string> names{"KHR_texture_transform", "KHR_materials_unlit",
                                                       "KHR_materials_emissive_strength", "KHR_mesh_quantization"};
    return names;
}

bool GLTFReader::isGLB(std::span<const uint8_t> data) {
    return data.size() >= 4 && data[0] == 0x67 && data[1] == 0x6C && data[2] == 0x54 && data[3] == 0x46;
}

GLTFReader::GLBChunks GLTFReader::parseGLB(std::span<const uint8_t> data) {
    if (data.size() < 12) throw GLTFError::invalidGLB("file is shorter than the 12-byte header");
    uint32_t version = glbWord(data, 4);
    if (version != 2) throw GLTFError::invalidGLB("container version " + std::to_string(version) + ", expected 2");
    // Sizes are unsigned 32-bit in the file and walked in 64-bit, so a
    // length near 2^32 cannot wrap an offset.
    uint64_t total = glbWord(data, 8);
    // From here on `total` bounds the walk instead of data.size(). It is never the larger of the
    // two, so whatever lies below it can be read.
    if (total < 12 || total > data.size())
        throw GLTFError::invalidGLB("header length " + std::to_string(total) + " doesn't fit the " +
                                    std::to_string(data.size()) + "-byte file");
    GLBChunks chunks;
    bool json = false;
    uint64_t offset = 12;
    // A chunk header takes 8 bytes, so one to seven bytes left over end the walk without an error.
    for (uint64_t i = 0; offset + 8 <= total; ++i) {
        uint64_t length = glbWord(data, offset);
        uint32_t type = glbWord(data, offset + 4);
        // The loop condition has shown that offset + 8 is at most `total`, so the subtraction
        // cannot wrap.
        if (length > total - (offset + 8))
            throw GLTFError::invalidGLB("chunk " + std::to_string(i) + " (" + std::to_string(length) +
                                        " bytes) runs past the end of the file");
        std::span<const uint8_t> bytes = data.subspan(std::size_t(offset + 8), std::size_t(length));
        if (type == glbBINChunk) {
            if (i != 1) throw GLTFError::invalidGLB("BIN chunk must be the second chunk");
            chunks.bin = bytes;
        } else if (type == glbJSONChunk) {
            if (i != 0) throw GLTFError::invalidGLB("JSON chunk must come first");
            chunks.json = bytes;
            json = true;
        } else if (i == 0) {
            throw GLTFError::invalidGLB("first chunk isn't JSON");
        }
        // The next chunk starts on a 4-byte boundary: a 5-byte chunk at offset 12 ends at 25, and
        // the walk goes on at 28. Rounding may carry the offset past `total`, which just ends the
        // loop.
        offset = (offset + 8 + length + 3) & ~uint64_t(3);
    }
    // A first chunk of another kind has already thrown in the loop, so this is the case of no
    // chunk header at all, a total of 12 to 19 bytes.
    if (!json) throw GLTFError::invalidGLB("no JSON chunk");
    return chunks;
}

std::string GLTFReader::describe(const DecodingError& error) {
    std::string path;
    for (const CodingKey& key : error.codingPath) {
        if (key.intValue) {
            path += '[';
            path += std::to_string(*key.intValue);
            path += ']';
        } else {
            path += '.';
            path += key.stringValue;
        }
    }
    std::string text;
    switch (error.kind) {
    case DecodingError::Kind::keyNotFound:
        text = "missing \"" + (error.key ? error.key->stringValue : std::string()) + "\"";
        break;
    case DecodingError::Kind::typeMismatch:
    case DecodingError::Kind::valueNotFound:
    case DecodingError::Kind::dataCorrupted: text = error.debugDescription; break;
    }
    if (!path.empty()) text += " at " + path;
    return text;
}

ImportedModel GLTFReader::read(const std::filesystem::path& contentsOf, const Options& options) {
    std::string error;
    std::optional<std::vector<uint8_t>> bytes = ResourceResolver::readRegularFile(contentsOf, error);
    if (!bytes) throw GLTFError::missingResource(contentsOf.string() + ": " + error);
    std::filesystem::path folder = contentsOf.parent_path();
    // A bare file name has an empty parent path; "." stands for its folder, so that the resolver
    // still gets a base for relative URIs.
    if (folder.empty()) folder = ".";
    return read(*bytes, folder, options);
}

ImportedModel GLTFReader::read(std::span<const uint8_t> data, const std::optional<std::filesystem::path>& baseURL,
                               const Options& options, ResourceResolver::Loader loadResource) {
    std::span<const uint8_t> json = data;
    // Stays empty for a plain .gltf and for a GLB without a BIN chunk.
    std::optional<std::span<const uint8_t>> bin;
    if (isGLB(data)) {
        GLBChunks chunks = parseGLB(data);
        json = chunks.json;
        bin = chunks.bin;
    }
    // Node records are made as the nodes are built, so a long node list is
    // not held as records and as nodes at once.
    GLTFDocument document;
    GLTFDocument::DeferredNodes nodes;
    try {
        document =
            GLTFDocument::decode(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()), nodes);
    } catch (const DecodingError& failure) {
        throw GLTFError::invalidJSON(describe(failure));
    }
    ResourceResolver resolver{baseURL, std::move(loadResource)};
    GLTFParser parser(std::move(document), bin, std::move(resolver), options);
    // The parser needs the nodes that decode set aside before parse() runs.
    parser.deferredNodes = std::move(nodes);
    return parser.parse();
}

} // namespace quarn
