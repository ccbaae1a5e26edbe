/*
 * Runs the map from a file handle and node number to a global handle side by side with a std::map
 * that receives the same puts and erases. The map is created for a fixed number of entries and
 * then filled and thinned at random, with the model as the expected answer. A second test makes
 * allocation and locking fail and checks that no block stays behind. The seeds are fixed, so a
 * failing sequence can be repeated.
 */
#include "node_slot_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>

#include "message_box_recorder.h"

namespace {

using namespace tundril;

OsFileHandle osHandle(intptr_t n) {
    return reinterpret_cast<OsFileHandle>(n);
}

// Starts at 0x1000 so that n = 0 still gives a non-null handle; null is what findNodeSlot answers
// for an absent key.
GlobalHandle slotHandle(intptr_t n) {
    return reinterpret_cast<GlobalHandle>(0x1000 + 16 * n);
}

// Puts and erases of random keys from a small universe, so that probe runs collide, wrap around
// the table's end and are cut by erases; after each step every key of the universe is looked up.
TEST(NodeSlotMap, MatchesAModelUnderRandomPutsAndErases) {
    for (const unsigned seed : {7u, 20261226u, 99991u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        for (const int32_t slotCount : {1, 3, 5, 50}) {
            SCOPED_TRACE(slotCount);
            NodeSlotMap map{};
            ASSERT_EQ(createNodeSlotMap(slotCount, &map), kOk);
            // Handles as the platforms give them: small descriptors (0 among them) and the
            // invalid one's neighbours.
            const intptr_t handles[] = {0, 1, 3, 4, 0x7FC, -2};
            // For slotCount 1 this gives 7 nodes and, with six handles, 42 keys, of which at least
            // 41 must be answered with null.
            const int32_t nodeCount = 3 * slotCount + 4;
            std::map<std::pair<intptr_t, int32_t>, GlobalHandle> model;
            for (int step = 0; step < 3000; ++step) {
                const intptr_t h = handles[random() % 6];
                const int32_t node = static_cast<int32_t>(random() % nodeCount);
                const auto key = std::make_pair(h, node);
                // At slotCount entries a put may only replace a present key; a new key turns the
                // step into an erase, which then hits an absent key.
                if (random() % 2 == 0 && (model.count(key) || model.size() < size_t(slotCount))) {
                    const GlobalHandle slot = slotHandle(random() % 64);
                    putNodeSlot(&map, osHandle(h), node, slot);
                    model[key] = slot;
                } else {
                    eraseNodeSlot(&map, osHandle(h), node);
                    model.erase(key);
                }
                for (intptr_t each : handles) {
                    for (int32_t n = 0; n < nodeCount; ++n) {
                        const auto it = model.find({each, n});
                        ASSERT_EQ(findNodeSlot(map, osHandle(each), n),
                                  it == model.end() ? nullptr : it->second)
                            << "step " << step << ", handle " << each << ", node " << n;
                    }
                }
            }
            freeNodeSlotMap(&map);
            EXPECT_EQ(map.entries, nullptr);
        }
    }
}

TEST(NodeSlotMap, AFailedAllocationKeepsNothing) {
    quor_test::MessageBoxRecorder boxes;
    const int64_t blocks = liveGlobalBlocks();
    NodeSlotMap map{};
    failNthGlobalAlloc(1);
    EXPECT_EQ(createNodeSlotMap(4, &map), kMemoryAllocationError);
    // Locking comes after a block has been obtained, so the count of live blocks below shows
    // whether that block was given back.
    failNthGlobalLock(1);
    EXPECT_EQ(createNodeSlotMap(4, &map), kMemoryAllocationError);
    failNthGlobalAlloc(0);
    failNthGlobalLock(0);
    EXPECT_EQ(map.entries, nullptr);
    EXPECT_EQ(liveGlobalBlocks(), blocks);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[0].text, "Bad alloc of global ptr!");
    freeNodeSlotMap(&map);
}

}  // namespace
