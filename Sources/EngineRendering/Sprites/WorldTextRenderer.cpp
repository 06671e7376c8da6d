/*
 * Lays out the texts of a world as glyph quads and draws them from far to near in an open render
 * pass. prepare() collects the visible texts into items_, reuses cached geometry while its layout
 * inputs stay the same and uploads new glyphs; draw() sorts those items for one eye and draws them
 * page by page. A change to a text shows only after another prepare(), while one prepare() can
 * serve several draws with different views. Named fonts come from the project's own files and fall
 * back to the bundled one. Failures to load a font, upload glyphs or make a pipeline are printed,
 * not thrown.
 */
#include "EngineRendering/Sprites/WorldTextRenderer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace quarn {

namespace {

void worldTextToStandardOutput(const std::string& line) {
    // Text and newline go out in one write, so other output to the stream cannot fall between
    // them.
    std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

bool worldTextMatrixIsFinite(const Mat4& m) {
    for (const vec4* c : {&m.c0, &m.c1, &m.c2, &m.c3})
        if (!std::isfinite(c->x) || !std::isfinite(c->y) || !std::isfinite(c->z) || !std::isfinite(c->w)) return false;
    return true;
}

// A name that could climb out of a folder or smuggle a terminator is never
// turned into a path.
bool worldTextFontNameIsSafe(std::string_view name) {
    // Any two dots in a row are refused, so a name such as "a..b.ttf" is turned down as well.
    if (name.find("..") != std::string_view::npos) return false;
    // Read as unsigned, so the bytes of non-ASCII UTF-8 names, 0x80 and above, do not become
    // negative and fail the test against 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// The file itself (links resolved) when it is a regular file inside `root`.
std::optional<std::filesystem::path> worldTextConfinedFile(const std::filesystem::path& file,
                                                           const std::filesystem::path& root) {
    std::error_code error;
    // Fails for a file that does not exist, so a missing candidate ends here. Root and file are
    // both resolved, which lets the comparison below judge a link by its target.
    const std::filesystem::path real = std::filesystem::canonical(file, error);
    if (error) return std::nullopt;
    const std::filesystem::path base = std::filesystem::canonical(root, error);
    if (error) return std::nullopt;
    // Compared by path component, not by character: "/game/assets2/a.ttf" is not inside
    // "/game/assets" although the text begins alike. The root has to be used up with something
    // left over, so the root itself is refused.
    auto [baseEnd, realAt] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    if (baseEnd != base.end() || realAt == real.end()) return std::nullopt;
    if (!std::filesystem::is_regular_file(real, error) || error) return std::nullopt;
    return real;
}

} // namespace

WorldTextRenderer::LayoutKey WorldTextRenderer::LayoutKey::of(const TextMesh& mesh) {
    return {mesh.text, mesh.font, mesh.size, mesh.alignment, mesh.verticalAlignment, mesh.lineSpacing, mesh.maxWidth};
}

// Compares exactly the fields that of() stores; a new field that affects the layout belongs in
// both, or stale geometry is reused. Colour, opacity, outline and glow are absent because
// DrawUniforms carries them, so animating those costs no new layout.
bool WorldTextRenderer::LayoutKey::matches(const TextMesh& mesh) const {
    return text == mesh.text && font == mesh.font && size == mesh.size && alignment == mesh.alignment &&
           verticalAlignment == mesh.verticalAlignment && lineSpacing == mesh.lineSpacing && maxWidth == mesh.maxWidth;
}

WorldTextRenderer::DrawUniforms WorldTextRenderer::DrawUniforms::of(const TextMesh& mesh, const Mat4& model) {
    DrawUniforms u;
    u.model = model;
    // The axes are placeholders that draw() replaces with the view's, keeping w, which holds the
    // billboard flag here and the single-sided flag in up.
    u.right = {1, 0, 0, mesh.billboard ? 1.0f : 0.0f};
    u.up = {0, 1, 0, mesh.doubleSided ? 0.0f : 1.0f};
    // Only the upper end is capped, as prepare() has already dropped texts whose opacity is not
    // above zero.
    u.color = {mesh.color.x, mesh.color.y, mesh.color.z, std::min(mesh.opacity, 1.0f)};
    const vec3 emissive = mesh.emissiveColor * mesh.emissiveStrength;
    u.emissive = {emissive.x, emissive.y, emissive.z, 0};
    // A zero, negative or NaN width gives 0; a large one is held to maxEffectSize before scaling.
    // The glow size below is treated alike.
    const float outline = mesh.outlineWidth > 0 ? 4 * std::min(mesh.outlineWidth, TextMesh::maxEffectSize) : 0;
    u.outlineColor = {mesh.outlineColor.x, mesh.outlineColor.y, mesh.outlineColor.z, outline};
    // The glow takes the emissive colour if any channel is non-zero, otherwise the text's colour.
    // Emissive (1, 0, 0) at strength 2 with a glow strength of 0.5 glows as (1, 0, 0).
    const bool glowsEmissive = emissive.x != 0 || emissive.y != 0 || emissive.z != 0;
    const vec3 glow = (glowsEmissive ? emissive : mesh.color) * mesh.glowStrength;
    const float glowReach = mesh.glowSize > 0 ? 4 * std::min(mesh.glowSize, TextMesh::maxEffectSize) : 0;
    u.glowColor = {glow.x, glow.y, glow.z, glowReach};
    return u;
}

WorldTextRenderer::WorldTextRenderer(std::shared_ptr<RenderDevice> device, const ResourceBundle& bundle)
    : print(worldTextToStandardOutput), atlas_(512), device_(std::move(device)),
      shader_(ShaderSource::load("text3d", "text3d", bundle, "Shaders")) {
    assertMainThread("WorldTextRenderer.init");
    sampler_ = device_->makeSampler(
        SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
}

std::array<uint64_t, 6> WorldTextRenderer::preparedStamp(const World& world, const AssetDatabase* assets) const {
    const auto* meshes = world.existingStore<TextMesh>();
    const auto* globals = world.existingStore<GlobalTransform>();
    // The identity tells a replaced store from the old one even if their write counts agree; a
    // missing store counts as 0. The database enters by address, so passing another one, or none,
    // also forces a fresh prepare.
    return {meshes ? meshes->identity() : 0, meshes ? meshes->writeCount() : 0,
            globals ? globals->identity() : 0, globals ? globals->writeCount() : 0,
            uint64_t(fontRevision_), uint64_t(reinterpret_cast<uintptr_t>(assets))};
}

void WorldTextRenderer::prepare(World& world, const AssetDatabase* assets) {
    assertMainThread("WorldTextRenderer.prepare");
    // Nothing a text or its placement depends on was written: last frame's
    // items stand, and nothing is looked up or laid out again.
    const std::array<uint64_t, 6> stamp = preparedStamp(world, assets);
    if (preparedValid_ && stamp == prepared_) return;
    // Stays false until the new items are complete, so an exception during layout makes the next
    // call start over instead of trusting half a list.
    preparedValid_ = false;
    items_.clear();
    const uint64_t seenAt = ++prepares_;
    size_t seen = 0;
    bool complete = true;
    world.query<TextMesh, GlobalTransform>([&](Entity entity, const TextMesh& mesh, const GlobalTransform& global) {
        // Texts dropped here do not count as seen, so a hidden text can lose its cached geometry
        // below and is laid out again when it returns.
        if (!mesh.isVisible || !(mesh.opacity > 0) || mesh.text.empty()) return;
        // Nothing non-finite reaches the layout, the sort or the GPU.
        if (!worldTextMatrixIsFinite(global.matrix) || !std::isfinite(mesh.size) ||
            !std::isfinite(mesh.lineSpacing) || !std::isfinite(mesh.maxWidth))
            return;
        ++seen;
        std::shared_ptr<const TextMeshGeometry> geometry;
        auto found = cache_.find(entity);
        if (found != cache_.end()) {
            // Marked even if the key no longer matches, which keeps the entry through the sweep
            // when no font can be resolved.
            found->second.seenAt = seenAt;
            if (found->second.key.matches(mesh) && found->second.fontRevision == fontRevision_)
                geometry = found->second.geometry;
        }
        if (!geometry) {
            std::shared_ptr<const Font> resolved = font(mesh.font, assets);
            if (!resolved) {
                complete = false;
                return;
            }
            // Layout is handed atlas_ for its glyphs, so the upload has to wait until the query
            // has gone through all texts.
            geometry = std::make_shared<const TextMeshGeometry>(mesh, resolved, atlas_);
            cache_[entity] = Cached{LayoutKey::of(mesh), geometry, fontRevision_, seenAt};
        }
        // Tested after caching, so a text that yields no glyphs is not laid out again on each
        // prepare.
        if (geometry->glyphCount == 0) return;
        const Mat4& m = global.matrix;
        items_.push_back({DrawUniforms::of(mesh, m), vec3{m.c3.x, m.c3.y, m.c3.z}, std::move(geometry)});
    });
    // A text that is gone or hidden leaves an entry with an older seenAt. Without such entries the
    // cache cannot outnumber the texts seen, and the sweep is skipped; 3 entries against 2 seen
    // texts start it.
    if (seen < cache_.size()) std::erase_if(cache_, [&](const auto& entry) { return entry.second.seenAt != seenAt; });
    // A text left out for want of a font, or a failed upload, is tried again
    // by the next prepare.
    prepared_ = stamp;
    preparedValid_ = complete;
    if (items_.empty()) return;
    try {
        atlas_.uploadDirtyPages(*device_);
    } catch (const std::exception& error) {
        // The items stay, and draw() passes over pages without a texture; clearing the flag brings
        // the next prepare() back to the upload.
        preparedValid_ = false;
        print(std::string("TextMesh: glyph atlas upload failed: ") + loggable(error.what()));
    }
}

// Made on first use, one for each depth direction, and kept. A failure is not kept, so the next
// draw() with items tries again and prints again.
std::shared_ptr<RenderPipeline> WorldTextRenderer::pipeline(bool reversedZ) {
    auto found = pipelines_.find(reversedZ);
    if (found != pipelines_.end()) return found->second;
    VertexLayout layout{int64_t(sizeof(WorldTextVertex)),
                        {{0, VertexFormat::float2, 0}, {1, VertexFormat::float2, int64_t(offsetof(WorldTextVertex, uv))}}};
    PipelineDescriptor d(shader_, layout);
    d.cullMode = CullMode::none;
    d.depthTest = true;
    d.depthWrite = false;
    // Strict, unlike the sprite pipelines: text at exactly the stored depth of a surface is
    // hidden.
    d.depthCompare = reversedZ ? CompareFunction::greater : CompareFunction::less;
    d.blendMode = BlendMode::alpha;
    try {
        std::shared_ptr<RenderPipeline> made = device_->makePipeline(d);
        pipelines_[reversedZ] = made;
        return made;
    } catch (const std::exception& error) {
        print(std::string("TextMesh: pipeline creation failed: ") + loggable(error.what()));
        return nullptr;
    }
}

void WorldTextRenderer::draw(RenderPass& pass, const Mat4& view, const vec3& eye, bool reversedZ) {
    assertMainThread("WorldTextRenderer.draw");
    if (items_.empty()) return;
    std::shared_ptr<RenderPipeline> made = pipeline(reversedZ);
    if (!made) return;
    order_.clear();
    order_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        const vec3 d = items_[i].position - eye;
        // The squared distance sorts the same as the distance and needs no root.
        float distance = d.x * d.x + d.y * d.y + d.z * d.z;
        // A non-finite eye still gives a total order: such items go last.
        if (std::isnan(distance)) distance = -INFINITY;
        order_.push_back({distance, i});
    }
    // Farthest first, so nearer text blends over what lies behind it. Equal distances fall back to
    // the index because std::sort is not stable: 9, 25, 9 draws items 1, 0, 2, in the same order
    // each frame.
    std::sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    pass.setPipeline(made);
    pass.setSampler(sampler_, 1, ShaderStage::fragment);
    // For a view without scale these rows are the camera's right and up axes in world space.
    const vec4 right = view.row(0), up = view.row(1);
    for (const auto& [distance, index] : order_) {
        const Item& item = items_[index];
        // A copy, so the prepared item stays free of this view and can be drawn again for another.
        DrawUniforms u = item.uniforms;
        u.right = {right.x, right.y, right.z, u.right[3]};
        u.up = {up.x, up.y, up.z, u.up[3]};
        pass.setUniformData(bytesOfValue(u), 2, ShaderStage::all);
        // The outer index of vertices is the atlas page, so a text whose glyphs lie on two pages
        // takes two draws.
        for (size_t page = 0; page < item.geometry->vertices.size(); ++page) {
            const std::vector<WorldTextVertex>& vertices = item.geometry->vertices[page];
            if (vertices.empty() || int64_t(page) >= atlas_.pageCount()) continue;
            const std::shared_ptr<GPUTexture>& texture = atlas_.texture(int64_t(page));
            if (!texture) continue;
            pass.setTexture(texture, 1, ShaderStage::fragment);
            pass.setVertexData(bytesOf(vertices), 0);
            pass.draw(int64_t(vertices.size()), 1);
        }
    }
}

std::shared_ptr<const Font> WorldTextRenderer::bundledFont() {
    // Only success is remembered. After a failure the result is null, prepare() leaves the text
    // out, and a later call tries again.
    if (bundled_) return bundled_;
    try {
        bundled_ = Font::bundledUI();
    } catch (const std::exception& error) {
        print(std::string("TextMesh: bundled font unavailable: ") + loggable(error.what()));
    }
    return bundled_;
}

std::shared_ptr<const Font> WorldTextRenderer::font(const std::string& name, const AssetDatabase* assets) {
    if (name.empty()) return bundledFont();
    auto found = fonts_.find(name);
    if (found == fonts_.end()) {
        // A null result is stored too, so a name that cannot be loaded is searched for and
        // reported once while its entry stands, and the bundled font is used from then on.
        found = fonts_.emplace(name, loadFont(name, assets)).first;
        if (!found->second)
            print("TextMesh: font '" + loggable(name) + "' could not be loaded; using the bundled font");
    }
    return found->second ? found->second : bundledFont();
}

std::vector<std::filesystem::path> WorldTextRenderer::fontCandidates(const std::string& fullName,
                                                                     const AssetDatabase* assets, int64_t& faceIndex) {
    faceIndex = 0;
    std::string name = fullName;
    // A trailing "#" and a whole number select a face: "Serif.ttc#2" becomes "Serif.ttc" with face
    // 2. With any other suffix, as in "a#b.ttf", the full name is kept and the face stays 0.
    if (size_t hash = name.rfind('#'); hash != std::string::npos) {
        const std::string_view suffix = std::string_view(name).substr(hash + 1);
        std::string_view digits = suffix;
        // The sign is taken off by hand because from_chars accepts no plus. The digit check is
        // needed as well, since from_chars would read "2x" as 2.
        if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
        int64_t value = 0;
        const bool decimal = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        // A number too large for 64 bits fails here, and the "#" remains part of the name.
        if (decimal && std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc()) {
            faceIndex = suffix.starts_with('-') ? -value : value;
            name.resize(hash);
        }
    }
    std::vector<std::filesystem::path> candidates;
    // Without a database there is no project to search, so the list is empty and font() falls back
    // to the bundled font.
    if (!worldTextFontNameIsSafe(name) || !assets || name.empty()) return candidates;
    const Project& project = assets->project();
    auto admit = [&](const std::filesystem::path& file, const std::filesystem::path& root) {
        if (auto real = worldTextConfinedFile(file, root)) candidates.push_back(*real);
    };
    // A reference that resolves to a path is the sole candidate, even if that file is refused. One
    // that does not resolve is tried below as an ordinary name.
    if (auto reference = AssetReference::parse(name)) {
        if (auto path = assets->path(reference->asset)) {
            admit(project.url(*path), project.assetsURL());
            return candidates;
        }
    }
    // Outside paths and the working directory are never tried: a scene's
    // font name reaches only files of its own project.
    if (name.starts_with('/')) admit(name, project.root);
    // Order counts, as loadFont() takes the first candidate that loads: for a relative name, the
    // assets folder goes before the project root.
    admit(project.url(name), project.assetsURL());
    if (!name.starts_with('/')) admit(project.root / name, project.root);
    return candidates;
}

std::shared_ptr<const Font> WorldTextRenderer::loadFont(const std::string& name, const AssetDatabase* assets) {
    int64_t face = 0;
    // The call sets face before the loop body runs, so every candidate is opened with the same
    // face index.
    for (const std::filesystem::path& file : fontCandidates(name, assets, face)) {
        try {
            return Font::load(file, face);
        } catch (const std::exception&) {
            // A file that is no font, or not this face, is passed over.
        }
    }
    return nullptr;
}

} // namespace quarn
