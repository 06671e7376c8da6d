/*
 * Tests the Image value types and ImageDecoder against small fixture files and against byte
 * streams built by hand. The helpers build PNGs whose headers claim more than they carry, and
 * decodeMessage turns a decode into the text of its failure so that tables of cases can compare
 * reasons. Tests of hostile headers run in a forked child: the child caps its own data memory,
 * decodes, and reports through its exit status and a log that the parent reads. The last test
 * decodes on two threads at once to see that failure reasons do not mix.
 */
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace quarn;

namespace {
// Reads the whole fixture in binary mode. A missing file is recorded as a failure under its name,
// but the test goes on with empty bytes, so a decoding error that follows may be only a
// consequence.
std::vector<uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/Images/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// Catches ImageDecodeError alone; another exception type passes through and fails the test. The
// text for success is in brackets so that it cannot be taken for one of the expected reasons.
std::string decodeMessage(std::span<const uint8_t> bytes) {
    try {
        ImageDecoder::decode(bytes);
    } catch (const ImageDecodeError& e) {
        return e.what();
    }
    return "(decoded)";
}

// A PNG signature and IHDR claiming the given size, with no pixel data behind it.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
    // Bit depth 8, colour type 6 (RGBA), then the standard compression and filter methods and no
    // interlacing. Together with the two sizes that makes the 13 bytes announced above.
    for (uint8_t b : {8, 6, 0, 0, 0}) bytes.push_back(b);
    for (int i = 0; i < 4; ++i) bytes.push_back(0);  // CRC, not checked by the decoder
    return bytes;
}

// A PNG chunk with its length and checksum.
void appendChunk(std::vector<uint8_t>& png, const char* type, std::vector<uint8_t> data, uint32_t length) {
    // The length is written as passed in, not taken from the data, so a chunk can claim far more
    // than it carries. The checksum covers the type and the data but not the length, so it stays
    // right even then.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(length >> shift));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
    png.insert(png.end(), body.begin(), body.end());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(crc >> shift));
}

// Builds a PNG with correct checksums whose IDAT holds just six bytes, a zlib header and the start
// of a stream. With idatLength 6 the chunk is honest and only the image size lies; with a larger
// value the chunk length lies too. There is no IEND.
std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height, uint32_t idatLength) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(uint8_t(v >> shift));
    for (uint8_t b : {8, 6, 0, 0, 0}) header.push_back(b);
    appendChunk(png, "IHDR", header, 13);
    appendChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00}, idatLength);
    return png;
}

// Lets the process map at most `bytes` more data memory, so a decoder that
// allocates for what a hostile header claims fails.
void capDataGrowth(size_t bytes) {
    // The limit counts what the process has mapped already, so the current use has to be read
    // first and added to the allowance. A line such as "VmData: 2048 kB" gives 2048 * 1024 =
    // 2097152 bytes; stoull skips the blanks and stops at the unit.
    std::ifstream status("/proc/self/status");
    rlim_t used = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmData:", 0) == 0) used = rlim_t(std::stoull(line.substr(7))) * 1024;
    // Sets the hard limit along with the soft one, which an ordinary process cannot raise again.
    // Call this only in a child that is about to exit.
    rlimit limit{used + bytes, used + bytes};
    ::setrlimit(RLIMIT_DATA, &limit);
}

} // namespace

