/*
 * Tests the fixed-size ring that carries AudioCommand values from one pushing thread to one taking
 * thread. The write and read counts keep rising and never wrap at the capacity; their difference
 * is the fill level, and a count modulo the capacity gives the slot. A push into a full ring and a
 * take from an empty one return false and change nothing, so waiting is left to the caller.
 */
#include "EngineAudio/Mixer/CommandQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <type_traits>

using namespace quarn;

namespace {

// The slot repeats every 64 commands, but n is also the generation, so two of these are equal only
// when their numbers are. That lets a test detect a lost, repeated or stale command.
AudioCommand numbered(uint64_t n) { return AudioCommand::stopVoice(int64_t(n % 64), n, 0.5); }

} // namespace

TEST(AudioCommand, IsAPlainValueThatCrossesByCopy) {
    static_assert(std::is_trivially_copyable_v<AudioCommand>);
    static_assert(std::is_trivially_copyable_v<VoiceStart>);
    static_assert(std::is_trivially_copyable_v<EffectSpec>);
    // The case order is the order the front end and the mixer agree on.
    EXPECT_EQ(AudioCommand::start(0, 0, {}).value.index(), 0u);
    EXPECT_EQ(AudioCommand::setVoiceSend(0, 0, -1, 0).value.index(), 4u);
    EXPECT_EQ(AudioCommand::setDucking(1, 2, 0.5f, 0.1, 0.2).value.index(), 10u);
    EXPECT_EQ(EffectSpec::none().value.index(), 2u);
}

TEST(CommandQueue, AFullRingRefusesAPushAndChangesNothing) {
    CommandQueue queue(4096);
    // All 4096 slots can be filled; none is set aside to tell full from empty.
    for (uint64_t n = 0; n < 4096; ++n) ASSERT_TRUE(queue.push(numbered(n))) << n;
    EXPECT_FALSE(queue.push(numbered(9999)));
    EXPECT_EQ(queue.writeCount(), 4096u);
    EXPECT_EQ(queue.readCount(), 0u);
    EXPECT_EQ(queue.slot(0), numbered(0));
    EXPECT_EQ(queue.slot(4095), numbered(4095));

    AudioCommand taken;
    ASSERT_TRUE(queue.take(taken));
    EXPECT_EQ(taken, numbered(0));
    // One take frees one place. Command 4096 goes to slot 4096 % 4096 = 0 over the one just taken,
    // and with counts of 4097 and 1 the ring is full again.
    ASSERT_TRUE(queue.push(numbered(4096)));
    EXPECT_EQ(queue.slot(0), numbered(4096));
    EXPECT_FALSE(queue.push(numbered(4097)));

    // The counters sit a cache line apart.
    EXPECT_EQ(queue.counters().load(CommandQueue::writeWord), 4097u);
    EXPECT_EQ(queue.counters().load(CommandQueue::readWord), 1u);
    EXPECT_EQ(CommandQueue::readWord - CommandQueue::writeWord, 8);
}

TEST(CommandQueue, AnEmptyRingHasNothingToTake) {
    CommandQueue queue(4);
    AudioCommand taken = numbered(5);
    EXPECT_FALSE(queue.take(taken));
    // The failed take left the caller's value alone, so a loop that reuses one variable must go by
    // the return value.
    EXPECT_EQ(taken, numbered(5));
    ASSERT_TRUE(queue.push(numbered(1)));
    ASSERT_TRUE(queue.take(taken));
    EXPECT_FALSE(queue.take(taken));
    EXPECT_EQ(taken, numbered(1));
}

// A producer thread pushes while a consumer thread takes, through many
// wraps of a small ring: every command arrives once, in order.
TEST(CommandQueue, CommandsFromOneThreadArriveInOrderAtTheOther) {
    constexpr uint64_t total = 200000;
    CommandQueue queue(64);
    uint64_t refusals = 0;
    std::thread producer([&] {
        // A refused command is tried again with the same n, so none is skipped. 200000 commands go
        // round the 64 slots 3125 times.
        for (uint64_t n = 0; n < total; ++n)
            while (!queue.push(numbered(n))) {
                ++refusals;
                std::this_thread::yield();
            }
    });
    uint64_t expected = 0, outOfOrder = 0;
    AudioCommand taken;
    // expected advances on a mismatch too, so one slip is counted without ending the loop.
    while (expected < total) {
        if (!queue.take(taken)) continue;
        if (taken != numbered(expected)) ++outOfOrder;
        ++expected;
    }
    // Joined before the final counts are read, so the producer can no longer move them.
    producer.join();
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_FALSE(queue.take(taken));
    EXPECT_EQ(queue.writeCount(), total);
    EXPECT_EQ(queue.readCount(), total);
}
