/*
 * Exercises the probe bake cache end to end: bakes with known contents are stored as one file per
 * key in a temporary folder, then loaded back and compared. Other tests tamper with those files,
 * replace them with links, pipes or oversized files, or lower the file limit, and expect a miss
 * instead of an error. The same lookups are then run against a lighting table inside an asset
 * pack, filled from the files a folder cache wrote. The last tests pin the number hash and the
 * JSON form of the bake report. Each test builds its own temporary folder or plain values, so none
 * depends on another having run.
 */
#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineRendering/Probes/LightProbeBakeReport.h"
#include "EngineRendering/Probes/LightProbeFile.h"
#include "EngineRendering/Probes/LightProbeMath.h"
#include "EngineRendering/Probes/ReflectionProbe.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Project/Project.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Builds a reflection bake without rendering anything. The position x goes into the key, so
// reflection(1) and reflection(2) land in different files, while two calls with the same x give
// equal bakes.
ReflectionProbeBake reflection(float x) {
    const std::string key = ReflectionProbe().bakeKey(LightProbeFrame(vec3(x, 0, 0), Quat::identity));
    std::vector<uint32_t> words(static_cast<size_t>(ReflectionProbeImage::wordCount));
    // The multiplier spreads the index over the 32 bits, so swapped or shifted words would show up
    // in a comparison, and x makes the contents differ between bakes. With x = 1, word 0 is 0 ^ 1
    // = 1 and word 1 is 2654435761 ^ 1 = 2654435760.
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u) ^ uint32_t(x);
    return {key, std::move(words)};
}

// The volume counterpart of reflection(): 36 floats per probe, rising by 0.5 from x, so volume(2)
// holds 2, 2.5, 3 and so on. The position again keeps the keys of different x apart.
IrradianceVolumeBake volume(float x) {
    IrradianceVolume v;
    v.countX = 2;
    std::vector<float> numbers(size_t(v.probeCount() * 36));
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = float(i) * 0.5f + x;
    return {v.bakeKey(LightProbeFrame(vec3(x, 0, 0), Quat::identity)), v.counts(), std::move(numbers)};
}

// The map iterates in key order, so the result is sorted and can be compared with a sorted list
// whatever order the files were stored in.
std::vector<std::string> keysOf(const std::map<std::string, fs::path>& files) {
    std::vector<std::string> keys;
    for (const auto& [key, path] : files) keys.push_back(key);
    return keys;
}

} // namespace

TEST(LightProbeBakeCache, StoresIntoAMissingFolderAndLoadsBack) {
    test::TemporaryFolder tmp;
    LightProbeBakeCache cache(tmp.path() / "Game/Library/Lighting");
    const ReflectionProbeBake probe = reflection(1);
    const IrradianceVolumeBake grid = volume(2);

    // Nothing has created the folder yet, so a load from a missing folder has to be a plain miss.
    // The store that follows creates the folder and its parents.
    EXPECT_FALSE(cache.loadReflection(probe.key));
    const std::optional<std::string> name = cache.store(probe);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, probe.key + ".lightprobe");
    // 11 characters of "reflection-", 16 hex digits and 11 characters of ".lightprobe" make 38.
    EXPECT_EQ(name->size(), 38u);
    EXPECT_EQ(cache.store(grid), grid.key + ".lightprobe");
    // Comparing the complete listing also shows that a store leaves no temporary file behind. min
    // and max put the two names in sorted order without assuming which key sorts first.
    EXPECT_EQ(test::folderNames(tmp.path() / "Game/Library/Lighting"),
              (std::vector<std::string>{std::min(*name, grid.key + ".lightprobe"),
                                        std::max(*name, grid.key + ".lightprobe")}));

    EXPECT_EQ(cache.loadReflection(probe.key), probe);
    EXPECT_EQ(cache.loadVolume(grid.key), grid);
    // A file of the other kind is a miss, and stays.
    EXPECT_FALSE(cache.loadVolume(probe.key));
    EXPECT_FALSE(cache.loadReflection(grid.key));
    EXPECT_EQ(keysOf(LightProbeBakeCache::files(tmp.path() / "Game/Library/Lighting")).size(), 2u);

    // A damaged file is a miss until a store replaces it.
    const fs::path file = tmp.path() / "Game/Library/Lighting" / *name;
    test::writeText(file, "QLPB damaged");
    EXPECT_FALSE(cache.loadReflection(probe.key));
    // The failed load must not delete the file; replacing it is left to the next store of that
    // key.
    EXPECT_TRUE(fs::exists(file));
    ASSERT_TRUE(cache.store(probe));
    EXPECT_EQ(cache.loadReflection(probe.key), probe);
}

