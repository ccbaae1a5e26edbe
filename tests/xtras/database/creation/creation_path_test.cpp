// The creation path of a new database: the pending schema's numbering and limits, the field
// and segment records it writes, the build's refusals, and files left behind by failures.
#include "creation_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pending_schema.h"
#include "temp_path.h"

namespace {

using namespace tundril;
using namespace quordb;
using namespace quorbase;
using quor_test::TempPath;

// A descriptor that stays where it is while its catalogue records are bound.
class NewDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        descriptor_ = std::make_unique<DatabaseDescriptor>();
        ASSERT_EQ(initDescriptor(d()), kOk);
    }
    void TearDown() override {
        // Runs after every test, including those that never created a database or whose creation
        // was refused, so closing has to accept a descriptor with nothing open.
        closeDatabase(d());
        releaseDescriptor(d());
    }
    DatabaseDescriptor* d() { return descriptor_.get(); }
    StatusCode create() { return createDatabase(d(), path_.c_str(), ""); }

    PendingSchema schema() {
        // Returned by value, so the caller can look at it after the handle is unlocked, or after
        // later definitions change the schema. When there is no block to lock, the zeroed copy is
        // answered.
        PendingSchema copy{};
        if (auto* held = static_cast<PendingSchema*>(lockGlobalHandle(d()->pendingSchema))) {
            copy = *held;
            unlockGlobalHandle(d()->pendingSchema);
        }
        return copy;
    }

    // The field record of (table, field) from the catalogue; -1 as field number when absent.
    FieldRecord fieldRecord(const char* table, const char* field) {
        ContextLock lock(d()->context);
        // The search takes its key from the descriptor's own record, to which fieldDef is bound,
        // and the read puts the found row back into it. A separate local record would not be seen
        // by either.
        FieldRecord& record = d()->fieldRecord;
        copyText(record.tableName, table);
        copyText(record.fieldName, field);
        // The record still holds whatever was read last, so the number is overwritten first; it
        // stays -1 unless a row is found and read.
        record.fieldNumber = -1;
        if (findRecordByKey(&d()->file, kFieldIndex, &d()->fieldDef, kFindEqual, lock.context()) ==
            kOk) {
            readCurrentRecord(&d()->file, &d()->fieldDef, lock.context());
        }
        return record;
    }

    // One table T with field f and, unless told otherwise, index ix on it.
    void defineSmallTable(bool withIndex = true) {
        ASSERT_EQ(defineTable(d(), "T"), kOk);
        ASSERT_EQ(defineField(d(), "T", "f", kTypeLong, 0), kOk);
        if (!withIndex) return;
        ASSERT_EQ(defineIndex(d(), "T", "ix", 'U'), kOk);
        ASSERT_EQ(defineIndexSegment(d(), "ix", "f", 0), kOk);
    }

    TempPath path_{"creation"};
    std::unique_ptr<DatabaseDescriptor> descriptor_;
};

TEST_F(NewDatabase, CreationOpensTheBuildingPhaseOnce) {
    ASSERT_EQ(create(), kOk);
    EXPECT_EQ(d()->state, kStateBuilding);
    EXPECT_EQ(d()->schemaFlag, 1);
    EXPECT_NE(d()->pendingSchema, nullptr);
    GlobalHandle pending = d()->pendingSchema;
    // A different file name, so that the refusal can only come from the schema already being built
    // and not from a file that exists.
    EXPECT_EQ(createDatabase(d(), (path_.str() + "2").c_str(), ""), kSchemaNotCreated);
    EXPECT_EQ(d()->pendingSchema, pending);
    EXPECT_FALSE(fileExists((path_.str() + "2").c_str()));
}

