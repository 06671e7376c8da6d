/*
 * Implements the lookups and the duplicate check on an import's list of objects. Adding goes
 * through the id set, which reads the public list on from where it last stopped. Finding scans the
 * list and returns pointers into it, which a later add may invalidate. Both compare ids by their
 * NFC forms, with a shortcut for ASCII.
 */
#include "EngineAssets/Import/ImportedAsset.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>

namespace quarn {

std::string_view EnumText<AssetKind>::name(AssetKind kind) {
    switch (kind) {
    case AssetKind::mesh: return "mesh";
    case AssetKind::material: return "material";
    case AssetKind::texture: return "texture";
    case AssetKind::prefab: return "prefab";
    case AssetKind::animation: return "animation";
    case AssetKind::animationGraph: return "animationGraph";
    }
    return "mesh";
}

// Built in place: g++ 12 warns of members it cannot see set when a
// temporary variant holding a material is moved.
AssetObject AssetObject::material(MaterialAsset material) {
    return AssetObject(std::in_place_index<1>, std::move(material));
}

namespace {
// Canonical equivalence; plain ASCII needs no normalisation.
bool sameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // NFC leaves ASCII as it is, so two differing ASCII texts cannot match. One ASCII side is not
    // enough: the Kelvin sign U+212A normalises to a plain K.
    if (utf8::isASCII(a) && utf8::isASCII(b)) return false;
    return utf8::nfc(a) == utf8::nfc(b);
}

std::string canonicalObjectID(const std::string& id) { return utf8::isASCII(id) ? id : utf8::nfc(id); }

std::string defaultName(const std::string& id) {
    // For "a/b//", `end` stops at 3 and the last slash before it is at 1, which gives "b"; "//"
    // brings `end` to 0 and the id is returned whole.
    std::size_t end = id.size();
    while (end > 0 && id[end - 1] == '/') --end;
    if (end == 0) return id;
    std::size_t start = id.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return id.substr(start, end - start);
}
} // namespace

bool ImportedObjectIDs::contains(const std::vector<ImportedObject>& objects, const std::string& id) {
    // Objects may be appended to the public list directly, or the list
    // replaced; both are caught up with here.
    if (read_ > objects.size() || (read_ > 0 && objects[read_ - 1].id != lastRead_)) {
        canonical_.clear();
        read_ = 0;
    }
    // With three of five objects already read, only the last two are normalised and inserted.
    for (; read_ < objects.size(); ++read_) canonical_.insert(canonicalObjectID(objects[read_].id));
    if (read_ > 0) lastRead_ = objects[read_ - 1].id;
    return canonical_.contains(canonicalObjectID(id));
}

void ImportedAsset::add(const std::string& id, const std::optional<std::string>& name, AssetObject value) {
    // Checked before the push, since `contains` would otherwise take in the new object and find
    // its own id.
    if (ids.contains(objects, id)) engineFatal("ImportedAsset: an object with id '" + id + "' is already present");
    objects.push_back({id, name ? *name : defaultName(id), std::move(value)});
}

const ImportedObject* ImportedAsset::object(std::string_view id) const {
    for (const ImportedObject& o : objects)
        if (sameText(o.id, id)) return &o;
    return nullptr;
}

const ImportedObject* ImportedAsset::object(const std::optional<std::string>& id, AssetKind kind) const {
    // An id that is missing or of another kind gives null, with no fallback to `main` or the first
    // of the kind.
    if (id) {
        const ImportedObject* found = object(*id);
        return found && found->kind() == kind ? found : nullptr;
    }
    if (main)
        if (const ImportedObject* found = object(*main); found && found->kind() == kind) return found;
    for (const ImportedObject& o : objects)
        if (o.kind() == kind) return &o;
    return nullptr;
}

} // namespace quarn
