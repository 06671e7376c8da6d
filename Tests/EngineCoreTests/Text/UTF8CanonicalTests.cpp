#include "EngineCore/Text/UTF8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <thread>
#include <vector>

using namespace quarn;

TEST(UTF8Canonical, ComposedAndDecomposedTextsAreOneName) {
    EXPECT_TRUE(utf8::canonicallyEqual("caf\u00e9", "cafe\u0301"));
    EXPECT_TRUE(utf8::canonicallyEqual("hp", "hp"));
    EXPECT_FALSE(utf8::canonicallyEqual("hp", "HP"));
    EXPECT_FALSE(utf8::canonicallyEqual("caf\u00e9", "cafe"));
    EXPECT_FALSE(utf8::canonicallyEqual("hp ", "hp"));
    EXPECT_EQ(utf8::canonicalKey("cafe\u0301"), utf8::canonicalKey("caf\u00e9"));
    EXPECT_EQ(utf8::canonicalKey("plain"), "plain");
}

TEST(UTF8Clusters, AThreadsFirstSplitStartsAtTheTextsBeginning) {
    // Each thread opens its own break iterator; its very first text must be
    // split from offset 0 like every later one.
    std::size_t first = 0, second = 0;
    std::thread worker([&] {
        first = utf8::graphemeCount("e\u0301x");
        second = utf8::graphemeClusters("q\u0301q").size();
    });
    worker.join();
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(utf8::graphemeClusters("a\r\nb"), (std::vector<std::string_view>{"a", "\r\n", "b"}));
}
