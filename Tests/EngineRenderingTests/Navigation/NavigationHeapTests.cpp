/*
 * Checks that the heap hands back the lowest priority first, keeps the push order among equal
 * priorities, and answers a pop with nothing once it is empty.
 */
#include "EngineRendering/Navigation/NavigationHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace quarn;

TEST(NavigationHeap, PopsInPriorityOrderWithoutSwappingEqualPriorities) {
    NavigationHeap heap;
    EXPECT_FALSE(heap.pop());
    heap.push(1, 10);
    heap.push(1, 20);
    EXPECT_EQ(heap.pop()->cell, 10);
    EXPECT_EQ(heap.pop()->cell, 20);
    EXPECT_FALSE(heap.pop());

    // A scrambled sequence comes out sorted.
    std::vector<float> priorities;
    uint32_t seed = 12345;
    for (int i = 0; i < 500; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top eight bits give whole numbers from 0 to 255, so 500 draws must repeat some.
        priorities.push_back(float(seed >> 24));
        heap.push(priorities.back(), i);
    }
    std::sort(priorities.begin(), priorities.end());
    for (float expected : priorities) EXPECT_EQ(heap.pop()->priority, expected);
    EXPECT_TRUE(heap.empty());
}
