/*
 * Converts the library index to and from JSON and loads and saves its file. Reading tries a
 * one-pass reader for the written form, then falls back to a full JSON tree; input that neither
 * accepts ends as an empty index. Saving either encodes the whole index or goes through
 * LibraryIndexText, which keeps the lines of each entry between saves and encodes again just what
 * changed. The one-pass reader depends on the key order the writers produce, and the line reuse
 * depends on the layout of the encoded text, so a change to the format has to be carried through
 * these places together.
 */
#include "EngineAssets/Database/LibraryIndex.h"

#include "EngineCore/Coding.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONPlainText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace quarn {

namespace {

// MARK: Writing

JSONValue objectOf(std::vector<JSONMember> members) { return JSONObject::fromUnsortedMembers(std::move(members)); }

JSONValue objectInfoJSON(const AssetObjectInfo& o) {
    std::vector<JSONMember> m;
    m.reserve(3);
    m.emplace_back("id", o.id);
    m.emplace_back("kind", std::string(EnumText<AssetKind>::name(o.kind)));
    m.emplace_back("name", o.name);
    return objectOf(std::move(m));
}

// The keys stand in the ascending order that the one-pass reader lists for a dependency. A key
// added here must be added there and to the tree reading too.
JSONValue dependencyJSON(const LibraryIndex::Dependency& d) {
    std::vector<JSONMember> m;
    m.reserve(4);
    m.emplace_back("hash", d.hash);
    m.emplace_back("modified", d.modified);
    m.emplace_back("path", d.path);
    m.emplace_back("size", d.size);
    return objectOf(std::move(m));
}

// Absent optionals are left out rather than written as null. An empty dependency list is still
// written, so it stays distinct from none when read back.
JSONValue entryJSON(const LibraryIndex::Entry& e) {
    std::vector<JSONMember> m;
    m.reserve(10);
    if (e.dependencies) {
        JSONArray list;
        list.reserve(e.dependencies->size());
        for (const auto& d : *e.dependencies) list.push_back(dependencyJSON(d));
        m.emplace_back("dependencies", std::move(list));
    }
    if (e.error) m.emplace_back("error", *e.error);
    if (e.importer) m.emplace_back("importer", *e.importer);
    m.emplace_back("importerVersion", e.importerVersion);
    m.emplace_back("modified", e.modified);
    JSONArray objects;
    objects.reserve(e.objects.size());
    for (const auto& o : e.objects) objects.push_back(objectInfoJSON(o));
    m.emplace_back("objects", std::move(objects));
    m.emplace_back("path", e.path);
    m.emplace_back("settings", e.settings);
    m.emplace_back("size", e.size);
    m.emplace_back("sourceHash", e.sourceHash);
    return objectOf(std::move(m));
}

// MARK: Reading

[[noreturn]] void fail(std::string_view key, const char* problem) {
    throw DecodingError::dataCorrupted({}, std::string(problem) + " at \"" + std::string(key) + "\"");
}

// Hands out a reference into the tree, so callers can move texts out of it. The key serves only
// the error message.
JSONObject& objectAt(JSONValue& value, std::string_view key) {
    JSONObject* object = value.asObject();
    if (!object) fail(key, "expected an object");
    return *object;
}

// The member, or null when it is missing or JSON null.
JSONValue* optionalMember(JSONObject& object, std::string_view key) {
    JSONValue* value = object.find(key);
    return value && !value->isNull() ? value : nullptr;
}

// A required value: JSON null fails just as a missing key does.
JSONValue& member(JSONObject& object, std::string_view key) {
    JSONValue* value = optionalMember(object, key);
    if (!value) fail(key, "missing value");
    return *value;
}

// Takes the text out of the tree, which is thrown away after reading.
std::string string(JSONValue& value, std::string_view key) {
    std::string* text = value.asString();
    if (!text) fail(key, "expected a string");
    return std::move(*text);
}

// A double of 3.0 reads as 3, while 3.5 fails. The upper bound is strict because 2^63 is one more
// than the largest int64_t and converting it would be undefined; -2^63 itself fits.
int64_t integer(const JSONValue& value, std::string_view key) {
    if (const int64_t* i = value.asInt()) return *i;
    if (const JSONValue::Double* d = value.asDouble()) {
        // Integral doubles that fit read as integers, as the coding layer reads them.
        if (!d->exact && std::isfinite(d->value) && d->value == std::trunc(d->value) && d->value >= -0x1p63 &&
            d->value < 0x1p63)
            return int64_t(d->value);
    }
    fail(key, "expected an integer");
}

// Accepts integers as well, so a whole number written without a fraction still reads. Infinities
// and NaN, which JSON numbers cannot express, are taken from these three texts.
double number(const JSONValue& value, std::string_view key) {
    if (const int64_t* i = value.asInt()) return double(*i);
    if (const JSONValue::Double* d = value.asDouble()) return d->value;
    if (const std::string* text = value.asString()) {
        if (*text == "inf") return std::numeric_limits<double>::infinity();
        if (*text == "-inf") return -std::numeric_limits<double>::infinity();
        if (*text == "nan") return std::numeric_limits<double>::quiet_NaN();
    }
    fail(key, "expected a number");
}

JSONArray& array(JSONValue& value, std::string_view key) {
    JSONArray* list = value.asArray();
    if (!list) fail(key, "expected an array");
    return *list;
}

// An unknown kind throws instead of being skipped, so through `parse` a single such object makes
// the whole index read as empty.
AssetObjectInfo objectInfo(JSONValue& value) {
    JSONObject& o = objectAt(value, "objects");
    AssetObjectInfo info;
    info.id = string(member(o, "id"), "id");
    info.name = string(member(o, "name"), "name");
    std::optional<AssetKind> kind = EnumText<AssetKind>::fromName(string(member(o, "kind"), "kind"));
    if (!kind) fail("kind", "unknown kind");
    info.kind = *kind;
    return info;
}

LibraryIndex::Dependency dependency(JSONValue& value) {
    JSONObject& o = objectAt(value, "dependencies");
    LibraryIndex::Dependency d;
    d.path = string(member(o, "path"), "path");
    d.hash = string(member(o, "hash"), "hash");
    d.size = integer(member(o, "size"), "size");
    d.modified = number(member(o, "modified"), "modified");
    return d;
}

// Empties the tree as it goes, so a value can be read only once. "importer", "error" and
// "dependencies" may be missing or null; "objects" must be present even when it has no elements.
LibraryIndex::Entry entry(JSONValue& value) {
    JSONObject& o = objectAt(value, "assets");
    LibraryIndex::Entry e;
    e.path = string(member(o, "path"), "path");
    if (JSONValue* v = optionalMember(o, "importer")) e.importer = string(*v, "importer");
    e.importerVersion = integer(member(o, "importerVersion"), "importerVersion");
    e.sourceHash = string(member(o, "sourceHash"), "sourceHash");
    e.size = integer(member(o, "size"), "size");
    e.modified = number(member(o, "modified"), "modified");
    e.settings = string(member(o, "settings"), "settings");
    JSONArray& objects = array(member(o, "objects"), "objects");
    e.objects.reserve(objects.size());
    for (JSONValue& object : objects) e.objects.push_back(objectInfo(object));
    if (JSONValue* v = optionalMember(o, "error")) e.error = string(*v, "error");
    if (JSONValue* v = optionalMember(o, "dependencies")) {
        JSONArray& list = array(*v, "dependencies");
        e.dependencies.emplace();
        e.dependencies->reserve(list.size());
        for (JSONValue& d : list) e.dependencies->push_back(dependency(d));
    }
    return e;
}

// MARK: Reading in one pass

// The index in the form `save` writes it (any JSON whitespace): members in
// ascending key order, only the keys an entry holds, plain strings and
// numbers. Anything else, the form or not, is left to the tree reading
// below, so both readings give one answer for every file.
class PlainIndexReader : json::PlainText {
public:
    using PlainText::PlainText;

