// The TB operations: each takes its guards on the descriptor's engine context, the table array
// and the cursor's record buffer, finds the cursor's table and the named field, and runs its
// step on what the guards hold.
#include "table_cursor.h"

#include "cursor_work.h"
#include "database_status.h"
#include "descriptor.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

namespace {

// The guards of one operation, taken in the layer's order: the context, then the table array
// (unless the caller holds it locked), then the record buffer.
class CursorScope {
public:
    // The guards lock in the order the members are declared and unlock in reverse, so that
    // declaration order must stay. A caller's locked table array leaves tables_ empty, and the
    // caller's lock is not released here. With a damaged context, neither of the other two is
    // locked.
    CursorScope(TableCursor* cursor, DatabaseDescriptor* db, void* lockedTables = nullptr)
        : context_(db->context),
          tables_(lockedTables || !context_.context() ? nullptr : db->tables),
          buffer_(context_.context() ? cursor->recordBuffer : nullptr) {
        if (!context_.context()) {
            status_ = kCorruptedGlobalArea;
            return;
        }
        auto* tables = static_cast<TableEntry*>(lockedTables ? lockedTables
                                                             : tables_.lockedAddress());
        // A cursor without a record buffer ends here too, since HandleLock gives no address for a
        // null handle.
        if (tables == nullptr || buffer_.lockedAddress() == nullptr) {
            status_ = kCouldNotLockHandle;
            return;
        }
        // Checked before the number indexes the array, as the cursor may hold a number that this
        // database has no table for.
        if (cursor->tableNumber < 0 || cursor->tableNumber >= db->tableCount) {
            status_ = kTableDoesNotExist;
            return;
        }
        entry_ = &tables[cursor->tableNumber];
        // These pointers reach into the locked blocks, so work() must not be used after the scope
        // ends.
        work_.file = &db->file;
        work_.context = context_.context();
        work_.def = &entry_->def;
        work_.fieldCount = entry_->fieldCount;
        work_.buffer = buffer_.as<uint8_t>();
        work_.readOnly = db->state == kStateReadOnly;
    }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;

    StatusCode status() const { return status_; }
    const CursorWork& work() const { return work_; }
    CursorWork& work() { return work_; }
    // None unless status() is kOk; field() likewise needs the definition that only a successful
    // scope sets.
    const TableEntry* entry() const { return entry_; }
    int16_t field(const char* name) const { return findFieldByName(work_.def, name); }

private:
    ContextLock context_;
    HandleLock tables_;
    HandleLock buffer_;
    StatusCode status_ = kOk;
    TableEntry* entry_ = nullptr;
    CursorWork work_;
};

using Step = StatusCode (*)(TableCursor*, const CursorWork&);

// The step finishes before the scope's destructor runs, so it works with all the guards held. A
// guard failure is returned but not recorded in the cursor's lastError.
StatusCode runStep(TableCursor* cursor, DatabaseDescriptor* db, Step step) {
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return scope.status();
    return step(cursor, scope.work());
}

// The field named, recording -1210 when the table lacks it.
int16_t namedField(TableCursor* cursor, const CursorScope& scope, const char* name) {
    const int16_t field = scope.field(name);
    if (field < 0) cursor->lastError = kFieldDoesNotExist;
    return field;
}

enum class FieldFact { kType, kLength, kSize };

// Every failure answers 0. Only a missing field leaves its code in lastError; when a guard fails,
// lastError keeps whatever it held before.
int32_t fieldFact(TableCursor* cursor, DatabaseDescriptor* db, const char* name, FieldFact fact) {
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return 0;
    const int16_t field = namedField(cursor, scope, name);
    if (field < 0) return 0;
    // Cleared before the fact is read, so that an earlier error does not outlive a successful
    // lookup.
    cursor->lastError = kOk;
    switch (fact) {
        case FieldFact::kType: {
            FieldType type = 0;
            getFieldType(scope.work().def, field, &type);
            return type;
        }
        case FieldFact::kLength: return cursorFieldLength(cursor, scope.work(), field);
        case FieldFact::kSize: {
            uint32_t capacity = 0;
            getFieldCapacity(scope.work().def, field, &capacity);
            return static_cast<int32_t>(capacity);
        }
    }
    return 0;
}

}  // namespace

// The caller must hold the array locked. Names compare without case, the first match wins, and -1
// means no such table; a null array gives the same answer.
int16_t findTableByName(const DatabaseDescriptor* db, const char* tableName,
                        const void* tableArray) {
    if (tableArray == nullptr) return -1;
    const auto* tables = static_cast<const TableEntry*>(tableArray);
    for (int16_t i = 0; i < db->tableCount; ++i) {
        if (compareTextNoCase(tables[i].name, tableName) == 0) return i;
    }
    return -1;
}

// Answers the index number stored in the entry, not its place in the list. 0 means none, which is
// also how TBSetIndex and TBSelect read it.
int16_t firstIndexOfTable(const DatabaseDescriptor* db, const char* tableName,
                          const void* indexList) {
    if (indexList == nullptr) return 0;
    const auto* indexes = static_cast<const IndexEntry*>(indexList);
    for (int16_t i = 0; i < db->indexCount; ++i) {
        if (compareTextNoCase(indexes[i].tableName, tableName) == 0) return indexes[i].indexNumber;
    }
    return 0;
}