TEST_F(NewDatabase, NamesDifferingOnlyInCaseAreOneName) {
    ASSERT_EQ(create(), kOk);
    ASSERT_EQ(defineTable(d(), "Albums"), kOk);
    ASSERT_EQ(defineTable(d(), "Other"), kOk);
    EXPECT_EQ(defineTable(d(), "ALBUMS"), kTableExists);
    ASSERT_EQ(defineField(d(), "Albums", "Title", kTypeTextNoCase, 30), kOk);
    EXPECT_EQ(defineField(d(), "albums", "TITLE", kTypeLong, 0), kFieldExists);
    // Field names need to be unique only within their table, so a second Title is accepted here.
    ASSERT_EQ(defineField(d(), "Other", "Title", kTypeLong, 0), kOk);
    ASSERT_EQ(defineIndex(d(), "Albums", "byTitle", 'U'), kOk);
    EXPECT_EQ(defineIndex(d(), "Albums", "BYTITLE", 'U'), kIndexExists);
    // Index names, unlike field names, are unique across the whole database: another table does
    // not make this one new.
    EXPECT_EQ(defineIndex(d(), "Other", "bytitle", 'D'), kIndexExists);
    ASSERT_EQ(defineIndexSegment(d(), "byTitle", "Title", 0), kOk);
    // A different order does not make it a new segment; the field alone decides.
    EXPECT_EQ(defineIndexSegment(d(), "BYTITLE", "title", 1), kSegmentExists);
    // The refused definitions have not been counted.
    EXPECT_EQ(schema().tableCount, 2);
    EXPECT_EQ(schema().indexCount, 1);
}

TEST_F(NewDatabase, RefusalsNameWhatIsMissing) {
    ASSERT_EQ(create(), kOk);
    ASSERT_EQ(defineTable(d(), "T"), kOk);
    EXPECT_EQ(defineField(d(), "U", "f", kTypeLong, 0), kTableDoesNotExist);
    EXPECT_EQ(defineField(d(), "T", "", kTypeLong, 0), kShortFieldName);
    EXPECT_EQ(defineField(d(), "T", "f", kTypeShort, 0), kInvalidDataType);
    EXPECT_EQ(defineIndex(d(), "U", "ix", 'U'), kTableDoesNotExist);
    EXPECT_EQ(checkTableDefined(d(), "t"), kOk);
    EXPECT_EQ(checkTableDefined(d(), "U"), kTableDoesNotExist);
    ASSERT_EQ(defineIndex(d(), "T", "ix", 'U'), kOk);
    // The field f does not exist either, as its definition was refused above, yet the answer names
    // the index: that is looked up first.
    EXPECT_EQ(defineIndexSegment(d(), "iy", "f", 0), kIndexDoesNotExist);
    EXPECT_EQ(defineIndexSegment(d(), "ix", "g", 0), kFieldDoesNotExist);
    EXPECT_EQ(checkFieldDefined(d(), "T", "g"), kFieldDoesNotExist);
    // A refused definition leaves no half-entered field or segment behind.
    EXPECT_EQ(schema().tables[0].fieldCount, 0);
    EXPECT_EQ(schema().indexes[0].segmentCount, 0);
}

TEST_F(NewDatabase, FieldsAndIndexesAreNumberedInOrderOfDefinition) {
    ASSERT_EQ(create(), kOk);
    ASSERT_EQ(defineTable(d(), "A"), kOk);
    ASSERT_EQ(defineTable(d(), "B"), kOk);
    // Neither in alphabetical order nor in one case, so numbering by sorted name would be noticed:
    // b gets 0, A gets 1 and c gets 2.
    for (const char* field : {"b", "A", "c"}) {
        ASSERT_EQ(defineField(d(), "A", field, kTypeLong, 0), kOk);
    }
    ASSERT_EQ(defineField(d(), "B", "x", kTypeTextNoCase, 30), kOk);
    EXPECT_EQ(fieldRecord("a", "b").fieldNumber, 0);
    EXPECT_EQ(fieldRecord("A", "a").fieldNumber, 1);
    EXPECT_EQ(fieldRecord("A", "C").fieldNumber, 2);
    // Numbering starts again at 0 for every table.
    EXPECT_EQ(fieldRecord("B", "x").fieldNumber, 0);
    // A text of 30 characters is stored in 31 bytes, one more than its stated length.
    EXPECT_EQ(fieldRecord("B", "x").storedSize, 31);

    ASSERT_EQ(defineIndex(d(), "A", "i1", 'U'), kOk);
    ASSERT_EQ(defineIndex(d(), "B", "i2", 'D'), kOk);
    ASSERT_EQ(defineIndex(d(), "A", "i3", 'D'), kOk);
    const PendingSchema s = schema();
    // The number runs through the whole database from 9 on, while withinTable counts per table: i1
    // is 9 and 0, i2 on the other table 10 and 0, i3 on the first table again 11 and 1.
    EXPECT_EQ(s.indexes[0].number, 9);
    EXPECT_EQ(s.indexes[0].withinTable, 0);
    EXPECT_EQ(s.indexes[1].number, 10);
    EXPECT_EQ(s.indexes[1].withinTable, 0);
    EXPECT_EQ(s.indexes[2].number, 11);
    EXPECT_EQ(s.indexes[2].withinTable, 1);
    EXPECT_EQ(s.indexes[2].keyType, 'D');
    EXPECT_EQ(s.tables[0].indexCount, 2);
}

