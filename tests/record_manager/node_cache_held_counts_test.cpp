// The counts of internal nodes held in memory instead of written when their slots are reused:
// the table against a model, and record work with and without them against each other.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "brackets.h"
#include "engine_context_layout.h"
#include "file_io_counter.h"
#include "held_counts.h"
#include "node_cache.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "test_definition.h"

namespace {

using namespace tundril;

// --- The table -----------------------------------------------------------------------------

struct ModelNode {
    // What the table should hold for one node. previous has a meaning only together with
    // hasPrevious.
    std::map<int32_t, std::vector<uint8_t>> counts;  // offset -> 4 bytes
    bool hasPrevious = false;
    int32_t previous = 0;
};

using ModelKey = std::pair<OsFileHandle, int32_t>;

// Distinct values, 0x1000 and 0x1010 for files 0 and 1. They serve as keys of the table only and
// are not used for input or output.
OsFileHandle fakeHandle(int f) {
    return reinterpret_cast<OsFileHandle>(static_cast<intptr_t>(0x1000 + 0x10 * f));
}

// Random holds, takes, forgets and walks over two files' nodes, within a limit small enough to
// refuse some holds: what comes back is what was held, and a refused hold holds nothing.
TEST(HeldCountsTable, GivesBackWhatItHeldAndRefusesWhatDoesNotFit) {
    // 6 KiB is too little for the up to 800 nodes drawn here (two files of 400), so some holds are
    // refused; 1 MiB must take them all. The limit is also the seed, which makes a failing step
    // repeatable.
    for (int64_t limit : {int64_t{6} * 1024, int64_t{1} << 20}) {
        SCOPED_TRACE(limit);
        HeldCounts held;
        initHeldCounts(&held, limit);
        std::map<ModelKey, ModelNode> model;
        std::mt19937 random(static_cast<unsigned>(limit));
        int refused = 0;
        for (int step = 0; step < 20000; ++step) {
            SCOPED_TRACE(step);
            const OsFileHandle handle = fakeHandle(static_cast<int>(random() % 2));
            const int32_t node = static_cast<int32_t>(random() % 400);
            const ModelKey key{handle, node};
            const unsigned what = random() % 100;
            // A node that is already held falls through to the take below, so the test does not
            // hold the same node twice without a take or forget in between.
            if (what < 50 && !model.count(key)) {
                CountChanges changes{};
                uint8_t data[kNodeDataSize] = {};
                ModelNode m;
                // Counts never overlap: each closes an entry of its own.
                for (int n = static_cast<int>(random() % 12); n > 0; --n) {
                    // Offsets are multiples of 4 up to 248 * 4 = 992, so two counts are either the
                    // same or apart. An offset drawn twice replaces its bytes in data and model
                    // alike and must count as one change.
                    const int32_t offset = static_cast<int32_t>(random() % 249) * 4;
                    noteCountChange(&changes, offset);
                    for (int b = 0; b < 4; ++b) data[offset + b] = static_cast<uint8_t>(random());
                    m.counts[offset] = std::vector<uint8_t>(data + offset, data + offset + 4);
                }
                // Offset -1 stands for the node's previous link. Half of the nodes do not note it,
                // although holdCounts gets a value for it every time.
                if (random() % 2) {
                    noteCountChange(&changes, -1);
                    m.hasPrevious = true;
                }
                m.previous = static_cast<int32_t>(random());
                // The model takes the node over only if the table did. After a refusal the size
                // check at the end of the step would show anything left behind.
                if (holdCounts(&held, handle, node, changes, data, m.previous)) {
                    model[key] = m;
                } else {
                    ++refused;
                }
            } else if (what < 80) {
                uint8_t data[kNodeDataSize];
                std::memset(data, 0xEE, sizeof data);
                // A mark to recognise an untouched output: the take must leave it at -7 if the
                // previous link was not held.
                int32_t previous = -7;
                CountChanges changes{};
                const bool took = takeHeldCounts(&held, handle, node, data, &previous, &changes);
                auto it = model.find(key);
                ASSERT_EQ(took, it != model.end());
                if (!took) continue;
                const ModelNode& m = it->second;
                for (const auto& [offset, bytes] : m.counts) {
                    // One bit for each offset in 64-bit words: offset 992 is bit 32 of word 15, as
                    // 992 >> 6 is 15 and 992 & 63 is 32.
                    EXPECT_NE(changes.bits[offset >> 6] & (uint64_t{1} << (offset & 63)), 0u);
                    EXPECT_EQ(0, std::memcmp(data + offset, bytes.data(), 4));
                }
                EXPECT_EQ(changes.changed, static_cast<int16_t>(m.counts.size()));
                EXPECT_EQ(changes.previous != 0, m.hasPrevious);
                EXPECT_EQ(previous, m.hasPrevious ? m.previous : -7);
                // Taking also removes: the node must be gone from the table afterwards.
                model.erase(it);
            } else if (what < 95) {
                // The node is often not held at all; forgetting it must then change nothing.
                forgetHeldCounts(&held, handle, node);
                model.erase(key);
            } else if (what < 98) {
                // A walk that takes every node of one file, as a flush does.
                uint32_t position = 0;
                for (int32_t n = nextHeldNode(held, handle, &position); n >= 0;
                     n = nextHeldNode(held, handle, &position)) {
                    // The walk forgets nodes while it runs. A node returned twice would erase 0
                    // here, and one that was skipped is found by the check behind the loop.
                    ASSERT_EQ(model.erase({handle, n}), 1u);
                    forgetHeldCounts(&held, handle, n);
                }
                for (const auto& entry : model) ASSERT_NE(entry.first.first, handle);
            } else {
                forgetFileCounts(&held, handle);
                for (auto it = model.begin(); it != model.end();)
                    it = it->first.first == handle ? model.erase(it) : std::next(it);
            }
            // Compared after every step, so a wrong count is reported at the operation that caused
            // it.
            ASSERT_EQ(held.nodesHeld, static_cast<int32_t>(model.size()));
        }
        // Makes sure that the small limit really exercised refusals and that the large one caused
        // none.
        if (limit < 65536) {
            EXPECT_GT(refused, 0);
        } else {
            EXPECT_EQ(refused, 0);
        }
        freeHeldCounts(&held);
    }
}

// --- Record work with and without held counts ----------------------------------------------

std::vector<uint8_t> fileBytes(const quor_test::TempPath& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// One of the two: a file of records with two counted indexes in a context of its own.
struct Side {
    // Index 9 on the long is unique; index 10 on the text has to accept repeated names. EXPECT is
    // used because ASSERT cannot stand in a constructor.
    Side(int32_t slots, int64_t heldLimit, const char* stem)
        : context(slots),
          path(stem),
          def({kTypeLong, kTypeText, kTypeDouble}, {{9, {{0}}, kUniqueKeys}, {10, {{1}}}}) {
        // A limit of 0 turns holding off. It is set before the file is created, so it applies to
        // all nodes of the file.
        context.cache()->held.byteLimit = heldLimit;
        EXPECT_TRUE(def.ok());
        EXPECT_EQ(createRecordFile(&file, path.c_str(), kOpenExclusive, context.get()), kOk);
        EXPECT_EQ(setIndexOptions(&file, 9, 1), kOk);
        EXPECT_EQ(setIndexOptions(&file, 10, 1), kOk);
    }

    quor_test::ScratchContext context;
    quor_test::TempPath path;
    RecordFile file{};
    quor_test::TestDefinition def;
};

struct WorkCase {
    const char* name;
    int32_t slots;
    int64_t heldLimit;
    bool flushEachBracket;  // a file flushed after every write holds nothing
};

class HeldCountsWork : public ::testing::TestWithParam<WorkCase> {};

// The same adds, rewrites and deletes on both sides, with reads by position in both counted
// indexes and flushes between them: the same answers, the same file at every flush and at the
// close, and fewer nodes written with the counts held.
TEST_P(HeldCountsWork, GivesTheSameAnswersAndTheSameFile) {
    const WorkCase& c = GetParam();
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        Side held(c.slots, c.heldLimit, "held");
        // The same number of slots as the other side, so a difference in writes comes from the
        // held counts alone.
        Side plain(c.slots, 0, "plain");
        Side* sides[2] = {&held, &plain};
        for (Side* s : sides) s->file.options.option[kOptFlushAfterWriteBracket] = c.flushEachBracket;
        quor_test::FileIoCounter io;
        int64_t written[2] = {0, 0};
        int32_t mostHeld = 0;
        std::mt19937 random(seed);
        std::vector<uint32_t> live;
        for (int step = 0; step < 2500; ++step) {
            SCOPED_TRACE(step);
            // Of 20 values, 10 add, 4 rewrite, 3 delete, 2 go to a position and 1 flushes. The
            // random values are drawn before the loop over the sides, so both get the same work.
            const unsigned what = random() % 20;
            const std::string name(1 + random() % 150, static_cast<char>('a' + random() % 26));
            const size_t pick = live.empty() ? 0 : random() % live.size();
            // Positions start at 1 and end at the number of live records, so both indexes have an
            // entry there.
            const uint32_t position = live.empty() ? 0 : 1 + random() % live.size();
            const int16_t index = random() % 2 ? 9 : 10;
            for (int i = 0; i < 2; ++i) {
                Side& s = *sides[i];
                // The counter sees the writes of both files; the difference across one operation
                // assigns them to the side that is working.
                const int64_t before = io.writes();
                if (what < 10 || live.empty()) {
                    // The step number is new for each add, so the unique index 9 has no reason to
                    // refuse a record.
                    s.def.setLong(0, step);
                    s.def.setText(1, name);
                    s.def.setDouble(2, step * 0.25);
                    ASSERT_EQ(addRecord(&s.file, s.def.get(), s.context.get()), kOk);
                } else if (what < 17) {
                    // Rewrite and delete act on the current record. Reading it first fills the
                    // definition with its values, so that a rewrite changes just the text and with
                    // it the key in index 10.
                    setCurrentRecord(&s.file, live[pick]);
                    ASSERT_EQ(readCurrentRecord(&s.file, s.def.get(), s.context.get()), kOk);
                    s.def.setText(1, name);
                    if (what < 14) {
                        ASSERT_EQ(rewriteRecord(&s.file, s.def.get(), s.context.get()), kOk);
                    } else {
                        ASSERT_EQ(deleteRecord(&s.file, s.def.get(), s.context.get()), kOk);
                    }
                } else if (what < 19) {
                    ASSERT_EQ(gotoLogicalRecord(&s.file, index, position, s.context.get()), kOk);
                } else {
                    ASSERT_EQ(flushRecordFile(&s.file, s.context.get()), kOk);
                }
                written[i] += io.writes() - before;
            }
            // The list of live records changes only after both sides have done the step, since
            // both use pick and position.
            if (what < 10 || live.empty()) {
                EXPECT_EQ(held.file.currentRecord, plain.file.currentRecord);
                live.push_back(static_cast<uint32_t>(held.file.currentRecord));
            } else if (what < 14) {
                // a rewrite
            } else if (what < 17) {
                live.erase(live.begin() + static_cast<long>(pick));
            } else if (what < 19) {
                ASSERT_EQ(held.file.currentRecord, plain.file.currentRecord);
            } else {
                // A flush must bring the held counts into their nodes on disk. The files can be
                // compared byte for byte only because nothing is held back any more.
                EXPECT_EQ(held.context.cache()->held.nodesHeld, 0);
                ASSERT_TRUE(fileBytes(held.path) == fileBytes(plain.path));
            }
            // Remembers the peak, because flushes and the close bring the number back to 0. It
            // proves below that counts were held at all.
            mostHeld = std::max(mostHeld, held.context.cache()->held.nodesHeld);
        }
        for (Side* s : sides) ASSERT_EQ(closeRecordFile(&s->file, s->context.get()), kOk);
        const std::vector<uint8_t> bytes = fileBytes(held.path);
        // Keeps the comparison from passing on two empty or tiny files: at least 102,400 bytes
        // must have been read.
        ASSERT_GT(bytes.size(), 100u * 1024u);
        EXPECT_TRUE(bytes == fileBytes(plain.path));
        EXPECT_EQ(held.context.cache()->held.nodesHeld, 0);
        // If nothing can be held, both sides must write equally often. Otherwise the held side
        // must write less, or holding would gain nothing.
        if (c.flushEachBracket || c.heldLimit == 0) {
            EXPECT_EQ(mostHeld, 0);
            EXPECT_EQ(written[0], written[1]);
        } else {
            EXPECT_GT(mostHeld, 0);
            EXPECT_LT(written[0], written[1]);
        }
    }
}

// The cases vary what limits the holding: four slots are reused sooner than eight, a table of 6
// KiB fills up and refuses nodes, and a flush after each write bracket leaves nothing to hold.
INSTANTIATE_TEST_SUITE_P(Cases, HeldCountsWork,
                         ::testing::Values(WorkCase{"held", 8, kHeldCountBytes, false},
                                           WorkCase{"few_slots", 4, kHeldCountBytes, false},
                                           WorkCase{"table_full", 8, 6 * 1024, false},
                                           WorkCase{"flushed_each_bracket", 8, kHeldCountBytes,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file whose slots are dropped without a write (as when another process changed it) loses
// what was held of it, and only that: another file of the same cache keeps its own.
TEST(HeldCountsDrop, DroppingAFileForgetsOnlyItsCounts) {
    // Both files share this one cache, so their held counts lie in the same table, told apart by
    // the file handle.
    quor_test::ScratchContext context(6);
    quor_test::TempPath pathA("a"), pathB("b");
    RecordFile a{}, b{};
    quor_test::TestDefinition def({kTypeLong, kTypeText}, {{9, {{0}}, kUniqueKeys}, {10, {{1}}}});
    ASSERT_TRUE(def.ok());
    for (auto [file, path] : {std::pair{&a, &pathA}, std::pair{&b, &pathB}}) {
        ASSERT_EQ(createRecordFile(file, path->c_str(), kOpenExclusive, context.get()), kOk);
        ASSERT_EQ(setIndexOptions(file, 9, 1), kOk);
        ASSERT_EQ(setIndexOptions(file, 10, 1), kOk);
    }
    std::mt19937 random(5);
    // Odd steps add to a and even ones to b, 1,500 records each. The fixed seed keeps the random
    // keys of the unique index the same from run to run.
    for (int step = 0; step < 3000; ++step) {
        RecordFile* file = step % 2 ? &a : &b;
        def.setLong(0, static_cast<int32_t>(random()));
        def.setText(1, std::string(1 + random() % 30, static_cast<char>('a' + random() % 26)));
        ASSERT_EQ(addRecord(file, def.get(), context.get()), kOk);
    }
    HeldCounts& held = context.cache()->held;
    // Both files must have something held before the drop, or the checks after it would prove
    // nothing. nextHeldNode moves position on, so it is set back to 0 before each new walk.
    uint32_t position = 0;
    ASSERT_GE(nextHeldNode(held, a.identity.handle, &position), 0);
    position = 0;
    ASSERT_GE(nextHeldNode(held, b.identity.handle, &position), 0);
    dropFileNodes(&a, context.cache());
    position = 0;
    EXPECT_EQ(nextHeldNode(held, a.identity.handle, &position), -1);
    position = 0;
    EXPECT_GE(nextHeldNode(held, b.identity.handle, &position), 0);
    EXPECT_EQ(closeRecordFile(&b, context.get()), kOk);
    // The counts of a went with the drop and those of b with its close, so the table is empty.
    EXPECT_EQ(held.nodesHeld, 0);
    // a's nodes are no longer in the cache: its close writes the header alone.
    EXPECT_EQ(closeRecordFile(&a, context.get()), kOk);
}

}  // namespace
