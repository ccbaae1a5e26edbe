// The cache's lookup against a model of the slot list: reads, stores, flushes, drops, closes and
// reopens of three files through five slots must hit and miss, evict and write back exactly as a
// plain least-recently-used list of five slots does.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "engine_context_layout.h"
#include "file_header.h"
#include "file_io_counter.h"
#include "node_cache.h"
#include "scratch_record_file.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::FileTransfer;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

// Five slots stand against 3 × 9 = 27 possible nodes, so a random pick often misses and the last
// slot is reused all the time.
constexpr int32_t kSlots = 5;
constexpr int kFiles = 3;
constexpr int32_t kNodesPerFile = 9;

// The default values describe a free slot and must match what a free slot of the cache shows,
// because check() compares every field but used with the real slot.
struct ModelSlot {
    int file = -1;  // -1: free
    int32_t node = kNoNode;
    bool dirty = false;
    int32_t used = 0;  // the used bytes the slot's image holds
};

// One node transfer the model predicts. The list keeps the order of the transfers as well as their
// number, so a write-back after the read instead of before it fails the step.
struct Expected {
    int file;
    FileIoKind kind;
    int32_t node;
};

class NodeCacheLookup : public ::testing::Test {
protected:
    NodeCacheLookup() : context(kSlots) {
        // The model reuses the least recently used slot.
        context.cache()->keepUpperLevels = 0;
        for (int f = 0; f < kFiles; ++f) {
            const char* stems[kFiles] = {"lookup-a", "lookup-b", "lookup-c"};
            files.push_back(std::make_unique<ScratchRecordFile>(context, stems[f]));
        }
    }

    // Brings files, cache and model to one starting point: on disk node n of each file has n used
    // bytes, and no slot holds a node. The work is here and not in the constructor because a fatal
    // assertion needs a function that returns void.
    void SetUp() override {
        for (int f = 0; f < kFiles; ++f) {
            ASSERT_TRUE(files[f]->ok());
            ASSERT_EQ(markInUse(file(f)), kOk);
            for (int32_t n = 0; n < kNodesPerFile; ++n) {
                ASSERT_NO_FATAL_FAILURE(store(f, n, 0, n));
            }
            // The close writes the stored nodes back and frees their slots. A dirty slot left over
            // from here would later cause a write that the model does not expect.
            ASSERT_EQ(closeFileNodes(file(f), context.cache()), kOk);
        }
        slots.assign(kSlots, ModelSlot{});
        disk.assign(kFiles, std::vector<int32_t>(kNodesPerFile));
        for (auto& nodes : disk)
            for (int32_t n = 0; n < kNodesPerFile; ++n) nodes[n] = n;
    }

    RecordFile* file(int f) const { return files[f]->get(); }

