/*
 * Pins down the byte layout of a texture cache file, the conditions under which it counts as a
 * miss, and how encoding uses it. The helpers build a small mip chain and raw file images by hand,
 * so damaged headers can be tried without going through the writer. The same damaged images go
 * through both the in-memory parser and the file reader, which must agree. The last test follows a
 * call from miss to codec to stored file to hit, counting codec runs and captured log lines.
 * Failures to read or write the cache must never surface as errors, while a codec error must.
 */
#include "EngineAssets/Models/CompressedTextureCache.h"
#include "EngineAssets/Models/CompressedTextureEncode.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace quarn {
namespace {

const TextureFormat cacheFormat = TextureFormat::bc7Unorm;

// An 8x8 BC7 chain: 64, 16, 16 and 16 bytes, each level's bytes its number.
std::vector<TextureMipLevel> cacheChain(int levels = 4) {
    std::vector<TextureMipLevel> out;
    int64_t side = 8;
    // The side runs 8, 4, 2, 1 and then stays at 1, so asking for a fifth level would repeat the
    // 1x1 size instead of reaching 0.
    for (int i = 0; i < levels; ++i, side = std::max<int64_t>(side / 2, 1))
        out.push_back(TextureMipLevel{side, side, std::vector<uint8_t>(side == 8 ? 64 : 16, uint8_t(i + 1))});
    return out;
}

// Assembles a file image by hand: magic, key length, key, level count, then a body of sevens. Both
// numbers are four bytes, low byte first, but only the low byte is filled in, so the key length
// and the count must stay below 256.
std::vector<uint8_t> cacheFile(std::string_view key, uint32_t count, std::size_t bodyBytes) {
    std::vector<uint8_t> out = {'T', 'X', 'C', '1', uint8_t(key.size()), 0, 0, 0};
    // Byte by byte: g++ 12 misreads a range insert of the key as an overread.
    for (char c : key) out.push_back(uint8_t(c));
    out.insert(out.end(), {uint8_t(count), 0, 0, 0});
    out.insert(out.end(), bodyBytes, 7);
    return out;
}

TEST(CompressedTextureCache, FileBytesAndKeysAreExact) {
    const std::string key = CompressedTextureCache::key("0123456789abcdef", TextureFormat::bc7Srgb,
                                                        TextureCompressionQuality::normal, true);
    EXPECT_EQ(key, "0123456789abcdef bc7Srgb normal mipmaps:true codec:1");
    std::vector<TextureMipLevel> chain = cacheChain(2);
    // The header takes 4 + 4 + 2 + 4 = 14 bytes for the key "k1", and the level data follows with
    // no sizes of its own. A reader has to derive 64 and 16 from the format and the 8x8 size.
    std::vector<uint8_t> expected = {'T', 'X', 'C', '1', 2, 0, 0, 0, 'k', '1', 2, 0, 0, 0};
    expected.insert(expected.end(), 64, 1);
    expected.insert(expected.end(), 16, 2);
    EXPECT_EQ(CompressedTextureCache::bytes(chain, "k1"), expected);
    EXPECT_EQ(CompressedTextureCache::parse(expected, "k1", cacheFormat, 8, 8), chain);
}

TEST(CompressedTextureCache, EveryMismatchIsAMiss) {
    const std::vector<uint8_t> good = CompressedTextureCache::bytes(cacheChain(), "key");
    // The unaltered bytes must parse first; otherwise the misses below could come from something
    // other than the change each case makes.
    ASSERT_TRUE(CompressedTextureCache::parse(good, "key", cacheFormat, 8, 8));
    std::vector<uint8_t> extra = good;
    extra.push_back(0);
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> foreign = good;
    foreign[3] = '2';
    // The byte 0xff is not valid UTF-8. The case looks the file up under the same key with U+FFFD
    // in that place, which is what a lossy decode would yield, so keys have to be compared byte
    // for byte.
    const std::string invalidKey = std::string("ke") + char(0xff);
    // The count of 5 comes with a body that suits five levels, 64 + 16 * 4 = 128 bytes, yet an 8x8
    // texture has just four. The 11-byte file ends right after the key, before the count. The last
    // one claims a key of 0xffffffff bytes in a 12-byte file, so the length must be checked before
    // it is used.
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
        {good, "other key"},
        {extra, "key"},
        {truncated, "key"},
        {foreign, "key"},
        {cacheFile("key", 0, 0), "key"},
        {cacheFile("key", 5, 64 + 16 * 4), "key"},
        {cacheFile(invalidKey, 1, 64), invalidKey.substr(0, 2) + "\xef\xbf\xbd"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 11), "key"},
        {{'T', 'X', 'C', '1', 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, "key"},
    };
    // The file reader reads straight into the levels: the same table through it.
    test::TemporaryFolder tmp;
    const std::filesystem::path file = tmp.path() / "bc7Unorm.bin";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(CompressedTextureCache::parse(cases[i].first, cases[i].second, cacheFormat, 8, 8), std::nullopt)
            << "case " << i;
        writeFileAtomically(file, cases[i].first);
        EXPECT_EQ(CompressedTextureCache::read(file, cases[i].second, cacheFormat, 8, 8), std::nullopt) << "case " << i;
    }
    writeFileAtomically(file, good);
    EXPECT_EQ(CompressedTextureCache::read(file, "key", cacheFormat, 8, 8), cacheChain());
    // The same file read for another size is a miss too, and so are a
    // folder and a named pipe in its place.
    EXPECT_EQ(CompressedTextureCache::parse(good, "key", cacheFormat, 16, 16), std::nullopt);
    EXPECT_EQ(CompressedTextureCache::read(tmp.path(), "key", cacheFormat, 8, 8), std::nullopt);
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. A
    // reader that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(CompressedTextureCache::read(tmp.path() / "fifo", "key", cacheFormat, 8, 8), std::nullopt);
}

