// What one table-cursor operation works on once its guards hold: the record file, the locked
// engine context, the table's shared DataDef and the cursor's locked record buffer. The TB
// operations take their locks, gather these and run the steps below; the steps touch nothing
// else of the database, so they hold for any table described this way.
// Requires: every address stays locked for the whole operation.
#pragma once

#include <cstdint>

#include "record_manager.h"
#include "table_cursor.h"

namespace quordb {

struct CursorWork {
    tundril::RecordFile* file = nullptr;
    tundril::EngineContext* context = nullptr;
    DataDef* def = nullptr;
    int16_t fieldCount = 0;
    uint8_t* buffer = nullptr;  // the cursor's record buffer, with its lengths behind it
    bool readOnly = false;
    int16_t firstIndex = 0;  // the first index of the cursor's table
};

// --- The record buffer ------------------------------------------------------------------------
// Every field's value slot := buffer + its caller word.
StatusCode bindRecordBuffer(DataDef* def, uint8_t* buffer, int16_t fieldCount);
// Zeroes the values and every media length of the cursor.
StatusCode clearRecordBuffer(TableCursor* cursor, uint8_t* buffer, DataDef* def);
// Bytes of the block: the values, then one length per field.
int32_t recordBlockSize(int32_t valuesSize, int16_t fieldCount);

// Binds the DataDef to the cursor's buffer and gives it the cursor's own media lengths; with
// forRead every media length is the field's capacity instead, as an unpack wants.
void bindCursor(TableCursor* cursor, const CursorWork& work, bool forRead);
// Takes the media lengths that a read left in the DataDef back into the cursor.
void keepCursorLengths(TableCursor* cursor, const CursorWork& work);
uint32_t cursorLength(const TableCursor* cursor, const CursorWork& work, int16_t field);
void setCursorLength(TableCursor* cursor, const CursorWork& work, int16_t field,
                     uint32_t length);
// Makes currentRecord the file's current record and reads it into the bound buffer (cleared
// first when asked); success sets recordLoaded.
StatusCode readCursorRecord(TableCursor* cursor, const CursorWork& work, bool clearFirst);

// The field's type, capacity and place in the buffer; false for a number outside the table.
struct FieldPlace {
    tundril::FieldType type = 0;
    uint32_t capacity = 0;
    uint8_t* place = nullptr;
};
bool fieldPlace(const CursorWork& work, int16_t field, FieldPlace* out);

// --- Steps of the TB operations -------------------------------------------------------------
StatusCode cursorAddRecord(TableCursor* cursor, const CursorWork& work);
StatusCode cursorEditRecord(TableCursor* cursor, const CursorWork& work);
StatusCode cursorUpdateRecord(TableCursor* cursor, const CursorWork& work);
StatusCode cursorDeleteRecord(TableCursor* cursor, const CursorWork& work);
StatusCode cursorSetField(TableCursor* cursor, const CursorWork& work, int16_t field,
                          const ValueSlot& value, int32_t byteCount);
StatusCode cursorGetField(TableCursor* cursor, const CursorWork& work, int16_t field,
                          ValueSlot* value);
int32_t cursorFieldLength(const TableCursor* cursor, const CursorWork& work, int16_t field);

StatusCode cursorSelect(TableCursor* cursor, const CursorWork& work);
StatusCode cursorOrderBy(TableCursor* cursor, const CursorWork& work, int16_t field,
                         uint8_t direction);
StatusCode cursorAddCriterion(TableCursor* cursor, const CursorWork& work, uint8_t connector,
                              int16_t field, uint8_t op, const ValueSlot& value);
StatusCode cursorMove(TableCursor* cursor, const CursorWork& work, uint8_t direction);
StatusCode cursorGoTo(TableCursor* cursor, const CursorWork& work, int32_t position);
int32_t cursorSelectCount(TableCursor* cursor, const CursorWork& work);
// recordCount := the logical number of the last record along the cursor's index (0 for
// none); the index cursor and the file's current record go back to the cursor's own.
void recountIndex(TableCursor* cursor, const CursorWork& work);

// The cursor as TBOpenTable leaves it before its first TBSelect: criteria reset, not selected.
void resetCursorState(TableCursor* cursor);
// Criterion row 0 as a fresh cursor holds it: field 0 'G' 0, connector ';'.
void resetFirstCriterion(TableCursor* cursor);

// --- The selection list -----------------------------------------------------------------------
// The set's counts grow only once the new entry has its slot.
StatusCode appendSelectionEntry(SelectionSet* set, const DataDef* def, uint32_t recordNumber,
                                const char* text);
// Refuses a position outside 0 .. stored - 1 (-201); a set without a list answers -1.
StatusCode removeSelectionEntry(SelectionSet* set, const DataDef* def, int32_t position);
// The engine's progress call: always go on.
uint8_t selectionProgress(SelectionSet* set, tundril::SelectionHit* hit, uint32_t matched,
                          uint8_t* append);

// Orders the cursor's list by one field: each record's key is read once, unreadable keys go
// last, ties keep record-number order. -1217 without records, -1210 for a negative field,
// -1216 for a type without an order, -44 when the keys cannot be held (the list unchanged).
StatusCode orderSelection(TableCursor* cursor, const CursorWork& work, int16_t field,
                          uint8_t direction);

}  // namespace quordb
