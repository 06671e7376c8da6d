#include "EngineCore/SharedBuffer.h"
#include "EngineCore/SmallVector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quarn;

namespace {
using Four = SmallVector<int, 4>;
}

TEST(SmallVector, KeepsItsItemsInlineAndOnTheHeapAlike) {
    // Sizes on both sides of the inline capacity, so the heap path and the
    // move between the two are checked too.
    for (std::size_t count : {0u, 1u, 3u, 4u, 5u, 9u}) {
        std::vector<int> expected;
        Four list;
        for (std::size_t i = 0; i < count; ++i) {
            list.push_back(int(i) * 7);
            expected.push_back(int(i) * 7);
        }
        ASSERT_EQ(list.size(), count);
        EXPECT_EQ(std::vector<int>(list.begin(), list.end()), expected);
        Four copy = list;
        EXPECT_EQ(copy, list);
        Four moved = std::move(copy);
        EXPECT_EQ(moved, Four(expected));
        copy = moved; // assigning into a moved-from list
        EXPECT_EQ(copy, moved);
        moved = Four{1, 2};
        EXPECT_EQ(std::vector<int>(moved.begin(), moved.end()), (std::vector<int>{1, 2}));
        EXPECT_EQ(copy, Four(expected));
    }
    EXPECT_EQ(Four(6, 3), (Four{3, 3, 3, 3, 3, 3}));
    EXPECT_FALSE((Four{1, 2}) == (Four{1, 2, 0}));
}

TEST(SharedBuffer, CopiesShareOneBufferAndCompareByValue) {
    SharedBytes bytes(std::vector<uint8_t>{1, 2, 3});
    SharedBytes copy = bytes;
    EXPECT_EQ(copy.data(), bytes.data());
    EXPECT_EQ(copy, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(SharedBytes({1, 2, 3}), bytes);
    EXPECT_FALSE(SharedBytes({1, 2}) == bytes);
    const std::vector<uint8_t>& read = bytes;
    EXPECT_EQ(read.size(), 3u);

    SharedText empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty, std::string());
    SharedText text = "graph body";
    EXPECT_EQ(text.find("body"), 6u);
    std::optional<std::string> owned;
    owned = std::optional<SharedText>(text);
    EXPECT_EQ(*owned, "graph body");
}