TEST(CompressedTextureCache, EncodeRunsTheCodecOnlyOnAMiss) {
    test::TemporaryFolder tmp;
    // Neither folder exists yet, so the first call has to create them. If it didn't, the second
    // call would miss too and the codec would run twice.
    const std::filesystem::path file = tmp.path() / "Cache" / "deep" / "bc7Unorm.bin";
    int produced = 0;
    auto produce = [&] {
        ++produced;
        return cacheChain();
    };
    std::vector<std::string> lines;
    EngineLog::setLevel(EngineLog::Level::debug, EngineLog::Category::assets);
    // The handler holds a reference to the local list, so it is removed again before the test
    // ends.
    EngineLog::setHandler([&](EngineLog::Level level, const std::string& line) {
        if (level == EngineLog::Level::debug) lines.push_back(line);
    });
    std::vector<TextureMipLevel> first =
        CompressedTextureCache::encode(8, 8, cacheFormat, "key", file, "Textures/wood.png", produce);
    std::vector<TextureMipLevel> second =
        CompressedTextureCache::encode(8, 8, cacheFormat, "key", file, "Textures/wood.png", produce);
    EngineLog::setHandler(nullptr);
    EngineLog::setLevel(std::nullopt, EngineLog::Category::assets);
    EXPECT_EQ(produced, 1);
    EXPECT_EQ(first, second);
    // Two calls but one debug line: the hit neither runs the codec nor reports an encode.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].find("Encoded Textures/wood.png (8x8, 4 levels) as bc7Unorm in ") != std::string::npos)
        << lines[0];
    // Another key misses and replaces the file.
    CompressedTextureCache::encode(8, 8, cacheFormat, "other", file, "x", produce);
    EXPECT_EQ(produced, 2);
    EXPECT_TRUE(CompressedTextureCache::read(file, "other", cacheFormat, 8, 8));
    EXPECT_FALSE(CompressedTextureCache::read(file, "key", cacheFormat, 8, 8));

    // A failing codec passes its error on and leaves no file.
    const std::filesystem::path failed = tmp.path() / "failed.bin";
    EXPECT_THROW(CompressedTextureCache::encode(8, 8, cacheFormat, "key", failed, "x",
                                                []() -> std::vector<TextureMipLevel> {
                                                    throw std::runtime_error("codec says no");
                                                }),
                 std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(failed));
    // Without a file nothing is read or written; an unwritable one is silent.
    CompressedTextureCache::encode(8, 8, cacheFormat, "key", std::nullopt, "x", produce);
    EXPECT_EQ(produced, 3);
    // The temporary stream closes at the end of this statement, leaving a regular file. No folder
    // can be made at that path, so the write below is bound to fail and must not throw.
    std::ofstream(tmp.path() / "plain") << "a file, not a folder";
    EXPECT_NO_THROW(CompressedTextureCache::write(cacheChain(), "key", tmp.path() / "plain" / "bc7.bin"));
    EXPECT_FALSE(CompressedTextureCache::read(tmp.path() / "missing.bin", "key", cacheFormat, 8, 8));
}

} // namespace
} // namespace quarn