TEST(LightProbeBakeCache, PrunesTheOldestCacheFilesOnly) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Lighting";
    LightProbeBakeCache cache(folder);
    cache.maxFiles = 2;
    const ReflectionProbeBake a = reflection(1), b = reflection(2), c = reflection(3);
    ASSERT_TRUE(cache.store(a));
    // Pruning goes by modification time. Setting the times by hand gives a (1000) and b (2000) a
    // definite order, which stores made moments apart might not have.
    ASSERT_TRUE(test::setModifiedTime(folder / (a.key + ".lightprobe"), 1000));
    ASSERT_TRUE(cache.store(b));
    ASSERT_TRUE(test::setModifiedTime(folder / (b.key + ".lightprobe"), 2000));
    // Not cache files: never counted, never deleted.
    for (const char* other : {"notes.txt", "reflection-0000000000000000.LIGHTPROBE",
                              "reflection-0000000000000000.lightprobe.old", ".lightprobe"}) {
        // These names differ from a cache file's in the case of the extension, a trailing suffix
        // or a missing key. Their time of 10 is older than that of any bake here, so pruning by
        // age alone would pick them first.
        test::writeText(folder / other, "x");
        ASSERT_TRUE(test::setModifiedTime(folder / other, 10));
    }
    // The third bake exceeds maxFiles = 2, so this store deletes a, the oldest. b, c and the four
    // other files remain, which gives the 6 names counted below.
    ASSERT_TRUE(cache.store(c));
    std::vector<std::string> expected{b.key, c.key};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keysOf(LightProbeBakeCache::files(folder)), expected);
    EXPECT_EQ(test::folderNames(folder).size(), 6u);

    cache.maxFiles = 0;
    const IrradianceVolumeBake grid = volume(1);
    // With a limit of 0 the store still succeeds and returns its name, but the pruning that
    // follows removes the new file too. A returned name therefore doesn't promise that the file is
    // still there.
    EXPECT_EQ(cache.store(grid), grid.key + ".lightprobe");
    EXPECT_TRUE(LightProbeBakeCache::files(folder).empty());
    EXPECT_EQ(test::folderNames(folder).size(), 4u);
}

TEST(LightProbeBakeCache, NeverReadsOrDeletesLinksPipesOrFolders) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Lighting";
    LightProbeBakeCache cache(folder);
    const ReflectionProbeBake real = reflection(1);
    ASSERT_TRUE(cache.store(real));
    const fs::path outside = tmp.path() / "outside.lightprobe";
    // The copy is a well-formed reflection bake, so a load that followed the link below would find
    // readable contents. The miss has to come from the entry being a link.
    fs::copy_file(folder / (real.key + ".lightprobe"), outside);

    const std::string linked = reflection(2).key, piped = reflection(3).key, folded = reflection(4).key;
    fs::create_symlink(outside, folder / (linked + ".lightprobe"));
    // Opening a pipe for reading normally blocks until a writer appears, so a load that opened
    // this one like a regular file could hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / (piped + ".lightprobe")).c_str(), 0644), 0);
    fs::create_directory(folder / (folded + ".lightprobe"));
    for (const std::string& key : {linked, piped, folded}) EXPECT_FALSE(cache.loadReflection(key)) << key;
    EXPECT_EQ(keysOf(LightProbeBakeCache::files(folder)), std::vector<std::string>{real.key});

    // Keys that are not bake keys are never joined into a path.
    fs::copy_file(outside, tmp.path() / "evil.lightprobe");
    fs::create_directory(folder / "nested");
    fs::copy_file(outside, folder / "nested/evil.lightprobe");
    // The first three keys would reach real, well-formed files if they were joined to the folder,
    // so their misses can't be explained by an absent file. Others have the right prefix but the
    // wrong length, a trailing path or the wrong case.
    for (const std::string key : {"nested/evil", "../evil", "../outside", "reflection-0123456789abcdef/..", "reflection-0123",
                                  "REFLECTION-0123456789ABCDEF", ""})
        EXPECT_FALSE(cache.loadReflection(key)) << key;
    {
        test::LogCapture log;
        // Only the key is changed; the words stay those of a bake that stored successfully above.
        // The refusal, and its single warning, are therefore down to the key.
        ReflectionProbeBake escaping = real;
        escaping.key = "../escaped";
        EXPECT_FALSE(cache.store(escaping));
        EXPECT_EQ(log.entries("warning: Lighting: couldn't cache a probe bake in ").size(), 1u);
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "escaped.lightprobe"));

    // A limit of 0 removes every regular cache file, which makes it the strictest check that
    // pruning passes over the link, the pipe and the folder, and leaves the link's target alone.
    cache.maxFiles = 0;
    ASSERT_TRUE(cache.store(reflection(5)));
    EXPECT_TRUE(fs::is_symlink(folder / (linked + ".lightprobe")));
    EXPECT_TRUE(fs::is_fifo(folder / (piped + ".lightprobe")));
    EXPECT_TRUE(fs::is_directory(folder / (folded + ".lightprobe")));
    EXPECT_TRUE(fs::exists(outside));
}

