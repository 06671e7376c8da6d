/*
 * Turns scene documents into `SceneFile` values and back. `parse` makes a JSON tree of the bytes;
 * `SceneFile::decode` reads the tag and version, then the records, whose components come out typed
 * or raw depending on the `SceneDecodingContext` in the decoder's user information. Encoding
 * writes either form back under its component name. Numbering is checked on reading but not on
 * writing, so code that fills `entities` itself must keep ids equal to positions and parents ahead
 * of children.
 */
#include "EngineScene/Files/SceneFile.h"

#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineScene/Files/SceneDecodingContext.h"
#include "EngineScene/Files/SceneError.h"

namespace quarn {

// `unsupportedVersion` is given only the document's version, so the two constants have to agree on
// what this engine reads; raising one alone stops the build.
static_assert(SceneFile::currentVersion == SceneError::currentSceneVersion);

const std::string& SceneFile::format() {
    static const std::string tag = FileFormat::tag("Scene");
    return tag;
}

JSONValue SceneFile::parse(std::string_view bytes) {
    if (bytes.size() > maxDocumentBytes)
        throw DecodingError::dataCorrupted({}, "The scene document is " + std::to_string(bytes.size()) +
                                                   " bytes long, more than the " + std::to_string(maxDocumentBytes) +
                                                   " bytes a scene may have");
    return JSONValueParser::parse(bytes, {.entityReferences = false, .maxDepth = maxNestingDepth});
}

SceneFile SceneFile::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    std::optional<std::string> tag;
    try {
        tag = c.decodeIfPresent<std::string>("format");
    } catch (const DecodingError&) {
        // A tag that is not text is no tag.
    }
    if (!FileFormat::matches(tag, format())) throw SceneError::notASceneFile();
    int64_t version = c.decode<int64_t>("version");
    // Tested before the records are read, so that a newer layout is reported as a version problem
    // and not as a decoding error somewhere inside `entities`.
    if (version > currentVersion) throw SceneError::unsupportedVersion(version);
    SceneFile file;
    file.entities = c.decode<std::vector<EntityRecord>>("entities");
    for (size_t i = 0; i < file.entities.size(); ++i) {
        const EntityRecord& r = file.entities[i];
        int64_t n = int64_t(i);
        // Record 2 may name 0 or 1 as its parent but not 2 or 3, and record 0 can have none. So no
        // parent chain can loop, and one pass in order meets each parent before its children.
        if (r.id != n || (r.parent && (*r.parent < 0 || *r.parent >= n))) {
            CodingPath path = c.codingPath();
            path.emplace_back("entities");
            throw DecodingError::dataCorrupted(path, "Entity " + std::to_string(i) +
                                                         ": ids must count up from 0 and parents must come "
                                                         "before their children");
        }
    }
    return file;
}

void SceneFile::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(format(), "format");
    // Does not depend on the version that was read: a version 1 document is written back as
    // version 2.
    c.encode(currentVersion, "version");
    c.encode(entities, "entities");
}

SceneFile::EntityRecord SceneFile::EntityRecord::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    EntityRecord record;
    record.id = c.decode<int64_t>("id");
    record.parent = c.decodeIfPresent<int64_t>("parent");
    record.uid = c.decodeIfPresent<EntityID>("uid");
    const SceneDecodingContext* context = SceneDecodingContext::find(decoder.userInfo());
    KeyedDecodingContainer components = c.nestedContainer("components");
    for (const CodingKey& key : components.allKeys()) {
        const ComponentType* type = context ? context->type(key.stringValue) : nullptr;
        // A registered type that is not serialised or has no `decode` is treated like an unknown
        // name, so its data is kept instead of failing the load.
        if (type && type->isSerialized && type->decode) {
            record.components.emplace(key.stringValue, decode(*type, components, key));
        } else {
            record.components.emplace(key.stringValue, components.decode<JSONValue>(key));
        }
    }
    return record;
}

AnyComponent SceneFile::EntityRecord::decode(const ComponentType& type, KeyedDecodingContainer& components,
                                             const CodingKey& key) {
    std::unique_ptr<Decoder> member = components.superDecoder(key);
    return type.decode(*member);
}

void SceneFile::EntityRecord::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(id, "id");
    c.encodeIfPresent(parent, "parent");
    c.encodeIfPresent(uid, "uid");
    KeyedEncodingContainer out = c.nestedContainer("components");
    // The map is ordered by name, so the members go out in name order, whatever order they were
    // read in.
    for (const auto& [name, value] : components) {
        if (const AnyComponent* typed = std::get_if<AnyComponent>(&value)) {
            std::unique_ptr<Encoder> member = out.superEncoder(CodingKey(name));
            typed->encode(*member);
        } else {
            out.encode(std::get<JSONValue>(value), CodingKey(name));
        }
    }
}

} // namespace quarn
