// The table cursor: one table object's view of one table of an open database: a record buffer
// holding one record's field values, the current record, the edit state, up to ten criteria,
// the ordering and the selection list. The TB operations are the only road to records.
// Owns its record buffer and selection list (global memory) from TBOpenTable to TBCloseTable.
// Requires: the caller holds the DatabaseDescriptor locked for the call; one call at a time.
#pragma once

#include <cstdint>

#include "record_manager.h"

namespace quordb {

struct DatabaseDescriptor;

using tundril::CriteriaSpec;
using tundril::CriterionRow;
using tundril::DataDef;
using tundril::GlobalHandle;
using tundril::SelectionSet;
using tundril::StatusCode;
using tundril::ValueSlot;

using EditMode = int16_t;
constexpr EditMode kEditNone = 0;      // no current record to work on
constexpr EditMode kEditAdding = 1;    // the buffer holds a new record's values
constexpr EditMode kEditEditing = 2;   // the buffer holds the current record's new values
constexpr EditMode kEditOnRecord = 4;  // on a current record

using SelectionState = int32_t;
constexpr SelectionState kIndexOrder = 0;     // every record along the cursor's index
constexpr SelectionState kSelectionList = 1;  // the records the last criteria selection found
constexpr SelectionState kNotSelected = 2;    // criteria changed (or just opened), no TBSelect

constexpr int kMaxCriteria = 10;
constexpr int kCriterionTextLength = 80;
constexpr uint8_t kOrderUnset = 255;

struct TableCursor {
    int16_t tableNumber = -1;
    int16_t recordLoaded = 0;  // 1: the buffer holds the current record as read
    EditMode editMode = kEditNone;
    int16_t indexNumber = 0;  // 0 until one is chosen
    // The field values at the DataDef's offsets (recordBufferSize bytes), followed by this
    // cursor's own data length of every field (u32 each), which the shared DataDef holds only
    // while this cursor reads or writes through it.
    GlobalHandle recordBuffer = nullptr;
    int32_t recordBufferSize = 0;
    CriterionRow criteria[kMaxCriteria] = {};
    char criterionTexts[kMaxCriteria][kCriterionTextLength + 1] = {};
    int16_t criteriaCount = 0;
    int32_t recordCount = 0;  // along the index: the last logical number; in a list: entries
    int32_t listPosition = -1;
    int32_t listedRecord = -1;
    CriteriaSpec criteriaSpec;
    int32_t currentRecord = -1;
    int32_t logicalPosition = -1;  // 1-based along the cursor's index
    SelectionSet selection;
    uint32_t selectionType = tundril::kSelectRecords;
    int16_t lastError = 0;
    SelectionState selectionState = kNotSelected;
    uint8_t orderDirection = kOrderUnset;  // 0 ascending, other descending
    int16_t orderField = -1;
    int16_t orderingRequested = 0;
};

// --- Opening, records and fields ------------------------------------------------------------
// tableArray is the descriptor's table array, locked by the caller.
StatusCode TBOpenTable(TableCursor* cursor, DatabaseDescriptor* descriptor, const char* tableName,
                       void* tableArray);
StatusCode TBCloseTable(TableCursor* cursor);
int16_t findTableByName(const DatabaseDescriptor* descriptor, const char* tableName,
                        const void* tableArray);

StatusCode TBAddRecord(TableCursor* cursor, DatabaseDescriptor* descriptor);
StatusCode TBEditRecord(TableCursor* cursor, DatabaseDescriptor* descriptor);
StatusCode TBUpdateRecord(TableCursor* cursor, DatabaseDescriptor* descriptor);
StatusCode TBDeleteRecord(TableCursor* cursor, DatabaseDescriptor* descriptor);

// The value holds, by the field's type: 1 its first byte; 4 and 6 four bytes; 7 and 8 all
// eight; 14 a DateValue; 9, 10 and 13 the address of the text or bytes. byteCount is the
// number of media bytes.
StatusCode TBSetField(TableCursor* cursor, DatabaseDescriptor* descriptor, const char* fieldName,
                      const ValueSlot& value, int32_t byteCount);
StatusCode TBSetFieldByNumber(TableCursor* cursor, DatabaseDescriptor* descriptor,
                              int16_t fieldNumber, const ValueSlot& value, int32_t byteCount);
// For types 9, 10 and 13 the value area holds the address of a buffer of the field's capacity.
StatusCode TBGetField(TableCursor* cursor, DatabaseDescriptor* descriptor, const char* fieldName,
                      ValueSlot* value);
// For a name the table lacks these answer 0 and record -1210.
uint8_t TBGetFieldType(TableCursor* cursor, DatabaseDescriptor* descriptor,
                       const char* fieldName);
int32_t TBGetFieldLength(TableCursor* cursor, DatabaseDescriptor* descriptor,
                         const char* fieldName);
int32_t TBGetFieldSize(TableCursor* cursor, DatabaseDescriptor* descriptor,
                       const char* fieldName);

int16_t TBGetLastError(const TableCursor* cursor);
void TBSetLastError(TableCursor* cursor, int16_t code);

// --- Index, criteria, selection and moves ---------------------------------------------------
StatusCode TBSetIndex(TableCursor* cursor, DatabaseDescriptor* descriptor, const char* indexName);
// tableArray is the descriptor's table array, locked by the caller.
StatusCode TBSelect(TableCursor* cursor, DatabaseDescriptor* descriptor, void* tableArray);
int16_t firstIndexOfTable(const DatabaseDescriptor* descriptor, const char* tableName,
                          const void* indexList);
StatusCode TBOrderBy(TableCursor* cursor, DatabaseDescriptor* descriptor, const char* fieldName,
                     uint8_t direction);
// The value as for TBSetField; texts of at most 80 characters.
StatusCode TBAddCriterion(TableCursor* cursor, DatabaseDescriptor* descriptor, uint8_t connector,
                          const char* fieldName, uint8_t op, const ValueSlot& value);
StatusCode TBMove(TableCursor* cursor, DatabaseDescriptor* descriptor, uint8_t direction);
StatusCode TBGoTo(TableCursor* cursor, DatabaseDescriptor* descriptor, int32_t position);
int32_t TBGetPosition(const TableCursor* cursor);
// Runs on the context that the caller locked.
int32_t TBSelectCount(TableCursor* cursor, DatabaseDescriptor* descriptor,
                      tundril::EngineContext* context);

}  // namespace quordb