    // Stores through workNode2, which initNode resets first so that no header field of the
    // previous store carries over. A failed assertion leaves only this helper, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    void store(int f, int32_t n, int16_t level, int32_t used) {
        Node* work = &context.get()->workNode2;
        initNode(7, work);
        work->header.level = level;
        work->header.usedBytes = used;
        ASSERT_EQ(writeNode(file(f), n, work, context.cache()), kOk);
    }

    // --- The model --------------------------------------------------------------------------
    int find(int f, int32_t n) const {
        // Free slots have file -1 and can't match, since callers pass 0 to kFiles - 1.
        for (int i = 0; i < kSlots; ++i)
            if (slots[i].file == f && slots[i].node == n) return i;
        return -1;
    }
    void toFront(int i) {
        // The copy is taken before the erase, which destroys the element. With slots a b c d e,
        // toFront(2) gives c a b d e: the others keep their order among themselves.
        const ModelSlot s = slots[i];
        slots.erase(slots.begin() + i);
        slots.insert(slots.begin(), s);
    }
    // Predicts one write and makes the slot's value the stored one. Clearing dirty here keeps a
    // later flush or eviction from predicting the same write again.
    void writeBack(ModelSlot& s) {
        expected.push_back({s.file, FileIoKind::kWrite, s.node});
        disk[s.file][s.node] = s.used;
        s.dirty = false;
    }
    // The node's slot at the front: its own, or the last one after its write-back.
    ModelSlot& touch(int f, int32_t n, bool* hit) {
        int i = find(f, n);
        *hit = i >= 0;
        if (i < 0) {
            // A miss takes the last slot even if a free one lies nearer the front, because a drop
            // or close frees slots where they stand and does not move them to the end.
            i = kSlots - 1;
            if (slots[i].dirty) writeBack(slots[i]);
            slots[i] = ModelSlot{f, n, false, 0};
        }
        toFront(i);
        // The reference points at the front element and holds only until the next touch moves the
        // slots again.
        return slots[0];
    }
    void modelRead(int f, int32_t n) {
        bool hit = false;
        ModelSlot& s = touch(f, n, &hit);
        // touch() has already predicted the write-back of the evicted node, so the order is write,
        // then read. A hit predicts no transfer.
        if (!hit) {
            expected.push_back({f, FileIoKind::kRead, n});
            s.used = disk[f][n];
        }
    }
    // A store that misses predicts no read, since the whole image is replaced. At most it predicts
    // the evicted node's write and, with atOnce, its own write after that.
    void modelStore(int f, int32_t n, int32_t used, bool atOnce) {
        bool hit = false;
        ModelSlot& s = touch(f, n, &hit);
        s.used = used;
        s.dirty = true;
        if (atOnce) writeBack(s);
    }
    // Flush and close share this walk from front to back, which fixes the order of the predicted
    // writes. With release the slot is freed in place after its write; without it the slot stays
    // and is clean.
    void modelWalk(int f, bool release) {
        for (ModelSlot& s : slots) {
            if (s.file != f) continue;
            if (s.dirty) writeBack(s);
            if (release) s = ModelSlot{};
        }
    }
    // Frees without a write, so a dirty value is lost and disk keeps the older one. If a node had
    // 3 used bytes on disk and 40 in its slot, the next read must bring back 3.
    void modelDrop(int f) {
        for (ModelSlot& s : slots)
            if (s.file == f) s = ModelSlot{};
    }

    // The node transfers of the step against the model's, then the slots in order of use.
    void check(const FileIoCounter& io, int step) {
        std::vector<FileTransfer> got;
        // Transfers inside the header area are left out, because the model predicts only node
        // transfers.
        for (const FileTransfer& t : io.transfers())
            if (t.offset >= kHeaderAreaSize) got.push_back(t);
        // The counts must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ(got.size(), expected.size()) << "step " << step;
        for (size_t i = 0; i < got.size(); ++i) {
            const Expected& e = expected[i];
            EXPECT_EQ(got[i].handle, file(e.file)->identity.handle) << "step " << step;
            EXPECT_EQ(got[i].kind, e.kind) << "step " << step << ", transfer " << i;
            ASSERT_EQ(got[i].offset, nodeOffset(e.node)) << "step " << step << ", transfer " << i;
        }
        GlobalHandle h = context.cache()->head;
        for (int i = 0; i < kSlots; ++i) {
            // Fatal here, before the lock, because a list that is too short can't be walked on.
            // The comparisons between lock and unlock are EXPECTs, so a mismatch does not return
            // with the slot still locked.
            ASSERT_NE(h, nullptr) << "step " << step;
            auto* slot = static_cast<NodeBufferSlot*>(lockGlobalHandle(h));
            const ModelSlot& m = slots[i];
            const OsFileHandle handle =
                m.file < 0 ? kInvalidFileHandle : file(m.file)->identity.handle;
            EXPECT_EQ(slot->handle, handle) << "step " << step << ", slot " << i;
            EXPECT_EQ(slot->nodeNumber, m.node) << "step " << step << ", slot " << i;
            EXPECT_EQ(slot->dirty != 0, m.dirty) << "step " << step << ", slot " << i;
            // The next handle is read while the slot is locked, since the slot is not touched
            // again after the unlock.
            const GlobalHandle next = slot->next;
            unlockGlobalHandle(h);
            h = next;
        }
        // After kSlots steps the list must end; a longer or circular list fails here.
        EXPECT_EQ(h, nullptr);
    }

    // Declared before files, so it is built first and destroyed last: the scratch files are made
    // with it.
    ScratchContext context;
    std::vector<std::unique_ptr<ScratchRecordFile>> files;
    std::vector<ModelSlot> slots;            // most recently used first
    std::vector<std::vector<int32_t>> disk;  // used bytes of each node as stored
    std::vector<Expected> expected;          // node transfers of the current step
};