// A stored file is the bake's file bytes exactly, and every file that is
// not exactly one (cut short, grown, of another start or a header that
// counts other words) is a miss, read the way a load reads a folder file.
TEST(LightProbeBakeCache, LoadsOnlyFilesThatAreExactlyABake) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Lighting";
    LightProbeBakeCache cache(folder);
    const IrradianceVolumeBake grid = volume(3);
    const std::optional<std::string> name = cache.store(grid);
    ASSERT_TRUE(name);
    const std::vector<uint8_t> good = LightProbeFile::of(grid).data();
    const std::string stored = test::readText(folder / *name);
    ASSERT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), good);

    // Returns a copy with one byte changed, so each case starts from the good file and carries a
    // single fault.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The header takes 28 bytes, with the start at byte 0, the version at byte 4 and the word
    // count from byte 24. Cutting one byte leaves a partial word, while cutting four leaves whole
    // words that disagree with the count, so both the alignment and the count are covered. The
    // last two cases keep the length and change the count instead.
    const std::vector<Case> cases{
        {"empty", {}},
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 27)},
        {"the header alone", std::vector<uint8_t>(good.begin(), good.begin() + 28)},
        {"a byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"a word short", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"a byte more", [&] { auto b = good; b.push_back(0); return b; }()},
        {"a word more", [&] { auto b = good; b.insert(b.end(), 4, 0); return b; }()},
        {"another start", with(0, 'X')},
        {"another version", with(4, 2)},
        {"a word counted more", with(24, uint8_t(good[24] + 1))},
        {"a word counted less", with(24, uint8_t(good[24] - 1))},
    };
    for (const Case& c : cases) {
        test::writeText(folder / *name, std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_FALSE(cache.loadVolume(grid.key)) << c.what;
    }
    // Putting the original bytes back makes the same cache object hit again, so the earlier misses
    // came from the file contents and weren't remembered.
    test::writeText(folder / *name, stored);
    EXPECT_EQ(cache.loadVolume(grid.key), grid);
}

