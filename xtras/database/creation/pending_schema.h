// The pending schema of a database being created: the tables and indexes defined so far, held
// only in memory (one zero-filled global block whose handle the descriptor keeps). Field and
// index-segment records go into the catalogue at once; a later open finds tables and indexes
// from those, so this block is never written anywhere and its layout is this build's own.
#pragma once

#include <cstdint>

#include "database.h"

namespace quorbase {

constexpr int kSchemaSlots = 56;
constexpr int kSchemaNameRoom = 34;  // 32 characters, the terminator and one spare byte

// User indexes are numbered from 9 in the order of definition; the record manager takes index
// numbers up to 40, so the 33rd index has no number.
constexpr int kUsableIndexes = quordb::kLastUserIndex - quordb::kFirstUserIndex + 1;

struct SchemaTableEntry {
    int16_t fieldCount;  // fields defined for the table so far; the next one's number
    char name[kSchemaNameRoom];
    int16_t indexCount;  // indexes defined for the table so far
};

struct SchemaIndexEntry {
    char keyType;         // 'U' or 'D'
    int16_t number;       // record-manager index number: slot position + 9
    int16_t table;        // slot position of its table
    int16_t withinTable;  // the table's index count before this index
    int16_t segmentCount;
    char name[kSchemaNameRoom];
};

struct PendingSchema {
    int16_t tableCount;
    int16_t indexCount;
    SchemaTableEntry tables[kSchemaSlots];
    SchemaIndexEntry indexes[kSchemaSlots];
};

}  // namespace quorbase
