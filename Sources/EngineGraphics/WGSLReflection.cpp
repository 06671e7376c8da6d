#include "EngineGraphics/WGSLReflection.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <optional>

namespace quarn {

std::string_view name(WGSLTextureSampleType type) {
    switch (type) {
    case WGSLTextureSampleType::float_: return "float";
    case WGSLTextureSampleType::unfilterableFloat: return "unfilterable-float";
    case WGSLTextureSampleType::depth: return "depth";
    case WGSLTextureSampleType::sint: return "sint";
    case WGSLTextureSampleType::uint: return "uint";
    }
    return "";
}

bool WGSLBinding::Kind::operator==(const Kind& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Case::storageBuffer:
    case Case::sampler: return flag == o.flag;
    case Case::texture: return sampleType == o.sampleType;
    case Case::storageTexture: return format == o.format && access == o.access;
    case Case::uniformBuffer: return true;
    }
    return false;
}

namespace {

constexpr size_t npos = std::string_view::npos;

// The first byte-exact occurrence at or after `from`; an empty needle is never found.
size_t findText(std::string_view needle, std::string_view text, size_t from) {
    if (needle.empty() || from > text.size()) return npos;
    return text.find(needle, from);
}

bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isWholeWordAt(std::string_view text, size_t at, size_t length) {
    bool before = at == 0 || !isWordByte(text[at - 1]);
    bool after = at + length >= text.size() || !isWordByte(text[at + length]);
    return before && after;
}

// Whole-word occurrences of `word`, counted up to `limit`.
int occurrences(std::string_view word, std::string_view text, int limit) {
    int count = 0;
    size_t at = findText(word, text, 0);
    while (at != npos && count < limit) {
        if (isWholeWordAt(text, at, word.size())) ++count;
        at = findText(word, text, at + 1);
    }
    return count;
}

// The decimal digits right at `at`: the value and the index after them.
std::optional<std::pair<int64_t, size_t>> number(std::string_view text, size_t at) {
    size_t end = at;
    int64_t value = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        int digit = text[end] - '0';
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;  // too long to be a slot number
        value = value * 10 + digit;
        ++end;
    }
    if (end == at) return std::nullopt;
    return std::make_pair(value, end);
}

std::string trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return utf8::repaired(text.substr(start, end - start));
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

struct Declaration {
    std::string space, name, type;
};

std::optional<Declaration> parseDeclaration(std::string_view d) {
    Declaration out;
    std::string_view rest = d;
    if (!d.empty() && d[0] == '<') {
        size_t close = d.find('>');
        if (close == npos) return std::nullopt;
        for (char c : d.substr(1, close - 1))
            if (c != ' ') out.space += c;
        out.space = utf8::repaired(out.space);
        rest = d.substr(close + 1);
    }
    size_t colon = rest.find(':');
    if (colon == npos) return std::nullopt;
    out.name = trimmed(rest.substr(0, colon));
    out.type = trimmed(rest.substr(colon + 1));
    if (out.name.empty()) return std::nullopt;
    return out;
}

// Whether the variable is an argument of a sampling or gathering call.
bool isSampled(std::string_view variable, std::string_view text) {
    for (std::string_view function : {"textureSample", "textureGather"}) {
        size_t at = findText(function, text, 0);
        while (at != npos) {
            size_t open = findText("(", text, at + function.size());
            if (open == npos) break;
            size_t close = open, depth = 0;
            for (size_t i = open; i < text.size(); ++i) {
                if (text[i] == '(') ++depth;
                else if (text[i] == ')' && --depth == 0) {
                    close = i;
                    break;
                }
            }
            std::string_view arguments = text.substr(open, close - open + 1);
            if (occurrences(variable, arguments, 1) > 0) return true;
            at = findText(function, text, close);
        }
    }
    return false;
}

