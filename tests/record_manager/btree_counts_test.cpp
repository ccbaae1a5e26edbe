// The stores of inserts and deletes that change a slot's image in place (a parent's child
// count on the climb, a leaf's entry, a keyless entry's new data) against the way through a
// work node (and, for the new data, an erase and an insert) that they replace:
// two files get the same random work, one with slot patching and one without, and after every
// operation the answers, every transfer to the file with the bytes written, and the whole node
// cache (images, headers, dirty flags, check marks and entry tables) are the same.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "btree_fixture.h"
#include "btree_support.h"
#include "byte_order.h"
#include "cache_comparison.h"
#include "engine_context_layout.h"
#include "index_cursor.h"
#include "node_cache.h"
#include "write_log.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

enum class Keys { kInts, kFewInts, kTexts, kNone };

struct TwinCase {
    const char* name;
    Keys keys;
    bool counted;
    int32_t slots;
    bool atOnce;      // nodes written at once instead of lazily
    int32_t maxData;  // data bytes per entry up to this; long ones are cut and overflow
    int32_t steps;
    int16_t minHeight;  // the tree grows at least this high
    bool fillTails;     // bytes of no meaning behind the used bytes of nodes on disk, now and then
    bool drops;         // shared files that another process changes now and then, mid-operation
    bool growth;        // the file grown ahead of the nodes an insert may take
    uint32_t seed;
};

void expectSameCaches(const BtreeFixture& a, const BtreeFixture& b) {
    quor_test::expectSameCaches(a.file(), a.context()->nodeCache, b.file(), b.context()->nodeCache);
}

void expectSameFound(const Found& a, const Found& b) {
    ASSERT_EQ(a.result, b.result);
    ASSERT_EQ(a.tie, b.tie);
    ASSERT_EQ(a.record, b.record);
    ASSERT_EQ(a.data, b.data);
    ASSERT_EQ(a.key, b.key);
}

// Plays another process that changes a shared file: at the n-th read of a file's header (the
// test for a change before every access to the cache) the change counter on disk moves on, so
// that the file's cached nodes are dropped right there, also between a node's read and its store.
class ChangeCounterBumps {
public:
    ChangeCounterBumps() : previous_(setFileIoObserver(&observe)) { active_ = this; }
    ~ChangeCounterBumps() {
        setFileIoObserver(previous_);
        active_ = nullptr;
    }
    ChangeCounterBumps(const ChangeCounterBumps&) = delete;
    ChangeCounterBumps& operator=(const ChangeCounterBumps&) = delete;

    // 0: none.
    void arm(OsFileHandle handle, int32_t nthHeaderRead) {
        Armed& armed = armed_[handle];
        armed.left = nthHeaderRead;
    }
    int32_t bumps(OsFileHandle handle) { return armed_[handle].bumps; }

private:
    struct Armed {
        int32_t left = 0;
        int32_t bumps = 0;
    };
    static constexpr int64_t kChangeCounterOffset = 105;

    static void observe(OsFileHandle handle, FileIoKind kind, int64_t offset, int32_t n) {
        if (!active_) return;
        if (active_->previous_) active_->previous_(handle, kind, offset, n);
        if (kind != FileIoKind::kRead || offset != 0) return;
        Armed& armed = active_->armed_[handle];
        if (armed.left <= 0 || --armed.left > 0) return;
        uint8_t counter[4] = {};
        ASSERT_EQ(osReadAt(handle, kChangeCounterOffset, counter, 4, 0), 4);
        putLong(counter, getLong(counter, 1) + 1, 1);
        ASSERT_EQ(osWriteAt(handle, kChangeCounterOffset, counter, 4, 0), 4);
        ++armed.bumps;
    }

    static inline ChangeCounterBumps* active_ = nullptr;
    std::map<OsFileHandle, Armed> armed_;
    FileIoObserver previous_;
};

struct Held {
    TestKey key;
    uint32_t record;
};

class Twins {
public:
    explicit Twins(const TwinCase& c)
        : c_(c), random_(c.seed), patched_(c.slots, "patched"), plain_(c.slots, "plain") {
        // Both write every dirty node that leaves, so that their writes can be compared.
        for (BtreeFixture* t : {&patched_, &plain_}) {
            t->setCounted(kIndex, c.counted);
            t->context()->nodeCache.held.byteLimit = 0;
        }
        plain_.context()->nodeCache.slotPatching = 0;
        configure();
    }

    // The options of the case, which every open resets, and the mode.
    void configure() {
        for (BtreeFixture* t : {&patched_, &plain_}) {
            RecordFile* file = t->file();
            file->options.option[kOptWriteLeavesAtOnce] = c_.atOnce ? 1 : 0;
            file->options.option[kOptWriteInternalAtOnce] = c_.atOnce ? 1 : 0;
            file->options.option[kOptPhysicalGrowth] = c_.growth ? 1 : 0;
            if (c_.drops) {
                file->openMode = kOpenShared;
                file->shareState = 2;  // the semaphore not held: every access asks for changes
            }
        }
    }

