#pragma once
// Builds glTF JSON texts and GLB containers for tests, fuzz seeds and
// benchmarks: binary data goes into buffer 0, either as a base64 data URI
// (`json()`) or moved into the BIN chunk of a GLB file (`glb()`). The JSON is
// written by hand so that tests can also write what no encoder would.
#include "EngineCore/Text/Base64.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

/// A GLB container around a JSON text and an optional BIN chunk, each padded
/// to 4 bytes (JSON with blanks, BIN with zeros).
inline std::vector<uint8_t> glbContainer(const std::string& json, const std::optional<std::vector<uint8_t>>& bin) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    std::string text = json;
    while (text.size() % 4) text.push_back(' ');
    std::vector<uint8_t> binary = bin ? *bin : std::vector<uint8_t>();
    while (binary.size() % 4) binary.push_back(0);
    uint32_t total = uint32_t(12 + 8 + text.size() + (bin ? 8 + binary.size() : 0));
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(total);
    u32(uint32_t(text.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), text.begin(), text.end());
    if (bin) {
        u32(uint32_t(binary.size()));
        u32(0x004E4942);
        out.insert(out.end(), binary.begin(), binary.end());
    }
    return out;
}

inline std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

/// A glTF document under construction. Lists hold the JSON text of each
/// object; `root` holds extra root members ("\"scene\": 0", say).
struct GLTFBuilder {
    std::vector<uint8_t> bin;
    std::vector<std::string> bufferViews, accessors, meshes, nodes, scenes, materials, textures, images, samplers,
        skins, animations;
    std::vector<std::string> root;
    /// Buffers after buffer 0, as JSON objects.
    std::vector<std::string> extraBuffers;
    std::string asset = R"({"version": "2.0", "generator": "test"})";

    static std::string list(const std::vector<std::string>& items) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
        return out + "]";
    }

    /// Appends bytes at a 4-byte boundary as a view of buffer 0.
    int view(const void* data, std::size_t size, std::optional<int> stride = std::nullopt) {
        while (bin.size() % 4) bin.push_back(0);
        std::size_t offset = bin.size();
        bin.insert(bin.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        std::string text = "{\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) +
                           ", \"byteLength\": " + std::to_string(size);
        if (stride) text += ", \"byteStride\": " + std::to_string(*stride);
        bufferViews.push_back(text + "}");
        return int(bufferViews.size() - 1);
    }
    int accessor(std::optional<int> view, int componentType, int64_t count, const std::string& type,
                 const std::string& extra = "") {
        std::string text = "{";
        if (view) text += "\"bufferView\": " + std::to_string(*view) + ", ";
        text += "\"componentType\": " + std::to_string(componentType) + ", \"count\": " + std::to_string(count) +
                ", \"type\": \"" + type + "\"" + (extra.empty() ? "" : ", " + extra) + "}";
        accessors.push_back(text);
        return int(accessors.size() - 1);
    }
    int floats(const std::vector<float>& values, const std::string& type, int components) {
        int v = view(values.data(), values.size() * 4);
        return accessor(v, 5126, int64_t(values.size()) / components, type);
    }
    int indices(const std::vector<uint32_t>& values) {
        int v = view(values.data(), values.size() * 4);
        return accessor(v, 5125, int64_t(values.size()), "SCALAR");
    }
    int indices16(const std::vector<uint16_t>& values) {
        int v = view(values.data(), values.size() * 2);
        return accessor(v, 5123, int64_t(values.size()), "SCALAR");
    }
    /// A mesh of one primitive; `attributes` is the members of its
    /// attribute object, `extra` further members of the primitive.
    int mesh(const std::string& attributes, const std::string& extra = "") {
        meshes.push_back("{\"primitives\": [{\"attributes\": {" + attributes + "}" +
                         (extra.empty() ? "" : ", " + extra) + "}]}");
        return int(meshes.size() - 1);
    }
    int node(const std::string& members) {
        nodes.push_back("{" + members + "}");
        return int(nodes.size() - 1);
    }

    std::string text(const std::optional<std::string>& bufferURI) const {
        std::string out = "{\"asset\": " + asset;
        auto member = [&](const char* key, const std::vector<std::string>& items) {
            if (!items.empty()) out += std::string(", \"") + key + "\": " + list(items);
        };
        member("scenes", scenes);
        member("nodes", nodes);
        member("meshes", meshes);
        member("accessors", accessors);
        member("bufferViews", bufferViews);
        if (!bin.empty() || !bufferViews.empty()) {
            out += ", \"buffers\": [{";
            if (bufferURI) out += "\"uri\": \"" + *bufferURI + "\", ";
            out += "\"byteLength\": " + std::to_string(bin.size()) + "}";
            for (const std::string& extra : extraBuffers) out += ", " + extra;
            out += "]";
        }
        member("materials", materials);
        member("textures", textures);
        member("images", images);
        member("samplers", samplers);
        member("skins", skins);
        member("animations", animations);
        for (const std::string& extra : root) out += ", " + extra;
        return out + "}";
    }
    /// The JSON text with buffer 0 as a base64 data URI.
    std::string json() const {
        return text("data:application/octet-stream;base64," + base64Encode(bin));
    }
    /// A GLB file whose buffer 0 is the BIN chunk.
    std::vector<uint8_t> glb() const { return glbContainer(text(std::nullopt), bin); }
};

