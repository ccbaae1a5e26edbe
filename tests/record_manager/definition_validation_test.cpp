/*
 * Checks a data definition against the rules for writing, validateDataDef, and the looser ones for
 * reading, validateFieldDefs. The fixture builds a sound definition of fields, keys and segment
 * rows in lockable global memory, and the tests change single entries, then look at the status,
 * the recorded positions and the lock counts. The positions in the context's validationFailure
 * outlive a call, so they are preset to kUntouched where a test needs to see which ones were
 * written. The last part compares refreshAndValidateDataDef with the two separate passes on random
 * definitions, also with locks made to fail.
 */
#include "definition_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine_context_layout.h"
#include "locked_array.h"
#include "message_box_recorder.h"
#include "record_file.h"

namespace tundril {
namespace {

// Lies outside the positions these small definitions have, so a word still holding it was not
// written.
constexpr int16_t kUntouched = 99;

// A definition that passes both checks: a number inline, a text by address and a date by
// handle; index 9 unique on the text, index 10 with duplicates on the date and the number.
class DefinitionValidation : public ::testing::Test {
public:
    // Builds everything anew, context and file included, so FailingDefinitions can call it once
    // per case with nothing left over from the case before.
    void SetUp() override {
        context_ = std::make_unique<EngineContext>();
        file_ = std::make_unique<RecordFile>();
        file_->lockIndexNo = kLockIndex;
        file_->recordNumberIndexNo = kRecordNumberIndex;
        file_->dataIndexNo = kDataIndex;
        handle_ = allocGlobalHandle(4);
        ASSERT_NE(handle_, nullptr);

        initDataDef(&def_);
        ASSERT_EQ(allocFieldDefs(&def_, 3), kOk);
        // The slots refer to the fixture's own text and handle; the definition does not own them.
        const ValueSlot text = addressSlot(text_);
        const ValueSlot date = addressSlot(handle_);
        ASSERT_EQ(setFieldDef(&def_, 0, kTypeLong, 0, kRefInline, nullptr, 0, "n", 0), kOk);
        ASSERT_EQ(setFieldDef(&def_, 1, kTypeText, 8, kRefPointer, &text, 0, "t", 0), kOk);
        ASSERT_EQ(setFieldDef(&def_, 2, kTypeDate, 0, kRefHandle, &date, 0, "d", 0), kOk);
        ASSERT_EQ(allocKeyDefs(&def_, 2), kOk);
        ASSERT_EQ(setKeyDef(&def_, 0, 9, kUniqueKeys), kOk);
        ASSERT_EQ(setKeyDef(&def_, 1, 10, kDuplicateKeys), kOk);
        ASSERT_EQ(allocSegmentDefs(&def_, 0, 1), kOk);
        ASSERT_EQ(setSegmentDef(&def_, 0, 0, 1, kAscending), kOk);
        // The second key has three rows: the date descending, then the number and the text
        // ascending. The tests reach them as rows 0 to 2 of key 1.
        ASSERT_EQ(allocSegmentDefs(&def_, 1, 3), kOk);
        ASSERT_EQ(setSegmentDef(&def_, 1, 0, 2, kDescending), kOk);
        ASSERT_EQ(setSegmentDef(&def_, 1, 1, 0, kAscending), kOk);
        ASSERT_EQ(setSegmentDef(&def_, 1, 2, 1, kAscending), kOk);
        // Runs last because it needs the fields and the rows in place.
        ASSERT_EQ(refreshSegmentDefs(&def_), kOk);
        context_->validationFailure = {kUntouched, kUntouched, kUntouched};
    }
    void TearDown() override {
        freeDataDef(&def_);
        // Freed on its own, because freeing the definition does not free the values its fields
        // refer to.
        freeGlobalHandle(handle_);
    }