// The table array must be locked by the caller and stay so until this returns, because TBSelect is
// handed the same address. On success the cursor owns a new record buffer, which TBCloseTable
// frees.
StatusCode TBOpenTable(TableCursor* cursor, DatabaseDescriptor* db, const char* tableName,
                       void* tableArray) {
    const int16_t number = findTableByName(db, tableName, tableArray);
    if (number < 0) return kTableDoesNotExist;
    cursor->tableNumber = number;
    TableEntry& entry = static_cast<TableEntry*>(tableArray)[number];

    // Every value must lie inside the buffer, whatever the catalogue said.
    uint64_t size = 0;
    // Sums the capacities first, then tests each field's offset against the total. Capacities of
    // 4, 8 and 33 give 45: an offset of 12 for the last just fits, while 13 is refused.
    for (int16_t i = 0; i < entry.fieldCount; ++i) {
        uint32_t capacity = 0;
        getFieldCapacity(&entry.def, i, &capacity);
        size += capacity;
    }
    for (int16_t i = 0; i < entry.fieldCount; ++i) {
        uint32_t capacity = 0;
        uint32_t offset = 0;
        getFieldCapacity(&entry.def, i, &capacity);
        getFieldUserWord(&entry.def, i, &offset);
        // Added in 64 bits, since a huge offset could wrap round in 32 and seem to fit.
        if (uint64_t{offset} + capacity > size) return kInvalidSystemTable;
    }
    // Keeps the total well within 32 bits, so the cast below cannot change it.
    if (size > static_cast<uint64_t>(INT32_MAX) / 2) return kInvalidSystemTable;
    const auto valuesSize = static_cast<int32_t>(size);
    cursor->recordBuffer =
        allocGlobalHandle(static_cast<size_t>(recordBlockSize(valuesSize, entry.fieldCount)));
    if (cursor->recordBuffer == nullptr) return kMemoryAllocationError;
    // The size of the values alone, not of the whole block allocated above.
    cursor->recordBufferSize = valuesSize;

    cursor->selectionType = kSelectRecords;
    initSelection(&cursor->selection, cursor->selectionType, &entry.def);
    resetCursorState(cursor);
    // Comes last because its scope needs the table number and the record buffer set above. Its
    // answer does not decide the open, which succeeds once the buffer and state are in place.
    TBSelect(cursor, db, tableArray);
    return kOk;
}

StatusCode TBCloseTable(TableCursor* cursor) {
    if (cursor->recordBuffer) freeGlobalHandle(cursor->recordBuffer);
    // Cleared so that a second close does not free the handle again, and so that a later operation
    // stops in CursorScope with kCouldNotLockHandle.
    cursor->recordBuffer = nullptr;
    freeSelection(&cursor->selection);
    return kOk;
}

// The open mode is not tested here; it reaches the step as work.readOnly, as it does for a delete.
StatusCode TBAddRecord(TableCursor* cursor, DatabaseDescriptor* db) {
    return runStep(cursor, db, cursorAddRecord);
}

StatusCode TBEditRecord(TableCursor* cursor, DatabaseDescriptor* db) {
    // Answered before any lock is taken and without touching lastError.
    if (db->state == kStateReadOnly) return kBadOpenMode;
    return runStep(cursor, db, cursorEditRecord);
}

StatusCode TBUpdateRecord(TableCursor* cursor, DatabaseDescriptor* db) {
    if (db->state == kStateReadOnly) return kBadOpenMode;
    return runStep(cursor, db, cursorUpdateRecord);
}

StatusCode TBDeleteRecord(TableCursor* cursor, DatabaseDescriptor* db) {
    return runStep(cursor, db, cursorDeleteRecord);
}

StatusCode TBSetFieldByNumber(TableCursor* cursor, DatabaseDescriptor* db, int16_t fieldNumber,
                              const ValueSlot& value, int32_t byteCount) {
    if (db->state == kStateReadOnly) return kBadOpenMode;
    // Both tests come before the guards, so a refused call locks nothing. A wrong edit mode is
    // recorded in lastError, a read-only database is not.
    if (cursor->editMode != kEditAdding && cursor->editMode != kEditEditing) {
        cursor->lastError = kInvalidEditMode;
        return kInvalidEditMode;
    }
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return scope.status();
    return cursorSetField(cursor, scope.work(), fieldNumber, value, byteCount);
}

StatusCode TBSetField(TableCursor* cursor, DatabaseDescriptor* db, const char* fieldName,
                      const ValueSlot& value, int32_t byteCount) {
    if (db->state == kStateReadOnly) return kBadOpenMode;
    if (cursor->editMode != kEditAdding && cursor->editMode != kEditEditing) {
        cursor->lastError = kInvalidEditMode;
        return kInvalidEditMode;
    }
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return scope.status();
    // The name can only be looked up under the scope, since the definition lies in the table
    // array. After that the path is the same as for a field given by number.
    const int16_t field = namedField(cursor, scope, fieldName);
    if (field < 0) return kFieldDoesNotExist;
    return cursorSetField(cursor, scope.work(), field, value, byteCount);
}

