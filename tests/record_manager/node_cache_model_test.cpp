// The cache against a model under random use, damaged headers, and its two lists of slots.
#include <gtest/gtest.h>

#include "node_cache_fixture.h"

namespace {

// Two files with seven nodes each make 14 keys for four slots. The model maps a key to the used
// bytes last stored and order holds the expected slot order, so each step checks both the content
// and the least recently used rule.
TEST_F(NodeCacheTest, MatchesAModelUnderRandomReadsAndWritesOfTwoFiles) {
    const unsigned seed = 20261226;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ScratchRecordFile other(context, "other");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(markInUse(other.get()), kOk);
    RecordFile* files[2] = {file.get(), other.get()};
    StoredNodes model;
    std::vector<std::pair<int, int32_t>> order;        // most recent first
    // Moves a key to the front, or adds it and cuts the list at four. With a b c d, touching c
    // gives c a b d, and touching e after that gives e c a b: d is the one whose slot was reused.
    auto touch = [&](std::pair<int, int32_t> key) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == key) {
                order.erase(order.begin() + static_cast<long>(i));
                break;
            }
        order.insert(order.begin(), key);
        if (order.size() > 4) order.pop_back();
    };
    for (int step = 0; step < 2000; ++step) {
        const int f = static_cast<int>(random() % 2);
        const int32_t node = static_cast<int32_t>(random() % 7);
        const std::pair<int, int32_t> key{f, node};
        // A key not yet in the model is stored first, because there would be no value to compare a
        // read with. After that about one step in three stores.
        if (random() % 3 == 0 || !model.count(key)) {
            // 0 to 998, the full range that writeNode accepts. The fill byte is the low byte of
            // the count, for example 44 for 300.
            const int32_t used = static_cast<int32_t>(random() % 999);
            fillNode(&context.get()->workNode2, 0, used, static_cast<uint8_t>(used));
            ASSERT_EQ(writeNode(files[f], node, &context.get()->workNode2, context.cache()), kOk);
            model[key] = used;
        } else {
            NodeHeader h{};
            ASSERT_EQ(readNodeHeader(files[f], node, &h, context.cache()), kOk);
            ASSERT_EQ(h.usedBytes, model[key]) << "step " << step;
        }
        touch(key);
        const std::vector<SlotView> slots = slotsInOrder(context.cache());
        // Only as many slots as order has entries are compared; until four different nodes have
        // been used the slots behind them are still free.
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(slots[i].handle, files[order[i].first]->identity.handle) << "step " << step;
            ASSERT_EQ(slots[i].node, order[i].second) << "step " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(expectStoredNodesOnDisk(file, other, context.cache(), model));
}

// Each round puts 26 random bytes over the header of node 0 on disk and loads it. The expected
// result comes from unpacking the same bytes and applying the load rule to them: used not negative
// and not above the block size.
TEST_F(NodeCacheTest, ARandomlyDamagedHeaderLoadsOnlyWhenItIsValid) {
    const unsigned seed = 103;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    writeNodes(1);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> header(26);
        for (uint8_t& b : header) b = static_cast<uint8_t>(random());
        if (round % 2 == 0) header[14] = header[18] = 0;  // small used and block sizes too
        file.patch(nodeOffset(0), header);
        // Without the drop a slot from an earlier valid round would answer the read and the
        // patched bytes would never be looked at. A drop writes nothing, so it can't undo the
        // patch.
        dropFileNodes(file.get(), context.cache());
        NodeHeader expected{};
        unpackNodeHeader(header.data(), header.data() + 26, &expected);
        const bool valid = expected.usedBytes >= 0 && expected.blockSize >= expected.usedBytes;
        Node* work = &context.get()->workNode3;
        ASSERT_EQ(readIntoWorkNode(file.get(), 0, work, context.cache()),
                  valid ? kOk : kCorruptedNode)
            << "round " << round;
        // A refused header must not leave its slot named after the node, or the next read would
        // hit a damaged image.
        ASSERT_EQ(cached(context.cache(), file.get(), 0), valid) << "round " << round;
        if (valid) {
            ASSERT_EQ(work->header.usedBytes, expected.usedBytes);
            // Loading accepts more than a tree node may be. Level 0 with 1000 used bytes in a
            // block of 5000 loads but fails checkTreeNode, while a negative level passes it with
            // the same sizes.
            const bool tree =
                expected.level >= 0 && expected.blockSize == 1024 && expected.usedBytes <= 998;
            ASSERT_EQ(checkTreeNode(work->header) == kOk, tree || expected.level < 0);
        }
    }
}