    // Locks the array only while the change runs, so the validators start with unlocked arrays.
    // The index is not checked against the count, which lets a test reach the end entry. These
    // helpers are public because the lambdas in the case table call them through a reference to
    // the fixture.
    void withField(int i, const std::function<void(FieldDef&)>& change) {
        LockedArray<FieldDef> fields(def_.fields);
        change(fields[i]);
    }
    void withKey(int i, const std::function<void(KeyDef&)>& change) {
        LockedArray<KeyDef> keys(def_.keys);
        change(keys[i]);
    }
    void withRow(int i, int j, const std::function<void(SegmentDef&)>& change) {
        // The keys must stay locked while the row array's handle is read from them; the locks are
        // released in reverse order.
        LockedArray<KeyDef> keys(def_.keys);
        LockedArray<SegmentDef> rows(keys[i].segments);
        change(rows[j]);
    }
    // Locks and unlocks every array of the definition once and reads the count that remains. It
    // expects the two keys that SetUp makes.
    void expectUnlocked() {
        LockedArray<KeyDef> keys(def_.keys);
        for (GlobalHandle h : {def_.fields, def_.keys, keys[0].segments, keys[1].segments}) {
            ASSERT_NE(lockGlobalHandle(h), nullptr);
            // The keys array is still locked once by this method itself, so 1 is the right answer
            // there and 0 elsewhere.
            EXPECT_EQ(unlockGlobalHandle(h), h == def_.keys ? 1 : 0);
        }
    }
    const ValidationFailure& failure() const { return context_->validationFailure; }