TEST(LightProbeBakeCache, RefusesFilesLargerThanTheCap) {
    test::TemporaryFolder tmp;
    const fs::path folder = tmp.path() / "Lighting";
    fs::create_directories(folder);
    // Valid volume files of one probe row just past 64 MiB and of 1 GiB,
    // holes on disk.
    struct Case {
        uint32_t probes;
    };
    // At 36 floats, or 144 bytes, per probe plus the 28-byte header, 466034 probes give 67,108,924
    // bytes, 60 more than 64 MiB. One probe fewer would fall below it. 7456540 probes give
    // 1,073,741,788 bytes, just under 1 GiB.
    for (Case c : {Case{466034}, Case{7456540}}) {
        const std::string key = IrradianceVolume().bakeKey(LightProbeFrame(vec3(float(c.probes), 0, 0), Quat()));
        // The file is built without numbers, so its bytes hold no probe data. The word count is
        // then patched in at byte 24 to match the length the file is given below.
        const LightProbeFile file(1, {int64_t(c.probes), 1, 1}, {});
        std::vector<uint8_t> head = file.data();
        const uint32_t words = c.probes * 36;
        std::memcpy(head.data() + 24, &words, 4);
        const fs::path path = folder / (key + ".lightprobe");
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
        // Extending the file leaves a hole that reads as zeros, so the large sizes need hardly any
        // disk space. The length agrees with the header's count, which leaves size as the reason
        // for the miss.
        ASSERT_EQ(::ftruncate(fd, off_t(28) + off_t(words) * 4), 0);
        ::close(fd);
        EXPECT_GT(fs::file_size(path), uint64_t(LightProbeBakeCache::maxFileBytes));
        EXPECT_FALSE(LightProbeBakeCache(folder).loadVolume(key)) << c.probes;
    }
}

// Counts far past the limit clamp to 64 a side: the largest bake there is
// (37.7 MB) is stored under the cap, comes back bit for bit over a store of
// the same key, and lights points anywhere in its box.
TEST(LightProbeBakeCache, AVolumeAtItsLimitStoresLoadsAndLights) {
    test::TemporaryFolder tmp;
    IrradianceVolume v;
    // Multiplying three unclamped counts of 2^40 would overflow 64 bits. Clamped, there are 64 *
    // 64 * 64 = 262,144 probes, or 9,437,184 floats, and the file takes 37,748,764 bytes with its
    // header.
    v.countX = v.countY = v.countZ = int64_t(1) << 40;
    ASSERT_EQ(v.counts(), (ProbeCounts{64, 64, 64}));
    // Every probe valid and lit by its constant term only.
    std::vector<float> numbers(size_t(v.probeCount()) * 36, 0.0f);
    // In each group of 36, the first three floats are the constant term for red, green and blue,
    // and the fourth marks the probe as valid. The rest stay zero, so direction has no influence
    // on the result.
    for (size_t i = 0; i < numbers.size(); i += 36) numbers[i] = numbers[i + 1] = numbers[i + 2] = 0.25f, numbers[i + 3] = 1;
    const LightProbeFrame frame(vec3(1, 2, 3), Quat(0.3f, vec3(0, 1, 0)));
    const IrradianceVolumeBake bake(v.bakeKey(frame), v.counts(), std::move(numbers));
    LightProbeBakeCache cache(tmp.path() / "Lighting");
    // The second round stores over an existing file of the same key, which must replace it and
    // load back equal.
    for (int round = 0; round < 2; ++round) {
        const std::optional<std::string> name = cache.store(bake);
        ASSERT_TRUE(name);
        EXPECT_LE(fs::file_size(tmp.path() / "Lighting" / *name), uint64_t(LightProbeBakeCache::maxFileBytes));
        const std::optional<IrradianceVolumeBake> back = cache.loadVolume(bake.key);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == bake);
    }
    const vec3 h = v.halfExtents();
    // The factor 0.999 keeps the points just inside the faces of the box. toWorld applies the
    // shifted and turned frame, so the lookup has to undo it to find the right probes.
    for (const vec3& local : {vec3(0, 0, 0), h * 0.999f, h * -0.999f, vec3(h.x * 0.999f, -h.y * 0.5f, 0)}) {
        const std::optional<vec3> lit = bake.irradiance(frame.toWorld(local), vec3(0, 1, 0), std::nullopt, v, frame);
        ASSERT_TRUE(lit);
        // Neighbouring probes are identical, so blending them changes nothing and each point gives
        // 0.25 * 0.282095, about 0.0705.
        EXPECT_NEAR(lit->x, 0.25f * 0.282095f, 1e-5f);
        EXPECT_NEAR(lit->z, 0.25f * 0.282095f, 1e-5f);
    }
}

