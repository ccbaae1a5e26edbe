/*
 * Checks the operations that build, fill, read, refresh and free a DataDef, whose fields, keys and
 * per-key segments live in separate global memory blocks reached through handles. Arrays are
 * allocated first, then entries are set by position, and segments need their key entry to exist.
 * Each array carries one extra end entry after its counted ones, and many tests read that entry to
 * see that a refused call did not overwrite it. The helpers read the blocks directly, so results
 * are checked apart from the getters, and expectUnlocked looks for locks left behind on success
 * and failure paths.
 */
#include "record_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "locked_array.h"
#include "message_box_recorder.h"

namespace tundril {
namespace {

// The block is not left locked: one lock and one unlock bring its count back to 0.
void expectUnlocked(GlobalHandle handle) {
    // ASSERT_NE in a helper returns from the helper only; the calling test goes on, with the
    // failure recorded.
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(lockGlobalHandle(handle), nullptr);
    EXPECT_EQ(unlockGlobalHandle(handle), 0);
}

// Returns a copy, so the entry stays usable after the lock guard is gone. The position is not
// checked against fieldCount, which lets tests read the end entry at position fieldCount.
FieldDef fieldAt(const DataDef& def, int i) {
    LockedArray<FieldDef> fields(def.fields);
    return fields[i];
}
KeyDef keyAt(const DataDef& def, int i) {
    LockedArray<KeyDef> keys(def.keys);
    return keys[i];
}
// The segment handle comes from a copied key entry, so a change to the key array after this call
// does not show in the returned row.
SegmentDef rowAt(const DataDef& def, int i, int j) {
    LockedArray<SegmentDef> rows(keyAt(def, i).segments);
    return rows[j];
}

// Each test starts from an initialised definition without arrays. TearDown frees whatever the test
// left, and also runs after tests that already freed the definition, so freeDataDef must accept
// one that is empty.
class RecordDefinition : public ::testing::Test {
protected:
    void SetUp() override { initDataDef(&def_); }
    void TearDown() override { freeDataDef(&def_); }
    DataDef def_;
};

TEST_F(RecordDefinition, NewArraysEndWithTheirEndEntries) {
    ASSERT_EQ(allocFieldDefs(&def_, 2), kOk);
    EXPECT_EQ(def_.fieldCount, 2);
    const FieldDef fresh = fieldAt(def_, 1);
    EXPECT_EQ(fresh.type, kTypeByte);
    EXPECT_EQ(fresh.referenceKind, kRefInline);
    // A new value slot is not all zero: its first byte is 255 and the other seven are 0. Later
    // tests use that 255 to recognise a slot nobody has set.
    EXPECT_EQ(fresh.value.bytes[0], 255);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(fresh.value.bytes[k], 0);
    EXPECT_EQ(fresh.dataLength, 0u);
    EXPECT_EQ(fresh.name[0], '\0');
    // Two fields were asked for, so positions 0 and 1 are usable and position 2 holds the end
    // entry.
    EXPECT_EQ(fieldAt(def_, 2).type, kTypeEnd);

    ASSERT_EQ(allocKeyDefs(&def_, 1), kOk);
    EXPECT_EQ(def_.keyCount, 1);
    EXPECT_EQ(keyAt(def_, 0).indexNumber, 0);
    EXPECT_EQ(keyAt(def_, 0).segments, nullptr);
    EXPECT_EQ(keyAt(def_, 1).indexNumber, kEndIndexNumber);

    // Segments hang off key entry 0, so this has to come after allocKeyDefs; the call also stores
    // the count in that key entry.
    ASSERT_EQ(allocSegmentDefs(&def_, 0, 2), kOk);
    EXPECT_EQ(keyAt(def_, 0).segmentCount, 2);
    EXPECT_EQ(rowAt(def_, 0, 1).fieldNumber, 0);
    EXPECT_EQ(rowAt(def_, 0, 1).keyType, 0);
    EXPECT_EQ(rowAt(def_, 0, 2).fieldNumber, kEndFieldNumber);
    EXPECT_EQ(rowAt(def_, 0, 2).keyType, kTypeEnd);
    expectUnlocked(def_.fields);
    expectUnlocked(def_.keys);
    expectUnlocked(keyAt(def_, 0).segments);
}

TEST_F(RecordDefinition, AnEmptyFieldArrayRefusesEveryFieldPosition) {
    // A count of 0 still gives a block, holding just the end entry at position 0. That entry is
    // not a field, so the calls below must refuse position 0.
    ASSERT_EQ(allocFieldDefs(&def_, 0), kOk);
    EXPECT_EQ(def_.fieldCount, 0);
    EXPECT_EQ(fieldAt(def_, 0).type, kTypeEnd);
    FieldType type = 0;
    EXPECT_EQ(setFieldDef(&def_, 0, kTypeLong, 0, kRefInline, nullptr, 0, "a", 0),
              kFieldNumberOutOfRange);
    EXPECT_EQ(getFieldType(&def_, 0, &type), kFieldNumberOutOfRange);
    EXPECT_EQ(setFieldLength(&def_, 0, 1), kFieldNumberOutOfRange);
}

TEST_F(RecordDefinition, PositionsOutsideTheCountsChangeNothing) {
    ASSERT_EQ(allocFieldDefs(&def_, 2), kOk);
    ASSERT_EQ(allocKeyDefs(&def_, 1), kOk);
    ASSERT_EQ(allocSegmentDefs(&def_, 0, 1), kOk);
    // With two fields, -1 lies just below the range, 2 is the end entry, and -32768 is the lowest
    // int16_t value.
    for (int16_t i : {int16_t(-1), int16_t(2), int16_t(-32768)}) {
        EXPECT_EQ(setFieldDef(&def_, i, kTypeLong, 0, kRefInline, nullptr, 0, "x", 0),
                  kFieldNumberOutOfRange);
        // The getter is handed a variable holding 5 to show that a refused read leaves the
        // caller's output untouched.
        uint32_t word = 5;
        EXPECT_EQ(setFieldAttr(&def_, i, kFieldUserWord, &word), kFieldNumberOutOfRange);
        EXPECT_EQ(getFieldAttr(&def_, i, kFieldUserWord, &word), kFieldNumberOutOfRange);
        EXPECT_EQ(word, 5u);
    }
    EXPECT_EQ(fieldAt(def_, 2).type, kTypeEnd);
    // A bad position in the key array answers the same status as a bad field position; only the
    // segment calls below distinguish kInvalidKeyNumber from kInvalidSegmentNumber.
    EXPECT_EQ(setKeyDef(&def_, 1, 9, kUniqueKeys), kFieldNumberOutOfRange);
    EXPECT_EQ(setKeyDef(&def_, -1, 9, kUniqueKeys), kFieldNumberOutOfRange);
    int16_t number = 77;
    EXPECT_EQ(getKeyNumber(&def_, 1, &number), kFieldNumberOutOfRange);
    EXPECT_EQ(number, 77);
    EXPECT_EQ(keyAt(def_, 1).indexNumber, kEndIndexNumber);

    EXPECT_EQ(setSegmentDef(&def_, 1, 0, 0, kAscending), kInvalidKeyNumber);
    EXPECT_EQ(setSegmentDef(&def_, -1, 0, 0, kAscending), kInvalidKeyNumber);
    EXPECT_EQ(setSegmentDef(&def_, 0, 1, 0, kAscending), kInvalidSegmentNumber);
    EXPECT_EQ(setSegmentDef(&def_, 0, -1, 0, kAscending), kInvalidSegmentNumber);
    EXPECT_EQ(getSegmentField(&def_, 0, 1, &number), kInvalidSegmentNumber);
    EXPECT_EQ(number, 77);
    EXPECT_EQ(rowAt(def_, 0, 1).fieldNumber, kEndFieldNumber);
    expectUnlocked(def_.fields);
    expectUnlocked(def_.keys);
    expectUnlocked(keyAt(def_, 0).segments);
}

TEST_F(RecordDefinition, SegmentsOfAMissingIndexEntryAreNotAllocated) {
    ASSERT_EQ(allocKeyDefs(&def_, 1), kOk);
    // Position 1 is the end entry of a one-key array. Hanging a segment block on it would put the
    // block outside the counted entries.
    EXPECT_EQ(allocSegmentDefs(&def_, 1, 3), kInvalidKeyNumber);
    EXPECT_EQ(keyAt(def_, 1).segments, nullptr);
    EXPECT_EQ(keyAt(def_, 0).segments, nullptr);
    EXPECT_EQ(allocSegmentDefs(&def_, 0, -1), kInvalidSegmentNumber);
    EXPECT_EQ(keyAt(def_, 0).segments, nullptr);
}

TEST_F(RecordDefinition, OperationsOnADefinitionWithoutArraysAreRefused) {
    FieldType type = 0;
    // The handles are still null here, so the calls must be refused on the count or the handle
    // before an entry is read.
    EXPECT_EQ(getFieldType(&def_, 0, &type), kFieldNumberOutOfRange);
    EXPECT_EQ(setKeyDef(&def_, 0, 9, kUniqueKeys), kFieldNumberOutOfRange);
    EXPECT_EQ(allocSegmentDefs(&def_, 0, 1), kInvalidKeyNumber);
    EXPECT_EQ(allocFieldDefs(&def_, -1), kFieldNumberOutOfRange);
    EXPECT_EQ(allocKeyDefs(&def_, -1), kInvalidKeyNumber);
    EXPECT_EQ(def_.fields, nullptr);
    EXPECT_EQ(def_.keys, nullptr);
}

TEST_F(RecordDefinition, SetFieldDefSetsEveryFieldAndKeepsTheSlotWithoutAValue) {
    ASSERT_EQ(allocFieldDefs(&def_, 2), kOk);
    uint32_t length = 12;
    // A length of 12 is stored first so that the check for 0 below proves that setFieldDef resets
    // dataLength.
    ASSERT_EQ(setFieldLength(&def_, 0, length), kOk);
    // The null value argument means "leave the slot alone", not "clear it"; the other attributes
    // are replaced.
    ASSERT_EQ(setFieldDef(&def_, 0, kTypeText, 40, kRefPointer, nullptr, 1, "Title", 77), kOk);
    const FieldDef field = fieldAt(def_, 0);
    EXPECT_EQ(field.type, kTypeText);
    EXPECT_EQ(field.capacity, 40u);
    EXPECT_EQ(field.referenceKind, kRefPointer);
    EXPECT_EQ(field.allocate, 1);
    EXPECT_STREQ(field.name, "Title");
    EXPECT_EQ(field.userWord, 77u);
    EXPECT_EQ(field.dataLength, 0u);
    EXPECT_EQ(field.value.bytes[0], 255);  // the slot keeps what it held

    char buffer[20] = "abc";
    const ValueSlot slot = addressSlot(buffer);
    // Here a slot is passed and the name is null: the slot is copied into the entry and the name
    // becomes an empty string.
    ASSERT_EQ(setFieldDef(&def_, 1, kTypeText, 20, kRefPointer, &slot, 0, nullptr, 0), kOk);
    EXPECT_EQ(slotAddress(fieldAt(def_, 1).value), buffer);
    EXPECT_STREQ(fieldAt(def_, 1).name, "");
    expectUnlocked(def_.fields);
}

TEST_F(RecordDefinition, NamesAreCutTo33Characters) {
    ASSERT_EQ(allocFieldDefs(&def_, 1), kOk);
    const std::string forty(40, 'n');
    ASSERT_EQ(setFieldDef(&def_, 0, kTypeLong, 0, kRefInline, nullptr, 0, forty.c_str(), 0), kOk);
    char name[40];
    // The fill makes any write past the terminator visible: 33 characters take positions 0 to 32,
    // the terminator takes 33, and position 34 must still be 'x'.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(getFieldName(&def_, 0, name), kOk);
    EXPECT_EQ(std::string(name), std::string(33, 'n'));
    EXPECT_EQ(name[34], 'x');  // 33 characters and a terminator, nothing more

    const std::string other(35, 'o');
    const char* text = other.c_str();
    // For kFieldName the argument is the address of a char pointer, not the text itself. The same
    // cut applies on this path: 35 characters become 33.
    ASSERT_EQ(setFieldAttr(&def_, 0, kFieldName, &text), kOk);
    ASSERT_EQ(getFieldName(&def_, 0, name), kOk);
    EXPECT_EQ(std::string(name), std::string(33, 'o'));
}

TEST_F(RecordDefinition, FieldAttributesSetAndReadByTheirSelectors) {
    ASSERT_EQ(allocFieldDefs(&def_, 1), kOk);
    const uint8_t allocate = 1;
    const uint32_t length = 300, capacity = 512, word = 0xC0FFEE;
    const uint8_t kind = kRefHandle, type = kTypeMedia;
    uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The untyped pointer must refer to data of the width the selector expects: one byte for
    // allocate, reference and type, four for length, capacity and user word, and eight for the
    // value.
    ASSERT_EQ(setFieldAttr(&def_, 0, kFieldAllocate, &allocate), kOk);
    ASSERT_EQ(setFieldAttr(&def_, 0, kFieldLength, &length), kOk);
    ASSERT_EQ(setFieldAttr(&def_, 0, kFieldCapacity, &capacity), kOk);
    ASSERT_EQ(setFieldAttr(&def_, 0, kFieldValue, value), kOk);
    ASSERT_EQ(setFieldAttr(&def_, 0, kFieldUserWord, &word), kOk);
    ASSERT_EQ(setFieldAttr(&def_, 0, kFieldReference, &kind), kOk);
    ASSERT_EQ(setFieldAttr(&def_, 0, kFieldType, &type), kOk);

    uint8_t byte = 0;
    uint32_t number = 0;
    uint8_t slot[8] = {};
    EXPECT_EQ(getFieldAttr(&def_, 0, kFieldAllocate, &byte), kOk);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(getFieldLength(&def_, 0, &number), kOk);
    EXPECT_EQ(number, 300u);
    EXPECT_EQ(getFieldCapacity(&def_, 0, &number), kOk);
    EXPECT_EQ(number, 512u);
    EXPECT_EQ(getFieldAttr(&def_, 0, kFieldValue, slot), kOk);
    EXPECT_EQ(std::memcmp(slot, value, 8), 0);
    EXPECT_EQ(getFieldUserWord(&def_, 0, &number), kOk);
    EXPECT_EQ(number, 0xC0FFEEu);
    EXPECT_EQ(getFieldAttr(&def_, 0, kFieldReference, &byte), kOk);
    EXPECT_EQ(byte, kRefHandle);
    FieldType fieldType = 0;
    EXPECT_EQ(getFieldType(&def_, 0, &fieldType), kOk);
    EXPECT_EQ(fieldType, kTypeMedia);

    // Other selectors change and read nothing.
    number = 99;
    // An unknown selector still answers kOk, so a caller cannot detect a mistaken selector from
    // the status.
    EXPECT_EQ(setFieldAttr(&def_, 0, 8, &number), kOk);
    EXPECT_EQ(getFieldAttr(&def_, 0, -1, &number), kOk);
    EXPECT_EQ(number, 99u);
    // Had selector 8 written through to a numeric attribute, 99 would show up here in place of 300
    // or 512.
    const FieldDef field = fieldAt(def_, 0);
    EXPECT_EQ(field.dataLength, 300u);
    EXPECT_EQ(field.capacity, 512u);

    char buffer[8];
    ASSERT_EQ(setFieldValue(&def_, 0, addressSlot(buffer)), kOk);
    EXPECT_EQ(slotAddress(fieldAt(def_, 0).value), buffer);
    expectUnlocked(def_.fields);
}

TEST_F(RecordDefinition, IndexEntriesAndTheirAttributes) {
    ASSERT_EQ(allocKeyDefs(&def_, 2), kOk);
    ASSERT_EQ(setKeyDef(&def_, 1, 12, kDuplicateKeys), kOk);
    int16_t number = 0;
    uint8_t duplicates = 0;
    EXPECT_EQ(getKeyNumber(&def_, 1, &number), kOk);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(getKeyAttr(&def_, 1, kKeyDuplicates, &duplicates), kOk);
    EXPECT_EQ(duplicates, kDuplicateKeys);
    number = 5;
    // Selector 2 names no key attribute, so the call succeeds and leaves the 5 in place.
    EXPECT_EQ(getKeyAttr(&def_, 1, 2, &number), kOk);
    EXPECT_EQ(number, 5);
    expectUnlocked(def_.keys);
}

TEST_F(RecordDefinition, SegmentRowsAndTheirAttributes) {
    ASSERT_EQ(allocKeyDefs(&def_, 1), kOk);
    ASSERT_EQ(allocSegmentDefs(&def_, 0, 2), kOk);
    const int16_t keyLength = 20;
    // Key length and key type are set before setSegmentDef on purpose: the later call resets the
    // length to 0 but keeps the type. Code that needs a key length has to set it after
    // setSegmentDef.
    ASSERT_EQ(setSegmentAttr(&def_, 0, 1, kSegmentKeyLength, &keyLength), kOk);
    const uint8_t keyType = kTypeText;
    ASSERT_EQ(setSegmentAttr(&def_, 0, 1, kSegmentKeyType, &keyType), kOk);
    ASSERT_EQ(setSegmentDef(&def_, 0, 1, 3, kDescending), kOk);

    int16_t word = -5;
    uint8_t byte = 0;
    EXPECT_EQ(getSegmentAttr(&def_, 0, 1, kSegmentKeyLength, &word), kOk);
    EXPECT_EQ(word, 0);  // setSegmentDef clears an earlier key length
    EXPECT_EQ(getSegmentField(&def_, 0, 1, &word), kOk);
    EXPECT_EQ(word, 3);
    EXPECT_EQ(getSegmentAttr(&def_, 0, 1, kSegmentOrder, &byte), kOk);
    EXPECT_EQ(byte, kDescending);
    EXPECT_EQ(getSegmentAttr(&def_, 0, 1, kSegmentKeyType, &byte), kOk);
    EXPECT_EQ(byte, kTypeText);
    word = 1;
    ASSERT_EQ(setSegmentAttr(&def_, 0, 1, kSegmentFieldNumber, &word), kOk);
    EXPECT_EQ(rowAt(def_, 0, 1).fieldNumber, 1);

    word = 1234;
    EXPECT_EQ(getSegmentAttr(&def_, 0, 1, 7, &word), kOk);
    EXPECT_EQ(word, 1234);
    // The set with unknown selector 7 carries 1234, and the field number must remain the 1 stored
    // just before.
    EXPECT_EQ(setSegmentAttr(&def_, 0, 1, 7, &word), kOk);
    EXPECT_EQ(rowAt(def_, 0, 1).fieldNumber, 1);
    expectUnlocked(keyAt(def_, 0).segments);
}

TEST_F(RecordDefinition, FreeingTwiceFreesOnce) {
    freeDataDef(&def_);  // a fresh definition frees nothing
    ASSERT_EQ(allocFieldDefs(&def_, 1), kOk);
    ASSERT_EQ(allocKeyDefs(&def_, 2), kOk);
    // Both keys get their own segment block, so freeing has to walk the key array and release
    // those blocks before the array that holds their handles.
    ASSERT_EQ(allocSegmentDefs(&def_, 0, 1), kOk);
    ASSERT_EQ(allocSegmentDefs(&def_, 1, 2), kOk);
    freeDataDef(&def_);
    EXPECT_EQ(def_.fields, nullptr);
    EXPECT_EQ(def_.keys, nullptr);
    EXPECT_EQ(def_.fieldCount, 0);
    EXPECT_EQ(def_.keyCount, 0);
    // The second call relies on the first having nulled the handles and zeroed the counts.
    freeDataDef(&def_);  // the sanitizer build sees a second free of any block
    EXPECT_EQ(def_.fields, nullptr);
}

TEST_F(RecordDefinition, FailedAllocationsLeaveTheDefinitionAsItWas) {
    quor_test::MessageBoxRecorder boxes;
    ASSERT_EQ(allocFieldDefs(&def_, 1), kOk);
    const GlobalHandle fields = def_.fields;
    // Arming with 1 makes the next global allocation fail. The failure is used up once it happens,
    // which is why allocKeyDefs succeeds further down without disarming first.
    failNthGlobalAlloc(1);
    EXPECT_EQ(allocFieldDefs(&def_, 3), kMemoryAllocationError);
    // The old block must survive a failed reallocation, so the new block has to be obtained before
    // the old one is given up.
    EXPECT_EQ(def_.fields, fields);
    EXPECT_EQ(def_.fieldCount, 1);
    failNthGlobalAlloc(1);
    EXPECT_EQ(allocKeyDefs(&def_, 1), kMemoryAllocationError);
    EXPECT_EQ(def_.keys, nullptr);
    EXPECT_EQ(def_.keyCount, 0);
    ASSERT_EQ(allocKeyDefs(&def_, 1), kOk);
    failNthGlobalAlloc(1);
    EXPECT_EQ(allocSegmentDefs(&def_, 0, 1), kMemoryAllocationError);
    EXPECT_EQ(keyAt(def_, 0).segments, nullptr);
    EXPECT_EQ(keyAt(def_, 0).segmentCount, 0);
    failNthGlobalAlloc(0);
    // One message box is expected for each of the three failed allocations, and none for the
    // successful calls.
    EXPECT_EQ(boxes.boxes().size(), 3u);
    expectUnlocked(def_.keys);
}

// --- Segment refresh ------------------------------------------------------------------------

class SegmentRefresh : public RecordDefinition {
protected:
    // Field 0 is an inline long without a value, field 1 a text reached by pointer. Key 0 has two
    // rows naming fields 1 and 0, in that order, so a refresh that confused row position with
    // field number would be caught; key 1 has one row naming field 0.
    void SetUp() override {
        RecordDefinition::SetUp();
        ASSERT_EQ(allocFieldDefs(&def_, 2), kOk);
        ASSERT_EQ(setFieldDef(&def_, 0, kTypeLong, 0, kRefInline, nullptr, 0, "n", 0), kOk);
        const ValueSlot text = addressSlot(buffer_);
        ASSERT_EQ(setFieldDef(&def_, 1, kTypeText, 8, kRefPointer, &text, 0, "t", 0), kOk);
        ASSERT_EQ(allocKeyDefs(&def_, 2), kOk);
        ASSERT_EQ(setKeyDef(&def_, 0, 9, kUniqueKeys), kOk);
        ASSERT_EQ(setKeyDef(&def_, 1, 10, kDuplicateKeys), kOk);
        ASSERT_EQ(allocSegmentDefs(&def_, 0, 2), kOk);
        ASSERT_EQ(setSegmentDef(&def_, 0, 0, 1, kAscending), kOk);
        ASSERT_EQ(setSegmentDef(&def_, 0, 1, 0, kDescending), kOk);
        ASSERT_EQ(allocSegmentDefs(&def_, 1, 1), kOk);
        ASSERT_EQ(setSegmentDef(&def_, 1, 0, 0, kAscending), kOk);
    }
    // Field 1 stores the address of this array, so it is a fixture member and outlives every use
    // of the definition in the test body.
    char buffer_[8] = "abc";
};

TEST_F(SegmentRefresh, CopiesTypeKindAndValueOfEachSegmentsField) {
    // Refresh looks up each row's fieldNumber and copies that field's type, reference kind and
    // value slot into the row. Order and field number stay as set.
    ASSERT_EQ(refreshSegmentDefs(&def_), kOk);
    const SegmentDef first = rowAt(def_, 0, 0);
    EXPECT_EQ(first.keyType, kTypeText);
    EXPECT_EQ(first.referenceKind, kRefPointer);
    EXPECT_EQ(slotAddress(first.value), buffer_);
    EXPECT_EQ(first.order, kAscending);
    const SegmentDef second = rowAt(def_, 0, 1);
    EXPECT_EQ(second.keyType, kTypeLong);
    EXPECT_EQ(second.referenceKind, kRefInline);
    // Field 0 was defined without a value, so its slot still starts with the 255 of a fresh entry,
    // and the row receives that byte.
    EXPECT_EQ(second.value.bytes[0], 255);
    EXPECT_EQ(second.order, kDescending);
    EXPECT_EQ(second.fieldNumber, 0);
    EXPECT_EQ(rowAt(def_, 0, 2).keyType, kTypeEnd);
    EXPECT_EQ(rowAt(def_, 1, 0).keyType, kTypeLong);
    expectUnlocked(def_.fields);
    expectUnlocked(def_.keys);
    expectUnlocked(keyAt(def_, 0).segments);
}

TEST_F(SegmentRefresh, ASegmentNamingNoFieldIsRefused) {
    // With two fields, 2 names the end entry, 300 lies far beyond it and -2 below the array.
    for (int16_t field : {int16_t(2), int16_t(300), int16_t(-2)}) {
        ASSERT_EQ(setSegmentDef(&def_, 1, 0, field, kAscending), kOk);
        EXPECT_EQ(refreshSegmentDefs(&def_), kInvalidKeyType) << field;
        EXPECT_EQ(rowAt(def_, 1, 0).keyType, 0) << field;  // nothing copied from outside
    }
    // The refusal happens in the middle of the walk, when blocks may be locked, so the error path
    // has to release them too.
    expectUnlocked(def_.fields);
    expectUnlocked(def_.keys);
    expectUnlocked(keyAt(def_, 1).segments);
}

}  // namespace
}  // namespace tundril
