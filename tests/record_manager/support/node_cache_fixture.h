// The fixture of the node cache's tests: a scratch file in a small context, and views of the
// cache's slots in their order. Each test program includes it once; its names stay in that
// program's unnamed namespace.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "file_io_counter.h"
#include "message_box_recorder.h"
#include "node_cache.h"
#include "record_file_create.h"
#include "record_file_io.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "test_definition.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

struct SlotView {
    OsFileHandle handle;
    int32_t node;
    bool dirty;
};

// The slots from the most recently used to the least.
inline std::vector<SlotView> slotsInOrder(NodeCache* cache) {
    std::vector<SlotView> out;
    for (GlobalHandle h = cache->head; h;) {
        auto* slot = static_cast<NodeBufferSlot*>(lockGlobalHandle(h));
        out.push_back({slot->handle, slot->nodeNumber, slot->dirty != 0});
        GlobalHandle next = slot->next;
        unlockGlobalHandle(h);
        h = next;
    }
    return out;
}

inline std::vector<int32_t> nodesInOrder(NodeCache* cache) {
    std::vector<int32_t> out;
    for (const SlotView& s : slotsInOrder(cache)) out.push_back(s.node);
    return out;
}

inline bool cached(NodeCache* cache, const RecordFile* file, int32_t node) {
    for (const SlotView& s : slotsInOrder(cache))
        if (s.handle == file->identity.handle && s.node == node) return true;
    return false;
}

// Fills a work node with a leaf of `used` bytes, each the low byte of seed + position.
inline void fillNode(Node* node, int16_t level, int32_t used, uint8_t seed) {
    initNode(7, node);
    node->header.level = level;
    node->header.firstChild = -1;
    node->header.usedBytes = used;
    node->header.entryCount = 1;
    uint8_t* data = lockNodeData(node);
    ASSERT_NE(data, nullptr);
    for (int32_t i = 0; i < used; ++i) data[i] = static_cast<uint8_t>(seed + i);
    unlockNodeData(node);
}

inline std::vector<uint8_t> nodeBytesOnDisk(const ScratchRecordFile& file, int32_t node) {
    const std::vector<uint8_t> all = file.bytes();
    const size_t start = static_cast<size_t>(nodeOffset(node));
    if (all.size() < start + kNodeSize) return {};
    return std::vector<uint8_t>(all.begin() + static_cast<long>(start),
                                all.begin() + static_cast<long>(start + kNodeSize));
}

// (file, node) -> used bytes of the nodes a model test stored with fillNode, its seed the used
// bytes.
using StoredNodes = std::map<std::pair<int, int32_t>, int32_t>;

// Writes both files' nodes back, then checks each stored node on disk: its used bytes and the
// last of them as fillNode made it.
inline void expectStoredNodesOnDisk(const ScratchRecordFile& a, const ScratchRecordFile& b,
                                    NodeCache* cache, const StoredNodes& model) {
    ASSERT_EQ(closeFileNodes(a.get(), cache), kOk);
    ASSERT_EQ(closeFileNodes(b.get(), cache), kOk);
    const ScratchRecordFile* scratch[2] = {&a, &b};
    for (const auto& [key, used] : model) {
        const std::vector<uint8_t> disk = nodeBytesOnDisk(*scratch[key.first], key.second);
        ASSERT_EQ(disk.size(), 1024u);
        EXPECT_EQ(getLong(disk.data() + 14, 1), used);
        if (used > 0) {
            EXPECT_EQ(disk[26 + used - 1], static_cast<uint8_t>(used + used - 1));
        }
    }
}

class NodeCacheTest : public ::testing::Test {
protected:
    NodeCacheTest() : context(4), file(context) {}

    void SetUp() override {
        // These tests follow the list order of use; the preference for upper levels has its own.
        context.cache()->keepUpperLevels = 0;
        ASSERT_TRUE(file.ok());
        // Mark the file in use first, so that node counts are not mixed with the header write.
        ASSERT_EQ(markInUse(file.get()), kOk);
    }

    // Writes nodes 0..count-1 to the file and empties the cache.
    void writeNodes(int32_t count) {
        for (int32_t n = 0; n < count; ++n) {
            fillNode(&context.get()->workNode2, 0, 10 + n, static_cast<uint8_t>(n));
            ASSERT_EQ(writeNode(file.get(), n, &context.get()->workNode2, context.cache()), kOk);
        }
        ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
        dropFileNodes(file.get(), context.cache());
    }

    StatusCode read(int32_t n) {
        Node node{};
        return readNode(file.get(), n, &node, context.cache());
    }

    ScratchContext context;
    ScratchRecordFile file;
};

}  // namespace
