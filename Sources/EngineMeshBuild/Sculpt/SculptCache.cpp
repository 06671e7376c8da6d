/*
 * Turns sculpt parts into text keys and keeps built entries under those keys in a mutex-guarded
 * cache of limited size. sculptCacheKey combines the settings of the whole sculpt with the
 * placement and sculptPrimitiveKey of each child. Equal keys are taken to mean equal results, so
 * any new input that changes a built sculpt must also be written into its key. In the cache,
 * entries_ finds an entry and order_ remembers recency, with the next to be dropped at the front;
 * both change only under lock_.
 */
#include "EngineMeshBuild/Sculpt/SculptCache.h"

#include "EngineMeshBuild/Sculpt/SculptGathering.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>

namespace quarn::meshbuild {

namespace {

// Texts behind their length, absent values as "~" (no float, length or
// integer reads so), so no two component lists give one key.
// Everything is appended in place: a hit builds its key afresh each time.
struct SculptKeyText {
    std::string text;

    void decimal(int64_t v) {
        // The longest int64_t text has 20 characters, so the conversion cannot run out of room and
        // its error code is not checked.
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, v);
        text.append(digits, written.ptr);
    }
    // The length tells a reader where the text ends, so separators inside it do no harm: "a|b" is
    // written as "3:a|b,".
    void word(std::string_view s) {
        decimal(int64_t(s.size()));
        text += ':';
        text += s;
        text += ',';
    }
    // A float as its bits in hex: equal exactly when the values are (zeros
    // keep their signs, every NaN is one), and far cheaper than a text.
    void number(float v) {
        const uint32_t bits = std::isnan(v) ? 0x7FC00000u : std::bit_cast<uint32_t>(v);
        char digits[9];
        // Takes the highest four bits first, so 1.0 becomes "3f800000,". The nine characters have
        // no terminator and are appended by size.
        for (int i = 0; i < 8; ++i) digits[i] = "0123456789abcdef"[(bits >> (28 - 4 * i)) & 0xFu];
        digits[8] = ',';
        text.append(digits, sizeof digits);
    }
    void integer(int64_t v) {
        decimal(v);
        text += ',';
    }
    void absent() { text += "~,"; }
    void vector(vec2 v) {
        number(v.x);
        number(v.y);
    }
    void vector(vec3 v) {
        number(v.x);
        number(v.y);
        number(v.z);
    }
    void bar() { text += "|"; }
    // An absent value and a present but empty one stay apart: a missing list writes "~,", an empty
    // one "[0,]".
    template <class T, class F> void optional(const std::optional<T>& value, F&& write) {
        if (value) write(*value);
        else absent();
    }
    template <class T, class F> void list(const std::vector<T>& values, F&& write) {
        text += '[';
        integer(int64_t(values.size()));
        for (const T& v : values) write(v);
        text += "]";
    }
};

void sculptKeySection(SculptKeyText& key, const MeshBuildSection& section) {
    // The leading letter separates the two kinds of position, which would otherwise differ only in
    // how many numbers follow. A variant holding neither kind would make std::get throw.
    if (const auto* along = std::get_if<MeshBuildSectionPosition::Along>(&section.at.value)) {
        key.text += "a";
        key.number(along->value);
    } else {
        key.text += "p";
        key.vector(std::get<MeshBuildSectionPosition::Point>(section.at.value).value);
    }
    key.optional(section.size, [&](vec2 v) { key.vector(v); });
    key.optional(section.roundness, [&](float v) { key.number(v); });
    key.optional(section.profile, [&](const std::vector<vec2>& points) {
        key.list(points, [&](vec2 p) { key.vector(p); });
    });
}

void sculptKeyDeform(SculptKeyText& key, const MeshBuildDeform& deform) {
    key.optional(deform.taper, [&](vec2 v) { key.vector(v); });
    key.optional(deform.bend, [&](const MeshBuildDeform::Bend& b) {
        key.word(EnumText<MeshBuildAxis>::name(b.axis));
        key.number(b.degrees);
    });
    key.optional(deform.twist, [&](float v) { key.number(v); });
    key.optional(deform.noise, [&](const MeshBuildDeform::Noise& n) {
        key.number(n.amount);
        key.number(n.scale);
        key.integer(n.seed);
    });
}

// Tells whether path, radii, sections, deform and the other late fields belong in the key. Sweeps
// and lofts always include them, the four shapes listed first never do, and the rest only with at
// least one deform step. So changing just subdivide on an undeformed shape of the last kind leaves
// its key as it was. A new shape lands in the default case, and must be listed above if it reads
// those fields without a deform.
bool sculptKeyHasTail(const MeshBuildPart& part) {
    switch (part.shape) {
    case MeshBuildShape::group:
    case MeshBuildShape::plane:
    case MeshBuildShape::sculpt:
    case MeshBuildShape::foliage: return false;
    case MeshBuildShape::sweep:
    case MeshBuildShape::loft: return true;
    default: return part.deform && !part.deform->empty();
    }
}

} // namespace

MeshBuildSculptCache& MeshBuildSculptCache::shared() {
    static MeshBuildSculptCache cache;
    return cache;
}

// Returns a copy of the entry. The copying happens after held has released the lock, and the
// shared pointer keeps the entry alive even if another thread evicts it meanwhile.
std::optional<MeshBuildSculptCache::Entry> MeshBuildSculptCache::value(const std::string& key) {
    const std::shared_ptr<const Entry> entry = held(key);
    if (!entry) return std::nullopt;
    return *entry;
}

