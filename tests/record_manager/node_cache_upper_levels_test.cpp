// The preference of a miss for the upper levels of the trees, against a model and the old order.
#include <gtest/gtest.h>

#include <algorithm>

#include "node_cache_fixture.h"

namespace {

// --- The preference for the upper levels of the trees --------------------------------------

// A cache of six slots: a miss looks at the four least recently used.
class UpperLevelsTest : public ::testing::Test {
protected:
    UpperLevelsTest() : context(6), file(context) {}

    void SetUp() override {
        ASSERT_TRUE(file.ok());
        ASSERT_EQ(markInUse(file.get()), kOk);
    }

    static int16_t levelOf(int32_t node) {
        return static_cast<int16_t>(node % 3 == 0 ? 2 : node % 3 == 1 ? 1 : 0);
    }

    void store(RecordFile* f, int32_t node, int32_t used) {
        fillNode(&context.get()->workNode2, levelOf(node), used, static_cast<uint8_t>(used));
        ASSERT_EQ(writeNode(f, node, &context.get()->workNode2, context.cache()), kOk);
    }

    StatusCode read(int32_t n) {
        Node node{};
        return readNode(file.get(), n, &node, context.cache());
    }

    ScratchContext context;
    ScratchRecordFile file;
};

TEST_F(UpperLevelsTest, AMissReusesACleanLeafFirstThenADirtyLeafAndKeepsInternalNodes) {
    // Nodes 0, 3, ... are at level 2, nodes 1, 4, ... at level 1, nodes 2, 5, ... leaves.
    for (int32_t n = 0; n < 18; ++n) ASSERT_NO_FATAL_FAILURE(store(file.get(), n, 10 + n));
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    dropFileNodes(file.get(), context.cache());
    for (int32_t n : {0, 1, 2, 5, 8, 11}) ASSERT_EQ(read(n), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{11, 8, 5, 2, 1, 0}));
    FileIoCounter io;
    ASSERT_EQ(read(14), kOk);  // the least recently used leaf goes, not nodes 0 and 1
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{14, 11, 8, 5, 1, 0}));
    ASSERT_NO_FATAL_FAILURE(store(file.get(), 5, 40));  // a dirty leaf
    for (int32_t n : {8, 11, 14}) ASSERT_EQ(read(n), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{14, 11, 8, 5, 1, 0}));
    ASSERT_EQ(read(17), kOk);  // a clean leaf goes before the dirty one
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{17, 14, 11, 5, 1, 0}));
    for (int32_t n : {3, 4, 7}) ASSERT_EQ(read(n), kOk);  // each takes a clean leaf's slot
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{7, 4, 3, 5, 1, 0}));
    EXPECT_EQ(io.writes(), 0);
    ASSERT_EQ(read(10), kOk);  // no clean leaf left among the four oldest: the dirty one goes
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{10, 7, 4, 3, 1, 0}));
    EXPECT_EQ(io.writes(), 1);
    EXPECT_EQ(io.nodeWrites(5), 1);
    ASSERT_EQ(read(13), kOk);  // then the oldest of level 1; level 2 stays
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{13, 10, 7, 4, 3, 0}));
    EXPECT_EQ(nodeBytesOnDisk(file, 5)[26 + 39], static_cast<uint8_t>(40 + 39));
}

// The cache against a model of its rule under random reads and stores of nodes of three levels
// in two files: the same slots in the same order after every step, and the same bytes on disk
// at the end.
TEST_F(UpperLevelsTest, MatchesAModelOfItsRuleUnderRandomUseOfTwoFiles) {
    const unsigned seed = 20261231;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ScratchRecordFile other(context, "other");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(markInUse(other.get()), kOk);
    RecordFile* files[2] = {file.get(), other.get()};
    struct Held {
        std::pair<int, int32_t> key;
        bool dirty;
    };
    StoredNodes model;
    std::vector<Held> order;  // most recent first
    auto worth = [](const Held& h) {
        const int16_t level = levelOf(h.key.second);
        return (level == 2 ? 8 : level == 1 ? 2 : 0) + (h.dirty ? 1 : 0);
    };
    auto touch = [&](std::pair<int, int32_t> key, bool stored) {
        bool dirty = stored;
        bool found = false;
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i].key == key) {
                dirty = dirty || order[i].dirty;
                order.erase(order.begin() + static_cast<long>(i));
                found = true;
                break;
            }
        }
        if (!found && order.size() == 6) {
            // The four least recently used: the least worth keeping, the oldest of those.
            size_t victim = order.size() - 1;
            for (size_t i = order.size() - 1; i + 4 >= order.size() && worth(order[victim]) > 0;
                 --i) {
                if (worth(order[i]) < worth(order[victim])) victim = i;
            }
            order.erase(order.begin() + static_cast<long>(victim));
        }
        order.insert(order.begin(), Held{key, dirty});
    };
    for (int step = 0; step < 3000; ++step) {
        const int f = static_cast<int>(random() % 2);
        const auto node = static_cast<int32_t>(random() % 12);
        const std::pair<int, int32_t> key{f, node};
        const bool storing = random() % 3 == 0 || !model.count(key);
        if (storing) {
            const auto used = static_cast<int32_t>(random() % 999);
            ASSERT_NO_FATAL_FAILURE(store(files[f], node, used));
            model[key] = used;
        } else {
            NodeHeader h{};
            ASSERT_EQ(readNodeHeader(files[f], node, &h, context.cache()), kOk);
            ASSERT_EQ(h.usedBytes, model[key]) << "step " << step;
        }
        touch(key, storing);
        const std::vector<SlotView> slots = slotsInOrder(context.cache());
        ASSERT_EQ(slots.size(), 6u);
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(slots[i].handle, files[order[i].key.first]->identity.handle)
                << "step " << step;
            ASSERT_EQ(slots[i].node, order[i].key.second) << "step " << step;
            ASSERT_EQ(slots[i].dirty, order[i].dirty) << "step " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(expectStoredNodesOnDisk(file, other, context.cache(), model));
}

