#include "EngineScene/Files/AssetID.h"

#include "EngineCore/SecureRandom.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Files/SubAssetNamer.h"
#include "EngineScene/JSON/HexText.h"

#include <cstdio>

namespace quarn {

AssetID AssetID::random() {
    uint64_t high = secureRandom64();
    uint64_t low = secureRandom64();
    return AssetID(high, low);
}

std::optional<AssetID> AssetID::parse(std::string_view text) {
    // The common form, 32 digits without dashes, is read in place.
    if (text.size() == 32 && text.find('-') == std::string_view::npos) {
        std::optional<uint64_t> high = hex::value(text.substr(0, 16));
        std::optional<uint64_t> low = hex::value(text.substr(16));
        if (!high || !low) return std::nullopt;
        return AssetID(*high, *low);
    }
    // On the stack: a scan parses ten thousand of these.
    char digits[32];
    std::size_t count = 0;
    for (char c : text) {
        if (c == '-') continue;
        if (count == 32) return std::nullopt;
        digits[count++] = c;
    }
    if (count != 32) return std::nullopt;
    std::optional<uint64_t> high = hex::value(std::string_view(digits, 16));
    std::optional<uint64_t> low = hex::value(std::string_view(digits + 16, 16));
    if (!high || !low) return std::nullopt;
    return AssetID(*high, *low);
}

std::string AssetID::description() const { return hex::text128(high, low); }

void AssetID::encode(Encoder& encoder) const { encoder.singleValueContainer().encode(description()); }

AssetID AssetID::decode(Decoder& decoder) {
    std::string text = decoder.singleValueContainer().decode<std::string>();
    if (std::optional<AssetID> id = parse(text)) return *id;
    if (std::optional<AssetReference> ref = AssetReference::parse(text); ref && !ref->subAsset) return ref->asset;
    throw DecodingError::dataCorrupted(decoder.codingPath(), "Bad asset id '" + text + "'");
}

std::optional<AssetReference> AssetReference::parse(std::string_view text) {
    if (!text.starts_with(scheme)) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    std::size_t hash = rest.find('#');
    std::optional<AssetID> id = AssetID::parse(rest.substr(0, hash));
    if (!id) return std::nullopt;
    AssetReference ref(*id);
    if (hash != std::string_view::npos && hash + 1 < rest.size()) ref.subAsset = std::string(rest.substr(hash + 1));
    return ref;
}

std::string AssetReference::description() const {
    std::string text(scheme);
    text += asset.description();
    if (subAsset) {
        text += '#';
        text += *subAsset;
    }
    return text;
}

void AssetReference::encode(Encoder& encoder) const { encoder.singleValueContainer().encode(description()); }

AssetReference AssetReference::decode(Decoder& decoder) {
    std::string text = decoder.singleValueContainer().decode<std::string>();
    if (std::optional<AssetReference> ref = parse(text)) return *ref;
    if (std::optional<AssetID> id = AssetID::parse(text)) return AssetReference(*id);
    throw DecodingError::dataCorrupted(decoder.codingPath(), "Bad asset reference '" + text + "'");
}

std::weak_ordering AssetReference::operator<=>(const AssetReference& other) const {
    if (auto c = asset <=> other.asset; c != 0) return c;
    std::string_view mine = subAsset ? std::string_view(*subAsset) : std::string_view();
    std::string_view theirs = other.subAsset ? std::string_view(*other.subAsset) : std::string_view();
    int c = mine.compare(theirs);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

std::string SubAssetNamer::id(std::string_view kind, std::optional<std::string_view> name, int64_t index) {
    std::string_view trimmed = name ? utf8::trimmingWhiteSpace(*name) : std::string_view();
    std::string base(kind);
    base += '/';
    if (trimmed.empty()) {
        base += std::to_string(index);
    } else {
        base += trimmed;
    }
    std::string result = base;
    for (int64_t n = 2; taken.contains(result); ++n) result = base + "~" + std::to_string(n);
    taken.insert(result);
    return result;
}

} // namespace quarn
