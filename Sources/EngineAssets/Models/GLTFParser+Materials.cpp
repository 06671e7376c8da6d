/*
 * Turns the glTF records for images, samplers, textures and materials into the engine's import
 * structs. Links stay indices rather than pointers: a material slot names a texture, and a texture
 * names an image and carries its sampler by value. An index is checked by the method that follows
 * or stores it, so `image` relies on its caller for a valid one. Image bytes are loaded in `image`
 * alone. Broken data throws `GLTFError`, while content the engine can do without goes to `warn`.
 */
#include "EngineAssets/Models/GLTFParser.h"

#include <string>

namespace quarn {

namespace {

// The text after the last "." of the last path component; empty without one.
std::string_view uriExtension(std::string_view uri) {
    // The slash is found first so that a dot in a folder name doesn't count: "v1.2/wood" gives
    // nothing, "v1.2/wood.png" gives "png". The result points into `uri` and must not outlive it.
    std::size_t slash = uri.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
    std::size_t dot = last.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
}

std::string materialNumber(int64_t value) { return std::to_string(value); }

} // namespace

ImportedImage GLTFParser::image(int64_t index) {
    // Neither the index nor the presence of `document.images` is checked here; both must hold
    // before the call.
    const GLTFDocument::Image& record = (*document.images)[std::size_t(index)];
    const std::string what = "image " + materialNumber(index);
    ImportedImage out;
    out.name = record.name;
    if (record.uri) {
        const ResourceResolver::Resource& loaded = resource(*record.uri, what);
        const std::string& uri = *record.uri;
        // For a data URI only the header is kept, since the payload is already in `data`:
        // "data:image/png;base64,AAAA" becomes "data:image/png;base64". Without a comma the whole
        // string stays.
        out.uri = uri.starts_with("data:") ? uri.substr(0, uri.find(',')) : uri;
        // Each image holds a copy of its own, so one resource named by
        // thousands of images is charged thousands of times.
        budget.charge(loaded.bytes->size());
        out.data = *loaded.bytes;
        // The first source to give a type wins: the record, then the loaded resource, then the
        // file extension, and last the bytes themselves.
        out.mimeType = record.mimeType;
        if (!out.mimeType) out.mimeType = loaded.mimeType;
        if (!out.mimeType) out.mimeType = mimeType(uriExtension(uri));
        if (!out.mimeType) out.mimeType = sniffMimeType(out.data);
        return out;
    }
    // Reached only without a uri, so a record that has both is read from its uri.
    if (!record.bufferView) throw GLTFError::invalidData(what + " has neither a uri nor a bufferView");
    BufferViewData view = bufferView(*record.bufferView);
    // As with a uri, the bytes are charged before the copy that owns them is made.
    budget.charge(view.bytes.size());
    out.data.assign(view.bytes.begin(), view.bytes.end());
    // A buffer view has no file name to go by, so an undeclared type is worked out from the bytes
    // at once.
    out.mimeType = record.mimeType ? record.mimeType : sniffMimeType(out.data);
    return out;
}

ImportedSampler GLTFParser::sampler(const GLTFDocument::Sampler& record, int64_t index) {
    const std::string what = "sampler " + materialNumber(index);
    // Shared by both axes. An absent code means repeat, and an unknown one throws rather than
    // falling back to it.
    auto wrap = [&](const std::optional<int64_t>& code) {
        if (!code || *code == 10497) return SamplerAddressMode::repeat;
        if (*code == 33071) return SamplerAddressMode::clampToEdge;
        if (*code == 33648) return SamplerAddressMode::mirrorRepeat;
        throw GLTFError::invalidData(what + " has unknown wrap mode " + materialNumber(*code));
    };
    SamplerAddressMode wrapU = wrap(record.wrapS);
    SamplerAddressMode wrapV = wrap(record.wrapT);
    SamplerFilter mag = SamplerFilter::linear;
    if (record.magFilter) {
        if (*record.magFilter == 9728) mag = SamplerFilter::nearest;
        else if (*record.magFilter != 9729)
            throw GLTFError::invalidData(what + " has unknown magFilter " + materialNumber(*record.magFilter));
    }
    // These two stand when the record has no minFilter, and equal what code 9987 selects.
    SamplerFilter min = SamplerFilter::linear;
    SamplerMipFilter mip = SamplerMipFilter::linear;
    if (record.minFilter) {
        // One glTF code sets two engine filters: within a mip level and between levels. For
        // example, 9985 is linear within a level but picks the nearest level, while 9728 and 9729
        // turn mip levels off.
        switch (*record.minFilter) {
        case 9728: min = SamplerFilter::nearest, mip = SamplerMipFilter::none; break;
        case 9729: min = SamplerFilter::linear, mip = SamplerMipFilter::none; break;
        case 9984: min = SamplerFilter::nearest, mip = SamplerMipFilter::nearest; break;
        case 9985: min = SamplerFilter::linear, mip = SamplerMipFilter::nearest; break;
        case 9986: min = SamplerFilter::nearest, mip = SamplerMipFilter::linear; break;
        case 9987: min = SamplerFilter::linear, mip = SamplerMipFilter::linear; break;
        default: throw GLTFError::invalidData(what + " has unknown minFilter " + materialNumber(*record.minFilter));
        }
    }
    return ImportedSampler(mag, min, mip, wrapU, wrapV);
}

ImportedTexture GLTFParser::texture(int64_t index, const GLTFDocument::Texture& record) {
    const std::string what = "texture " + materialNumber(index);
    // The same settings `sampler` returns for a record with all fields absent, so a texture
    // without a sampler and one with an empty sampler look alike.
    ImportedSampler made(SamplerFilter::linear, SamplerFilter::linear, SamplerMipFilter::linear,
                         SamplerAddressMode::repeat, SamplerAddressMode::repeat);
    if (record.sampler) {
        int64_t s = *record.sampler;
        // The range is tested on the signed value, because a negative index cast to `size_t` would
        // turn into a huge one.
        if (!document.samplers || s < 0 || s >= int64_t(document.samplers->size()))
            throw GLTFError::invalidData(what + " uses sampler " + materialNumber(s) + ", which doesn't exist");
        made = sampler((*document.samplers)[std::size_t(s)], s);
        // Only a warning: both modes are still stored in the result.
        if (made.wrapU != made.wrapV)
            warn("Sampler " + materialNumber(s) +
                 " has different U and V wrap modes; the engine uses the U mode for both");
    }
    std::optional<int64_t> image;
    // A texture without a source is still returned, with an empty `image`, so users of the result
    // must handle that case.
    if (!record.source) {
        warn("Texture " + materialNumber(index) + " has no supported image source");
    } else {
        int64_t source = *record.source;
        if (!document.images || source < 0 || source >= int64_t(document.images->size()))
            throw GLTFError::invalidData(what + " uses image " + materialNumber(source) + ", which doesn't exist");
        image = source;
    }
    return ImportedTexture(record.name, image, made);
}

std::optional<TextureReference> GLTFParser::textureReference(const std::optional<GLTFDocument::TextureInfo>& info,
                                                             int64_t material, std::string_view slot) {
    // An unused slot is normal and gives an empty reference without a warning.
    if (!info) return std::nullopt;
    const std::string where = "material " + materialNumber(material) + " " + std::string(slot);
    if (!document.textures || info->index < 0 || info->index >= int64_t(document.textures->size()))
        throw GLTFError::invalidData(where + " uses texture " + materialNumber(info->index) + ", which doesn't exist");
    TextureReference out;
    out.texture = info->index;
    out.texCoord = info->texCoord.value_or(0);
    if (info->extensions && info->extensions->KHR_texture_transform) {
        const GLTFDocument::TextureTransform& t = *info->extensions->KHR_texture_transform;
        // `vector` is told the expected length, and the indexing below relies on it.
        std::optional<std::vector<float>> offset = vector(t.offset, 2, "KHR_texture_transform offset");
        std::optional<std::vector<float>> scale = vector(t.scale, 2, "KHR_texture_transform scale");
        // Absent parts become the identity: offset (0, 0), rotation 0, scale (1, 1). The
        // transform's own texCoord stays optional, so that "not given" differs from set 0.
        out.transform = TextureTransform(offset ? vec2((*offset)[0], (*offset)[1]) : vec2(0, 0), t.rotation.value_or(0),
                                         scale ? vec2((*scale)[0], (*scale)[1]) : vec2(1, 1), t.texCoord);
    }
    // A texCoord in the transform overrides the one in the texture info: info 0 with transform 1
    // uses set 1. The warning must look at the set that takes effect.
    int64_t set = out.transform && out.transform->texCoord ? *out.transform->texCoord : out.texCoord;
    if (set >= 2)
        warn("Material " + materialNumber(material) + " " + std::string(slot) + " uses TEXCOORD_" +
             materialNumber(set) + "; only TEXCOORD_0 and TEXCOORD_1 are imported");
    return out;
}

ImportedMaterial GLTFParser::material(int64_t index, const GLTFDocument::Material& record) {
    const std::string what = "material " + materialNumber(index);
    // Fields that are assigned only under a condition below, such as the base color and the alpha
    // mode, otherwise keep the values `ImportedMaterial` starts with.
    ImportedMaterial out(record.name);
    if (const auto& pbr = record.pbrMetallicRoughness) {
        if (std::optional<std::vector<float>> c = vector(pbr->baseColorFactor, 4, what + " baseColorFactor"))
            out.baseColorFactor = vec4((*c)[0], (*c)[1], (*c)[2], (*c)[3]);
        out.baseColorTexture = textureReference(pbr->baseColorTexture, index, "baseColorTexture");
        // The fallback of 1 applies when the block exists but omits the factor; without the block
        // this line isn't reached.
        out.metallicFactor = pbr->metallicFactor.value_or(1);
        out.roughnessFactor = pbr->roughnessFactor.value_or(1);
        out.metallicRoughnessTexture = textureReference(pbr->metallicRoughnessTexture, index, "metallicRoughnessTexture");
    }
    out.normalTexture = textureReference(record.normalTexture, index, "normalTexture");
    // The scale sits in the record's texture info and has no place in `TextureReference`, so it is
    // read separately. The occlusion strength is handled the same way.
    out.normalScale = record.normalTexture ? record.normalTexture->scale.value_or(1) : 1;
    out.occlusionTexture = textureReference(record.occlusionTexture, index, "occlusionTexture");
    out.occlusionStrength = record.occlusionTexture ? record.occlusionTexture->strength.value_or(1) : 1;
    out.emissiveTexture = textureReference(record.emissiveTexture, index, "emissiveTexture");
    if (std::optional<std::vector<float>> e = vector(record.emissiveFactor, 3, what + " emissiveFactor"))
        out.emissiveFactor = vec3((*e)[0], (*e)[1], (*e)[2]);
    if (record.extensions && record.extensions->KHR_materials_emissive_strength)
        out.emissiveStrength = record.extensions->KHR_materials_emissive_strength->emissiveStrength.value_or(1);
    // The match is exact and case-sensitive, so "mask" throws.
    if (record.alphaMode) {
        const std::string& mode = *record.alphaMode;
        if (mode == "OPAQUE") out.alphaMode = AlphaMode::opaque;
        else if (mode == "MASK") out.alphaMode = AlphaMode::mask;
        else if (mode == "BLEND") out.alphaMode = AlphaMode::blend;
        else throw GLTFError::invalidData(what + " has unknown alphaMode " + mode);
    }
    // Set for every alpha mode, not just mask.
    out.alphaCutoff = record.alphaCutoff.value_or(0.5f);
    out.doubleSided = record.doubleSided.value_or(false);
    // The extension's presence alone switches lighting off; none of its contents are read.
    out.unlit = record.extensions && record.extensions->KHR_materials_unlit.has_value();
    return out;
}

} // namespace quarn
