#include "EngineNet/State/NetComponentMap.h"

#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace quarn;
using namespace quarn::test;

// Short bytes are held in place and longer ones shared by copies: either
// way equal by content, across the length where one form gives way to the other.
TEST(NetBytes, EqualByContentAndSharedByCopies) {
    for (std::size_t size : {std::size_t(1), std::size_t(3), NetBytes::inlineCapacity - 1, NetBytes::inlineCapacity,
                             NetBytes::inlineCapacity + 1, std::size_t(200)}) {
        Bytes content(size);
        for (std::size_t i = 0; i < size; ++i) content[i] = uint8_t(i * 7 + 1);
        const NetBytes a = content;
        NetBytes copy = a;
        const NetBytes same = content;
        EXPECT_EQ(copy.shares(a), size > NetBytes::inlineCapacity) << size;
        EXPECT_FALSE(same.shares(a)) << size;
        EXPECT_EQ(same, a) << size;
        EXPECT_EQ(copy, a) << size;
        EXPECT_EQ(a, content) << size;
        EXPECT_EQ(a.size(), size) << size;
        EXPECT_EQ(a.vector(), content) << size;
        Bytes shorter(content.begin(), content.end() - 1);
        EXPECT_FALSE(a == shorter) << size;
        EXPECT_FALSE(a == NetBytes(shorter)) << size;
        Bytes other = content;
        other.back() ^= 0x80;
        EXPECT_FALSE(a == NetBytes(other)) << size;
        // Copies and moves keep the bytes whichever way they are held.
        NetBytes moved = std::move(copy);
        EXPECT_EQ(moved, a) << size;
        EXPECT_TRUE(copy.empty()) << size;
        copy = moved;
        moved = NetBytes(other);
        EXPECT_EQ(copy, a) << size;
        EXPECT_EQ(moved, other) << size;
        // A long copy outlives the bytes it was made from.
        auto held = std::make_unique<NetBytes>(content);
        const NetBytes kept = *held;
        held.reset();
        EXPECT_EQ(kept, content) << size;
    }
    EXPECT_EQ(NetBytes(), NetBytes(Bytes{}));
    EXPECT_TRUE(NetBytes(Bytes{}).empty());
    EXPECT_EQ(NetBytes().data(), nullptr);
}

// Copies share one list; a change to either must never show in the other.
TEST(NetComponentMap, CopiesShareUntilOneChanges) {
    const NetComponentMap original{{"Health", {0x03, 0x01}}, {"Transform", {0x07}}};
    using Edit = void (*)(NetComponentMap&);
    const std::pair<const char*, Edit> edits[] = {
        {"bytes replaced", [](NetComponentMap& m) { m["Health"] = {0x03, 0x09}; }},
        {"name added", [](NetComponentMap& m) { m["Armour"] = {0x01}; }},
        {"name erased", [](NetComponentMap& m) { m.erase("Transform"); }},
        {"entry erased", [](NetComponentMap& m) { m.erase(m.begin()); }},
    };
    for (const auto& [what, edit] : edits) {
        NetComponentMap copy = original;
        EXPECT_TRUE(copy.shares(original)) << what;
        edit(copy);
        EXPECT_FALSE(copy.shares(original)) << what;
        EXPECT_NE(copy, original) << what;
        EXPECT_EQ(original, (NetComponentMap{{"Health", {0x03, 0x01}}, {"Transform", {0x07}}})) << what;
        EXPECT_EQ(original.at("Health"), (Bytes{0x03, 0x01})) << what;
    }
    // A map no one else holds changes in place.
    NetComponentMap own{{"Health", {0x01}}};
    const NetBytes* before = &own.at("Health");
    own["Health"] = {0x02};
    EXPECT_EQ(&own.at("Health"), before);
}

