#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/LockedValue.h"
#include "EngineGraphics/TransientRing.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace quarn;

namespace {

// Chunks are numbered byte vectors the test can look into.
struct Chunks {
    std::vector<std::unique_ptr<std::vector<uint8_t>>> made;
    bool fail = false;
    TransientRing<int>::MakeChunk maker() {
        return [this](int64_t size) -> std::pair<int, uint8_t*> {
            if (fail) throw GraphicsError("Failed to allocate " + std::to_string(size) + " bytes of transient memory");
            made.push_back(std::make_unique<std::vector<uint8_t>>(size_t(size), 0xEE));
            return {int(made.size()) - 1, made.back()->data()};
        };
    }
};

std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

} // namespace

TEST(TransientRing, BumpsAlignedOffsetsInOneChunk) {
    Chunks c;
    TransientRing<int> ring(c.maker());
    EXPECT_EQ(c.made.size(), 0u);  // nothing until the first upload
    auto a = ring.upload(filled(100, 1));
    EXPECT_EQ(a.chunk, 0);
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(c.made[0]->size(), 262144u);
    auto b = ring.upload(filled(4, 2), 16);
    EXPECT_EQ(b.offset, 112);
    EXPECT_EQ((*c.made[0])[111], 0xEE);
    EXPECT_EQ((*c.made[0])[112], 2);

    // An empty upload still takes one byte after alignment.
    auto e = ring.upload({}, 16);
    EXPECT_EQ(e.offset, 128);
    EXPECT_EQ(ring.upload(filled(1, 3), 16).offset, 144);

    // A reserve takes its bytes but only the input is written.
    auto r = ring.upload(filled(16, 4), 16, 64);
    EXPECT_EQ(r.offset, 160);
    EXPECT_EQ(ring.upload(filled(1, 5), 16).offset, 224);
    EXPECT_EQ((*c.made[0])[176], 0xEE);
}

TEST(TransientRing, LargeRequestsAndResets) {
    Chunks c;
    TransientRing<int> ring(c.maker());
    auto big = ring.upload(filled(300000, 9));
    EXPECT_EQ(big.offset, 0);
    EXPECT_EQ(ring.chunkSize(0), 300000);
    ring.reset();
    auto small = ring.upload(filled(10, 1));
    EXPECT_EQ(small.chunk, 0);
    EXPECT_EQ(small.offset, 0);
    EXPECT_EQ(ring.chunkCount(), 1);
}

TEST(TransientRing, SkipsTheRestOfAFullChunk) {
    Chunks c;
    TransientRing<int> ring(c.maker());
    ring.upload(filled(262000, 1));
    auto next = ring.upload(filled(200, 2));
    EXPECT_EQ(next.chunk, 1);
    EXPECT_EQ(next.offset, 0);
    EXPECT_EQ(ring.chunkSize(1), 262144);

    // After a reset the same shape of frame reuses both chunks.
    ring.reset();
    ring.upload(filled(262000, 1));
    EXPECT_EQ(ring.upload(filled(200, 2)).chunk, 1);
    EXPECT_EQ(ring.chunkCount(), 2);
}

TEST(TransientRing, FailedChunkRethrowsAndAddsNothing) {
    Chunks c;
    TransientRing<int> ring(c.maker(), 1024);
    ring.upload(filled(1000, 1));
    c.fail = true;
    EXPECT_THROW(ring.upload(filled(100, 2)), GraphicsError);
    EXPECT_EQ(ring.chunkCount(), 1);
    c.fail = false;
    EXPECT_EQ(ring.upload(filled(100, 2)).chunk, 1);
}

TEST(LockedValue, ReadersSeeWholeValues) {
    LockedValue<std::vector<int>> box(std::vector<int>(64, 0));
    std::thread writer([&] {
        for (int i = 1; i <= 2000; ++i) box.set(std::vector<int>(64, i));
    });
    bool torn = false;
    for (int i = 0; i < 2000; ++i) {
        auto v = box.get();
        for (int x : v) torn |= x != v[0];
    }
    writer.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(box.get()[63], 2000);
}