    // Gives none at the first departure from the expected form, without saying what was wrong; the
    // tree reading then decides. Nothing partly read gets out, since the index is local until the
    // end of the text has been checked.
    std::optional<LibraryIndex> read() {
        LibraryIndex index;
        if (!open('{') || !key("assets") || !open('{')) return std::nullopt;
        bool first = true;
        while (!close('}', first)) {
            std::string id;
            // An object of that key alone is an entity to the tree reading.
            if (!string(id) || id == "$entity" || !colon()) return std::nullopt;
            std::optional<LibraryIndex::Entry> e = entry();
            if (!e) return std::nullopt;
            // The first of equal ids stays, as in the tree.
            index.assets.emplace_hint(index.assets.end(), std::move(id), std::move(*e));
            first = false;
        }
        // "version" sorts after "assets", so it is known only once the entries have been read.
        // Whether it is a supported version is left to `parse`.
        JSONValue version;
        if (!comma() || !key("version") || !number(version) || !close('}', false)) return std::nullopt;
        // The conversion of the tree reading, so both readers take the same numbers. It throws for
        // a value such as 1.5, which `parse` catches before trying the tree.
        index.version = quarn::integer(version, "version");
        if (!atEnd()) return std::nullopt;
        return index;
    }

private:
    std::optional<LibraryIndex::Entry> entry() {
        // The position in this list is both the case number in the switch and the bit in `seen`; a
        // new key shifts those after it, and the mask below has to follow.
        static constexpr std::array<std::string_view, 10> keys = {"dependencies", "error",    "importer",
                                                                  "importerVersion", "modified", "objects",
                                                                  "path",          "settings", "size",
                                                                  "sourceHash"};
        LibraryIndex::Entry e;
        // Bit k is set once keys[k] has been read. Bits 0 to 2 are the optional keys, bits 3 to 9
        // the required ones: an entry lacking only "size", bit 8, gives 0b1011111000 under the
        // mask and is turned down.
        unsigned seen = 0;
        JSONValue n;
        const bool plain = members(keys, [&](std::size_t k) {
            seen |= 1u << k;
            switch (k) {
            case 0:
                // Made before the elements are read, so an empty list gives an empty vector and
                // not an absent one.
                e.dependencies.emplace();
                return elements([&] {
                    LibraryIndex::Dependency d;
                    if (!dependency(d)) return false;
                    e.dependencies->push_back(std::move(d));
                    return true;
                });
            case 1: return string(e.error.emplace());
            case 2: return string(e.importer.emplace());
            case 3:
                if (!number(n)) return false;
                e.importerVersion = quarn::integer(n, "importerVersion");
                return true;
            case 4:
                if (!number(n)) return false;
                e.modified = quarn::number(n, "modified");
                return true;
            case 5:
                return elements([&] {
                    AssetObjectInfo info;
                    if (!objectInfo(info)) return false;
                    e.objects.push_back(std::move(info));
                    return true;
                });
            case 6: return string(e.path);
            case 7: return string(e.settings);
            case 8:
                if (!number(n)) return false;
                e.size = quarn::integer(n, "size");
                return true;
            default: return string(e.sourceHash);
            }
        });
        // Every key but the three optional ones.
        if (!plain || (seen & 0b1111111000u) != 0b1111111000u) return std::nullopt;
        return e;
    }