TEST(LightProbeBakeCache, ALightingFolderThatIsALinkIsNeverEntered) {
    test::TemporaryFolder tmp;
    const fs::path elsewhere = tmp.path() / "elsewhere";
    LightProbeBakeCache real(elsewhere);
    const ReflectionProbeBake probe = reflection(1);
    ASSERT_TRUE(real.store(probe));
    fs::create_directories(tmp.path() / "Library");
    const fs::path linked = tmp.path() / "Library/Lighting";
    // The target holds a valid bake under the very key requested below, so following the link
    // would give a hit.
    fs::create_directory_symlink(elsewhere, linked);

    LightProbeBakeCache cache(linked);
    EXPECT_FALSE(cache.loadReflection(probe.key));
    EXPECT_TRUE(LightProbeBakeCache::files(linked).empty());
    test::LogCapture log;
    EXPECT_FALSE(cache.store(reflection(2)));
    const std::vector<std::string> lines = log.entries("warning: ");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 only matches at the beginning, so this tests the prefix and leaves the
    // reason after the colon open.
    EXPECT_EQ(lines[0].rfind("warning: Lighting: couldn't cache a probe bake in " + linked.string() + ": ", 0), 0u)
        << lines[0];
    // Still the one file stored directly, so the refused store wrote nothing through the link.
    EXPECT_EQ(test::folderNames(elsewhere).size(), 1u);
}

TEST(LightProbeBakeCache, AnUncreatableFolderLogsOnceAndAnswersNothing) {
    test::TemporaryFolder tmp;
    // A regular file occupies the parent's name, so the folder below it can't be created.
    test::writeText(tmp.path() / "Library", "a file where the library folder goes");
    const fs::path folder = tmp.path() / "Library/Lighting";
    LightProbeBakeCache cache(folder);
    test::LogCapture log;
    EXPECT_FALSE(cache.store(volume(1)));
    // The entries are taken before the lookups that follow, so the single line belongs to the
    // store.
    const std::vector<std::string> lines = log.entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("warning: Lighting: couldn't cache a probe bake in " + folder.string() + ": ", 0), 0u)
        << lines[0];
    EXPECT_FALSE(cache.loadVolume(volume(1).key));
    EXPECT_TRUE(LightProbeBakeCache::files(folder).empty());
}

