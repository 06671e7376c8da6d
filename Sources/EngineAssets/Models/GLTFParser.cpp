/*
 * Turns one decoded glTF document into an ImportedModel, with parse() driving every stage. The
 * version and extension gate runs first, then images, textures, materials and meshes, then nodes,
 * skins and animations, because later stages check against the counts of earlier ones. While
 * meshes are read, the largest weighted joint of each is stored on the parser, and the
 * skinned-node check uses it once nodes and skins exist. Warnings gather on the parser and move
 * into the model at the end.
 */
#include "EngineAssets/Models/GLTFParser.h"

#include <algorithm>
#include <utility>

namespace quarn {

GLTFParser::GLTFParser(GLTFDocument document, std::optional<std::span<const uint8_t>> bin, ResourceResolver resolver,
                       GLTFReader::Options options)
    : document(std::move(document)), binChunk(bin), resolver(std::move(resolver)), options(options),
      budget(options.maxDecodedBytes) {
    // The parameter of the same name has been moved from by now, so the size has to come from the
    // member.
    if (this->document.buffers) buffers.resize(this->document.buffers->size());
}

void GLTFParser::warn(std::string text) {
    // The insert copies the text, which leaves it intact for the move into the ordered list.
    if (warned.insert(text).second) warnings.push_back(std::move(text));
}

void GLTFParser::checkAssetAndExtensions() {
    const std::string& version = document.asset.version;
    std::size_t dot = version.find('.');
    std::size_t start = 0;
    // The first non-empty piece between dots.
    while (dot == start) {
        // Steps over leading dots: for ".2.0" the start moves to 1 and the next dot is at 2,
        // giving "2".
        start = dot + 1;
        dot = version.find('.', start);
    }
    // An empty version, or one made only of dots, yields an empty piece and is refused below; "2"
    // and "2.1" both yield "2", while "20.0" yields "20" and fails.
    std::string_view first = start < version.size()
                                 ? std::string_view(version).substr(start, (dot == std::string::npos ? version.size() : dot) - start)
                                 : std::string_view();
    if (first != "2") throw GLTFError::unsupportedVersion(version);
    // Compared as text, so a minVersion of "2" or "2.1" is refused.
    if (document.asset.minVersion && *document.asset.minVersion != "2.0")
        throw GLTFError::unsupportedVersion(version + " (minVersion " + *document.asset.minVersion + ")");
    const auto& supported = GLTFReader::supportedExtensions();
    if (document.extensionsRequired) {
        // Collects all the names before throwing, so one error reports the full set.
        std::vector<std::string> unsupported;
        for (const std::string& name : *document.extensionsRequired)
            if (!supported.contains(name)) unsupported.push_back(name);
        if (!unsupported.empty()) throw GLTFError::unsupportedExtensions(std::move(unsupported));
    }
    if (document.extensionsUsed)
        for (const std::string& name : *document.extensionsUsed)
            if (!supported.contains(name)) warn("Extension " + name + " is not supported and was ignored");
}

std::optional<std::string> GLTFParser::mimeType(std::string_view extension) {
    std::string lower(extension);
    // Folds ASCII letters only, independent of the locale. The extension is expected without its
    // dot: ".png" matches nothing.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower == "png") return "image/png";
    if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
    if (lower == "webp") return "image/webp";
    if (lower == "ktx2") return "image/ktx2";
    return std::nullopt;
}

std::optional<std::string> GLTFParser::sniffMimeType(std::span<const uint8_t> bytes) {
    auto startsWith = [&](std::initializer_list<uint8_t> prefix) {
        if (bytes.size() < prefix.size()) return false;
        std::size_t i = 0;
        for (uint8_t b : prefix)
            if (bytes[i++] != b) return false;
        return true;
    };
    if (startsWith({0x89, 'P', 'N', 'G'})) return "image/png";
    if (startsWith({0xFF, 0xD8, 0xFF})) return "image/jpeg";
    // RIFF is a container shared with other formats, so the tag at bytes 8 to 11 decides; the size
    // test must come first to keep those reads in range.
    if (bytes.size() >= 12 && startsWith({'R', 'I', 'F', 'F'}) && bytes[8] == 'W' && bytes[9] == 'E' &&
        bytes[10] == 'B' && bytes[11] == 'P')
        return "image/webp";
    // The version characters are part of the match because KTX 1 files begin with the same five
    // bytes.
    if (startsWith({0xAB, 'K', 'T', 'X', ' ', '2', '0'})) return "image/ktx2";
    return std::nullopt;
}

ImportedMesh GLTFParser::mesh(int64_t index, const GLTFDocument::Mesh& mesh, int64_t materialCount) {
    ImportedMesh out;
    out.name = mesh.name;
    int64_t largest = -1;
    for (std::size_t i = 0; i < mesh.primitives.size(); ++i) {
        // Numbered by position in the document, so messages stay right after an earlier primitive
        // is skipped.
        std::string what = "mesh " + std::to_string(index) + " primitive " + std::to_string(i);
        // Reset for each primitive so that one without skin data doesn't inherit the previous
        // one's joint. Results of 4, -1 and 7 give the mesh 7; a skipped primitive adds nothing.
        largestWeightedJoint_ = -1;
        if (std::optional<ImportedPrimitive> p = primitive(mesh.primitives[i], what, materialCount)) {
            out.primitives.push_back(std::move(*p));
            largest = std::max(largest, largestWeightedJoint_);
        }
    }
    if (index >= 0 && std::size_t(index) < meshLargestWeightedJoint_.size())
        meshLargestWeightedJoint_[std::size_t(index)] = largest;
    return out;
}

void GLTFParser::parseBeforeNodes(ImportedModel& model) {
    checkAssetAndExtensions();
    model.generator = document.asset.generator;
    model.copyright = document.asset.copyright;
    if (document.images)
        for (std::size_t i = 0; i < document.images->size(); ++i) model.images.push_back(image(int64_t(i)));
    // One output per document entry, in order, so document indices also work as model indices.
    if (document.textures)
        for (std::size_t i = 0; i < document.textures->size(); ++i)
            model.textures.push_back(texture(int64_t(i), (*document.textures)[i]));
    if (document.materials)
        for (std::size_t i = 0; i < document.materials->size(); ++i)
            model.materials.push_back(material(int64_t(i), (*document.materials)[i]));
    for (const ImportedMaterial& made : model.materials)
        for (const auto& [slot, reference] : made.textureReferences())
            model.textures[std::size_t(reference.texture)].slots.insert(slot);
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const TextureSlotSet& slots = model.textures[i].slots;
        // Slots were merged over all materials, so base color in one material and normal in
        // another still count as mixed use.
        bool color = slots.contains(TextureSlot::baseColor) || slots.contains(TextureSlot::emissive);
        bool data = slots.contains(TextureSlot::metallicRoughness) || slots.contains(TextureSlot::normal) ||
                    slots.contains(TextureSlot::occlusion);
        if (color && data)
            warn("Texture " + std::to_string(i) + " is used both as color and as data; it is treated as sRGB");
    }
    const int64_t materialCount = int64_t(model.materials.size());
    if (document.meshes) {
        model.meshes.reserve(document.meshes->size());
        // Must be sized before the loop, since mesh() drops a result whose index lies outside the
        // table.
        meshLargestWeightedJoint_.assign(document.meshes->size(), -1);
        for (std::size_t i = 0; i < document.meshes->size(); ++i)
            model.meshes.push_back(mesh(int64_t(i), (*document.meshes)[i], materialCount));
    }
}