// The rule against a model again, in caches of several sizes, with flushes, drops and closes of
// one file between the reads and stores: they change slots anywhere in the list (written back,
// freed where they lie), and a miss must see every slot as it is now. The model holds free
// slots too, a free slot counting as a clean leaf.
TEST(CacheReplacement, MatchesAModelOfItsRuleWhenFlushesAndDropsChangeSlotsAnywhere) {
    auto levelOf = [](int32_t node) {
        return static_cast<int16_t>(node % 3 == 0 ? 2 : node % 3 == 1 ? 1 : 0);
    };
    struct Held {
        bool free;
        std::pair<int, int32_t> key;
        bool dirty;
    };
    auto worth = [&](const Held& h) {
        if (h.free) return 0;
        const int16_t level = levelOf(h.key.second);
        return (level == 2 ? 8 : level == 1 ? 2 : 0) + (h.dirty ? 1 : 0);
    };
    for (int32_t slotCount : {1, 2, 3, 6, 9}) {
        const unsigned seed = 20270101u + static_cast<unsigned>(slotCount);
        SCOPED_TRACE("slots " + std::to_string(slotCount) + ", seed " + std::to_string(seed));
        std::mt19937 random(seed);
        ScratchContext context(slotCount);
        ScratchRecordFile one(context, "one");
        ScratchRecordFile two(context, "two");
        ASSERT_TRUE(one.ok() && two.ok());
        ASSERT_EQ(markInUse(one.get()), kOk);
        ASSERT_EQ(markInUse(two.get()), kOk);
        RecordFile* files[2] = {one.get(), two.get()};
        const size_t window = std::max<size_t>(1, static_cast<size_t>(slotCount) * 2 / 3);
        std::vector<Held> order(static_cast<size_t>(slotCount), Held{true, {}, false});
        std::map<std::pair<int, int32_t>, int32_t> inCache;  // what the slots hold
        std::map<std::pair<int, int32_t>, int32_t> onDisk;   // what was written back
        auto release = [&](Held& h, bool write) {
            if (h.free) return;
            if (write && h.dirty) onDisk[h.key] = inCache[h.key];
            inCache.erase(h.key);
            h = Held{true, {}, false};
        };
        auto touch = [&](std::pair<int, int32_t> key, bool stored) {
            size_t at = order.size();
            for (size_t i = 0; i < order.size(); ++i)
                if (!order[i].free && order[i].key == key) at = i;
            bool dirty = stored;
            if (at == order.size()) {
                at = order.size() - 1;  // the least worth keeping in the window, the oldest
                for (size_t i = order.size() - 1; i + window >= order.size(); --i) {
                    if (worth(order[i]) < worth(order[at])) at = i;
                    if (i == 0) break;
                }
                release(order[at], true);
            } else {
                dirty = dirty || order[at].dirty;
            }
            order.erase(order.begin() + static_cast<long>(at));
            order.insert(order.begin(), Held{false, key, dirty});
        };
        for (int step = 0; step < 2000; ++step) {
            const int f = static_cast<int>(random() % 2);
            const unsigned what = random() % 40;
            if (what == 0) {
                ASSERT_EQ(flushFileNodes(files[f], context.cache()), kOk);
                for (Held& h : order) {
                    if (!h.free && h.key.first == f && h.dirty) {
                        onDisk[h.key] = inCache[h.key];
                        h.dirty = false;
                    }
                }
            } else if (what == 1 || what == 2) {
                const bool write = what == 1;
                if (write) {
                    ASSERT_EQ(closeFileNodes(files[f], context.cache()), kOk);
                } else {
                    dropFileNodes(files[f], context.cache());
                }
                for (Held& h : order)
                    if (!h.free && h.key.first == f) release(h, write);
            } else {
                const std::pair<int, int32_t> key{f, static_cast<int32_t>(random() % 12)};
                const bool storing =
                    random() % 3 == 0 || (!inCache.count(key) && !onDisk.count(key));
                if (storing) {
                    const auto used = static_cast<int32_t>(random() % 999);
                    fillNode(&context.get()->workNode2, levelOf(key.second), used,
                             static_cast<uint8_t>(used));
                    ASSERT_EQ(writeNode(files[f], key.second, &context.get()->workNode2,
                                        context.cache()),
                              kOk);
                    touch(key, true);
                    inCache[key] = used;
                } else {
                    const int32_t expected = inCache.count(key) ? inCache[key] : onDisk[key];
                    NodeHeader h{};
                    ASSERT_EQ(readNodeHeader(files[f], key.second, &h, context.cache()), kOk);
                    ASSERT_EQ(h.usedBytes, expected) << "step " << step;
                    touch(key, false);
                    inCache[key] = expected;
                }
            }
            const std::vector<SlotView> slots = slotsInOrder(context.cache());
            ASSERT_EQ(slots.size(), order.size());
            for (size_t i = 0; i < order.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(step) + ", slot " + std::to_string(i));
                if (order[i].free) {
                    ASSERT_EQ(slots[i].node, kNoNode);
                    continue;
                }
                ASSERT_EQ(slots[i].handle, files[order[i].key.first]->identity.handle);
                ASSERT_EQ(slots[i].node, order[i].key.second);
                ASSERT_EQ(slots[i].dirty, order[i].dirty);
            }
        }
        for (int f = 0; f < 2; ++f) {
            ASSERT_EQ(closeFileNodes(files[f], context.cache()), kOk);
            for (Held& h : order)
                if (!h.free && h.key.first == f) release(h, true);
        }
        const ScratchRecordFile* scratch[2] = {&one, &two};
        for (const auto& [key, used] : onDisk) {
            const std::vector<uint8_t> disk = nodeBytesOnDisk(*scratch[key.first], key.second);
            ASSERT_EQ(disk.size(), 1024u);
            EXPECT_EQ(getLong(disk.data() + 14, 1), used);
        }
    }
}