TEST(Image, FromBGRARowsSwapsRedAndBlueAndSkipsPadding) {
    // Two rows of two pixels with a pitch of 12 bytes; the last 4 of each row are padding.
    std::vector<uint8_t> bgra = {1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99, 9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99};
    // Each pixel (b, g, r, a) comes out as (r, g, b, a), so 1, 2, 3, 4 becomes 3, 2, 1, 4. The 99s
    // would show up in the result if padding were copied.
    Image image(2, 2, bgra, 12);
    EXPECT_EQ(image.pixels(), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
    // The last row needs only its pixels, not the whole pitch.
    EXPECT_EQ(Image(2, 2, std::span(bgra).first(20), 12).pixels(), image.pixels());
}

TEST(Image, CopiesShareThePixelsAndCompareByValue) {
    const Image original(2, 1, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    const Image copy = original;
    // A copy hands on the same bytes, not a second buffer.
    EXPECT_EQ(copy.pixels().data(), original.pixels().data());
    EXPECT_EQ(copy, original);

    // Equal pixels made apart compare equal; any difference in size or bytes does not.
    const Image apart(2, 1, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    // Different addresses prove that the equality below comes from comparing contents and not from
    // a shared buffer.
    EXPECT_NE(apart.pixels().data(), original.pixels().data());
    EXPECT_EQ(apart, original);
    EXPECT_NE(Image(2, 1, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 9}), original);
    // The same eight bytes as a 1x2 image: the dimensions take part in the comparison, not just
    // the buffer.
    EXPECT_NE(Image(1, 2, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), original);

    // Images without pixels: the empty image, a 0-wide one, one moved from.
    EXPECT_TRUE(Image().pixels().empty());
    EXPECT_EQ(Image(0, 5, std::vector<uint8_t>()).pixels().size(), 0u);
    // Neither image has pixels, yet the height of 5 keeps them apart.
    EXPECT_NE(Image(0, 5, std::vector<uint8_t>()), Image());
    Image moved = original;
    const Image taken = std::move(moved);
    EXPECT_EQ(taken, original);
    // What a moved-from image holds is left open; the test asks only for a whole number of
    // four-byte pixels.
    EXPECT_EQ(moved.pixels().size() % 4, 0u);
}

TEST(ImageDeathTest, InconsistentSizesStop) {
    EXPECT_DEATH(Image(2, 2, std::vector<uint8_t>(15)), "needs width \\* height \\* 4 values, got 15");
    EXPECT_DEATH(FloatImage(1, 1, std::vector<float>(3)), "got 3");
    // -1 * 0 * 4 is 0, which matches the empty buffer, so comparing the product with the buffer
    // size would let this through. The negative side has to be refused by itself.
    EXPECT_DEATH(Image(-1, 0, std::vector<uint8_t>()), "needs width");
    // One byte short: the first row takes the full pitch of 12 and the last only its 8 pixel
    // bytes, 20 in total.
    std::vector<uint8_t> bgra(19);
    EXPECT_DEATH(Image(2, 2, bgra, 12), "too short for 2 rows of 12 bytes");
    // 64 bytes are plenty, so only the pitch can be at fault: two pixels need 8 bytes a row.
    EXPECT_DEATH(Image(2, 2, std::vector<uint8_t>(64), 4), "rows of 4 bytes cannot hold 2 pixels");
}

TEST(ImageDecoder, DecodesEveryFormatToRGBA8) {
    struct Case {
        const char* file;
        int64_t width, height;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"grey.png", 1, 1, {200, 200, 200, 255}},
        {"grey-alpha.png", 2, 1, {10, 10, 10, 20, 30, 30, 30, 40}},
        {"rgb.png", 2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 255}},
        {"rgba.png", 2, 1, {1, 2, 3, 4, 250, 251, 252, 253}},
        {"rgba16.png", 2, 1, {0xAB, 0x00, 0xFF, 0x80, 0x10, 0x20, 0x30, 0x40}},
        // Stored bottom row first; decoded top row first.
        {"bgr-bottom-up.tga", 2, 2, {0, 0, 255, 255, 9, 8, 7, 255, 255, 0, 0, 255, 0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        auto bytes = fixture(c.file);
        Image image = ImageDecoder::decode(bytes);
        EXPECT_EQ(image.width(), c.width) << c.file;
        EXPECT_EQ(image.height(), c.height) << c.file;
        EXPECT_EQ(image.pixels(), c.pixels) << c.file;
        // The size read from the undecoded bytes must agree with what decoding gives.
        EXPECT_EQ(ImageDecoder::size(bytes), (ImageDecoder::Size{c.width, c.height})) << c.file;
        EXPECT_FALSE(ImageDecoder::isHDR(bytes)) << c.file;
    }
}

TEST(ImageDecoder, DecodesJPEG) {
    auto bytes = fixture("16x8.jpg");
    EXPECT_EQ(ImageDecoder::size(bytes), (ImageDecoder::Size{16, 8}));
    Image image = ImageDecoder::decode(bytes);
    // Stops the test here if the buffer has another size, since the lambda below indexes it
    // without a bounds check.
    ASSERT_EQ(image.pixels().size(), 16u * 8 * 4);
    // Left half (200, 40, 60), right half (20, 120, 220), give or take the compression.
    auto at = [&](int x, int y, int c) { return int(image.pixels()[size_t((y * 16 + x) * 4 + c)]); };
    int left[3] = {200, 40, 60}, right[3] = {20, 120, 220};
    for (int c = 0; c < 3; ++c) {
        // Samples columns 2 and 13 of 16, well away from the border between the halves at column
        // 8, where compression blurs the two colours together. The red byte at (2, 4) is at index
        // (4 * 16 + 2) * 4 = 264.
        EXPECT_NEAR(at(2, 4, c), left[c], 10);
        EXPECT_NEAR(at(13, 4, c), right[c], 10);
    }
    // JPEG stores no alpha, so the decoder has to fill in opaque.
    EXPECT_EQ(at(0, 0, 3), 255);
}

TEST(ImageDecoder, HDRDecodesToFloatAndOthersTo8Bit) {
    auto hdr = fixture("tiny.hdr");
    EXPECT_TRUE(ImageDecoder::isHDR(hdr));
    DecodedImage any = ImageDecoder::decodeAny(hdr);
    ASSERT_TRUE(any.isRGBA32F());
    EXPECT_EQ(any.width(), 2);
    EXPECT_EQ(any.height(), 1);
    // Exact comparison works because these values are powers of two close enough together for the
    // shared exponent of the format: with a largest value of 4, 0.125 is still a whole step count,
    // 4/32. The alpha of 1 is not in the file.
    EXPECT_EQ(any.rgba32F()->pixels(), (std::vector<float>{1, 0.5f, 0.25f, 1, 2, 4, 0.125f, 1}));

    DecodedImage png = ImageDecoder::decodeAny(fixture("rgba.png"));
    ASSERT_TRUE(png.isRGBA8());
    // Index 4 is the red byte of the second pixel.
    EXPECT_EQ(png.rgba8()->pixels()[4], 250);

    // 8-bit sources through the float path use the decoder's own gamma conversion; alpha stays linear.
    FloatImage grey = ImageDecoder::decodeFloat(fixture("grey.png"));
    // 200 / 255 raised to 2.2 is about 0.586; a linear conversion would give 0.784 and fail.
    EXPECT_NEAR(grey.pixels()[0], std::pow(200.0f / 255.0f, 2.2f), 1e-4f);
    EXPECT_EQ(grey.pixels()[3], 1.0f);

    DecodedImage fromFile = ImageDecoder::decodeAny(std::filesystem::path(QUARN_FIXTURES_DIR) / "Images/tiny.hdr");
    EXPECT_EQ(fromFile, any);
}

TEST(ImageDecoder, BadInputThrowsWithTheReason) {
    std::vector<uint8_t> empty;
    // The unary plus turns each lambda into a plain function pointer. Without it the four would
    // have different types and could not share one initializer list.
    for (auto call : {+[](std::span<const uint8_t> b) { ImageDecoder::decode(b); },
                      +[](std::span<const uint8_t> b) { ImageDecoder::decodeFloat(b); },
                      +[](std::span<const uint8_t> b) { ImageDecoder::decodeAny(b); },
                      +[](std::span<const uint8_t> b) { ImageDecoder::size(b); }}) {
        try {
            call(empty);
            ADD_FAILURE() << "empty data decoded";
        } catch (const ImageDecodeError& e) {
            EXPECT_STREQ(e.what(), "Image data is empty");
        }
    }
    EXPECT_FALSE(ImageDecoder::isHDR(empty));

    // A 1x1 BMP: a format the decoder deliberately does not read.
    std::vector<uint8_t> bmp = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                1, 2, 3, 0};
    // A complete Radiance header, 3 rows high and 0 columns wide, so the failure comes from the
    // size and not from the header syntax.
    std::string hdrText = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X 0\n";
    std::vector<uint8_t> hdrZeroWide(hdrText.begin(), hdrText.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"three random bytes", {0x13, 0x37, 0xC0}, "Could not decode image: "},
        {"truncated PNG", fixture("truncated.png"), "Could not decode image: "},
        {"BMP", bmp, "Could not decode image: "},
        {"side beyond the limit", pngHeaderOnly(100000, 1), "Could not decode image: too large"},
        {"too many pixels", pngHeaderOnly(16384, 16384), "Could not decode image: too large"},
        {"header without data", pngHeaderOnly(4, 4), "Could not decode image: "},
        {"HDR zero pixels wide", hdrZeroWide, "Could not decode image: zero-sized image"},
    };
    for (const auto& c : cases) {
        std::string message = decodeMessage(c.bytes);
        // rfind with position 0 tests for a prefix. Cases that list only the common prefix leave
        // the wording of the reason open, and the next check then demands that some reason follows
        // it.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
        EXPECT_GT(message.size(), std::string("Could not decode image: ").size()) << c.name << ": " << message;
        EXPECT_THROW(ImageDecoder::decodeFloat(c.bytes), ImageDecodeError) << c.name;
    }
    EXPECT_THROW(ImageDecoder::size(std::vector<uint8_t>{1, 2, 3}), ImageDecodeError);
    // A file that cannot be read is a FileError, not an ImageDecodeError, so callers can tell the
    // two apart.
    EXPECT_THROW(ImageDecoder::decode(std::filesystem::path(testing::TempDir()) / "no-such-image.png"), FileError);
}