    std::unique_ptr<EngineContext> context_;
    std::unique_ptr<RecordFile> file_;
    GlobalHandle handle_ = nullptr;
    char text_[8] = "abc";
    DataDef def_;
};

TEST_F(DefinitionValidation, ASoundDefinitionPassesBothChecks) {
    EXPECT_EQ(validateDataDef(file_.get(), &def_, context_.get()), kOk);
    EXPECT_EQ(validateFieldDefs(&def_, context_.get()), kOk);
    // Success leaves the three position words as they were.
    EXPECT_EQ(failure().fieldPosition, kUntouched);
    EXPECT_EQ(failure().indexPosition, kUntouched);
    EXPECT_EQ(failure().segmentPosition, kUntouched);
    expectUnlocked();
}

TEST_F(DefinitionValidation, ADefinitionWithoutFieldsAndIndexesPasses) {
    DataDef empty;
    initDataDef(&empty);
    // A count of zero is allowed and still gives an array that can be walked and freed.
    ASSERT_EQ(allocFieldDefs(&empty, 0), kOk);
    ASSERT_EQ(allocKeyDefs(&empty, 0), kOk);
    EXPECT_EQ(validateDataDef(file_.get(), &empty, context_.get()), kOk);
    EXPECT_EQ(validateFieldDefs(&empty, context_.get()), kOk);
    freeDataDef(&empty);
}

// Positions a case leaves out stay kUntouched, so the table also states which words the validator
// must not write. Index cases have to name kUntouched for the field to get to the later members.
struct FailureCase {
    const char* name;
    std::function<void(DefinitionValidation&)> change;
    StatusCode code;
    int16_t field = kUntouched;
    int16_t index = kUntouched;
    int16_t segment = kUntouched;
};

class FailingDefinitions : public DefinitionValidation {
public:
    // Applies one change to a fresh definition and validates it without a refresh in between, so
    // the validator sees a changed row just as the case wrote it. The arrays must be unlocked
    // after a failure as well.
    void run(const FailureCase& c) {
        SetUp();
        c.change(*this);
        EXPECT_EQ(validateDataDef(file_.get(), &def_, context_.get()), c.code) << c.name;
        EXPECT_EQ(failure().fieldPosition, c.field) << c.name;
        EXPECT_EQ(failure().indexPosition, c.index) << c.name;
        EXPECT_EQ(failure().segmentPosition, c.segment) << c.name;
        expectUnlocked();
        TearDown();
    }
};

TEST_F(FailingDefinitions, AreRefusedWithTheirCodesAndPositions) {
    TearDown();  // each case builds its own definition
    using D = DefinitionValidation;
    // The cases touch each limit from outside: 41 and above for an index number, the field count 3
    // for a segment's field, -1 and 257 for a key length. AcceptedBoundaries has the values just
    // inside.
    const FailureCase cases[] = {
        {"field type 0", [](D& d) { d.withField(1, [](FieldDef& f) { f.type = 0; }); },
         kInvalidFieldType, 1},
        {"field type 16", [](D& d) { d.withField(2, [](FieldDef& f) { f.type = 16; }); },
         kInvalidFieldType, 2},
        {"field type 126", [](D& d) { d.withField(0, [](FieldDef& f) { f.type = 126; }); },
         kInvalidFieldType, 0},
        {"null address", [](D& d) { d.withField(1, [](FieldDef& f) { f.value = ValueSlot{}; }); },
         kInvalidFieldReference, 1},
        {"null address to allocate",
         [](D& d) {
             // The allocate flag does not excuse a null address here; only the check for reading
             // accepts that pair.
             d.withField(1, [](FieldDef& f) {
                 f.value = ValueSlot{};
                 f.allocate = 1;
             });
         },
         kInvalidFieldReference, 1},
        {"null handle", [](D& d) { d.withField(2, [](FieldDef& f) { f.value = ValueSlot{}; }); },
         kInvalidFieldReference, 2},
        {"reference kind 3", [](D& d) { d.withField(0, [](FieldDef& f) { f.referenceKind = 3; }); },
         kInvalidFieldReference, 0},
        {"index 0", [](D& d) { d.withKey(1, [](KeyDef& k) { k.indexNumber = 0; }); },
         kInvalidIndexNumber, kUntouched, 1},
        {"negative index", [](D& d) { d.withKey(0, [](KeyDef& k) { k.indexNumber = -4; }); },
         kInvalidIndexNumber, kUntouched, 0},
        {"lock index", [](D& d) { d.withKey(0, [](KeyDef& k) { k.indexNumber = 1; }); },
         kInvalidIndexNumber, kUntouched, 0},
        {"record number index", [](D& d) { d.withKey(1, [](KeyDef& k) { k.indexNumber = 2; }); },
         kInvalidIndexNumber, kUntouched, 1},
        {"data index", [](D& d) { d.withKey(1, [](KeyDef& k) { k.indexNumber = 3; }); },
         kInvalidIndexNumber, kUntouched, 1},
        {"index 41", [](D& d) { d.withKey(1, [](KeyDef& k) { k.indexNumber = 41; }); },
         kInvalidIndexNumber, kUntouched, 1},
        {"index 42", [](D& d) { d.withKey(0, [](KeyDef& k) { k.indexNumber = 42; }); },
         kInvalidIndexNumber, kUntouched, 0},
        {"index 254", [](D& d) { d.withKey(0, [](KeyDef& k) { k.indexNumber = 254; }); },
         kInvalidIndexNumber, kUntouched, 0},
        {"file's own data index",
         [](D& d) {
             // 7 is within the accepted range and is refused only because this file uses it for
             // its own data. The change to the file ends with the case, as SetUp makes a new one.
             d.file_->dataIndexNo = 7;
             d.withKey(1, [](KeyDef& k) { k.indexNumber = 7; });
         },
         kInvalidIndexNumber, kUntouched, 1},
        {"duplicate type u", [](D& d) { d.withKey(0, [](KeyDef& k) { k.duplicateType = 'u'; }); },
         kInvalidDuplicateType, kUntouched, 0},
        {"duplicate type 0", [](D& d) { d.withKey(1, [](KeyDef& k) { k.duplicateType = 0; }); },
         kInvalidDuplicateType, kUntouched, 1},
        {"segment field -1", [](D& d) { d.withRow(1, 1, [](SegmentDef& r) { r.fieldNumber = -1; }); },
         kInvalidKeyType, kUntouched, 1, 1},
        {"segment field = field count",
         [](D& d) { d.withRow(1, 2, [](SegmentDef& r) { r.fieldNumber = 3; }); }, kInvalidKeyType,
         kUntouched, 1, 2},
        {"segment field far beyond",
         [](D& d) { d.withRow(0, 0, [](SegmentDef& r) { r.fieldNumber = 32000; }); },
         kInvalidKeyType, kUntouched, 0, 0},
        {"order 2", [](D& d) { d.withRow(1, 0, [](SegmentDef& r) { r.order = 2; }); },
         kInvalidSequentialType, kUntouched, 1, 0},
        {"key length -1", [](D& d) { d.withRow(1, 2, [](SegmentDef& r) { r.keyLength = -1; }); },
         kInvalidKeyLength, kUntouched, 1, 2},
        {"key length 257", [](D& d) { d.withRow(0, 0, [](SegmentDef& r) { r.keyLength = 257; }); },
         kInvalidKeyLength, kUntouched, 0, 0},
        {"key type sentinel",
         [](D& d) { d.withRow(1, 1, [](SegmentDef& r) { r.keyType = kTypeHighSentinel; }); },
         kInvalidKeyType, kUntouched, 1, 1},
        {"key type 0", [](D& d) { d.withRow(1, 0, [](SegmentDef& r) { r.keyType = 0; }); },
         kInvalidKeyType, kUntouched, 1, 0},
        {"segment null address",
         [](D& d) { d.withRow(0, 0, [](SegmentDef& r) { r.value = ValueSlot{}; }); },
         kInvalidFieldPointer, kUntouched, 0, 0},
        {"segment null handle",
         [](D& d) { d.withRow(1, 0, [](SegmentDef& r) { r.value = ValueSlot{}; }); },
         kInvalidFieldPointer, kUntouched, 1, 0},
        {"segment reference kind 7",
         [](D& d) { d.withRow(1, 1, [](SegmentDef& r) { r.referenceKind = 7; }); },
         kInvalidFieldPointer, kUntouched, 1, 1},
        // Checks run in order: the field fault is found before the index fault.
        {"field before index",
         [](D& d) {
             d.withField(2, [](FieldDef& f) { f.type = 0; });
             d.withKey(0, [](KeyDef& k) { k.indexNumber = 0; });
         },
         kInvalidFieldType, 2},
        {"field number before order",
         [](D& d) {
             // Both values are wrong and share one position, so only the code tells which was
             // checked first.
             d.withRow(1, 1, [](SegmentDef& r) {
                 r.fieldNumber = -3;
                 r.order = 9;
             });
         },
         kInvalidKeyType, kUntouched, 1, 1},
    };
    for (const FailureCase& c : cases) run(c);
    // The test framework calls TearDown once more after the body, so there must again be a
    // definition and a handle to free.
    SetUp();
}

TEST_F(DefinitionValidation, AcceptedBoundaries) {
    withRow(1, 2, [](SegmentDef& r) { r.keyLength = 256; });
    // Index numbers from 4 to 40 are accepted as long as they are not among the file's own.
    withKey(0, [](KeyDef& k) { k.indexNumber = 4; });
    withKey(1, [](KeyDef& k) { k.indexNumber = 40; });
    // Field 2 is the last of three; the table above has 3 refused.
    withRow(1, 1, [](SegmentDef& r) { r.fieldNumber = 2; });
    EXPECT_EQ(validateDataDef(file_.get(), &def_, context_.get()), kOk);
    // Without a file there are no index numbers of its own to compare with, and the other checks
    // still run.
    EXPECT_EQ(validateDataDef(nullptr, &def_, context_.get()), kOk);
}

// A read may fill in a null handle, or a null address when allocate is 1. Writing needs a value at
// once, so the same definition is refused there, at field 1, the first one lacking it.
TEST_F(DefinitionValidation, ReadingAllowsReferencesTheReadFillsIn) {
    withField(1, [](FieldDef& f) {
        f.value = ValueSlot{};
        f.allocate = 1;
    });
    withField(2, [](FieldDef& f) { f.value = ValueSlot{}; });
    EXPECT_EQ(validateFieldDefs(&def_, context_.get()), kOk);
    EXPECT_EQ(validateDataDef(file_.get(), &def_, context_.get()), kInvalidFieldReference);
    EXPECT_EQ(failure().fieldPosition, 1);
}

TEST_F(DefinitionValidation, ReadingRefusesWhatItCannotFillIn) {
    withField(1, [](FieldDef& f) { f.value = ValueSlot{}; });
    EXPECT_EQ(validateFieldDefs(&def_, context_.get()), kInvalidFieldReference);
    EXPECT_EQ(failure().fieldPosition, 1);
    EXPECT_EQ(failure().indexPosition, kUntouched);

    // Any non-null address will do to make field 1 pass again, so the fault in field 0 is the only
    // one left.
    withField(1, [](FieldDef& f) { f.value = addressSlot(&f); });
    withField(0, [](FieldDef& f) { f.referenceKind = 3; });
    EXPECT_EQ(validateFieldDefs(&def_, context_.get()), kInvalidFieldReference);
    EXPECT_EQ(failure().fieldPosition, 0);

    // Field 0 is repaired first, because the walk stops at the first fault and would not get to
    // field 2.
    withField(0, [](FieldDef& f) { f.referenceKind = kRefInline; });
    withField(2, [](FieldDef& f) { f.type = 17; });
    EXPECT_EQ(validateFieldDefs(&def_, context_.get()), kInvalidFieldType);
    EXPECT_EQ(failure().fieldPosition, 2);
    // Indexes are not looked at when reading.
    withField(2, [](FieldDef& f) { f.type = kTypeDate; });
    withKey(0, [](KeyDef& k) { k.indexNumber = 0; });
    EXPECT_EQ(validateFieldDefs(&def_, context_.get()), kOk);
}

TEST_F(DefinitionValidation, ALaterFailureKeepsTheWordsItDoesNotConcern) {
    withField(0, [](FieldDef& f) { f.type = 0; });
    ASSERT_EQ(validateDataDef(file_.get(), &def_, context_.get()), kInvalidFieldType);
    withField(0, [](FieldDef& f) { f.type = kTypeLong; });
    withRow(1, 2, [](SegmentDef& r) { r.order = 5; });
    ASSERT_EQ(validateDataDef(file_.get(), &def_, context_.get()), kInvalidSequentialType);
    // The 0 is left from the first failure; the second wrote only the index and segment words. A
    // caller must therefore go by the status code to know which positions apply.
    EXPECT_EQ(failure().fieldPosition, 0);
    EXPECT_EQ(failure().indexPosition, 1);
    EXPECT_EQ(failure().segmentPosition, 2);
}

TEST_F(DefinitionValidation, WalksStopAtTheCountsEvenWithoutEndEntries) {
    // Entries behind the counts are never looked at, whatever they hold.
    withField(3, [](FieldDef& f) { f.type = 0; });
    withKey(2, [](KeyDef& k) { k.indexNumber = 0; });
    // Key 0 has one row, so row 1 is its end row. With these values it no longer looks like an
    // end, and only the count can stop the walk.
    withRow(0, 1, [](SegmentDef& r) {
        r.keyType = 0;
        r.fieldNumber = 0;
    });
    EXPECT_EQ(validateDataDef(file_.get(), &def_, context_.get()), kOk);
    EXPECT_EQ(validateFieldDefs(&def_, context_.get()), kOk);
    EXPECT_EQ(refreshSegmentDefs(&def_), kOk);
}

// A random definition, the same for the same seed: fields, keys and rows mostly sound, with
// some of every fault, missing arrays and rows past their counts.
void buildRandomDefinition(uint32_t seed, DataDef* def, void* address, GlobalHandle handle) {
    std::mt19937 random(seed);
    // n must be above zero, since it is the divisor; that is why the field number below is drawn
    // from fieldCount + 1.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    initDataDef(def);
    const FieldType types[] = {kTypeLong, kTypeText, kTypeDate,         kTypeDouble, kTypeUser,
                               0,         16,        kTypeHighSentinel, kTypeEnd};
    const int16_t fieldCount = static_cast<int16_t>(pick(5));
    if (pick(8) != 0) {
        ASSERT_EQ(allocFieldDefs(def, fieldCount), kOk);
        LockedArray<FieldDef> fields(def->fields);
        for (int i = 0; i < fieldCount; ++i) {
            FieldDef& field = fields[i];
            // The first five types are sound. One time in six the draw covers all nine.
            field.type = pick(6) == 0 ? types[pick(9)] : types[pick(5)];
            field.referenceKind = static_cast<ReferenceKind>(pick(7) == 0 ? 3 : pick(3));
            const int value = pick(6);
            // One value in six is null and one is the handle; the rest are the plain address. The
            // draw does not depend on the reference kind.
            field.value = value == 0 ? ValueSlot{} : addressSlot(value == 1 ? handle : address);
            field.allocate = static_cast<uint8_t>(pick(2));
        }
    } else {
        // One definition in eight has a field count but no field array.
        def->fieldCount = fieldCount;
    }
    // One in eight ends here with no key array at all.
    if (pick(8) == 0) return;
    const int16_t keyCount = static_cast<int16_t>(pick(5));
    ASSERT_EQ(allocKeyDefs(def, keyCount), kOk);
    for (int16_t k = 0; k < keyCount; ++k) {
        // The first number falls within 4 to 40. One key in eight draws from the whole list, which
        // adds unacceptable numbers and the end mark.
        const int16_t numbers[] = {static_cast<int16_t>(4 + pick(37)), 0, 2, 41, kEndIndexNumber};
        const DuplicateType kinds[] = {kUniqueKeys, kDuplicateKeys, 'u'};
        ASSERT_EQ(setKeyDef(def, k, numbers[pick(8) == 0 ? pick(5) : 0],
                            kinds[pick(7) == 0 ? 2 : pick(2)]),
                  kOk);
        // One key in six keeps no segment rows.
        if (pick(6) == 0) continue;
        const int16_t rowCount = static_cast<int16_t>(1 + pick(3));
        ASSERT_EQ(allocSegmentDefs(def, k, rowCount), kOk);
        // Both locks end with this pass of the loop, so the arrays are unlocked when the next key
        // is set and when the function returns.
        LockedArray<KeyDef> keys(def->keys);
        LockedArray<SegmentDef> rows(keys[k].segments);
        for (int s = 0; s < rowCount; ++s) {
            SegmentDef& row = rows[s];
            // With three fields the first number is 0 to 3, and 3 is already one past the last
            // field.
            const int16_t fieldNumbers[] = {static_cast<int16_t>(pick(fieldCount + 1)),
                                            kEndFieldNumber, -3, 32000};
            row.fieldNumber = fieldNumbers[pick(8) == 0 ? pick(4) : 0];
            row.order = static_cast<uint8_t>(pick(9) == 0 ? 2 : pick(2));
            const int16_t lengths[] = {0, 10, 256, -1, 257};
            // The first three lengths are acceptable; one row in nine takes -1 or 257.
            row.keyLength = lengths[pick(9) == 0 ? 3 + pick(2) : pick(3)];
            row.keyType = static_cast<FieldType>(pick(20));
        }
    }
}

struct DefinitionOutcome {
    StatusCode status = kOk;
    ValidationFailure failure{};
    std::vector<std::vector<int32_t>> rows;  // every row's words, the end row included
};

// The outcome, and whether every array is unlocked after it.
DefinitionOutcome outcomeOf(DataDef* def, StatusCode status, const EngineContext& context,
                            bool* unlocked) {
    // Gathers all that two runs are compared by. The lock count of an array has to be read before
    // this function locks it for itself, or its own lock would be counted as one left behind.
    DefinitionOutcome outcome;
    outcome.status = status;
    outcome.failure = context.validationFailure;
    *unlocked = true;
    // Answers how many locks were held before the call, since its own lock and unlock cancel out.
    // A missing array, or one that cannot be locked, counts as 0.
    auto lockCountAfter = [](GlobalHandle h) {
        if (!h || lockGlobalHandle(h) == nullptr) return 0;
        return unlockGlobalHandle(h);
    };
    if (lockCountAfter(def->fields) != 0) *unlocked = false;
    // Without a key array the rows stay empty; the locks of the fields have been looked at
    // already.
    if (!def->keys) return outcome;
    if (lockCountAfter(def->keys) != 0) *unlocked = false;
    LockedArray<KeyDef> keys(def->keys);
    // Goes one past the count, so a definition with two keys gives three lists, the last one
    // empty. The count is tested before the end entry's handle would be read.
    for (int k = 0; k <= def->keyCount; ++k) {
        outcome.rows.emplace_back();
        if (k == def->keyCount || !keys[k].segments) continue;
        if (lockCountAfter(keys[k].segments) != 0) *unlocked = false;
        LockedArray<SegmentDef> rows(keys[k].segments);
        // The end row is taken in too, so a refresh that wrote over it would show up as a
        // difference.
        for (int s = 0; s <= keys[k].segmentCount; ++s) {
            const SegmentDef& row = rows[s];
            for (int32_t word :
                 {int32_t{row.fieldNumber}, int32_t{row.order}, int32_t{row.keyLength},
                  int32_t{row.keyType}, int32_t{row.referenceKind}})
                outcome.rows.back().push_back(word);
            // The value is compared byte by byte. That works because the definitions for one seed
            // are built with the same address and the same handle.
            for (uint8_t byte : row.value.bytes) outcome.rows.back().push_back(byte);
        }
    }
    return outcome;
}

bool operator==(const DefinitionOutcome& a, const DefinitionOutcome& b) {
    return a.status == b.status && a.failure.fieldPosition == b.failure.fieldPosition &&
           a.failure.indexPosition == b.failure.indexPosition &&
           a.failure.segmentPosition == b.failure.segmentPosition && a.rows == b.rows;
}

// The two passes with one lock of each array answer, change and leave locked exactly what
// refreshSegmentDefs and validateDataDef do one after the other; a failed lock answers -?.
TEST_F(DefinitionValidation, OneLockForRefreshAndCheckAnswersAsTheTwoPasses) {
    quor_test::MessageBoxRecorder boxes;
    int refused = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(seed);
        DataDef twoPasses;
        DataDef onePass;
        // Two separate builds from one seed are needed, since a refresh changes the rows in place.
        buildRandomDefinition(seed, &twoPasses, text_, handle_);
        buildRandomDefinition(seed, &onePass, text_, handle_);
        // Reset before each run, because a failure leaves alone the words it does not concern and
        // old ones would spoil the comparison.
        context_->validationFailure = {kUntouched, kUntouched, kUntouched};
        StatusCode status = refreshSegmentDefs(&twoPasses);
        // A failed refresh ends the two passes; its status is then the expected answer.
        if (status == kOk) status = validateDataDef(file_.get(), &twoPasses, context_.get());
        bool unlocked = false;
        const DefinitionOutcome expected = outcomeOf(&twoPasses, status, *context_, &unlocked);
        ASSERT_TRUE(unlocked);
        context_->validationFailure = {kUntouched, kUntouched, kUntouched};
        status = refreshAndValidateDataDef(file_.get(), &onePass, context_.get());
        const DefinitionOutcome got = outcomeOf(&onePass, status, *context_, &unlocked);
        ASSERT_TRUE(unlocked);
        ASSERT_TRUE(got == expected)
            << "seed " << seed << ": " << got.status << " against " << expected.status;
        // Counts the refused definitions for the limits at the end.
        refused += expected.status != kOk;
        // A definition has at most 6 arrays: fields, keys and the rows of 4 keys. Locking each
        // once, the call never gets to locks 7 and 8, so the runs without a struck lock are
        // covered as well.
        for (int n = 1; n <= 8; ++n) {
            DataDef struck;
            buildRandomDefinition(seed, &struck, text_, handle_);
            const size_t before = boxes.boxes().size();
            failNthGlobalLock(n);
            status = refreshAndValidateDataDef(file_.get(), &struck, context_.get());
            // Switched off before outcomeOf, which locks the arrays itself.
            failNthGlobalLock(0);
            // A lock that fails brings up a message box, so a new box shows that the nth lock was
            // reached and refused. Without one the call had too few locks to be struck and must
            // answer as usual.
            if (boxes.boxes().size() != before) {
                EXPECT_EQ(status, kCouldNotLockHandle) << "seed " << seed << " lock " << n;
            } else {
                EXPECT_EQ(status, expected.status) << "seed " << seed << " lock " << n;
            }
            // Only the lock state matters here; the rows may have been left half refreshed.
            outcomeOf(&struck, status, *context_, &unlocked);
            EXPECT_TRUE(unlocked) << "seed " << seed << " lock " << n;
            freeDataDef(&struck);
        }
        freeDataDef(&twoPasses);
        freeDataDef(&onePass);
    }
    // Of 3,000 definitions, more than 300 must be refused and more than 300 accepted, so the
    // comparison cannot pass on one kind alone.
    EXPECT_GT(refused, 300);
    EXPECT_LT(refused, 2700);
}

// These single checks tell a null address from a null handle and from an unknown kind. The
// whole-definition checks report their own codes instead: kInvalidFieldReference for a field,
// kInvalidFieldPointer for a segment row.
TEST(ReferenceChecks, AnswerTheirOwnCodes) {
    int x = 0;
    const ValueSlot some = addressSlot(&x);
    const ValueSlot none;
    // An inline value has no address to be missing, so an empty slot is fine.
    EXPECT_EQ(checkReferenceKind(none, kRefInline), kOk);
    EXPECT_EQ(checkReferenceKind(none, kRefPointer), kInvalidFieldPointer);
    EXPECT_EQ(checkReferenceKind(none, kRefHandle), kInvalidFieldHandle);
    EXPECT_EQ(checkReferenceKind(some, 3), kInvalidReferenceType);
    EXPECT_EQ(checkReferenceKind(some, kRefPointer), kOk);
    EXPECT_EQ(checkReadReference(none, kRefPointer, 1), kOk);
    EXPECT_EQ(checkReadReference(none, kRefPointer, 0), kInvalidFieldPointer);
    // Only the value 1 asks for allocation; 2 does not count as set.
    EXPECT_EQ(checkReadReference(none, kRefPointer, 2), kInvalidFieldPointer);
    EXPECT_EQ(checkReadReference(none, kRefHandle, 0), kOk);
    EXPECT_EQ(checkReadReference(some, 3, 1), kInvalidReferenceType);
    // The end type is accepted for a field but refused for a key.
    EXPECT_EQ(checkFieldType(kTypeEnd), kOk);
    EXPECT_EQ(checkFieldType(kTypeUser), kOk);
    EXPECT_EQ(checkKeyType(kTypeEnd), kInvalidKeyType);
    EXPECT_EQ(checkKeyType(kTypeByte), kOk);
}

}  // namespace
}  // namespace tundril
