// The pass in file order against the usual path: random files holding the records of two
// definitions, with deletes, reused record numbers and damaged images (cut short, values
// changed, a wrong field count, an image gone). Every run must
// give the same answer, counts, list, hit texts and callbacks either way, and leave the file's
// current record and the data index's cursor in the same place.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

#include "file_io_counter.h"
#include "message_box_recorder.h"
#include "record_file_create.h"
#include "record_operations.h"
#include "selection_runs.h"

namespace {

using namespace tundril;
using namespace quor_test;

SelectionOutcome runWith(TwoTableFile& file, SelectionRunSpec& spec, FileOrderPass pass) {
    SelectionWay way;
    way.pass = pass;
    return file.run(spec, way);
}

TEST(SelectionFileOrder, AnswersAsTheUsualPathOnRandomFilesWithTwoTablesDeletesAndDamage) {
    MessageBoxRecorder boxes;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SelectionRandom g{std::mt19937(seed)};
        TwoTableFile file(g);
        ASSERT_TRUE(file.ok()) << "seed " << seed;
        file.add(40 + g.pick(260));
        file.deleteSome(6);
        file.add(g.pick(40));  // numbers given back are taken again
        if (seed % 2 == 0) file.damageSome(25);
        for (int run = 0; run < 20; ++run) {
            SelectionRunSpec spec = randomSelectionRun(file, g);
            const SelectionOutcome usual = runWith(file, spec, FileOrderPass::kNever);
            const SelectionOutcome noted = runWith(file, spec, FileOrderPass::kWheneverAllowed);
            expectSameOutcome(usual, noted,
                              "seed " + std::to_string(seed) + " run " + std::to_string(run));
            if (HasFailure()) return;
        }
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// A table of few records in a file of many: the walk reaches its records by their own
// descents and the pass, which would read every leaf of the file, does not run.
TEST(SelectionFileOrder, ASmallTableInALargeFileIsNotReadInFileOrder) {
    SelectionRandom g{std::mt19937(7)};
    TwoTableFile file(g);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(setIndexOptions(file.file(), 9, 1), kOk);
    TestDefinition& a = file.a();
    for (int r = 0; r < 5; ++r) {
        for (size_t f = 0; f < file.typesOfA().size(); ++f)
            setRandomValue(a, static_cast<int>(f), file.typesOfA()[f], g);
        ASSERT_EQ(addRecord(file.file(), a.get(), file.context()), kOk);
    }
    // The rest of the file: records of a definition with an index of its own.
    TestDefinition other({kTypeLong, kTypeText}, {{11, {{0}}}});
    ASSERT_TRUE(other.ok());
    other.setText(1, std::string(120, 'x'));
    for (int r = 0; r < 2000; ++r) {
        other.setLong(0, r);
        ASSERT_EQ(addRecord(file.file(), other.get(), file.context()), kOk);
    }
    SelectionRunSpec spec;
    std::deque<Bytes> storage;
    spec.rows.push_back(randomSelectionRow(1, file.typesOfA()[1], g, &storage));
    spec.rows.back().connector = kConnectLast;
    FileIoCounter counter;
    const SelectionOutcome where = runWith(file, spec, FileOrderPass::kWhereItPays);
    const int readsWhereItPays = counter.reads();
    counter.clear();
    const SelectionOutcome always = runWith(file, spec, FileOrderPass::kWheneverAllowed);
    expectSameOutcome(where, always, "small table");
    EXPECT_EQ(where.scanned, 5);
    EXPECT_LT(readsWhereItPays * 4, counter.reads());
}

}  // namespace