TEST(ImageDecoder, HostileHeadersFailWithoutLargeAllocations) {
    // The offsets below belong to this particular fixture. If the file is replaced, they must be
    // found again, or the edit lands in some other part of the stream.
    auto jpeg = fixture("16x8.jpg");
    // The frame header's height and width: 8192 x 16384 from a few hundred bytes.
    for (auto [offset, value] : {std::pair{0xA3, 0x20}, {0xA4, 0x00}, {0xA5, 0x40}, {0xA6, 0x00}}) jpeg[offset] = value;
    // An 18-byte header for an uncompressed 32-bit image, sizes little-endian (00 40 is 16384, 00
    // 20 is 8192), followed by a single pixel. Decoded in full it would take 16384 * 8192 * 4
    // bytes, 512 MiB, four times the allowance in the child. The pixel count is half that of the
    // 16384 x 16384 refused as too large, so the decoder gets as far as comparing the data length.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x20, 32, 0x28, 1, 2, 3, 4};
    std::string tooShort = "Could not decode image: data too short for the image size";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        // Huffman code counts adding up to more than 256.
        {"bad Huffman table", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0xB5, 0x10, 0xE0, 0x40},
         "Could not decode image: Bogus Huffman table definition"},
        {"IDAT claiming 811 MB", pngClaiming(64, 64, 0x30600000), "Could not decode image: end of stream"},
        {"PNG claiming 16384 x 8192", pngClaiming(16384, 8192, 6), tooShort},
        {"JPEG claiming 16384 x 8192", jpeg, tooShort},
        {"TGA claiming 16384 x 8192", tga, tooShort},
    };
    test::TemporaryFolder scratch;
    for (const auto& c : cases) {
        auto log = scratch.path() / "stderr.txt";
        int status = test::forkAndWait(
            [&] {
                // The cap comes after the fork and before the decode, so an allocation sized by
                // the header fails in the child and changes its message.
                capDataGrowth(size_t(128) << 20);
                std::string message = decodeMessage(c.bytes);
                // The message goes to the log so that the parent can show what was reported
                // instead. stderr is unbuffered, so _exit loses nothing.
                fprintf(stderr, "%s", message.c_str());
                _exit(message == c.message ? 0 : 1);
            },
            log);
        EXPECT_TRUE(test::exitedCleanly(status)) << c.name << ": " << test::readText(log);
    }
}

TEST(ImageDecoder, FailureReasonsStayWithTheirThread) {
    auto truncated = fixture("truncated.png");
    std::vector<uint8_t> garbage = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
    std::string truncatedReason = decodeMessage(truncated), garbageReason = decodeMessage(garbage);
    // If both inputs failed for the same reason, a mix-up between the threads could not be seen.
    ASSERT_NE(truncatedReason, garbageReason);
    std::vector<std::string> a, b;
    std::thread other([&] {
        for (int i = 0; i < 300; ++i) a.push_back(decodeMessage(garbage));
    });
    for (int i = 0; i < 300; ++i) b.push_back(decodeMessage(truncated));
    // The join must come before reading a, which the other thread fills. Each thread writes only
    // to its own vector, and the comparisons wait until both are done.
    other.join();
    for (const auto& m : a) EXPECT_EQ(m, garbageReason);
    for (const auto& m : b) EXPECT_EQ(m, truncatedReason);
}