    bool objectInfo(AssetObjectInfo& info) {
        static constexpr std::array<std::string_view, 3> keys = {"id", "kind", "name"};
        unsigned seen = 0;
        // Held as text until the members are done, then looked up. An unknown name gives false
        // here and an error in the tree reading, so the two agree.
        std::string kind;
        const bool plain = members(keys, [&](std::size_t k) {
            seen |= 1u << k;
            return string(k == 0 ? info.id : k == 1 ? kind : info.name);
        });
        if (!plain || seen != 0b111u) return false;
        std::optional<AssetKind> known = EnumText<AssetKind>::fromName(kind);
        if (!known) return false;
        info.kind = *known;
        return true;
    }

    // The two texts, positions 0 and 2, are handled first; what remains, 1 and 3, are numbers and
    // share one read. All four keys are required.
    bool dependency(LibraryIndex::Dependency& d) {
        static constexpr std::array<std::string_view, 4> keys = {"hash", "modified", "path", "size"};
        unsigned seen = 0;
        JSONValue n;
        const bool plain = members(keys, [&](std::size_t k) {
            seen |= 1u << k;
            if (k == 0) return string(d.hash);
            if (k == 2) return string(d.path);
            if (!number(n)) return false;
            if (k == 1)
                d.modified = quarn::number(n, "modified");
            else
                d.size = quarn::integer(n, "size");
            return true;
        });
        return plain && seen == 0b1111u;
    }
};

} // namespace

