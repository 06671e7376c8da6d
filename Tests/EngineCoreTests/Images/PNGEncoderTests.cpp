/*
 * Checks PNGEncoder by taking its output apart and by reading it back with two decoders, libpng
 * and ImageDecoder. The helpers split a stream into chunks, inflate the joined IDAT data to see
 * which filter each row got, and make repeatable test images. With these the tests cover the
 * stream layout, the choice of filter, the splitting of large output, and the equality of serial
 * and parallel results. The rest is about failure: sizes refused before any output, exceptions
 * thrown by the write callback, and errors from the file system.
 */
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/Zlib.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quarn;

namespace {

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
    // Starts as false, so a chunk whose checksum was never compared does not count as good.
    bool crcMatches = false;
};

// The bytes are widened before the shift; as a plain int, a first byte of 128 or more would be
// shifted into the sign bit. 00 00 01 02 gives 258.
uint32_t readBigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Splits a PNG stream into its chunks, checking the signature and each CRC.
std::vector<Chunk> chunks(const std::vector<uint8_t>& png) {
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_GE(png.size(), 8u);
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
    std::vector<Chunk> out;
    size_t at = 8;
    // 12 is the size of a chunk without data: length, type and checksum at 4 bytes each. An IHDR
    // with 13 bytes of data moves the position from 8 to 33.
    while (at + 12 <= png.size()) {
        uint32_t length = readBigEndian(&png[at]);
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        c.data.assign(png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
        c.crcMatches = crc32(0, &png[at + 4], uInt(4 + length)) == readBigEndian(&png[at + 8 + length]);
        out.push_back(std::move(c));
        at += 12 + length;
    }
    // Must land exactly on the end, so stray bytes after the last chunk count as a failure.
    EXPECT_EQ(at, png.size());
    return out;
}

// The filter type byte of every row.
std::vector<int> filterTypes(const std::vector<uint8_t>& png, int64_t width, int64_t height) {
    // The IDAT chunks carry one zlib stream cut into pieces, so they are joined in order before
    // inflating; a single piece would not inflate alone.
    std::vector<uint8_t> compressed;
    for (const auto& c : chunks(png))
        if (c.type == "IDAT") compressed.insert(compressed.end(), c.data.begin(), c.data.end());
    // Each row is its filter byte followed by width * 4 bytes. For a width of 4 the stride is 17,
    // and the filter bytes are at 0, 17 and 34. Since inflate accepts only the exact size, this
    // also checks the amount of data.
    size_t stride = size_t(width) * 4 + 1;
    auto raw = Zlib::inflate(compressed, int64_t(stride * size_t(height)));
    EXPECT_TRUE(raw);
    std::vector<int> types;
    if (raw)
        for (int64_t y = 0; y < height; ++y) types.push_back((*raw)[size_t(y) * stride]);
    return types;
}

// Decodes with libpng into 8-bit RGBA.
std::vector<uint8_t> decodeWithLibpng(const std::vector<uint8_t>& png, int64_t& width, int64_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    // Set between the two libpng calls on purpose: the first fills in the format found in the
    // file, and PNG_IMAGE_SIZE below depends on the one requested here.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    width = image.width;
    height = image.height;
    return pixels;
}

// The same arguments give the same image, as the mt19937 sequence is fixed by its seed. Smoothness
// 0 is pure noise; otherwise a byte is x + y plus noise below smoothness, wrapping at 256. With
// width 37, byte 152 is in pixel 38, at x = 1 and y = 1, so its value is 2 plus the noise.
Image noiseImage(int64_t width, int64_t height, unsigned seed, int smoothness = 0) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(width * height * 4));
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Some smooth gradients (where the predicting filters win) and some noise.
        uint8_t noise = uint8_t(random());
        pixels[i] = smoothness ? uint8_t(i / 4 % size_t(width) + i / 4 / size_t(width) + (noise % smoothness)) : noise;
    }
    return Image(width, height, std::move(pixels));
}

// libpng gives an independent judgement of the stream. Without it, a mistake shared by the encoder
// and ImageDecoder would cancel out.
void expectRoundTrip(const Image& image) {
    std::vector<uint8_t> png = image.pngData();
    int64_t w = 0, h = 0;
    EXPECT_EQ(decodeWithLibpng(png, w, h), image.pixels());
    EXPECT_EQ(w, image.width());
    EXPECT_EQ(h, image.height());
    EXPECT_EQ(ImageDecoder::decode(png), image);
}

} // namespace

