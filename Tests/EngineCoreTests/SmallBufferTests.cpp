#include "EngineCore/BoxedOptional.h"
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

TEST(BoxedOptional, CopiesItsValueAndComparesByContents) {
    BoxedOptional<std::string> empty;
    EXPECT_FALSE(empty.has_value());
    EXPECT_TRUE(empty == std::nullopt);
    EXPECT_THROW((void)empty.value(), std::bad_optional_access);
    EXPECT_EQ(empty.value_or("none"), "none");
    EXPECT_EQ(std::optional<std::string>(empty), std::nullopt);

    BoxedOptional<std::string> text = std::string("a longer text than fits inline");
    BoxedOptional<std::string> copy = text;
    ASSERT_TRUE(copy);
    // A copy owns a box of its own: changing it leaves the original alone.
    EXPECT_NE(&*copy, &*text);
    *copy += "!";
    EXPECT_EQ(*text, "a longer text than fits inline");
    EXPECT_FALSE(copy == text);
    copy = text;
    EXPECT_TRUE(copy == text);
    EXPECT_FALSE(copy == empty);
    EXPECT_FALSE(empty == copy);
    EXPECT_TRUE(empty == BoxedOptional<std::string>());
    EXPECT_TRUE(copy == std::optional<std::string>("a longer text than fits inline"));
    EXPECT_FALSE(copy == std::optional<std::string>());
    EXPECT_TRUE(copy == std::string("a longer text than fits inline"));
    EXPECT_FALSE(empty == std::string());

    BoxedOptional<std::string> moved = std::move(copy);
    EXPECT_EQ(*moved, *text);
    copy = empty;
    EXPECT_FALSE(copy);
    copy = std::optional<std::string>("from an optional");
    EXPECT_EQ(copy->size(), 16u);
    copy = std::optional<std::string>();
    EXPECT_FALSE(copy);
    copy.emplace(3, 'x');
    const std::optional<std::string> plain = copy;
    EXPECT_EQ(plain, std::optional<std::string>("xxx"));
    copy = std::nullopt;
    EXPECT_FALSE(copy.has_value());
    moved.reset();
    EXPECT_FALSE(moved);
}