std::optional<WGSLBinding::Kind> kind(const std::string& space, const std::string& type, const std::string& name,
                                      std::string_view text) {
    using K = WGSLBinding::Kind;
    using T = WGSLTextureSampleType;
    if (space == "uniform") return K::uniformBuffer();
    if (space == "storage" || space == "storage,read") return K::storageBuffer(true);
    if (space == "storage,read_write") return K::storageBuffer(false);
    if (!space.empty()) return std::nullopt;
    if (type == "sampler") return K::sampler(false);
    if (type == "sampler_comparison") return K::sampler(true);
    if (startsWith(type, "texture_depth_")) return K::texture(T::depth);
    constexpr std::string_view storage2D = "texture_storage_2d<";
    if (startsWith(type, storage2D)) {
        std::string_view inner = std::string_view(type).substr(storage2D.size());
        inner = inner.substr(0, inner.find('>'));
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= inner.size()) {
            size_t end = inner.find(',', start);
            if (end == npos) end = inner.size();
            if (end > start) parts.push_back(trimmed(inner.substr(start, end - start)));
            start = end + 1;
        }
        if (parts.size() != 2) return std::nullopt;
        std::string access = parts[1] == "read" ? "read-only" : parts[1] == "read_write" ? "read-write" : "write-only";
        return K::storageTexture(parts[0], access);
    }
    if (startsWith(type, "texture_")) {
        if (endsWith(type, "<i32>")) return K::texture(T::sint);
        if (endsWith(type, "<u32>")) return K::texture(T::uint);
        return K::texture(isSampled(name, text) ? T::float_ : T::unfilterableFloat);
    }
    return std::nullopt;
}

} // namespace

std::vector<WGSLBinding> WGSLReflection::bindings(std::string_view text) {
    std::vector<WGSLBinding> out;
    constexpr std::string_view groupTag = "@group(", bindingTag = "@binding(";
    size_t at = findText(groupTag, text, 0);
    while (at != npos) {
        auto group = number(text, at + groupTag.size());
        if (!group) break;
        size_t b = findText(bindingTag, text, group->second);
        if (b == npos) break;
        auto binding = number(text, b + bindingTag.size());
        if (!binding) break;
        size_t var = findText("var", text, binding->second);
        if (var == npos) break;
        size_t semicolon = findText(";", text, var + 3);
        if (semicolon == npos) break;
        if (auto d = parseDeclaration(text.substr(var + 3, semicolon - var - 3))) {
            if (occurrences(d->name, text, 2) >= 2)
                if (auto k = kind(d->space, d->type, d->name, text))
                    out.push_back({group->first, binding->first, *k});
        }
        at = findText(groupTag, text, semicolon);
    }
    std::stable_sort(out.begin(), out.end(), [](const WGSLBinding& a, const WGSLBinding& b) {
        return a.group != b.group ? a.group < b.group : a.binding < b.binding;
    });
    return out;
}

std::vector<int64_t> WGSLReflection::fragmentOutputs(std::string_view text) {
    size_t fragment = findText("@fragment", text, 0);
    if (fragment == npos) return {};
    size_t arrow = findText("->", text, fragment);
    if (arrow == npos) return {};
    size_t brace = findText("{", text, arrow);
    if (brace == npos) return {};
    std::string returned = trimmed(text.substr(arrow + 2, brace - arrow - 2));
    constexpr std::string_view locationTag = "@location(";
    if (startsWith(returned, locationTag)) {
        auto n = number(returned, locationTag.size());
        if (!n) return {};
        return {n->first};
    }
    std::string header = "struct " + returned + " {";
    size_t start = findText(header, text, 0);
    if (start == npos) return {};
    size_t end = findText("}", text, start);
    if (end == npos) return {};
    std::vector<int64_t> locations;
    size_t at = findText(locationTag, text, start);
    while (at != npos && at < end) {
        if (auto n = number(text, at + locationTag.size())) locations.push_back(n->first);
        at = findText(locationTag, text, at + 1);
    }
    std::sort(locations.begin(), locations.end());
    return locations;
}

} // namespace quarn