TEST(PNGEncoder, OnePixelStreamLayout) {
    Image image(1, 1, {10, 20, 30, 40});
    std::vector<std::vector<uint8_t>> pieces;
    PNGEncoder::encode(1, 1, image.pixels(),
                       [&](std::span<const uint8_t> p) { pieces.emplace_back(p.begin(), p.end()); });
    ASSERT_EQ(pieces.size(), 4u);  // signature, IHDR, one IDAT, IEND, each its own call
    EXPECT_EQ(pieces[0].size(), 8u);

    std::vector<uint8_t> png = image.pngData();
    auto list = chunks(png);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].type, "IHDR");
    // Width 1 and height 1 as big-endian numbers, then 8 bits per channel, colour type 6 for RGBA,
    // and zeros for compression, filter method and interlacing.
    EXPECT_EQ(list[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(list[1].type, "IDAT");
    EXPECT_EQ(list[2].type, "IEND");
    EXPECT_TRUE(list[2].data.empty());
    for (const auto& c : list) EXPECT_TRUE(c.crcMatches) << c.type;
    expectRoundTrip(image);
}

TEST(PNGEncoder, RoundTripsThroughLibpngAndTheDecoder) {
    struct Case {
        int64_t width, height;
        int smoothness;
    } cases[] = {{37, 23, 0}, {37, 23, 3}, {300, 200, 5}, {1, 130, 0}, {130, 1, 2}, {64, 64, 0}, {5, 65, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        expectRoundTrip(noiseImage(c.width, c.height, 3, c.smoothness));
    }
}

TEST(PNGEncoder, ParallelAndSerialFilteringGiveTheSameBytes) {
    Image image = noiseImage(211, 150, 9, 4);
    std::vector<uint8_t> serial, parallel;
    // The final false asks for filtering without threads; the public call below goes the ordinary
    // way. Equal bytes mean that the way the rows are shared out does not affect the file.
    detail::encodePNG(image.width(), image.height(), image.pixels(),
                      [&](std::span<const uint8_t> p) { serial.insert(serial.end(), p.begin(), p.end()); }, false);
    PNGEncoder::encode(image.width(), image.height(), image.pixels(),
                       [&](std::span<const uint8_t> p) { parallel.insert(parallel.end(), p.begin(), p.end()); });
    EXPECT_EQ(serial, parallel);
}

TEST(PNGEncoder, FilterChoice) {
    // Uniform non-zero colour: on the first row Sub wins (Paeth ties and loses),
    // below it Up gives all zeros.
    std::vector<uint8_t> uniform;
    // Read as signed bytes, a pixel has the magnitudes 56, 100, 50 and 1, together 207.
    // Unfiltered, the first row adds up to 4 * 207 = 828, while Sub leaves only its first pixel,
    // 207.
    for (int i = 0; i < 4 * 3; ++i)
        for (uint8_t v : {200, 100, 50, 255}) uniform.push_back(v);
    EXPECT_EQ(filterTypes(Image(4, 3, uniform).pngData(), 4, 3), (std::vector<int>{1, 2, 2}));

    // All zero: every filter ties and None wins.
    EXPECT_EQ(filterTypes(Image(3, 2, std::vector<uint8_t>(24, 0)).pngData(), 3, 2), (std::vector<int>{0, 0}));

    // A single pixel per row: Sub and Paeth equal None on the first row, so None wins there.
    EXPECT_EQ(filterTypes(Image(1, 2, {90, 90, 90, 90, 90, 90, 90, 90}).pngData(), 1, 2), (std::vector<int>{0, 2}));

    // A first row with values near 0 and 255 read as signed stays None (its magnitudes are small).
    EXPECT_EQ(filterTypes(Image(2, 1, {0, 255, 1, 254, 2, 253, 0, 255}).pngData(), 2, 1)[0], 0);

    // A vertical ramp (each row = row above + 1 in every byte, not constant across):
    // Up leaves all ones, the best.
    std::vector<uint8_t> ramp;
    // Pixels side by side differ by 4 * 37 = 148, which is -108 as a signed byte. On the first row
    // Sub therefore adds up to 1518 against 922 unfiltered, which is why None is expected there.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) ramp.push_back(uint8_t(x * 37 + y));
    EXPECT_EQ(filterTypes(Image(4, 3, ramp).pngData(), 4, 3), (std::vector<int>{0, 2, 2}));

    // Grey pixels (all four bytes alike) built so that one predictor wins alone on row 1.
    auto grey = [](std::initializer_list<uint8_t> values) {
        std::vector<uint8_t> bytes;
        // Four equal bytes per value make the channels behave alike, so a row can be reasoned
        // about as one number per pixel.
        for (uint8_t v : values) bytes.insert(bytes.end(), 4, v);
        return bytes;
    };
    // Left of x: (100 + 0) / 2 = 50 predicts it exactly.
    EXPECT_EQ(filterTypes(Image(2, 2, grey({0, 0, 100, 50})).pngData(), 2, 2), (std::vector<int>{0, 3}));
    // Paeth takes the left neighbour for the middle pixel and the one above for the last.
    EXPECT_EQ(filterTypes(Image(3, 2, grey({0, 0, 200, 100, 100, 200})).pngData(), 3, 2), (std::vector<int>{0, 4}));
}

TEST(PNGEncoder, LargeOutputIsSplitIntoIDATChunks) {
    Image image = noiseImage(400, 300, 5);  // incompressible: about 480 KB of data
    std::vector<uint8_t> png = image.pngData();
    auto list = chunks(png);
    int idats = 0;
    for (const auto& c : list) {
        EXPECT_TRUE(c.crcMatches) << c.type;
        if (c.type != "IDAT") continue;
        ++idats;
        // 262144 bytes is the most one IDAT may carry here. The noise of 400 * 300 * 4 = 480000
        // bytes does not fit in one, hence at least two below.
        EXPECT_LE(c.data.size(), 262144u);
    }
    EXPECT_GE(idats, 2);
    expectRoundTrip(image);
}

TEST(PNGEncoder, RefusesSizesTheFormatCannotHold) {
    // Each case has a side of zero, so the empty pixel buffer matches width * height * 4 and the
    // refusal has to come from the dimensions. The last two also exceed the 31 bits that PNG
    // allows for a side.
    struct Case {
        int64_t width, height;
    } cases[] = {{0, 5}, {5, 0}, {0, 0}, {int64_t(1) << 31, 0}, {0, int64_t(1) << 32}};
    for (const auto& c : cases) {
        int calls = 0;
        std::vector<uint8_t> none;
        try {
            PNGEncoder::encode(c.width, c.height, none, [&](std::span<const uint8_t>) { ++calls; });
            ADD_FAILURE() << c.width << "x" << c.height << " was encoded";
        } catch (const PNGEncodeError& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.width) + "x" + std::to_string(c.height)),
                      std::string::npos);
        }
        // The refusal must come before the first write, so that the caller never receives a lone
        // signature.
        EXPECT_EQ(calls, 0);
    }
    EXPECT_THROW(Image().pngData(), PNGEncodeError);
    test::TemporaryFolder folder;
    auto path = folder.path() / "empty.png";
    EXPECT_THROW(Image(0, 3, {}).writePNG(path), PNGEncodeError);
    // No file may be left behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PNGEncoder, AFailingWriteEndsTheEncoding) {
    Image image = noiseImage(50, 50, 1);
    std::vector<std::string> seen;
    auto write = [&](std::span<const uint8_t> p) {
        // In a chunk piece, bytes 4 to 7 are the type. The first call is the 8-byte signature, so
        // its entry is not a type name; IHDR comes second and IDAT third.
        seen.push_back(p.size() >= 8 ? std::string(reinterpret_cast<const char*>(p.data() + 4), 4) : "?");
        if (seen.size() == 3) throw std::runtime_error("disk full");
    };
    try {
        PNGEncoder::encode(image.width(), image.height(), image.pixels(), write);
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    // Still three: after the throw the encoder made no further call, so nothing follows the failed
    // piece.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "IDAT");
}

TEST(PNGEncoder, WritesFilesAndReportsFileErrors) {
    Image image = noiseImage(20, 10, 2, 3);
    test::TemporaryFolder folder;
    auto path = folder.path() / "shot.png";
    test::writeText(path, "an older, longer file that must not survive as a tail after the new image");
    image.writePNG(path);
    std::string written = test::readText(path);
    // The file must hold the same bytes as pngData and no remains of the earlier text.
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), image.pngData());

    auto missing = folder.path() / "no-such-folder" / "shot.png";
    try {
        image.writePNG(missing);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const FileError& e) {
        // The error names the requested file, both as a field and in its message.
        EXPECT_EQ(e.path, missing);
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos);
    }
}