// Unlike the setters, this has no condition on edit mode or open mode.
StatusCode TBGetField(TableCursor* cursor, DatabaseDescriptor* db, const char* fieldName,
                      ValueSlot* value) {
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return scope.status();
    const int16_t field = namedField(cursor, scope, fieldName);
    if (field < 0) return kFieldDoesNotExist;
    return cursorGetField(cursor, scope.work(), field, value);
}

// 0 when the field is missing or a guard fails.
uint8_t TBGetFieldType(TableCursor* cursor, DatabaseDescriptor* db, const char* fieldName) {
    return static_cast<uint8_t>(fieldFact(cursor, db, fieldName, FieldFact::kType));
}

// Asks the cursor as well as the definition, whereas type and size come from the definition alone.
int32_t TBGetFieldLength(TableCursor* cursor, DatabaseDescriptor* db, const char* fieldName) {
    return fieldFact(cursor, db, fieldName, FieldFact::kLength);
}

int32_t TBGetFieldSize(TableCursor* cursor, DatabaseDescriptor* db, const char* fieldName) {
    return fieldFact(cursor, db, fieldName, FieldFact::kSize);
}

int16_t TBGetLastError(const TableCursor* cursor) { return cursor->lastError; }
void TBSetLastError(TableCursor* cursor, int16_t code) { cursor->lastError = code; }

// A new index discards the criteria and the ordering request. The selection itself is not rebuilt
// here; that is TBSelect's work. An unknown name leaves the cursor unchanged.
StatusCode TBSetIndex(TableCursor* cursor, DatabaseDescriptor* db, const char* indexName) {
    const int16_t number = findIndexByName(db, indexName);
    if (number == 0) return kIndexDoesNotExist;
    cursor->indexNumber = number;
    cursor->criteriaCount = 0;
    cursor->orderingRequested = 0;
    return kOk;
}

// tableArray is the array already locked by the caller, or null to have the scope lock it.
StatusCode TBSelect(TableCursor* cursor, DatabaseDescriptor* db, void* tableArray) {
    CursorScope scope(cursor, db, tableArray);
    if (scope.status() != kOk) return scope.status();
    // Only a cursor with neither an index nor criteria is given the table's first index.
    if (cursor->indexNumber == 0 && cursor->criteriaCount == 0) {
        // Locked after the scope's guards and released before cursorSelect runs. If the list
        // cannot be locked, the address is null and firstIndex becomes 0, as for a table without
        // indexes.
        HandleLock indexes(db->indexes);
        scope.work().firstIndex =
            firstIndexOfTable(db, scope.entry()->name, indexes.lockedAddress());
    }
    return cursorSelect(cursor, scope.work());
}

StatusCode TBOrderBy(TableCursor* cursor, DatabaseDescriptor* db, const char* fieldName,
                     uint8_t direction) {
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return scope.status();
    // Refused only while a record is being added; a cursor in kEditEditing passes. Here the scope
    // comes first, so a guard failure is answered before a wrong edit mode.
    if (cursor->editMode == kEditAdding) {
        cursor->lastError = kInvalidEditMode;
        return kInvalidEditMode;
    }
    const int16_t field = namedField(cursor, scope, fieldName);
    if (field < 0) return kFieldDoesNotExist;
    return cursorOrderBy(cursor, scope.work(), field, direction);
}

// Resolves the name and passes the criterion on; no selection is run from here. Once criteriaCount
// is above 0, TBSelect no longer looks up the table's first index.
StatusCode TBAddCriterion(TableCursor* cursor, DatabaseDescriptor* db, uint8_t connector,
                          const char* fieldName, uint8_t op, const ValueSlot& value) {
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return scope.status();
    const int16_t field = namedField(cursor, scope, fieldName);
    if (field < 0) return kFieldDoesNotExist;
    return cursorAddCriterion(cursor, scope.work(), connector, field, op, value);
}

StatusCode TBMove(TableCursor* cursor, DatabaseDescriptor* db, uint8_t direction) {
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return scope.status();
    return cursorMove(cursor, scope.work(), direction);
}

// The position goes to cursorGoTo as given, with no range test here.
StatusCode TBGoTo(TableCursor* cursor, DatabaseDescriptor* db, int32_t position) {
    CursorScope scope(cursor, db);
    if (scope.status() != kOk) return scope.status();
    return cursorGoTo(cursor, scope.work(), position);
}

// The caller already holds the engine context, so no scope is opened. The work carries only the
// file and the context: cursorSelectCount must not count on a definition, record buffer or field
// count being set.
int32_t TBSelectCount(TableCursor* cursor, DatabaseDescriptor* db, EngineContext* context) {
    CursorWork work;
    work.file = &db->file;
    work.context = context;
    return cursorSelectCount(cursor, work);
}

}  // namespace quordb