// The cache walks its list and finds its slots by address; the handles are what the slots show.
// Checks that both name the same slots in the same order, that each address is what a lock of
// its handle answers, and that the map holds each slot's address beside its handle.
void expectAddressesFollowHandles(NodeCache* cache, int step) {
    SCOPED_TRACE(step);
    // Two walks run side by side, one over slot addresses and one over handles, and each step
    // checks that they stand on the same slot.
    const NodeBufferSlot* byAddress = cache->headSlot;
    const NodeBufferSlot* before = nullptr;
    int32_t count = 0;
    for (GlobalHandle h = cache->head; h; ++count) {
        auto* slot = static_cast<NodeBufferSlot*>(lockGlobalHandle(h));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot, byAddress);
        EXPECT_EQ(slot->self, h);
        // The previous slot is read here after its handle was unlocked, so the scheme needs slot
        // memory to stay where it is while unlocked.
        EXPECT_EQ(slot->previousSlot, before);
        EXPECT_EQ(slot->previous, before ? before->self : nullptr);
        auto* image = static_cast<uint8_t*>(lockGlobalHandle(slot->image));
        EXPECT_EQ(image, slot->imageBytes);
        unlockGlobalHandle(slot->image);
        // A free slot has no key, so only slots that hold a node are looked up in the map.
        if (slot->handle != kInvalidFileHandle) {
            EXPECT_EQ(findNodeSlot(cache->slots, slot->handle, slot->nodeNumber), h);
            EXPECT_EQ(findNodeSlotAddress(cache->slots, slot->handle, slot->nodeNumber), slot);
        }
        const GlobalHandle next = slot->next;
        EXPECT_EQ(slot->nextSlot ? slot->nextSlot->self : nullptr, next);
        unlockGlobalHandle(h);
        before = slot;
        // The guard lets the handle walk finish and report when the address chain ends too early.
        byAddress = byAddress ? byAddress->nextSlot : nullptr;
        h = next;
    }
    // Both walks must end on the same step, and the last slot seen must be the tail by address and
    // by handle. For an empty list both tails would have to be null.
    EXPECT_EQ(byAddress, nullptr);
    EXPECT_EQ(count, cache->slotCount);
    EXPECT_EQ(cache->tailSlot, before);
    EXPECT_EQ(cache->tail, before ? before->self : nullptr);
}

