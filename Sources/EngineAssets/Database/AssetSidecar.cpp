/*
 * Keeps an asset's id, importer and settings as JSON in a file beside its source. Both `read`
 * overloads differ only in how they fetch the bytes; `readSidecar` unifies their failures and
 * passes the text to `decodeText`. That tries a strict single-pass reader first and hands whatever
 * it declines to the generic JSON decoder. The strict reader may therefore refuse any input, but
 * must not accept text that the generic one would reject or read differently.
 */
#include "EngineAssets/Database/AssetSidecar.h"

#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <functional>
#include <system_error>

namespace quarn {

std::filesystem::path AssetSidecar::url(const std::filesystem::path& source) {
    // The extension is added to the whole file name instead of replacing the old one, so wood.png
    // and wood.jpg in one folder get separate sidecars.
    return source.parent_path() / (source.filename().string() + "." + std::string(fileExtension));
}

void AssetSidecar::write(const std::filesystem::path& url) const {
    writeFileAtomically(url, std::string_view(AssetJSON::encode(*this)));
}

namespace {

// One pass over the plain form sidecars are written in: an object of
// "id", "importer", "settings" and "version", each at most once, with plain
// text, a small version and settings of any shape. Anything else answers
// none and goes the generic way, which then gives the same result or error.
class PlainSidecar {
public:
    explicit PlainSidecar(std::string_view text) : text_(text) {}

    std::optional<AssetSidecar> decode() {
        skipSpace();
        if (!take('{')) return std::nullopt;
        // Held apart from `sidecar.id` so that a missing id can be told from a parsed one at the
        // end.
        std::optional<AssetID> id;
        bool hasImporter = false, hasSettings = false, hasVersion = false;
        AssetSidecar sidecar;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                std::optional<std::string_view> key = plainString();
                if (!key) return std::nullopt;
                skipSpace();
                if (!take(':')) return std::nullopt;
                skipSpace();
                if (*key == "id") {
                    std::optional<std::string_view> text = plainString();
                    // Declines a second id, a text that isn't plain and one that doesn't parse;
                    // the assignment inside the condition stores the id on success.
                    if (id || !text || !(id = AssetID::parse(*text))) return std::nullopt;
                } else if (*key == "importer") {
                    if (hasImporter) return std::nullopt;
                    // Marked before the null check, so a null followed by a second "importer"
                    // still counts as a duplicate. A null leaves the field absent.
                    hasImporter = true;
                    if (!takeNull()) {
                        std::optional<std::string_view> text = plainString();
                        if (!text) return std::nullopt;
                        sidecar.importer = std::string(*text);
                    }
                } else if (*key == "settings") {
                    if (hasSettings) return std::nullopt;
                    hasSettings = true;
                    if (!takeNull()) {
                        std::optional<JSONValue> settings = value();
                        if (!settings) return std::nullopt;
                        sidecar.settings = std::move(*settings);
                    }
                } else if (*key == "version") {
                    // Newer versions and other spellings go the generic way.
                    if (hasVersion || !smallVersion()) return std::nullopt;
                    hasVersion = true;
                } else {
                    return std::nullopt;
                }
                skipSpace();
                if (take('}')) break;
                if (!take(',')) return std::nullopt;
                // A key has to follow the comma: in `{"id":"x",}` the next `plainString` meets the
                // brace and declines.
                skipSpace();
            }
        }
        skipSpace();
        // Text after the closing brace or a missing id is declined here; `{}` gets this far and
        // fails on the id.
        if (at_ != text_.size() || !id) return std::nullopt;
        sidecar.id = *id;
        return sidecar;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool takeNull() {
        // `substr` throws for a start beyond the end, so `at_` must not exceed the text size here.
        // Only `value` can overshoot, and it then answers none, which ends the decoding. What
        // follows the four letters is checked by the caller, which accepts just space, a comma or
        // the closing brace.
        if (text_.substr(at_, 4) != "null") return false;
        at_ += 4;
        return true;
    }

    // A quoted text of printable ASCII without escapes that the generic
    // reader would not take for a number ("inf", "-inf", "nan").
    std::optional<std::string_view> plainString() {
        if (!take('"')) return std::nullopt;
        std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            auto c = static_cast<unsigned char>(text_[at_]);
            if (c < 0x20 || c >= 0x80 || c == '\\') return std::nullopt;
            ++at_;
        }
        if (at_ >= text_.size()) return std::nullopt;
        std::string_view text = text_.substr(start, at_ - start);
        ++at_;
        if (text == "inf" || text == "-inf" || text == "nan") return std::nullopt;
        // The view points into the input, so a caller that keeps the text must copy it, as the
        // importer does.
        return text;
    }