void GLTFParser::checkDeferredNodes(std::size_t first) {
    // Nodes already decoded with the document leave no deferred records to check.
    if (document.nodes) return;
    try {
        deferredNodes.check(first);
    } catch (const DecodingError& failure) {
        throw GLTFError::invalidJSON(GLTFReader::describe(failure));
    }
}

void GLTFParser::deferredNode(std::size_t index, GLTFDocument::Node& out) {
    try {
        deferredNodes.record(index, out);
    } catch (const DecodingError& failure) {
        throw GLTFError::invalidJSON(GLTFReader::describe(failure));
    }
}

ImportedModel GLTFParser::parse() {
    if (parsed_) throw GLTFError::invalidData("the parser has already read its document");
    // Set before any work, so a failed read can't be retried on the same parser either.
    parsed_ = true;
    ImportedModel model;
    try {
        parseBeforeNodes(model);
    } catch (...) {
        // Deferred node records were read before any of this in the file's
        // order, so their fault comes first.
        checkDeferredNodes(0);
        // Reached only when the node records are sound; otherwise their invalidJSON has already
        // replaced the first error.
        throw;
    }
    buildNodes(model);
    // Taken after buildNodes, which fills the list that skins and animations are checked against.
    const int64_t nodeCount = int64_t(model.nodes.size());
    if (document.skins)
        for (std::size_t i = 0; i < document.skins->size(); ++i)
            model.skins.push_back(skin(int64_t(i), (*document.skins)[i], nodeCount));
    checkSkinnedNodes(model, meshLargestWeightedJoint_);
    if (document.animations)
        for (std::size_t i = 0; i < document.animations->size(); ++i)
            model.animations.push_back(animation(int64_t(i), (*document.animations)[i], nodeCount));
    // Kept after the joint check, whose table has entries for document meshes only, not for the
    // copies made here.
    flipMirroredMeshes(model);
    if (hasCameras_) warn("Cameras are not imported");
    // Has to stay last: a warning raised after this move would not reach the model.
    model.warnings = std::move(warnings);
    return model;
}

} // namespace quarn