// Writes the version as it stands, whatever its number; only reading insists on a particular one.
JSONValue LibraryIndex::json() const {
    std::vector<JSONMember> entries;
    entries.reserve(assets.size());
    for (const auto& [id, e] : assets) entries.emplace_back(id, entryJSON(e));
    std::vector<JSONMember> top;
    top.emplace_back("assets", objectOf(std::move(entries)));
    top.emplace_back("version", version);
    return objectOf(std::move(top));
}

// Takes the tree by value because reading moves the texts out of it. Throws on malformed content
// and accepts any integer version, so the version check stays with the caller.
LibraryIndex LibraryIndex::fromJSON(JSONValue tree) {
    JSONObject& top = objectAt(tree, "");
    LibraryIndex index;
    index.version = integer(member(top, "version"), "version");
    for (JSONMember& m : objectAt(member(top, "assets"), "assets"))
        index.assets.emplace_hint(index.assets.end(), m.key, entry(m.value));
    return index;
}

// The catch here serves the file read; `parse` already turns bad content into an empty index.
// Callers therefore cannot tell a missing file from a damaged one.
LibraryIndex LibraryIndex::load(const std::filesystem::path& url) {
    try {
        return parse(readWholeFile(url));
    } catch (const std::exception&) {
        // A missing index only means everything is imported again.
        return LibraryIndex();
    }
}

LibraryIndex LibraryIndex::parse(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    try {
        // A project's index is read whole at every start and by every grid
        // map's piece cache: its own form skips the tree.
        std::optional<LibraryIndex> plain;
        // Has its own catch so that a throwing conversion leaves `plain` empty and the tree still
        // gets its turn. The outer catch alone would return an empty index straight away.
        try {
            plain = PlainIndexReader(text).read();
        } catch (const std::exception&) {
        }
        LibraryIndex index = plain ? std::move(*plain) : fromJSON(JSONValue::parse(text));
        // Any other version, say 2, falls through to the empty index, even when its entries were
        // read without trouble.
        if (index.version == 1) return index;
    } catch (const std::exception&) {
        // A damaged index only means everything is imported again.
    }
    return LibraryIndex();
}

namespace {

// The error code form keeps create_directories from throwing its own exception type for a file
// system error, so the failure becomes a FileError that names the folder. A folder that already
// exists is no error.
void writeIndexFile(const std::filesystem::path& url, std::string_view text) {
    std::filesystem::path folder = url.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw FileError(folder, ec.value(), "couldn't create " + folder.string() + ": " + ec.message());
    // A damaged index reads as empty, which imports everything again.
    writeCacheFileAtomically(url, text);
}

} // namespace

void LibraryIndex::save(const std::filesystem::path& url) const { writeIndexFile(url, AssetJSON::text(json())); }

// The lines are reused only if the caller passes the same `text` object from one save to the next;
// a new one encodes each entry.
void LibraryIndex::save(const std::filesystem::path& url, LibraryIndexText& text) const {
    writeIndexFile(url, text.text(*this));
}

// The sizes are compared first because std::equal gets no end for the second range and would run
// past it if the index held fewer entries. Both sides are walked in key order, so comparing them
// pair by pair is enough.
bool LibraryIndexText::isTextOf(const LibraryIndex& index) const {
    return version_ == index.version && kept_.size() == index.assets.size() &&
           std::equal(kept_.begin(), kept_.end(), index.assets.begin(),
                      [](const auto& k, const auto& a) { return k.first == a.first && k.second.entry == a.second; });
}