/// A skinned grid of `quads` × `quads` quads in the xz plane with file
/// normals and tangents, two triangles per quad, four joints per vertex
/// drawn from `joints` nodes in a chain, and one mesh node under the root.
inline GLTFBuilder skinnedGrid(int quads, int joints = 4, bool normals = true, bool tangents = true) {
    GLTFBuilder b;
    const int side = quads + 1;
    const std::size_t vertexCount = std::size_t(side) * std::size_t(side);
    std::vector<float> positions, normalValues, tangentValues, uvs, weights;
    std::vector<uint16_t> jointValues;
    positions.reserve(vertexCount * 3);
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            positions.insert(positions.end(), {float(x), 0.25f * std::sin(float(x + z)), float(z)});
            normalValues.insert(normalValues.end(), {0, 1, 0});
            tangentValues.insert(tangentValues.end(), {1, 0, 0, 1});
            uvs.insert(uvs.end(), {float(x) / float(quads), float(z) / float(quads)});
            int j = (x + z) % joints;
            jointValues.insert(jointValues.end(), {uint16_t(j), uint16_t((j + 1) % joints), uint16_t((j + 2) % joints),
                                                   uint16_t((j + 3) % joints)});
            weights.insert(weights.end(), {0.4f, 0.3f, 0.2f, 0.1f});
        }
    std::vector<uint32_t> indexValues;
    indexValues.reserve(std::size_t(quads) * std::size_t(quads) * 6);
    for (int z = 0; z < quads; ++z)
        for (int x = 0; x < quads; ++x) {
            uint32_t a = uint32_t(z * side + x), c = a + uint32_t(side);
            indexValues.insert(indexValues.end(), {a, c, a + 1, a + 1, c, c + 1});
        }
    std::string attributes = "\"POSITION\": " + std::to_string(b.floats(positions, "VEC3", 3));
    if (normals) attributes += ", \"NORMAL\": " + std::to_string(b.floats(normalValues, "VEC3", 3));
    if (tangents) attributes += ", \"TANGENT\": " + std::to_string(b.floats(tangentValues, "VEC4", 4));
    attributes += ", \"TEXCOORD_0\": " + std::to_string(b.floats(uvs, "VEC2", 2));
    int jv = b.view(jointValues.data(), jointValues.size() * 2);
    attributes += ", \"JOINTS_0\": " + std::to_string(b.accessor(jv, 5123, int64_t(vertexCount), "VEC4"));
    attributes += ", \"WEIGHTS_0\": " + std::to_string(b.floats(weights, "VEC4", 4));
    int ix = b.indices(indexValues);
    b.mesh(attributes, "\"indices\": " + std::to_string(ix));
    std::vector<float> inverseBind;
    for (int j = 0; j < joints; ++j) {
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, float(-j), 0, 1};
        inverseBind.insert(inverseBind.end(), m, m + 16);
    }
    int ibm = b.floats(inverseBind, "MAT4", 16);
    for (int j = 0; j < joints; ++j) {
        std::string members = "\"name\": \"joint" + std::to_string(j) + "\", \"translation\": [0, 1, 0]";
        if (j + 1 < joints) members += ", \"children\": [" + std::to_string(j + 2) + "]";
        b.node(members);
    }
    b.nodes.insert(b.nodes.begin(), "{\"name\": \"grid\", \"mesh\": 0, \"skin\": 0, \"children\": [1]}");
    std::string list;
    for (int j = 0; j < joints; ++j) list += (j ? ", " : "") + std::to_string(j + 1);
    b.skins.push_back("{\"inverseBindMatrices\": " + std::to_string(ibm) + ", \"joints\": [" + list + "]}");
    b.scenes.push_back("{\"nodes\": [0]}");
    b.root.push_back("\"scene\": 0");
    return b;
}

} // namespace quarn::test