TEST_F(NodeCacheLookup, HitsMissesEvictionsAndWriteBacksFollowTheModel) {
    const unsigned seed = 5150;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    int reopenedOnTheSameHandle = 0;
    for (int step = 0; step < 4000; ++step) {
        const int f = static_cast<int>(random() % kFiles);
        const int32_t n = static_cast<int32_t>(random() % kNodesPerFile);
        // Out of 100: 45 reads, 35 leaf stores, 8 overflow headers, then 3 each for flush, drop,
        // close and reopen. The rare steps stay rare so that the slots have time to fill up and
        // get dirty between them.
        const unsigned what = random() % 100;
        expected.clear();
        // A new counter and an empty expected list for each step confine the comparison to the
        // transfers of that step.
        FileIoCounter io;
        if (what < 45) {
            modelRead(f, n);
            NodeHeader header{};
            Node node{};
            // Header reads and full reads take turns by the parity of the draw. Both must move the
            // slot and load the node in the same way, so one modelRead serves for both.
            if (what % 2 == 0) {
                ASSERT_EQ(readNodeHeader(file(f), n, &header, context.cache()), kOk);
            } else {
                ASSERT_EQ(readNode(file(f), n, &node, context.cache()), kOk);
                header = node.header;
            }
            ASSERT_EQ(header.usedBytes, slots[0].used) << "step " << step;
        } else if (what < 80) {
            // The range includes both ends, an empty node and a completely full one.
            const int32_t used = static_cast<int32_t>(random() % (kNodeDataSize + 1));
            modelStore(f, n, used, false);
            ASSERT_NO_FATAL_FAILURE(store(f, n, 0, used));
        } else if (what < 88) {
            // An overflow header is written at once.
            NodeHeader header{};
            header.level = kOverflowLevel;
            header.next = kNoNode;
            header.previous = kNoNode;
            header.usedBytes = static_cast<int32_t>(random() % (kNodeDataSize + 1));
            // The slot may already hold the same node dirty from a leaf store. The single write at
            // once covers that too and leaves the slot clean.
            modelStore(f, n, header.usedBytes, true);
            ASSERT_EQ(writeNodeHeader(file(f), n, header, context.cache()), kOk);
        } else if (what < 91) {
            modelWalk(f, false);
            ASSERT_EQ(flushFileNodes(file(f), context.cache()), kOk);
        } else if (what < 94) {
            modelDrop(f);
            dropFileNodes(file(f), context.cache());
        } else if (what < 97) {
            modelWalk(f, true);
            ASSERT_EQ(closeFileNodes(file(f), context.cache()), kOk);
        } else {
            // A close of the OS file and an open again, which may hand out the same handle.
            modelWalk(f, true);
            // Taken before the close, because the open replaces it. The count of equal handles
            // shows at the end that the run did meet this case.
            const OsFileHandle old = file(f)->identity.handle;
            ASSERT_EQ(files[f]->close(), kOk);
            ASSERT_EQ(files[f]->open(), kOk);
            ASSERT_EQ(markInUse(file(f)), kOk);
            if (file(f)->identity.handle == old) ++reopenedOnTheSameHandle;
        }
        ASSERT_NO_FATAL_FAILURE(check(io, step));
        // check() also uses EXPECT, which does not return. Stopping at the first bad step keeps
        // one fault from being reported again by each step after it.
        if (HasFailure()) return;
    }
    EXPECT_GT(reopenedOnTheSameHandle, 0);  // the case a stale key of a closed file would hit
    for (int f = 0; f < kFiles; ++f) {
        // Brings disk up to date with what the close writes. The headers are then read through the
        // block buffer and not the cache, so the comparison is with the file itself, lost drops
        // included.
        modelWalk(f, true);
        ASSERT_EQ(closeFileNodes(file(f), context.cache()), kOk);
        for (int32_t n = 0; n < kNodesPerFile; ++n) {
            NodeHeader header{};
            ASSERT_EQ(readBlockHeader(file(f), n, &header, context.get()->blockBuffer), kOk);
            EXPECT_EQ(header.usedBytes, disk[f][n]) << "file " << f << ", node " << n;
        }
    }
}

}  // namespace