// Puts the text together from three parts: the opening lines, the lines of each entry joined by
// commas, and the closing lines. It updates the record as it goes, so the next call compares
// against this index.
std::string LibraryIndexText::text(const LibraryIndex& index) {
    // The closing lines contain the version, so nothing kept under another version is used. The
    // entries are then encoded again, and the first of them renews the opening and closing lines.
    if (version_ != index.version) kept_.clear();
    version_ = index.version;
    // Without an entry there is no single-entry file to cut the opening and closing lines from, so
    // the empty index is encoded directly.
    if (index.assets.empty()) {
        kept_.clear();
        return AssetJSON::text(index.json());
    }
    // An entry's lines are those of the file of that entry alone: the
    // layout of a member depends only on its depth, and every compacted
    // array or reference lies inside one entry.
    auto linesOf = [&](const std::string& key, const LibraryIndex::Entry& entry) {
        LibraryIndex single;
        single.version = index.version;
        single.assets.emplace(key, entry);
        std::string whole = AssetJSON::text(single.json());
        // Two lines open the file and the "assets" object; four close them
        // ("},", the version, "}" and the final line feed's empty line).
        std::size_t start = whole.find('\n', whole.find('\n') + 1) + 1;
        // Starts on the final line feed and steps back to the ones before "}", before the version
        // line and before "},". Searching from `end - 1` keeps each step from finding the same
        // line feed again. The closing part thus begins with a line feed, and an entry's lines end
        // without one.
        std::size_t end = whole.size() - 1;
        for (int i = 0; i < 3; ++i) end = whole.rfind('\n', end - 1);
        // The opening and closing lines are the same whichever entry was encoded, so they are cut
        // once for each version.
        if (headVersion_ != index.version) {
            head_ = whole.substr(0, start);
            tail_ = whole.substr(end);
            headVersion_ = index.version;
        }
        return whole.substr(start, end - start);
    };
    std::map<std::string, Kept, std::less<>> next;
    // Pointers to the lines inside the map nodes. They stay good because a map never relocates its
    // nodes: not when others are inserted, not when a node is extracted and put into another map,
    // and not when `next` is moved into `kept_`.
    std::vector<const std::string*> pieces;
    pieces.reserve(index.assets.size());
    // Walks the kept entries alongside the index, both in ascending key order. With a, b, d kept
    // and a, c, d in the index, a is reused, b is passed over, c is encoded and d is reused.
    auto old = kept_.begin();
    for (const auto& [key, entry] : index.assets) {
        while (old != kept_.end() && old->first < key) ++old;
        if (old != kept_.end() && old->first == key && old->second.entry == entry && headVersion_ == index.version) {
            // The iterator steps on before the node leaves the map; afterwards it could no longer
            // be advanced through `kept_`.
            auto node = kept_.extract(old++);
            pieces.push_back(&next.insert(next.end(), std::move(node))->second.lines);
        } else {
            // Keeps a copy of the entry to compare with next time. For a changed entry `old` still
            // points at the outdated one, which the loop passes over at the next key.
            pieces.push_back(&next.emplace_hint(next.end(), key, Kept{entry, linesOf(key, entry)})->second.lines);
        }
    }
    // Drops what was not carried over: entries that are gone from the index and outdated versions
    // of changed ones.
    kept_ = std::move(next);
    std::size_t size = head_.size() + tail_.size();
    // The 2 is for the ",\n" after a piece. The last piece has none, so the reserve is 2 bytes
    // more than needed and the appends below do not reallocate.
    for (const std::string* piece : pieces) size += piece->size() + 2;
    std::string out;
    out.reserve(size);
    out += head_;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Goes between entries only; the line feed after the last entry comes with the closing
        // part.
        if (i > 0) out += ",\n";
        out += *pieces[i];
    }
    out += tail_;
    return out;
}

} // namespace quarn
