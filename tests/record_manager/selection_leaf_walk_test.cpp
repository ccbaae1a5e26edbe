// The walk along the walked index's own leaves against steps through its cursor: random files
// of two definitions with varied walked indexes (a text or number field, descending, two
// segments, a second index, counted or not, shared with the other table), deletes, reused record
// numbers, damaged images, planted index entries with data (cut by splits, overflowing, naming
// no record) and a leaf chain that leads back to its start. Every run, of every type, with or
// without the pass in file order, maxima and callbacks, must give the same answer, counts, list,
// hit texts and callbacks either way, and leave the file's current record and last lengths, the
// walked index's cursor, its next step and the data index's next step alike.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "message_box_recorder.h"
#include "platform.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "selection_runs.h"

namespace {

using namespace tundril;
using namespace quor_test;

const FileOrderPass kPasses[] = {FileOrderPass::kNever, FileOrderPass::kWhereItPays,
                                 FileOrderPass::kWheneverAllowed};

void compareWays(TwoTableFile& file, SelectionRandom& g, int runs, const std::string& name) {
    for (int run = 0; run < runs; ++run) {
        // Rows on the keys in one of three, so that many runs seek and test the key.
        SelectionRunSpec spec = randomSelectionRun(file, g, 3, 7);
        SelectionWay usual;
        usual.pass = kPasses[g.pick(3)];
        usual.leafWalk = false;
        usual.walked = true;
        SelectionWay leaves = usual;
        leaves.leafWalk = true;
        const SelectionOutcome stepped = file.run(spec, usual);
        const SelectionOutcome walked = file.run(spec, leaves);
        expectSameOutcome(stepped, walked, name + " run " + std::to_string(run));
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(SelectionLeafWalk, AnswersAsStepsThroughTheCursorOnRandomFilesAndIndexes) {
    MessageBoxRecorder boxes;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SelectionRandom g{std::mt19937(seed)};
        TwoTableFile file(g, TwoTableShape{true});
        ASSERT_TRUE(file.ok()) << "seed " << seed;
        file.add(40 + g.pick(400));
        file.deleteSome(6);
        file.add(g.pick(40));  // numbers given back are taken again
        if (seed % 2 == 0) file.damageSome(25);
        if (seed % 3 == 0) file.plantIndexEntries(5 + g.pick(60));
        compareWays(file, g, 20, "seed " + std::to_string(seed));
        if (HasFailure()) return;
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// A cycle of leaves that hold entries: only the count of steps ends the walk, at the same
// candidate and with the same answer either way.
TEST(SelectionLeafWalk, ACyclingLeafChainEndsAtTheSameStepEitherWay) {
    MessageBoxRecorder boxes;
    int closed = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SelectionRandom g{std::mt19937(seed)};
        TwoTableFile file(g, TwoTableShape{true});
        ASSERT_TRUE(file.ok()) << "seed " << seed;
        file.add(300 + g.pick(200));
        if (!file.closeLeafChain()) continue;
        ++closed;
        compareWays(file, g, 10, "seed " + std::to_string(seed));
        if (HasFailure()) return;
    }
    EXPECT_GT(closed, 6);
}

struct GrowthRun {
    StatusCode status = 0;
    int32_t scanned = 0;
    int32_t matched = 0;
};

// A run along keys that grow by a byte at every step, on a file opened afresh, so that the
// cursor's key copy needs a larger block again and again, with the failAt-th allocation of the
// run failing.
GrowthRun runOverGrowingKeys(bool leafWalk, int failAt) {
    GrowthRun out;
    ScratchContext context(8);
    TempPath path("growing_keys");
    TestDefinition def({kTypeText}, {{9, {{0}}}});
    RecordFile file{};
    if (!def.ok() || createRecordFile(&file, path.c_str(), kOpenExclusive, context.get()) != kOk) {
        out.status = -1;
        return out;
    }
    for (int n = 1; n <= 80; ++n) {
        def.setText(0, std::string(static_cast<size_t>(n), 'a'));
        addRecord(&file, def.get(), context.get());
    }
    // The cursors of a file just opened hold no key blocks.
    closeRecordFile(&file, context.get());
    if (openRecordFile(&file, path.c_str(), kOpenExclusive, context.get()) != kOk) {
        out.status = -2;
        return out;
    }
    setLeafWalk(context.get(), leafWalk);
    const Bytes from = storedText("a");
    CriterionRow rows[1];
    rows[0].fieldNumber = 0;
    rows[0].op = kOpGreaterOrEqual;
    rows[0].referenceKind = kRefPointer;
    rows[0].value = addressSlot(from.data());
    rows[0].connector = kConnectLast;
    CriteriaSpec spec;
    spec.rows = rows;
    SelectionSet set;
    if (initSelection(&set, kSelectCount, def.get()) == kOk) {
        failNthGlobalAlloc(failAt);
        out.status = runSelection(&file, def.get(), kSelectCount, &spec, &set, 0, 0, 1, nullptr,
                                  context.get());
        failNthGlobalAlloc(0);
        out.scanned = getSelectionScannedCount(&set);
        out.matched = getSelectionCount(&set);
        freeSelection(&set);
    } else {
        out.status = -3;
    }
    closeRecordFile(&file, context.get());
    return out;
}

// The walk allocates nothing of its own: where a step through the cursor would need a larger
// block for the key, it takes that step through the cursor, so a failed allocation meets the
// run at the same candidate either way.
TEST(SelectionLeafWalk, AFailedKeyBlockMeetsTheRunAtTheSameCandidateEitherWay) {
    MessageBoxRecorder boxes;
    int failed = 0;
    for (int failAt = 0; failAt <= 12; ++failAt) {
        SCOPED_TRACE(failAt);
        const GrowthRun stepped = runOverGrowingKeys(false, failAt);
        const GrowthRun walked = runOverGrowingKeys(true, failAt);
        EXPECT_EQ(walked.status, stepped.status);
        EXPECT_EQ(walked.scanned, stepped.scanned);
        EXPECT_EQ(walked.matched, stepped.matched);
        if (stepped.status == kMemoryAllocationError) ++failed;
    }
    EXPECT_GT(failed, 3);
    EXPECT_EQ(runOverGrowingKeys(true, 0).matched, 80);
}

}  // namespace