    int32_t pick(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random_);
    }

    TestKey randomKey() {
        switch (c_.keys) {
            case Keys::kInts:
                return TestKey::integer(pick(0, 20000));
            case Keys::kFewInts:
                return TestKey::integer(pick(0, 12));
            case Keys::kNone:
                return TestKey::none();
            case Keys::kTexts: {
                std::string text(static_cast<size_t>(pick(1, 60)), 'a');
                for (char& ch : text) ch = static_cast<char>('a' + pick(0, 25));
                return TestKey::word(text);
            }
        }
        return TestKey::none();
    }

    // One operation on both files, the patched one with slot patching: the same answers, then
    // the same transfers with the same bytes, then the same caches.
    void step(int32_t n) {
        if (c_.drops) {
            const int32_t nth = pick(0, 3) == 0 ? 0 : pick(1, 12);
            bumps_.arm(patched_.file()->identity.handle, nth);
            bumps_.arm(plain_.file()->identity.handle, nth);
        }
        const int roll = pick(0, 99);
        if (held_.empty() || roll < 60) {
            const TestKey key = randomKey();
            const uint32_t record = ++made_;
            const Bytes data = patternData(record, dataLength());
            const uint8_t duplicates = pick(0, 3) == 0 ? 'U' : 'D';
            const StatusCode got = both<StatusCode>(
                [&](BtreeFixture& t) { return t.insert(kIndex, key, record, data, duplicates); });
            if (got == kOk) held_.push_back({key, record});
        } else if (roll < 68 && c_.keys == Keys::kNone) {
            // A record's rewrite: in place in the leaf against erase and insert.
            const Held& h = held_[static_cast<size_t>(pick(0, int32_t(held_.size()) - 1))];
            const Bytes data = patternData(h.record + static_cast<uint32_t>(n), dataLength());
            both<StatusCode>([&](BtreeFixture& t) { return t.rewriteInLeaf(kIndex, h.record, data); });
        } else if (roll < 68) {
            const Held& h = held_[static_cast<size_t>(pick(0, int32_t(held_.size()) - 1))];
            const Bytes data = patternData(h.record + 7, dataLength());
            both<StatusCode>(
                [&](BtreeFixture& t) { return t.replace(kIndex, h.key, h.record, data); });
        } else if (roll < 88) {
            const size_t i = static_cast<size_t>(pick(0, int32_t(held_.size()) - 1));
            const StatusCode got = both<StatusCode>(
                [&](BtreeFixture& t) { return t.erase(kIndex, held_[i].key, held_[i].record); });
            // Without drops every entry held is there to delete.
            if (!c_.drops) {
                ASSERT_EQ(got, kOk) << n;
            }
            held_[i] = held_.back();
            held_.pop_back();
        } else if (roll < 92) {
            // Absent: another record number of a key held, or a key perhaps never held.
            const TestKey key = pick(0, 1) ? held_.front().key : randomKey();
            both<StatusCode>([&](BtreeFixture& t) { return t.erase(kIndex, key, made_ + 1); });
        } else if (roll < 96) {
            const Held& h = held_[static_cast<size_t>(pick(0, int32_t(held_.size()) - 1))];
            const Found a = patched_.search(kIndex, h.key, h.record);
            const Found b = plain_.search(kIndex, h.key, h.record);
            ASSERT_NO_FATAL_FAILURE(expectSameFound(a, b));
            const StatusCode got =
                both<StatusCode>([&](BtreeFixture& t) { return t.eraseCurrent(kIndex); });
            if (got == kOk) {
                for (size_t i = 0; i < held_.size(); ++i) {
                    if (held_[i].record != a.record) continue;
                    held_[i] = held_.back();
                    held_.pop_back();
                    break;
                }
            }
        } else if (c_.counted) {
            const int32_t position = pick(1, int32_t(held_.size()) + 1);
            const Found a = patched_.logical(kIndex, position);
            const Found b = plain_.logical(kIndex, position);
            ASSERT_NO_FATAL_FAILURE(expectSameFound(a, b));
        }
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(log_.take(patched_.file()->identity.handle),
                  log_.take(plain_.file()->identity.handle));
        ASSERT_NO_FATAL_FAILURE(expectSameCaches(patched_, plain_));
    }

    // Both files closed and opened again: the same bytes on disk.
    void reopen() {
        for (BtreeFixture* t : {&patched_, &plain_}) {
            t->file()->openMode = kOpenExclusive;
            t->file()->shareState = 0;
        }
        patched_.reopen();
        plain_.reopen();
        configure();
        ASSERT_EQ(log_.take(patched_.file()->identity.handle),
                  log_.take(plain_.file()->identity.handle));
        ASSERT_EQ(patched_.scratch().bytes(), plain_.scratch().bytes());
    }

    // Both files get the same bytes of no meaning behind the used bytes of every tree node on
    // disk (a file written elsewhere may hold them), and forget their cached nodes: a store
    // must clear them as a full store does.
    void fillTails() {
        ASSERT_EQ(flushFileNodes(patched_.file(), &patched_.context()->nodeCache), kOk);
        ASSERT_EQ(flushFileNodes(plain_.file(), &plain_.context()->nodeCache), kOk);
        const Bytes bytes = patched_.scratch().bytes();
        ASSERT_EQ(bytes, plain_.scratch().bytes());
        for (size_t at = kHeaderAreaSize; at + kNodeSize <= bytes.size(); at += kNodeSize) {
            const uint8_t* node = bytes.data() + at;
            NodeHeader header;
            unpackNodeHeader(node, node + kNodeHeaderSize, &header);
            if (header.level < 0 || header.blockSize != kNodeSize || header.usedBytes < 0 ||
                header.usedBytes >= kNodeDataSize)
                continue;
            Bytes tail(static_cast<size_t>(kNodeDataSize - header.usedBytes));
            for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(0xE1 + i);
            const int64_t offset = int64_t(at) + kNodeHeaderSize + header.usedBytes;
            patched_.scratch().patch(offset, tail);
            plain_.scratch().patch(offset, tail);
        }
        for (BtreeFixture* t : {&patched_, &plain_}) {
            dropFileNodes(t->file(), &t->context()->nodeCache);
            forgetCursorNodes(t->file());
        }
        log_.take(patched_.file()->identity.handle);
        log_.take(plain_.file()->identity.handle);
    }

    BtreeFixture& patched() { return patched_; }
    int32_t bumps() { return bumps_.bumps(patched_.file()->identity.handle); }
    size_t held() const { return held_.size(); }

