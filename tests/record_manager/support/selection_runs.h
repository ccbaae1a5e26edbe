// Selection runs for tests that hold two ways of running a selection against each other: random
// files holding the records of two definitions (deletes, reused record numbers, damaged images,
// and, when asked, varied walked indexes with planted entries), random runs on them (types,
// criteria, maxima, periods, callbacks that clear the append flag or stop the run), and all that
// a run leaves to be seen: its answer, counts, list, hit texts and callback calls, the file's
// current record and last lengths, the walked index's cursor and the next steps of both indexes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "record_file.h"
#include "scratch_record_file.h"
#include "selection.h"
#include "stored_values.h"
#include "temp_path.h"
#include "test_definition.h"

namespace quor_test {

struct SelectionRandom {
    std::mt19937 random;
    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    // Mostly short texts of few letters; one in longOnes of 100 to 289 letters.
    std::string text(int longOnes);
};

// What the progress callback saw, and when it clears the append flag or stops the run.
struct SelectionScript {
    int calls = 0;
    int stopAt = 0;      // 0: never
    int clearEvery = 0;  // 0: never
    std::vector<std::string> log;
};

struct SelectionOutcome {
    tundril::StatusCode status = 0;
    int32_t scanned = 0;
    int32_t matched = 0;
    int32_t appended = 0;
    std::vector<std::string> entries;  // record numbers, with their texts for hits
    std::vector<std::string> calls;
    int32_t current = 0;
    tundril::StatusCode nextInDataIndex = 0;  // a step on from where the run left the data index
    int32_t afterStep = 0;
    // Kept only when the run is asked to see the walked index (SelectionWay::walked).
    std::string walked;
};

struct SelectionRunSpec {
    tundril::SelectionType type = tundril::kSelectRecords;
    std::vector<tundril::CriterionRow> rows;
    int32_t maxScanned = 0;
    int32_t maxMatched = 0;
    int32_t period = 1;
    bool callback = false;
    SelectionScript script;
};

struct SelectionWay {
    tundril::FileOrderPass pass = tundril::FileOrderPass::kWhereItPays;
    bool leafWalk = true;
    // Also gather the walked index's cursor, the file's last lengths and a step on from the cursor.
    bool walked = false;
};

// Table A's index shape: its first index (9) on field 0 as the first files had it, or (varied)
// on a random field, descending, or over two fields, with a second index on another field.
struct TwoTableShape {
    bool variedIndexes = false;
};

class TwoTableFile {
public:
    TwoTableFile(SelectionRandom& g, TwoTableShape shape = {});
    ~TwoTableFile();

    bool ok() const { return ok_; }
    tundril::RecordFile* file() { return &file_; }
    tundril::EngineContext* context() { return context_.get(); }
    TestDefinition& a() { return *a_; }
    const std::vector<tundril::FieldType>& typesOfA() const { return types_[0]; }
    int16_t dataIndex() const { return static_cast<int16_t>(file_.dataIndexNo); }
    // Whether index 9 keys on field 0 alone (a long), so that entries can be planted in it.
    bool keysOnFieldZero() const { return keysOnFieldZero_; }
    // The fields that table A's indexes key on.
    const std::vector<int16_t>& keyFields() const { return keyFields_; }

    void add(int count);
    void deleteSome(int share);
    // Damages the stored image of some records, each in one of five ways.
    void damageSome(int share);
    // Entries of index 9 that no record made: keys near the records' own, record numbers that
    // may or may not hold a record, some with data long enough to be cut by splits or overflow.
    void plantIndexEntries(int count);
    // The last leaf of index 9 leads back to the first; false when the index has one leaf.
    bool closeLeafChain();

    SelectionOutcome run(SelectionRunSpec& spec, const SelectionWay& way);

private:
    ScratchContext context_;
    TempPath path_;
    tundril::RecordFile file_{};
    SelectionRandom& g_;
    std::vector<tundril::FieldType> types_[2];
    bool shared_ = false;
    bool keysOnFieldZero_ = true;
    uint8_t orderOfZero_ = tundril::kAscending;
    std::vector<int16_t> keyFields_ = {0};
    std::unique_ptr<TestDefinition> a_;
    std::unique_ptr<TestDefinition> b_;
    std::vector<int> table_;  // by record number: 0 table A, 1 table B, -1 none
    bool ok_ = false;
};

// A criterion row on a field of the type, its value kept in storage.
tundril::CriterionRow randomSelectionRow(int16_t field, tundril::FieldType type, SelectionRandom& g,
                                         std::deque<Bytes>* storage);
// Rows mostly on fields outside the indexes, one in keyShare on a key field of table A;
// random types, maxima, periods up to maxPeriod and callbacks.
SelectionRunSpec randomSelectionRun(TwoTableFile& file, SelectionRandom& g, int keyShare = 12,
                                    int maxPeriod = 3);
void setRandomValue(TestDefinition& def, int field, tundril::FieldType type, SelectionRandom& g);

// Every part of the two outcomes alike (gtest expectations).
void expectSameOutcome(const SelectionOutcome& usual, const SelectionOutcome& other,
                       const std::string& where);

}  // namespace quor_test
