/*
 * Takes, fills, releases and looks up records in a vector the test owns, while the store only
 * decides which slot comes next. A handle pairs a slot with the generation read at filling, and a
 * lookup gives the slot back while both still fit, or -1. The outcome of a check depends on the
 * takes and releases before it, so their order must be kept.
 */
#include "EnginePhysics/Common/SlotStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quarn;

namespace slotStoreTests {

struct Item {
    uint32_t generation = 0;
    bool isAlive = false;
    int value = 0;
};

/// A record without handles, as a world's shapes are.
struct Plain {
    bool isAlive = false;
    int value = 0;
};

using Store = SlotStore<Item, int32_t>;

struct Handle {
    uint32_t index, generation;
};

// take comes first because it picks or appends the slot that fill writes into. The generation is
// read from the stored record, not from the 0 passed in, since a reused slot keeps counting up.
Handle add(Store& store, std::vector<Item>& items, int value) {
    const int32_t slot = store.take(items);
    const Item& stored = Store::fill(items, slot, Item{0, false, value});
    return {uint32_t(slot), stored.generation};
}

TEST(SlotStore, AStaleHandleIsRefusedOnceItsSlotHoldsAnotherRecord) {
    Store store(16, "too many items");
    std::vector<Item> items;
    const Handle first = add(store, items, 10);
    const Handle second = add(store, items, 20);
    EXPECT_EQ(Store::live(items, first.index, first.generation), 0);
    EXPECT_EQ(Store::live(items, second.index, second.generation), 1);

    store.release(items, int32_t(first.index));
    EXPECT_EQ(Store::live(items, first.index, first.generation), -1) << "removed";
    EXPECT_EQ(store.usedCount(items), 1u);

    // The freed slot is reused, one generation on: the old handle names the
    // same slot, alive again, and is still refused.
    const Handle reused = add(store, items, 30);
    EXPECT_EQ(reused.index, first.index);
    EXPECT_EQ(reused.generation, first.generation + 1);
    EXPECT_EQ(Store::live(items, first.index, first.generation), -1) << "stale after reuse";
    EXPECT_EQ(Store::live(items, reused.index, reused.generation), int64_t(reused.index));
    EXPECT_EQ(items[reused.index].value, 30);
    EXPECT_EQ(store.usedCount(items), 2u);

    // Out of range, below the first slot handles may name, or of a generation
    // never given.
    EXPECT_EQ(Store::live(items, 2, 1), -1);
    // The last argument is the lowest slot a handle may name: this record is alive in slot 1, so a
    // minimum of 2 refuses it.
    EXPECT_EQ(Store::live(items, second.index, second.generation, 2), -1);
    EXPECT_EQ(Store::live(items, second.index, second.generation + 1), -1);
}

TEST(SlotStore, FreedSlotsAreTakenLastFreedFirstAndAppendsGrowWhatIsBeside) {
    Store store(16, "too many items");
    std::vector<Item> items;
    std::vector<int> beside;
    // The callback runs when a slot is appended, so an array kept beside the records grows in step
    // with them.
    for (int i = 0; i < 4; ++i) store.take(items, [&] { beside.push_back(i); });
    EXPECT_EQ(beside, (std::vector<int>{0, 1, 2, 3}));
    store.release(items, 1);
    store.release(items, 3);
    // Slots 1 and then 3 were freed, so 3 comes back first, then 1, and only then is slot 4
    // appended.
    EXPECT_EQ(store.take(items, [&] { beside.push_back(-1); }), 3);
    EXPECT_EQ(store.take(items), 1);
    EXPECT_EQ(store.take(items), 4);
    EXPECT_EQ(beside.size(), 4u) << "a reused slot appends nothing";

    using PlainStore = SlotStore<Plain, int32_t>;
    PlainStore plain(4, "too many plain records");
    std::vector<Plain> records;
    const int32_t slot = plain.take(records);
    EXPECT_TRUE(PlainStore::fill(records, slot, Plain{false, 5}).isAlive);
    plain.release(records, slot);
    EXPECT_FALSE(records[size_t(slot)].isAlive);
    EXPECT_EQ(records[size_t(slot)].value, 0);
}

TEST(SlotStore, TakingPastTheLastSlotStopsTheProgram) {
    Store store(2, "more than 2 items");
    std::vector<Item> items;
    store.take(items);
    store.take(items);
    // Freeing slot 0 lets the next take reuse it within the limit of 2; the one after finds no
    // free slot.
    store.release(items, 0);
    store.take(items);
    EXPECT_DEATH(store.take(items), "more than 2 items");
}

} // namespace slotStoreTests
