// The catalogue inside a database file: one field record per field of a user table (system
// index 4), one index-segment record per segment of a user index (index 5) and the password
// record (index 6). Each has a scratch record in memory through which every catalogue read and
// write passes, and a DataDef whose value slots point into that scratch record once bound.
// Requires: a bound scratch record does not move while its DataDef is in use.
#pragma once

#include <cstdint>

#include "record_manager.h"

namespace quordb {

using tundril::DataDef;
using tundril::DateValue;
using tundril::StatusCode;

// Index numbers of a database file; 1 to 3 belong to the record manager, 7 and 8 are unused.
constexpr int16_t kFieldIndex = 4;
constexpr int16_t kSegmentIndex = 5;
constexpr int16_t kPasswordIndex = 6;
constexpr int16_t kFirstUserIndex = 9;

// The only format written and read; it is the record flag of the first field record.
constexpr uint8_t kFormatVersion = 1;

// Names of tables, fields and indexes: 32 characters and a terminator.
constexpr int kNameSlot = 33;
constexpr int kPasswordSlot = 81;

// The key of the one password record, the same in every database.
inline constexpr char kPasswordKeyName[] = "k7#q2w";

// The definition checksums of the stored images: the sums of the type codes.
constexpr uint16_t kFieldRecordChecksum = 27;
constexpr uint16_t kSegmentRecordChecksum = 38;
constexpr uint16_t kPasswordRecordChecksum = 39;

// Scratch records, numbers in machine order; the member order is the in-memory layout.
struct FieldRecord {
    char tableName[kNameSlot];
    char fieldName[kNameSlot];
    uint8_t typeCode;
    int32_t storedSize;  // bytes the value takes in a table cursor's record buffer
    int16_t fieldNumber;
};

// Members stand in another order than the fields of its DataDef; the binding maps them.
struct IndexSegmentRecord {
    char tableName[kNameSlot + 1];
    int16_t indexNumber;   // record-manager index number, 9 upward
    int16_t indexInTable;  // position of the index's KeyDef in its table's DataDef
    char indexName[kNameSlot];
    char keyType;  // 'U' or 'D'
    char fieldName[kNameSlot];
    uint8_t order;  // 0 ascending, 1 descending
    int16_t segmentNumber;
};

struct PasswordRecord {
    char keyName[kNameSlot];
    char password[kPasswordSlot];  // scrambled
    uint32_t number;               // written 0, never read
    DateValue date;                // written zero, never read
};

// The definitions of system indexes 4, 5 and 6 in a DataDef fresh from initDataDef (which
// these call again). -44 when an array cannot be had; what was built so far stays for
// freeDataDef.
StatusCode defineFieldRecordDef(DataDef* def);
StatusCode defineSegmentRecordDef(DataDef* def);
StatusCode definePasswordRecordDef(DataDef* def);

// Point every value slot of the definition at the matching member of the scratch record.
StatusCode bindFieldRecord(DataDef* def, FieldRecord* record);
StatusCode bindSegmentRecord(DataDef* def, IndexSegmentRecord* record);
StatusCode bindPasswordRecord(DataDef* def, PasswordRecord* record);

}  // namespace quordb
