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

}  // namespace
