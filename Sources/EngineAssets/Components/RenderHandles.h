#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Files/AssetReference.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

namespace detail {
/// What the three render handles share: one key string, kept exactly as
/// given (no trimming, no case folding), written in JSON as that bare
/// string. `Tag` keeps the three types apart, so a mesh handle never
/// converts to a material handle.
template <class Tag>
struct KeyHandle {
    std::string key;

    KeyHandle() = default;
    explicit KeyHandle(std::string key) : key(std::move(key)) {}
    explicit KeyHandle(const char* key) : key(key) {}
    /// The handle naming that asset: its key is the reference's text form.
    explicit KeyHandle(const AssetReference& reference) : key(reference.description()) {}

    /// The key read as "asset:" + 32 hex digits (+ "#" sub-asset); none for
    /// any other key.
    std::optional<AssetReference> assetReference() const { return AssetReference::parse(key); }
    /// "mesh 'cube'", "material 'default'", "texture ''".
    std::string description() const { return std::string(Tag::word) + " '" + key + "'"; }

    bool operator==(const KeyHandle&) const = default;

    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(key); }
    /// A JSON string; anything else is a type mismatch.
    static KeyHandle decode(Decoder& decoder) {
        return KeyHandle(decoder.singleValueContainer().decode<std::string>());
    }
    static constexpr bool reflectedAsString = true;
};
} // namespace detail

struct MeshHandleTag {
    static constexpr const char* word = "mesh";
};
struct MaterialHandleTag {
    static constexpr const char* word = "material";
};
struct TextureHandleTag {
    static constexpr const char* word = "texture";
};

/// Names a mesh by key: a built-in name, a key registered with the renderer,
/// or an asset reference's text. Whether it resolves is the renderer's concern.
struct MeshHandle : detail::KeyHandle<MeshHandleTag> {
    using KeyHandle::KeyHandle;
    static const MeshHandle cube, plane, sphere, cylinder, capsule, cone, torus;

    bool operator==(const MeshHandle&) const = default;
    static MeshHandle decode(Decoder& decoder) { return MeshHandle(KeyHandle::decode(decoder).key); }
};

/// Names a material by key; "default" is the renderer's default material.
struct MaterialHandle : detail::KeyHandle<MaterialHandleTag> {
    using KeyHandle::KeyHandle;
    static const MaterialHandle default_;

    bool operator==(const MaterialHandle&) const = default;
    static MaterialHandle decode(Decoder& decoder) { return MaterialHandle(KeyHandle::decode(decoder).key); }
};

/// Names a texture by key; there is no built-in texture key.
struct TextureHandle : detail::KeyHandle<TextureHandleTag> {
    using KeyHandle::KeyHandle;

    bool operator==(const TextureHandle&) const = default;
    static TextureHandle decode(Decoder& decoder) { return TextureHandle(KeyHandle::decode(decoder).key); }
};

inline const MeshHandle MeshHandle::cube{"cube"};
inline const MeshHandle MeshHandle::plane{"plane"};
inline const MeshHandle MeshHandle::sphere{"sphere"};
inline const MeshHandle MeshHandle::cylinder{"cylinder"};
inline const MeshHandle MeshHandle::capsule{"capsule"};
inline const MeshHandle MeshHandle::cone{"cone"};
inline const MeshHandle MeshHandle::torus{"torus"};
inline const MaterialHandle MaterialHandle::default_{"default"};

} // namespace quarn

// A handle hashes exactly as its key, so it serves as a key like the string.
template <>
struct std::hash<quarn::MeshHandle> {
    size_t operator()(const quarn::MeshHandle& h) const noexcept { return std::hash<std::string>()(h.key); }
};
template <>
struct std::hash<quarn::MaterialHandle> {
    size_t operator()(const quarn::MaterialHandle& h) const noexcept { return std::hash<std::string>()(h.key); }
};
template <>
struct std::hash<quarn::TextureHandle> {
    size_t operator()(const quarn::TextureHandle& h) const noexcept { return std::hash<std::string>()(h.key); }
};
