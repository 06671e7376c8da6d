// Grows fur on a sphere and writes its shell mesh and its card mesh as OBJ
// files into the folder given, for a look in any model viewer:
//     quarn-groom-obj <folder>
#include "EngineAssets/Meshes/GroomGeometry.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace quarn;

namespace {

// One index can serve position, uv and normal in a face, because the three lists are written from
// the same vertices in the same order. The result of fclose counts as well: buffered text may only
// reach the disk there, so a full disk can show up that late.
bool writeOBJ(const std::filesystem::path& path, const MeshGeometry& mesh) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "# %zu vertices, %zu triangles\n", mesh.vertices.size(), mesh.indices.size() / 3);
    for (const MeshVertex& v : mesh.vertices) std::fprintf(file, "v %g %g %g\n", v.position.x, v.position.y, v.position.z);
    for (const MeshVertex& v : mesh.vertices) std::fprintf(file, "vt %g %g\n", v.uv.x, v.uv.y);
    for (const MeshVertex& v : mesh.vertices) std::fprintf(file, "vn %g %g %g\n", v.normal.x, v.normal.y, v.normal.z);
    // Testing k + 2 leaves out an incomplete triangle at the end and writes no faces for an empty
    // index list.
    for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        // OBJ counts from 1, so index 0 becomes 1.
        uint32_t a = mesh.indices[k] + 1, b = mesh.indices[k + 1] + 1, c = mesh.indices[k + 2] + 1;
        std::fprintf(file, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, c, c, c);
    }
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarn-groom-obj <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // This overload doesn't throw for a file system error. If the folder can't be made, opening
    // the first file in it fails and is reported in the loop below.
    std::filesystem::create_directories(folder, error);

    const MeshGeometry sphere = MeshGeometry::sphere(0.5f, 32, 16);
    GroomBuild shell;
    shell.length = 0.05f;
    shell.combDirection = GroomDirection::followSurface();
    std::optional<MeshGeometry> shells = GroomGeometry::shells(sphere, MaterialFur(shell));

    GroomBuild card;
    card.style = GroomStyle::cards;
    card.length = 0.12f;
    card.density = 2;
    card.curl = 0.4f;
    card.gravity = 0.6f;
    card.combDirection = GroomDirection::followSurface();
    std::optional<MeshGeometry> cards = GroomGeometry::cards(sphere, MaterialFur(card), 1);

    // The pairs hold pointers to the optionals, so no mesh is copied: *mesh is the optional and
    // **mesh the geometry. An empty optional is reported like a failed write, and the first
    // failure ends the run, so cards.obj is not tried after shells.obj fails.
    for (const auto& [name, mesh] : {std::pair{"shells.obj", &shells}, {"cards.obj", &cards}}) {
        if (!*mesh || !writeOBJ(folder / name, **mesh)) {
            std::fprintf(stderr, "quarn-groom-obj: couldn't write %s\n", (folder / name).c_str());
            return 1;
        }
        std::printf("%s: %zu vertices, %zu triangles\n", (folder / name).c_str(), (*mesh)->vertices.size(),
                    (*mesh)->indices.size() / 3);
    }
    return 0;
}
