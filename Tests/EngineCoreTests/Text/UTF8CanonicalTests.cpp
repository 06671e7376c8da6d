#include "EngineCore/Text/UTF8.h"

#include <gtest/gtest.h>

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