std::shared_ptr<const MeshBuildSculptCache::Entry> MeshBuildSculptCache::held(const std::string& key) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    // Each entry has one slot in order_, so the search finds it. The rotation then moves that slot
    // to the back and keeps the others in sequence: a hit on b turns a, b, c, d into a, c, d, b.
    // Even a lookup therefore writes, and needs the lock.
    const auto place = std::find(order_.begin(), order_.end(), found);
    std::rotate(place, place + 1, order_.end());
    return found->second;
}

void MeshBuildSculptCache::store(const std::string& key, Entry entry) {
    storeShared(key, std::make_shared<const Entry>(std::move(entry)));
}

void MeshBuildSculptCache::storeShared(const std::string& key, std::shared_ptr<const Entry> entry) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto [slot, inserted] = entries_.insert_or_assign(key, std::move(entry));
    // Only a new key gets a slot. Adding one for a replaced entry would list it twice, and the
    // second eviction would use an iterator already erased. The slots are iterators into entries_,
    // so that container must keep them valid while other entries come and go.
    if (inserted) order_.push_back(slot);
    while (order_.size() > capacity) {
        // The map entry goes first, because the slot at the front is what locates it. Callers that
        // still hold the shared pointer keep their entry.
        entries_.erase(order_.front());
        order_.erase(order_.begin());
    }
}

std::vector<std::string> MeshBuildSculptCache::order() const {
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> keys;
    keys.reserve(order_.size());
    for (const auto& slot : order_) keys.push_back(slot->first);
    return keys;
}

// Describes a child's own shape and how it blends, but not where it sits; sculptCacheKey adds
// position and rotation. The order of the fields is part of the key.
std::string sculptPrimitiveKey(const MeshBuildPart& part) {
    SculptKeyText key;
    key.word(part.name);
    key.bar();
    key.word(EnumText<MeshBuildShape>::name(part.shape));
    key.bar();
    key.vector(part.size);
    key.bar();
    key.integer(part.segments);
    key.bar();
    key.number(part.thickness);
    key.bar();
    key.optional(part.bevel, [&](float v) { key.number(v); });
    key.bar();
    key.optional(part.profile, [&](const std::vector<vec2>& points) {
        key.list(points, [&](vec2 p) { key.vector(p); });
    });
    key.bar();
    key.vector(part.reflection);
    key.bar();
    key.optional(part.blend, [&](MeshBuildBlend b) { key.word(EnumText<MeshBuildBlend>::name(b)); });
    key.bar();
    key.optional(part.smooth, [&](float v) { key.number(v); });
    key.bar();
    if (!sculptKeyHasTail(part)) return key.text;
    key.optional(part.path, [&](const std::vector<vec3>& points) {
        key.list(points, [&](vec3 p) { key.vector(p); });
    });
    key.bar();
    key.optional(part.radius, [&](float v) { key.number(v); });
    key.bar();
    key.optional(part.radii, [&](const std::vector<float>& values) {
        key.list(values, [&](float v) { key.number(v); });
    });
    key.bar();
    // Gives three distinct outcomes, "~," when unset, "0," for false and "1," for true, so an
    // unset flag never matches an explicit false.
    key.optional(part.closed, [&](bool v) { key.integer(v ? 1 : 0); });
    key.bar();
    key.optional(part.straight, [&](bool v) { key.integer(v ? 1 : 0); });
    key.bar();
    key.optional(part.sections, [&](const std::vector<MeshBuildSection>& sections) {
        key.list(sections, [&](const MeshBuildSection& s) { sculptKeySection(key, s); });
    });
    key.bar();
    key.optional(part.axis, [&](MeshBuildAxis a) { key.word(EnumText<MeshBuildAxis>::name(a)); });
    key.bar();
    key.optional(part.deform, [&](const std::vector<MeshBuildDeform>& steps) {
        key.list(steps, [&](const MeshBuildDeform& d) { sculptKeyDeform(key, d); });
    });
    key.bar();
    key.optional(part.subdivide, [&](int64_t v) { key.integer(v); });
    return key.text;
}

std::string sculptCacheKey(const MeshBuildPart& part, const std::vector<int64_t>& groups) {
    SculptKeyText key;
    // An estimate that spares most regrowth, 640 characters for three children; a longer key still
    // fits, as the string grows.
    key.text.reserve(64 + 192 * part.sculptChildren.size());
    // Uses the result of sculptResolution, so parts for which it returns the same number agree
    // here.
    key.integer(sculptResolution(part));
    key.bar();
    key.optional(part.noise, [&](const MeshBuildNoise& n) {
        key.number(n.amount);
        key.number(n.scale);
        key.integer(n.seed);
    });
    key.bar();
    key.vector(part.size);
    key.bar();
    // Both the count and the order of the groups matter: owners 1 and 2 are written as "[2,1,2,]".
    key.list(groups, [&](int64_t g) { key.integer(g); });
    key.bar();
    key.list(part.sculptChildren, [&](const MeshBuildSculptChild& child) {
        key.vector(child.position);
        for (int lane = 0; lane < 4; ++lane) key.number(child.rotation.vector[lane]);
        // Child keys vary in length, since some have the late fields and some do not. Writing each
        // as a word puts its length in front and keeps it from running into the next child.
        key.word(sculptPrimitiveKey(child.part));
    });
    // A childless sculpt's message names it, so its name keys the answer.
    if (part.sculptChildren.empty()) {
        key.bar();
        key.word(part.name);
    }
    return key.text;
}

} // namespace quarn::meshbuild