TEST_F(NewDatabase, ABuildWithoutIndexKeepsEverythingForAnotherTry) {
    ASSERT_EQ(create(), kOk);
    // Each refusal names the next thing missing, and the test supplies just that before it tries
    // again: a table, a field, an index, a segment.
    EXPECT_EQ(buildSchema(d()), kNoPendingTable);
    ASSERT_EQ(defineTable(d(), "T"), kOk);
    EXPECT_EQ(buildSchema(d()), kTableWithoutField);
    ASSERT_EQ(defineField(d(), "T", "f", kTypeLong, 0), kOk);
    EXPECT_EQ(buildSchema(d()), kTableWithoutIndex);
    ASSERT_EQ(defineIndex(d(), "T", "ix", 'U'), kOk);
    // An index without a segment leaves no trace in the catalogue: its table has none.
    EXPECT_EQ(buildSchema(d()), kTableWithoutIndex);
    // The failed builds have dropped nothing: the field defined before them is still counted.
    EXPECT_EQ(schema().tables[0].fieldCount, 1);
    ASSERT_EQ(defineIndexSegment(d(), "ix", "f", 0), kOk);
    ASSERT_EQ(buildSchema(d()), kOk);
    // A successful build ends the building phase and gives up the pending schema, so every later
    // definition is refused with kInvalidCreateMode.
    EXPECT_EQ(d()->pendingSchema, nullptr);

    EXPECT_EQ(defineTable(d(), "U"), kInvalidCreateMode);
    EXPECT_EQ(defineField(d(), "T", "g", kTypeLong, 0), kInvalidCreateMode);
    EXPECT_EQ(defineIndex(d(), "T", "iy", 'U'), kInvalidCreateMode);
    EXPECT_EQ(defineIndexSegment(d(), "ix", "f", 0), kInvalidCreateMode);
    EXPECT_EQ(checkTableDefined(d(), "T"), kInvalidCreateMode);
    // The descriptor that built the database can open it without being initialised again.
    EXPECT_EQ(openDatabase(d(), path_.c_str(), kOpenModeReadOnly, ""), kOk);
    EXPECT_EQ(d()->tableCount, 1);
}

TEST_F(NewDatabase, NothingIsDefinedOutsideTheBuildingPhase) {
    // No create() comes first: the descriptor is only initialised, so there is no pending schema
    // to add to.
    EXPECT_EQ(defineTable(d(), "T"), kInvalidCreateMode);
    EXPECT_EQ(defineField(d(), "T", "f", kTypeLong, 0), kInvalidCreateMode);
    EXPECT_EQ(buildSchema(d()), kInvalidCreateMode);
}

TEST_F(NewDatabase, TheFiftySeventhTableIsRefused) {
    ASSERT_EQ(create(), kOk);
    // Fills every slot, so that the next table is the first one without room.
    for (int i = 0; i < kSchemaSlots; ++i) {
        ASSERT_EQ(defineTable(d(), std::string("T").append(std::to_string(i)).c_str()), kOk) << i;
    }
    EXPECT_EQ(defineTable(d(), "Tmore"), kSchemaFull);
    EXPECT_EQ(schema().tableCount, kSchemaSlots);
}

