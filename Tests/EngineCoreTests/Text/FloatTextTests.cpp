#include "EngineCore/Text/FloatText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <locale.h>
#include <random>
#include <string>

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
        {"1e", std::nullopt},
        {"-", std::nullopt},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePOSIXDouble(c.text), c.expected) << c.text;
    EXPECT_TRUE(std::isnan(parsePOSIXDouble("nan").value()));
    EXPECT_EQ(parsePOSIXDouble(std::string_view("1\0" "2", 3)), std::nullopt);
}

// Decimal texts take a faster reader than strtod; every one must read to
// strtod's bits.
TEST(FloatText, POSIXDoubleReadsDecimalTextToStrtodsBits) {
    const locale_t posix = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    std::mt19937_64 random(7);
    const char* formats[] = {"%.17g", "%.3f", "%g", "%.25e", "%.0f"};
    for (int i = 0; i < 20000; ++i) {
        const double value = std::ldexp(double(random() >> 11), int(random() % 2200) - 1100) * (i % 2 ? -1 : 1);
        char text[512];
        std::snprintf(text, sizeof text, formats[i % 5], value);
        const double expected = strtod_l(text, nullptr, posix);
        const std::optional<double> read = parsePOSIXDouble(text);
        ASSERT_TRUE(read.has_value()) << text;
        ASSERT_EQ(std::memcmp(&*read, &expected, sizeof expected), 0) << text;
    }
    // NaN payloads and the names of infinity are strtod's too.
    for (const char* text : {"nan(123)", "-nan", "nan(0x7ffff)", "INFINITY", "-inf"}) {
        const double expected = strtod_l(text, nullptr, posix);
        const std::optional<double> read = parsePOSIXDouble(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(std::memcmp(&*read, &expected, sizeof expected), 0) << text;
    }
    freelocale(posix);
}