    // 0 or 1 as a plain integer.
    bool smallVersion() {
        std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        std::string_view digits = text_.substr(start, at_ - start);
        // Compared as text, so "01" and an empty run of digits are declined. The number itself
        // isn't kept.
        if (digits != "0" && digits != "1") return false;
        // Rejects a longer number that merely starts well: in "1.0" the digits are "1", but the
        // next character is a dot.
        return at_ == text_.size() || isSpace(text_[at_]) || text_[at_] == ',' || text_[at_] == '}';
    }

    // Any value, read by the generic reader from exactly its own bytes;
    // deep nesting goes the generic way, whose depth counts from the top.
    std::optional<JSONValue> value() {
        std::size_t start = at_;
        // The scan only finds where the value ends and doesn't check that brackets match in kind;
        // the parser judges that. For `{"a":[1,2]}, ` the depth runs 1, 2, 1, 0 and the scan stops
        // just behind the brace, leaving the comma to `decode`.
        std::size_t depth = 0, deepest = 0;
        bool inString = false;
        for (; at_ < text_.size(); ++at_) {
            char c = text_[at_];
            if (inString) {
                // Skips the escaped character, so `\"` doesn't end the string. With a backslash as
                // the last byte, `at_` ends one past the text size, which the check after the loop
                // catches.
                if (c == '\\')
                    ++at_;
                else if (c == '"')
                    inString = false;
                // A string that is itself the whole value ends at its closing quote; one inside an
                // object or array doesn't.
                if (depth == 0 && !inString) {
                    ++at_;
                    break;
                }
                continue;
            }
            if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                deepest = std::max(deepest, ++depth);
            } else if (c == '}' || c == ']') {
                // This bracket belongs to the enclosing object and isn't consumed: in
                // `{"settings":5}` it ends the number 5.
                if (depth == 0) break;
                if (--depth == 0) {
                    ++at_;
                    break;
                }
            } else if (depth == 0 && (c == ',' || isSpace(c))) {
                break;
            }
        }
        if (at_ > text_.size() || at_ == start || deepest > 500) return std::nullopt;
        try {
            return JSONValueParser::parse(text_.substr(start, at_ - start), {.entityReferences = false});
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

} // namespace

std::optional<AssetSidecar> AssetSidecar::decodePlain(std::string_view text) { return PlainSidecar(text).decode(); }

AssetSidecar AssetSidecar::decodeText(std::string_view text) {
    if (std::optional<AssetSidecar> plain = decodePlain(text)) return std::move(*plain);
    return AssetJSON::decodeFile<AssetSidecar>(text);
}

namespace {

// Reads and decodes, every failure but the version's becoming badSidecar
// with the file's name and the reason alone: the name already says which.
AssetSidecar readSidecar(const std::string& name, const std::function<std::vector<uint8_t>()>& bytesOf) {
    try {
        // Fetching happens inside the `try`, which is why callers pass a function and not the
        // bytes: read failures get the same treatment as decoding failures.
        std::vector<uint8_t> bytes = bytesOf();
        return AssetSidecar::decodeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const AssetError&) {
        // Passed on unchanged, so the version message from `decode` doesn't get a second "Bad
        // sidecar: " in front.
        throw;
    } catch (const FileError& error) {
        throw AssetError::badSidecar(name + ": " + error.reason);
    } catch (const std::exception& error) {
        throw AssetError::badSidecar(name + ": " + error.what());
    }
}

} // namespace

AssetSidecar AssetSidecar::read(const std::filesystem::path& url) {
    return readSidecar(url.filename().string(), [&] { return readWholeFile(url); });
}

AssetSidecar AssetSidecar::read(const ConfinedFolder& folder, std::string_view path) {
    return readSidecar(pathLastComponent(path), [&] { return folder.read(path); });
}

void AssetSidecar::write(const ConfinedFolder& folder, std::string_view path) const {
    folder.writeAtomically(path, std::string_view(AssetJSON::encode(*this)));
}

void AssetSidecar::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encodeIfPresent(importer, "importer");
    c.encodeIfPresent(settings, "settings");
    // Writes the current version whatever the file said before, since decoding doesn't keep the
    // number it read.
    c.encode(currentVersion, "version");
}

AssetSidecar AssetSidecar::decode(Decoder& decoder) {
    auto c = decoder.container();
    // A file without a version counts as version 1.
    int64_t version = c.decodeIfPresent<int64_t>("version").value_or(1);
    // Checked before the other keys are read, so a newer file is reported by its version and not
    // by a key that is missing or has changed shape.
    if (version > currentVersion)
        throw AssetError::badSidecar("version " + std::to_string(version) + " is newer than supported");
    AssetSidecar sidecar;
    sidecar.id = c.decode<AssetID>("id");
    sidecar.importer = c.decodeIfPresent<std::string>("importer");
    sidecar.settings = c.decodeIfPresent<JSONValue>("settings");
    return sidecar;
}

} // namespace quarn