// Index numbers 9 to 40 exist, every one of them keeping record counts; a 33rd index has no
// number. A schema of 29 tables takes indexes like any other.
TEST_F(NewDatabase, ThirtyTwoIndexesFitAndEachKeepsRecordCounts) {
    ASSERT_EQ(create(), kOk);
    for (int i = 0; i < 29; ++i) {
        const std::string table = std::string("T").append(std::to_string(i));
        ASSERT_EQ(defineTable(d(), table.c_str()), kOk);
        ASSERT_EQ(defineField(d(), table.c_str(), "f", kTypeLong, 0), kOk);
    }
    for (int i = 0; i < kUsableIndexes; ++i) {
        // The remainder spreads 32 indexes over 29 tables: ix0 to ix28 get a table each, and ix29,
        // ix30 and ix31 go to T0, T1 and T2 as second indexes.
        const std::string table = std::string("T").append(std::to_string(i % 29));
        const std::string index = "ix" + std::to_string(i);
        ASSERT_EQ(defineIndex(d(), table.c_str(), index.c_str(), 'D'), kOk) << i;
        ASSERT_EQ(defineIndexSegment(d(), index.c_str(), "f", 0), kOk) << i;
    }
    EXPECT_EQ(defineIndex(d(), "T0", "ixMore", 'D'), kSchemaFull);
    // The first index has number 9, so the 32nd has 9 + 31 = 40.
    EXPECT_EQ(schema().indexes[kUsableIndexes - 1].number, kLastUserIndex);
    ASSERT_EQ(buildSchema(d()), kOk);
    ASSERT_EQ(openDatabase(d(), path_.c_str(), kOpenModeReadWrite, ""), kOk);
    EXPECT_EQ(d()->indexCount, kUsableIndexes);
    for (int16_t index = kFirstUserIndex; index <= kLastUserIndex; ++index) {
        // Starts at 0, so the 1 expected below has to come from the file.
        IndexOptions options = 0;
        ASSERT_EQ(getIndexOptions(&d()->file, index, &options), kOk);
        EXPECT_EQ(options, 1) << index;
    }
}

TEST_F(NewDatabase, ALongNameIsRefusedBeforeItIsCopied) {
    // The padding alone fills the room for a file name, so the whole name cannot fit whatever the
    // temporary folder is called.
    const std::string name = path_.str() + std::string(kFileNameRoom, 'x');
    EXPECT_EQ(createDatabase(d(), name.c_str(), ""), kInvalidFileSpec);
    // The refusal comes before the descriptor is touched: no schema is pending and no part of the
    // name was copied.
    EXPECT_EQ(d()->schemaFlag, 0);
    EXPECT_EQ(d()->fileName[0], '\0');
}

TEST_F(NewDatabase, AnExistingFileIsRefusedAndLeftAlone) {
    ASSERT_TRUE(quor_test::writeWholeFile(path_.str(), {1, 2, 3}));
    EXPECT_EQ(create(), kFileNameExists);
    // Compares the content, since a file that was truncated or rewritten would still exist.
    EXPECT_EQ(quor_test::readWholeFile(path_.str()), (std::vector<uint8_t>{1, 2, 3}));
}

// Whatever allocation fails, a failed creation leaves no file and no memory behind, and the
// same name can be created afterwards.
TEST(CreationFailure, LeavesNoHalfMadeFile) {
    TempPath path("failing");
    int failures = 0;
    // Lets the first allocation fail, then the second, and so on, until n is larger than the
    // number of allocations a creation makes and it succeeds. The limit of 200 ends the loop if
    // that never happens.
    for (int n = 1; n < 200; ++n) {
        const int64_t before = liveGlobalBlocks();
        auto descriptor = std::make_unique<DatabaseDescriptor>();
        ASSERT_EQ(initDescriptor(descriptor.get()), kOk);
        // Armed only after initDescriptor, so that n counts the allocations of createDatabase
        // alone.
        failNthGlobalAlloc(n);
        const StatusCode code = createDatabase(descriptor.get(), path.c_str(), "");
        // Disarmed at once: when the creation ended before its nth allocation, the failure would
        // otherwise strike in a later call.
        failNthGlobalAlloc(0);
        if (code == kOk) {
            closeDatabase(descriptor.get());
            releaseDescriptor(descriptor.get());
            break;
        }
        ++failures;
        // Checked before closeDatabase, so the file must have been removed by the failing creation
        // itself.
        EXPECT_FALSE(fileExists(path.c_str())) << "allocation " << n << " answered " << code;
        closeDatabase(descriptor.get());
        releaseDescriptor(descriptor.get());
        // The count was taken before the descriptor was made, so it covers blocks held by the
        // descriptor as well as those of the creation.
        EXPECT_EQ(liveGlobalBlocks(), before) << n;
    }
    // Guards against an empty test: if no allocation had failed, the loop would have ended in its
    // first round with nothing checked.
    EXPECT_GT(failures, 0);
    // The last round used the same name as all the failed ones, so the file shows that they did
    // not block it.
    EXPECT_TRUE(fileExists(path.c_str()));
}

}  // namespace
