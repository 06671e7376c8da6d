#include "Engine/Cooking/CookPlan.h"

#include "EngineAssets/Paths/PathBuild.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unordered_set>

namespace quarn {

namespace {

constexpr std::size_t cookIDLength = 32;

/// How scanned files are read: "$entity" objects and "inf"/"nan" strings
/// stay the plain JSON they are, as a scene's own reader treats them.
JSONValueParser::Options cookScanOptions() {
    JSONValueParser::Options options;
    options.entityReferences = false;
    options.nonFiniteStrings = false;
    return options;
}

/// The path walk over one file: values wait on an explicit stack, each
/// with the document it belongs to and how many strings deep that document
/// was found. A document parsed from a string is freed as soon as nothing
/// of it waits, so a chain of nested strings holds about two at a time.
class CookPathScan {
public:
    explicit CookPathScan(const std::unordered_map<std::string, AssetID>& table) : table_(table) {}

    std::vector<AssetID> run(const JSONValue& root) {
        // Slot 0 is the caller's document, never freed here.
        documents_.emplace_back();
        pending_.push_back(1);
        stack_.push_back({&root, 0, 0});
        while (!stack_.empty()) {
            const Item item = stack_.back();
            stack_.pop_back();
            const JSONValue& value = *item.value;
            if (const JSONArray* array = value.asArray()) {
                for (std::size_t i = array->size(); i-- > 0;)
                    stack_.push_back({&(*array)[i], item.document, item.level});
                pending_[item.document] += array->size();
            } else if (const JSONObject* object = value.asObject()) {
                // Members are kept in ascending key order; pushed backwards,
                // they come off the stack in that order.
                for (const JSONMember* member = object->end(); member != object->begin();) {
                    --member;
                    stack_.push_back({&member->value, item.document, item.level});
                }
                pending_[item.document] += object->size();
            } else if (const std::string* text = value.asString()) {
                visit(*text, item.level);
            }
            if (--pending_[item.document] == 0 && item.document != 0) release(item.document);
        }
        return std::move(found_);
    }

private:
    struct Item {
        const JSONValue* value;
        uint32_t document;
        uint32_t level;
    };

    const std::unordered_map<std::string, AssetID>& table_;
    std::vector<Item> stack_;
    std::vector<std::unique_ptr<JSONValue>> documents_;
    std::vector<std::size_t> pending_;
    std::vector<uint32_t> freeSlots_;
    std::vector<AssetID> found_;
    std::string key_;

    void visit(const std::string& text, uint32_t level) {
        if (!text.empty() && (text[0] == '{' || text[0] == '[') && level < CookPlan::maxStringNesting) {
            try {
                auto document = std::make_unique<JSONValue>(JSONValueParser::parse(text, cookScanOptions()));
                const uint32_t slot = take(std::move(document));
                stack_.push_back({documents_[slot].get(), slot, level + 1});
                return;
            } catch (const JSONValueParser::ParseError&) {
                // Not JSON after all: an ordinary string.
            }
        }
        lookUp(text);
    }

    void lookUp(const std::string& text) {
        if (text.find('.') == std::string::npos || text.starts_with(AssetReference::scheme)) return;
        const std::unordered_map<std::string, AssetID>::const_iterator hit = [&] {
            if (!text.starts_with("Assets/")) return table_.find(text);
            // The key is copied into storage kept between strings.
            key_.assign(text, 7);
            return table_.find(key_);
        }();
        if (hit != table_.end()) found_.push_back(hit->second);
    }

    uint32_t take(std::unique_ptr<JSONValue> document) {
        uint32_t slot;
        if (!freeSlots_.empty()) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
            documents_[slot] = std::move(document);
        } else {
            slot = uint32_t(documents_.size());
            documents_.push_back(std::move(document));
            pending_.push_back(0);
        }
        pending_[slot] = 1;
        return slot;
    }

    void release(uint32_t slot) {
        documents_[slot].reset();
        freeSlots_.push_back(slot);
    }
};

} // namespace