// The same adds, rewrites and deletes of records with two counted indexes, once as the cache
// reuses slots now and once reusing the least recently used: the closed files are the same
// bytes.
std::vector<uint8_t> fileAfterRandomRecordWork(bool keepUpperLevels, unsigned seed) {
    std::vector<uint8_t> bytes;
    {
        ScratchContext context(8);
        context.cache()->keepUpperLevels = keepUpperLevels ? 1 : 0;
        quor_test::TempPath path("replacement");
        RecordFile file{};
        quor_test::TestDefinition def({kTypeLong, kTypeText, kTypeDouble},
                                      {{9, {{0}}, kUniqueKeys}, {10, {{1}}}});
        EXPECT_TRUE(def.ok());
        EXPECT_EQ(createRecordFile(&file, path.c_str(), kOpenExclusive, context.get()), kOk);
        EXPECT_EQ(setIndexOptions(&file, 9, 1), kOk);
        EXPECT_EQ(setIndexOptions(&file, 10, 1), kOk);
        std::mt19937 random(seed);
        std::vector<uint32_t> live;
        for (int step = 0; step < 1500; ++step) {
            const unsigned what = random() % 10;
            if (what < 6 || live.empty()) {
                def.setLong(0, step);
                def.setText(1,
                            std::string(1 + random() % 60, static_cast<char>('a' + random() % 26)));
                def.setDouble(2, step * 0.5);
                EXPECT_EQ(addRecord(&file, def.get(), context.get()), kOk);
                live.push_back(static_cast<uint32_t>(file.currentRecord));
                continue;
            }
            const size_t pick = random() % live.size();
            setCurrentRecord(&file, live[pick]);
            EXPECT_EQ(readCurrentRecord(&file, def.get(), context.get()), kOk);
            if (what < 8) {
                def.setText(1,
                            std::string(1 + random() % 60, static_cast<char>('a' + random() % 26)));
                EXPECT_EQ(rewriteRecord(&file, def.get(), context.get()), kOk);
            } else {
                EXPECT_EQ(deleteRecord(&file, def.get(), context.get()), kOk);
                live.erase(live.begin() + static_cast<long>(pick));
            }
        }
        EXPECT_EQ(closeRecordFile(&file, context.get()), kOk);
        std::ifstream in(path.c_str(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
}

TEST(CacheReplacement, TheClosedFileIsTheSameWhicheverSlotAMissReuses) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t> kept = fileAfterRandomRecordWork(true, seed);
        const std::vector<uint8_t> lru = fileAfterRandomRecordWork(false, seed);
        ASSERT_GT(kept.size(), 100u * 1024u);
        EXPECT_TRUE(kept == lru);
    }
}

}  // namespace
