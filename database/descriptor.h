// The record of one open database: its record file and engine context, the tables and indexes
// loaded from its catalogue, and what the database object reports. The database object owns it
// and keeps it locked for its whole life; table objects borrow it. Every block it reaches is
// Windows global memory, so that either database deliverable may lock or free it.
// Requires: the descriptor does not move once its catalogue records are bound.
#pragma once

#include <cstdint>

#include "catalogue.h"
#include "record_manager.h"
#include "schema_checks.h"

namespace quordb {

using tundril::GlobalHandle;

constexpr int kGivenPasswordSize = 84;
constexpr int kFileNameSize = 258;
constexpr int32_t kDescriptorCacheSlots = 50;
// Index numbers that user indexes may take, and the index list's first allocation.
constexpr int16_t kLastUserIndex = 40;
constexpr int kInitialIndexEntries = 32;
// Segments of one index: what the record manager's key rows hold before their end row.
constexpr int kMaxIndexSegments = 101;

using DatabaseState = int32_t;
constexpr DatabaseState kStateReadOnly = 0;
constexpr DatabaseState kStateReadWrite = 1;
constexpr DatabaseState kStateBuilding = 2;
constexpr DatabaseState kStateClosed = 3;
constexpr DatabaseState kStateCloning = 4;

// One user table; its position in the table array is the table's number.
struct TableEntry {
    char name[kNameSlot + 1];
    int16_t fieldCount;
    DataDef def;
};

// One user index, in the order of system index 5 (table name, then index name).
struct IndexEntry {
    char indexName[kNameSlot];
    char tableName[kNameSlot];
    int16_t indexNumber;   // record-manager index number, 9 upward
    int16_t indexInTable;  // position of its KeyDef in the table's DataDef
    int16_t segmentCount;
    char keyType;  // 'U' or 'D'
};

struct DatabaseDescriptor {
    char password[kGivenPasswordSize];  // given at open or creation; wiped on release
    uint8_t catalogueBound;
    int32_t schemaFlag;
    GlobalHandle tables;  // TableEntry array
    int16_t tableCount;
    GlobalHandle pendingSchema;
    FieldRecord fieldRecord;
    IndexSegmentRecord segmentRecord;
    PasswordRecord passwordRecord;
    DataDef fieldDef;
    DataDef segmentDef;
    DataDef passwordDef;
    uint8_t formatVersion;
    GlobalHandle indexes;  // IndexEntry array
    int16_t indexCount;
    char fileName[kFileNameSize];
    DatabaseState state;
    StatusCode lastError;  // also the line counter of a text import
    tundril::RecordFile file;
    GlobalHandle context;
};

// Closed, nothing loaded, an engine context of 50 cache slots (-44 without one).
StatusCode initDescriptor(DatabaseDescriptor* db);
// Opens the file in mode 0 (read-only) or 1 (read-write), denying all sharing, checks the
// password and loads the tables and indexes. A failure after the file was opened closes it
// again; the lists stay for closeDatabase.
StatusCode openDatabase(DatabaseDescriptor* db, const char* fileName, DatabaseOpenMode mode,
                        const char* password);
// Frees the tables' definitions and both lists and closes the file (-18 when it was not
// open). The state, the system definitions and the engine context stay.
StatusCode closeDatabase(DatabaseDescriptor* db);
// Frees what the descriptor still holds before its block goes, and wipes the password given.
// A null descriptor is nothing to do.
StatusCode releaseDescriptor(DatabaseDescriptor* db);

// Frees every table's definition, the table array and the index list, clearing their handles
// and counts.
void freeDatabaseLists(DatabaseDescriptor* db, tundril::EngineContext* context);

StatusCode bindCatalogRecords(DatabaseDescriptor* db, tundril::EngineContext* context);
StatusCode readFormatVersion(DatabaseDescriptor* db, tundril::EngineContext* context);
StatusCode loadTableList(DatabaseDescriptor* db, tundril::EngineContext* context);
StatusCode loadIndexList(DatabaseDescriptor* db, tundril::EngineContext* context);
StatusCode buildTableDefs(DatabaseDescriptor* db, tundril::EngineContext* context,
                          const IndexEntry* indexList);

// The record-manager index number of the index of that name (without case), 0 for none.
int16_t findIndexByName(DatabaseDescriptor* db, const char* indexName);
// The field's position in the definition (names without case), or kFieldDoesNotExist.
int16_t findFieldByName(const DataDef* def, const char* fieldName);

}  // namespace quordb
