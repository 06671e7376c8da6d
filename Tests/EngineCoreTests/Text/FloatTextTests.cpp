#include "EngineCore/Text/FloatText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

TEST(FloatText, ShortestDoubleTextKeepsAFractionOnIntegralValues) {
    EXPECT_EQ(shortestDoubleText(5.0), "5.0");
    EXPECT_EQ(shortestDoubleText(-1.0), "-1.0");
    EXPECT_EQ(shortestDoubleText(0.25), "0.25");
    EXPECT_EQ(shortestDoubleText(0.1), "0.1");
    EXPECT_EQ(shortestDoubleText(1e300), "1e+300");
    EXPECT_EQ(shortestDoubleText(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(shortestDoubleText(std::nan("")), "nan");
}

TEST(FloatText, POSIXDoubleReadsTheWholeTextOnly) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"12", 12.0},
        {"-2.5e3", -2500.0},
        {"0x10", 16.0},
        {".5", 0.5},
        {"+7", 7.0},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"\t1", std::nullopt},
        {"\n1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"12abc", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePOSIXDouble(c.text), c.expected) << c.text;
    EXPECT_TRUE(std::isnan(parsePOSIXDouble("nan").value()));
    EXPECT_EQ(parsePOSIXDouble(std::string_view("1\0" "2", 3)), std::nullopt);
}