private:
    int32_t dataLength() {
        if (c_.maxData == 0) return 0;
        return pick(0, 9) == 0 ? pick(0, c_.maxData) : pick(0, 40);
    }

    template <typename R, typename Op>
    R both(Op op) {
        const R a = op(patched_);
        const R b = op(plain_);
        EXPECT_EQ(a, b);
        return a;
    }

    const TwinCase& c_;
    std::mt19937 random_;
    ChangeCounterBumps bumps_;  // before the log, which passes each transfer on to it
    WriteLog log_;
    BtreeFixture patched_;
    BtreeFixture plain_;
    std::vector<Held> held_;
    uint32_t made_ = 0;
};

class SlotPatchingTwins : public ::testing::TestWithParam<TwinCase> {};

TEST_P(SlotPatchingTwins, StoreTheSameBytesAndAnswerAlike) {
    const TwinCase& c = GetParam();
    Twins twins(c);
    for (int32_t n = 0; n < c.steps; ++n) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(c.seed) + ", step " +
                     std::to_string(n));
        ASSERT_NO_FATAL_FAILURE(twins.step(n));
        if (::testing::Test::HasFailure()) return;
        if (n % 1000 == 999) {
            ASSERT_NO_FATAL_FAILURE(twins.reopen());
        }
        if (c.fillTails && n % 1000 == 500) {
            ASSERT_NO_FATAL_FAILURE(twins.fillTails());
        }
    }
    ASSERT_NO_FATAL_FAILURE(twins.reopen());
    EXPECT_GE(twins.patched().height(kIndex), c.minHeight);
    if (c.drops) {
        EXPECT_GT(twins.bumps(), c.steps / 10);
    }
    EXPECT_EQ(twins.patched().check(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotPatchingTwins,
                         ::testing::Values(TwinCase{"ints counted", Keys::kInts, true, 50, false, 0,
                                                    6000, 2, false, false, false, 71},
                                           TwinCase{"ints counted small cache", Keys::kInts, true,
                                                    4, false, 0, 4000, 2, false, false, false, 72},
                                           TwinCase{"ints counted at once", Keys::kInts, true, 8,
                                                    true, 0, 4000, 2, false, false, false, 73},
                                           TwinCase{"texts counted", Keys::kTexts, true, 50, false,
                                                    0, 5000, 3, false, false, false, 74},
                                           TwinCase{"texts counted small cache", Keys::kTexts, true,
                                                    3, false, 0, 4000, 3, false, false, false, 75},
                                           TwinCase{"texts counted at once", Keys::kTexts, true, 6,
                                                    true, 0, 4000, 3, false, false, false, 76},
                                           TwinCase{"texts counted with data", Keys::kTexts, true,
                                                    12, false, 2500, 3000, 3, false, false, true,
                                                    77},
                                           TwinCase{"texts counted tails", Keys::kTexts, true, 20,
                                                    false, 300, 4000, 3, true, false, false, 78},
                                           TwinCase{"texts counted drops", Keys::kTexts, true, 10,
                                                    true, 400, 4000, 3, false, true, true, 79},
                                           TwinCase{"few ints counted", Keys::kFewInts, true, 6,
                                                    false, 300, 4000, 2, false, false, false, 80},
                                           TwinCase{"texts plain", Keys::kTexts, false, 8, false,
                                                    1500, 3000, 3, false, false, true, 81},
                                           TwinCase{"texts plain tails", Keys::kTexts, false, 30,
                                                    false, 300, 3000, 3, true, false, false, 82},
                                           TwinCase{"ints plain drops", Keys::kInts, false, 5, true,
                                                    0, 4000, 2, false, true, false, 83},
                                           TwinCase{"records", Keys::kNone, false, 50, false, 300,
                                                    5000, 2, false, false, false, 84},
                                           TwinCase{"records small cache", Keys::kNone, false, 3,
                                                    false, 300, 4000, 2, false, false, true, 85},
                                           TwinCase{"records at once", Keys::kNone, false, 6, true,
                                                    1500, 4000, 2, false, false, true, 86},
                                           TwinCase{"records tails", Keys::kNone, false, 20, false,
                                                    300, 4000, 2, true, false, false, 87},
                                           TwinCase{"records drops", Keys::kNone, false, 10, true,
                                                    400, 4000, 2, false, true, true, 88}),
                         [](const ::testing::TestParamInfo<TwinCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// A parent's slot given up between its read and the store of a count (another process changed
// a shared file): the store takes the least recently used slot, as a full store of the work
// copy does, and fills it from the image read, which a freed slot still holds.
TEST(SlotPatching, AParentWhoseSlotWasGivenUpIsStoredAsItsWorkCopyWouldBe) {
    for (const int32_t slots : {1, 3, 50}) {
        for (const int32_t entry : {-1, 0, 5}) {
            SCOPED_TRACE("slots " + std::to_string(slots) + ", entry " + std::to_string(entry));
            BtreeFixture patched(slots, "patched");
            BtreeFixture plain(slots, "plain");
            for (BtreeFixture* t : {&patched, &plain}) {
                t->setCounted(kIndex, true);
                for (int32_t k = 1; k <= 700; ++k)
                    ASSERT_EQ(t->insert(kIndex, TestKey::integer(k * 7 % 701), k), kOk);
                ASSERT_GE(t->height(kIndex), 2);
            }
            const int32_t root = patched.root(kIndex);
            const int32_t count = 123456;
            // The plain way: a work copy with the count set, stored after the drop.
            {
                Node read{};
                ASSERT_EQ(readTreeNode(plain.file(), kIndex, root, &read, plain.context()), kOk);
                Node* work = &plain.context()->workNode1;
                ASSERT_EQ(copyNode(work, &read), kOk);
                int32_t child = read.header.firstChild;
                if (entry >= 0) {
                    NodeBytes bytes(&read);
                    child = static_cast<int32_t>(
                        entryChild(bytes.data() + entryOffset(bytes.data(), entry)));
                }
                ASSERT_EQ(setChildCount(work, child, count), kOk);
                dropFileNodes(plain.file(), &plain.context()->nodeCache);
                ASSERT_EQ(writeNode(plain.file(), root, work, &plain.context()->nodeCache), kOk);
            }
            // The patched way, through the slot's table as the climb finds it.
            {
                Node read{};
                ASSERT_EQ(readTreeNode(patched.file(), kIndex, root, &read, patched.context()),
                          kOk);
                int32_t countOffset = 0;
                {
                    const NodeEntryTable* table =
                        nodeEntryTable(&read, &patched.context()->nodeCache);
                    ASSERT_NE(table, nullptr);
                    if (entry >= 0) countOffset = table->offset[entry + 1] - 4;
                }
                dropFileNodes(patched.file(), &patched.context()->nodeCache);
                ASSERT_EQ(writeNodeCount(patched.file(), root, &read, entry, countOffset, count,
                                         &patched.context()->nodeCache),
                          kOk);
                // The node now names what was stored.
                const NodeBufferSlot* head = patched.context()->nodeCache.headSlot;
                EXPECT_EQ(read.cachedImage, head->imageBytes);
                EXPECT_EQ(read.header.previous, head->header.previous);
            }
            ASSERT_NO_FATAL_FAILURE(expectSameCaches(patched, plain));
            patched.reopen();
            plain.reopen();
            ASSERT_EQ(patched.scratch().bytes(), plain.scratch().bytes());
        }
    }
}

}  // namespace
}  // namespace quor_test
