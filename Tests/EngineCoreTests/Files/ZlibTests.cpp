/*
 * Checks Zlib by deflating known bytes and inflating them back, on the rule that inflate answers
 * with precisely the declared number of bytes or with nullopt. The first test alters a good stream
 * or its declared size; the second claims huge sizes in a forked child, so that the memory cap
 * does not reach the test process.
 */
#include "EngineCore/Files/Zlib.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace quarn;

namespace {

std::vector<uint8_t> counting(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 % 251);
    return bytes;
}

} // namespace

TEST(Zlib, InflateGivesExactlyTheDeclaredSizeOrNothing) {
    const std::vector<uint8_t> raw = counting(300000);
    const std::vector<uint8_t> z = Zlib::deflate(raw);
    std::vector<uint8_t> damaged = z;
    damaged[z.size() / 2] ^= 0x55;
    std::vector<uint8_t> dictionary = z;
    // Sets the preset-dictionary bit 0x20 and redoes the low check bits, as the first two bytes,
    // read as one big-endian number, must divide by 31. From 78 9C: 0xA0 leaves remainder 4, so 27
    // goes in and the byte becomes 0xBB. Otherwise the header check alone would refuse it.
    dictionary[1] = uint8_t((z[1] & 0xC0) | 0x20);
    dictionary[1] = uint8_t(dictionary[1] | (31 - (z[0] * 256 + dictionary[1]) % 31) % 31);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t size;
        bool inflates;
    } cases[] = {
        {"the whole stream", z, int64_t(raw.size()), true},
        {"a size one short", z, int64_t(raw.size()) - 1, false},
        {"a size one long", z, int64_t(raw.size()) + 1, false},
        {"a negative size", z, -1, false},
        {"a stream cut short", std::vector<uint8_t>(z.begin(), z.end() - 9), int64_t(raw.size()), false},
        {"a damaged stream", damaged, int64_t(raw.size()), false},
        {"a preset dictionary", dictionary, int64_t(raw.size()), false},
        {"no header", std::vector<uint8_t>(z.begin() + 2, z.end()), int64_t(raw.size()), false},
        {"nothing", {}, 0, false},
    };
    for (const Case& c : cases) {
        std::optional<std::vector<uint8_t>> out = Zlib::inflate(c.bytes, c.size);
        EXPECT_EQ(out.has_value(), c.inflates) << c.what;
        if (out && c.inflates) {
            EXPECT_EQ(*out, raw) << c.what;
        }
    }
    EXPECT_EQ(Zlib::inflate(Zlib::deflate({}), 0), std::vector<uint8_t>());
    EXPECT_EQ(Zlib::inflate(Zlib::deflate(std::vector<uint8_t>{1}), 0), std::nullopt);
}

// Under an address-space limit of 512 MiB, in a child: bytes that claim a
// raw size near 2 GiB are refused without the claim being allocated.
TEST(Zlib, ALyingSizeIsALimitNotAnAllocation) {
    // At 3 MiB, even the roughly 1032 to 1 that deflate can reach would cover the claimed size, so
    // a check on that ratio alone cannot refuse it.
    std::vector<uint8_t> garbage(3u << 20, 0xA7);
    std::vector<uint8_t> headed = garbage;
    headed[0] = 0x78, headed[1] = 0x9C;
    std::vector<uint8_t> zeros = Zlib::deflate(std::vector<uint8_t>(40u << 20, 0));
    test::TemporaryFolder tmp;
    int status = test::forkAndWait(
        [&] {
            test::limitAddressSpaceGrowth(512u << 20);
            bool refused = !Zlib::inflate(garbage, 2147483647) && !Zlib::inflate(headed, 2147483647) &&
                           !Zlib::inflate(zeros, int64_t(zeros.size()) * 1040);
            // The honest size must still inflate under the same cap, or the refusals above would
            // prove nothing.
            std::optional<std::vector<uint8_t>> real = Zlib::inflate(zeros, 40 << 20);
            ::_exit(refused && real && real->size() == (40u << 20) ? 0 : 1);
        },
        tmp.path() / "stderr.txt");
    EXPECT_TRUE(test::exitedCleanly(status)) << "status " << status << ": " << test::readText(tmp.path() / "stderr.txt");
}