std::vector<AssetID> CookPlan::references(std::span<const uint8_t> bytes) {
    std::vector<AssetID> ids;
    constexpr std::string_view scheme = AssetReference::scheme;
    const std::size_t n = bytes.size();
    if (n < scheme.size() + cookIDLength) return ids;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    // A match counts only when its 32 characters fit: the last start that can.
    const std::size_t last = n - scheme.size() - cookIDLength;
    // Invalid UTF-8 holds no hexadecimal digit, so the bytes are read as they are.
    auto take = [&](std::size_t at) {
        if (std::optional<AssetID> id = AssetID::parse(std::string_view(data + at + scheme.size(), cookIDLength)))
            ids.push_back(*id);
    };
    // "asset:" cannot overlap itself, so every occurrence is a place where a
    // scan resuming six bytes after each match stops: they are taken in order.
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen starts at a time: where the first and the last byte of the
    // scheme both match, the four between are compared.
    const __m128i first = _mm_set1_epi8(scheme.front()), lastByte = _mm_set1_epi8(scheme.back());
    for (; i + 15 <= last; i += 16) {
        const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + scheme.size() - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atLast, lastByte))));
        while (mask != 0) {
            const std::size_t at = i + std::size_t(std::countr_zero(mask));
            if (std::memcmp(data + at + 1, scheme.data() + 1, scheme.size() - 2) == 0) take(at);
            mask &= mask - 1;
        }
    }
#endif
    while (i <= last) {
        const void* hit = ::memmem(data + i, last + scheme.size() - i, scheme.data(), scheme.size());
        if (!hit) break;
        const std::size_t at = std::size_t(static_cast<const char*>(hit) - data);
        take(at);
        i = at + scheme.size();
    }
    return ids;
}

std::vector<AssetID> CookPlan::pathReferences(std::span<const uint8_t> bytes,
                                              const std::unordered_map<std::string, AssetID>& assetsByPath) {
    if (assetsByPath.empty()) return {};
    JSONValue root;
    try {
        root = JSONValueParser::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                      cookScanOptions());
    } catch (const JSONValueParser::ParseError&) {
        return {};
    }
    return CookPathScan(assetsByPath).run(root);
}

std::vector<AssetID> CookPlan::pathReferencesInValue(const JSONValue& value,
                                                     const std::unordered_map<std::string, AssetID>& assetsByPath) {
    if (assetsByPath.empty()) return {};
    return CookPathScan(assetsByPath).run(value);
}

std::vector<AssetID> CookPlan::referencesInValue(const JSONValue& value) {
    std::vector<AssetID> ids;
    // Keys and values in the order a writer puts them down; an explicit
    // stack, however deep the value nests.
    struct Item {
        const JSONValue* value;
        const std::string* key;
    };
    std::vector<Item> stack{{&value, nullptr}};
    auto scan = [&](const std::string& text) {
        if (text.find(AssetReference::scheme) == std::string::npos) return;
        const std::vector<AssetID> found = references(std::string_view(text));
        ids.insert(ids.end(), found.begin(), found.end());
    };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.key) {
            scan(*item.key);
        } else if (const std::string* text = item.value->asString()) {
            scan(*text);
        } else if (const JSONArray* array = item.value->asArray()) {
            for (std::size_t i = array->size(); i-- > 0;) stack.push_back({&(*array)[i], nullptr});
        } else if (const JSONObject* object = item.value->asObject()) {
            for (const JSONMember* member = object->end(); member != object->begin();) {
                --member;
                stack.push_back({&member->value, nullptr});
                stack.push_back({nullptr, &member->key});
            }
        }
    }
    return ids;
}

std::vector<AssetID> CookPlan::unique(const std::vector<AssetID>& ids) {
    std::vector<AssetID> kept;
    kept.reserve(ids.size());
    std::unordered_set<AssetID> seen;
    seen.reserve(ids.size());
    for (const AssetID& id : ids)
        if (seen.insert(id).second) kept.push_back(id);
    return kept;
}

std::optional<AssetID> CookPlan::pathTerrain(const Source& source) const {
    try {
        // Beneath Assets and without a link, as the database reads sources.
        const ConfinedFolder assets =
            ConfinedFolder::open(assetsURL.parent_path()).folder(assetsURL.filename().string());
        const std::vector<uint8_t> bytes = assets.read(source.path);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const PathBuild build = AssetJSON::decodeFile<PathBuild>(text);
        if (!build.terrain.isOn()) return std::nullopt;
        std::string_view key = utf8::trimmingSpacesAndTabs(build.terrain.asset);
        if (key.starts_with("Assets/")) key.remove_prefix(7);
        auto hit = assetsByPath.find(std::string(key));
        if (hit == assetsByPath.end()) return std::nullopt;
        return hit->second;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quarn
