// Groom files and the fur and edge-wear settings of material files come from
// outside: any JSON must read as a groom build, a fur and an edge wear or
// fail with a decoding error, and whatever reads must write back and grow
// fields, shells, strands, cards and a report on a small mesh without a
// crash, a hang or a read outside its lists; its problems are listed and its
// preview text is looked up as a preset name.
#include "EngineAssets/Materials/EdgeWear.h"
#include "EngineAssets/Meshes/GroomCheck.h"
#include "EngineAssets/Meshes/GroomGeometry.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const quarn::MeshGeometry& smallMesh() {
    static const quarn::MeshGeometry mesh = [] {
        quarn::MeshGeometry m = quarn::MeshGeometry::sphere(0.05f, 6, 4);
        m.indices.push_back(uint32_t(m.vertices.size()) + 7); // one triangle past the vertex list
        m.indices.push_back(0);
        m.indices.push_back(1);
        m.paint = std::vector<quarn::VertexPaint>(m.vertices.size() / 2, quarn::VertexPaint::none);
        return m;
    }();
    return mesh;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        GroomBuild groom = GroomBuild::fromFileData(text);
        (void)GroomCheck::problems(groom);
        (void)GroomBuild::preset(groom.previewMesh);
        (void)GroomBuild::presetSummary(groom.previewMesh);
        try {
            (void)GroomBuild::fromFileData(groom.fileData());
        } catch (const EncodingError&) {
        }
    } catch (const Error&) {
    }
    try {
        EdgeWear wear = AssetJSON::decodeFile<EdgeWear>(text);
        (void)wear.packed();
        (void)wear.chipNoise({wear.roughness, wear.metallic, wear.crisp});
    } catch (const Error&) {
    }
    try {
        MaterialFur fur = AssetJSON::decodeFile<MaterialFur>(text);
        const MeshGeometry& mesh = smallMesh();
        (void)fur.traits().level(fur.groom.length);
        (void)GroomGeometry::report(mesh, fur);
        (void)GroomGeometry::shells(mesh, fur);
        GroomGeometry::Guides grown = GroomGeometry::guides(mesh, fur);
        (void)GroomGeometry::cards(grown.guides, fur, fur.groom.clumping, true);
    } catch (const Error&) {
    }
    return 0;
}