// Mixes stores, stores of a node read earlier, drops and reads, and after each step checks the
// links, the map and the held node. Content is compared through the model, and at the end with the
// bytes on disk.
TEST_F(NodeCacheTest, SlotAddressesAndHandlesStayOneListUnderRandomUse) {
    const unsigned seed = 4242;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ScratchRecordFile other(context, "other");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(markInUse(other.get()), kOk);
    RecordFile* files[2] = {file.get(), other.get()};
    StoredNodes model;
    Node kept{};  // read through the cache and held across later steps
    // Stays -1 until the first read. A step that draws 1 before then falls through to the read
    // branch.
    int32_t keptUsed = -1;
    for (int step = 0; step < 1500; ++step) {
        const int f = static_cast<int>(random() % 2);
        const int32_t node = static_cast<int32_t>(random() % 7);
        const std::pair<int, int32_t> key{f, node};
        const unsigned what = random() % 6;
        if (!model.count(key) || what == 0) {
            const int32_t used = static_cast<int32_t>(random() % 999);
            fillNode(&context.get()->workNode2, 0, used, static_cast<uint8_t>(used));
            ASSERT_EQ(writeNode(files[f], node, &context.get()->workNode2, context.cache()), kOk);
            model[key] = used;
        } else if (what == 1 && keptUsed >= 0) {
            // A node read earlier, from a slot that may since hold another node, stored here.
            ASSERT_EQ(writeNode(files[f], node, &kept, context.cache()), kOk);
            // The count comes from the held header. Only this count is tracked, because the buffer
            // the node names may have been given other bytes since it was read.
            model[key] = kept.header.usedBytes;
        } else if (what == 2) {
            ASSERT_EQ(flushFileNodes(files[f], context.cache()), kOk);  // a drop writes nothing
            dropFileNodes(files[f], context.cache());
        } else {
            Node read{};
            ASSERT_EQ(readNode(files[f], node, &read, context.cache()), kOk)
                << "step " << step << " file " << f << " node " << node;
            ASSERT_EQ(read.header.usedBytes, model[key]) << "step " << step;
            // The address a read hands out must be the one a lock of the buffer gives, since
            // callers use it without locking.
            EXPECT_EQ(read.cachedImage, lockGlobalHandle(read.buffer));
            unlockGlobalHandle(read.buffer);
            kept = read;
            keptUsed = read.header.usedBytes;
        }
        expectAddressesFollowHandles(context.cache(), step);
        // Repeated on every step after the first read, so it also covers times when the held
        // node's slot has been dropped or reused.
        if (keptUsed >= 0) {
            // The bytes a held node reaches are those a lock of its buffer reaches.
            uint8_t* data = lockNodeData(&kept);
            auto* locked = static_cast<uint8_t*>(lockGlobalHandle(kept.buffer));
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data, locked + kNodeHeaderSize);
            unlockGlobalHandle(kept.buffer);
            unlockNodeData(&kept);
            EXPECT_EQ(kept.data, nullptr);
        }
    }
    ASSERT_EQ(closeFileNodes(file.get(), context.cache()), kOk);
    ASSERT_EQ(closeFileNodes(other.get(), context.cache()), kOk);
    // Runs with the slots of both files freed: the list must still be whole, with every slot
    // linked and none lost. The -1 only marks the trace as after the loop.
    expectAddressesFollowHandles(context.cache(), -1);
    const ScratchRecordFile* scratch[2] = {&file, &other};
    for (const auto& [key, used] : model) {
        const std::vector<uint8_t> disk = nodeBytesOnDisk(*scratch[key.first], key.second);
        ASSERT_EQ(disk.size(), 1024u);
        // The used count lies at offset 14 of the stored node header.
        EXPECT_EQ(getLong(disk.data() + 14, 1), used);
    }
}

// Reading a cached node, reaching its bytes, its check mark and entry table, and storing it
// back lock nothing: an armed lock failure is still pending afterwards.
TEST_F(NodeCacheTest, VisitsOfACachedNodeTakeNoLock) {
    // Both nodes are loaded before the failure is armed, so the reads below are hits and need no
    // load.
    writeNodes(2);
    ASSERT_EQ(read(0), kOk);
    ASSERT_EQ(read(1), kOk);
    quor_test::MessageBoxRecorder boxes;
    // Makes the next lock fail. The calls that follow must succeed all the same, and the empty
    // list of message boxes shows that none of them ran into the failure.
    failNthGlobalLock(1);
    Node node{};
    ASSERT_EQ(readNode(file.get(), 0, &node, context.cache()), kOk);
    uint8_t* data = lockNodeData(&node);
    ASSERT_NE(data, nullptr);
    // writeNodes gives byte i of node n the value n + i, so byte 0 of node 0 is 0 until the edit.
    EXPECT_EQ(data[0], 0);
    data[0] = 0x77;
    unlockNodeData(&node);
    // Works because node 0 was read last and is at the head; a mark set on a node elsewhere in the
    // list has no effect.
    CachedNode(file.get(), 0, context.cache()).setCheckMark(EntriesCheckMark{1, 0, 0, 0});
    EXPECT_EQ(CachedNode(file.get(), 0, context.cache()).checkMark().valid, 1);
    EXPECT_NE(CachedNode(node.buffer, context.cache()).entryTable(), nullptr);
    ASSERT_EQ(writeNode(file.get(), 0, &node, context.cache()), kOk);
    NodeHeader header{};
    ASSERT_EQ(readNodeHeader(file.get(), 1, &header, context.cache()), kOk);
    EXPECT_TRUE(boxes.boxes().empty());
    // Disarmed before the flush, which is outside the rule under test and must not meet the
    // pending failure.
    failNthGlobalLock(0);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    // 26 header bytes come before the data, so data byte 0 is byte 26 of the node on disk.
    EXPECT_EQ(nodeBytesOnDisk(file, 0)[26], 0x77);
}

}  // namespace