TEST(NetFlatMap, StaysSortedAndDistinctWhateverTheOrderOfInsertion) {
    using Map = NetFlatMap<int, char>;
    Map up, down;
    for (int i = 0; i < 20; ++i) up[i] = char('a' + i);
    for (int i = 20; i-- > 0;) down[i] = char('a' + i);
    EXPECT_EQ(up, down);
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));

    // A map's own rules for repeated keys: insertion keeps the first,
    // assignment in turn the last.
    const Map listed{{3, 'x'}, {1, 'a'}, {3, 'y'}};
    EXPECT_EQ(listed, (Map{{1, 'a'}, {3, 'x'}}));
    const Map assigned = Map::fromUnsorted({{3, 'x'}, {1, 'a'}, {3, 'y'}, {2, 'b'}, {1, 'c'}});
    EXPECT_EQ(assigned, (Map{{1, 'c'}, {2, 'b'}, {3, 'y'}}));
    EXPECT_EQ(Map::fromUnsorted({{1, 'a'}, {1, 'b'}}), (Map{{1, 'b'}}));

    Map edited = up;
    EXPECT_EQ(edited.erase(5), 1u);
    EXPECT_EQ(edited.erase(5), 0u);
    EXPECT_EQ(edited.eraseIf([](const auto& e) { return e.first % 2 == 0; }), 10u);
    EXPECT_EQ(edited.size(), 9u);
    EXPECT_FALSE(edited.contains(5));
    EXPECT_EQ(edited.at(7), 'h');
    EXPECT_THROW((void)edited.at(8), std::out_of_range);

    NetFlatMap<std::string, int> names{{"Transform", 1}, {"Health", 2}};
    EXPECT_EQ(names.find(std::string_view("Health"))->second, 2);
    EXPECT_EQ(names.begin()->first, "Health");
}

// A snapshot's entry may share its entity's list, and a state may share a
// decoded entry's: neither side's changes may show in the other, and a list
// that loses a component is never taken for a map.
TEST(NetComponentChanges, SharedListsStayApart) {
    const NetComponentMap map{{"Health", {0x01}}, {"Transform", {0x02}}};
    NetComponentChanges changes = NetComponentChanges::whole(map);
    EXPECT_EQ(changes, (NetComponentChanges{{"Health", Bytes{0x01}}, {"Transform", Bytes{0x02}}}));
    changes["Transform"] = std::nullopt;
    EXPECT_EQ(map.at("Transform"), (Bytes{0x02}));
    EXPECT_FALSE(NetComponentMap::sharing(changes));

    const NetComponentChanges carried{{"Health", Bytes{0x05}}};
    std::optional<NetComponentMap> shown = NetComponentMap::sharing(carried);
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, (NetComponentMap{{"Health", {0x05}}}));
    (*shown)["Health"] = {0x06};
    EXPECT_EQ(carried.at("Health"), NetBytes(Bytes{0x05}));
}

// A freed list comes back empty, and a thread keeps only so many, each of
// little room. On a thread of its own, whose pool starts empty.
TEST(NetSharedList, FreedListsComeBackEmptyAndThePoolStaysSmall) {
    std::thread([] {
        EXPECT_EQ(NetSharedList::pooled(), 0u);
        {
            NetComponentMap map{{"Transform", Bytes{1, 2}}, {"Status", Bytes(40, 7)}};
        }
        EXPECT_EQ(NetSharedList::pooled(), 1u);
        NetComponentMap again;
        again["Status"] = Bytes{9};
        EXPECT_EQ(NetSharedList::pooled(), 0u);
        EXPECT_EQ(again.size(), 1u);
        EXPECT_EQ(again.at("Status"), (Bytes{9}));

        // A list of many entries goes back to the heap.
        {
            NetComponentMap wide;
            for (int i = 0; i < 100; ++i) wide["C" + std::to_string(i)] = Bytes{uint8_t(i)};
        }
        EXPECT_EQ(NetSharedList::pooled(), 0u);

        std::vector<NetComponentMap> many(10000);
        for (auto& m : many) m["Transform"] = Bytes{1};
        many.clear();
        const std::size_t kept = NetSharedList::pooled();
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, 10000u);
    }).join();
}