TEST(LightProbeBakeCache, ForAssetsServesTheProjectFolderOrThePacksTable) {
    test::TemporaryFolder tmp;
    const Project project = Project::create(tmp.path() / "Game");
    AssetDatabase projectDatabase(project);
    std::shared_ptr<LightProbeBakeCache> folderCache = LightProbeBakeCache::forAssets(projectDatabase);
    EXPECT_EQ(folderCache->directory(), project.libraryURL() / "Lighting");
    EXPECT_EQ(folderCache->maxFiles, 512);
    const ReflectionProbeBake probe = reflection(1);
    const IrradianceVolumeBake grid = volume(1);
    ASSERT_TRUE(folderCache->store(probe));
    ASSERT_TRUE(folderCache->store(grid));
    EXPECT_FALSE(folderCache->packed(probe.key));

    // Cooking copies the folder's files into the table unchanged.
    AssetPackFormat::Writer writer;
    std::map<std::string, AssetPackBlob> lighting;
    // The table maps each bake key to the blob returned by the writer. Using files() means that
    // only names recognised as cache files are packed.
    for (const auto& [key, path] : LightProbeBakeCache::files(*folderCache->directory())) {
        const std::string bytes = test::readText(path);
        lighting[key] = writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    const IrradianceVolumeBake damaged = volume(2);
    // A copy of the good entry with only the hash changed, so it still refers to real volume
    // bytes. Its miss below shows that the hash is checked on load, while the untouched entry for
    // grid keeps working.
    AssetPackBlob broken = lighting[grid.key];
    broken.hash = "0000000000000000";
    lighting[damaged.key] = broken;
    AssetPackManifest manifest("Game", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
    // The table must be in the manifest before finish() turns it into the pack's bytes.
    manifest.lighting = lighting;
    auto pack = std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true);
    AssetDatabase mounted(pack);

    std::shared_ptr<LightProbeBakeCache> packCache = LightProbeBakeCache::forAssets(mounted);
    EXPECT_FALSE(packCache->directory());
    EXPECT_EQ(packCache->loadReflection(probe.key), probe);
    EXPECT_EQ(packCache->loadVolume(grid.key), grid);
    EXPECT_FALSE(packCache->loadReflection(grid.key));
    EXPECT_FALSE(packCache->loadVolume(damaged.key));
    EXPECT_FALSE(packCache->loadReflection(reflection(2).key));
    test::LogCapture log;
    // A pack-backed cache has nowhere to write, so a store returns no name and stays silent,
    // unlike a folder store that fails and logs a warning.
    EXPECT_FALSE(packCache->store(reflection(2)));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(packCache->loadReflection(reflection(2).key));

    AssetPackManifest bare("Bare", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
    AssetPackFormat::Writer bareWriter;
    // This manifest was never given any lighting entries; a lookup in such a pack is an ordinary
    // miss.
    LightProbeBakeCache noTable(std::make_shared<const AssetPack>(bareWriter.finish(bare), "bare.pack", true));
    EXPECT_FALSE(noTable.loadReflection(probe.key));
}

TEST(LightProbeBakeCache, HashesNumbersByTheirBytes) {
    const std::array<float, 2> numbers{1, -0.0f};
    // In little-endian order 1.0f (0x3F800000) is 00 00 80 3F and -0.0f (0x80000000) is 00 00 00
    // 80. The two zeros compare equal as floats but differ in the sign bit, so their hashes
    // differ.
    const std::vector<uint8_t> bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x80};
    EXPECT_EQ(LightProbeBakeCache::hash(numbers), ContentHash::hex(bytes));
    EXPECT_EQ(LightProbeBakeCache::hash(numbers).size(), 16u);
    EXPECT_NE(LightProbeBakeCache::hash(std::array<float, 2>{1, 0}), LightProbeBakeCache::hash(numbers));
}

TEST(LightProbeBakeReport, WritesEveryKeyAndRequiresThemAll) {
    // Both sides go through the canonical form, so key order and spacing in the literal don't
    // matter. A default report still writes every key, including the empty lists.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(LightProbeBakeReport())),
              AssetJSON::canonical(JSONValueParser::parse(
                  R"({"reflectionProbes": 0, "irradianceVolumes": 0, "irradianceProbes": 0, "probesInsideGeometry": 0,
                      "bounces": 0, "milliseconds": 0, "warnings": [], "cacheFiles": []})")));
    LightProbeBakeReport report;
    report.reflectionProbes = 2;
    report.irradianceVolumes = 1;
    report.irradianceProbes = 32;
    report.probesInsideGeometry = 3;
    report.bounces = 4;
    report.milliseconds = 12.3;
    report.warnings = {"one", "two"};
    report.cacheFiles = {"reflection-0123456789abcdef.lightprobe"};
    const std::string text = AssetJSON::encode(report);
    EXPECT_EQ(AssetJSON::decodeFile<LightProbeBakeReport>(text), report);
    // Each key is required: leaving any one out fails.
    for (const char* key : {"reflectionProbes", "irradianceVolumes", "irradianceProbes", "probesInsideGeometry",
                            "bounces", "milliseconds", "warnings", "cacheFiles"}) {
        std::string without = text;
        const size_t at = without.find("\"" + std::string(key) + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        // Renaming the key keeps the JSON well formed and its value in place, so the error comes
        // from the missing key. The added 2 covers the quotes, which were part of the search so
        // that only a whole key matches.
        without.replace(at, std::strlen(key) + 2, "\"unused\"");
        EXPECT_THROW(AssetJSON::decodeFile<LightProbeBakeReport>(without), DecodingError) << key;
    }
    // Here the key is left out altogether, with no unknown key in its place, so an empty list
    // isn't assumed for it.
    EXPECT_THROW(AssetJSON::decodeFile<LightProbeBakeReport>(
                     R"({"reflectionProbes": 0, "irradianceVolumes": 0, "irradianceProbes": 0,
                         "probesInsideGeometry": 0, "bounces": 0, "milliseconds": 0, "warnings": []})"),
                 DecodingError);
    // Every key is present this time; the string where a number belongs is what must be rejected.
    EXPECT_THROW(AssetJSON::decodeFile<LightProbeBakeReport>(
                     R"({"reflectionProbes": 0, "irradianceVolumes": 0, "irradianceProbes": 0,
                         "probesInsideGeometry": 0, "bounces": 0, "milliseconds": "nan", "warnings": [],
                         "cacheFiles": []})"),
                 DecodingError);
}
